/*
 * Defines the console texts that exist as an English and Chinese pair, English first. Callers
 * choose one of the two by the language flag, so both members of a pair must suit the same call,
 * including any printf placeholder. Some of these texts also serve gen_popclass, so a change of
 * wording reaches beyond the agronomy and animal programs.
 */
#include "generators/agronomy/frame/texts.h"

namespace verdane::gen::texts {

// Both members are the same English line, so the language flag makes no difference here.
const Text file_opened{"\n File has been oppened ! \n", "\n File has been oppened ! \n"};
// gen_popclass passes this to ask_yes without the language, so the Chinese wording has to offer
// the same Y and N letters. Any answer other than yes ends the run there with exit_no_file.
const Text create_new_file{"\n File can't be oppened! \n Creat a new one? Y/N  ",
                           "\n 数据文件不存在! \n  是否要新建数据文件? 是Y/否N  "};
const Text exit_no_file{"\nExit this program and input correct file name again.\n",
                        "\nExit this program and input correct file name again.\n"};
const Text block_question{"\nDo You Have Block Effects Within Location?  Y/N  ",
                          "\n是否需要包括区组效应?  是Y/否N  "};

// Both members end in a blank, not a newline, so end_closing_line adds the line end.
const Text completed_space{"\n Analysis Is Completed.\n ", "\n 电脑运算已完毕. "};
const Text completed_matrix{"\n Analysis Is Completed.\n ", "\n 电脑运算已完毕. \n "};
// The %s stands in both languages and needs the file name as its argument. The text already ends
// in a newline, so end_closing_line adds nothing.
const Text completed_results{"\n Analysis Is Completed.\n Results Are Stored In File %s.\n",
                             "\n 电脑运算已完毕. \n 分析结果储存在文件%s中.\n"};
const Text completed_bare{"\n Analysis Is Completed.\n", ""};

// Adjacent literals join into one string, and the single comma after the English example separates
// the two languages. The example rows follow the coding of the templates: a parent has equal
// female and male codes with generation 0 (1, 1, 0), a cross has different codes and a generation
// from 1 up (7, 8, 1).
const Text banner_five_columns{
    "\n  This program will read your data file for making several matrices."
    "\n  Data file should include five design columns followed by trait columns."
    "\n  The first five columns are: \n  (1)Environment, (2)Maternal, (3)Paternal, (4)Generation, and (5)Replication."
    "\n  The first line in each column is composed of characters without space in it."
    "\n  Columns are separated by spaces with first column in ascendant order.\n"
    "\n  Maximal number of trait columns is 100.\n"
    "  Example for data is: \n"
    "  Env. Female Male Generation Block Boll_Number Fiber_Yield\n"
    "   1    1      1      0         1       14.53       21.280\n"
    "   1    1      1      0         2       11.17       26.705\n"
    "  \n"
    "   2    7      8      1         1       12.67       37.100\n"
    "   2    7      8      1         2       10.4        37.705\n\n",
    "\n  本软件需要读入您的数据文件.\n  文件应该包括五列试验设计代号以及所分析的性状数据列."
    "\n  试验设计代号的前五列是:(1)环境, (2)母本, (3)父本, (4)世代, (5)重复."
    "\n  每一列的第一行是描述性的文字, 可由中文或英文字母组成. 但不能夹带空格."
    "\n  所有的列与列之间都以空格隔开. 性状的列数不受限制.\n\n\n"};

// Sex follows the block as sixth design column. In the example, environment 1, parent 1, block 1
// appears twice, with sex 1 and sex 2, so the first five codes alone do not identify a row.
const Text banner_six_columns{
    "\n  This program will read your data file for making several matrices."
    "\n  Data file should include six design columns followed by trait columns."
    "\n  The first six columns are: \n  (1)Environment, (2)Maternal, (3)Paternal, (4)Generation, (5)Replication, and (6)Sex."
    "\n  The first line in each column is composed of characters without space in it."
    "\n  Columns are separated by spaces with first column in ascendant order.\n"
    "\n  Maximal number of trait columns is 100.\n"
    "  Example for data is: \n"
    "  Env. Female Male Generation Block Sex Traait_1  Trait_2\n"
    "   1    1      1      0         1   1    14.53    21.280\n"
    "   1    1      1      0         1   2    16.34    24.812\n"
    "  \n"
    "   2    7      8      1         1   1    12.67       37.100\n"
    "   2    7      8      1         1   2    14.48       38.705\n\n",
    "\n  本软件需要读入您的数据文件.\n  文件应该包括六列试验设计代号以及所分析的性状数据列."
    "\n  试验设计代号的前六列是:(1)环境, (2)母本, (3)父本, (4)世代, (5)重复，(6)性别."
    "\n  每一列的第一行是描述性的文字, 可由中文或英文字母组成. 但不能夹带空格."
    "\n  所有的列与列之间都以空格隔开. 性状的列数不受限制.\n\n\n"};

}  // namespace verdane::gen::texts
