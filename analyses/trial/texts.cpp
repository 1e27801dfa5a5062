/*
 * Holds the message and report formats of the trial programs as pairs, English first and Chinese
 * second, from which callers take one by the run's language and fill it printf-style. Both strings
 * of a pair receive the same arguments, so their conversions must agree in number, order and type.
 * Including texts.h matters: a namespace-scope const has internal linkage unless already declared
 * extern, so a text added here without a declaration there cannot be linked from other sources.
 * Many lines end in a comma without a newline because the caller still appends to them.
 */
#include "analyses/trial/texts.h"

namespace verdane::trial::texts {

const Text banner_var{"\n Variance Components Estimated by MINQUE(1) with %s.\n\n",
                      "\n 采用MINQUE(1)法估算方差分量 <%s>.\n\n"};
const Text banner_cov{"\n Covariance Components Estimated by MINQUE(1) with %s.\n\n",
                      "\n 采用MINQUE(1)法估算方差分量 <运行%s>.\n\n"};
// write_trial_report supplies number, label and estimate; the last two conversions are filled from
// the test. The untestable form stops after the estimate.
const Text component_line{"(%d): %s, %g, %g, %.3g, ", "(%d): %s, %g, %g, %.3g, "};
const Text component_line_untestable{"(%d): %s, %g, ", "(%d): %s, %g, "};
// Ends its own line, as no test follows; the empty fields keep the columns in step with
// component_line.
const Text component_confounded{"(%d): %s, confounded, , , \n", "(%d): %s, 混杂, , , \n"};
const Text estimate_confounded{"Estimate of %s =, confounded\n", "Estimate of %s =, 混杂\n"};
const Text confounded_header{"\nComponents That Cannot Be Told Apart In This Design (No Separate Estimates):\n",
                             "\n本设计无法区分的分量 (不单独估计):\n"};
const Text confounded_group{"Confounded Group %d: %s\n", "混杂组 %d: %s\n"};
const Text confounded_sum{"Sum(%s), %g\n", "和(%s), %g\n"};
const Text confounded_no_sum{"Sum(%s), not estimable\n", "和(%s), 不可估计\n"};
const Text proportion_header{
    "\n\nProportion of  Var(G)/Var(T), Estimate,  S. E. , P-value of the variance-ratio test of the component "
    "(Residual/Vp: One-tail t-test) \n",
    "\n\n方差分量比率, 估计值,   标准误,   P-值(分量的方差比检验; 机误/Vp: 单尾t检验)\n"};
// The estimate is the component over Vp, so 2 of a Vp of 8 prints 0.25. These lines are written
// only when Vp is above 0.
const Text proportion_line{"(%d): %s/Vp, %g, %g, %.3g, ", "(%d): %s/Vp, %g, %g, %.3g, "};
const Text proportion_line_untestable{"(%d): %s/Vp, %g, ", "(%d): %s/Vp, %g, "};
// Opens with a comma because the level name is already on the line. Estimate and S.E. come as
// strings from six_digits, hence %s; only the P-value is passed as a number.
const Text predictor_values{", %s, %s, %.3g,", ", %s, %s, %.3g,"};
const Text predictor_values_untestable{", %s, ", ", %s, "};
// Printed for a level without observations, whose mean would divide by 0.
const Text fixed_effect_empty{"Fixed Effect <%d>, .\n", "Fixed Effect <%d>, .\n"};

const Text no_traits{"Design file %s declares no trait: a simulation run has no trait values to analyse. Quit Analysis! ",
                     "设计文件 %s 没有性状: 模拟运算没有可分析的数据. 退出分析! "};
const Text no_random_factor{
    "Data file %s: its %d record(s) are of one year, one location and one block, so the model has no random factor "
    "to estimate the varieties' errors from; the analysis needs more years, locations or blocks. Quit Analysis! ",
    "数据文件 %s: 全部 %d 个记录属于同一年份、同一地点和同一区组, 模型没有随机因素来估计品种的误差; 分析需要更多的年份、地点或区组. "
    "退出分析! "};
const Text nothing_estimable{
    "Data file %s: its %d record(s) leave %d degree(s) of freedom beyond the fixed effects, and no variance "
    "component, nor any sum of components, can be estimated from them; the analysis needs more records (more "
    "blocks, years or locations). Quit Analysis! ",
    "数据文件 %s: 全部 %d 个记录在固定效应之外只剩 %d 个自由度, 无法估计任何方差分量或分量之和; 分析需要更多的记录 "
    "(更多的区组、年份或地点). 退出分析! "};
// Arguments are file, N, J and N / J in whole numbers: 10 records in runs of 6 give 1 sample,
// which would leave the tests n - 1 = 0 degrees of freedom.
const Text too_few_samples{
    "Data file %s: %d records in runs of %d give %d jackknife samples; at least 2 are needed. Quit Analysis! ",
    "数据文件 %s: %d 个记录按每组 %d 个刀切, 只有 %d 个样本; 至少需要 2 个. 退出分析! "};
// Seven integers follow the file name: the first is the factor count found, the last the one the
// design implies.
const Text factor_count{
    "Design file %s: %d random factors where the design (model code %d, %d fixed levels, %d years, %d locations, "
    "block flag %d) has %d. Quit Analysis! ",
    "设计文件 %s: 随机因素数 %d 与设计 (模型代码 %d, %d 个固定水平, %d 年, %d 地点, 区组标志 %d) 的 %d 不符. 退出分析! "};
const Text handover_missing{"Can't Open MATVQX.var: run trial_varcomp on the same data first. Quit Analysis! ",
                            "无法打开 MATVQX.var: 请先对同一数据运行 trial_varcomp. 退出分析! "};
const Text handover_stale{
    "MATVQX.var does not belong to this design, jackknife number and trait file (run trial_varcomp on the same data "
    "first). Quit Analysis! ",
    "MATVQX.var 与本设计、刀切数或性状文件不符 (请先对同一数据运行 trial_varcomp). 退出分析! "};
// ValueStream::bad passes path, line, value name and problem in this order. The problem is
// composed in English, so it stays English inside the Chinese message.
const Text design_bad{"Design file %s, line %d (%s): %s. Quit Analysis! ", "设计文件 %s, 第 %d 行 (%s): %s. 退出分析! "};

// Design components refer to these labels by pointer, and the label then fills the %s of the
// component, proportion and estimate lines.
const Text label_G{"Var(G)", "Var(G)"};
const Text label_T{"Var(T)", "Var(T)"};
const Text label_GT{"Var(GT)", "Var(GT)"};
const Text label_Y{"Var(Y)", "Var(Y)"};
const Text label_L{"Var(L)", "Var(L)"};
const Text label_YL{"Var(YL)", "Var(YL)"};
const Text label_GY{"Var(GY)", "Var(GY)"};
const Text label_GL{"Var(GL)", "Var(GL)"};
const Text label_TY{"Var(TY)", "Var(TY)"};
const Text label_TL{"Var(TL)", "Var(TL)"};
const Text label_GYL{"Var(GYL)", "Var(GYL)"};
const Text label_TYL{"Var(TYL)", "Var(TYL)"};
const Text label_GTY{"Var(GTY)", "Var(GTY)"};
const Text label_GTL{"Var(GTL)", "Var(GTL)"};
const Text label_GTYL{"Var(GTYL)", "Var(GTYL)"};
const Text label_B{"Var(B)", "Var(B)"};
const Text label_e{"Var(e)", "Var(e)"};

const Text parameter_line_bad{"Parameter file %s: line %d (%s) is missing or not a whole number. Quit Analysis! ",
                              "参数文件 %s: 第 %d 行 (%s) 缺失或不是整数. 退出分析! "};
const Text count_block_single{" \n Traits =, %d\n Variance components =, %d\n File name is %s \n ",
                              " \n 性状数, %d\n 方差分量数, %d\n 文件名是: %s \n "};
const Text banner_single{"\n Variance Components Estimated by MINQUE(1) with %s. \n\n",
                         "\n 采用MINQUE(1)法估算方差分量 <运行%s>.\n\n"};
const Text trait_console{"\nAnalysis of trait %s.\n", "\nAnalysis of trait %s.\n"};
const Text trait_report{"\n\nAnalysis of trait %s\n", "\n\n 性状 %s 的统计分析结果\n"};
// trial_single passes 0 for an estimate at or below the trait's resolution, yet keeps a positive
// one as weight: 0.0001 at resolution 0.001 prints 0 but weighs 0.0001.
const Text estimate_line{"Estimate of %s =, %g\n", "Estimate of %s =, %g\n"};
const Text check_variety_bad{
    "Trait %s: the check variety %d has no observations or a sum of 0, so the trait cannot be expressed as a "
    "percentage of its mean. Quit Analysis! ",
    "性状 %s: 对照品种 %d 没有观察值或其总和为 0, 无法换算为对照的百分比. 退出分析! "};
const Text check_variety_line{
    " CK Transformation: Every Trait Is a Percentage of the Mean of the Check Variety %d (the Variety with the "
    "Highest Code).\n\n",
    " 对照(CK)转换: 各性状均以对照品种 %d (代码最大的品种) 平均值的百分比表示.\n\n"};
const Text contrast_setting{"\n\nSeting Contrast Test of %d Varieties.\n", "\n\nSeting Contrast Test of %d Varieties.\n"};
// With four varieties, 1, 1, -1, 0 sets the first two against the third and leaves the fourth out.
const Text contrast_input{
    "\n Input Coefficients for Each Variety:\n 1 for the First Group, -1 for the Second Group, 0 for Others.\n",
    "\n再输入线性对比测验每个品种的系数:\n  第一组品种为1, 第二组品种为-1, 其它的品种为0.\n"};
const Text contrast_number{"\n Contrast %d\n", "\n 第 %d 项线性对比的系数\n"};
const char* const contrast_variety_zh = " 品种 %d: ";
const Text contrast_variety{" Variety %d: ", " Variety %d: "};
const Text contrast_header{"\nContrast,  C-value,   S.E.  , Standard Normal z-value\n",
                           "\n线性对比,   C-值, 标准误<S.E>.,  u-值\n"};
// Kept apart from the Chinese question instead of paired in a Text, since only this one takes the
// number of traits.
const char* const trait_weights_en = "\n Input Weights Value for %d Traits. Sum of All These Weights = 1.0 \n";
const char* const trait_weights_zh = "请输入各性状的加权系数! 加权系数的总和为1.0\n";
const Text trait_weight{"Weight for Trait %d:     ", " 性状%d加权系数:    "};
// Only the Chinese text explains how to read the intervals: a and r are not significant when
// theirs includes 0, b when its interval includes 1, as 0.8 to 1.3 does.
const Text stability_header{
    "\nStability Analysis for Variety\nEstimates and S.E. are obtained by Jackkinfing over environments.\n",
    "\n品种的稳定性测验:\n截距a和相关r的置信区间如包括 0.0 则不显著\n斜率b的置信区间如包括 1.0 则不显著\n"};
const Text stability_a{" a = %g, S.E. = %g, 0.95 C.I. is < %g & %g >\n",
                       "截距a= %g, 标准误S.E.= %g, 置信区间从 %g 到 %g\n"};
// The Chinese form rounds to three decimals where the English keeps six significant digits:
// 1.23456 prints as 1.235.
const Text stability_b{" b = %g, S.E. = %g, 0.95 C.I. is < %g & %g >\n",
                       "斜率b= %1.3f, 标准误S.E.= %1.3f, 置信区间从 %1.3f 到 %1.3f\n"};
const Text stability_r{" r = %g, S.E. = %g, 0.95 C.I. is < %g & %g >\n",
                       "相关r= %1.3f, 标准误S.E.= %1.3f, 置信区间从 %1.3f 到 %1.3f\n"};
// Equal environment indices have no spread, so neither a slope nor a correlation on them is
// defined.
const Text stability_not_estimable{
    " a, b, r: not estimable (fewer than 3 environments with observations, or equal environment indices)\n",
    " 截距a, 斜率b, 相关r: 无法估计 (有观察值的环境少于3个, 或环境指数相同)\n"};

}  // namespace verdane::trial::texts
