#include "generators/agronomy/frame/templates.h"

#include "generators/agronomy/frame/texts.h"
#include "platform/console.h"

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

}  // namespace

void write_design_template(OutputFile& out) {
  int environments = ask_int(texts::template_environments);
  auto females = ask_int_pair(texts::design_template_female);
  auto males = ask_int_pair(texts::design_template_male);
  int generations = ask_int(texts::design_template_generations);
  int blocks = ask_int(texts::template_blocks);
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
  for (int e = 1; e <= environments; ++e)
    environment_rows(e, females, males, 1, blocks,
                     [&](int env, int f, int m, int g, int b) { out.printf("%d,%d,%d,%d,%d\n", env, f, m, g, b); });
}

}  // namespace verdane::gen
