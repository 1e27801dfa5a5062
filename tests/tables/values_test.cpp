// One value of a data file that no trait can hold, run as the front end runs the chains: the refusal names the data
// file as the user gave it, the line and the field, whatever the scale of the trait's other values; nothing is
// written.
#include <gtest/gtest.h>

#include "tests/common/files.h"
#include "tests/tables/chains.h"

namespace verdane::tables {
namespace {

const Chain* chain_named(const std::string& name) {
  for (const Chain& c : chains())
    if (c.name == name) return &c;
  return nullptr;
}

class OneValue : public ::testing::TestWithParam<std::string> {};

TEST_P(OneValue, ThatNoTraitCanHoldIsRefusedByItsLineAndField) {
  const Chain* chain = chain_named(GetParam());
  ASSERT_NE(chain, nullptr);
  const int D = design_columns_of(*chain);
  DataTable data =
      read_data(test_support::read_file(std::string(VERDANE_SOURCE_DIR) + "/" + chain->data), D);
  ASSERT_GT(data.records.size(), 6u);
  // Line 7 of the file: the sixth record after the header.
  for (const std::string value : {"1234567890123456789012345678901234567890", "-99999999999999999999"}) {
    SCOPED_TRACE(value);
    DataTable bad = data;
    bad.records[5][static_cast<std::size_t>(D)] = value;
    std::string failure;
    const auto reports = run_chain(*chain, write_data(bad), failure);
    EXPECT_TRUE(reports.empty());
    EXPECT_NE(failure.find("\"" + value + "\" of field " + std::to_string(D + 1) + " is too large"), std::string::npos)
        << failure;
    EXPECT_NE(failure.find("d.txt, line 7"), std::string::npos) << failure;
    EXPECT_EQ(failure.find("the values of trait"), std::string::npos) << failure;
  }
}

INSTANTIATE_TEST_SUITE_P(Programs, OneValue, ::testing::Values("diallel_cell", "seed_cell", "trial_random"),
                         [](const ::testing::TestParamInfo<std::string>& info) { return info.param; });

}  // namespace
}  // namespace verdane::tables
