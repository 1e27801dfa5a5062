/*
 * Defines the wording of the seed programs' console messages and reports, as pairs with the
 * English text first and the Chinese second. Callers such as announce_trait hand a pair and one
 * argument list to a printf-style writer, so both halves must take the same placeholders in the
 * same order and of the same types. Report rows are built from pieces: a text ending in a comma
 * leaves the row open for the next piece, one ending in a newline closes it. Including the header
 * matters, because its extern declarations give these const objects external linkage; without them
 * other sources could not link to them.
 */
#include "analyses/seed/texts.h"

namespace verdane::seed::texts {

const Text trait_file_opened{"\n Trait File has been oppened ! \n", "\n Trait File has been oppened ! \n"};
const Text jac_location_block{"Jac for locations %d and blocks %d\n", "Jac for locations %d and blocks %d\n"};
// announce_trait fills this with the trait's number counted from 1, its name, the first value, N
// and the last value. With N = 0 both values are passed as 0, so the line ends "Y1=0, Y0 =0".
const Text trait_is_raw{"Trait %d is %s:  Y1=%g, Y%d =%g\n", "Trait %d is %s:  Y1=%g, Y%d =%g\n"};
const Text trait_is_cell{"Trait %d is %s: Y1= %g, Y%d= %g\n", "Trait %d is %s: Y1= %g, Y%d= %g\n"};

const Text no_genetic_component{"Design file %s has no genetic component. Quit Analysis! ",
                                "设计文件 %s 没有遗传分量. 退出分析! "};
// Adjacent literals join into one string with nothing between them, so each piece carries its own
// trailing space.
const Text blocks_disagree{
    "Design file %s: the blocks of the environments add up to %d, the block component has %d levels. "
    "Quit Analysis! ",
    "设计文件 %s: 各环境区组数之和为 %d, 区组分量有 %d 个水平. 退出分析! "};
const Text covariance_partner_missing{
    "Design file %s: covariance %d pairs components %d and %d, but the design has %d genetic components. "
    "Quit Analysis! ",
    "设计文件 %s: 协方差 %d 配对分量 %d 和 %d, 但设计只有 %d 个遗传分量. 退出分析! "};
// The numbers go in as component, its levels, other component, its levels. Levels are paired one
// by one, so 12 levels against 11 have no pairing.
const Text covariance_levels_differ{
    "Design file %s: component %d keeps %d levels and component %d keeps %d, so their covariance cannot be "
    "paired level by level (the generator dropped different empty levels). Analyse without covariances. "
    "Quit Analysis! ",
    "设计文件 %s: 分量 %d 有 %d 个水平, 分量 %d 有 %d 个水平, 无法逐水平配对估算协方差 "
    "(生成程序删去了不同的空水平). 请不估算协方差. 退出分析! "};
const Text cross_list_short{"Design file %s: the cross list holds %d crosses, %d are needed. Quit Analysis! ",
                            "设计文件 %s: 组合表只有 %d 个组合, 需要 %d 个. 退出分析! "};
// The numbers are cells, group size and resulting samples. Two is the least because the degrees of
// freedom are samples - 1: a single sample would leave 0 and no spread to estimate a standard
// error from.
const Text too_few_samples{
    "Design file %s: %d cells in groups of %d give %d jackknife samples, at least 2 are needed. Quit Analysis! ",
    "设计文件 %s: %d 个小区平均值按每组 %d 个分组, 只有 %d 个刀切样本, 至少需要2个. 退出分析! "};
const Text too_few_blocks{"Design file %s: %d blocks give too few jackknife samples, at least 2 are needed. "
                          "Quit Analysis! ",
                          "设计文件 %s: %d 个区组的刀切样本太少, 至少需要2个. 退出分析! "};
const Text no_traits{"Design file %s declares no trait: there is nothing to analyse. Quit Analysis! ",
                     "设计文件 %s 没有性状: 无可分析. 退出分析! "};
const Text design_columns_bad{"Design file %s: %d design columns, seed data have 5. Quit Analysis! ",
                              "设计文件 %s: 有 %d 个设计列, 种子数据应有5列. 退出分析! "};
// The two sizes are read as %lld, so the caller must pass long long values; a narrower type in a
// variable argument list is undefined behaviour.
const Text handover_mismatch{
    "%s does not belong to this design (%s): it holds %lld bytes, %lld expected. Run the variance program of "
    "this chain again. Quit Analysis! ",
    "%s 不属于本设计 (%s): 文件有 %lld 字节, 应为 %lld 字节. 请重新运行本流程的方差分析程序. 退出分析! "};

const Text count_block{" \n Traits =, %d\n Variance components = , %d\n Degree of freedom = , %d\n File name is %s \n ",
                       " \n 性状数, %d\n 协方差分量数, %d\n 自由度, %d\n 文件名是: %s \n "};
const Text banner_var_raw{"\n Variance Components Estimated by MINQUE(0/1) with %s. \n",
                          "\n 采用MINQUE(0/1)法估算方差分量 <运行%s>.\n\n"};
const Text banner_cell{"\n Variance Components Estimated by MINQUE(0/1) with %s. \n",
                       "\n 采用MINQUE(0/1)法估算方差分量 <运行%s>.\n\n"};
const Text method_lup{"\n Predecting Genetic Effects by Linear Unbiased Prediction (LUP) Method.\n",
                      "\n 采用线性无偏预测方法 (LUP) 预测随机效应.\n"};
const Text method_aup{"\n Predecting Genetic Effects by Adjusted Unbiased Prediction (AUP) Method.\n",
                      "\n  采用调整无偏预测方法 (AUP) 预测随机效应.\n"};
const Text jackknife_block{"\n Jackknifing Over Block Conducted for Estimating S.E. \n", ""};
const Text jackknife_cell{"\n Jackknifing Over Cell Means Conducted for Estimating S.E. \n", ""};
// Closes the row with its own newline, so nothing more of that row may follow; not_testable_cell
// is the form for a row that goes on.
const Text not_testable{" not testable\n", " 无法检验\n"};

// Two plain strings rather than a Text because the argument lists differ: the Chinese form given
// the English arguments would read the trait number as a string pointer.
const char* const trait_heading_en = "\nGenetic Analysis of %d Trait, %s\n";
const char* const trait_heading_zh = "\n遗传分析的性状是%s\n";
// The variance components' p-values are the variance-ratio test's, the covariance pair components'
// its two-tailed form; the residual and the phenotypic variance keep the jackknife t test.
const Text var_comp_header{
    "\nVar Comp, Estimate,  S. E. , P-value of the variance-ratio test (Cov: Two Tail; Residual and "
    "Var(Phenotype): One Tail t-test)\n",
    "\n方差分量, 估计值,  标准误 , P-值(方差比检验; 协方差: 双尾; 机误与表现型方差: 单尾t检验)\n"};
const Text pheno_label{"Var(Phenotype)", "表现型方差"};
const Text heritability_header{
    "\nHeritability, Estimate,  S. E. , P-value of the variance-ratio test of the sum of its components \n",
    "\n遗传率, 估计值,  标准误 , P-值(分子分量之和的方差比检验) \n"};
// Takes two names, for a factor that is summed with its additive partner: A and D give "General
// Heritability B(A+D), ". The narrow form takes one name. Both stay open for the estimate and its
// test.
const Text general_broad{"General Heritability B(%s+%s), ", "普通广义遗传率(%s+%s), "};
const Text general_narrow{"General Heritability N(%s), ", "普通狭义遗传率(%s), "};
const Text interaction_broad{"Interaction Heritability B(%s+%s), ", "互作广义遗传率(%s+%s), "};
const Text interaction_narrow{"Interaction Heritability N(%s), ", "互作狭义遗传率(%s), "};
// The predicted effects' p-values are the model-based test of the effect with the other effects
// random (analysis::PredictionTests); the S.E. is the jackknife's.
const Text predictor_header{
    "\n\nGenetic Predictor,  S. E. , P-value of the two-tail test of the effect, the other effects random \n",
    "\n遗传效应预测, 预测值,  标准误 , P-值(效应的双尾检验, 其他效应随机) \n"};
const Text random_effect{"\n<%d>: Random Effect is %s\n", "\n<%d>: 遗传效应是 %s\n"};
// Stands in for the prediction rows of a factor whose printed estimate is not positive. The second
// newline leaves a blank line before what follows.
const Text no_significant_effects{"No Significant Effects.\n\n", "No Significant Effects.\n\n"};

}  // namespace verdane::seed::texts

namespace verdane::seed::texts {

const Text advance_header{
    "\n\nGenetic Advance(for 0.05), Estimate,  S. E. , P-value of the variance-ratio test of the sum of its "
    "components \n",
    "\n\n选择响应(for 0.05), 估计值,  标准误 , P-值(分子分量之和的方差比检验) \n"};
// Has room for one name only, although the numerator of an advance can also include the additive
// partner and covariances.
const Text general_advance{"General Genetic Advance(%s), ", "普通遗传进展(%s), "};
const Text interaction_advance{"Interaction Genetic Advance(%s), ", "互作遗传进展(%s), "};
const Text het_predictor_header{
    "\nGenetic Predictor,  S. E. , P-value of the two-tail test of the effect, the other effects random \n",
    "\n遗传效应预测, 预测值,  标准误 , P-值(效应的双尾检验, 其他效应随机) \n"};
// The mean is a %s, not a number format, so the caller must pass it already turned into text.
const Text het_heading{"\n Heterosis Analysis of Trait, %s, for F2 Seeds with total mean =, %s\n\n",
                       "\n Heterosis Analysis of Trait, %s, for F2 Seeds with total mean =, %s\n\n"};
const Text het_heading_env{"\n Interaction Heterosis Analysis of Trait, %s, for F2 Seeds with total mean =, %s\n\n",
                           "\n Interaction Heterosis Analysis of Trait, %s, for F2 Seeds with total mean =, %s\n\n"};
const Text banner_contrib{"\n Variance Components Estimated by MINQUE(0/1) with %s. \n",
                          "\n 采用MINQUE(0/1)法估算方差分量 <运行%s>.\n\n"};
const Text banner_het_raw{"\n Variance Components Estimated by MINQUE(0/1) with %s. \n",
                          "\n 采用MINQUE(0/1)法估算方差分量 <运行%s>.\n\n"};
const Text not_available{"not available (zero trait mean)\n", "无法计算 (性状平均值为0)\n"};
// Fills four columns, the words and three empty ones, so that the cells after it in the row keep
// their places. Both languages need the same four commas.
const Text not_available_cell{"not available, , , ,", "无法计算, , , ,"};
const Text banner_cov_raw{"\n Variance Components Estimated by MINQUE(0/1) with %s. \n",
                          "\n 采用MINQUE(0/1)法估算方差分量 <运行%s>.\n\n"};
const Text cov_pair_heading{"\n Covariances and Correlations Between, %s &, %s:\n",
                            "\n 协方差和相关分析结果 < %s 和 %s >\n"};
// Arguments are name, estimate, S.E., p-value and multiplier; a p-value of 0.0012345 prints as
// 0.00123.
const Text cov_line{"%s Cov, %g, %g, %.3g, /%g,  ", "%s Cov, %g, %g, %.3g, /%g,  "};
// Takes only name, estimate and multiplier. The two empty fields hold the places of S.E. and
// p-value, so "A Cov, 1.5, , , /1,  " lines up with a tested row.
const Text cov_line_untestable{"%s Cov, %g, , , /%g,  ", "%s Cov, %g, , , /%g,  "};
// Identified by a number instead of a name and without a multiplier column, so its arguments
// cannot be swapped with those of cov_line.
const Text cov_total_line{"Cov %d, %g, %g, %.3g, ", "Cov %d, %g, %g, %.3g, "};
const Text cov_total_line_untestable{"Cov %d, %g, , , ", "Cov %d, %g, , , "};
// The correlation uses %f, which always shows six decimals: 0.5 prints as 0.500000, where %g in
// the covariance lines would print 0.5.
const Text cor_line{"%s Cor, %f, %g, %.3g, ", "%s Cor, %f, %g, %.3g, "};
const Text cor_line_untestable{"%s Cor, %f, , , ", "%s Cor, %f, , , "};
const Text cor_total_line{"Cor %d, %f, %g, %.3g, ", "Cor %d, %f, %g, %.3g, "};
const Text cor_total_line_untestable{"Cor %d, %f, , , ", "Cor %d, %f, , , "};

const Text not_testable_cell{"not testable,", "无法检验,"};

}  // namespace verdane::seed::texts

namespace verdane::seed::texts {

const Text agro_no_maternal{
    "Design file %s has no maternal components (%s): the covariances between seed and agronomic traits pair "
    "the seed effects with the maternal effects. Generate the design with a GoCGm, GoGeGm or GoGeCGm model. "
    "Quit Analysis! ",
    "设计文件 %s 没有母体分量 (%s): 种子性状与农艺性状的协方差把种子效应与母体效应配对. 请用 GoCGm, GoGeGm 或 "
    "GoGeCGm 模型生成设计. 退出分析! "};
const Text agro_partner_levels{
    "Design file %s: component %d keeps %d levels and its maternal partner %d keeps %d, so their covariance "
    "cannot be paired level by level (the generator dropped different empty levels). Quit Analysis! ",
    "设计文件 %s: 分量 %d 有 %d 个水平, 其母体分量 %d 有 %d 个水平, 无法逐水平配对估算协方差 "
    "(生成程序删去了不同的空水平). 退出分析! "};
// The numbers are seed traits, all traits and the upper limit, with the data file's name before
// the limit. At least one trait of each kind must remain: of 5 traits, 1 to 4 may be seed traits.
const Text agro_no_pairs{
    "Parameter file %s: %d seed traits of the %d traits of %s leave no pair of a seed trait and an agronomic "
    "trait (the number of seed traits must lie in 1 to %d). Quit Analysis! ",
    "参数文件 %s: %d 个种子性状 (共 %d 个性状, 数据文件 %s) 无法组成种子性状与农艺性状的配对 "
    "(种子性状数应为 1 到 %d). 退出分析! "};
const Text agro_jackknife_finished{"\n\nJackknifing Is Finished.\n\n", "\n\nJackknifing Is Finished.\n\n"};
// Ends without a newline, so successive pairs run on along one line.
const Text agro_pair_done{"Cor %d & %d, ", "Cor %d & %d, "};
const Text agro_pair_heading{"\n Covariances Between %s & %s:\n", " 协方差分析结果 < %s 和 %s >\n"};
const Text agro_cov_header{"\n Covariances, Estimates,   S.E.,  P-value of Two Tail t-Test\n",
                           "\n 协方差分量,   估计值,  标准误(S.E.),   P-值\n"};
// The heading doubles as the key to numbered rows: 1 is the genotypic covariance, 2 the
// phenotypic.
const Text agro_total_header{"\n Cov <1=Genotypic><2=Phenotypic>, Estimates,   S.E.,  P-value of Two Tail t-Test\n",
                             "\n协方差<1基因型><2表现型>,  估计值,  标准误(S.E.),   P-值\n"};
const Text agro_not_available{" not available\n", " 无法计算\n"};

}  // namespace verdane::seed::texts
