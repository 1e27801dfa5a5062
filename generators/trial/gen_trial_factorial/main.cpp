// gen_trial_factorial: design and trait files of the Treat model (varieties, treatments and their
// interaction fixed) of a regional crop-variety trial.
#include "generators/trial/trial_frame/trial.h"

int main(int argc, char** argv) {
  return verdane::gen::run_trial_generator(verdane::gen::TrialModel::treat, argc, argv);
}
