// The hand-over matrices of trial_single and trial_weighted: "matrix.uq3" (the rows Q u_c of the
// random columns) and "matrix.uq4" (the rows of Q, then of the generalized inverse of the MINQUE
// matrix), followed by a fingerprint of the design so that files of another design are rebuilt.
#pragma once

#include <vector>

#include "analyses/trial/fixed_frame.h"
#include "mixedmodel/engine.h"

namespace verdane::trial {

// Opens both files in slots 2 and 3: created anew (`create`), or opened for update when both
// exist with this design's sizes and fingerprint. Returns true when they must be built.
bool open_handover(const FixedTrialRun& run, MinqueEngine& eng, bool create);

// The MINQUE(1) set-up with every prior 1.0, written to both files with the fingerprint.
void build_handover(const FixedTrialRun& run, MinqueEngine& eng);

// Estimates [0..ml] (unclipped) of the trait in eng.ws.y, or of the pair in ws.y1, ws.y2.
std::vector<float> estimate_from_handover(MinqueEngine& eng);
std::vector<float> estimate_pair_from_handover(MinqueEngine& eng);

// Closes the files, removing them when asked.
void close_handover(MinqueEngine& eng, bool remove);

}  // namespace verdane::trial
