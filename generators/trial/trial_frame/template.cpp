/*
 * Writes a balanced variety-trial data file from counts typed at the console. All questions come
 * before the header, and without treatments that loop runs once and its column is left out.
 */
#include "generators/trial/trial_frame/template.h"

#include "generators/trial/trial_frame/texts.h"
#include "platform/console.h"

namespace verdane::gen {

void write_trial_template(OutputFile& out, bool with_treatments, std::FILE* prompts) {
  namespace T = trial_texts;
  const int varieties = ask_int(T::template_varieties, prompts);
  const int years = ask_int(T::template_years, prompts);
  const int locations = ask_int(T::template_locations, prompts);
  const int treatments = with_treatments ? ask_int(T::template_treatments, prompts) : 1;
  const int blocks = ask_int(T::template_blocks, prompts);
  out.write(with_treatments ? T::template_header_treatments : T::template_header);
  // The trait runs on over all loops: with 2 varieties, 3 blocks and one of everything else,
  // variety 2 in block 1 gets 4.
  long long k = 0;
  for (int v = 1; v <= varieties; ++v)
    for (int y = 1; y <= years; ++y)
      for (int l = 1; l <= locations; ++l)
        for (int t = 1; t <= treatments; ++t)
          for (int b = 1; b <= blocks; ++b) {
            ++k;
            if (with_treatments) out.printf("%d %d %d %d %d %lld\n", v, y, l, t, b, k);
            else out.printf("%d %d %d %d %lld\n", v, y, l, b, k);
          }
}

}  // namespace verdane::gen
