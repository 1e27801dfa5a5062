/*
 * Builds the whole conditional data file as one string: a header line, then one line per entry of
 * codes. A row of the layouts table supplies the formats, so the writers share one routine and
 * differ only in that row.
 */
#include "analyses/conditional/conditional_file.h"

#include <cstdio>

#include "platform/format.h"

namespace verdane::conditional {

namespace {

// The writers' spellings. The diallel final kind is the step kind's spelling with the final
// kind's extension.
const ConditionalLayout layouts[] = {
    {".COF", "Year  Female  Male  Cross  Block  ", "", "", "%s ", "%s|%s ", "%d  ", "%.10g  ", "%s  ", "\n"},
    {".COS", "Year  Female  Male  Cross  Block  ", "", "", "%s ", "%s|%s ", "%d  ", "%.10g  ", "%s  ", "\n"},
    {".COS", "Year\tFemale\tMale\tCross\tBlock\t", "Sex  ", "", "%s\t", "%s|%s\t", "%d\t", "%.10g\t", "%s\t", "\n"},
    {".COF", "Year\tFemale\tMale\tCross\tBlock\t", "Sex  ", "", "%s\t", "%s|%s\t", "%d\t", "%.10g\t", "%s\t", "\n"},
    {".COS", "", "", "%s\t", "%s\t", "%s|%s\t", "%d\t", "%.10g\t", "%s\t", "  ;\n"},
    {".COF", "", "", "%s ", "%s ", "%s|%s ", "%d  ", "%.10g  ", "%s  ", " ;\n"},
};

// The arguments must match the conversions in the layout's format, so strings are passed as C
// strings.
template <class... Args>
void append(std::string& out, std::string_view format, Args... args) {
  out += format_text(std::string(format).c_str(), args...);
}

}  // namespace

// The enum value is the row index, so the table must keep the order of Writer: qtl_step is 4 and
// takes the fifth row.
const ConditionalLayout& conditional_layout(Writer writer) { return layouts[static_cast<int>(writer)]; }

std::string conditional_file_text(const ConditionalLayout& layout, const ConditionalContent& content) {
  std::string out;
  // Without records the count falls back to the design names; it only decides whether the sixth
  // heading is added.
  const std::size_t D = content.codes.empty() ? content.design_names.size() : content.codes.front().size();
  if (layout.fixed_design.empty()) {
    for (const std::string& name : content.design_names) append(out, layout.design_name, name.c_str());
  } else {
    out += layout.fixed_design;
    if (D > 5) out += layout.sixth_design;
  }
  append(out, layout.first_name, content.first_name.c_str());
  for (const ConditionalColumn& pair : content.pairs)
    append(out, layout.pair_name, pair.target.c_str(), pair.condition.c_str());
  out += layout.line_end;
  for (std::size_t r = 0; r < content.codes.size(); ++r) {
    for (int code : content.codes[r]) append(out, layout.code, code);
    // The choice is made per record: one beyond the end of first_texts takes its number from
    // first_values, which must then reach that far.
    if (r < content.first_texts.size())
      append(out, layout.text, content.first_texts[r].c_str());
    else
      append(out, layout.value, content.first_values[r]);
    // Each pair needs a value for every record in codes; the index is not checked.
    for (const ConditionalColumn& pair : content.pairs) append(out, layout.value, pair.values[r]);
    out += layout.line_end;
  }
  return out;
}

}  // namespace verdane::conditional
