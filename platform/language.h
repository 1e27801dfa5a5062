// Console and report texts exist in English and Chinese; "c" or "C" on the command line picks Chinese.
#pragma once

#include <cstddef>
#include <string_view>

namespace verdane {

// 1 when an argument after the program name is "c" or "C", else 0.
int language_from_args(int argc, char** argv);

// One argument that a printf format takes: its length modifier ("", "h", "l", "ll", ...) and its kind:
// 'd' signed, 'u' unsigned, 'f' floating, 'c', 's', 'p', 'n', '*' a width or precision given as an
// argument, '?' a conversion printf does not know (or a positional one); 0 when none is left.
struct FormatArgument {
  std::string_view length;
  char kind = 0;
  constexpr bool operator==(const FormatArgument&) const = default;
};

// The arguments of a printf format, one after another ("%%" takes none).
class FormatArguments {
 public:
  constexpr explicit FormatArguments(std::string_view format) : format_(format) {}

  constexpr FormatArgument next() {
    while (at_ < format_.size()) {
      if (!in_conversion_) {
        if (format_[at_++] != '%') continue;
        if (at_ < format_.size() && format_[at_] == '%') {
          ++at_;
          continue;
        }
        in_conversion_ = true;
        while (at_ < format_.size() && std::string_view("-+ #0'").find(format_[at_]) != std::string_view::npos) ++at_;
      }
      while (at_ < format_.size() && ((format_[at_] >= '0' && format_[at_] <= '9') || format_[at_] == '.')) ++at_;
      if (at_ < format_.size() && format_[at_] == '*') {
        ++at_;
        return {"", '*'};
      }
      const std::size_t start = at_;
      while (at_ < format_.size() && std::string_view("hljztL").find(format_[at_]) != std::string_view::npos) ++at_;
      const std::string_view length = format_.substr(start, at_ - start);
      in_conversion_ = false;
      if (at_ == format_.size()) return {length, '?'};
      return {length, kind_of(format_[at_++])};
    }
    return {};
  }

 private:
  static constexpr char kind_of(char conversion) {
    switch (conversion) {
      case 'd': case 'i': return 'd';
      case 'u': case 'o': case 'x': case 'X': return 'u';
      case 'f': case 'F': case 'e': case 'E': case 'g': case 'G': case 'a': case 'A': return 'f';
      case 'c': case 's': case 'p': case 'n': return conversion;
      default: return '?';
    }
  }
  std::string_view format_;
  std::size_t at_ = 0;
  bool in_conversion_ = false;
};

// Whether two printf formats take the same arguments in the same order.
constexpr bool same_format_arguments(std::string_view a, std::string_view b) {
  FormatArguments x(a), y(b);
  for (;;) {
    const FormatArgument p = x.next(), q = y.next();
    if (!(p == q)) return false;
    if (p.kind == 0) return true;
  }
}

// One text of the system in both languages (Chinese as UTF-8). A text of a table is checked while
// compiling: its Chinese form takes the same printf arguments in the same order as its English one
// (the same arguments are handed to whichever is printed).
struct Text {
  std::string_view en;
  std::string_view zh;

  consteval Text(std::string_view en_text, std::string_view zh_text) : en(en_text), zh(zh_text) {
    if (!same_format_arguments(en, zh)) throw "the Chinese text takes other printf arguments than the English one";
  }
  // A text put together while running from texts of the tables (a label, not a format).
  static Text joined(std::string_view en_text, std::string_view zh_text) { return Text(Joined{}, en_text, zh_text); }

 private:
  struct Joined {};
  constexpr Text(Joined, std::string_view en_text, std::string_view zh_text) : en(en_text), zh(zh_text) {}
};

constexpr std::string_view tr(const Text& text, int language_flag) {
  return language_flag == 1 ? text.zh : text.en;
}

inline const char* tr_c(const Text& text, int language_flag) {
  // The catalogues hold string literals, so the views are terminated.
  return tr(text, language_flag).data();
}

}  // namespace verdane
