/*
 * Defines the message and report strings declared in texts.h, each a Text holding an English
 * string and then a Chinese one. Many are printf-style formats, and the two strings of a pair take
 * the same conversions in the same order, so one argument list fits either language; an edit to
 * one string must keep that match. Start-up and data errors come first, then report headings, then
 * the pieces from which result lines are built. The header must stay included: a const at
 * namespace scope has internal linkage unless an extern declaration has been seen, and users of
 * these names would no longer link.
 */
#include "analyses/common/texts.h"

namespace verdane::analysis::texts {

// The file errors end in a space and not in a newline, so whatever prints one has to end the line
// itself.
const Text cannot_open_data{"Can't Open This Data File. Quit Analysis! ", "无法打开数据文件. 退出分析! "};
// The asterisk is plain text here, not a printf width, since no percent sign stands before it;
// this message takes no argument.
const Text cannot_open_design{"Can't Open *.mat File. Quit Analysis! ", "无法打开 *.mat 文件. 退出分析! "};
const Text cannot_open_traits{"Can't Open *.dat File. Quit Analysis! ", "无法打开 *.dat 文件. 退出分析! "};
const Text cannot_open_matrix{"Can't Open Matrix File. Quit Analysis! ", "无法打开矩阵文件. 退出分析! "};
const Text cannot_open_var{"Can't Open Var File. Quit Analysis! ", "无法打开方差文件. 退出分析! "};
const Text cannot_open_parameters{"Can't Open Parameter File %s. Quit Analysis! ",
                                  "无法打开参数文件 %s. 退出分析! "};
// The three parameter errors start with the same arguments: file name, line number as int, and a
// string shown in parentheses. They differ only in what follows.
const Text parameter_missing{"Parameter file %s, line %d (%s) is missing. Quit Analysis! ",
                             "参数文件 %s 第 %d 行 (%s) 缺失. 退出分析! "};
// The value found is an int, but what is allowed is passed as text, so that a range or a list fits
// equally: a value of 7 with the text "1 to 5" prints "is 7; it must be 1 to 5".
const Text parameter_range{"Parameter file %s, line %d (%s) is %d; it must be %s. Quit Analysis! ",
                           "参数文件 %s 第 %d 行 (%s) 为 %d; 应为 %s. 退出分析! "};
// The offending entry is passed as a string because it could not be taken as a whole number; an
// entry such as 2.5 is quoted back as it stood.
const Text parameter_bad{"Parameter file %s, line %d (%s) is not a whole number: \"%s\". Quit Analysis! ",
                         "参数文件 %s 第 %d 行 (%s) 不是整数: \"%s\". 退出分析! "};
const Text cannot_write_report{"Can't Write Report File %s. Quit Analysis! ", "无法写结果文件 %s. 退出分析! "};
const Text total_size{"\n\n Total size = %d, Fixed effect = %d, Random factor = %d\n",
                      "\n\n Total size = %d, Fixed effect = %d, Random factor = %d\n"};
const Text jac_group{"Jac %d / %d", "Jac %d / %d"};
const Text trait_is{"\nTrait %d is %s. \n", "\nTrait %d is %s. \n"};
// The first index is fixed in the text, so there are three arguments: the last index, the first
// value and the last value. For 20 values this reads like "Y1 & Y20 = 3.1, 4.2".
const Text first_last_values{"Y1 & Y%d = %g, %g\n", "Y1 & Y%d = %g, %g\n"};
// This piece and jac_group have no newline, so later output continues on the same line.
const Text cor_pair{"Cor %d & %d, ", "Cor %d & %d, "};

// A jackknife over blocks leaves out levels of the last random component, so the message asks for
// the blocks in that position and not merely somewhere in the design.
const Text no_block_component{
    "Design file %s has no block component: jackknifing over blocks needs the blocks as the last random "
    "component. Quit Analysis! ",
    "设计文件 %s 没有区组分量: 区组刀切法需要区组作为最后一个随机分量. 退出分析! "};
// Here blocks exist but there is just one, and leaving it out would leave no records;
// read_without_blocks is for data whose blocks were not read as an effect. The remedies differ:
// only the latter can also be cured by reading the file again.
const Text one_block{
    "Data file %s holds one block: every record is of block 1, so a jackknife over blocks has no block to leave "
    "out. Choose the jackknife over cells (verdane-run --jackknife-kind cell; Cell under Jackknife Kind in the "
    "window). Quit Analysis! ",
    "数据文件 %s 只有一个区组: 所有记录都属于区组 1, 区组刀切法没有可以去掉的区组. 请选择按单元刀切 "
    "(verdane-run --jackknife-kind cell; 窗口中刀切类型选 Cell). 退出分析! "};
const Text read_without_blocks{
    "Data file %s was read without a block effect, so a jackknife over blocks has no block to leave out. Read "
    "it with its blocks (verdane-run --block-effect yes; Yes under Block Effect in the window) or choose the "
    "jackknife over cells (verdane-run --jackknife-kind cell; Cell under Jackknife Kind in the window). "
    "Quit Analysis! ",
    "数据文件 %s 未按区组效应读入, 区组刀切法没有可以去掉的区组. 请按区组读入 (verdane-run --block-effect yes; "
    "窗口中区组效应选 Yes), 或选择按单元刀切 (verdane-run --jackknife-kind cell; 窗口中刀切类型选 Cell). 退出分析! "};
const Text jackknife_number_bad{"Parameter file %s: the jackknife number %d must be 1 or more. Quit Analysis! ",
                                "参数文件 %s: 刀切数 %d 必须大于等于1. 退出分析! "};
const Text trait_names_missing{"Data file %s: the header names %d columns, %d are needed. Quit Analysis! ",
                               "数据文件 %s: 表头只有 %d 列, 需要 %d 列. 退出分析! "};
// Line numbers of data files are printed with %ld and need a long, while field and record counts
// take an int; a mismatch is undefined behaviour in a printf-style call. The count found comes
// before the count expected, as in "7 fields where the header has 9".
const Text record_fields{"%s, line %ld: %d fields where the header has %d. Quit Analysis! ",
                         "%s 第 %ld 行: 有 %d 个字段, 表头有 %d 个. 退出分析! "};
const Text trait_data_missing{"Data file %s: record %d is missing (the design has %d records). Quit Analysis! ",
                              "数据文件 %s: 缺少第 %d 个记录 (设计有 %d 个记录). 退出分析! "};
const Text trait_data_extra{"Data file %s, line %ld: more records than the %d of design file %s. Quit Analysis! ",
                             "数据文件 %s 第 %ld 行: 记录多于 %d 个 (设计文件 %s). 退出分析! "};
// This concerns the sum over a whole trait. Four values of 1e19 each have a square of 1e38, within
// a float, yet their sum of 4e38 is past 3.4e38; a single value too large by itself has its own
// text, trait_value_too_large.
const Text trait_values_too_large{
    "Data file %s: the values of trait %s are too large or too small: the sum of their squares leaves the range "
    "of a float (1.2e-38 to 3.4e38). Quit Analysis! ",
    "数据文件 %s: 性状 %s 的数值太大或太小: 其平方和超出浮点数范围 (1.2e-38 至 3.4e38). 退出分析! "};
const Text trait_value_bad{"Data file %s, line %ld: field %d is not a number: \"%s\". Quit Analysis! ",
                           "数据文件 %s 第 %ld 行: 第 %d 个字段不是数值: \"%s\". 退出分析! "};
// The last two arguments are the smallest printable estimate and the limit it falls below. A
// phenotypic variance of 1e-34 gives a millionth of 1e-40, where a float no longer holds seven
// digits. Moving the decimal point one place to the right multiplies variances by 100.
const Text trait_values_too_small{
    "Data file %s: the values of trait %s are too small to analyse: the smallest estimate of it that a report would "
    "print (a millionth of its phenotypic variance, or its rounding variance) is %g, below %g, what the four-byte "
    "floats that carry the estimates between the programs hold to seven digits. Rescale the trait (move its decimal "
    "point to the right). Quit Analysis! ",
    "数据文件 %s: 性状 %s 的数值太小, 无法分析: 结果中该性状可显示的最小估计值 (表型方差的百万分之一或其舍入方差) 为 %g, "
    "低于 %g, 即程序间传递估计值的四字节浮点数能保留七位有效数字的范围. 请改变该性状的单位 (将小数点右移). 退出分析! "};
// The limit of 1.8e19 is the square root of the largest float, 3.4e38: a value of 2e19 would have
// a square of 4e38. The field is passed as text, so it is shown as written in the file.
const Text trait_value_too_large{
    "Data file %s, line %ld: field %d (\"%s\") is too large for a trait value: the square of a value must lie within "
    "the range of a float (up to 3.4e38), so that no value can be larger than 1.8e19. Rescale the trait (move its "
    "decimal point). Quit Analysis! ",
    "数据文件 %s 第 %ld 行: 第 %d 个字段 (\"%s\") 作为性状值太大: 数值的平方须在浮点数范围内 (不超过 3.4e38), "
    "故数值不能大于 1.8e19. 请改变该性状的单位 (移动小数点). 退出分析! "};
const Text handover_short{"%s: record %lld cannot be read (the file ends before it). Quit Analysis! ",
                          "%s: 无法读取第 %lld 个记录 (文件提前结束). 退出分析! "};

const Text data_is_output{
    "The data file %s has the name of a file that this program writes (%s): it would be overwritten. "
    "Quit Analysis! ",
    "数据文件 %s 与本程序写出的文件 (%s) 同名: 将被覆盖. 退出分析! "};
const Text data_design_mismatch{
    "Data file %s, %s: the design file %s was not made from these records. Run the design generator again. "
    "Quit Analysis! ",
    "数据文件 %s, %s: 设计文件 %s 不是由这些记录生成的. 请重新运行设计程序. 退出分析! "};
// The code comes before the field number here, the reverse of trait_value_bad, so the two argument
// lists cannot be swapped.
const Text data_codes_bad{
    "Data file %s, line %ld: design code \"%s\" of field %d is not a whole number. Quit Analysis! ",
    "数据文件 %s 第 %ld 行: 设计代码 \"%s\" (第 %d 个字段) 不是整数. 退出分析! "};
const Text data_fields_count{
    "Data file %s, line %ld: %d fields where the design file %s declares %d (design columns and traits). "
    "Quit Analysis! ",
    "数据文件 %s 第 %ld 行: 有 %d 个字段, 设计文件 %s 规定 %d 个 (设计列与性状). 退出分析! "};
const Text handover_foreign{
    "%s does not belong to this run: %s. Run the variance program again. Quit Analysis! ",
    "%s 不属于本次分析: %s. 请重新运行方差分析程序. 退出分析! "};
// Five strings in this order: the file, the kind, the sort of data, the design file and the
// reason. All are %s, so a wrong order would print without any complaint.
const Text conditional_foreign{
    "The file %s is not conditional data of the %s kind from %s data made with the design file %s: %s. "
    "Quit Analysis! ",
    "文件 %s 不是%s条件数据 (%s 数据, 设计文件 %s): %s. 退出分析! "};
const Text conditional_target{
    "The file %s: column %s is not conditioned for %s, the trait of its first column. Quit Analysis! ",
    "文件 %s: 列 %s 不是以第一列性状 %s 为目标的条件值. 退出分析! "};
// Single words, not messages: they suit the place of the kind in conditional_foreign and must be
// taken in the same language as the sentence around them.
const Text kind_step{"step", "逐步"};
const Text kind_final{"final", "最终"};
// For a value that is finite but implausible, so it can be shown; handover_not_finite gives only
// the position. Positions are %lld and need a long long.
const Text handover_out_of_range{
    "%s: value %lld is %g, beyond the range of what the program that writes the file produces; the file is "
    "damaged. Run the variance program again. Quit Analysis! ",
    "%s: 第 %lld 个数值为 %g, 超出写出该文件的程序所能产生的范围; 文件已损坏. 请重新运行方差分析程序. 退出分析! "};
const Text handover_not_finite{
    "%s: value %lld is not a finite number; the file is damaged. Run the variance program again. "
    "Quit Analysis! ",
    "%s: 第 %lld 个数值不是有限数; 文件已损坏. 请重新运行方差分析程序. 退出分析! "};
// Names the trait by its number, an int, where trait_values_too_large takes the name as a string.
const Text traits_file_too_large{
    "Trait file %s: the values of trait %d are too large or too small: the sum of their squares leaves the range "
    "of a float (1.2e-38 to 3.4e38). Quit Analysis! ",
    "性状文件 %s: 性状 %d 的数值太大或太小: 其平方和超出浮点数范围 (1.2e-38 至 3.4e38). 退出分析! "};
const Text trait_not_analysed{
    "\nTrait %d is %s: it does not vary beyond the environment means, so it has no variance components; "
    "it is not analysed.\n",
    "\n性状 %d (%s) 除环境均值外没有变异, 没有方差分量; 不作分析.\n"};
const Text trait_no_variation{
    "\n The trait does not vary beyond the environment means (what remains is rounding): it has no variance "
    "components to estimate or test, and nothing of it is significant.\n",
    "\n 该性状除环境均值外没有变异 (剩余部分为舍入误差): 没有可估计或检验的方差分量, 无任何显著效应.\n"};
const Text pair_no_variation{
    "\n Trait %s does not vary beyond the environment means: the pair has no covariance components to estimate "
    "or test, and nothing of it is significant.\n",
    "\n 性状 %s 除环境均值外没有变异: 该性状对没有可估计或检验的协方差分量, 无任何显著效应.\n"};

// Takes the same arguments as count_block_cov: three ints, then the file name. The comma before
// each number puts it in a field of its own when the report is read as comma-separated text.
const Text count_block_var{
    " \n Traits =, %d\n Variance components = , %d\n Degree of freedom = , %d\n File name is %s \n ",
    " \n 性状数, %d\n 方差分量数, %d\n 自由度, %d\n 文件名是: %s \n "};
const Text count_block_cov{
    " \n Traits =, %d\n Covariance components = , %d\n Degree of freedom = , %d\n File name is %s \n ",
    " \n 性状数, %d\n 协方差分量数, %d\n 自由度, %d\n 文件名是: %s \n "};
const Text date_line{"Date and Time for Analysis: %s\n", "Date and Time for Analysis: %s\n"};
const Text jackknife_block{"\n Jackknifing Over Block Conducted for Estimating S.E. \n",
                           "\n Jackknifing Over Block Conducted for Estimating S.E. \n"};
const Text jackknife_cell_cov{"\n Jackknifing Over Cell Mean Conducted for Estimating S.E. \n", ""};
const Text method_lup{"\n Predecting Genetic Effects by Linear Unbiased Prediction (LUP) Method.\n\n",
                      "\n 采用LUP法预测遗传效应值.\n\n"};
const Text method_aup{"\n Predecting Genetic Effects by Adjusted Unbiased Prediction (AUP) Method.\n\n",
                      "\n 采用AUP法预测遗传效应值.\n\n"};
// The two legend lines belong together: by them a p-value of 0.07 is S+, 0.03 is S* and 0.005 is
// S**.
const Text legend_1{" NS = Not significant; S+ = Significant at 0.10 level. \n",
                    " NS = 不显著; S+ = 显著达到0.10 水准. \n"};
const Text legend_2{" S* = Significant at 0.05 level; S** = Significant at 0.01 level. \n\n",
                    " S* = 显著达到0.05 水准; S** = 显著达到0.01 水准. \n\n"};

const Text trait_heading{"\n\n Diallel Analysis of Trait, %s\n", "\n\n Diallel Analysis of Trait, %s\n"};
const Text pair_heading{"\n Covariances and Correlations Between, %s, , &, %s:\n",
                        "\n 协方差和相关分析结果 < %s 和 %s >\n"};
// Hours are printed with six decimals, so a run of 90 seconds shows as 0.025000; the caller must
// convert to hours first.
const Text time_used{"\n Time Used (Hour) = %f \n", "\n 电脑运行时间为%f小时\n"};
const Text completed{"\n Analysis Is Completed.\n Results Are Stored In File %s.\n",
                     "\n 电脑运算已完毕. \n 分析结果储存在文件%s中.\n"};
// This text and the next carry the newline that the untestable line formats lack, so either can
// close such a line.
const Text not_testable{"not testable\n", "无法检验\n"};
const Text correlation_not_available{"not available\n", "无法计算\n"};

// The header of the component lines whose p-values are the variance-ratio test's.
const Text var_ratio_header{
    "\n Var Comp, Estimate,  S. E. , P-value of the variance-ratio test (Residual and Var(Pheno.): One-tail t-test)\n",
    "\n方差分量,   估计值,   标准误,   P-值(方差比检验; 机误与表型方差: 单尾t检验)\n"};
// The headers of the proportion and heritability lines whose p-values are the variance-ratio test's
// of their numerators (the variance reports and the contribution report).
const Text proportion_ratio_header{
    "\n\nProportion of Var(G)/Var(T), Estimate,  S. E. , P-value of the variance-ratio test of the component "
    "(Residual Var/Vp: One-tail t-test) \n",
    "\n\n方差分量比率, 估计值,   标准误,   P-值(分量的方差比检验; 机误/Vp: 单尾t检验)\n"};
const Text heritability_ratio_header{
    "\nHeritability, Estimate,  S. E. , P-value of the variance-ratio test of the sum of its components \n",
    "\n  遗传率,    估计值,   标准误,   P-值(分子分量之和的方差比检验)\n"};

// Arguments are the number, the component name, the estimate, the standard error and the p-value
// to three significant digits (0.012345 prints as 0.0123). The line is left open after the last
// comma for a closing text.
const Text var_line{"(%d): %s Var, %g, %g, %.3g, ", "(%d): %s Var, %g, %g, %.3g, "};
// Stops after the estimate, since without a test there is neither a standard error nor a p-value
// to print; passing those too would not show them.
const Text var_line_untestable{"(%d): %s Var, %g, ", "(%d): %s Var, %g, "};
const Text pheno_line{"(%d): Var(Pheno.), %g, %g, %.3g,", "(%d): Var(Pheno.), %g, %g, %.3g,"};
const Text pheno_line_untestable{"(%d): Var(Pheno.), %g, ", "(%d): Var(Pheno.), %g, "};
// The estimate is a ratio to the phenotypic variance, not a variance: 2 out of 8 is printed as
// 0.25.
const Text proportion_line{"(%d): %s Var/Vp, %g, %g, %.3g, ", "(%d): %s Var/Vp, %g, %g, %.3g, "};
const Text proportion_line_untestable{"(%d): %s Var/Vp, %g, ", "(%d): %s Var/Vp, %g, "};
const Text heritability_line{"(%d): Heritability(%s), %g, %g, %.3g, ", "(%d): Heritability(%s), %g, %g, %.3g, "};
// Differs from heritability_line only in having no space after the last comma; the arguments are
// the same.
const Text heritability_line_last{"(%d): Heritability(%s), %g, %g, %.3g,", "(%d): Heritability(%s), %g, %g, %.3g,"};
const Text heritability_line_untestable{"(%d): Heritability(%s), %g, ", "(%d): Heritability(%s), %g, "};
// The predicted effects' p-values are the model-based test of the effect with the other effects
// random (PredictionTests); the S.E. is the jackknife's.
const Text predictor_header{
    "\n\nGenetic Predictor,  S. E. , P-value of the two-tail test of the effect, the other effects random\n",
    "\n遗传效应值,   预测值,   标准误,   P-值(效应的双尾检验, 其他效应随机)\n"};
const Text random_effect_line{"\n\n(%d): Random Effect is %s Effects \n", "\n\n(%d): %s 随机效应 \n"};
const Text no_significant_effects{"No Significant Effects.\n\n", "No Significant Effects.\n\n"};
// Complete in itself, unlike the component lines: it gives a number and an estimate and ends with
// its own newline.
const Text fixed_effect_line{"Fixed Effect <%d>, %g\n", "Fixed Effect <%d>, %g\n"};

// The p-values of the component and total lines are the covariance-ratio test's
// (PairRatioReference, two tails); a correlation line prints the test of its covariance.
const Text cov_header{"\n Covariances, Estimates,   S.E.,  P-value of the covariance-ratio test (Two Tail)\n",
                      "\n 协方差分量,   估计值,  标准误(S.E.),   P-值(协方差比检验, 双尾)\n"};
const Text cov_line{"%s Cov, %g, %g, %.3g, ", "%s Cov, %g, %g, %.3g, "};
const Text cov_line_untestable{"%s Cov, %g, ", "%s Cov, %g, "};
const Text cov_total_header{"\n Cov <1=G+GE><2=Phenotypic>, Estimates,   S.E.,  P-value of the covariance-ratio test (Two Tail)\n",
                            "\n协方差<1基因型><2表现型>,  估计值,  标准误(S.E.),   P-值(协方差比检验, 双尾)\n"};
// The number stands for the row named in cov_total_header: 1 is G+GE and 2 is phenotypic. The
// numbering here and in that header must change together.
const Text cov_total_line{"Cov %d, %g, %g, %.3g, ", "Cov %d, %g, %g, %.3g, "};
const Text cov_total_line_untestable{"Cov %d, %g, ", "Cov %d, %g, "};
const Text cor_header{"\n Correlation, Estimates,   S.E.,  P-value of the covariance-ratio test of its Cov (Two Tail)\n",
                      "\n 遗传相关分量,   估计值,  标准误(S.E.),   P-值(其协方差的协方差比检验, 双尾)\n"};
// The correlation uses %f, six decimals, which suits a value of the order of one; covariances use
// %g because they follow the units of the traits, and a value of 1e-9 would show as 0.000000 with
// %f.
const Text cor_line{"%s Cor, %f, %g, %.3g, ", "%s Cor, %f, %g, %.3g, "};
const Text cor_line_untestable{"%s Cor, %f, ", "%s Cor, %f, "};
const Text cor_total_header{"\n Cor <1=G+GE><2=Phenotypic>, Estimates,   S.E.,  P-value of the covariance-ratio test of its Cov (Two Tail)\n",
                            "\n相关系数<1基因型><2表现型>,  估计值,  标准误(S.E.),   P-值(其协方差的协方差比检验, 双尾)\n"};
// Numbered as in cor_total_header, 1 for G+GE and 2 for phenotypic, matching the covariance totals
// so that the rows of both sections pair up.
const Text cor_total_line{"Cor %d, %f, %g, %.3g, ", "Cor %d, %f, %g, %.3g, "};
const Text cor_total_line_untestable{"Cor %d, %f, ", "Cor %d, %f, "};

}  // namespace verdane::analysis::texts
