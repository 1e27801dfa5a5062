// Every text of the core-collection program, English and Chinese (UTF-8), in one place.
// The report labels keep their spellings ("sizer", "Comparision", "Centriod"): users rely on them.
#pragma once

#include <string_view>

#include "platform/language.h"

namespace verdane::corecollection::texts {

using verdane::Text;

// Report, in the order it is written.
inline constexpr Text accessions{"\n\n\nThe number of accessions in initial collection：\t",
                                 "\n\n\n原有种质资源群体共有品种数：\t"};
// The label starts its own line and ends with a tab, so the value can follow directly. The English
// labels also use the full-width colon in places; it is several bytes long in UTF-8, and a search
// for the ASCII colon does not find it.
inline constexpr Text traits{"\nThe number of traits：\t", "\n分析性状数：\t"};
inline constexpr Text trait_names{"\nThe names of traits: \t", "\n性状分别为: \t"};
inline constexpr Text proportion{"\nSampling proportion：", "\n抽样比率："};
inline constexpr Text sampling_method{"\n\nSampling methods: \t", "\n\n构建核心种质库所用取样方法: \t"};
inline constexpr Text linkage_rule{"\n\nLinkage rules of clustering: \t", "\n\n所用聚类方法: \t"};
inline constexpr Text genetic_distance{"\n\nGenetic distance: \t", "\n\n所用遗传距离: \t"};
inline constexpr Text core_size{"\nThe sizer of the Core-Collection：\t", "\n构建的核心种质库共有材料数：\t"};
inline constexpr Text core_accessions{"\nCore accessions：\t", "\n核心材料的名称或编号分别为：\t"};
// A heading without colon or trailing tab, as no value belongs on its line.
inline constexpr Text comparison{"\n\nComparision between the core and the initial collection",
                                 "\n\n原群体与核心库间的比较"};
// "Traits：" takes 12 columns in the report: 8 in the old code page, so 4 blanks follow it.
inline constexpr Text trait_label{"Traits：    ", "性状："};
// The leading tab leaves the first column free for the row labels. Eight columns follow; the first
// P-value and mark belong to the mean, the second pair to the variance. Both languages must keep
// the same number of tabs, or values and headings drift apart.
inline constexpr Text table_head{"\tMean\tP-value\tSig.\tVariance\tP-value\tSig.\tRange\tC.V.",
                                 "\t均值\tP-value\t显著性\t方差\tP-value\t显著性\t极差\t变异系数"};
inline constexpr Text initial_row{"Init.Coll.", "原群体"};
inline constexpr Text core_row{"CoreColl.", "核心库"};
// Unlike the three labels after it, this one has no leading line break, so the line before it must
// already be closed.
inline constexpr Text mean_difference{"Mean difference percentage(MD%)：\t", "均值差异百分率(MD%)：\t"};
inline constexpr Text variance_difference{"\nThe variance difference percentage(VD%)：\t",
                                          "\n方差差异百分率(VD%)：\t"};
inline constexpr Text range_coincidence{"\nThe coincidence rate of range(CR%)：\t", "\n极差符合率(CR%)：\t"};
// The figure is the average of core C.V. over whole C.V., so 100 means unchanged and values above
// 100 are possible.
inline constexpr Text cv_change{"\nVariable rate of C.V.(VR%)：\t", "\n变异系数变化率(VR%)：\t"};

// Names of the sampling methods 0..3, linkage rules 0..7 and distances 0..2.
inline constexpr Text method_names[4] = {
    {"Random sampling", "随机取样法"},
    {"Preferred sampling", "优先取样法"},
    {"Deviation sampling", "变异度取样法"},
    {"Complete random sampling", "完全随机取样法"},
};
// The position in the array is the rule number, so a name inserted in the middle would relabel the
// rules after it.
inline constexpr Text rule_names[8] = {
    {"Single linkage", "最短距离法"},
    {"Complete linkage", "最长距离法"},
    {"Median method", "中间距离法"},
    {"Centriod method", "重心法"},
    {"Unweighted Pair-group Method Using Arithmetic Average(UPGMA)", "不加权类平均法"},
    {"Variable group average method", "可变类平均法"},
    {"Variable method", "可变法"},
    {"Ward's Method", "离差平方和法"},
};
inline constexpr Text distance_names[3] = {
    {"Euclidean Distance", "欧氏距离"},
    {"Mahalanobis Distance", "马氏距离"},
    {"", "主成分距离"},
};

// Significance marks of the comparison table.
inline constexpr std::string_view mark_1pct = "S**";
// significance_mark hands out these views without copying the characters, so they must refer to
// text that lasts for the whole run, as literals do.
inline constexpr std::string_view mark_5pct = "S*";
inline constexpr std::string_view mark_none = "NS";

// Core list header.
inline constexpr std::string_view entry_column = "Entry";

// Error messages; "%s" is a file name, "%ld" a line number.
inline constexpr Text cannot_open_parameters{"Can't open the parameter file %s.",
                                             "无法打开参数文件 %s。"};
// The second %s takes one of the parameter names at the end of the namespace. Both languages
// receive the same argument list, so each translation must keep the placeholders in the same order
// and of the same types; this holds for all the messages here.
inline constexpr Text parameter_missing{"The parameter file %s ends before the %s.",
                                        "参数文件 %s 缺少%s。"};
inline constexpr Text parameter_bad{"File %s, line %ld: the %s \"%s\" is not a number.",
                                    "文件 %s，第 %ld 行：%s“%s”不是数值。"};
inline constexpr Text cannot_open_data{"Can't open the data file %s.", "无法打开数据文件 %s。"};
inline constexpr Text no_header{"The data file %s has no header line.", "数据文件 %s 没有标题行。"};
inline constexpr Text no_traits{"File %s, line %ld: the header names no trait after the entry column.",
                                "文件 %s，第 %ld 行：标题行在材料列之后没有性状名。"};
// The first %d is the number found and the second the number expected: a header with 3 traits
// calls for 4 fields, the entry name included.
inline constexpr Text wrong_field_count{
    "File %s, line %ld: %d field(s) found, %d expected (an entry name and one value per trait).",
    "文件 %s，第 %ld 行：有 %d 个字段，应为 %d 个（材料名和每个性状一个数值）。"};
inline constexpr Text bad_value{"File %s, line %ld: the value \"%s\" of trait %s is not a number.",
                                "文件 %s，第 %ld 行：数值“%s”（性状 %s）不是数。"};
// Used when the range, mean or variance of a trait is not finite. The cause can be the squares
// alone, so each value in the file may still be a valid float.
inline constexpr Text values_too_large{
    "The data file %s: the values of trait %s are too large for the statistics of a core collection.",
    "数据文件 %s：性状 %s 的数值太大，无法计算核心库的统计量。"};
inline constexpr Text too_few_entries{"The data file %s holds %d entr(ies); at least 2 are needed.",
                                      "数据文件 %s 只有 %d 份材料，至少需要 2 份。"};
// The order is core size, number of entries, proportion. For 30 entries at 0.05 the target is
// trunc(1.5) = 1, and the message reads "1 of 30 entries (proportion 0.05)". %g takes a double.
inline constexpr Text bad_target{
    "The core would hold %d of %d entries (proportion %g); it must hold at least 2 and at most all of them.",
    "核心库将有 %d 份材料（共 %d 份，抽样比率 %g）；核心库至少应有 2 份，且不能多于全部材料。"};

// Raised before either output is opened: a data file named rice.cor would have its own name as the
// report name.
inline constexpr Text data_is_result{
    "The data file %s has the name of a result file; give the data another extension (for instance .bak).",
    "数据文件 %s 与结果文件同名；请给数据文件换一个扩展名（例如 .bak）。"};

// Names of the parameters, for the messages above.
inline constexpr Text data_path_name{"data file name", "数据文件名"};
// These names are inserted in the middle of a sentence, as in "ends before the sampling
// proportion", so the English ones are in lower case and carry no article.
inline constexpr Text proportion_name{"sampling proportion", "抽样比率"};
inline constexpr Text method_name{"sampling method", "取样方法"};
inline constexpr Text distance_name{"genetic distance", "遗传距离"};
inline constexpr Text rule_name{"linkage rule", "聚类方法"};
inline constexpr Text beta_name{"beta", "beta"};

}  // namespace verdane::corecollection::texts
