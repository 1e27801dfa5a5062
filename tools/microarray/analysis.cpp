/*
 * Selects genes with a jackknife test on each gene's own records, then fits one model to the
 * pooled records of the selected genes. write_level_file has to run first: it turns the record
 * codes into a RecordStore, through which the later steps read values, replications and design
 * codes by record number. run_gene_filter gathers and tests one gene at a time and returns the
 * Selection that run_full_model pools and estimates. Both number their jackknife samples from 0,
 * the undeleted data, and take the deleted blocks from blocks_of. The store holds plain pointers
 * to the work files, so their owners must outlive it.
 */
#include "tools/microarray/analysis.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <string>

#include <sys/resource.h>
#include <unistd.h>

#include "analyses/common/data_checks.h"
#include "mixedmodel/column_space.h"
#include "mixedmodel/dense.h"
#include "mixedmodel/design_file.h"
#include "mixedmodel/threads.h"
#include "platform/fail.h"

#include "tools/microarray/factor_ratio.h"
#include "tools/microarray/texts.h"

namespace verdane::microarray {

namespace {

// Name column (index into the record codes) of a design column.
int name_column_of(Column column, const Design& design) {
  switch (column) {
    case Column::array: return 1;
    case Column::f1: return 2;
    case Column::f2: return 3;
    // With a single factor the dye takes the name column that the second factor has in a
    // two-factor design.
    case Column::dye: return design.two_factors() ? 4 : 3;
    // The interaction has no name column. Callers test for f1xf2 first and combine the codes of
    // both factors, so -1 is not used as an index.
    case Column::f1xf2: return -1;
  }
  return -1;
}

void print(std::string_view text) { std::fwrite(text.data(), 1, text.size(), stdout); }

}  // namespace

// Takes the gene codes out of data and empties the code table, so it can run once per data set.
// The trait and replication files stay owned by data, and the level file by the caller's
// level_file.
RecordStore write_level_file(MicroarrayData& data, const Design& design, std::unique_ptr<WorkFile>& level_file) {
  RecordStore store;
  const int k = static_cast<int>(design.columns.size());
  store.width = k;
  store.genes = data.level_count(0);
  store.gene_names = data.names[0];
  const int n_f2 = design.two_factors() ? data.level_count(3) : 1;
  for (Column c : design.columns)
    store.whole_levels.push_back(c == Column::f1xf2 ? data.level_count(2) * n_f2
                                                    : data.level_count(name_column_of(c, design)));
  level_file = std::make_unique<WorkFile>(std::string(texts::level_file));
  std::vector<std::int32_t> row(k);
  for (long r = 0; r < data.records; ++r) {
    for (int c = 0; c < k; ++c) {
      const Column column = design.columns[c];
      // Numbers the factor pairs from 1, with the second factor running fastest. With n_f2 = 3,
      // codes 2 and 1 give (2 - 1) * 3 + 1 = 4. code_name in run_full_model reverses this, so the
      // two must change together.
      row[c] = column == Column::f1xf2 ? (data.codes[2][r] - 1) * n_f2 + data.codes[3][r]
                                       : data.codes[name_column_of(column, design)][r];
    }
    level_file->append(row.data(), k);
  }
  store.gene_steps = data.gene_steps;
  // Genes without a recorded step get 0, which stands for unknown.
  store.gene_steps.resize(static_cast<std::size_t>(store.genes), 0.0);
  // The gene column is moved out before the table is cleared, and the loop above had to finish
  // first because it reads the other columns.
  store.gene_of = std::move(data.codes[0]);
  data.codes.clear();
  data.codes.shrink_to_fit();
  // Counting sort of the record numbers by gene. The counts go to first[g] and the running sum
  // turns them into end positions: genes with 2, 0 and 3 records give first = 0, 2, 2, 5, so gene
  // 2 has an empty range.
  store.first.assign(store.genes + 1, 0);
  for (int g : store.gene_of) ++store.first[g];
  for (int g = 0; g < store.genes; ++g) store.first[g + 1] += store.first[g];
  store.records.resize(store.gene_of.size());
  // The write positions are a copy, because first must keep the range starts. Taking the records
  // in ascending order keeps file order within each gene.
  std::vector<long> next(store.first.begin(), store.first.end() - 1);
  for (long r = 0; r < static_cast<long>(store.gene_of.size()); ++r) store.records[next[store.gene_of[r] - 1]++] = r;
  store.trait = data.trait.get();
  store.rep = data.rep.get();
  store.level_file = level_file.get();
  return store;
}

// Position j means the same record in y, replication, array_rank and every row of level_of. The
// block numbers made from these vectors rely on that when delete_block drops records.
GeneData gather_gene(const MicroarrayParameters& parameters, const Design& design, RecordStore& store, int g) {
  GeneData gene;
  const int n = static_cast<int>(store.gene_size(g));
  const int k = store.width;
  std::vector<std::vector<int>> d(k, std::vector<int>(n));
  Sample& s = gene.sample;
  s.n = n;
  s.y.resize(n);
  gene.replication.assign(n, 0);
  std::vector<std::int32_t> row(k);
  for (int j = 0; j < n; ++j) {
    const long record = store.records[store.first[g - 1] + j];
    store.trait->read(record, 1, &s.y[j], 1);
    // Replication numbers are loaded for jackknife kind 2; under kind 1 they stay 0, since
    // blocks_of then works from the array ranks.
    if (parameters.jackknife_kind == 2) store.rep->read(record, 1, &gene.replication[j], 1);
    store.level_file->read(record, k, row.data(), k);
    for (int c = 0; c < k; ++c) d[c][j] = row[c];
  }
  std::vector<int> counts(k);
  // recode_to_ranks changes the row in place and returns the distinct codes. Codes 3, 7, 3 become
  // 1, 2, 1 with a count of 2, so levels that the gene lacks take no place in its model.
  for (int c = 0; c < k; ++c) counts[c] = static_cast<int>(recode_to_ranks(d[c]).size());
  // These ranks stay 1-based, unlike the copies in level_of, which are lowered to start at 0.
  gene.array_rank = d[0];
  const int first = design.first_component();
  // design.m counts the residual as well, so the loop stops one short of it.
  for (int i = 0; i + 1 < design.m; ++i) {
    s.levels.push_back(counts[first + i]);
    s.level_of.push_back(d[first + i]);
    for (int& level : s.level_of.back()) --level;
  }
  // The residual comes last, with one level per record and no row in level_of. delete_block and
  // full_model_bytes depend on this position.
  s.levels.push_back(n);
  return gene;
}

Sample delete_block(const Sample& whole, const std::vector<int>& block_of, int block) {
  if (block == 0) return whole;
  Sample s;
  // Level and gene counts stay those of the whole sample. An index therefore means the same level
  // in every jackknife sample, even when the deleted block held all records of that level.
  s.levels = whole.levels;
  s.genes = whole.genes;
  s.level_of.resize(whole.level_of.size());
  for (int k = 0; k < whole.n; ++k) {
    if (block_of[k] == block) continue;
    s.y.push_back(whole.y[k]);
    // Samples of a single gene carry no gene vector, so it is copied just when the whole sample
    // has one.
    if (!whole.gene.empty()) s.gene.push_back(whole.gene[k]);
    for (std::size_t i = 0; i < whole.level_of.size(); ++i) s.level_of[i].push_back(whole.level_of[i][k]);
  }
  s.n = static_cast<int>(s.y.size());
  // The residual count has to follow the remaining records: 12 records less a block of 4 leave 8
  // levels.
  s.levels.back() = s.n;
  return s;
}

namespace {

// Kind 1 forms the blocks from the array ranks and the jackknife number, any other kind from the
// replication numbers. The result gives each record a block number from 1, leaving 0 free for the
// full sample.
JackknifeBlocks blocks_of(const MicroarrayParameters& parameters, const std::vector<int>& array_rank,
                          const std::vector<int>& replication) {
  return parameters.jackknife_kind == 1 ? count_blocks(array_rank, parameters.jackknife_number)
                                        : count_levels(replication);
}

}  // namespace

namespace {

// Refuses values whose squares sum outside the float range, gene by gene, before any gene is fitted.
void check_value_range(const MicroarrayParameters& parameters, RecordStore& store) {
  std::vector<double> values;
  for (int g = 1; g <= store.genes; ++g) {
    values.resize(static_cast<std::size_t>(store.gene_size(g)));
    for (std::size_t j = 0; j < values.size(); ++j) {
      double value = 0;
      store.trait->read(store.records[store.first[g - 1] + static_cast<long>(j)], 1, &value, 1);
      values[j] = value;
    }
    if (!squares_fit_float(values))
      fail(std::string(texts::values_too_large_head) + store.gene_names[static_cast<std::size_t>(g - 1)] +
           std::string(texts::values_too_large_tail) +
           parameters.data_path);
  }
}

}  // namespace

namespace {

// Components the effects of component `tested` are adjusted for: every other per-gene component
// but the interaction of a tested main effect (which holds the main effect).
std::vector<int> adjusting_components(const Design& design, int tested) {
  // Components are counted from the first model column, so first is added to reach the design
  // column. With array, f1, f2 and f1xf2 in the model, testing f1 adjusts for array and f2, while
  // testing f1xf2 adjusts for array, f1 and f2.
  const int first = design.first_component();
  const Column column = design.columns[static_cast<std::size_t>(first + tested)];
  std::vector<int> adjust;
  for (int j = 0; j + 1 < design.m; ++j) {
    const Column other = design.columns[static_cast<std::size_t>(first + j)];
    if (j == tested || (other == Column::f1xf2 && (column == Column::f1 || column == Column::f2))) continue;
    adjust.push_back(j);
  }
  return adjust;
}

}  // namespace

GeneResolution gene_resolution(const GeneData& gene, double step) {
  const std::size_t n = gene.sample.y.size();
  int arrays = 0;
  // The ranks have no gaps, so the largest one is the number of arrays.
  for (int a : gene.array_rank) arrays = std::max(arrays, a);
  std::vector<double> y(n + 1, 0.0);  // y[1..n]
  std::vector<int> cell(n + 1, 1), one(n + 1, 1);
  for (std::size_t k = 0; k < n; ++k) {
    y[k + 1] = gene.sample.y[k];
    // Four records on two arrays get cells such as 1, 1, 2, 2. With four arrays all cells stay 1,
    // and the values are compared with their common mean instead.
    if (static_cast<std::size_t>(arrays) < n) cell[k + 1] = gene.array_rank[k];
  }
  return {analysis::varies_beyond_groups(y, cell, step), analysis::trait_resolution(y, one, step)};
}

// Writes p-values for every gene, selected or not, in gene-code order. The selected codes come out
// ascending for the same reason.
Selection run_gene_filter(const MicroarrayParameters& parameters, const Design& design, RecordStore& store,
                          OutputFile& tprob) {
  check_value_range(parameters, store);
  set_blas_threads(1);  // a gene's matrices are small: threads would only wait on each other
  Selection selection;
  MinqueWorkspace work;
  const int first_tested = design.array_effect ? 1 : 0;
  const int tested = parameters.factors == 1 ? 1 : 3;
  long constant_genes = 0;
  for (int g = 1; g <= store.genes; ++g) {
    GeneData gene = gather_gene(parameters, design, store, g);
    const GeneResolution digits = gene_resolution(gene, store.gene_steps[static_cast<std::size_t>(g - 1)]);
    const JackknifeBlocks blocks = blocks_of(parameters, gene.array_rank, gene.replication);
    // A gene that does not vary keeps p = 1 for each test, so it still has its entry in tprob.
    std::vector<double> p(static_cast<std::size_t>(tested), 1.0);
    if (!digits.varies) {
      ++constant_genes;
    } else {
      std::vector<Sample> samples;  // the jackknife samples, built only when a component test needs them
      EstimateTable est;            // their component estimates
      for (int t = 0; t < tested; ++t) {
        const int component = first_tested + t;
        const std::vector<int> adjust = adjusting_components(design, component);
        std::vector<DenseMatrix> maps;
        bool same_contrasts = true;
        int rank = -1;
        // Sample 0 deletes nothing; samples 1 to blocks.count each leave out one block.
        for (int r = 0; r <= blocks.count; ++r) {
          EffectMap e = adjusted_effect_map(gene.sample, component, adjust, blocks.block_of, r);
          if (rank < 0) rank = e.rank;
          // The rank of sample 0 is the reference. One sample with another rank, or a reference
          // rank of 0, switches the flag off for the rest of the loop, and the maps are then not
          // compared.
          same_contrasts = same_contrasts && e.rank == rank && rank > 0;
          maps.push_back(std::move(e.map));
        }
        if (same_contrasts) {
          p[t] = effect_jackknife_test(maps, gene.sample.y, digits.resolution).p;
          continue;
        }
        // A block whose deletion takes away a contrast of the factor (its only records of a level,
        // say) leaves no common effects to jackknife: the jackknife t of the component, which
        // errs on the safe side, decides instead.
        if (est.empty()) {
          // The estimates cover all components, so they are made once per gene and serve every
          // later test that also needs the fallback.
          for (int r = 0; r <= blocks.count; ++r) samples.push_back(delete_block(gene.sample, blocks.block_of, r));
          est.resize(samples.size());
          for (std::size_t r = 0; r < samples.size(); ++r)
            est[r] = estimate_components(samples[r], FixedPart::mean, work);
        }
        // This table has no total in front, so the 0-based component number is the column.
        // run_full_model inserts one and counts its components from 1.
        p[t] = jackknife_statistics(est, JackknifeKind::components, digits.resolution)
                   .p[static_cast<std::size_t>(component)];
      }
    }
    print(texts::filter_gene);
    std::printf("%d\n", g);
    std::fflush(stdout);
    bool selected = false;
    for (double value : p) {
      // One tested component at or below the level is enough to select the gene.
      if (value <= parameters.single_gene_level) selected = true;
      tprob.write(format_g(value));
      tprob.write(parameters.factors == 1 ? "\n" : " ");
    }
    if (parameters.factors == 2) tprob.write("\n\n");
    if (selected) {
      selection.genes.push_back(g);
      selection.observations += store.gene_size(g);
    }
  }
  if (constant_genes > 0) {
    // Flushing stdout first keeps the progress lines ahead of this message when both streams go to
    // the same place.
    std::fflush(stdout);
    std::fprintf(stderr, "%s%ld%s\n", std::string(texts::constant_genes_head).c_str(), constant_genes,
                 std::string(texts::constant_genes_tail).c_str());
  }
  return selection;
}

double full_model_bytes(double n, const std::vector<int>& levels, int genes) {
  // One sample's set-up on the column-space engine (the random columns and the genes as fixed
  // columns), the cross-products it is made from and the normal matrix of the gene effects. Nothing
  // of order n x n is formed.
  ColumnModel model(static_cast<int>(std::min(n, 2e9)));
  // The last entry of levels is the residual, which gets no columns in the model.
  for (std::size_t i = 0; i + 1 < levels.size(); ++i) model.add_factor(levels[i]);
  for (int g = 0; g < genes; ++g) model.add_fixed_column();
  const double k = model.columns(), p = genes + 1.0;
  // Counts 8 bytes per double for one k x k, one k x p and two p x p matrices, on top of the
  // engine's own set-up. For k = 100 and p = 11 that part is 8 * (10000 + 1100 + 242) = 90736
  // bytes.
  return setup_bytes(model) + 8 * (k * k + k * p + 2 * p * p);
}

double available_memory_bytes() {
  // Multiplying as doubles avoids integer overflow on machines with much memory.
  double available = static_cast<double>(::sysconf(_SC_PHYS_PAGES)) * static_cast<double>(::sysconf(_SC_PAGE_SIZE));
  rlimit limit{};
  if (::getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY)
    available = std::min(available, static_cast<double>(limit.rlim_cur));
  return available;
}

void check_full_model_memory(long observations, double bytes, double available, double single_gene_level) {
  if (bytes <= available) return;
  const double mb = 1024.0 * 1024.0;
  // The need is rounded up and the available memory down, so the message shows a larger need even
  // when they are close: 100.2 against 100.1 MB reads 101 and 100.
  fail(std::string(texts::too_large_head) + std::to_string(observations) + std::string(texts::too_large_middle) +
       std::to_string(static_cast<long long>(std::ceil(bytes / mb))) + std::string(texts::too_large_memory) +
       std::to_string(static_cast<long long>(available / mb)) + std::string(texts::too_large_tail) +
       format_g(single_gene_level) + std::string(texts::too_large_end));
}

// Solves the normal equations with the mean in row 0 and gene k in row k + 1. Genes with values 1,
// 3 and 6, 8 give xy = (18, 4, 14) and the solution 4.5, -2.5, 2.5.
std::vector<double> lse_gene_effects(const Sample& sample) {
  const int nb1 = sample.genes + 1;
  DenseMatrix a(nb1, nb1);
  std::vector<double> xy(nb1, 0.0);
  std::vector<double> count(nb1, 0.0);
  for (int k = 0; k < sample.n; ++k) {
    count[sample.gene[k] + 1] += 1;
    xy[0] += sample.y[k];
    xy[sample.gene[k] + 1] += sample.y[k];
  }
  a(0, 0) = sample.n;
  // Without the added constraint the gene rows would sum to row 0 and the matrix would be
  // singular. The ones off the diagonal and the + 1 on it belong together.
  for (int g = 1; g < nb1; ++g) {
    a(0, g) = a(g, 0) = count[g];
    for (int h = 1; h < nb1; ++h) a(g, h) = 1;  // the constraint cv cv', cv = (0, 1, ..., 1)
    a(g, g) = count[g] + 1;
  }
  const SymmetricInverse inverse = symmetric_inverse(a, 1e-10);
  std::vector<double> b(nb1, 0.0);
  for (int i = 0; i < nb1; ++i)
    for (int j = 0; j < nb1; ++j) b[i] += inverse.inverse(i, j) * xy[j];
  return b;
}

FullModelResult run_full_model(const MicroarrayParameters& parameters, const Design& design, RecordStore& store,
                               const MicroarrayData& data, const Selection& selection) {
  FullModelResult result;
  const int k = store.width;
  const int first = design.first_component();
  const int combos = k - first;
  // The components are the k design columns, then a gene combination for each column from first
  // on, then the residual. Four columns with first = 1 give 4 + 3 + 1 = 8.
  const int mf = k + combos + 1;
  result.mf = mf;
  result.whole_levels = store.whole_levels;
  const int n_sel = static_cast<int>(selection.genes.size());
  for (int g : selection.genes) result.gene_names.push_back(data.names[0][g - 1]);

  // Gather the observations of the selected genes in file order.
  std::vector<int> rank_of(store.genes + 1, -1);
  // Maps a gene code to its 0-based place in the selection, and other genes to -1. Selecting genes
  // 3 and 8 gives them places 0 and 1.
  for (int i = 0; i < n_sel; ++i) rank_of[selection.genes[i]] = i;
  Sample whole;
  whole.genes = n_sel;
  std::vector<std::vector<int>> codes(mf - 1);
  std::vector<int> replication;
  std::vector<std::int32_t> row(k);
  double step = 0;  // the finest step of the selected genes' values
  for (int g : selection.genes) {
    const double s = store.gene_steps[static_cast<std::size_t>(g - 1)];
    // Unknown steps of 0 are passed over: 0.1, 0 and 0.01 give 0.01. The result is 0 when no
    // selected gene has a known step.
    if (s > 0 && (step == 0 || s < step)) step = s;
  }
  for (long r = 0; r < static_cast<long>(store.gene_of.size()); ++r) {
    const int g = rank_of[store.gene_of[r]];
    if (g < 0) continue;
    double value = 0;
    store.trait->read(r, 1, &value, 1);
    whole.y.push_back(value);
    whole.gene.push_back(g);
    if (parameters.jackknife_kind == 2) {
      std::int32_t rep = 0;
      store.rep->read(r, 1, &rep, 1);
      replication.push_back(rep);
    }
    store.level_file->read(r, k, row.data(), k);
    for (int c = 0; c < k; ++c) codes[c].push_back(row[c]);
    // Gives each pair of gene and level its own code. With 5 levels, gene place 2 and level 3 make
    // 2 * 5 + 3 = 13, which the naming step below splits again into 12 / 5 = 2 and 12 % 5 + 1 = 3.
    for (int c = first; c < k; ++c)
      codes[k + c - first].push_back(g * store.whole_levels[c] + row[c]);
  }
  whole.n = static_cast<int>(whole.y.size());

  // Level names of a design column's code.
  const int n_f2 = design.two_factors() ? data.level_count(3) : 1;
  // Undoes the pair numbering of write_level_file: with n_f2 = 3, code 4 gives index 1 in the
  // first factor's names and index 0 in the second's.
  auto code_name = [&](int c, int code) -> std::string {
    const Column column = design.columns[c];
    if (column == Column::f1xf2)
      return data.names[2][(code - 1) / n_f2] + "," + data.names[3][(code - 1) % n_f2];
    return data.names[name_column_of(column, design)][code - 1];
  };
  result.component_levels.resize(mf - 1);
  for (int i = 0; i < mf - 1; ++i) {
    ComponentLevels& levels = result.component_levels[i];
    // The returned codes are ascending and codes[i] now holds ranks, so names[j] belongs to level
    // j once the ranks are lowered by one.
    levels.codes = recode_to_ranks(codes[i]);
    for (int code : levels.codes) {
      if (i < k) {
        levels.names.push_back(code_name(i, code));
      } else {
        const int c = i - k + first;
        const int width = store.whole_levels[c];
        levels.names.push_back(result.gene_names[(code - 1) / width] + "," + code_name(c, (code - 1) % width + 1));
      }
    }
    result.levels.push_back(static_cast<int>(levels.codes.size()));
    for (int& level : codes[i]) --level;
    whole.levels.push_back(result.levels.back());
    whole.level_of.push_back(std::move(codes[i]));
  }
  whole.levels.push_back(whole.n);
  result.levels.push_back(whole.n);

  // Column 0 was lowered to start at 0 above, while the blocks are made from 1-based ranks as in
  // the filter, so the ranks are raised again on a copy.
  const JackknifeBlocks blocks = blocks_of(parameters, [&] {
    std::vector<int> ranks(whole.level_of[0]);
    for (int& r : ranks) ++r;
    return ranks;
  }(), replication);
  const int nb = blocks.count;
  // Checked with the undeleted sample, the largest one, before any estimation starts.
  check_full_model_memory(whole.n, full_model_bytes(whole.n, whole.levels, whole.genes), available_memory_bytes(),
                          parameters.single_gene_level);
  // The resolution of the full model's estimates: what the values' digits resolve, with the genes
  // (the fixed part) as the fixed cells.
  double resolution = 0;
  {
    // The checks count from 1, so entry 0 of both vectors is a filler.
    std::vector<double> y(1, 0.0);
    std::vector<int> cell(1, 0);
    y.insert(y.end(), whole.y.begin(), whole.y.end());
    cell.insert(cell.end(), whole.gene.begin(), whole.gene.end());
    resolution = analysis::trait_resolution(y, cell, step);
  }
  result.resolution = resolution;
  // Lifts the limit of one thread that run_gene_filter set for its small matrices.
  set_blas_threads(engine_threads());
  EstimateTable est(nb + 1), b(nb + 1);
  std::vector<EstimateTable> u(nb + 1);  // u[R][i][level]
  MinqueWorkspace work;
  for (int r = 0; r <= nb; ++r) {
    const std::time_t start = std::time(nullptr);
    print(texts::jackknife_sampling);
    std::printf("%d/%d)\n", r, nb);
    std::fflush(stdout);
    const Sample sample = delete_block(whole, blocks.block_of, r);
    est[r] = estimate_components(sample, FixedPart::genes, work);
    // The workspace is reused for every sample, so the confounding of the whole data has to be
    // copied now.
    if (r == 0) result.confounding = work.confounding;
    b[r] = lse_gene_effects(sample);
    // Copied before the next estimation reuses the workspace. The last entry, the residual, is
    // left out because it gets no predictions.
    u[r].assign(work.qz_y.begin(), work.qz_y.end() - 1);
    print(texts::jackknife_time);
    std::printf("%s", format_g(static_cast<double>(std::time(nullptr) - start)).c_str());
    print(texts::seconds);
    std::printf("\n\n");
    std::fflush(stdout);
  }

  // Variance components, with the phenotypic variance as column 0: its pseudo-values are the sums of
  // the pseudo-values of the components it adds up, filled in once the printed components are known.
  EstimateTable ps = pseudo_values(est);
  // The leading 0 moves component i to column i and reserves column 0 for the total.
  for (auto& row_ps : ps) row_ps.insert(row_ps.begin(), 0.0);
  // This first summary supplies the means that decide which components count. Its column 0 is
  // still empty, so the summary is made again once the totals are in.
  result.components = summarize_pseudo_values(ps, JackknifeKind::components, resolution);
  result.samples = nb;
  const analysis::Confounding& cf = result.confounding;
  const std::vector<double> ones(static_cast<std::size_t>(mf) + 1, 1.0);
  // The phenotypic variance: the sum of the components as printed (negative estimates and rounding
  // noise shown as 0, adding 0), so that the shares sum to 1; a group of confounded components
  // counts with its sum as printed. Every sample's total adds the same components.
  std::vector<double> in_vp(static_cast<std::size_t>(mf) + 1, 0.0);
  double phenotypic = 0;
  // Means 2.0, -0.3 and 1.0 give a total of 3.0 and weights 1, 0, 1. Each row below then adds its
  // columns 1 and 3, whatever its own value in column 2.
  for (int i = 1; i <= mf; ++i)
    if (!cf.is_confounded(i) && result.components.mean[i] > 0) {
      phenotypic += result.components.mean[i];
      in_vp[static_cast<std::size_t>(i)] = 1.0;
    }
  phenotypic += analysis::printed_group_sums(cf, ones, result.components.mean, resolution, in_vp);
  for (auto& row_ps : ps) {
    double sum = 0;
    for (int i = 1; i <= mf; ++i) sum += in_vp[static_cast<std::size_t>(i)] * row_ps[static_cast<std::size_t>(i)];
    row_ps[0] = sum;
  }
  result.components = summarize_pseudo_values(ps, JackknifeKind::components, resolution);
  for (const auto& row_ps : ps) analysis::accumulate_group_sums(result.group_sums, cf, ones, row_ps);
  result.proportions.assign(mf + 1, 0.0);
  // Confounded components keep a share of 0, and a total of 0 gives shares of 0 instead of a
  // division by zero.
  for (int i = 1; i <= mf; ++i)
    if (!cf.is_confounded(i))
      result.proportions[i] = phenotypic > 0 ? printed_variance(result.components.mean[i]) / phenotypic : 0.0;
  // The phenotypic variance printed is the same sum, tested against the S.E. of its pseudo-values.
  test_column(result.components, 0, phenotypic, JackknifeKind::components, resolution, nb);

  result.fixed = jackknife_statistics(b, JackknifeKind::effects, resolution);

  // Adjusted unbiased predictions: every sample's raw predictions scaled to the component's mean.
  for (int i = 0; i < mf - 1; ++i) {
    // A confounded component has no predictions of its own.
    const double mean = cf.is_confounded(i + 1) ? 0.0 : result.components.mean[i + 1];
    EstimateTable table(nb + 1);
    for (int r = 0; r <= nb; ++r) {
      double s = 0;
      for (double v : u[r][i]) s += v * v;
      // Makes the squares sum to (levels - 1) * mean. Raw values 1, -1, 0 with mean 4 have s = 2
      // and scale sqrt(2 * 4 / 2) = 2, giving 2, -2, 0 with squares summing to 8. If s or the mean
      // is not positive, the predictions are set to 0.
      const double scale = (s > 0 && mean > 0) ? std::sqrt((result.levels[i] - 1) * mean / s) : 0.0;
      table[r].resize(u[r][i].size());
      for (std::size_t j = 0; j < u[r][i].size(); ++j) table[r][j] = u[r][i][j] * scale;
    }
    // Columns are levels here. They line up across samples because delete_block keeps the level
    // counts of the whole data.
    result.predictions.push_back(jackknife_statistics(table, JackknifeKind::effects, resolution));
  }
  return result;
}

}  // namespace verdane::microarray
