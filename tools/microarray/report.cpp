/*
 * Writes the main report and the effects table from the result of the full model. The main report
 * runs through the variance components, their proportions, the fixed effects, the predictions and
 * a gene table. Components that the data cannot tell apart get a row saying so in place of their
 * own numbers. While the gene table is written, it is settled which genes enter the effects table,
 * so the main report has to come first. Without a result, both files are still written in a short
 * form.
 */
#include "tools/microarray/report.h"

#include <algorithm>

#include "platform/fail.h"
#include "platform/output.h"
#include "platform/paths.h"
#include "tools/microarray/numerics.h"

namespace verdane::microarray {

namespace {

// The levels of the marks, each divided by the number of selected genes.
constexpr double three_star_level = 0.005, two_star_level = 0.01, one_star_level = 0.05;

// What sets the four report layouts apart.
struct ReportLayout {
  bool tight_method_label;  // "Jackknife sampling method:" without its blank
  bool spaced_three_star;   // " *** " in the component rows
  bool trailing_tab_cells;  // every gene-table cell followed by "\t"
};

ReportLayout layout_of(const Design& design) {
  // The values follow the field order: design 4 sets the first two flags, design 3 the last, and
  // other designs none.
  return {design.number == 4, design.number == 4, design.number == 3};
}

// h is the header of the data file, with the gene's name in h[0]; it must reach as far as the
// columns the design uses.
std::string label_of(Column column, const std::vector<std::string>& h) {
  switch (column) {
    case Column::array: return h[1];
    case Column::f1: return h[2];
    case Column::f2: return h[3];
    case Column::f1xf2: return h[2] + std::string(texts::combine) + h[3];
    case Column::dye: return h[4];
  }
  return {};
}

// One block of the gene table: a main effect's levels and its gene interaction component.
struct GeneTableBlock {
  // Both component numbers count from 0, as in levels and predictions, while the confounding
  // groups count from 1.
  int main_component;
  int interaction_component;
  std::string label;
};

std::vector<GeneTableBlock> gene_table_blocks(const Design& design, const std::vector<std::string>& h) {
  std::vector<GeneTableBlock> blocks;
  const int k = static_cast<int>(design.columns.size());
  for (int c = 0; c < k; ++c) {
    const Column column = design.columns[c];
    if (column == Column::array || column == Column::dye) continue;
    std::string label = column == Column::f1xf2 ? h[2] + "*" + h[3] : label_of(column, h);
    // Components are ordered as the k main effects, then the gene interactions from column
    // first_component() on. With k = 4 and first_component() = 1, column 2 has its interaction at
    // 4 + 2 - 1 = 5.
    blocks.push_back({c, k + c - design.first_component(), label});
  }
  return blocks;
}

std::string number(double x) { return format_g(x); }

OutputFile open_report(const std::string& path) {
  OutputFile out;
  if (!out.open(path)) fail(std::string(texts::cant_open) + path);
  return out;
}

// Rank (0-based) of the level of gene g at main-effect level a in the interaction component, or -1.
int cell_level(const FullModelResult& r, const GeneTableBlock& block, int g, int a) {
  const int c = block.main_component;
  // A gene and level pair is coded as one number: gene 2, level code 3 and 5 whole levels give 2 *
  // 5 + 3 = 13. The multiplier is the level count of the whole data, not the number of levels left
  // after the selection.
  const int code = g * r.whole_levels[c] + r.component_levels[c].codes[a];
  // These codes must be in ascending order for the binary search; a pair that is not among them
  // yields -1.
  const auto& codes = r.component_levels[block.interaction_component].codes;
  auto it = std::lower_bound(codes.begin(), codes.end(), code);
  return it != codes.end() && *it == code ? static_cast<int>(it - codes.begin()) : -1;
}

// The legend of the marks; with n selected genes it names the levels divided by n that the marks use.
std::string legend(int n) {
  std::string text(texts::legend);
  // The guard also keeps n = 0 out of the divisions. For 20 genes the levels read 0.0025, 0.0005
  // and 0.00025.
  if (n > 0) {
    text += std::string(texts::legend_divided) + std::to_string(n) + std::string(texts::legend_one_star) +
            number(one_star_level / n) + std::string(texts::legend_two_stars) + number(two_star_level / n) +
            std::string(texts::legend_three_stars) + number(three_star_level / n) + std::string(texts::legend_end);
  }
  return text + "\n\n";
}

void write_header(OutputFile& out, const MicroarrayParameters& parameters, const Design& design,
                  const ReportLayout& layout, std::time_t stamp, int selected) {
  char when[64];
  std::strftime(when, sizeof when, "%a %b %d %H:%M:%S %Y", std::localtime(&stamp));
  out.write(std::string(when) + "\n");
  out.write(layout.tight_method_label ? texts::jackknife_method_tight : texts::jackknife_method);
  out.write(parameters.jackknife_kind == 1 ? texts::array_sampling : texts::replication_sampling);
  out.write(texts::prediction_method);
  out.write(std::string(texts::threshold) + number(parameters.single_gene_level) + "\n");
  for (const std::string& note : design.notes) out.write(note + "\n");
  out.write(legend(selected));
}

// One row of a statistics table; a column that is not testable (an estimate at the resolution of
// the values, a spread at the rounding of the arithmetic) says so instead of an S.E., a p-value and
// a mark.
void write_row(OutputFile& out, const std::string& head, double estimate, const JackknifeStatistics& stats,
               std::size_t i, int n, const texts::MarkSet& marks) {
  out.write(head + number(estimate) + "\t");
  if (stats.testable[i]) {
    out.write(number(stats.se[i]) + "\t" + number(stats.p[i]));
    out.write(significance_mark(stats.p[i], n, marks));
  } else {
    // The extra tab leaves the S.E. cell empty, so the words stand in the p-value column.
    out.write("\t");
    out.write(texts::not_testable);
  }
  out.write("\t\n");
}

// The mark of a gene-table cell, or "not testable" in its place.
void write_cell_mark(OutputFile& out, const JackknifeStatistics& stats, std::size_t i, int n,
                     const texts::MarkSet& marks) {
  if (stats.testable[i]) {
    out.write(significance_mark(stats.p[i], n, marks));
  } else {
    // The marks bring their own leading tab, so the words need one here to land in the same
    // column.
    out.write("\t");
    out.write(texts::not_testable);
  }
}

}  // namespace

std::string_view significance_mark(double p, int n, const texts::MarkSet& marks) {
  // The strictest level is tried first, because a p that meets it meets the others too. With n =
  // 10, p = 0.0008 misses 0.0005 but meets 0.001 and gets two stars.
  if (p <= three_star_level / n) return marks.three;
  if (p <= two_star_level / n) return marks.two;
  if (p <= one_star_level / n) return marks.one;
  return marks.none;
}

std::vector<std::string> component_labels(const Design& design, const std::vector<std::string>& h) {
  std::vector<std::string> labels;
  for (Column c : design.columns) labels.push_back(label_of(c, h));
  // The order of the labels must match the component numbers: main effects, gene interactions,
  // residual. Three columns with first_component() = 1 give 3 + 2 + 1 = 6 labels.
  for (std::size_t c = design.first_component(); c < design.columns.size(); ++c)
    labels.push_back(h[0] + std::string(texts::combine) + label_of(design.columns[c], h));
  labels.emplace_back(texts::residual);
  return labels;
}

void write_results(const MicroarrayParameters& parameters, const Design& design,
                   const std::vector<std::string>& h, const FullModelResult* result, std::time_t stamp) {
  const ReportLayout layout = layout_of(design);
  const std::string& g_label = h[0];
  const auto blocks = gene_table_blocks(design, h);
  OutputFile out = open_report(sibling(parameters.data_path, texts::main_report_extension));
  write_header(out, parameters, design, layout, stamp, result ? static_cast<int>(result->gene_names.size()) : 0);
  // This branch has to return before result is dereferenced below.
  if (!result) {
    out.write(texts::no_gene_selected);
    out.write("\n");
    out.write(texts::selected_total);
    out.write("0\n");
    out.commit();
    OutputFile eft = open_report(sibling(parameters.data_path, texts::effects_table_extension));
    eft.write(g_label + "\n\n\n");
    eft.commit();
    return;
  }
  const FullModelResult& r = *result;
  const int mf = r.mf;
  const int n = static_cast<int>(r.gene_names.size());
  const auto labels = component_labels(design, h);

  out.write(texts::variance_header);
  // Only the rows of single components use the spaced marks; group sums, the phenotype row and the
  // later tables keep table_marks.
  const texts::MarkSet& component_marks = layout.spaced_three_star ? texts::table_marks_spaced : texts::table_marks;
  const analysis::Confounding& cf = r.confounding;
  // Entry 0 of the component statistics is the phenotypic variance, printed after the components,
  // so the loop starts at 1 and the labels are read at i - 1.
  for (int i = 1; i <= mf; ++i) {
    if (cf.is_confounded(i)) {
      out.write(analysis::confounded_row(labels[i - 1], 0, "\t"));
      continue;
    }
    write_row(out, labels[i - 1] + "\t", printed_variance(r.components.mean[i]), r.components, i, n,
              component_marks);
  }
  if (cf.any()) {
    analysis::ConfoundedWriter writer;
    // The callbacks hold out and n by reference, which is sound because writer lives only inside
    // this block.
    writer.text = [&](const std::string& text) { out.write(text); };
    writer.variances = true;
    // Follows the cell layout of write_row, but takes its figures from a TTest instead of a
    // statistics column.
    writer.sum_row = [&](const std::string& label, double value, const analysis::TTest& test) {
      out.write(label + "\t" + number(value) + "\t");
      if (test.testable) {
        out.write(number(test.se) + "\t" + number(test.p));
        out.write(significance_mark(test.p, n, texts::table_marks));
      } else {
        out.write("\t");
        out.write(texts::not_testable);
      }
      out.write("\t\n");
    };
    // Shifted by one so that component i finds its name at names[i]; entry 0 stays empty.
    std::vector<std::string> names(labels.size() + 1);
    for (std::size_t i = 0; i < labels.size(); ++i) names[i + 1] = labels[i];
    analysis::write_confounded_groups(cf, names, std::vector<double>(static_cast<std::size_t>(mf) + 1, 1.0),
                                      r.components.mean, r.group_sums, r.samples, 0, writer, r.resolution, nullptr,
                                      analysis::Tail::one);
  }
  if (cf.phenotype_estimable)
    write_row(out, std::string(texts::pheno), printed_variance(r.components.mean[0]), r.components, 0, n,
              texts::table_marks);
  else
    out.write(analysis::not_estimable_row("Pheno.", 0, "\t"));
  out.write("\n");
  out.write(texts::proportion_header);
  for (int i = 1; i <= mf; ++i) {
    if (cf.is_confounded(i)) {
      out.write(analysis::confounded_row(labels[i - 1] + "  Var/Vp", 0, "\t"));
      continue;
    }
    // Proportions have no S.E. or p-value; the two tabs keep those cells of the header empty.
    out.write(labels[i - 1] + std::string(texts::proportion_suffix) + number(r.proportions[i]) + "\t\t\n");
  }
  out.write("\n\n");
  out.write(texts::fixed_effect);
  out.write(g_label + std::string(texts::fixed_header_tail));
  // Column 0 of the fixed statistics is the mean, so the gene with rank g sits in column g + 1
  // here and in the gene table.
  for (int i = 0; i <= n; ++i)
    write_row(out, i == 0 ? std::string(texts::mean) : r.gene_names[i - 1] + "\t", r.fixed.mean[i], r.fixed,
              static_cast<std::size_t>(i), n, texts::table_marks);
  out.write("\n");
  out.write(texts::predictor_header);
  // The residual, last of the mf components, is left out. i counts from 0 here, hence i + 1 for
  // the confounding groups.
  for (int i = 0; i < mf - 1; ++i) {
    out.write(std::string(texts::random_effect) + labels[i] + std::string(texts::effect) + "\n");
    if (cf.is_confounded(i + 1)) {
      out.write(tr(analysis::confounding_texts::not_predicted, 0));
      continue;
    }
    const auto& stats = r.predictions[i];
    for (int j = 0; j < r.levels[i]; ++j)
      write_row(out, labels[i] + "[" + r.component_levels[i].names[j] + "]\t", stats.mean[j], stats,
                static_cast<std::size_t>(j), n, texts::table_marks);
    out.write("\t\n");
  }
  out.write("\n");
  out.write(texts::selected_total);
  out.write(std::to_string(n) + "\n");

  // Gene table: the gene's own effect beside its interaction effects; it decides admission to the
  // effects table.
  std::vector<std::string> titles;
  // The titles must come in the order of the cell loops below, block by block and level by level,
  // or the headings shift against the numbers.
  for (const auto& block : blocks)
    for (const auto& name : r.component_levels[block.main_component].names)
      titles.push_back(g_label + "*" + block.label + name);
  out.write(g_label + "\t" + g_label + " effect\t");
  for (std::size_t t = 0; t < titles.size(); ++t) {
    if (t) out.write("\t");
    out.write(titles[t]);
  }
  out.write("\n");
  std::vector<char> admitted(n, 0);
  for (int g = 0; g < n; ++g) {
    out.write(r.gene_names[g] + "\t" + number(r.fixed.mean[g + 1]));
    write_cell_mark(out, r.fixed, static_cast<std::size_t>(g) + 1, n, texts::gene_marks);
    out.write("\t");
    bool first_cell = true;
    for (const auto& block : blocks) {
      const auto& stats = r.predictions[block.interaction_component];
      for (int a = 0; a < r.levels[block.main_component]; ++a) {
        // The tab stands before each cell but the first, or after each cell in the trailing
        // layout: three cells take two tabs one way and three the other.
        if (!first_cell && !layout.trailing_tab_cells) out.write("\t");
        first_cell = false;
        // A confounded interaction is treated like a pair that does not occur, so both print as
        // dots.
        const int j = cf.is_confounded(block.interaction_component + 1) ? -1 : cell_level(r, block, g, a);
        if (j < 0) {
          // Two dots, because a filled cell also takes two columns: the number and its mark.
          out.write(".\t.");
        } else {
          out.write(number(stats.mean[j]));
          write_cell_mark(out, stats, static_cast<std::size_t>(j), n, texts::cell_marks);
          // One interaction cell at or below the level is enough to admit the gene; its own effect
          // does not count. Cells that are not testable have p = 1.
          if (stats.p[j] <= parameters.interaction_level) admitted[g] = 1;
        }
        if (layout.trailing_tab_cells) out.write("\t");
      }
    }
    out.write("\n");
  }
  out.write("\n\n");
  out.commit();

  OutputFile eft = open_report(sibling(parameters.data_path, texts::effects_table_extension));
  eft.write(g_label);
  // Each title brings its own leading tab, since the gene label already fills the first column.
  for (const auto& title : titles) {
    eft.write("\t");
    eft.write(title);
  }
  eft.write("\n");
  for (int g = 0; g < n; ++g) {
    // The header is out by now, so the table remains valid when no gene is admitted.
    if (!admitted[g]) continue;
    eft.write(r.gene_names[g]);
    for (const auto& block : blocks) {
      const auto& stats = r.predictions[block.interaction_component];
      for (int a = 0; a < r.levels[block.main_component]; ++a) {
        const int j = cf.is_confounded(block.interaction_component + 1) ? -1 : cell_level(r, block, g, a);
        eft.write("\t");
        // Only the prediction is written, without a mark, so a missing cell needs a single dot
        // here.
        eft.write(j < 0 ? std::string(".") : number(stats.mean[j]));
      }
    }
    eft.write("\n");
  }
  eft.write("\n\n");
  eft.commit();
}

}  // namespace verdane::microarray
