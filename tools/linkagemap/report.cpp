/*
 * Turns the result of a finished run into text and returns it as strings: the criterion lines, the
 * map report and the reordered data file. Data go from a 1-based chain entry through the marker
 * list of that chain to a 0-based header index, and from there to the marker's name, printed code
 * or column. An autosomal chain must therefore be paired with the autosomal list and matrix, and
 * the sex chain with the sex-linked ones. Chains of two or more markers are reported as groups,
 * chains of one as independent markers.
 */
#include "tools/linkagemap/report.h"

#include <sstream>

#include "tools/linkagemap/texts.h"

namespace verdane::linkagemap {
namespace {

// One chain's entries with their separators, a line break after every tenth entry.
template <class Write>
void write_entries(std::string& out, std::size_t count, Write write_entry) {
  // The entry with its separator is written before the break, so the tenth of twelve names ends in
  // "->" and the eleventh starts a new line. A chain of exactly ten gets this break too, and the
  // line end the callers add then leaves an empty line.
  int on_line = 0;
  for (std::size_t k = 0; k < count; ++k) {
    write_entry(k, k + 1 == count);
    if (++on_line == 10) {
      out += "\n";
      on_line = 0;
    }
  }
}

// The marker (0-based header index) of a 1-based chain entry of a list.
int marker_of(const std::vector<int>& list, int entry) { return list[static_cast<std::size_t>(entry - 1)]; }

void write_names(std::string& out, const std::vector<int>& chain, const std::vector<int>& list,
                 const MarkerTable& table) {
  // The chain holds positions in the list, not header indices, so the name is looked up through
  // marker_of.
  write_entries(out, chain.size(), [&](std::size_t k, bool last) {
    append(out, last ? T::name_last : T::name_link, table.names[marker_of(list, chain[k])].c_str());
  });
}

void write_codes(std::string& out, const std::vector<int>& chain, const std::vector<int>& list) {
  write_entries(out, chain.size(), [&](std::size_t k, bool last) {
    // Adding 1 turns the header index into the code printed under the codes heading: entry 2 of
    // the list {0, 4, 7} is header index 4 and prints as 5.
    append(out, last ? T::code_last : T::code_link, marker_of(list, chain[k]) + 1);
  });
}

void write_distances(std::string& out, const std::vector<int>& chain, const FloatMatrix& d) {
  write_entries(out, chain.size(), [&](std::size_t k, bool last) {
    // Each value is the distance from the previous marker, so the first is 0. Entries are 1-based
    // and the matrix is 0-based: the chain 3, 1, 2 prints 0, d.row[2][0] and d.row[0][1].
    const float interval = k == 0 ? 0.0f : d.row[chain[k - 1] - 1][chain[k] - 1];
    // Distances are kept in Morgans and become cM on output; 0.125 prints as 12.50.
    append(out, last ? T::distance_last : T::distance_link, interval * 100);
  });
}

// The default stream format gives up to six significant digits without trailing zeros: 0.05 stays
// "0.05", where the %f of the report gives 0.050000.
std::string default_format(float value) {
  std::ostringstream text;
  text << value;
  return text.str();
}

}  // namespace

// Chains of 5, 1 and 3 markers with a sex chain of 2 give 5 + 3 + 2 = 10; the single marker is
// counted as independent elsewhere.
int linked_marker_count(const LinkageGroups& groups) {
  int linked = 0;
  for (const auto& chain : groups.chains)
    if (chain.size() >= 2) linked += static_cast<int>(chain.size());
  if (groups.sex_chain.size() >= 2) linked += static_cast<int>(groups.sex_chain.size());
  return linked;
}

std::string criterion_report_lines(const Parameters& parameters) {
  std::string out;
  // For criterion 1 both p_level and cutoff must already be filled in from the P-level table, or
  // the lines show the initial zeros.
  if (parameters.criterion == probability_level) append(out, T::report_probability, parameters.p_level);
  append(out, T::report_cutoff, parameters.cutoff * 100);
  return out;
}

std::string criterion_console_lines(const Parameters& parameters) {
  std::string out;
  if (parameters.criterion == probability_level)
    out += T::probability_console + default_format(parameters.p_level) + "\n";
  const float cutoff_cm = parameters.cutoff * 100;
  out += T::cutoff_console + default_format(cutoff_cm) + T::cutoff_console_unit + "\n";
  return out;
}

std::string map_report_text(const MapResult& result) {
  const MarkerTable& table = result.table;
  const LinkageGroups& groups = result.groups;
  const auto& autosomal = result.lists.autosomal;
  const auto& sex_list = result.lists.sex_linked;
  const std::vector<int>& sex_chain = groups.sex_chain;
  const int g = groups.group_count();

  // Sizes 4, 1, 2 and 1 give two independent markers and two groups; the sex chain then adds to
  // one of the counts, or to neither when it is empty.
  int independent = 0, linked_groups = 0;
  for (const auto& chain : groups.chains) (chain.size() == 1 ? independent : linked_groups) += 1;
  if (sex_chain.size() == 1) ++independent;
  if (sex_chain.size() >= 2) ++linked_groups;
  const bool sex_section = result.sex_linked_run && !sex_list.empty();

  std::string out;
  out += T::codes_heading;
  for (int j = 0; j < table.M; ++j) append(out, T::code_line, j + 1, table.names[j].c_str());
  append(out, T::linked_count, linked_marker_count(groups), linked_groups);
  append(out, T::independent_count, independent);

  out += T::names_heading;
  for (int k = 0; k < g; ++k) {
    if (groups.chains[k].size() < 2) continue;
    // The group number is the position in groups.chains, so a marker group carries the same number
    // in the name, code and distance sections. A skipped single chain leaves a gap in the
    // numbering.
    append(out, T::group_label, k + 1);
    write_names(out, groups.chains[k], autosomal, table);
    out += "\n";
  }
  if (sex_section) {
    out += T::sex_names_heading;
    if (sex_chain.size() >= 2) {
      out += T::sex_names_label;
      write_names(out, sex_chain, sex_list, table);
      out += "\n";
    }
  }

  out += T::codes_order_heading;
  for (int k = 0; k < g; ++k) {
    if (groups.chains[k].size() < 2) continue;
    append(out, T::group_label, k + 1);
    write_codes(out, groups.chains[k], autosomal);
    out += "\n";
  }
  if (sex_section) {
    out += T::sex_codes_heading;
    if (sex_chain.size() >= 2) {
      out += T::sex_codes_label;
      write_codes(out, sex_chain, sex_list);
      out += "\n";
    }
  }

  if (independent > 0) {
    out += T::independent_heading;
    for (const auto& chain : groups.chains)
      if (chain.size() == 1) {
        const int marker = marker_of(autosomal, chain[0]);
        append(out, T::independent_line, marker + 1, table.names[marker].c_str());
      }
    // A sex chain of one was counted in independent above, so this branch is reached whenever such
    // a marker exists.
    if (sex_chain.size() == 1) {
      const int marker = marker_of(sex_list, sex_chain[0]);
      out += T::single_sex_linked;
      append(out, T::single_sex_linked_line, marker + 1, table.names[marker].c_str());
    } else {
      out += T::no_single_sex_linked;
    }
  }

  out += T::distance_heading;
  for (int k = 0; k < g; ++k) {
    if (groups.chains[k].size() < 2) continue;
    append(out, T::group_label, k + 1);
    write_distances(out, groups.chains[k], result.autosomal_distances);
    out += "\n";
  }
  // A single sex-linked marker has no interval, so the heading needs at least two markers on the
  // list.
  if (result.sex_linked_run && sex_list.size() >= 2) {
    out += T::sex_distance_heading;
    if (sex_chain.size() >= 2) {
      // The sex-linked group takes the number after the last chain: with g = 6 it is group 7.
      append(out, T::sex_distance_label, g + 1);
      write_distances(out, sex_chain, result.sex_distances);
      out += "\n";
    }
  }
  return out;
}

std::string reordered_data_text(const MapResult& result) {
  const MarkerTable& table = result.table;
  // Columns follow map order: group by group, and within a group in chain order. Single markers
  // are left out.
  std::vector<int> markers;
  for (const auto& chain : result.groups.chains)
    if (chain.size() >= 2)
      for (int entry : chain) markers.push_back(marker_of(result.lists.autosomal, entry));

  std::string out;
  // Two characters per marker and 16 for the start of each line, for N records and the header; a
  // longer name merely makes the string grow.
  out.reserve(static_cast<std::size_t>(table.N + 1) * (markers.size() * 2 + 16));
  out += T::new_header_start;
  for (int marker : markers) append(out, T::new_name, table.names[marker].c_str());
  out += "\n";
  for (int i = 0; i < table.N; ++i) {
    // Individuals are numbered from 1 in record order.
    append(out, T::new_record_start, i + 1, table.sex.data[i]);
    for (int marker : markers) {
      // The file codes are written, not the working codes, so H goes out as 3, the number it has
      // in the data file, and not as 2.
      const int code = table.file_codes.row[i][marker];
      if (is_scored(code))
        append(out, T::new_code, code);  // one digit and a blank
      else
        out += T::new_missing;
    }
    out += "\n";
  }
  return out;
}

}  // namespace verdane::linkagemap
