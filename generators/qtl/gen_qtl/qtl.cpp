/*
 * Turns a whitespace-separated file of coded trait records into two texts: a cleaned copy and a
 * sparse 0/1 design. run_qtl_generator drives the work: read_qtl_data checks the lines and fills
 * one QtlData, and qtl_data_text and qtl_design_text each render that same object. Both walk the
 * kept list in order, so record i of the design is the i-th record of the copy; sorting or
 * filtering the list between the two calls would break that match. Both texts are complete before
 * either output file is opened.
 */
#include "generators/qtl/gen_qtl/qtl.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <set>
#include <utility>

#include "generators/agronomy/frame/code_levels.h"
#include "generators/agronomy/frame/templates.h"
#include "generators/trial/trial_frame/data.h"
#include "generators/trial/trial_frame/texts.h"
#include "mixedmodel/design_file.h"
#include "mixedmodel/fatal.h"
#include "platform/console.h"
#include "platform/fail.h"
#include "platform/language.h"
#include "platform/lines.h"
#include "platform/output.h"
#include "platform/paths.h"

namespace verdane::gen {
namespace {

// Ends the run through fail with the reader's current position. Because it does not return, a
// check or a switch case may end with it and the code below can rely on the check having passed.
[[noreturn]] void bad_line(const LineReader& in, const std::string& problem) {
  fail(problem + " (" + in.where() + ").");
}

// Zero and negative codes parse as whole numbers and are refused separately. Codes therefore start
// at 1, which leaves 0 free to mean "no column" in qtl_design_text.
int read_code(const LineReader& in, const std::string& field, const char* what) {
  int value = 0;
  if (!parse_whole_number(field, value)) bad_line(in, std::string(what) + " code \"" + field + "\" is not a whole number");
  if (value <= 0) bad_line(in, std::string(what) + " code " + std::to_string(value) + " is not positive");
  return value;
}


// The names of the leading code columns that the options ask for.
std::string lead_names(bool environments, bool blocks) {
  std::string names = environments ? "environment, " : "";
  if (blocks) names += "block, ";
  return names + "genotype";
}

}  // namespace

// Works in two passes: the first checks each line and keeps the complete records, the second
// checks each trait's scale over the kept records alone.
QtlData read_qtl_data(const std::string& path, bool environments, bool blocks) {
  LineReader in;
  if (!in.open(path)) fail("Can't open data file " + path + ": " + std::strerror(errno));
  QtlData d;
  d.path = path;
  d.environments = environments;
  d.blocks = blocks;
  d.lead = 1 + (environments ? 1 : 0) + (blocks ? 1 : 0);
  std::string line;
  // The header test comes first, so the loop stops without reading the line after the header,
  // which is already a record.
  while (d.header.empty() && in.next(line))
    if (!is_blank(line)) d.header = split_whitespace(line);
  if (d.header.empty()) fail("Data file " + path + " holds no header line and no record.");
  // Records end with a closing ";" when the header's last name is ";"; a header without it
  // announces records without it, which is just as plain.
  const bool closing = d.header.back() == ";";
  // What is left after the code columns and the closing name is traits. With environments on and
  // blocks off, the header "env geno yield ;" has 4 names, lead is 2 and traits is 4 - 2 - 1 = 1.
  d.traits = static_cast<int>(d.header.size()) - d.lead - (closing ? 1 : 0);
  if (d.traits < 1)
    bad_line(in, "The header names " + std::to_string(d.header.size()) + " columns: " + std::to_string(d.lead) +
                     " code columns (" + lead_names(environments, blocks) + ") and at least one trait are needed" +
                     (closing ? ", then the closing \";\"" : ""));
  // Counts dropped records too, so that a file without records and a file whose records all have
  // gaps get different messages below.
  long records = 0;
  std::vector<long> first_line_of;
  while (in.next(line)) {
    if (is_blank(line)) continue;
    const auto fields = split_whitespace(line);
    ++records;
    // This test must precede the reading of the fields: the indexing by j below relies on the
    // record having exactly as many fields as the header.
    if (fields.size() != d.header.size()) {
      std::string hint;
      // A hint is given only when the count is off by one and a ";" on just one side explains it.
      if (!closing && fields.size() == d.header.size() + 1 && fields.back() == ";")
        hint = "; the records end with \";\" but the header does not: add \";\" as the last name of the header line";
      else if (closing && fields.size() + 1 == d.header.size() && fields.back() != ";")
        hint = "; the header ends with \";\" but the records do not: end every record with \";\" or remove \";\" "
               "from the header line";
      bad_line(in, "A record has " + std::to_string(fields.size()) + " fields where the header names " +
                       std::to_string(d.header.size()) + hint);
    }
    QtlRecord r;
    r.line = in.line_number();
    std::size_t j = 0;
    if (environments) r.environment = read_code(in, fields[j++], "Environment");
    if (blocks) r.block = read_code(in, fields[j++], "Block");
    r.genotype = read_code(in, fields[j++], "Genotype");
    bool missing = false;
    for (int t = 0; t < d.traits; ++t, ++j) {
      // A "." only marks the record. The loop goes on, so a malformed value later in the same
      // record still stops the run.
      if (fields[j] == ".") {
        missing = true;
        continue;
      }
      double value = 0;
      switch (read_trait_value(fields[j].c_str(), value)) {
        case TraitValueReading::number: break;
        case TraitValueReading::not_a_number: bad_line(in, "Trait value \"" + fields[j] + "\" is not a number");
        case TraitValueReading::too_large:
          bad_line(in, "Trait value \"" + fields[j] + "\" of field " + std::to_string(j + 1) + " " + kTraitValueTooLarge);
      }
      r.values.push_back(trait_float(value));
      r.texts.push_back(fields[j]);
    }
    // Here j equals lead plus traits, the index of the last field.
    if (closing && fields[j] != ";")
      bad_line(in, "The record does not end with the closing field \";\" that the header names (it ends with \"" +
                       fields[j] + "\")");
    if (missing) continue;
    // The design numbers records with int, so the count has to stay well inside that range.
    if (d.kept.size() >= static_cast<std::size_t>(INT_MAX) / 2) bad_line(in, "Too many records for a design file");
    d.kept.push_back(std::move(r));
  }
  if (records == 0)
    fail("Data file " + path + " holds no record after its header line. A QTL record holds " + lead_names(environments, blocks) +
         " codes, one value per trait" + (closing ? " and the closing \";\"" : "") +
         "; records that do not fit this layout are set aside before the analysis (see the rejected lines).");
  if (d.kept.empty()) fail("Data file " + path + " holds no record without a missing value.");
  // The values are read again as double from their texts, because r.values holds them already
  // narrowed to float. The reading needs no check here, since each text passed it in the first
  // pass. One unsuitable trait refuses the whole file, by its header name.
  for (int t = 0; t < d.traits; ++t) {
    TraitSquares squares;
    for (const auto& r : d.kept) {
      double value = 0;
      read_trait_value(r.texts[static_cast<std::size_t>(t)].c_str(), value);
      squares.add(value);
    }
    if (!squares.fit_float()) fail(trait_scale_refusal(path, d.header[static_cast<std::size_t>(d.lead + t)]));
  }
  return d;
}

// Writes codes from the parsed integers and traits from their original texts. A record with
// environment 1, genotype 3 and value 4.5 becomes "1", "3" and "4.5", each followed by a tab, then
// " ;". Header and records thus keep equal field counts.
std::string qtl_data_text(const QtlData& d) {
  std::string text;
  for (const auto& name : d.header) text += name + "\t";
  // The cleaned copy always names the closing field its records carry.
  if (d.header.back() != ";") text += ";\t";
  text += '\n';
  for (const auto& r : d.kept) {
    if (d.environments) text += std::to_string(r.environment) + "\t";
    if (d.blocks) text += std::to_string(r.block) + "\t";
    text += std::to_string(r.genotype) + "\t";
    // The values as the data file writes them: the programs that read the copy get every digit.
    for (const std::string& v : r.texts) text += v + "\t";
    text += " ;\n";
  }
  return text;
}

// Gives each observed level of each component one column of ones over its records. Level numbers
// are first computed on a full grid, then empty levels are dropped by sorting.
std::string qtl_design_text(const QtlData& d) {
  const int N = static_cast<int>(d.kept.size());
  // The environments are the levels of the codes of the complete records.
  std::vector<int> codes;
  // G ends as the largest genotype code, not the number of genotypes, so that every code fits into
  // its environment's stretch of GE levels.
  int G = 1;
  for (const auto& r : d.kept) {
    codes.push_back(r.environment);
    G = std::max(G, r.genotype);
  }
  // Environment codes 7, 3, 7 give two levels: 3 becomes 1 and 7 becomes 2. Without an environment
  // column each record keeps the default code 1, so E is 1.
  const CodeLevels environments(std::move(codes));
  const int E = environments.count();
  std::vector<int> level_of(d.kept.size());
  for (std::size_t i = 0; i < d.kept.size(); ++i) level_of[i] = environments.level(d.kept[i].environment);
  // Largest block code of each environment, over the complete records.
  std::vector<int> block_table(static_cast<std::size_t>(E) + 1, 1);
  block_table[0] = 0;
  for (std::size_t i = 0; i < d.kept.size(); ++i)
    block_table[level_of[i]] = std::max(block_table[level_of[i]], d.kept[i].block);
  // Blocks are numbered on from one environment to the next. Largest codes 3 and 2 give offsets 0
  // and 3, so block 2 of environment 2 is level 5.
  std::vector<std::int64_t> block_offset(static_cast<std::size_t>(E) + 1, 0);
  std::int64_t total_blocks = 0;
  for (int e = 1; e <= E; ++e) {
    block_offset[e] = total_blocks;
    total_blocks += block_table[e];
  }
  // Widened before multiplying, since a genotype code may be large enough for the product to
  // exceed int.
  const std::int64_t ge_levels = static_cast<std::int64_t>(E) * G;

  enum Kind { kG, kGE, kE, kB };
  // The order here is the order of the columns, level counts and priors in the design file.
  std::vector<Kind> components{kG};
  if (d.blocks && E > 1) components = {kG, kGE, kE, kB};
  else if (d.blocks) components = {kG, kB};
  else if (E > 1) components = {kG, kE};
  // With a single block in every environment, block columns would only repeat the environment
  // grouping. The component then stays in the list but gets no columns.
  const bool block_columns = d.blocks && total_blocks > E;

  DesignFile f;
  f.design_columns = d.lead;
  f.traits = d.traits;
  f.records = N;
  f.environments = 1;
  f.components = static_cast<int>(components.size());
  f.model_code = E;
  f.block_flag = d.blocks ? 1 : 0;
  f.fixed_values = {block_table[1]};
  f.blocks = {block_table[1]};
  f.environment_records = {N};
  for (int r = 1; r <= N; ++r) f.record_list.push_back(r);
  std::vector<std::pair<std::int64_t, int>> entries;
  for (Kind kind : components) {
    entries.clear();
    for (int i = 0; i < N; ++i) {
      const QtlRecord& r = d.kept[i];
      const int e = level_of[static_cast<std::size_t>(i)];
      std::int64_t level = 0;
      switch (kind) {
        case kG: level = r.genotype; break;
        // With G = 5, genotype 3 of environment 2 is level (2 - 1) * 5 + 3 = 8.
        case kGE: level = static_cast<std::int64_t>(e - 1) * G + r.genotype; break;
        case kE: level = e; break;
        case kB: level = block_columns ? block_offset[e] + r.block : 0; break;
      }
      // Level 0 gives no entry; record numbers count from 1.
      if (level > 0) entries.emplace_back(level, i + 1);
    }
    // Sorting by level and then record puts each level's records side by side in ascending order.
    // Genotypes 4, 2, 4 sort to (2,2), (4,1), (4,3) and give two columns: record 2, then records 1
    // and 3.
    std::sort(entries.begin(), entries.end());
    int kept = 0;
    std::vector<std::pair<int, float>> column;
    for (std::size_t i = 0; i < entries.size(); ++i) {
      column.emplace_back(entries[i].second, 1.0f);
      if (i + 1 == entries.size() || entries[i + 1].first != entries[i].first) {
        f.add_column(column);
        column.clear();
        ++kept;
      }
    }
    // Pushed even when it is 0, so that levels keeps one entry per component.
    f.levels.push_back(kept);
    f.priors.push_back(0);
    f.largest_level_count = std::max(f.largest_level_count, kept);
    f.columns += kept;
  }
  f.residual_prior = 0;

  std::set<int> genotypes;
  std::set<std::pair<int, int>> cells;  // (environment code, genotype): index order
  for (const auto& r : d.kept) {
    genotypes.insert(r.genotype);
    cells.insert({r.environment, r.genotype});
  }
  std::string line;
  for (int g : genotypes) append_value(line, g);
  f.list_lines.push_back(line);
  // The size of the full grid, including combinations that no record has.
  f.list_lines.push_back(std::to_string(ge_levels));
  if (E > 1) {
    line.clear();
    // The set sorts by environment first, but each pair is written genotype first, with the
    // environment's own code instead of its level.
    for (const auto& [e, g] : cells) {
      append_value(line, g);
      append_value(line, e);
    }
    f.list_lines.push_back(line);
  }
  return design_file_text(f);
}

int run_qtl_generator(int argc, char** argv) {
  start_program("gen_qtl", argc, argv);
  const int language = program_identity().language_flag;
  const TrialParameters parameters = read_trial_parameters(2);
  const std::string& path = parameters.data_path;
  const std::vector<std::string> outputs = claim_outputs(path, {".QTL", ".MAT"});
  // Both flags are checked before the data file is touched, because they decide how its columns
  // are read.
  for (int i = 0; i < 2; ++i)
    if (parameters.values[i] != 0 && parameters.values[i] != 1)
      fail(std::string("Parameter file: line ") + std::to_string(i + 2) + ", the " +
           (i == 0 ? "environment" : "block") + " flag, reads " + std::to_string(parameters.values[i]) +
           " where 0 or 1 is expected.");
  // Even when the template is written the run ends as a failure, since a file without traits
  // cannot be analysed.
  if (!data_file_exists(path)) {
    std::fprintf(stderr, "\n Can't open data file %s: %s\n", path.c_str(), std::strerror(errno));
    if (!ask_yes(tr(texts::create_new_file, language), stderr)) fatal_error_exit(tr(texts::exit_no_file, language));
    OutputFile out(path);
    write_design_template(out);
    out.commit();
    discard_input_line();
    fail("The template " + path +
         " has been written. It holds design codes only: keep the columns of your QTL data (environment, block,"
         " genotype), add the trait columns and the closing \";\" of every line, then start the analysis again.");
  }

  const QtlData data = read_qtl_data(path, parameters.values[0] == 1, parameters.values[1] == 1);
  const std::string qtl_text = qtl_data_text(data);
  const std::string design_text = qtl_design_text(data);
  OutputFile qtl, design;
  open_output(qtl, outputs[0], false, trial_texts::cannot_open_mat, false);
  open_output(design, outputs[1], false, trial_texts::cannot_open_mat, false);
  qtl.write(qtl_text);
  design.write(design_text);
  // Neither file is committed until both are written, and the claim on the names is released only
  // after both commits.
  qtl.commit();
  design.commit();
  release_outputs(outputs);
  print_completed(language, outputs[1]);
  return 0;
}

}  // namespace verdane::gen
