// The rounding level of trait values: when what is left of a trait after its fixed effects is
// only the rounding of the single-precision values themselves.
#pragma once

namespace verdane {

// True when a residual sum of squares is at rounding level relative to the sum of squares of the
// float values it was formed from: a root mean square residual not above 1e-6 of the values' is
// below what single precision resolves (2^-24, about 6e-8, per value, accumulated over the sums).
// Such a trait does not vary: its components would be rounding noise, estimated and tested as if
// they were real. A sum that is not a number counts as rounding level too.
inline bool residual_at_rounding_level(double residual_squares, double value_squares) {
  return !(residual_squares > 1e-12 * value_squares);
}

}  // namespace verdane
