// Every console, report and message text of Tessary. The linkage-map program speaks English only.
#pragma once

namespace verdane::linkagemap::T {

// Console lines of a normal run.
inline constexpr const char* total_individuals = " Total individual number is %d\n";
// Used directly as a printf format, so its one %d must stay matched to the int marker count.
inline constexpr const char* total_markers = " Total marker number is %d\n";
// Joined to the number as plain text, not used as a format; a percent sign here would be printed
// as it stands.
inline constexpr const char* probability_console = "\nThe probability level you use is ";
inline constexpr const char* cutoff_console = "\nCutoff criterion for grouping is ";
inline constexpr const char* cutoff_console_unit = " cM";
// This text, the seconds and the unit are printed through %s and %ld, with the line end added by
// the caller.
inline constexpr const char* used_time = "The total used time is ";
inline constexpr const char* used_time_unit = " seconds";
inline constexpr const char* program_over = "\nThe program is over!";

// Fatal messages.
inline constexpr const char* cannot_open_data = "Can't open origanl data File. Quit Analysis!";
// Printed as the first line of a failure; the file name or the reason follows on the next line.
inline constexpr const char* cannot_open_map = "Can't Open Map File. Quit Analysis!";
inline constexpr const char* cannot_open_new = "Can't Open New File Name. Quit Analysis!";
inline constexpr const char* too_many_markers = "The number of traits is too large";
inline constexpr const char* cannot_open_parameters = "Can't open parameter file. Quit Analysis!";
// Takes the name of the missing value, the file and the line number, in that order.
inline constexpr const char* parameters_short = "The parameter file ends before the %s (file %s, line %d)";
inline constexpr const char* parameter_not_number = "The %s \"%s\" is not a number (file %s, line %d)";
inline constexpr const char* parameter_invalid = "The %s %s is not valid; %s (file %s, line %d)";
// The limits are in Morgans, the unit of the stored cutoff, while the reports show cM: a cutoff of
// 0.25 is reported as 25, and the upper limit corresponds to 735 cM.
inline constexpr const char* cutoff_range =
    "it must be at least 0 and below 7.35 (Morgans; 7.35 is the distance of unlinked markers)";
inline constexpr const char* no_marker_names = "The header names no marker (%s)";
inline constexpr const char* no_records = "The data file holds no individual record (file %s)";
// The arguments are the fields found, the markers named and the fields expected. A record has an
// individual number and a sex code before its genotypes, so 10 markers need 12 fields.
inline constexpr const char* wrong_field_count =
    "The record has %d fields; the header names %d markers, so %d fields are expected (%s)";
// Takes the output name and follows the "Can't Open" message of that output.
inline constexpr const char* output_is_data_file =
    "The output file %s is the data file itself; give the data file another extension";
inline constexpr const char* lead_field_not_integer = "The %s \"%s\" is not a whole number (%s)";

// Warnings: data that are dropped or read in another way than written.
inline constexpr const char* warn_unknown_tokens =
    "Warning: %ld genotype tokens are none of . A B H C D 1 2 3 4 5; they are read as missing";
// These tokens keep a score, unlike the unknown ones, which become missing: "3x" counts as 3, the
// file code of H.
inline constexpr const char* warn_prefix_tokens =
    "Warning: %ld genotype tokens are not spelled 1 to 5 but start with such a number (for example "
    "\"3x\" or \"03\"); they are read by their leading integer";
// Used in a sex-linked run for markers of type 0. The next warning counts the same type in an F2
// run, where the consequence is another one.
inline constexpr const char* warn_unclassified_sex_list =
    "Warning: %d markers have no heterozygous or dominant scores (missing, monomorphic or scored "
    "A and B only); they are put on the sex-linked list without a test";
inline constexpr const char* warn_unclassified_unlinked =
    "Warning: %d markers have no heterozygous or dominant scores (missing, monomorphic or scored "
    "A and B only); they are taken as unlinked to every other marker";
// Given when the data carry sex codes but the split returns an empty sex-linked list.
inline constexpr const char* warn_no_sex_linked =
    "Warning: no marker shows sex-linked segregation; every marker is estimated as autosomal";
// Counts pairs, not markers, in a long: 2000 markers already form 1,999,000 pairs.
inline constexpr const char* warn_uninformative_pairs =
    "Warning: %ld marker pairs have no individual informative for both markers; they are taken "
    "as unlinked";
inline constexpr const char* warn_repulsion_no_crossover =
    "Warning: %ld pairs of dominant markers in repulsion cannot be estimated without crossover "
    "in one sex; they are taken as unlinked";
// Counts single scores over all markers and is shared by both populations named in it.
inline constexpr const char* warn_heterozygous_ignored =
    "Warning: %ld heterozygous or dominant scores are ignored by the doubled-haploid and "
    "recombinant-inbred estimators";
// The first number counts scores and is a long, the second counts markers and is an int; the
// format letters and the order of the arguments must agree.
inline constexpr const char* warn_partial_scores_codominant =
    "Warning: %ld dominant scores (C or D) of %d codominant markers are ignored; the F2 "
    "estimators of a codominant marker count only A, H and B";
// The parent letter is passed twice, as in "7 scores other than A and H are ignored in this
// backcross to A".
inline constexpr const char* warn_backcross_other_scores =
    "Warning: %ld scores other than %c and H are ignored in this backcross to %c";
// The letters are the two genotypes the estimator compares: the parent and H in a backcross, A and
// B for doubled haploids and recombinant inbreds.
inline constexpr const char* warn_monomorphic =
    "Warning: %d markers are not scored with both %c and %c (monomorphic or missing); their "
    "distances carry no information on linkage";
// Takes the number of repeats and the first repeated name; a name that occurs three times counts
// as two repeats.
inline constexpr const char* warn_duplicate_names =
    "Warning: %d marker names repeat an earlier name in the header (for example \"%s\"); the "
    "report tells such markers apart only by their codes";
// The number is the size of the sex-linked list less the length of the ordered chain.
inline constexpr const char* warn_sex_linked_left_out =
    "Warning: %d sex-linked markers could not be attached to the sex-linked chain and are left "
    "out of the map";

// Criterion lines at the top of the map report.
inline constexpr const char* report_probability = "\n Probability level for grouping markers is: %f\n";
// Expects cM, so the caller multiplies the Morgans by 100; %f gives six decimals, as in 25.000000.
inline constexpr const char* report_cutoff = "\n Cutoff criterion for grouping is %f cM\n";

// Map report body.
inline constexpr const char* codes_heading = "\nCodes for all markers\n";
// The code is the 1-based position in the header, the number by which the later sections refer to
// the marker.
inline constexpr const char* code_line = "%d,%s\n";
// The number of markers comes first, then the number of groups; both include a sex-linked chain of
// two or more.
inline constexpr const char* linked_count = "\n %d markers are linked in %d linkage groups\n\n";
inline constexpr const char* independent_count = "\n %d markers are indepedent\n";
inline constexpr const char* names_heading = "\n Markers linked in each group (with marker Name)\n";
// Starts with a line break and ends without one, since the entries of the chain follow on the same
// line.
inline constexpr const char* group_label = "\nGroup <%d>: ";
inline constexpr const char* sex_names_heading =
    "\n Markers order on Sex-linked group (with marker Name)\n";
inline constexpr const char* sex_names_label = "\nSex linkage Group: ";
inline constexpr const char* codes_order_heading =
    "\n Markers order linked in each group (with marker code)\n";
inline constexpr const char* sex_codes_heading =
    "\n Markers order on sex-linked group (with marker code)\n";
inline constexpr const char* sex_codes_label = "\nSex-linkage group : ";
inline constexpr const char* independent_heading =
    "\n Markers independent of the others (with marker Code and Name)\n";
inline constexpr const char* independent_line = "Marker <%d>: %s\n";
// A heading line without a value; the marker itself follows in the next format.
inline constexpr const char* single_sex_linked = "Single sex-linked marker\n";
inline constexpr const char* single_sex_linked_line = "Marker <%d> :%s\n";
// Written in the section of independent markers, so it does not appear when no marker is
// independent.
inline constexpr const char* no_single_sex_linked = "There is no single sex-linked marker\n";
inline constexpr const char* distance_heading = "\n Linkage Map Distance (cM)\n";
inline constexpr const char* sex_distance_heading = "\n Sex Linkage Map Distance (cM)\n";
// Unlike the sex-linked labels for names and codes, this one carries a group number, the one after
// the last autosomal chain.
inline constexpr const char* sex_distance_label = "\nSex linkage group <%d>: ";
// The link and last forms differ in the separator alone; the last form is used for the final entry
// so that a chain does not end in an arrow or a comma.
inline constexpr const char* name_link = "%s->";
inline constexpr const char* name_last = "%s";
inline constexpr const char* code_link = "%d->";
inline constexpr const char* code_last = "%d";
inline constexpr const char* distance_link = "%4.2f,";
inline constexpr const char* distance_last = "%4.2f";

// Reordered data file.
inline constexpr const char* new_header_start = "individual sex ";
// Each name is followed by a blank. After the two column names of the header start this gives the
// header layout that the marker data file itself uses.
inline constexpr const char* new_name = "%s ";
// The individual number and the sex code, the two fields that come before the genotypes in a data
// record.
inline constexpr const char* new_record_start = "%d %d ";
// A file code from 1 to 5 and a blank, two characters like the missing mark below; the size
// reserved for the text counts on two per score.
inline constexpr const char* new_code = "%d ";
// The dot is the data file's own spelling of a missing genotype, so the number -99 does not appear
// in the output.
inline constexpr const char* new_missing = ". ";

}  // namespace verdane::linkagemap::T
