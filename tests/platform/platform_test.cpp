#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "platform/binary_rows.h"
#include "platform/console.h"
#include "platform/fail.h"
#include "platform/format.h"
#include "platform/language.h"
#include "platform/lines.h"
#include "platform/output.h"
#include "platform/paths.h"
#include "tests/common/files.h"

namespace fs = std::filesystem;
using namespace verdane;

namespace {

struct TempDir : test_support::TempDir {
  TempDir() : test_support::TempDir("verdane_platform_") {}
  std::string file(const std::string& name) const { return (path() / name).string(); }
};

std::string slurp(const std::string& path) { return test_support::read_file(path); }

}  // namespace

// A number keeps its fixed decimals where they show six significant digits and prints six
// significant digits where they would not, so that the same digits show at every power of ten.
TEST(Format, AnEstimateKeepsSixSignificantDigitsAtAnyScale) {
  struct Case {
    double value;
    int decimals;
    const char* printed;
  } cases[] = {
      {-0.668311, 6, "-0.668311"},        {-0.668311e-6, 6, "-6.68311e-07"}, {0.192835e-6, 6, "1.92835e-07"},
      {55.015257, 6, "55.015257"},        {55.015257e-6, 6, "5.50153e-05"},  {0.0550153, 6, "0.0550153"},
      {0.09999996, 6, "0.100000"},        {0.0, 6, "0.000000"},              {1234.56789, 4, "1234.5679"},
      {0.05, 6, "0.0500000"},
      {0.35071, 4, "0.350710"},            {12.34567, 4, "12.3457"},          {0.3507e-6, 4, "3.50700e-07"},
      {-45.869e11, 6, "-4586900000000.000000"}};
  for (const Case& c : cases) EXPECT_EQ(six_digits(c.value, c.decimals), c.printed) << c.value;
}

TEST(Paths, FixedDriveCPathsNameFilesInTheWorkingDirectory) {
  struct Case { const char* in; const char* out; } cases[] = {
      {"c:\\model1.txt", "model1.txt"}, {"C:\\latent.VDN", "latent.VDN"},
      {"c:/here.txt", "here.txt"},      {"/data/x.txt", "/data/x.txt"},
      {"d:\\x.txt", "d:\\x.txt"},       {"c:", "c:"},
  };
  for (const auto& c : cases) EXPECT_EQ(fixed_path(c.in), c.out) << c.in;
}

TEST(Paths, TheExtensionIsCutFromTheFileNameOnly) {
  struct Case { const char* in; const char* stem; } cases[] = {
      {"/d/trial.txt", "/d/trial"},       {"/d.v2/trial", "/d.v2/trial"},
      {"/d.v2/trial.data.txt", "/d.v2/trial.data"}, {"x.TXT", "x"},
      {"noext", "noext"},                 {"/d/.hidden", "/d/"},
  };
  for (const auto& c : cases) EXPECT_EQ(stem_of(c.in), c.stem) << c.in;
  EXPECT_EQ(sibling("/d.v2/a.txt", ".MAT"), "/d.v2/a.MAT");
  EXPECT_EQ(directory_of("/d/a.txt"), "/d");
  EXPECT_EQ(directory_of("a.txt"), ".");
}

// A temporary or an identification beside a file: its name is the file's with the suffix, or, where
// that would pass the longest file name, no longer than the file's own, every extension kept.
TEST(Paths, ANameMadeBesideAFileFitsWhereverTheFileFits) {
  EXPECT_EQ(with_suffix("/d/x.VAR", ".part12"), "/d/x.VAR.part12");
  EXPECT_EQ(with_suffix("x.COS", ".id"), "x.COS.id");
  const std::string stem(251, 'q');
  struct Case {
    std::string path, suffix, made;
  } cases[] = {
      {"/d/" + stem + ".VDN", ".part12345", "/d/" + stem.substr(0, 241) + ".VDN.part12345"},
      {"/d/" + stem + ".COS", ".id", "/d/" + stem.substr(0, 248) + ".COS.id"},
      {stem.substr(0, 248) + ".COS.id", ".part7", stem.substr(0, 242) + ".COS.id.part7"},
      {"/d/" + stem.substr(0, 240) + ".v2.x.txt", ".part1234567", "/d/" + stem.substr(0, 228) + ".v2.x.txt.part1234567"},
      {"/d/" + stem.substr(0, 250) + ".txt", ".part1", "/d/" + stem.substr(0, 244) + ".txt.part1"},
  };
  for (const auto& c : cases) {
    const std::string made = with_suffix(c.path, c.suffix);
    EXPECT_EQ(made, c.made) << c.path << c.suffix;
    EXPECT_LE(file_name_of(made).size(), std::max<std::size_t>(file_name_of(c.path).size(), 255)) << made;
  }
  // The temporaries of two results of one data file stay apart.
  EXPECT_NE(with_suffix("/d/" + stem + ".VAR", ".part1"), with_suffix("/d/" + stem + ".COV", ".part1"));
  EXPECT_NE(with_suffix(stem.substr(0, 248) + ".COS.id", ".part1"), with_suffix(stem.substr(0, 248) + ".COF.id", ".part1"));
}

TEST(Paths, AnOutputOverwritesItsInputByIdentityAloneAndANameButForCaseIsAnotherFile) {
  TempDir dir;
  const std::string data = (dir.path() / "x.var").string();
  test_support::write_file(data, "data\n");
  std::filesystem::create_directory(dir.path() / "sub");
  struct Case {
    std::string output;
    bool overwrites;
  };
  const Case cases[] = {
      {data, true},
      {(dir.path() / "sub" / ".." / "x.var").string(), true},
      {(dir.path() / "x.VAR").string(), false},  // another file where names keep their case
      {(dir.path() / "sub" / ".." / "X.Var").string(), false},
      {(dir.path() / "x.PRE").string(), false},
      {(dir.path() / "y.var").string(), false},
  };
  for (const Case& c : cases) EXPECT_EQ(output_overwriting(data, {"MATRIX.UQ2", c.output}).empty(), !c.overwrites) << c.output;
  // A second name of the same file (a hard link) is the same file.
  std::filesystem::create_hard_link(data, dir.path() / "link.txt");
  EXPECT_EQ(output_overwriting(data, {(dir.path() / "link.txt").string()}), (dir.path() / "link.txt").string());
}

TEST(Lines, ReadsBothLineEndsAndLongLinesWithNumbers) {
  TempDir dir;
  std::string long_line(5000, 'x');
  {
    std::ofstream out(dir.file("a.txt"), std::ios::binary);
    out << "one\r\ntwo\n\n" << long_line << "\r\nlast";
  }
  LineReader reader;
  ASSERT_TRUE(reader.open(dir.file("a.txt")));
  std::vector<std::string> got;
  std::string line;
  while (reader.next(line)) got.push_back(line);
  ASSERT_EQ(got.size(), 5u);
  EXPECT_EQ(got[0], "one");
  EXPECT_EQ(got[1], "two");
  EXPECT_EQ(got[2], "");
  EXPECT_EQ(got[3], long_line);
  EXPECT_EQ(got[4], "last");
  EXPECT_EQ(reader.line_number(), 5);
  EXPECT_FALSE(LineReader().open(dir.file("missing.txt")));
  EXPECT_EQ(split_whitespace(" a\tb  c\r"), (std::vector<std::string>{"a", "b", "c"}));
}

// Every reader cuts lines by one rule: "\n", "\r\n" and "\r" alone (old Mac text) end a line, and a
// UTF-8 byte-order mark at the head of the file is no part of the first field.
TEST(Lines, AMarkAndEveryKindOfLineEndAreReadAlike) {
  struct Case {
    const char* name;
    std::string bytes;
    std::vector<std::string> lines;
  };
  const std::string mark = "\xEF\xBB\xBF";
  const std::vector<Case> cases = {
      {"line feeds", "Env Yield\n1 2.5\n2 3\n", {"Env Yield", "1 2.5", "2 3"}},
      {"CR LF", "Env Yield\r\n1 2.5\r\n2 3\r\n", {"Env Yield", "1 2.5", "2 3"}},
      {"CR alone", "Env Yield\r1 2.5\r2 3\r", {"Env Yield", "1 2.5", "2 3"}},
      {"CR alone, no last line end", "Env Yield\r1 2.5\r2 3", {"Env Yield", "1 2.5", "2 3"}},
      {"mixed", "Env Yield\r\n1 2.5\r2 3\n3 4", {"Env Yield", "1 2.5", "2 3", "3 4"}},
      {"a CR before a CR LF ends two lines", "a\r\r\nb\n", {"a", "", "b"}},
      {"blank lines of each kind", "a\n\r\n\r\rb", {"a", "", "", "", "b"}},
      {"mark", mark + "Env Yield\n1 2.5\n", {"Env Yield", "1 2.5"}},
      {"mark and CR alone", mark + "Env\r1\r", {"Env", "1"}},
      {"mark alone", mark, {}},
      {"mark and a line end", mark + "\n", {""}},
      {"a mark inside the text is kept", "a\n" + mark + "b\n", {"a", mark + "b"}},
      {"empty", "", {}},
      {"one line end", "\r", {""}},
  };
  TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.file("lines.txt");
    std::ofstream(path, std::ios::binary | std::ios::trunc) << c.bytes;
    std::vector<std::string> read;
    ASSERT_TRUE(read_lines(path, read));
    EXPECT_EQ(read, c.lines);
    EXPECT_EQ(split_lines(c.bytes), c.lines);
    // A whole text with its lines ended by "\n" reads as the same lines.
    const std::string fed = with_line_feeds(c.bytes);
    EXPECT_EQ(fed.find('\r'), std::string::npos);
    EXPECT_EQ(split_lines(fed), c.lines);
    if (!c.lines.empty()) {
      EXPECT_EQ(split_whitespace(read.front()), split_whitespace(c.lines.front()));
    }
  }
  EXPECT_EQ(split_whitespace(split_lines(mark + "Env Blk Geno Yield ;\n").front()).front(), "Env");
}

// The reader takes a file in pieces: a "\r\n" split between two pieces is one line end, and a "\r"
// at the end of a piece followed by text is one too.
TEST(Lines, ALineEndSplitBetweenTwoPiecesOfTheFileIsOneLineEnd) {
  TempDir dir;
  for (std::size_t head : {65535u, 65534u, 65536u, 131071u}) {
    for (const std::string end : {"\r\n", "\r", "\n"}) {
      SCOPED_TRACE(std::to_string(head) + (end == "\r\n" ? " CR LF" : end == "\r" ? " CR" : " LF"));
      const std::string first(head, 'x');
      const std::string path = dir.file("piece.txt");
      std::ofstream(path, std::ios::binary | std::ios::trunc) << first << end << "second" << end << end << "last";
      std::vector<std::string> read;
      ASSERT_TRUE(read_lines(path, read));
      EXPECT_EQ(read, (std::vector<std::string>{first, "second", "", "last"}));
    }
  }
}

TEST(Lines, ANulByteInALineIsFatalUnlessAccepted) {
  TempDir dir;
  {
    std::ofstream out(dir.file("nul.txt"), std::ios::binary);
    out << "head\n1 2\n3" << '\0' << "4 5\n";
  }
  std::string line;
  {
    LineReader copying;
    copying.accept_nul_bytes();
    ASSERT_TRUE(copying.open(dir.file("nul.txt")));
    ASSERT_TRUE(copying.next(line));
    ASSERT_TRUE(copying.next(line));
    ASSERT_TRUE(copying.next(line));
    EXPECT_EQ(line, std::string("3\0" "4 5", 5));
  }
  EXPECT_EXIT(
      {
        LineReader reader;
        if (!reader.open(dir.file("nul.txt"))) std::exit(2);
        while (reader.next(line)) {
        }
        std::exit(0);
      },
      ::testing::ExitedWithCode(1), "nul\\.txt, line 3 holds a NUL byte");
}

// A text in the wide encodings, with or without its byte-order mark.
std::string encoded(const std::string& text, const std::string& kind, bool mark) {
  std::string out;
  if (mark) {
    if (kind == "UTF-16 (little-endian)") out = "\xFF\xFE";
    if (kind == "UTF-16 (big-endian)") out = "\xFE\xFF";
    if (kind == "UTF-32 (little-endian)") out = std::string("\xFF\xFE\0\0", 4);
    if (kind == "UTF-32 (big-endian)") out = std::string("\0\0\xFE\xFF", 4);
  }
  for (char c : text) {
    if (kind == "UTF-16 (little-endian)") out += std::string{c, '\0'};
    if (kind == "UTF-16 (big-endian)") out += std::string{'\0', c};
    if (kind == "UTF-32 (little-endian)") out += std::string{c, '\0', '\0', '\0'};
    if (kind == "UTF-32 (big-endian)") out += std::string{'\0', '\0', '\0', c};
  }
  return out;
}

const char kData[] = "Var Year Loca Trt Blk Yield Height\r\n1 1 1 1 1 62.98 105.90\r\n1 1 1 1 2 65.41 107.79\r\n";

TEST(Lines, AFileThatIsNotPlainTextIsToldByItsLikelyEncoding) {
  for (const std::string kind :
       {"UTF-16 (little-endian)", "UTF-16 (big-endian)", "UTF-32 (little-endian)", "UTF-32 (big-endian)"}) {
    for (bool mark : {true, false}) {
      SCOPED_TRACE(kind + (mark ? " with its mark" : " without a mark"));
      const std::string bytes = encoded(kData, kind, mark);
      EXPECT_EQ(non_text_kind(bytes), kind);
      TempDir dir;
      const std::string path = dir.file("wide.txt");
      std::ofstream(path, std::ios::binary) << bytes;
      EXPECT_EQ(file_non_text_kind(path), kind);
      // A program's own reader names the encoding and what to do, whole: nothing of the message is cut at a NUL.
      EXPECT_EXIT(
          {
            LineReader reader;
            std::string line;
            if (!reader.open(path)) std::exit(2);
            while (reader.next(line)) {
            }
            std::exit(0);
          },
          ::testing::ExitedWithCode(1),
          "wide\\.txt is not plain text: it looks like " + kind.substr(0, 6) + " \\(" +
              kind.substr(8, kind.size() - 9) + "\\) text\\. Save it as plain text \\(UTF-8\\)");
    }
  }
  EXPECT_EQ(non_text_kind(kData), "");
  EXPECT_EQ(non_text_kind(std::string("\xEF\xBB\xBF") + kData), "");  // UTF-8 with its mark is text
  EXPECT_EQ(non_text_kind("Name Yield\n\xC3\xA9t\xC3\xA9 1.5\n"), "");
  EXPECT_EQ(non_text_kind(std::string("\x7F" "ELF\x02\x01\x01\0\0\0\0\0\0\0\0\0\x03\0\x3E\0\x01\0\0\0", 24)),
            "binary data");
}

// An editor may put the UTF-8 mark before text it saves in another encoding: the text after the
// mark tells the kind (the mark shifts every other byte by one).
TEST(Lines, AUtf8MarkBeforeWideTextIsToldByTheTextAfterIt) {
  for (const std::string kind :
       {"UTF-16 (little-endian)", "UTF-16 (big-endian)", "UTF-32 (little-endian)", "UTF-32 (big-endian)"})
    for (bool mark : {true, false})
      EXPECT_EQ(non_text_kind("\xEF\xBB\xBF" + encoded(kData, kind, mark)), kind) << kind << " " << mark;
}

TEST(Lines, AFirstLineOfNumbersOnlyIsNoHeader) {
  struct Case {
    std::vector<std::string> fields;
    bool numbers_only;
  };
  const std::vector<Case> cases = {
      {{"1", "1", "2", "1", "1", "12.5"}, true},
      {{"1", "1", "1", "2.5", "-3", ";"}, true},  // a QTL record and its closing field
      {{"1", "1", "1", ".", "88.18", ";"}, true},  // with a missing value
      {{"1", "NA", "-", "*", "2"}, true},
      {{".", ";"}, false},
      {{"Env", "Blk", "Geno", "Yield", ";"}, false},
      {{"1", "54.39", "Height"}, false},
      {{"2019", "2020"}, true},
      {{";"}, false},
      {{}, false},
  };
  for (const auto& c : cases) EXPECT_EQ(holds_numbers_only(c.fields), c.numbers_only) << ::testing::PrintToString(c.fields);
}

TEST(Output, TheTargetChangesOnlyOnCommit) {
  TempDir dir;
  std::string target = dir.file("r.VAR");
  {
    std::ofstream(target) << "old";
  }
  {
    OutputFile out(target);
    out.printf("%d,%g\n", 3, 0.5);
    EXPECT_EQ(slurp(target), "old");
  }  // dropped without commit
  EXPECT_EQ(slurp(target), "old");
  {
    OutputFile out(target);
    out.printf("%d,%g\n", 3, 0.5);
    out.commit();
  }
  EXPECT_EQ(slurp(target), "3,0.5\n");
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
}

TEST(OutputDeathTest, AFailureRemovesUncommittedOutputs) {
  TempDir dir;
  std::string target = dir.file("r.MAT");
  EXPECT_EXIT(
      {
        OutputFile out(target);
        out.write("half");
        fail("Can't Open This Data File. Quit Analysis! ");
      },
      ::testing::ExitedWithCode(1), "Can't Open This Data File");
  EXPECT_FALSE(fs::exists(target));
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 0);
}

// A failure in one of several working threads (as in tests run side by side) ends the process
// with status 1 and its message while the others are still at work, and a second failure at the
// same time does not run over the first.
TEST(OutputDeathTest, AFailureInAWorkingThreadEndsTheProcessWithStatusOne) {
  TempDir dir;
  std::string target = dir.file("r.VAR");
  EXPECT_EXIT(
      {
        OutputFile out(target);
        out.write("half");
        std::vector<std::thread> threads;
        std::atomic<bool> go{false};
        for (int k = 0; k < 4; ++k)
          threads.emplace_back([&go, k] {
            while (!go) std::this_thread::yield();
            if (k < 2) fail("The eigen decomposition of a symmetric matrix did not converge.");
            for (volatile long i = 0;; i = i + 1) {
            }
          });
        go = true;
        for (std::thread& t : threads) t.join();
      },
      ::testing::ExitedWithCode(1), "^The eigen decomposition of a symmetric matrix did not converge.\n$");
  EXPECT_FALSE(fs::exists(target));
}

TEST(BinaryRows, RowsAtOffsetsRoundTripAndShortReadsAreFatal) {
  TempDir dir;
  std::string path = dir.file("MATRIX.UQ2");
  FloatRowFile rows;
  ASSERT_TRUE(rows.open(path, FloatRowFile::Mode::create));
  std::vector<float> a{0, 1, 2, 3}, b{0, 4, 5, 6}, got(4);
  rows.write_at(16, b.data(), 4);
  rows.write_at(0, a.data(), 4);
  rows.read_at(16, got.data(), 4);
  EXPECT_EQ(got, b);
  rows.seek(0);
  rows.read(got.data(), 4);
  rows.write(b.data(), 4);  // read then write without an explicit seek
  rows.read_at(16, got.data(), 4);
  EXPECT_EQ(got, b);
  EXPECT_EQ(rows.size_in_bytes(), 32);
  EXPECT_EXIT(rows.read_at(24, got.data(), 4), ::testing::ExitedWithCode(1), "MATRIX.UQ2");
}

TEST(Language, CSelectsChinese) {
  char prog[] = "gen_add", c[] = "c", e[] = "e", upper[] = "C";
  char* zh[] = {prog, c};
  char* en[] = {prog, e};
  char* zh2[] = {prog, upper};
  EXPECT_EQ(language_from_args(2, zh), 1);
  EXPECT_EQ(language_from_args(2, en), 0);
  EXPECT_EQ(language_from_args(2, zh2), 1);
  EXPECT_EQ(language_from_args(1, en), 0);
  constexpr Text t{"Done", "完成"};
  EXPECT_EQ(tr(t, 0), "Done");
  EXPECT_EQ(tr(t, 1), "完成");
}

// Every Text of the tables is built by the checking constructor, so a Chinese text that takes its
// printf arguments in another order than the English one does not compile; these are the cases
// the check tells apart.
TEST(Language, TwoFormatsMatchWhenTheyTakeTheSameArgumentsInTheSameOrder) {
  struct Case {
    std::string_view a, b;
    bool same;
  };
  constexpr Case cases[] = {
      {"Done", "完成", true},
      {"%s, line %d: %d records", "%s 第 %d 行: %d 个记录", true},
      {"%d %s", "%s %d", false},  // the records-beyond-the-design text of the conditional programs
      {"%s, line %d: more than the %d of %s", "%s 第 %d 行: 多于 %s 的 %d 个", false},
      {"%d of %d", "%d", false},
      {"%d", "%d of %d", false},
      {"%d", "%i", true},
      {"%x", "%u", true},
      {"%d", "%u", false},
      {"%g", "%-10.3f", true},
      {"%g", "%Lg", false},
      {"%d", "%ld", false},
      {"%lld", "%lld", true},
      {"%*d", "%5d", false},
      {"%*.*f", "%*.*e", true},
      {"100%% %s", "%s 100%%", true},
      {"%% %d", "%d", true},
      {"%1$s %2$d", "%s %d", false},
      {"%s", "%", false},
      {"", " 品种 %d: ", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(same_format_arguments(c.a, c.b), c.same) << c.a << " | " << c.b;
    EXPECT_EQ(same_format_arguments(c.b, c.a), c.same) << c.b << " | " << c.a;
  }
  static_assert(same_format_arguments("%s %d", "%s 第 %d"));
  static_assert(!same_format_arguments("%s %d", "%d %s"));
}

namespace {

// What two progress lines of a child process look like on its standard error stream: a pipe, or a
// terminal (a pseudo-terminal in raw mode, so that the line end arrives as written).
std::string progress_seen(bool terminal) {
  int read_end = -1, write_end = -1;
  if (terminal) {
    read_end = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (read_end < 0 || ::grantpt(read_end) != 0 || ::unlockpt(read_end) != 0) return "no terminal";
    write_end = ::open(::ptsname(read_end), O_RDWR | O_NOCTTY);
    termios raw{};
    if (write_end < 0 || ::tcgetattr(write_end, &raw) != 0) return "no terminal";
    ::cfmakeraw(&raw);
    ::tcsetattr(write_end, TCSANOW, &raw);
  } else {
    int fds[2];
    if (::pipe(fds) != 0) return "no pipe";
    read_end = fds[0];
    write_end = fds[1];
  }
  const pid_t child = ::fork();
  if (child == 0) {
    ::dup2(write_end, 2);
    verdane::progress_line("Jac 1 / 2", false);
    verdane::progress_line("Jac 2 / 2", true);
    ::_exit(0);
  }
  ::close(write_end);
  int status = 0;
  ::waitpid(child, &status, 0);
  std::string seen;
  char buffer[256];
  for (;;) {
    const ssize_t got = ::read(read_end, buffer, sizeof buffer);
    if (got <= 0) break;
    seen.append(buffer, static_cast<std::size_t>(got));
    if (terminal && seen.size() >= 21) break;  // a terminal gives no end of file
  }
  ::close(read_end);
  return seen;
}

}  // namespace

TEST(Progress, OneLinePerStepOnAPipeAndOneLineRewrittenInPlaceOnATerminal) {
  EXPECT_EQ(progress_seen(false), "Jac 1 / 2\nJac 2 / 2\n");
  EXPECT_EQ(progress_seen(true), "\rJac 1 / 2\rJac 2 / 2\n");
}
