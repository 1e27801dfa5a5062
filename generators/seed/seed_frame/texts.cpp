/*
 * Defines the closing message of the seed generators in both languages.
 */
#include "generators/seed/seed_frame/texts.h"

namespace verdane::gen::seed_texts {

const Text completed{"\n Analysis Is Completed.\n ", "\n 电脑运算已完毕. \n"};

}  // namespace verdane::gen::seed_texts
