/*
 * Tests how directive values are loaded from a file named by `@path`, from standard input through
 * `@-`, and from inline command-line values. Each load yields either the directives, each tagged
 * with where it came from, or a single source error. The two helpers below unwrap the alternative
 * a test expects, so std::get throws if the other one came back. SourcesTest gives each test a
 * temporary directory, made in SetUp and removed in TearDown, and write() puts fixture files in
 * it.
 */
#include "directives/sources.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace quorvel::directives {
namespace {

namespace fs = std::filesystem;

// The directory name joins the process id and the test name, so separate tests and concurrent test
// processes never share a fixture file.
class SourcesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("quorvel-directives-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Binary mode keeps CR LF pairs and raw bytes as written; the temporary stream is flushed and
  // closed at the end of its statement, before the path is returned.
  std::string write(const std::string& name, const std::string& content) {
    const fs::path p = dir_ / name;
    std::ofstream(p, std::ios::binary) << content;
    return p.string();
  }

  fs::path dir_;
};

// Yields each directive's origin as `path:line`, `<stdin>:n` or `<inline>`; std::get throws
// std::bad_variant_access if the load failed.
std::vector<std::string> origins_of(const DirectiveLoad& load) {
  return format_directive_origins(std::get<std::vector<SourcedDirective>>(load));
}

// Yields the full user message, the one beginning "quorvel: invalid --directive:".
std::string error_of(const DirectiveLoad& load) {
  return invalid_directive_message(std::get<DirectiveSourceError>(load));
}

TEST_F(SourcesTest, FileSkipsBlanksAndCommentsAndCountsEveryLine) {
  const std::string path = write("rules.txt",
                                 "\n"
                                 "# keep\n"
                                 "   # indented comment\n"
                                 "note:x=y\n"
                                 "\t\n"
                                 "  suppress:a # not a comment\n"
                                 "note:x=keep this   \n");
  const DirectiveLoad load = read_directive_file(path);
  ASSERT_TRUE(std::holds_alternative<std::vector<SourcedDirective>>(load)) << error_of(load);
  EXPECT_EQ(origins_of(load), (std::vector<std::string>{path + ":4", path + ":6", path + ":7"}));
  const auto& ds = std::get<std::vector<SourcedDirective>>(load);
  EXPECT_EQ(ds[0].directive.note, std::optional<std::string>("y"));
  EXPECT_EQ(ds[1].directive.name.source, "a # not a comment");
  EXPECT_EQ(ds[2].directive.note, std::optional<std::string>("keep this"));  // line end trimmed
}

TEST_F(SourcesTest, LineEndsAndByteOrderMark) {
  const std::string lf = write("lf.txt", "note:a=1\n\nsuppress:b\n");
  const std::string crlf = write("crlf.txt", "note:a=1\r\n\r\nsuppress:b\r\n");
  // The three files hold the same directives with different line endings and a leading mark, the
  // last with no final newline; all must give origins :1 and :3 and the note "1", so no CR leaks
  // into a note.
  const std::string bom = write("bom.txt", "\xEF\xBB\xBFnote:a=1\n\nsuppress:b");
  for (const std::string& p : {lf, crlf, bom}) {
    const DirectiveLoad load = read_directive_file(p);
    ASSERT_TRUE(std::holds_alternative<std::vector<SourcedDirective>>(load)) << p;
    EXPECT_EQ(origins_of(load), (std::vector<std::string>{p + ":1", p + ":3"}));
    EXPECT_EQ(std::get<std::vector<SourcedDirective>>(load)[0].directive.note,
              std::optional<std::string>("1"));
  }
  // A file holding only the mark loads as an empty list, not an error.
  const DirectiveLoad only_bom = read_directive_file(write("only.txt", "\xEF\xBB\xBF"));
  EXPECT_TRUE(std::get<std::vector<SourcedDirective>>(only_bom).empty());
}

TEST_F(SourcesTest, FileErrorsNameTheSourceAndLine) {
  const std::string bad = write("bad.txt", "note:a=1\nsuppress:b\nsuppress:<>x\nsuppress:c\n");
  EXPECT_EQ(error_of(read_directive_file(bad)),
            "quorvel: invalid --directive: " + bad + ":3: empty `<>` kind filter");
  const std::string empty_action = write("dirs.txt", "\n\n\n\n\n\n:foo\n");
  EXPECT_EQ(error_of(read_directive_file(empty_action)),
            "quorvel: invalid --directive: " + empty_action + ":7: empty action");

  // Open errors carry the path and the system's message but no line number, for a missing file and
  // for a directory alike.
  const std::string missing = (dir_ / "nonexistent.txt").string();
  EXPECT_EQ(error_of(read_directive_file(missing)),
            "quorvel: invalid --directive: " + missing + ": No such file or directory");
  EXPECT_EQ(error_of(read_directive_file(dir_.string())),
            "quorvel: invalid --directive: " + dir_.string() + ": Is a directory");
  // An encoding error rejects the whole file and reports no line number.
  const std::string latin1 = write("latin1.txt", "note:caf\xe9=x\n");
  EXPECT_EQ(error_of(read_directive_file(latin1)),
            "quorvel: invalid --directive: " + latin1 + ": stream did not contain valid UTF-8");
}

TEST_F(SourcesTest, CollectKeepsCommandLineOrderAndStopsAtTheFirstBadValue) {
  const std::string rules = write("rules.txt", "# header\nnote:a=1\n\n\nsuppress:b\n");
  std::istringstream in("escalate:c\r\nde-escalate:d=n \n");
  // Origins follow the order of the values: the inline value, the file's two directives, the two
  // stdin lines, then the last inline value.
  const std::vector<std::string> values = {"suppress:foo", "@" + rules, "@-", "  note:x=t  "};
  const DirectiveLoad load = collect_directive_values(values, in);
  ASSERT_TRUE(std::holds_alternative<std::vector<SourcedDirective>>(load)) << error_of(load);
  EXPECT_EQ(origins_of(load), (std::vector<std::string>{"<inline>", rules + ":2", rules + ":5",
                                                        "<stdin>:1", "<stdin>:2", "<inline>"}));
  // Stripping the origins keeps the order, so index 4 is the second stdin line and index 5 the
  // trailing inline value.
  std::vector<glimra::Directive> ds =
      directives_without_origins(std::move(std::get<std::vector<SourcedDirective>>(load)));
  ASSERT_EQ(ds.size(), 6u);
  EXPECT_EQ(ds[4].note, std::optional<std::string>("n"));    // a stdin line is end-trimmed
  EXPECT_EQ(ds[5].note, std::optional<std::string>("t  "));  // an inline value is not

  // The failing value ends the walk: standard input after it is never read.
  std::istringstream unread("note:z\n");
  // The second value has an unknown action; the stream position still at 0 shows the later `@-`
  // never read from it.
  const std::vector<std::string> failing = {"note:ok", "frob:x", "@-"};
  EXPECT_EQ(error_of(collect_directive_values(failing, unread)),
            "quorvel: invalid --directive: <inline>: unknown action \"frob\"");
  EXPECT_EQ(unread.tellg(), 0);
}

TEST_F(SourcesTest, InlineValuesAreParsedUntouched) {
  std::istringstream in;
  // An inline value reaches the parser as given: no trimming, no comment skipping, no splitting at
  // line feeds, so blanks alone lack a `:` and a leading `#` becomes part of the action; an empty
  // message marks the one value that must succeed.
  const std::pair<std::string, std::string> errors[] = {
      {"", "<inline>: expected `ACTION:\u2026` (no `:` found)"},
      {"   ", "<inline>: expected `ACTION:\u2026` (no `:` found)"},
      {"# suppress:x", "<inline>: unknown action \"# suppress\""},
      {"suppress:a\nsuppress:b", ""},  // one directive whose name holds the line feed
      {"@", ": No such file or directory"},
  };
  for (const auto& [value, message] : errors) {
    const DirectiveLoad load = load_directive_arg(value, in);
    if (message.empty()) {
      const auto& ds = std::get<std::vector<SourcedDirective>>(load);
      ASSERT_EQ(ds.size(), 1u);
      EXPECT_EQ(ds[0].directive.name.source, "a\nsuppress:b");
    } else {
      // This formatter gives the message without the "quorvel: invalid --directive: " prefix; `@`
      // alone names an empty path, hence the bare ": No such file or directory".
      EXPECT_EQ(fmt_directive_source_error(std::get<DirectiveSourceError>(load)), message) << value;
    }
  }
  std::istringstream stdin_bad("note:x\n\xff\n");
  EXPECT_EQ(fmt_directive_source_error(
                std::get<DirectiveSourceError>(load_directive_arg("@-", stdin_bad))),
            "<stdin>: stream did not contain valid UTF-8");
  std::istringstream stdin_parse("note:x\n\nnote=:y\n");
  EXPECT_EQ(fmt_directive_source_error(
                std::get<DirectiveSourceError>(load_directive_arg("@-", stdin_parse))),
            "<stdin>:3: `=` appeared before the action `:`");
}

// With no values, the load, its origins and the stripped directives are all empty.
TEST(SourcesNoValues, EverythingIsEmpty) {
  std::istringstream in;
  const DirectiveLoad load = collect_directive_values({}, in);
  const auto& ds = std::get<std::vector<SourcedDirective>>(load);
  EXPECT_TRUE(ds.empty());
  EXPECT_TRUE(format_directive_origins(ds).empty());
  EXPECT_TRUE(directives_without_origins({}).empty());
}

// The exiting wrapper: the bad value's line on standard error and status 2.
TEST(SourcesDeathTest, BadValueExitsWithStatusTwo) {
  // The regex anchors require exactly one line on standard error, the same text
  // invalid_directive_message gives, ended by one newline.
  EXPECT_EXIT(parse_directive_arg_or_exit("suppress:<>x"), ::testing::ExitedWithCode(2),
              "^quorvel: invalid --directive: <inline>: empty `<>` kind filter\n$");
}

}  // namespace
}  // namespace quorvel::directives
