// Clustering of the units of a trial-like data set (environments, varieties) by two-unit MINQUE
// distances and step-wise joining; the program popclass_fit writes the ".CLU" report.
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace verdane::trial {

// One grouping section of the cluster design: the record layout of its units.
struct ClusterSection {
  int records = 0;   // N_s
  int units = 0;     // U
  int factors = 1;   // n random factors (1 or 2)
  int levels = 0;    // L_1, levels of the first random factor
  std::vector<int> unit_records;               // r_u, u = 0..U-1
  std::vector<std::vector<int>> cell_records;  // [u][l] records of unit u at level l (grouped by level)
  // Whether the non-empty cells hold more than one record on average (some cell holds two or
  // more): then the cells are a component of the pair models. A cell that lacks a block leaves
  // the others replicated.
  bool replicated_cells = false;
  std::vector<int> offsets;                    // offset of unit u in the section's trait vector
  void finish();                               // fills offsets and replicated_cells
};

// The two-unit model of units i and j (0-based): its incidence and its MINQUE(1) set-up on the
// column-space core, in double.
class PairModel {
 public:
  PairModel(const ClusterSection& section, int i, int j);
  // Builds the set-up with every prior 1 (copies of the model share it).
  void set_up();
  // The component estimates (negative ones 0) for the pair vector y (unit i's values, then unit
  // j's): level factor, cell factor when the section has two, residual. When the pair estimate
  // cannot be told apart, all of them come from the minimum-norm solution of the MINQUE equations.
  std::vector<double> estimate(const std::vector<double>& y) const;
  // Whether the pair estimate (the second component) can be told apart from the other components
  // on this layout; the components it is confounded with (0-based), itself included.
  bool pair_estimable() const;
  std::vector<int> pair_confounded_with() const;
  bool same_layout(const PairModel& other) const { return columns_ == other.columns_ && blocks_ == other.blocks_; }
  int size() const { return np_; }

 private:
  struct Fit;
  int np_ = 0;
  int m_ = 2;
  std::vector<std::vector<std::vector<int>>> columns_;  // [factor][column] record numbers (0-based)
  std::vector<int> blocks_;                              // the two fixed blocks' sizes
  std::shared_ptr<const Fit> fit_;
};

// Distances and pair estimates of all pairs of a section (U x U, 0-based, both triangles), and the
// pairs whose estimate the design cannot tell apart from other components (their estimate is the
// minimum-norm solution's: a share of what the data say of the components together).
struct PairDistances {
  std::vector<std::vector<double>> d, e;
  // The rounding of each distance: a bound on what double arithmetic leaves in d[i][j]
  // (distance_rounding). Distances within their roundings of each other are equal.
  std::vector<std::vector<double>> rounding;
  int set_ups = 0;
  struct Confounded {
    int i, j;                     // units, 0-based
    std::vector<int> components;  // 0-based: 0 the levels, 1 the cells (two factors), last the residual
    int component_count = 2;
  };
  std::vector<Confounded> confounded;
};
// values: the section's trait vector (element 0 unused); means: the unit means. With balanced
// set, one set-up serves every pair whose layout equals pair (1, 2)'s; other pairs get their own.
// A pair estimate at or below `resolution` (the trait's, analysis::trait_resolution) is rounding
// noise: taken as 0.
PairDistances compute_unit_distances(const ClusterSection& section, const std::vector<double>& values,
                                     const std::vector<double>& means, bool balanced, double resolution = 0.0);

// A bound on the rounding of d = e + 0.5 (mean_i - mean_j)^2 computed in double from `records`
// values (the two units' together) of magnitude at most `largest`: the unit means, their difference
// and the residuals about them each carry at most delta = (records + 2) eps largest; the squared
// difference then (|diff| + delta) delta, and the pair estimate, a mean square of those residuals,
// about sqrt(e) delta; four times their sum, with four units in the last place of d for its own
// sums. It scales as d does: the same data at any scale give the same ties.
double distance_rounding(int records, double largest, double diff, double e, double d);

// The values of a 4-byte trait record (element 0 unused) in double, each put back on the decimal
// grid of the data file's digits (`step`, analysis::decimal_step) where the float carries it
// unambiguously (the floats' spacing there is below the step): 100050.68 is read back as written,
// not as the float's 100050.6797. Values the float cannot place on the grid stay the floats'.
std::vector<double> on_decimal_grid(const std::vector<float>& values, double step);

// Joins the units step by step, appending the report lines to report and the console lines to
// console. Returns the final order (1-based unit numbers; every unit once). Each step joins the
// closest pair of clusters; distances equal within their rounding (`rounding`, the units' pairs as
// PairDistances::rounding; empty: the distances are exact) are a tie, and of tied pairs the first in
// scan order (smallest first cluster, then smallest second) is joined.
std::vector<int> join_clusters(std::vector<std::vector<double>> d, std::vector<std::vector<double>> e,
                               const std::vector<double>& means, std::string& report, std::string& console,
                               const std::vector<std::vector<double>>& rounding = {});

}  // namespace verdane::trial
