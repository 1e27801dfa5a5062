// The resolution of an estimate relative to its trait's phenotypic variance. The whole rule of what
// a trait's values resolve (their step, rounding variance, "does not vary") is in
// analyses/common/data_checks.h.
#pragma once

namespace verdane {

// An estimated variance or covariance at or below 1e-6 of the trait's phenotypic variance is taken
// as no estimate at all.
inline constexpr double phenotypic_resolution = 1e-6;

}  // namespace verdane
