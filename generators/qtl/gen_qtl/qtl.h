// QTL data preparation: the cleaned QTL data file "<stem>.QTL" and the design file "<stem>.MAT" of
// the genotype model (G, with environments E and GE, with a block column B).
#pragma once

#include <string>
#include <vector>

namespace verdane::gen {

struct QtlRecord {
  int environment = 1, block = 1, genotype = 0;
  std::vector<float> values;
  std::vector<std::string> texts;  // the values as the data file writes them
  long line = 0;
};

struct QtlData {
  std::string path;
  bool environments = false, blocks = false;
  int lead = 1;  // leading code columns
  int traits = 0;
  std::vector<std::string> header;
  std::vector<QtlRecord> kept;  // records without a missing value, in file order
};

// Reads and checks the data file; records holding "." are dropped. Fails, naming the file and
// the line, on a record whose field count differs from the header's, a code that is not a whole
// number of 1 or more, a value that is neither "." nor a number, a record not closed by ";",
// a header without trait columns and no complete record. The environment codes are the breeder's
// (any positive whole numbers, gaps allowed): the design numbers the environments in ascending
// order of their codes, and its cell list names them by their codes.
QtlData read_qtl_data(const std::string& path, bool environments, bool blocks);

std::string qtl_data_text(const QtlData& data);
std::string qtl_design_text(const QtlData& data);

int run_qtl_generator(int argc, char** argv);

}  // namespace verdane::gen
