// gen_trial_factorial_rand: design and trait files of the TreatR model of a regional crop-variety
// trial (genotype fixed or random, from the parameter file).
#include "generators/trial/trial_frame/trial.h"

int main(int argc, char** argv) {
  return verdane::gen::run_trial_generator(verdane::gen::TrialModel::treat_random, argc, argv);
}
