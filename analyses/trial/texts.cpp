#include "analyses/trial/texts.h"

namespace verdane::trial::texts {

const Text banner_var{"\n Variance Components Estimated by MINQUE(1) with XDVC01.EXE.\n\n",
                      "\n 采用MINQUE(1)法估算方差分量 <XDVC01.EXE>.\n\n"};
const Text banner_cov{"\n Covariance Components Estimated by MINQUE(1) with XDCC01.EXE.\n\n",
                      "\n 采用MINQUE(1)法估算方差分量 <运行XDCC01.EXE>.\n\n"};
const Text component_line{"(%d): %s, %g, %g, %.3g, ", "(%d): %s, %g, %g, %.3g, "};
const Text component_line_untestable{"(%d): %s, %g, ", "(%d): %s, %g, "};
const Text proportion_header{"\n\nProportion of  Var(G)/Var(T), Estimate,  S. E. , P-value for One-tail t-test \n",
                             "\n\n方差分量比率, 估计值,   标准误,   P-值\n"};
const Text proportion_line{"(%d): %s/Vp, %g, %g, %.3g, ", "(%d): %s/Vp, %g, %g, %.3g, "};
const Text proportion_line_untestable{"(%d): %s/Vp, %g, ", "(%d): %s/Vp, %g, "};
const Text predictor_values{", %f, %f, %.3g,", ", %f, %f, %.3g,"};
const Text predictor_values_untestable{", %f, ", ", %f, "};
const Text fixed_effect_empty{"Fixed Effect <%d>, .\n", "Fixed Effect <%d>, .\n"};

const Text no_traits{"Design file %s declares no trait: a simulation run has no trait values to analyse. Quit Analysis! ",
                     "设计文件 %s 没有性状: 模拟运算没有可分析的数据. 退出分析! "};
const Text too_few_samples{
    "Design file %s: %d observations in runs of %d give %d jackknife samples; at least 2 are needed. Quit Analysis! ",
    "设计文件 %s: %d 个观察值按每组 %d 个刀切, 只有 %d 个样本; 至少需要 2 个. 退出分析! "};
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
const Text design_bad{"Design file %s, line %d (%s): %s. Quit Analysis! ", "设计文件 %s, 第 %d 行 (%s): %s. 退出分析! "};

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
const Text label_B{"Var(B)", "Var(B)"};
const Text label_e{"Var(e)", "Var(e)"};

}  // namespace verdane::trial::texts
