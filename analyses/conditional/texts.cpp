/*
 * Holds the printed wording of the conditional, contribution and QTL programs as constant pairs,
 * English string first and Chinese second. Many entries are printf-style formats, so a caller
 * picks one language and fills it with its own arguments. Both strings of a pair therefore need
 * the same placeholders in the same order and of the same types, and a change to one has to be
 * matched in the other and at the call. Line breaks, tabs and trailing spaces belong to the texts,
 * because report rows are put together from several of them.
 */
#include "analyses/conditional/texts.h"

namespace verdane::conditional::texts {

// The header's extern declarations give these constants external linkage. A const object at
// namespace scope is otherwise local to its source file, so a definition here without a matching
// declaration there cannot be linked from elsewhere.
const Text cannot_open_data{"Can't Open This Data File. Quit Analysis! ", "Can't Open This Data File. Quit Analysis! "};
const Text cannot_open_design{"Can't Open *.mat File. Quit Analysis! ", "Can't Open *.mat File. Quit Analysis! "};
const Text cannot_open_traits{"Can't Open *.dat File. Quit Analysis! ", "Can't Open *.dat File. Quit Analysis! "};
const Text cannot_open_matrix{"Can't Open Matrix File. Quit Analysis! ", "Can't Open Matrix File. Quit Analysis! "};
const Text cannot_open_output{"Can't Open Cor File. Quit Analysis! ", "Can't Open Cor File. Quit Analysis! "};
// Takes the file name as an argument, unlike the five texts above, which hold no placeholder and
// can be printed as they stand.
const Text cannot_open_parameters{"Can't Open Parameter File %s. Quit Analysis! ",
                                  "无法打开参数文件 %s. 退出分析! "};
const Text parameter_missing{"Parameter file %s, line %d (%s) is missing. Quit Analysis! ",
                             "参数文件 %s 第 %d 行 (%s) 缺失. 退出分析! "};
// The rejected entry is passed as text and shown in quotes, since something that is not a whole
// number could not be printed through %d.
const Text parameter_bad{"Parameter file %s, line %d (%s) is not a whole number: \"%s\". Quit Analysis! ",
                         "参数文件 %s 第 %d 行 (%s) 不是整数: \"%s\". 退出分析! "};

// The required number of names is not printed as one figure: with 5 design columns and 3 traits
// the header needs 8 names, and the reader adds the two counts. The design file's name stands
// between the numbers, so the arguments run file, line, names found, design file, design columns,
// traits.
const Text header_short{"%s, line %d: the header names %d columns, but the design file %s declares %d design "
                        "columns and %d traits. Quit Analysis! ",
                        "%s 第 %d 行: 表头有 %d 列, 但设计文件 %s 规定 %d 个设计列和 %d 个性状. 退出分析! "};
// The count found in the record comes first and the header's count second; swapped arguments would
// still compile and print a false message.
const Text record_fields{"%s, line %d: %d fields where the header has %d. Quit Analysis! ",
                         "%s 第 %d 行: 有 %d 个字段, 表头有 %d 个. 退出分析! "};
const Text code_bad{"%s, line %d, field %d: the design code \"%s\" is not a whole number. Quit Analysis! ",
                    "%s 第 %d 行第 %d 个字段: 设计代号 \"%s\" 不是整数. 退出分析! "};
const Text value_bad{"%s, line %d, field %d: \"%s\" is not a number. Quit Analysis! ",
                     "%s 第 %d 行第 %d 个字段: \"%s\" 不是数值. 退出分析! "};
// The limit follows from squaring in float: 1.8e19 squared is 3.24e38, which fits below 3.4e38,
// while 1.9e19 squared is 3.61e38 and does not. Moving the decimal point only changes the trait's
// unit, which is why the text offers it as the way out.
const Text value_too_large{
    "%s, line %d, field %d: \"%s\" is too large for a trait value: the square of a value must lie within the range "
    "of a float (up to 3.4e38), so that no value can be larger than 1.8e19. Rescale the trait (move its decimal "
    "point). Quit Analysis! ",
    "%s 第 %d 行第 %d 个字段: \"%s\" 作为性状值太大: 数值的平方须在浮点数范围内 (不超过 3.4e38), 故数值不能大于 1.8e19. "
    "请改变该性状的单位 (移动小数点). 退出分析! "};
const Text records_missing{"%s: %d records where the design file %s declares %d. Quit Analysis! ",
                           "%s: 有 %d 个记录, 设计文件 %s 规定 %d 个. 退出分析! "};
const Text records_extra{"%s, line %d: more records than the %d that the design file %s declares. Quit Analysis! ",
                         "%s 第 %d 行: 记录多于规定的 %d 个 (设计文件 %s). 退出分析! "};
const Text values_too_large{"%s: the values of trait %s are too large or too small: the sum of their squares leaves "
                            "the range of a float (1.2e-38 to 3.4e38). Quit Analysis! ",
                            "%s: 性状 %s 的数值太大或太小: 其平方和超出浮点数范围 (1.2e-38 至 3.4e38). 退出分析! "};
const Text environment_codes{"%s, line %d: the records of environment %d are not where the design file %s puts "
                             "them (sort the data by environment and run the generator again). Quit Analysis! ",
                             "%s 第 %d 行: 环境 %d 的记录与设计文件 %s 不符 (请按环境排序数据并重新运行生成程序). "
                             "退出分析! "};
const Text no_traits{"The design file %s declares no trait: conditional values need trait data. Quit Analysis! ",
                     "设计文件 %s 没有性状: 条件分析需要性状数据. 退出分析! "};
// The upper bound is passed in already reduced by one: for 5 traits the caller gives 4, and the
// message reads "1 to 4".
const Text step_bad{"The step number %d is outside 1 to %d (the number of traits less one). Quit Analysis! ",
                    "步长 %d 不在 1 到 %d (性状数减一) 之间. 退出分析! "};
const Text too_few_traits{"Conditional values need at least two traits; %s has %d. Quit Analysis! ",
                          "条件分析至少需要两个性状; %s 只有 %d 个. 退出分析! "};

const Text estimation_pair{"\n  Estimation %d for %s|%s\n", "\n  Estimation %d for %s|%s\n"};
// This text and the next two report a skipped pair and do not announce the end of the run. They
// share one argument list: pair number, the two trait names of the pair, then the name of the
// trait that stops it.
const Text pair_degenerate{"\n  Pair %d (%s|%s) is left out: trait %s has no variation within environments.\n",
                           "\n  性状对 %d (%s|%s) 未分析: 性状 %s 在环境内没有变异.\n"};
const Text pair_residual{"\n  Pair %d (%s|%s) is left out: trait %s has no positive residual variance.\n",
                         "\n  性状对 %d (%s|%s) 未分析: 性状 %s 的剩余方差不为正.\n"};
const Text pair_singular{"\n  Pair %d (%s|%s) is left out: the estimated variance matrix of trait %s is singular.\n",
                         "\n  性状对 %d (%s|%s) 未分析: 性状 %s 的估计方差矩阵奇异.\n"};
// One %s carries the whole group, already joined, as in "G + GE", so the text serves a group of
// any size.
const Text confounded_components{
    "\n  Components %s cannot be told apart in this design: they are not estimated separately.\n",
    "\n  本设计无法区分分量 %s: 不单独估计.\n"};
// Ends in a tab because it takes the place of a number in a tab-separated row; without the tab the
// cells after it would shift.
const Text confounded_cell{"confounded\t", "混杂\t"};
const Text factor_name{"Factor %d", "因子 %d"};
const Text residual_name{"Residual", "机误"};
// A covariance component links the effects of two factors level by level, so a factor with 6
// levels cannot be paired with one of 4. The arguments run file, component, the two factors, then
// the total number of factors.
const Text covariance_pairs{"The design file %s cannot carry covariance component %d: it pairs factors %d and %d "
                            "of its %d factors, which need equal level counts (run the conditional analysis "
                            "without covariances or with another seed model). Quit Analysis! ",
                            "设计文件 %s 无法包含协方差分量 %d: 它配对第 %d 和第 %d 个因子 (共 %d 个因子), "
                            "二者的水平数必须相同. 退出分析! "};
const Text completed{"\n Analysis Is Completed.\n Results Are Stored In File %s.\n",
                     "\n 电脑运算已完毕. \n 分析结果储存在文件%s中.\n"};
const Text total_size{"\n\n Total size = %d, Fixed effect = %d, Random factor = %d\n",
                      "\n\n Total size = %d, Fixed effect = %d, Random factor = %d\n"};
const Text last_entry{"\nUl = %d,  Uv = %g\n\n", "\nUl = %d,  Uv = %g\n\n"};
const Text data_rules{
    "\n  This program will read your data file for making several matrices."
    "\n  Data file should include design columns followed by trait columns."
    "\n  The first line in each column is composed of characters without space in it."
    "\n  Columns are separated by spaces with first column in ascendant order.\n"
    "\n  Maximal number of trait columns is 100.\n",
    "\n  本软件需要读入您的数据文件.\n  文件应该包括五列试验设计代号以及所分析的性状数据列."
    "\n  试验设计代号的前五列是:(1)环境, (2)母本, (3)父本, (4)世代, (5)重复."
    "\n  每一列的第一行是描述性的文字, 可由中文或英文字母组成. 但不能夹带空格."
    "\n  所有的列与列之间都以空格隔开. 性状的列数不受限制.\n\n\n"};

// The upper bound is half the record count because J records are left out at a time: with 100
// records, J = 50 still gives two samples, while J = 60 gives only one full one. The jackknife
// needs at least two to measure spread.
const Text contribution_jackknife{
    "Parameter file %s: the jackknife number %d must lie between 1 and %d (half the records), so that there are "
    "at least two samples. Quit Analysis! ",
    "参数文件 %s: 刀切数 %d 必须在 1 和 %d (记录数的一半) 之间, 以保证至少有两个样本. 退出分析! "};
const Text source_unreadable{
    "Can't open the data file %s that line 1 of %s names: the conditional data were made from it and the tests of "
    "the contributions read its traits. Quit Analysis! ",
    "无法打开数据文件 %s (%s 第 1 行所指): 条件数据由它生成, 贡献率的检验要读它的性状. 退出分析! "};
// Records of the two files are matched by position, so a reordered file would join trait values to
// the wrong records. Line and record are separate arguments because the file's header line keeps
// the two counts apart.
const Text source_record_codes{
    "%s, line %d: the design codes of record %d differ from those of the same record of the conditional data file "
    "%s (the data file was changed or its records put in another order after the conditional analysis). "
    "Quit Analysis! ",
    "%s 第 %d 行: 第 %d 个记录的设计代号与条件数据文件 %s 中的同一记录不同 (条件分析后数据文件被修改或记录顺序被改变). "
    "退出分析! "};
const Text source_records_extra{
    "%s, line %d: more records than the %d of the conditional data file %s. Quit Analysis! ",
    "%s 第 %d 行: 记录多于条件数据文件的 %d 个 (文件 %s). 退出分析! "};
const Text source_records_missing{
    "%s: %d records where the conditional data file %s holds %d. Quit Analysis! ",
    "%s: 有 %d 个记录, 条件数据文件 %s 有 %d 个. 退出分析! "};
// The proportion printed is one minus the ratio of conditional to unconditional variance: V(f) =
// 10 and V(f|t) = 4 give 0.6. The heading spells out the tests because the P-value column does not
// mean the same in each row.
const Text contribution_header{
    "\n Contribution(1-V(f|t)/V(f)), Estimate,  S. E. , P-value of the test that f and t do not covary in the component "
    "(Residual: One-tail t-test; Var(Pheno.): Bonferroni test of the genetic lines)\n",
    "\n贡献率(1-V(f|t)/V(f)),   估计值,   标准误,   P-值 (f与t在该分量中协方差为0的检验; 机误: 单尾t检验; "
    "表型方差: 遗传分量各行的Bonferroni检验)\n"};
// The complement of the contribution above: the same V(f) = 10 and V(f|t) = 4 give 0.4 here, and
// the two proportions add up to 1.
const Text other_contribution_header{
    "\n Other Contribution(V(f|t)/V(f)), Estimate,  S. E. , P-value of the variance-ratio test of V(f|t) (Residual "
    "and Var(Pheno.): One-tail t-test)\n",
    "\n其它贡献率(V(f|t)/V(f)),   估计值,   标准误,   P-值(V(f|t)的方差比检验; 机误与表型方差: 单尾t检验)\n"};
// Columns are estimate, standard error and P-value, the last cut to three significant digits
// (0.012345 prints as 0.0123). There is no line break at the end, so later output continues the
// row. The two variants below stop early when the P-value, or the standard error as well, is not
// given.
const Text contribution_line{"(%d): %s Var, %g, %g, %.3g, ", "(%d): %s Var, %g, %g, %.3g, "};
const Text contribution_line_untested{"(%d): %s Var, %g, ", "(%d): %s Var, %g, "};
const Text contribution_line_se_only{"(%d): %s Var, %g, %g, ", "(%d): %s Var, %g, %g, "};
const Text contribution_total_se_only{"(%d): Var(Pheno.), %g, %g,", "(%d): Var(Pheno.), %g, %g,"};
// Unlike the numeric rows, this one brings its own line break, followed by a space that indents
// the next row. A caller that adds another break would leave a blank line.
const Text contribution_na{"(%d): %s Var, N/A, N/A, N/A,\n ", "(%d): %s Var, N/A, N/A, N/A,\n "};
const Text contribution_total_na{"(%d): Var(Pheno.), N/A, N/A, N/A,\n", "(%d): Var(Pheno.), N/A, N/A, N/A,\n"};
const Text contributed_header{"\n\n Contributed Genetic Predictor,  S. E. , P-value  for Two-tail t-test\n",
                              "\n贡献的遗传效应值,   预测值,   标准误,   P-值\n"};
const Text contributed_effect{"\n\n(%d): Contributed Random Effect is %s Effects \n", "\n\n(%d): %s 贡献的随机效应 \n"};
// Takes the same three numbers as the linear contrast below, so a caller can choose between them
// by label alone. The untestable forms of both take only the estimate.
const Text heterosis_contrast{"Heterosis <Delta>,   %g, %g, %.3g,", "线性对比/SE,   %g, %g, %.3g, "};
const Text linear_contrast{"Linear Contrast/SE,   %g, %g, %.3g,", "线性对比/SE,   %g, %g, %.3g, "};
const Text heterosis_contrast_untestable{"Heterosis <Delta>,   %g, ", "线性对比/SE,   %g, "};
const Text linear_contrast_untestable{"Linear Contrast/SE,   %g, ", "线性对比/SE,   %g, "};
const Text contribution_no{"(%d): %s Var, NO, NO, NO,\n ", "(%d): %s Var, NO, NO, NO,\n "};
const Text contribution_total_no{"(%d): Var(Pheno.), NO, NO, NO,\n", "(%d): Var(Pheno.), NO, NO, NO,\n"};
const Text contributed_effect_seed{"\n\n(%d): Contributed  Random Effect is %s Effects \n", "\n\n(%d): %s 贡献的随机效应 \n"};
const Text scratch_open_failed{"Can't Open File For %s. Quit Analysis! ", "Can't Open File For %s. Quit Analysis! "};
const Text scratch_opened{"\n Trait File has been oppened ! \n", "\n Trait File has been oppened ! \n"};
const Text contrast_setting{"Seting Contrast Test of Major Effects.\n", "决定对主效应作线性对比测验.\n"};
const Text contrast_announcement{"\n Linear Contrasing Test: \n", "\n第 项线性对比测验:\n"};
// With four varieties, the answers 1, 1, -1, 0 set the first two against the third and leave the
// fourth out.
const Text contrast_instructions{
    "\n Input Coefficients for Each Variety:\n 1 for the First Group, -1 for the Second Group, 0 for Others.\n",
    "\n请输入第 项线性对比测验的品种系数:\n  第一组品种为1, 第二组品种为-1, 其它的品种为0.\n"};
// No line break at the end, so the answer is typed on the same line as the prompt.
const Text variety_prompt{" Variety %d: ", " 品种 %d: "};
const Text contrast_not_number{"The contrast coefficient of variety %d is not a finite number. Quit Analysis! ",
                               "品种 %d 的对比系数不是有限数值. 退出分析! "};
const Text total_var{"\n Total Var:\n ", "\n Total Var:\n "};
const Text jac_var{"\n Jac Var:\n ", "\n Jac Var:\n "};

// The arguments run file, factors found, block flag, environments, factors expected. Going by the
// list in qtl_ratios.h, a blocked design over several environments expects 4 factors: G, GE, En
// and Bk.
const Text qtl_factor_count{"The design file %s has %d random factors where a QTL design with block flag %d and %d "
                            "environments has %d. Quit Analysis! ",
                            "设计文件 %s 有 %d 个随机因子, 但区组标志为 %d、环境数为 %d 的QTL设计应有 %d 个. 退出分析! "};
const Text qtl_lists_short{"The design file %s: the genotype codes or the (genotype, environment) cells after the "
                           "columns are incomplete or do not fit the data. Quit Analysis! ",
                           "设计文件 %s: 列之后的基因型代号或 (基因型, 环境) 组合不完整或与数据不符. 退出分析! "};
const Text trait_no_variation{"\n  Trait %d (%s) is left out: its values do not vary.\n",
                              "\n  性状 %d (%s) 未分析: 数值没有变异.\n"};
const Text cannot_write_report{"Can't Write Report File. Quit Analysis! ", "无法写结果文件. 退出分析! "};
const Text genetic_predictor{"\n\nGenetic Predictor \n", "\n遗传效应值预测值\n"};
// Ends in a tab, like the GE heading below, so that the cells of the row follow on the same line.
const Text factor_heading{"\n\nFactor%d\t", "\n\n效应(%d)\t"};
const Text ge_effect{"\nGE Effect\t", "\nGE效应\t"};

}  // namespace verdane::conditional::texts

