/*
 * Holds the messages, prompts, table heads and labels of the diallel programs, each as an English
 * and a Chinese string. Many are printf formats whose arguments come from the caller, so both
 * strings of a pair must keep the same placeholders in the same order and of the same types. In
 * the report texts commas separate columns, so adding or dropping one shifts the values under
 * their heads.
 */
#include "analyses/diallel/texts.h"

namespace verdane::diallel::texts {

const Text run_variance_first{"You Should Run This Program After Finishing  Can't Open Matrix File. Quit Analysis! ",
                              "请先运行方差分析程序. 无法打开矩阵文件. 退出分析! "};
const Text total_size_cov_raw{"\n\n Total size = %d, Fixed effect = %d, Random factor =%d\n",
                              "\n\n Total size = %d, Fixed effect = %d, Random factor =%d\n"};
const Text file_opened_rw{"\n File oppened for %d ( write & read )  file.\n",
                          "\n File oppened for %d ( write & read )  file.\n"};
const Text file_opened_w{"\n File oppened for %d ( write )  file \n", "\n File oppened for %d ( write )  file \n"};
const Text file_created{"\n File can't be oppened for read file %d  \n", "\n File can't be oppened for read file %d  \n"};
const Text simulation_prompt_cov{"\n\n Number of Iterations for Simulation =", "\n\n Number of Iterations for Simulation ="};
const Text simulation_prompt_het{"\n\n Input Iteration Number for Simulation = ",
                                 "\n\n Input Iteration Number for Simulation = "};
// for_each_block_run fills in the environment first and the block second, for example "Jac for
// environment 2 and block 3". The environment is its code when the design has more than one.
const Text jac_environment_block{"Jac for environment %d and block %d\n", "Jac for environment %d and block %d\n"};
// Takes the same two numbers in the same order as jac_environment_block, so either can be handed
// to for_each_block_run as its jac_line.
const Text jac_location_block{"Jac for location %d and block %d\n", "Jac for location %d and block %d\n"};
const Text trait_is_cell_het{" Trait %d is %s. \n", " Trait %d is %s. \n"};

// Arguments: the design path, the number of observations and the group size.
const Text too_few_samples{
    "Design file %s: %d observations in groups of %d give no jackknife sample. Quit Analysis! ",
    "设计文件 %s: %d 个观察值按每组 %d 个分组, 没有刀切样本. 退出分析! "};
// Arguments: the file name, the design path, then the actual and the expected size. The sizes are
// long long, hence %lld; %d would misread them. A file of 384 bytes where 448 are due reads "it
// holds 384 bytes, 448 expected".
const Text handover_mismatch{
    "%s does not belong to this design (%s): it holds %lld bytes, %lld expected. Run the variance program again. "
    "Quit Analysis! ",
    "%s 与本设计 (%s) 不符: 文件有 %lld 字节, 应为 %lld. 请重新运行方差分析程序. 退出分析! "};
// Goes with the rule of cross_layout that the dominance list starts with the parents' homozygous
// levels in the order of their codes.
const Text crosses_layout{
    "Design file %s: the dominance list does not begin with one homozygous level per parent in parent order; "
    "the crosses cannot be told apart. Quit Analysis! ",
    "设计文件 %s: 显性列表不是以按亲本顺序排列的纯合水平开头; 无法识别组合. 退出分析! "};

// The second placeholder takes the parents as one ready-made text, so a single message can name
// several. The option is spelled out in both languages; if it is renamed, both strings must
// follow.
const Text parents_without_records{
    "Data file %s: parent(s) %s have no record of generation 0 (the parent itself), so heterosis, which compares "
    "each cross with its parents, cannot be measured. Add the parents' records, or leave heterosis out "
    "(verdane-run --het no; untick Het in the window). Quit Analysis! ",
    "数据文件 %s: 亲本 %s 没有世代 0 (亲本本身) 的记录, 杂种优势需要将每个组合与其亲本比较, 无法分析. "
    "请加入亲本的记录, 或不做杂种优势分析 (verdane-run --het no; 窗口中不选 Het). 退出分析! "};

const Text design_no_traits{
    "Design file %s declares no trait: there is nothing to analyse. Quit Analysis! ",
    "设计文件 %s 没有性状: 无可分析. 退出分析! "};

// One string and three integers: the design path, the environment and the two parents of the
// cross. It covers two conditions, a missing earlier homozygous level and a missing additive level
// in that environment.
const Text ge_crosses_layout{
    "Design file %s: in environment %d the cross %d * %d has no homozygous level of its parents before it in "
    "the environment dominance list, or no additive level of them in that environment; the crosses cannot be "
    "told apart. Quit Analysis! ",
    "设计文件 %s: 环境 %d 中组合 %d * %d 之前没有其亲本的纯合水平, 或该环境中没有其亲本的加性水平; "
    "无法识别组合. 退出分析! "};
const Text no_dominance{"Design file %s: model code %d has no dominance effects; heterosis needs them. Quit Analysis! ",
                         "设计文件 %s: 模型代码 %d 没有显性效应; 杂种优势分析需要显性效应. 退出分析! "};

// The English text equals that of banner_contrib, but the Chinese differs: here the name stands
// inside the sentence, there in angle brackets at its end. Merging the two would change a Chinese
// report.
const Text banner_var{"\n Variance Components Estimated by MINQUE(1) with %s.\n\n",
                      "\n 用%s软件以MINQUE(1)法估算方差分量.\n\n"};
const Text banner_contrib{"\n Variance Components Estimated by MINQUE(1) with %s.\n\n",
                          "\n 采用MINQUE(1)法估算方差分量 <%s>.\n\n"};
const Text banner_cov_cell{"\n Covariance Components Estimated by MINQUE(1) with %s.\n\n",
                           "\n 用%s软件以MINQUE(1)法估算协方差分量.\n\n"};
const Text jackknife_cell_groups{"\n Jackknifing Over Groups of Cells Conducted for Estimating S.E. \n",
                                "\n 按单元组进行Jackknife抽样估计标准误. \n"};
const Text jackknife_cell_het{"\n Jackknifing Over Cell Means Conducted for Estimating S.E. \n",
                              "\n Jackknifing Over Cell Means Conducted for Estimating S.E. \n"};

// Four commas, as many as the value, S.E., P-value and Signif. columns of one measure in
// het_ge_head and het_g_head: the words take the first column and three stay blank.
const Text not_testable_value{"not testable, , , ,", "无法检验, , , ,"};

const Text var_header{"\n Var Comp, Estimate,  S. E. , P-value for One-tail t-test\n",
                      "\n方差分量,   估计值,   标准误,   P-值\n"};
// Has the same four columns as var_header but names two tests, because the residual line keeps the
// t-test while the other components get the variance-ratio test.
const Text het_var_ratio_header{
    "\n Var Comp, Estimate,  S. E. , P-value of the variance-ratio test (Residual: One-tail t-test)\n",
    "\n方差分量,   估计值,   标准误,   P-值(方差比检验; 机误: 单尾t检验)\n"};
// The mean is a %s, not a number format, so the caller must turn it into text first.
const Text het_heading{"\n Heterosis Analysis of Trait, %s, for with total mean =, %s\n\n",
                       "\n Heterosis Analysis of Trait, %s, for with total mean =, %s\n\n"};
// Ends without a line break because het_effects_aa or het_effects_ad completes the line.
const Text het_prediction_with{"\n\n Prediction of Heterosis with ", "\n\n Prediction of Heterosis with "};
const Text het_effects_aa{" Additive, Dominance, Additive * Additive Effects:\n\n",
                          " Additive, Dominance, Additive * Additive Effects:\n\n"};
const Text het_effects_ad{" Additive, Dominance Effects:\n\n", " Additive, Dominance Effects:\n\n"};
// Opens the head line with two columns; the head of a measure then adds four more each time it is
// appended. Seven measures give 2 + 7 * 4 = 30 columns.
const Text het_ge_heads{" No., Cross, ", " No., Cross, "};
const Text het_ge_head{" %s(GE), S.E., P-value, Signif.,", " %s(GE), S.E., P-value, Signif.,"};
const Text het_g_head{" %s(G), S.E., P-value, Signif.,", " %s(G), S.E., P-value, Signif.,"};
// The comma after "Env." makes this two columns, like "No., Cross,", so the means line up with the
// crosses above them.
const Text het_env_mean{"Mean for Env., Cross No.= %d , ", "Mean for Env., Cross No.= %d , "};
// Differs from het_env_mean only by the blank before the first comma, which shows in the output.
const Text het_env_mean_last{"Mean for Env. , Cross No.= %d , ", "Mean for Env. , Cross No.= %d , "};
// Arguments: the cross number, the environment and the two parents, for example "Cross 3 <E2>,  <1
// * 4>, ". The parents are joined by " * " rather than a comma, so they stay in one column.
const Text het_ge_cross{"Cross %d <E%d>,  <%d * %d>, ", "Cross %d <E%d>,  <%d * %d>, "};
const Text het_g_cross{"Cross %d,  <%d * %d>,", "Cross %d,  <%d * %d>,"};
// Rows 1 and 2 are predicted generations and follow the trait's level, so their significance is
// stated against the mean; het_means_over is the separate note for heterosis. Both take the mean
// as text.
const Text het_over_mean{"\n\n Significance of F1 or F2 is over Population Mean %s\n",
                         "\n\n Significance of F1 or F2 is over Population Mean %s\n"};
const Text het_means_over{"\n Significance of Heterosis is over Population Mean %s\n\n",
                          "\n Significance of Heterosis is over Population Mean %s\n\n"};

// The labels from here on are plain names without placeholders. They stand in the first column of
// comma-separated lines, so a label must not contain a comma.
const Text label_additive{"Additive", "加性"};
const Text label_dominance{"Dominance", "显性"};
const Text label_add_add{"Add.*Add.", " 加×加上位性"};
const Text label_add_env{"Add. * Env.", "加性×环境"};
const Text label_dom_env{"Dom. * Env.", "显性×环境"};
const Text label_aa_env{"(AA) * Env.", "上位性×环境"};
const Text label_sex_linked{"Sex-linked", "性连锁"};
const Text label_maternal_additive{"Maternal Additive", "母体加性"};
const Text label_maternal_dominance{"Maternal Dominance", "母体显性"};
const Text label_maternal{"Maternal", "母体"};
const Text label_cytoplasm{"Cytoplasm", "细胞质"};
// Its English text differs from label_maternal only by a trailing blank, and the Chinese is the
// same.
const Text label_maternal_blank{"Maternal ", "母体"};
const Text label_paternal{"Paternal", "父体"};
const Text label_cyt_env{"Cyt. * Env.", "细胞质×环境"};
const Text label_mat_env{"Mat. * Env.", "母体×环境"};
const Text label_pat_env{"Pat. * Env.", "父体×环境"};
const Text label_sex_env{"Sex-linked * Env.", "性连锁×环境"};
const Text label_mat_add_env{"Mat. Add. * Env.", "母体加性×环境"};
const Text label_mat_dom_env{"Mat. Dom. * Env.", "母体显性×环境"};
const Text label_residual{"Residual", "机误"};
const Text label_block{"Block", "区组"};
const Text label_genotype{"Genotype", "基因型"};
// Gives the English word in both languages, whereas label_genotype changes with the language.
const Text label_genotype_single{"Genotype", "Genotype"};
const Text label_genotype_env{"基因型 * 环境", "基因型 * 环境"};
const Text label_env{"Env", "环境"};

}  // namespace verdane::diallel::texts
