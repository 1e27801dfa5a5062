/*
 * Writes the results of a finished run to two outputs: a report in the chosen language and a plain
 * table of the core entries' trait values. write_core_report first tests every trait, because both
 * the comparison table and the percentages need the results, and then calls the section writers in
 * the order the report is read. The statistics of the whole collection, those of the core and the
 * tests are parallel lists indexed by trait. The core itself is a list of row numbers into the
 * collection.
 */
#include "tools/corecollection/report.h"

#include <cmath>
#include <string>

#include "tools/corecollection/texts.h"

namespace verdane::corecollection {

namespace T = texts;

namespace {

void write_settings(OutputFile& out, int language, const CoreParameters& p, const Collection& c, int m) {
  out.write(tr(T::accessions, language));
  out.printf("%d", c.entries());
  out.write(tr(T::traits, language));
  out.printf("%d", c.traits());
  out.write(tr(T::trait_names, language));
  for (const std::string& name : c.trait_names) {
    out.write(name);
    out.write("  \t");
  }
  out.write(tr(T::proportion, language));
  out.printf("%g", static_cast<double>(p.proportion));
  out.write(tr(T::sampling_method, language));
  // method, rule and distance index the name tables directly, so they must be in range on entry;
  // read_parameters sees to that.
  out.write(tr(T::method_names[p.method], language));
  // Method 3 reads no rule or distance, so printing them would show mere defaults.
  if (p.method != complete_random_method) {
    out.write(tr(T::linkage_rule, language));
    out.write(tr(T::rule_names[p.rule], language));
    out.write(tr(T::genetic_distance, language));
    out.write(tr(T::distance_names[p.distance], language));
  }
  out.write("\n\n");
  out.write(tr(T::core_size, language));
  out.printf("%d", m);
}

void write_core_entries(OutputFile& out, int language, const Collection& c, const vector<int>& core) {
  out.write(tr(T::core_accessions, language));
  out.write("\n");
  for (int i = 0; i < core.size; ++i) {
    // The break comes before the tenth name, at i = 9, so the first line holds nine names and each
    // later full line ten.
    if ((i + 1) % 10 == 0) out.write("\n");
    out.write(c.entry_names[static_cast<std::size_t>(core(i))]);
    out.write(" \t");
  }
}

void write_comparison(OutputFile& out, int language, const Collection& c, const std::vector<TraitStatistics>& whole,
                      const std::vector<TraitStatistics>& core_stats, const std::vector<TraitTest>& tests) {
  out.write(tr(T::comparison, language));
  out.write("\n");
  // The length of whole drives the loop, so core_stats, tests and trait_names need an element for
  // each of its traits.
  for (std::size_t t = 0; t < whole.size(); ++t) {
    const TraitStatistics& w = whole[t];
    const TraitStatistics& k = core_stats[t];
    out.write("\n\n");
    out.write(tr(T::trait_label, language));
    out.write(c.trait_names[t]);
    out.write("\n");
    out.write(tr(T::table_head, language));
    out.write("\n");
    out.write(tr(T::initial_row, language));
    out.printf("\t%.5f\t%.5f\t", static_cast<double>(w.mean), static_cast<double>(tests[t].pT));
    out.write(significance_mark(tests[t].pT));
    out.printf("\t%.5f\t%.5f\t", static_cast<double>(w.variance), static_cast<double>(tests[t].pF));
    out.write(significance_mark(tests[t].pF));
    out.printf("\t%.5f\t%.5f", static_cast<double>(w.range), static_cast<double>(w.cv));
    out.write("\n");
    out.write(tr(T::core_row, language));
    // The test results stand in the row above alone. The three tabs after the mean and after the
    // variance skip their columns, so variance, range and cv line up with that row.
    out.printf("\t%.5f\t\t\t%.5f\t\t\t%.5f\t%.5f", static_cast<double>(k.mean), static_cast<double>(k.variance),
               static_cast<double>(k.range), static_cast<double>(k.cv));
  }
}

void write_percentages(OutputFile& out, int language, const CorePercentages& p) {
  out.write("\n\n");
  out.write(tr(T::mean_difference, language));
  out.printf("%.5f", static_cast<double>(p.mean_difference));
  out.write(tr(T::variance_difference, language));
  out.printf("%.5f", static_cast<double>(p.variance_difference));
  out.write(tr(T::range_coincidence, language));
  out.printf("%.5f", static_cast<double>(p.range_coincidence));
  out.write(tr(T::cv_change, language));
  out.printf("%.5f", static_cast<double>(p.cv_change));
}

// Trait values of the core entries, standardised with the mean and standard deviation of the
// whole collection (raw when the trait is constant).
void write_core_list(OutputFile& out, const Collection& c, const std::vector<TraitStatistics>& whole,
                     const vector<int>& core) {
  const int traits = c.traits();
  out.write(T::entry_column);
  for (const std::string& name : c.trait_names) {
    out.write("\t");
    out.write(name);
  }
  for (int i = 0; i < core.size; ++i) {
    const int entry = core(i);
    // The line break precedes each entry, so the table ends without one, and an empty core leaves
    // just the header line.
    out.write("\n");
    out.write(c.entry_names[static_cast<std::size_t>(entry)]);
    for (int t = 0; t < traits; ++t) {
      const TraitStatistics& w = whole[static_cast<std::size_t>(t)];
      const float x = c.data.row[entry][t];
      const float sd = std::sqrt(w.variance);
      // A constant trait has variance 0, and dividing by its deviation would give NaN or infinity.
      // Otherwise, with mean 50 and variance 25, a value of 60 is written as 2.00000.
      const float z = sd == 0.0f ? x : (x - w.mean) / sd;
      out.printf("\t%.5f", static_cast<double>(z));
    }
  }
}

}  // namespace

// The caller opens both outputs beforehand and closes them afterwards; nothing here does either.
void write_core_report(int language, OutputFile& report, OutputFile& core_list, const CoreParameters& parameters,
                       const Collection& collection, const std::vector<TraitStatistics>& whole,
                       const vector<int>& core, const std::vector<TraitStatistics>& core_stats) {
  // m is the number of entries actually in the core, not the size worked out from the proportion,
  // and the tests and the printed core size share it.
  const int n = collection.entries(), m = core.size;
  std::vector<TraitTest> tests;
  for (std::size_t t = 0; t < whole.size(); ++t) tests.push_back(compare_trait(whole[t], n, core_stats[t], m));

  write_settings(report, language, parameters, collection, m);
  write_core_entries(report, language, collection, core);
  write_comparison(report, language, collection, whole, core_stats, tests);
  write_percentages(report, language, core_percentages(whole, core_stats, tests));
  write_core_list(core_list, collection, whole, core);
}

}  // namespace verdane::corecollection
