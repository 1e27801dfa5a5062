// What a hand-over file was written for.
//
// Programs of one chain hand their results on in binary record files ("MATRIX.VAR", "MATVQX.var",
// the stored set-ups "MATRIX.UQ2".."MATRIX.UQ5", ...) whose layouts other programs read by record
// number. A file of the right size is not enough to tell that it belongs to the present run: run
// by hand in one folder, a later program would take the records of an earlier design, other trait
// values or another jackknife. So every hand-over file gets an identification beside it, the text
// file "<name>.id", which names
//   - what the records are (e.g. "block set-ups", "cell variances"),
//   - the design (a fingerprint of the design file's content),
//   - the jackknife (e.g. "blocks 8", "cells of 2"),
//   - the values of every trait whose records it holds (one fingerprint per trait).
// The records themselves keep their layout, so no reader of the files changes. A writer removes the
// identification before it creates the file (forget_identity) and writes it once the file is
// complete (write_identity); a reader refuses a file whose identification is missing or differs
// (identity_mismatch says how). A run that fails half-way thus leaves a file that no one accepts.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "mixedmodel/design_file.h"
#include "platform/binary_rows.h"

namespace verdane::analysis {

struct HandoverIdentity {
  std::string content;              // what the records are
  std::string design;               // design_fingerprint of the design
  std::string jackknife;            // the samples the records belong to
  std::vector<std::string> traits;  // values_fingerprint of each trait; empty when no trait is held
};

// A 64-bit FNV-1a hash of bytes added piece by piece, as 16 hexadecimal digits.
class Fingerprint {
 public:
  void add(const void* data, std::size_t bytes);
  std::string hex() const;

 private:
  std::uint64_t hash_ = 14695981039346656037ULL;
};
// The hash of one block of bytes.
std::string fingerprint(const void* data, std::size_t bytes);
// The fields of a text file as written, line by line: every field of every non-blank line in order
// (what separates the fields and ends the lines does not count, a digit changed does). "" when the
// file cannot be read.
std::string text_fields_fingerprint(const std::string& path);
// The design as written out (line ends and number spellings of the file do not matter).
std::string design_fingerprint(const DesignFile& design);
// The values of records 1..N of a trait vector whose element 0 carries no value.
std::string values_fingerprint(const std::vector<float>& values_from_1);

// "<handover>.id".
std::string identity_path(const std::string& handover);
// Removes the identification of a hand-over file about to be rewritten (no error when none).
void forget_identity(const std::string& handover);
// Writes the identification of a complete hand-over file. Both are removed if the program fails
// afterwards.
void write_identity(const std::string& handover, const HandoverIdentity& identity);
// "" when the identification of `handover` says `expected`; else why the file does not belong.
std::string identity_mismatch(const std::string& handover, const HandoverIdentity& expected);

// What a conditional data file ("<stem>.COS", "<stem>.COF") belongs to, kept in its
// identification "<file>.id" beside it: the family of data (e.g. "diallel", "seed"), the kind
// ("step", "final"), the program that wrote it, the model its values were conditioned under, the
// design it was made with, the design codes of its records in their order, the first trait column
// and the pairs of its other columns ("<target>|<condition>"), and the fields of the file itself
// and of the data file its values were computed from (text_fields_fingerprint of each): a file
// edited, or put in the place of another, or made from other data of the same design, is known.
struct ConditionalIdentity {
  std::string family;
  std::string kind;
  std::string program;               // conditional_writer(family, kind)
  std::string model;                 // conditional_model
  std::string design;                // design_fingerprint
  std::string records;               // records_fingerprint of the design codes, record by record
  std::string first;                 // the first trait column
  std::vector<std::string> pairs;    // one "<target>|<condition>" per further column
  std::string values;                // text_fields_fingerprint of the file itself
  std::string source;                // text_fields_fingerprint of the data it was made from
};

// The design codes of the records, in order.
std::string records_fingerprint(const std::vector<std::vector<int>>& codes);

// The program that writes the conditional data of a family and kind ("cdn_seed_final").
std::string conditional_writer(std::string_view family, std::string_view kind);
// The model a conditional program conditions under: the design's model code and whether the
// covariance components of the design's effects enter it ("model code 1, with covariance
// components"). Designs of one model code from two generators are the same model.
std::string conditional_model(int model_code, bool covariances);

// The header and the design codes of the records of a conditional data file as written (records
// of fewer than D whole numbers keep the codes read; no file: nothing).
struct ConditionalRecords {
  std::vector<std::string> header;
  std::vector<std::vector<int>> codes;
};
ConditionalRecords read_conditional_records(const std::string& file, int D);

// What a reader expects of the identification of the conditional data file `file`: written by the
// family's program of `kind` under `model` with `design`, for the records, the trait columns and
// the fields that the file holds now (source is left empty: conditional_source_mismatch).
ConditionalIdentity expected_conditional_identity(const std::string& file, const DesignFile& design,
                                                  std::string_view family, std::string_view kind,
                                                  const std::string& model);

// Writes the identification of a complete conditional data file.
void write_conditional_identity(const std::string& file, const ConditionalIdentity& identity);

// "" when the identification of `file` says `expected` (every field but source; family and kind as
// given, pairs compared with the file's own column names); else why the file does not belong,
// naming what differs.
std::string conditional_identity_mismatch(const std::string& file, const ConditionalIdentity& expected);
// "" when the identification of `file` says it was made from the data file `source_path` as that
// file stands now; else why not (no such file named, it cannot be read, or other data).
std::string conditional_source_mismatch(const std::string& file, const std::string& source_path);

// The largest magnitude a stored MINQUE set-up can hold, with a wide margin: its rows are Q (every
// prior 1, so no entry beyond 1), Q u (at most the norm of the column u) and the generalized
// inverse of the MINQUE matrix (at most 1 / the smallest singular value kept, which is 1e-10 or
// more). A larger value is damage, and would overflow the sums of the estimates.
inline constexpr float kSetupValueLimit = 1e15f;

// The limit of the values of the hand-over file `name`: kSetupValueLimit for the stored set-ups
// ("MATRIX.UQ2".."MATRIX.UQ5", "matrix.uq3", "matrix.uq4"), FLT_MAX (finite) for the rest.
float handover_value_limit(const std::string& name);

// The number (from 0) of the first value of the file that is not finite or whose magnitude
// exceeds limit, or -1 when every value lies within.
std::int64_t first_value_outside(FloatRowFile& file, float limit);

}  // namespace verdane::analysis
