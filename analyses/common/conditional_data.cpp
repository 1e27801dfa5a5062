#include "analyses/common/conditional_data.h"

#include <cctype>
#include <string>

#include "platform/paths.h"

namespace verdane::analysis {

bool is_conditional_file(std::string_view path) {
  const std::string_view name = file_name_of(path);
  if (name.size() < 4) return false;
  std::string ext(name.substr(name.size() - 4));
  for (char& c : ext) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return ext == ".COS" || ext == ".COF";
}

}  // namespace verdane::analysis
