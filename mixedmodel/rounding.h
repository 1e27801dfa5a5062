// The rounding level of trait values: when what is left of a trait after its fixed effects is
// only the rounding of the single-precision values themselves.
#pragma once

namespace verdane {

// The numerical resolution of trait values, as a fraction of their mean square: the values the
// suite reads and writes carry 6 significant digits (data files, conditional files written with
// %g; a float holds about 7), so a value is known to a rounding error of up to 5e-6 of itself.
// A root mean square variation below 1e-5 of the values' root mean square (1e-10 in squares) is
// not resolved by the data.
inline constexpr double value_resolution_squared = 1e-10;

// The resolution of an estimate relative to the trait's phenotypic variance: an estimated variance
// or covariance below 1e-6 of it is taken as no estimate at all.
inline constexpr double phenotypic_resolution = 1e-6;

// True when a residual sum of squares is at rounding level relative to the sum of squares of the
// values it was formed from (see value_resolution_squared). Such a trait does not vary: its
// components would be rounding noise, estimated and tested as if they were real. A sum that is
// not a number counts as rounding level too.
inline bool residual_at_rounding_level(double residual_squares, double value_squares) {
  return !(residual_squares > value_resolution_squared * value_squares);
}

}  // namespace verdane
