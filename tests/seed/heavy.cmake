# The heaviest seed test (a dense cross-covariance MINQUE with its jackknife, minutes under the sanitizers)
# takes four of ctest's slots, so that a parallel run leaves it cores to finish in its time.
set_tests_properties(seed.SeedCovariancePrograms.ComponentsAndJackknifeLinesFollowADenseCrossCovarianceMinque
                     PROPERTIES PROCESSORS 4)
