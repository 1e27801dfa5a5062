#include "generators/agronomy/frame/templates.h"

#include "generators/agronomy/frame/texts.h"
#include <algorithm>
#include <cstdio>
#include <string>

#include "platform/console.h"
#include "platform/fail.h"

namespace verdane::gen {
namespace {

// The rows of one environment: female parents, male parents (only when the male range ends above
// the female range), then the crosses of every female with every other male; blocks innermost.
template <class Row>
void environment_rows(int environment, std::pair<int, int> females, std::pair<int, int> males, int generations,
                      int blocks, Row row) {
  for (int f = females.first; f <= females.second; ++f)
    for (int b = 1; b <= blocks; ++b) row(environment, f, f, 0, b);
  if (males.second > females.second)
    for (int m = males.first; m <= males.second; ++m)
      for (int b = 1; b <= blocks; ++b) row(environment, m, m, 0, b);
  for (int f = females.first; f <= females.second; ++f)
    for (int m = males.first; m <= males.second; ++m) {
      if (m == f) continue;
      for (int g = 1; g <= generations; ++g)
        for (int b = 1; b <= blocks; ++b) row(environment, f, m, g, b);
    }
}

// Records of one environment: the parent rows, then the crosses of every generation; blocks
// counted by the caller. In double, so that any answered range counts without overflow.
double environment_row_count(std::pair<int, int> females, std::pair<int, int> males, int generations) {
  const double f = static_cast<double>(females.second) - females.first + 1;
  const double m = static_cast<double>(males.second) - males.first + 1;
  double parents = f;
  if (males.second > females.second) parents += m;
  // Selfs are not crosses: the pairs of the two ranges minus those with equal parents.
  const double overlap = std::max(0.0, static_cast<double>(std::min(females.second, males.second)) -
                                           std::max(females.first, males.first) + 1);
  return parents + (f * m - overlap) * generations;
}

std::string whole_number(double value) {
  char text[64];
  std::snprintf(text, sizeof text, "%.0f", value);
  return text;
}

[[noreturn]] void refuse(const std::string& problem) {
  fail("The data-file template is not written: " + problem + ".");
}

// Refuses, before anything is written, answers that can't describe an experiment: counts below 1,
// parent ranges that are empty or start below 1, or more records than a design can be analysed with.
void check_template_counts(int environments, std::pair<int, int> females, std::pair<int, int> males, int generations,
                           int blocks) {
  if (environments < 1) refuse("the number of environments is " + std::to_string(environments) + ", not at least 1");
  if (blocks < 1) refuse("the number of blocks is " + std::to_string(blocks) + ", not at least 1");
  if (generations < 1) refuse("the number of generations is " + std::to_string(generations) + ", not at least 1");
  const auto range = [](const char* who, std::pair<int, int> r) {
    if (r.first < 1 || r.second < r.first)
      refuse(std::string("the ") + who + " parents " + std::to_string(r.first) + " to " + std::to_string(r.second) +
             " are not a range of codes from 1 up");
  };
  range("female", females);
  range("male", males);
  const double records =
      environment_row_count(females, males, generations) * static_cast<double>(blocks) * environments;
  if (records > static_cast<double>(kMaxTemplateRecords))
    refuse(whole_number(records) + " records, more than the " + std::to_string(kMaxTemplateRecords) +
           " that a data file of one experiment can hold for the analyses");
}

}  // namespace

void write_design_template(OutputFile& out) {
  int environments = ask_int(texts::template_environments);
  auto females = ask_int_pair(texts::design_template_female);
  auto males = ask_int_pair(texts::design_template_male);
  int generations = ask_int(texts::design_template_generations);
  int blocks = ask_int(texts::template_blocks);
  check_template_counts(environments, females, males, generations, blocks);
  out.write(texts::design_template_header);
  for (int e = 1; e <= environments; ++e)
    environment_rows(e, females, males, generations, blocks,
                     [&](int env, int f, int m, int g, int b) { out.printf("%d  %d  %d  %d  %d\n", env, f, m, g, b); });
}

void write_cross_template(OutputFile& out) {
  int environments = ask_int(texts::template_environments);
  auto females = ask_int_pair(texts::cross_template_female);
  auto males = ask_int_pair(texts::cross_template_male);
  int blocks = ask_int(texts::template_blocks);
  check_template_counts(environments, females, males, 1, blocks);
  for (int e = 1; e <= environments; ++e)
    environment_rows(e, females, males, 1, blocks,
                     [&](int env, int f, int m, int g, int b) { out.printf("%d,%d,%d,%d,%d\n", env, f, m, g, b); });
}

}  // namespace verdane::gen
