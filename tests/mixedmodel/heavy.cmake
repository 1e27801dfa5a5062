# The heaviest engine test (eigenvalues of large matrices against the full decomposition, minutes under the
# sanitizers) takes four of ctest's slots, so that a parallel run leaves it cores to finish in its time.
set_tests_properties(mixedmodel.SymmetricEigenvaluesAlong.AgreeWithTheFullDecomposition PROPERTIES PROCESSORS 4)
