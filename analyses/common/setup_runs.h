// The set-ups of a raw-data chain, each made (or read back) once and used for every trait while
// its Q and S^- are in memory. Set-ups are independent of each other: they run side by side on
// engines of their own when the threads and the memory allow it, and the results do not depend
// on how many run at once.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "analyses/common/estimation.h"
#include "mixedmodel/engine.h"

namespace verdane {
class LatentLog;
}

namespace verdane::analysis {

// One set-up: the design it is made for and where its rows and block lie in the main engine's
// files (place.qslot >= 0).
struct SetupJob {
  const SparseDesign* design = nullptr;
  SetupPlace stored;
  std::string announce;  // written on stderr as the set-up starts (nothing when empty)
};

enum class SetupSource {
  make,  // make the set-up and store it at job.stored
  read,  // read the stored set-up back from job.stored
};

// For every job: makes or reads its set-up, then calls serve(job, engine, place), where the
// engine holds the set-up (its design is job.design; serve may replace it by designs of the
// same shape) and `place` finds its rows, Q and S^- in memory, so that estimate_and_predict and
// estimate_covariance run on it without touching the files and give what they give on the
// stored set-up. Several
// jobs may be served at once on different engines: serve must write only what belongs to its
// job. The main engine (whose current design must be the whole data, the largest) holds the
// files and serves as one of the engines; its design is the whole data again on return. The
// singular-value records of the set-ups go to `latent` (if any) in job order.
void run_setup_jobs(MinqueEngine& main, const std::vector<SetupJob>& jobs, SetupSource source, LatentLog* latent,
                    const std::function<void(int job, MinqueEngine& eng, const SetupPlace& place)>& serve);

// How many set-ups run at once: at most the engine threads and the jobs, and no more engines
// (each with a matrix of N x N floats and the C rows of a set-up) than half the available memory
// holds.
int concurrent_setups(const SparseDesign& whole, int jobs);

}  // namespace verdane::analysis
