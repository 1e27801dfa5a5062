// File names: the fixed "c:\NAME" paths of the suite and sibling names derived from a data path.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace verdane {

// "c:\NAME" or "C:/NAME" (any case) names NAME in the working directory; every other path is unchanged.
std::string fixed_path(std::string_view path);

// The file-name part of a path (after the last "/").
std::string_view file_name_of(std::string_view path);

// The path without its extension: cut at the last "." of the file-name part; unchanged when it has none.
std::string stem_of(std::string_view path);

// stem_of(path) + extension, e.g. sibling("/d/x.txt", ".MAT") == "/d/x.MAT".
std::string sibling(std::string_view path, std::string_view extension);

// The longest file name (the part after the last "/") that the file systems accept.
inline constexpr std::size_t kLongestFileName = 255;

// The name of a file that goes with path (a temporary that replaces it, an identification beside
// it): path with suffix added, e.g. with_suffix("/d/x.VAR", ".part12") == "/d/x.VAR.part12". When
// that name would be longer than kLongestFileName, as many characters as the suffix adds are left
// out of path's name (at the end of its longest part between dots, so that its extensions stay), so
// that the name made is no longer than path's own and fits wherever path fits.
std::string with_suffix(std::string_view path, std::string_view suffix);

// The directory part of a path ("." when it has none).
std::string directory_of(std::string_view path);

// True when the file opens for reading.
bool readable(const std::string& path);

// True when the two paths name one file: the same text, or the same existing file by another name.
bool same_file(const std::string& a, const std::string& b);

// The first of a program's outputs that would overwrite `input` (a data or parameter file), or ""
// when none would. Every program that writes beside its input asks this before it opens anything.
std::string output_overwriting(const std::string& input, const std::vector<std::string>& outputs);

}  // namespace verdane
