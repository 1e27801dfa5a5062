// The front end's own texts: messages, the closing sentences of "<stem>.cgb" and the lines of the
// run summaries "<stem>.VDN" (spellings as users know them, typos included).
#pragma once

#include <string>
#include <string_view>

namespace verdane::frontend::texts {

// ---- messages ----
// A data path the parameter files cannot hold (a line break in it).
std::string PathRefused(const std::string& path);
std::string CantOpenData(const std::string& path, const std::string& why);
std::string CantReadData(const std::string& path);
std::string EmptyData(const std::string& path);
// A data file with a header line and nothing after it (or a mark alone).
std::string NoRecord(const std::string& path);
// Every line below the header was set aside; first: "line N: why" of the first of them.
// The data file's header line shows a design column missing or out of place.
std::string HeaderColumnOutOfPlace(const std::string& path, std::size_t column, const std::string& name,
                                   const std::string& role, const std::string& layout, std::size_t layout_column,
                                   const std::string& here, const std::string& layout_line, const std::string& help);
std::string HeaderColumnNotInLayout(const std::string& path, std::size_t column, const std::string& name,
                                    const std::string& role, const std::string& layout, const std::string& layout_line,
                                    const std::string& help);
// A trait column (past the design columns) named like a design column whose own place holds
// another name (own: that name, "" when the header is shorter).
std::string TraitNamedLikeDesign(const std::string& path, std::size_t column, const std::string& name,
                                 const std::string& role, const std::string& layout, std::size_t layout_column,
                                 const std::string& own, const std::string& value, const std::string& layout_line,
                                 const std::string& help);
// The header's last field begins with ";" but is not ";" alone (";;", ";x").
std::string HeaderClosingVariant(const std::string& path, std::size_t column, const std::string& name,
                                 const std::string& layout_line, const std::string& help);
// The QTL layout that the header does not tell: columns, the first header names as "column 1 (Trial),
// column 2 (Plot), ..."; options, the layout options not given.
std::string QtlLayoutNotTold(const std::string& columns, const std::string& options, const std::string& environment_names,
                             const std::string& block_names, const std::string& genotype_names);
// The QTL layout that the header told: "environment in column 1 (Years), ..." and the options it
// stands for ("--environment-effect yes --block-effect no").
std::string QtlLayoutFromHeader(const std::string& columns, const std::string& options);
// A column named as a design column the layout lacks that stands after the genotype column.
std::string QtlColumnAfterGenotype(const std::string& column, const std::string& role, const std::string& genotype,
                                   const std::string& layout);
std::string HeaderTooShort(const std::string& path, std::size_t columns, const std::string& named,
                           const std::string& layout, std::size_t design, const std::string& value,
                           const std::string& layout_line,
                           const std::string& help);
std::string NameTooLong(const std::string& path, std::size_t length, const std::string& longest,
                        std::size_t longest_length, std::size_t limit, std::size_t fitting);
std::string NoRecordAccepted(const std::string& path, const std::string& group, const std::string& first);
std::string NotDelivered(const std::string& program);
std::string ProgramMissing(const std::string& program, const std::string& dir);
// what: "data file", "file of --contrast-file"
std::string NameCollision(std::string_view what, const std::string& path, const std::string& other);
// The same file as one the run writes, by a link or a second name.
std::string SameFileCollision(std::string_view what, const std::string& path, const std::string& other);
// A file of a run that ended well cannot go beside the data file.
std::string CantPublish(const std::string& target, const std::string& why);
inline constexpr std::string_view kNothingPublished =
    "No file of this run was put beside the data file: the files there were left as they were.";
// An earlier version that a failed publication could not put back (backup empty: the new file could
// not be removed).
std::string NotPutBack(const std::string& target, const std::string& backup);
std::string ProgramFailed(const std::string& program, const std::string& how, const std::string& tail);
std::string RunCancelled(const std::string& program);
inline constexpr std::string_view kNoFileSelected = "No file selected.";

// ---- rejected-lines file ----
inline constexpr std::string_view kNoObservationDeleted = "There is no observation deleted";
inline constexpr std::string_view kOneObservationDeleted =
    "Thers is 1 observation containing missing data has been deleted";
inline constexpr std::string_view kObservationsDeletedHead = "Thers are ";
inline constexpr std::string_view kObservationsDeletedTail =
    " observations containing missing data have been deleted";
// The other reasons, by kind (SetAsideKind from decimal_comma on): "Thers is 1 observation with a
// decimal comma has been deleted".
std::string_view SetAsideText(int kind);

// ---- run summary ----
inline constexpr std::string_view kSourceFile = "Source file : ";
inline constexpr std::string_view kTotalHead = "Total ";
inline constexpr std::string_view kTotalTail = " line(s) in source file.";
inline constexpr std::string_view kAcceptedTail = " line(s) accepted.";
inline constexpr std::string_view kAbandonedTail = " line(s) abandoned.";
inline constexpr std::string_view kModelHead = "Model : ";
inline constexpr std::string_view kResultFiles = "Result file(s) : ";
inline constexpr std::string_view kCoefficientsSetting = "Coefficients setting :";
inline constexpr std::string_view kOptionsGivenHead = "Options given : ";

// diallel groups (agronomy, animal) and seed
inline constexpr std::string_view kBlockEffectHead = "\t <1>with Block Effect in source file: ";
inline constexpr std::string_view kJackknifeKindHead = "\t <2>Jackknife kind : ";
inline constexpr std::string_view kJackknifeNumberHead = "\t <3>Jackknife number : ";
inline constexpr std::string_view kPredictionHead = "\t <4>Random effects predicting method: ";
inline constexpr std::string_view kMaternalCovHead = "\t <5>With covariance with mathernal effect :";
inline constexpr std::string_view kMaternalNotEstimated =
    "Have not estimated the covariance between seed effect(s) and  maternal effect(s),";
inline constexpr std::string_view kMaternalEstimated =
    "Estimated the covariance between seed effect(s) and  maternal effect(s).";
inline constexpr std::string_view kSeedTraitsTail = " seed trait(s) in source file.";
inline constexpr std::string_view kNoConditional = "No Conditonal Analysis done.";
inline constexpr std::string_view kConditionalFileName = "Conditional File Name : ";
inline constexpr std::string_view kConditionalKind = "Conditional Kind : ";
inline constexpr std::string_view kKindContribution = "\t Contribution.";
inline constexpr std::string_view kKindFinal = "\t Final.";
inline constexpr std::string_view kKindStep = "\t Step.";
inline constexpr std::string_view kConditionalStepHead = "Conditional Step Number : ";
inline constexpr std::string_view kContributionStepHead = "Contribution Step Number : ";
inline constexpr std::string_view kAnimalContributionStepHead = "Contributioo Step Number : ";

std::string_view AgronomyModelSentence(int model);
std::string_view AnimalModelSentence(int model);
std::string_view SeedModelSentence(int model);

// regional trial
inline constexpr std::string_view kCkTransformHead = "\t <1>CK transformation: ";
inline constexpr std::string_view kContrastsHead = "\t <2>Contrast test number : ";
inline constexpr std::string_view kWeightsHead = "\t <3>Weights of the traits : ";
inline constexpr std::string_view kContrastRowsHead = "\t <4>Contrast coefficients of the varieties : ";
// Where the programs of one run read different contrasts (typed anew for each in the window).
inline std::string ContrastRowsHeadOf(std::string_view program) {
  return "\t <4>Contrast coefficients of the varieties (" + std::string(program) + ") : ";
}
inline constexpr std::string_view kGenotypeHead = "\t <1>Genotype : ";
inline constexpr std::string_view kTrialJackknifeHead = "\t <2>Jackknife number : ";
inline constexpr std::string_view kTrialPredictionHead = "\t <3>Random effects predicting method: ";
std::string_view TrialModelLine(int model);

// QTL data
inline constexpr std::string_view kQtlEnvironmentHead = "\t <1> Have environment effect : ";
inline constexpr std::string_view kQtlBlockHead = "\t <2> Have block effect : ";
inline constexpr std::string_view kQtlStepHead = "\t <3> Step number : ";

// cluster
inline constexpr std::string_view kClusterGroupHead = "\t <1>Group: ";
inline constexpr std::string_view kClusterStatusHead = "\t <2>Data status : ";
inline constexpr std::string_view kClusterTypeHead = "\t <3>Cluster Type : ";
std::string_view ClusterGroupText(int group);  // 1..3

// germplasm
inline constexpr std::string_view kDistanceHead = "\t <1>Genetic distance type: ";
inline constexpr std::string_view kProportionHead = "\t <2>Sampling proportion : ";
inline constexpr std::string_view kSamplingHead = "\t <3>Sampling method : ";
inline constexpr std::string_view kLinkageRuleHead = "\t <4>Linkage rule :";
inline constexpr std::string_view kBetaHead = "Beta = ";
std::string_view SamplingText(int method);     // 0..2
std::string_view LinkageRuleText(int rule);    // 0..7

// microarray
inline constexpr std::string_view kTtestUsed = "t-test model was used.";
inline constexpr std::string_view kSingleLevelHead = "Significance Level for Single Gene Model : ";
inline constexpr std::string_view kMixedUsed = "Mixed-Model was used.";
inline constexpr std::string_view kCoefficientsSettingDot = "Coefficients Setting.";
inline constexpr std::string_view kFactorsHead = "<1> Experimental Factor(s) : ";
inline constexpr std::string_view kArrayEffectHead = "<2> Array Effects in model : ";
inline constexpr std::string_view kDyeSwapHead = "<3> Dye-swap Design : ";
inline constexpr std::string_view kReplicationHead = "<4> Replication : ";
inline constexpr std::string_view kArrayJackknifeKindHead = "<5> Jackknife Kind : ";
inline constexpr std::string_view kArrayJackknifeNumberHead = "<6> Jackknife Number : ";
inline constexpr std::string_view kArraySingleLevelHead = "<7> Significance Level for Single Gene Model : ";
inline constexpr std::string_view kArrayInteractionHead =
    "<8> significance level of gene by experimental factor interaction effect : ";

// microarray design check
inline constexpr std::string_view kNoReplication = "There is no replication in the source file.\n";
inline constexpr std::string_view kOneFactor = "There is only one experiment effect in the source file.\n";
inline constexpr std::string_view kTwoFactors = "There are two experiment effects in the source file.\n";
inline constexpr std::string_view kNotDyeSwapped = "It is not a dye-swapped design.\n";
inline constexpr std::string_view kFewReplications =
    "The number of replication is smaller than 3. It is not allowed to run Jackknife in replication type.\n";
inline constexpr std::string_view kUseArrayJackknife =
    "Jackknife over arrays instead: --jackknife-kind array.\n";
inline constexpr std::string_view kJackknifeTooGreat = "The Jackknife number is too great.\n";
inline constexpr std::string_view kCheckHelp = "Please check the source file with certain topics in the help file.\n";

}  // namespace verdane::frontend::texts
