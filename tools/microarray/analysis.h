// The gene filter (per-gene model with jackknife) and the full model on the selected genes.
#pragma once

#include <string>
#include <vector>

#include "platform/output.h"
#include "tools/microarray/frame.h"
#include "tools/microarray/minque.h"
#include "tools/microarray/workfile.h"

namespace verdane::microarray {

// The per-record working files and the gene of every record, as the filter and the full model
// read them: "trait.tmp" (value), "rep.tmp" (replication), "fixID.tmp" (K design codes).
struct RecordStore {
  WorkFile* trait = nullptr;
  WorkFile* rep = nullptr;
  WorkFile* level_file = nullptr;
  int width = 0;                  // K
  std::vector<int> gene_of;       // gene code (1-based) of every record
  int genes = 0;
  std::vector<std::string> gene_names;  // in gene-code order, for messages
  // Records of gene g (1-based): records[first[g - 1] .. first[g]).
  std::vector<long> first, records;
  std::vector<int> whole_levels;  // level count of every design column in the whole data
  // Per gene (code order): the finest decimal step of its values as written (0: unknown).
  std::vector<double> gene_steps;

  long gene_size(int g) const { return first[g] - first[g - 1]; }
};

// Builds the level table of the design from the record codes, writes "fixID.tmp" and fills the
// store (the record codes are released).
RecordStore write_level_file(MicroarrayData& data, const Design& design, std::unique_ptr<WorkFile>& level_file);

struct Selection {
  std::vector<int> genes;  // selected gene codes, ascending
  long observations = 0;   // their number of records
};

// Fits the per-gene model to every gene and selects those with a significant experimental
// component; writes the tested p-values of every gene to tprob.
Selection run_gene_filter(const MicroarrayParameters& parameters, const Design& design, RecordStore& store,
                          OutputFile& tprob);

// The per-gene sample of gene g: level rows recoded to ranks within the gene; also the array
// ranks and replication numbers for the blocks.
struct GeneData {
  Sample sample;
  std::vector<int> array_rank;
  std::vector<int> replication;
};
GeneData gather_gene(const MicroarrayParameters& parameters, const Design& design, RecordStore& store, int g);

// What the digits of the gene's values resolve (the rule of analysis/common/data_checks.h, with the
// gene's arrays as its fixed blocks): whether it varies beyond its mean and array effects, and the
// resolution of its estimates in squared units of the values (a variance, or the variance of an
// effect). Not when every array holds a single value of the gene: the arrays would take up all of
// its variation.
struct GeneResolution {
  bool varies = false;
  double resolution = 0;
};
GeneResolution gene_resolution(const GeneData& gene, double step);

// The sample that deletes block `block` (1..) of a whole-data sample; block 0 keeps everything.
Sample delete_block(const Sample& whole, const std::vector<int>& block_of, int block);

// Levels of one random component of the full model: their codes (ascending) and names.
struct ComponentLevels {
  std::vector<int> codes;
  std::vector<std::string> names;
};

struct FullModelResult {
  int mf = 0;
  std::vector<int> levels;                           // mf entries, residual last
  JackknifeStatistics components;                    // columns 0..mf: 0 the phenotypic variance
  std::vector<double> proportions;                   // columns 0..mf, 0 unused
  std::vector<JackknifeStatistics> predictions;      // per random component, per level
  JackknifeStatistics fixed;                         // 0 the mean, 1 + k the selected gene k
  std::vector<std::string> gene_names;               // selected genes
  std::vector<ComponentLevels> component_levels;     // per random component
  std::vector<int> whole_levels;                     // per design column, for the combination codes
  // Components 1..mf the whole data cannot tell apart, and the pseudo-value sums of their groups.
  analysis::Confounding confounding;
  std::vector<analysis::PseudoSum> group_sums;
  int samples = 0;  // jackknife samples
  // What the digits of the selected genes' values resolve, in squared units of the values.
  double resolution = 0;
};


// Bytes the full model needs for n observations, the level counts of its components (the residual
// last) and the number of selected genes: the matrices of one estimation on the engine, which grow
// with the squares of the random columns and of the genes.
double full_model_bytes(double n, const std::vector<int>& levels, int genes);
// Memory the run may use: the physical memory, or a smaller address-space limit.
double available_memory_bytes();
// Ends the run with a message naming the observations and the single-gene level when bytes exceed
// available.
void check_full_model_memory(long observations, double bytes, double available, double single_gene_level);

// Least-squares mean and gene effects with the gene effects summing to 0.
std::vector<double> lse_gene_effects(const Sample& sample);

FullModelResult run_full_model(const MicroarrayParameters& parameters, const Design& design, RecordStore& store,
                               const MicroarrayData& data, const Selection& selection);

}  // namespace verdane::microarray
