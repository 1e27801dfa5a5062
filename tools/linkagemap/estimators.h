// Pairwise recombination fractions and Haldane distances of every marker pair, for F2, backcross,
// doubled-haploid and recombinant-inbred populations, sex-linked markers and populations without
// crossover in one sex; and the cutoff distance of the probability-level criterion.
#pragma once

#include "tools/linkagemap/markers.h"
#include "tools/linkagemap/types.h"

namespace verdane::linkagemap {

// Distance of markers taken as unlinked, Morgans.
inline constexpr float unlinked_distance = 7.35f;

// Haldane distance in Morgans of a recombination fraction: negative r counts as 0, r of 0.5 or
// more gives the unlinked distance.
float distance_of(float r);

// What the pair loop could not estimate from the data, for the warnings.
struct PairNotes {
  long uninformative = 0;          // no individual in the classes the estimate needs: r = 0.5
  long repulsion_no_crossover = 0; // dominant pairs in repulsion without crossover: r = 0.5
};

// The estimators fill dist (resized to K x K, 0 on the diagonal) from an N x K matrix of working
// codes; types are the marker types of the columns (classify_markers).
// The recurrent parent of a backcross, decided once for the whole data set: the homozygote
// scored more often (A on a tie). Scores of the other homozygote and dominant scores fall into no
// class of the backcross estimator.
struct BackcrossParent {
  int code = 0;  // code_a or code_b
  long a_scores = 0, b_scores = 0, other_scores = 0;  // other: C and D
  long ignored() const { return (code == code_a ? b_scores : a_scores) + other_scores; }
};
BackcrossParent backcross_parent(const IntMatrix& codes);

void estimate_bc(const IntMatrix& codes, FloatMatrix& dist, PairNotes& notes);
void estimate_f2(const IntMatrix& codes, const IntVector& types, FloatMatrix& dist, PairNotes& notes);
void estimate_dh(const IntMatrix& codes, FloatMatrix& dist, PairNotes& notes);
void estimate_ril(const IntMatrix& codes, FloatMatrix& dist, PairNotes& notes);
void estimate_sex_linked(const IntMatrix& codes, const IntVector& types, const IntVector& sex,
                         FloatMatrix& dist, PairNotes& notes);
void estimate_f2_no_crossover(const IntMatrix& codes, const IntVector& types, FloatMatrix& dist,
                              PairNotes& notes);

// Maximum-likelihood estimates of r from the class counts of one pair, in the class order of the
// estimators: EM iterations, except for dominant markers in repulsion, whose one-dimensional
// likelihood is maximised in closed form. A table without counts gives 0.5.
float em_f2_codominant(const IntVector& counts);          // 9 classes
float em_f2_mixed(const IntVector& counts);               // 6 classes
float em_f2_dominant_coupling(const IntVector& counts);   // 4 classes
float em_f2_dominant_repulsion(const IntVector& counts);  // 4 classes
float em_nc_codominant(const IntVector& counts);          // 7 classes
float em_nc_mixed(const IntVector& counts);               // 5 classes
float em_nc_dominant_coupling(const IntVector& counts);   // 4 classes
float em_nc_dominant_repulsion(const IntVector& counts);  // 3 classes

// The probability level and the cutoff distance (Morgans) of P-level table row index (1 to 9)
// for n individuals.
struct CutoffCriterion {
  float p_level;
  float cutoff;
};
CutoffCriterion cutoff_from_p_level(int index, int n);

}  // namespace verdane::linkagemap
