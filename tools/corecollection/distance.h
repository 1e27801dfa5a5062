// Genetic distances between the entries in play. D (R x R) holds, for positions i > j, the
// squared distance below the diagonal (D[i][j]) and the distance above it (D[j][i]); position i
// stands for entry remaining(i).
#pragma once

#include "tools/corecollection/collection.h"

namespace verdane::corecollection {

// distance 0: Euclidean, 1: Mahalanobis, 2: the principal-component distance (not available;
// ends the run); any other value leaves D untouched.
void genetic_distance(const matcls<float>& data, matcls<float>& D, const vector<int>& remaining, int distance);

// Euclidean distance on traits standardised over the entries in play.
void euclidean_distance(const matcls<float>& data, matcls<float>& D, const vector<int>& remaining);
// Distance weighted by the generalized inverse of the trait covariance matrix of the entries in play.
void mahalanobis_distance(const matcls<float>& data, matcls<float>& D, const vector<int>& remaining);

// Standardises each column of X to mean 0 and standard deviation 1; a constant column keeps its values.
void standardize_traits(matcls<float>& X);

// Singular values below this share of the largest one count as zero in gnlins.
inline constexpr float singular_value_cutoff = 1e-5f;

// Replaces the square matrix S by its generalized inverse (SVD; singular values at or below
// singular_value_cutoff x the largest are dropped).
void gnlins(matcls<float>& S);

}  // namespace verdane::corecollection
