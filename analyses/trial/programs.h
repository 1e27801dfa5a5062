// The programs of the regional-trial family; each main calls one of these.
#pragma once

namespace verdane::trial {

int run_trial_varcomp(int argc, char** argv);
int run_trial_covcomp(int argc, char** argv);
int run_trial_single(int argc, char** argv);
int run_trial_weighted(int argc, char** argv);
int run_popclass_fit(int argc, char** argv);

}  // namespace verdane::trial
