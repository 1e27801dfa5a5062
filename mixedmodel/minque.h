// The MINQUE engine routines. Each works on the engine state of its program (engine.h) and takes
// only sizes, slots and offsets; the program's profile picks the precision of the sums and the
// forms a set-up links. All are instantiated for MinqueEngine (float, the programs) and
// MinqueEngineOf<double> (sums at least in double; for checks).
//
// Offsets are element offsets in a slot's stream ("origin": where the row of column 1 of the
// set-up starts; "block_origin": where the set-up's block starts), see ScratchLayout.
//
// A raw-data program, in outline:
//   const Profile& profile = start_program("fit_var_diallel_raw", argc, argv);
//   LatentLog latent;                                   // programs whose SVD logs to latent.VDN
//   MinqueEngine eng(profile, whole_design);            // sizes everything from the whole data
//   eng.latent = &latent;
//   if (!eng.files.open(2, "MATRIX.UQ2", FloatRowFile::Mode::create)) fatal_exit(...);  // and 3, 4, 5
//   eng.t.set_priors(1.0f);
//   minque_setup(eng, 2, 4, 0, 0);                      // whole data: rows at 0, block at 0
//   ScratchLayout jack;                                 // jackknife set-ups share slots 3 and 5
//   for each sample s: eng.use_design(sample_s); eng.t.set_priors(1.0f);
//     int k = jack.add({eng.N(), eng.C(), eng.m});
//     minque_setup(eng, 3, 5, jack.row_origin(k), jack.block_origin(k));
//   per trait and set-up: fill eng.ws.y[1..N]; read_block_inverse(...) for S^-;
//     position_row(eng, slot, origin, design.first_col(f)); q_f = rhs_factor(eng, first, last, slot);
//     eng.files.slot(qslot).seek(block_origin); q_m = rhs_residual(eng, N, qslot); theta = S^- q.
#pragma once

#include <cstdint>

#include "mixedmodel/engine.h"

namespace verdane {

// ---- Inverse variance matrix: Q := V^-1 = (t[m] I + sum_k theta_k u_k u_k' [+ X X'])^-1 by
// rank-one updates, last column first (fixed levels after the columns, last level first).

// With the fixed levels (weight 1); skips priors with abs <= 1e-8.
template <class Real> void build_q_inverse(MinqueEngineOf<Real>& eng, int n);
// Random columns only; skips priors with abs <= 1e-10.
template <class Real> void build_q_inverse_random(MinqueEngineOf<Real>& eng, int n);
// Random columns only; skips priors with abs <= 1e-8 (fit_cov_seed_agro).
template <class Real> void build_q_inverse_ucov(MinqueEngineOf<Real>& eng, int n);
// Random columns only, through a per-column prior table; skips abs <= profile.q_columns_threshold.
template <class Real> void build_q_inverse_columns(MinqueEngineOf<Real>& eng, int n);
// The profile's Q builder.
template <class Real> void build_q(MinqueEngineOf<Real>& eng, int n);

// ---- Fixed-effect sweeps: Q := Q - Q X (X'QX)^- X'Q. QX := Q X of the unswept Q; S is work.

// Fixed levels as observation lists; (X'QX)^- by SVDCMP with the program's keep rule.
template <class Real> void sweep_fixed_effects(MinqueEngineOf<Real>& eng, int n, int nfix);
// Fixed levels as consecutive blocks; SVDCMP or sweep_inverse as the profile says.
template <class Real> void sweep_fixed_blocks(MinqueEngineOf<Real>& eng, int n, int nfix);
// Block form with sweep_inverse in extended precision (fit_cov_seed_agro).
template <class Real> void sweep_fixed_effects_ucov(MinqueEngineOf<Real>& eng, int n, int nfix);
// The profile's sweep.
template <class Real> void sweep_fixed(MinqueEngineOf<Real>& eng, int n, int nfix);

// Gauss-Jordan sweep without pivot search of S[1..n][1..n+extra] in place; a zero pivot is
// replaced by 1e-9. `form` picks the precision of the division (sweep_double: double,
// sweep_float: float, sweep_extended: long double); the updates are formed in float storage.
template <class Real> void sweep_inverse(IndexMatrix<Real>& S, int n, int extra, FixedInverse form);

// The generalized inverse of S[1..n][1..n] (or of X'QX in the sweeps) with the program's SVD
// keep rule and diagnostic; uses ws.w and ws.V.
template <class Real> void generalized_inverse(MinqueEngineOf<Real>& eng, int n);

// ---- Traces over the stored rows Q u_k of the slot.

// Rows of columns first..last read in sequence from the slot's position: sum of squares.
template <class Real> Real trace_qviq(MinqueEngineOf<Real>& eng, int first, int last, int slot);
// Rows of first..last in sequence: sum over rows and columns l of gfirst..glast of (u_l' row)^2.
template <class Real>
Real trace_qviqvj(MinqueEngineOf<Real>& eng, int first, int last, int gfirst, int glast, int slot);
// As trace_qviqvj with every coefficient taken as 1; float sums.
template <class Real>
Real trace_trial(MinqueEngineOf<Real>& eng, int first, int last, int gfirst, int glast, int slot);
// sum_i (row of a1+i) . (row of b1+i), rows positioned at origin; double sums.
template <class Real>
Real trace_cov_residual(MinqueEngineOf<Real>& eng, int a1, int a2, int b1, int b2, int slot,
                        std::int64_t origin);
// sum_i sum_j (u_{c1+j}' row_{r1+i}) (u_{d1+j}' row_{s1+i}); double sums.
template <class Real>
Real trace_cov_pair(MinqueEngineOf<Real>& eng, int c1, int c2, int r1, int r2, int s1, int s2,
                    int d1, int d2, int slot, std::int64_t origin);

// ---- MINQUE matrix S[1..m][1..m] = tr(Q V_i Q V_j); each returns S[m][m].

template <class Real> Real build_minque_lhs(MinqueEngineOf<Real>& eng, int R, int slot, std::int64_t origin);
template <class Real> Real build_minque_lhs_var(MinqueEngineOf<Real>& eng, int R, int slot, std::int64_t origin);
template <class Real> Real build_minque_lhs_cov(MinqueEngineOf<Real>& eng, int R, int slot, std::int64_t origin);
// The profile's builder.
template <class Real> Real build_lhs(MinqueEngineOf<Real>& eng, int R, int slot, std::int64_t origin);

// ---- Set-ups.

// Writes the C rows Q u_k (k = 1..C) to uslot from element `origin`.
template <class Real> void write_column_rows(MinqueEngineOf<Real>& eng, int uslot, std::int64_t origin);
// Q, sweep, rows, S, S^-; then Q and S^- as one block at block_origin of qslot.
template <class Real>
void minque_setup(MinqueEngineOf<Real>& eng, int uslot, int qslot, std::int64_t origin,
                  std::int64_t block_origin);
// Step 7 of minque_setup: the N rows of Q, then the m rows of S^-, from block_origin of qslot.
template <class Real> void write_setup_block(MinqueEngineOf<Real>& eng, int qslot, std::int64_t block_origin);
// As minque_setup without the block: Q and S^- stay in memory.
template <class Real> void minque1_setup(MinqueEngineOf<Real>& eng, int uslot, std::int64_t origin);
// Priors reset to 1, forms of fit_cov_seed_cell.
template <class Real>
void minque1_setup_two_trait(MinqueEngineOf<Real>& eng, int uslot, std::int64_t origin);
// fit_cov_seed_agro: Q halved after the builder, its sweep and matrix builder.
template <class Real> void minque_setup_ucov(MinqueEngineOf<Real>& eng, int uslot, std::int64_t origin);

// Reads the m rows of S^- of the block at block_origin of qslot into S (for programs that read
// stored set-ups); the slot is positioned by the routine.
template <class Real> void read_block_inverse(MinqueEngineOf<Real>& eng, int qslot, std::int64_t block_origin);
// Positions slot at the row of column k of the set-up whose rows start at origin.
template <class Real> void position_row(MinqueEngineOf<Real>& eng, int slot, std::int64_t origin, int k);

// ---- Right-hand sides and raw predictions (trait in ws.y, or ws.y1 and ws.y2).

template <class Real> Real rhs_factor(MinqueEngineOf<Real>& eng, int first, int last, int slot);
template <class Real> Real rhs_factor_weighted(MinqueEngineOf<Real>& eng, int first, int last, int slot, int f);
template <class Real>
Real rhs_covariance(MinqueEngineOf<Real>& eng, int a1, int a2, int b1, int b2, int slot, std::int64_t origin);
template <class Real> Real rhs_residual(MinqueEngineOf<Real>& eng, int n, int slot);
template <class Real> Real rhs_residual_memory(MinqueEngineOf<Real>& eng, int n);
template <class Real> Real rhs_two_trait_memory(MinqueEngineOf<Real>& eng, int n);
template <class Real> Real rhs_two_trait_factor(MinqueEngineOf<Real>& eng, int first, int last, int slot);
template <class Real>
Real rhs_two_trait_covariance(MinqueEngineOf<Real>& eng, int a1, int a2, int b1, int b2, int slot,
                              std::int64_t origin);
template <class Real> Real rhs_two_trait(MinqueEngineOf<Real>& eng, int n, int slot);

}  // namespace verdane
