/*
 * Tests the command-line front end: `parse_cli` run on `build_cli_command()`, plus the value
 * readers `parse_float_text` and `parse_unsigned_text` and the default formatter
 * `format_float_shortest`. Each parse yields a `CliParse` variant. It is either a filled `Cli` or
 * a `CliStop` holding an exit code and the text to print, and the helpers split it, recording a
 * failure when the wrong alternative comes back. The help tests read the rendered help back into
 * entries, undoing indentation and wrapping. They then compare the entries with the constant
 * tables below, which hold each entry's expected text, default, order and spec line.
 */
#include "pipeline/cli.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

namespace quorvel::pipeline {
namespace {

CliParse parse(std::vector<std::string> args) {
  // The test argument lists begin at the first user argument, so a program path is put in front as
  // the first element, as in a real argument vector.
  args.insert(args.begin(), "/usr/local/bin/quorvel");
  return parse_cli(build_cli_command(), args);
}

// Returns the parsed `Cli`. On a stop it records a non-fatal failure showing the exit code and
// full text, and returns a default `Cli` so the caller's later expectations still run and report
// against the defaults.
Cli parse_ok(std::vector<std::string> args) {
  CliParse parsed = parse(std::move(args));
  if (const auto* stop = std::get_if<CliStop>(&parsed)) {
    ADD_FAILURE() << "unexpected stop " << stop->exit_code << ":\n" << stop->text;
    return {};
  }
  // Moving out of the variant hands over the path and list vectors without copying them.
  return std::get<Cli>(std::move(parsed));
}

// Mirror of `parse_ok` for command lines that must stop; a successful parse is a failure here, and
// an empty `CliStop` is returned so the caller's checks fail visibly.
CliStop parse_stop(std::vector<std::string> args) {
  CliParse parsed = parse(std::move(args));
  if (std::holds_alternative<Cli>(parsed)) {
    ADD_FAILURE() << "the command line parsed";
    return {};
  }
  return std::get<CliStop>(std::move(parsed));
}

// `getline` strips each newline, so "a\n\nb\n" gives {"a", "", "b"}: an inner blank line stays as
// an empty element, but the final newline adds no trailing empty one.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// With no newline, `find` returns npos and `substr(0, npos)` keeps the whole text; "x\ny" gives
// "x".
std::string first_line(const std::string& text) {
  return text.substr(0, text.find('\n'));
}

// Every argument's help text, keyed by how its help entry names it; "#long" marks the long help.
const std::vector<std::pair<std::string, std::string>> kHelpTexts = {
    {"PATHS",
     "Files or directories to scan (directories are walked for `*.py`, `*.ts`, `*.tsx`, "
     "`*.mts`, `*.cts` and `*.rs`)"},
    {"--threshold",
     "Name-gated clustering floor: same-named defs cluster if their exact RO ratio is ≥ "
     "this"},
    {"--error-threshold",
     "Name-gated ERROR floor: a cluster's min pairwise ratio ≥ this gates as ERROR (else "
     "WARNING)"},
    {"--error-thickness",
     "De-escalate any cluster whose `thickness` < this from ERROR to WARNING — the "
     "calibration knob for \"what counts as a real refactor candidate\" per codebase. "
     "WARNINGs stay WARNINGs at this stage (`--warning-thickness` handles their tier); "
     "findings are NEVER dropped. `0.0` (default) leaves severities untouched. Try `0.3` "
     "to mute 2-3 line copy-pastes, `0.5` for genuinely fat candidates only"},
    {"--warning-thickness",
     "De-escalate any WARNING below this thickness to INFO — symmetric to "
     "`--error-thickness`, keeps WARNING meaningful by routing low-confidence stuff to "
     "the INFO tier instead of letting it pile up. Default `0.0` leaves WARNINGs untouched"},
    {"--escalate-thickness",
     "Escalate any non-ERROR cluster whose `thickness` ≥ this to ERROR — symmetric "
     "inverse of `--error-thickness`. Catches the \"fat cluster that landed in WARNING "
     "because of mid-sim or small-canonical heuristics, but is actually a big-mass "
     "refactor target.\" Default `0.0` disabled. Applied LAST so it overrides the "
     "de-escalation knobs above"},
    {"--show-info",
     "Include INFO-severity findings in the human-readable report. JSON output always "
     "contains them. Default hides INFO so the normal report stays focused on the "
     "actionable ERROR/WARNING list"},
    {"--repo-root",
     "Repo root for relative paths in the report (paths under it are shown repo-relative)"},
    {"--type3-theta", "Type-3 cosine detection floor (candidate edge when cosine > this)"},
    {"--min-size", "Only report clusters with at least this many definitions"},
    {"--max-name-group",
     "Skip name-gated clustering for any (kind, name) group with more than N members. A "
     "name shared by hundreds of definitions — `fn main` across thousands of test "
     "fixtures, `new` / `default` — is a convention or entry point, not a refactor "
     "cluster, and the within-group O(n²) Ratcliff–Obershelp comparison can dominate "
     "runtime on huge monorepos (it was ~90% of CPU on the rust-lang/rust tree). Off by "
     "default (no cap); renamed- identical copies among the members still surface via the "
     "cross-name pass"},
    {"--kinds",
     "Restrict to these kinds (comma-separated: "
     "functions,methods,classes,interfaces,constants,type-aliases)"},
    {"--kinds#long",
     "Restrict to these kinds (comma-separated: "
     "functions,methods,classes,interfaces,constants,type-aliases).\n\nNaming `lenses` "
     "additionally enables the lens kind, which is never in the default set: it clusters "
     "a definition by *perspectives other than its body* — what it calls, how it "
     "branches, how it fails, what it declares, how it is used elsewhere — each fact "
     "tagged with the lens it came from, so a finding reports which perspectives agreed. "
     "It costs a second walk of every file, hence opt-in.\n\nThe vocabulary is closed and "
     "an unknown name exits non-zero — there is no `all`. A typo would otherwise select "
     "no kind at all and report zero findings from an empty scan."},
    {"--only",
     "Restrict the scan to specific language frontends (comma-separated). Default: every "
     "supported language found in the target paths. Known codes: `py` — Python via "
     "`py-canon` (hand-written recursive-descent parser) `ts` — TypeScript via `ts-canon` "
     "(hand-written recursive-descent parser) `rs` — Rust via `rs-canon` (hand-written "
     "recursive-descent parser) Unknown codes exit non-zero. Useful in mixed-language repos where "
     "you only "
     "care about one frontend per CI job (`--only py`, `--only ts`), or when a frontend's "
     "parser is crashing on bad input and you need to scan around it"},
    {"--no-cross-name", "Skip the cross-name (renamed-identical) pass"},
    {"--no-type3", "Skip the Type-3 (renamed near-copy) pass"},
    {"--patternology",
     "Run the patternology pass: **helper candidates** — collapsible structural "
     "duplication (Python, Rust and TypeScript). Whole-function families *and* recurring sub-block "
     "idioms "
     "whose anti-unification template extracts into one parameterized helper; each "
     "finding carries the proposed helper body, its param count, an estimated LOC saved, "
     "and a stable cross-package signature. Off by default: advisory only, never "
     "an ERROR gate unless `--escalate-thickness` raises one"},
    {"--converge",
     "Run the converge pass: **divergence** — where two definitions about the same thing "
     "stop agreeing. Two anchors on one currency: a shared statement (same words, "
     "different names ⇒ one decision made in two ways) and a shared subject, the module "
     "both reach (same entity and same shape, different words ⇒ one procedure written "
     "twice). Off by default and always advisory — the output is a ranked list with no "
     "threshold, never an ERROR gate unless `--escalate-thickness` raises one. Only Python definitions take part: the pass weighs "
     "the names inside statements, and Rust and TypeScript statement streams carry none"},
    {"--converge-top",
     "How many converge findings of each kind (pairs, families) to report, strongest "
     "first. `0` prints every one. Capped by default because converge reports a *ranking* "
     "with no threshold in it, where every other pass reports a set — and a ranking's "
     "tail is the part the ordering exists to push away, not a set of weaker findings"},
    {"--pattern-theta",
     "Patternology structural-cosine detection floor (whole-function family edge when "
     "cosine ≥ this). Structural similarity is noisier than textual, so the floor sits "
     "higher than `--type3-theta`. Families are maximal cliques (every pair ≥ this), so a "
     "moderate floor is safe — no blob"},
    {"--pattern-support",
     "Minimum distinct functions a sub-block idiom must recur in to be surfaced "
     "(support floor). Below this a \"recurring idiom\" is a coincidence, not "
     "an extractable helper"},
    {"--errors-only", "Only report ERROR-severity clusters"},
    {"--json", "Emit JSON instead of the human-readable report"},
    {"--calibrate",
     "Print a thickness-calibration report instead of the normal duplicate list — "
     "distribution of current ERROR thicknesses + three percentile-anchored "
     "`--error-thickness` candidates (`permissive`/`balanced`/`strict` at p50/p75/p90). "
     "Pairs with `--json` for machine output. Respects `--kinds` / `--min-size` so you "
     "can calibrate against a focused subset"},
    {"--directive",
     "Filter findings by a compact glob-rule (the `glimra` mini-language). Repeatable; a "
     "value of `@PATH` reads directives from a file (one per line; `#` comments + blanks "
     "skipped). Format: `ACTION:[<KIND>]NAME[@PATH][=NOTE]`"},
    {"--directive#long",
     "Filter findings by a compact glob-rule (the `glimra` mini-language). Repeatable; a "
     "value of `@PATH` reads directives from a file (one per line; `#` comments + blanks "
     "skipped). Format: `ACTION:[<KIND>]NAME[@PATH][=NOTE]`\n\n`ACTION` ∈ `suppress` "
     "(drop entirely) | `de-escalate` (ERROR → WARNING) | `escalate` (WARNING → ERROR) | "
     "`note` (attach text, no severity change) | `set` (pipeline config, e.g. "
     "`set:max-name-group=256`). `<KIND>` ∈ `<functions>` | `<methods>` | `<classes>` | "
     "`<interfaces>` | `<constants>` | `<type-aliases>` | `<lenses>` (optional; `<*>` or "
     "omitted = any). Matched exactly, so a rule written for one kind is inert for every "
     "other. `NAME`   glob on the cluster's dup name (`Class.method` or `a/b/c` for "
     "cross-name). `*` any run, `?` one byte, `{a,b}` alternation, `[a-z]` char-class. "
     "Tested against each `/`-separated alias. `PATH`   glob on member file paths (any "
     "member match wins). `NOTE`   free-form annotation surfaced next to the finding "
     "(required for `note`, optional self-documentation for the others).\n\nExamples: `-D "
     "de-escalate:Plugin.get_*_hook=intentional plugin no-op API` `-D "
     "suppress:<functions>spawn@*mypyc/lib-rt/*=bootstrap copy` `-D "
     "de-escalate:<methods>*.test_*@*/test/*=parametrize candidate` `-D "
     "escalate:<methods>Lock.*@*/storage/*=Lock dups block this release` `-D "
     "note:<methods>For*.begin_body=v2 refactor target`\n\n`--json` reports what each "
     "directive matched (`directives[]`, with its `origin` and a `matched` count) — "
     "`matched: 0` is a directive that no longer suppresses anything."},
};

// Compared with the about paragraph after its wrapped lines are joined by single spaces, so the
// wrapping width does not matter.
const std::string kAbout =
    "Find duplicate / near-duplicate top-level definitions across a codebase via clone "
    "clustering — Python, Rust, and TypeScript frontends, plus an opt-in structural "
    "helper-extraction pass.";

// Entry name -> the text after "[default: " in the help.
const std::vector<std::pair<std::string, std::string>> kDefaults = {
    {"--threshold", "0.5"},       {"--error-threshold", "0.85"}, {"--error-thickness", "0"},
    {"--warning-thickness", "0"}, {"--escalate-thickness", "0"}, {"--repo-root", "."},
    {"--type3-theta", "0.7"},     {"--min-size", "2"},           {"--converge-top", "50"},
    {"--pattern-theta", "0.85"},  {"--pattern-support", "3"},
};

// Both the short and the long help must list their entries in exactly this order: the positional
// argument first, then the options, with `--help` and `--version` last.
const std::vector<std::string> kEntryOrder = {
    "<PATHS>...",
    "--threshold",
    "--error-threshold",
    "--error-thickness",
    "--warning-thickness",
    "--escalate-thickness",
    "--show-info",
    "--repo-root",
    "--type3-theta",
    "--min-size",
    "--max-name-group",
    "--kinds",
    "--only",
    "--no-cross-name",
    "--no-type3",
    "--patternology",
    "--converge",
    "--converge-top",
    "--pattern-theta",
    "--pattern-support",
    "--errors-only",
    "--json",
    "--calibrate",
    "--directive",
    "--help",
    "--version",
};

// Linear lookup in `kHelpTexts`. A missing key records a failure and yields an empty string, so
// the following comparison also fails with the entry named.
std::string help_text(const std::string& key) {
  for (const auto& [name, text] : kHelpTexts) {
    if (name == key) return text;
  }
  ADD_FAILURE() << "no help text for " << key;
  return {};
}

// Builds the exact default marker, e.g. "--min-size" gives "[default: 2]". Options without a
// default give an empty string, which callers take as "append nothing".
std::string default_suffix(const std::string& entry) {
  for (const auto& [name, text] : kDefaults) {
    if (name == entry) return "[default: " + text + "]";
  }
  return {};
}

// The help entry name ("--kinds", "<PATHS>...") of a line that starts an entry, or "".
std::string entry_name(const std::string& line) {
  // The positional entry is indented two spaces and has no dashes, so it is matched literally
  // before the option layouts are tried.
  if (line.starts_with("  <PATHS>...")) return "<PATHS>...";
  // Options without a short form are indented six spaces, putting "--" at column 6.
  const bool long_only = line.starts_with("      --");
  // Options with a short form read "  -t, --name": the letter sits at column 3 and ", --" fills
  // columns 4 to 7. The long name therefore also starts at column 6, and one `substr` below serves
  // both layouts.
  const bool with_short = line.size() > 8 && line.starts_with("  -") && line.substr(4, 4) == ", --";
  if (!long_only && !with_short) return {};
  // The name runs to the first space after column 6. In "  -t, --threshold <THRESHOLD>", that
  // space is at index 17, giving `substr(6, 11)` = "--threshold". With no space, npos as the
  // length keeps the rest of the line.
  const size_t end = line.find(' ', 6);
  return line.substr(6, end == std::string::npos ? end : end - 6);
}

// One help entry as read back: `spec` is the flag and placeholder part, `text` the unwrapped
// description.
struct HelpEntryText {
  std::string name;
  std::string spec;  // the entry's first line up to its text
  std::string text;  // lines joined by one blank, paragraphs by an empty line
};

// Reads the entries back out of a help text, undoing the line wrapping.
std::vector<HelpEntryText> help_entries(const std::string& help) {
  std::vector<HelpEntryText> entries;
  // Set by an empty line so that the next continuation line starts a new paragraph ("\n\n")
  // instead of joining the previous line with a space.
  bool paragraph_break = false;
  for (const std::string& line : lines_of(help)) {
    if (const std::string name = entry_name(line); !name.empty()) {
      // Within a spec, words are separated by single spaces, so the first double space after the
      // indent marks where the description starts. When the description begins on the next line,
      // no gap exists: the whole line becomes the spec and the text starts empty.
      const size_t gap = line.find("  ", line.find_first_not_of(' '));
      const size_t text_start = gap == std::string::npos ? gap : line.find_first_not_of(' ', gap);
      // A new entry ends the previous one; everything after it up to the next entry line is
      // treated as its continuation.
      entries.push_back({name, line.substr(0, gap),
                         text_start == std::string::npos ? "" : line.substr(text_start)});
      paragraph_break = false;
    } else if (line.empty()) {
      paragraph_break = true;
    } else if (!entries.empty() && line[0] == ' ') {
      std::string& text = entries.back().text;
      // The first piece of text gets no separator, so a long-help description that starts below
      // its spec line does not begin with a space.
      if (!text.empty()) text += paragraph_break ? "\n\n" : " ";
      // Wrapped lines are indented to the description column; stripping that indent leaves only
      // the words.
      text += line.substr(line.find_first_not_of(' '));
      paragraph_break = false;
    }
  }
  return entries;
}

// Counts UTF-8 code points rather than bytes. Bytes of the form 10xxxxxx continue a character and
// are not counted, so the three-byte "≥" in the help texts counts as one column.
size_t display_width(const std::string& line) {
  size_t width = 0;
  for (char c : line) width += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return width;
}

// The about text, unwrapped, and the usage line come first; no line is wider than 100 columns
// unless it is one unbreakable word.
void expect_help_head_and_width(const std::string& help) {
  const std::vector<std::string> lines = lines_of(help);
  std::string about;
  size_t i = 0;
  // The about text is every line before the first empty one, rejoined with single spaces; `i` is
  // left on that empty line.
  for (; i < lines.size() && !lines[i].empty(); ++i) about += (about.empty() ? "" : " ") + lines[i];
  EXPECT_EQ(about, kAbout);
  // Fatal here because the next check indexes `lines[i + 1]`: the usage line must follow the blank
  // line after the about text.
  ASSERT_LT(i + 1, lines.size());
  EXPECT_EQ(lines[i + 1], "Usage: quorvel [OPTIONS] <PATHS>...");
  EXPECT_NE(help.find("\nArguments:\n"), std::string::npos);
  EXPECT_NE(help.find("\nOptions:\n"), std::string::npos);
  for (const std::string& line : lines) {
    const size_t first = line.find_first_not_of(' ');
    // A line with no space after its indentation cannot be wrapped, so it is the only kind allowed
    // past 100 columns.
    const bool one_word = first != std::string::npos && line.find(' ', first) == std::string::npos;
    EXPECT_TRUE(display_width(line) <= 100 || one_word) << line;
  }
}

// Exact spec lines for a sample of entries. They cover the positional form, short-plus-long
// options, long-only options indented six spaces, value placeholders and bare flags.
const std::vector<std::pair<std::string, std::string>> kSpecs = {
    {"<PATHS>...", "  <PATHS>..."},
    {"--threshold", "  -t, --threshold <THRESHOLD>"},
    {"--error-threshold", "  -e, --error-threshold <ERROR_THRESHOLD>"},
    {"--max-name-group", "      --max-name-group <MAX_NAME_GROUP>"},
    {"--kinds", "      --kinds <KINDS>"},
    {"--json", "      --json"},
    {"--directive", "  -D, --directive <DIRECTIVE>"},
    {"--help", "  -h, --help"},
    {"--version", "  -V, --version"},
};

TEST(CliHelp, ShortHelpShowsEveryHelpTextAndDefault) {
  // A path is given so that only `-h` can cause the stop.
  const CliStop stop = parse_stop({"a", "-h"});
  EXPECT_EQ(stop.exit_code, 0);
  expect_help_head_and_width(stop.text);
  const std::vector<HelpEntryText> entries = help_entries(stop.text);
  std::vector<std::string> order;
  for (const HelpEntryText& entry : entries) {
    order.push_back(entry.name);
    // `--help` and `--version` have no row in `kHelpTexts`, but they were still pushed onto
    // `order` so their position is checked.
    if (entry.name == "--help" || entry.name == "--version") continue;
    // The positional entry is shown as "<PATHS>..." but keyed as "PATHS" in the table.
    std::string expected = help_text(entry.name == "<PATHS>..." ? "PATHS" : entry.name);
    if (const std::string suffix = default_suffix(entry.name); !suffix.empty()) {
      // In the short help the default marker follows the description on the same paragraph,
      // separated by one space.
      expected += " " + suffix;
    }
    EXPECT_EQ(entry.text, expected) << entry.name;
  }
  EXPECT_EQ(order, kEntryOrder);
  for (const auto& [name, spec] : kSpecs) {
    // Looked up by name rather than position, so an order mismatch reports once through `order`
    // instead of breaking every spec check.
    const auto it = std::find_if(entries.begin(), entries.end(),
                                 [&](const HelpEntryText& e) { return e.name == name; });
    ASSERT_NE(it, entries.end()) << name;
    EXPECT_EQ(it->spec, spec);
  }
}

TEST(CliHelp, LongHelpShowsTheLongTextsOfKindsAndDirective) {
  // No path is given: the help stop comes before the missing-argument check.
  const CliStop stop = parse_stop({"--help"});
  EXPECT_EQ(stop.exit_code, 0);
  expect_help_head_and_width(stop.text);
  const std::vector<HelpEntryText> entries = help_entries(stop.text);
  std::vector<std::string> order;
  for (const HelpEntryText& entry : entries) {
    order.push_back(entry.name);
    if (entry.name == "--help" || entry.name == "--version") continue;
    const std::string key = entry.name == "<PATHS>..." ? "PATHS" : entry.name;
    // Only these two entries have a separate long text; every other entry shows the same text in
    // both helps.
    std::string expected =
        key == "--kinds" || key == "--directive" ? help_text(key + "#long") : help_text(key);
    if (const std::string suffix = default_suffix(entry.name); !suffix.empty()) {
      // In the long help the default marker is a paragraph of its own, after a blank line.
      expected += "\n\n" + suffix;
    }
    EXPECT_EQ(entry.text, expected) << entry.name;
  }
  EXPECT_EQ(order, kEntryOrder);
  // The long texts extend the short ones, and only --help shows them.
  EXPECT_TRUE(help_text("--kinds#long").starts_with(help_text("--kinds") + ".\n\n"));
  EXPECT_TRUE(help_text("--directive#long").starts_with(help_text("--directive") + "\n\n"));
  const CliStop short_help = parse_stop({"-h"});
  // These phrases appear only in the long texts, so finding them here would mean the short help
  // showed a long text.
  EXPECT_EQ(short_help.text.find("Naming `lenses`"), std::string::npos);
  EXPECT_EQ(short_help.text.find("Examples: `-D"), std::string::npos);
}

TEST(CliHelp, VersionAndHelpEndWithCodeZeroWithoutPaths) {
  // Both spellings print the same one-line version text and stop with code 0 even though no path
  // was given.
  for (const char* flag : {"-V", "--version"}) {
    const CliStop stop = parse_stop({flag});
    EXPECT_EQ(stop.exit_code, 0);
    EXPECT_EQ(stop.text, "quorvel 0.13.2\n");
  }
  EXPECT_EQ(parse_stop({"-h"}).exit_code, 0);
  // A help flag earlier on the line wins over a later unknown argument; the final check in
  // `UsageErrorsEndWithCodeTwo` shows the reverse order reporting the unknown one.
  EXPECT_EQ(parse_stop({"--help", "--bogus"}).exit_code, 0);
}

TEST(CliParse, UsageErrorsEndWithCodeTwo) {
  struct Case {
    std::vector<std::string> args;
    std::string message;  // the first line of the error
  };
  // Some cases are not obvious from the names. A token starting with dashes is not taken as an
  // option's value ("--kinds --json"), while "-3" is taken and then fails as a digit. An
  // explicitly empty `--repo-root` counts as missing, but an empty `--pattern-support=` is read
  // and fails as an integer. Non-UTF-8 bytes are refused in `--only`, though paths accept them.
  const std::vector<Case> cases = {
      {{}, "error: the following required arguments were not provided:"},
      {{"--json"}, "error: the following required arguments were not provided:"},
      {{"a", "--bogus"}, "error: unexpected argument '--bogus' found"},
      {{"a", "--bogus=1"}, "error: unexpected argument '--bogus' found"},
      {{"a", "-x"}, "error: unexpected argument '-x' found"},
      {{"a", "--threshold", "abc"},
       "error: invalid value 'abc' for '--threshold <THRESHOLD>': invalid float literal"},
      {{"a", "-e", "0.5.1"},
       "error: invalid value '0.5.1' for '--error-threshold <ERROR_THRESHOLD>': invalid float "
       "literal"},
      {{"a", "--min-size", "-3"},
       "error: invalid value '-3' for '--min-size <MIN_SIZE>': invalid digit found in string"},
      {{"a", "--min-size=-3"},
       "error: invalid value '-3' for '--min-size <MIN_SIZE>': invalid digit found in string"},
      {{"a", "--min-size", "3.0"},
       "error: invalid value '3.0' for '--min-size <MIN_SIZE>': invalid digit found in string"},
      {{"a", "--converge-top", "18446744073709551616"},
       "error: invalid value '18446744073709551616' for '--converge-top <CONVERGE_TOP>': number "
       "too large to fit in target type"},
      {{"a", "--pattern-support="},
       "error: invalid value '' for '--pattern-support <PATTERN_SUPPORT>': cannot parse integer "
       "from empty string"},
      {{"a", "--threshold"},
       "error: a value is required for '--threshold <THRESHOLD>' but none was supplied"},
      {{"a", "-D"},
       "error: a value is required for '--directive <DIRECTIVE>' but none was supplied"},
      {{"a", "--kinds", "--json"},
       "error: a value is required for '--kinds <KINDS>' but none was supplied"},
      {{"a", "--repo-root", ""},
       "error: a value is required for '--repo-root <REPO_ROOT>' but none was supplied"},
      {{"a", "--json", "--json"}, "error: the argument '--json' cannot be used multiple times"},
      {{"a", "-t", "1", "--threshold", "2"},
       "error: the argument '--threshold <THRESHOLD>' cannot be used multiple times"},
      {{"a", "--json=yes"},
       "error: unexpected value 'yes' for '--json' found; no more were expected"},
      {{"a", "--only", "p\xffy"}, "error: invalid UTF-8 was detected in one or more arguments"},
      {{"a", "--help=all"},
       "error: unexpected value 'all' for '--help' found; no more were expected"},
  };
  for (const Case& c : cases) {
    const CliStop stop = parse_stop(c.args);
    // Usage errors stop with code 2, unlike the code 0 of help and version.
    EXPECT_EQ(stop.exit_code, 2) << c.message;
    EXPECT_EQ(first_line(stop.text), c.message);
    // Every usage error ends with the usage line and a hint.
    EXPECT_TRUE(stop.text.ends_with(
        "\n\nUsage: quorvel [OPTIONS] <PATHS>...\n\nFor more information, try '--help'.\n"))
        << stop.text;
  }
  // The first problem on the command line is the one reported.
  EXPECT_EQ(first_line(parse_stop({"--bogus", "--help"}).text),
            "error: unexpected argument '--bogus' found");
}

TEST(CliParse, AbsentOptionsTakeTheirDefaults) {
  // Only a path is given, so every other field shows its default.
  const Cli cli = parse_ok({"src"});
  EXPECT_EQ(cli.paths, std::vector<std::string>{"src"});
  EXPECT_EQ(cli.threshold, 0.5);
  EXPECT_EQ(cli.error_threshold, 0.85);
  EXPECT_EQ(cli.error_thickness, 0.0);
  EXPECT_EQ(cli.warning_thickness, 0.0);
  EXPECT_EQ(cli.escalate_thickness, 0.0);
  EXPECT_EQ(cli.repo_root, ".");
  EXPECT_EQ(cli.type3_theta, 0.7);
  EXPECT_EQ(cli.min_size, 2u);
  // Options with no default stay unset rather than holding zero or an empty list; an explicit 0 in
  // `EveryOptionReachesItsField` stays distinct from absence.
  EXPECT_FALSE(cli.max_name_group.has_value());
  EXPECT_FALSE(cli.kinds.has_value());
  EXPECT_FALSE(cli.only.has_value());
  EXPECT_EQ(cli.converge_top, 50u);
  EXPECT_EQ(cli.pattern_theta, 0.85);
  EXPECT_EQ(cli.pattern_support, 3u);
  EXPECT_TRUE(cli.directives.empty());
  // The bool flags are gathered in one list so that a single loop checks each is off.
  for (bool flag : {cli.show_info, cli.no_cross_name, cli.no_type3, cli.patternology, cli.converge,
                    cli.errors_only, cli.json, cli.calibrate}) {
    EXPECT_FALSE(flag);
  }
}

TEST(CliParse, EveryOptionReachesItsField) {
  // The command line mixes value forms: attached short ("-t0.25"), "=" after a long name, and a
  // separate token. The path "b" at the end shows that positional arguments may follow options.
  const Cli cli = parse_ok({"a",
                            "-t0.25",
                            "--error-threshold=0.9",
                            "--error-thickness",
                            "0.3",
                            "--warning-thickness",
                            "0.2",
                            "--escalate-thickness",
                            "0.8",
                            "--show-info",
                            "--repo-root",
                            "/repo",
                            "--type3-theta",
                            "0.6",
                            "--min-size",
                            "+3",
                            "--max-name-group",
                            "0",
                            "--no-cross-name",
                            "--no-type3",
                            "--patternology",
                            "--converge",
                            "--converge-top",
                            "0",
                            "--pattern-theta",
                            "0.95",
                            "--pattern-support",
                            "18446744073709551615",
                            "--errors-only",
                            "--json",
                            "--calibrate",
                            "b"});
  // Positional arguments are collected in order even when options stand between them.
  EXPECT_EQ(cli.paths, (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(cli.threshold, 0.25);
  EXPECT_EQ(cli.error_threshold, 0.9);
  EXPECT_EQ(cli.error_thickness, 0.3);
  EXPECT_EQ(cli.warning_thickness, 0.2);
  EXPECT_EQ(cli.escalate_thickness, 0.8);
  EXPECT_EQ(cli.repo_root, "/repo");
  EXPECT_EQ(cli.type3_theta, 0.6);
  // A leading plus is accepted for unsigned values.
  EXPECT_EQ(cli.min_size, 3u);
  EXPECT_EQ(cli.max_name_group, std::optional<uint64_t>(0));
  EXPECT_EQ(cli.converge_top, 0u);
  EXPECT_EQ(cli.pattern_theta, 0.95);
  // The largest 64-bit unsigned value is accepted as written; one more overflows, as
  // `UsageErrorsEndWithCodeTwo` shows.
  EXPECT_EQ(cli.pattern_support, std::numeric_limits<uint64_t>::max());
  for (bool flag : {cli.show_info, cli.no_cross_name, cli.no_type3, cli.patternology, cli.converge,
                    cli.errors_only, cli.json, cli.calibrate}) {
    EXPECT_TRUE(flag);
  }
}

TEST(CliParse, FloatOptionsHaveNoRange) {
  // Values outside [0, 1] are accepted as given, with no range check.
  EXPECT_EQ(parse_ok({"a", "--threshold=-1"}).threshold, -1.0);
  EXPECT_EQ(parse_ok({"a", "-t", "-1"}).threshold, -1.0);  // a negative number is a value
  EXPECT_EQ(parse_ok({"a", "-e", "7"}).error_threshold, 7.0);
  EXPECT_EQ(parse_ok({"a", "--type3-theta", "-inf"}).type3_theta,
            -std::numeric_limits<double>::infinity());
  // NaN is accepted too; it is checked with `isnan` because NaN never compares equal to itself.
  EXPECT_TRUE(std::isnan(parse_ok({"a", "--pattern-theta", "NaN"}).pattern_theta));
}

TEST(CliParse, PathsKeepOrderDuplicatesAndRawBytes) {
  // Paths are kept as given, duplicates included, without sorting or deduplication.
  EXPECT_EQ(parse_ok({"a", "b", "a"}).paths, (std::vector<std::string>{"a", "b", "a"}));
  // Not UTF-8, a lone dash, and anything after "--" are paths too.
  EXPECT_EQ(parse_ok({"caf\xe9", "-", "--", "-x", "--json"}).paths,
            (std::vector<std::string>{"caf\xe9", "-", "-x", "--json"}));
  // The repo root keeps its raw bytes, like paths do.
  EXPECT_EQ(parse_ok({"a", "--repo-root", "r\xff"}).repo_root, "r\xff");
}

TEST(CliParse, ListOptionsAccumulate) {
  // `--kinds` and `--only` split each value on commas and append the pieces across repeats in
  // command-line order. `-D` values are appended whole, and "-Dset:gpu=on" shows an attached short
  // value.
  const Cli cli = parse_ok({"a", "--kinds", "functions,methods", "--only=py", "--kinds", "classes",
                            "--only", "rs,,ts ", "-D", "suppress:{a,b}", "--directive=note:x=1,2",
                            "-Dset:gpu=on", "-D", ""});
  EXPECT_EQ(cli.kinds, (std::vector<std::string>{"functions", "methods", "classes"}));
  // Pieces are neither trimmed nor dropped when empty.
  EXPECT_EQ(cli.only, (std::vector<std::string>{"py", "rs", "", "ts "}));
  // A directive is taken whole, commas included.
  EXPECT_EQ(cli.directives,
            (std::vector<std::string>{"suppress:{a,b}", "note:x=1,2", "set:gpu=on", ""}));
  // An empty value yields one empty piece, not an empty list.
  EXPECT_EQ(parse_ok({"a", "--kinds="}).kinds, std::vector<std::string>{""});
}

TEST(CliValues, FloatSyntax) {
  const double inf = std::numeric_limits<double>::infinity();
  // Accepted forms are an optional sign, digits with the dot at either end, an optional exponent,
  // and inf/infinity in any case. Out-of-range magnitudes round to infinity or zero instead of
  // failing, and a zero mantissa with a huge exponent is still zero.
  const std::vector<std::pair<std::string, double>> accepted = {
      {"0", 0.0},
      {"+1", 1.0},
      {"-1.5", -1.5},
      {"1.", 1.0},
      {".5", 0.5},
      {"1e3", 1000.0},
      {"2E-1", 0.2},
      {"007.50", 7.5},
      {"inf", inf},
      {"-Infinity", -inf},
      {"+INF", inf},
      {"1e400", inf},
      {"-1e400", -inf},
      {"1e-400", 0.0},
      {"0.1", 0.1},
      {"4.9e-324", 4.9e-324},
      {"0e999999999999999999999", 0.0},
      {"1.e5", 1e5},
      {"+.5E+1", 5.0},
  };
  for (const auto& [text, value] : accepted) {
    const std::optional<double> read = parse_float_text(text);
    ASSERT_TRUE(read.has_value()) << text;
    EXPECT_EQ(*read, value) << text;
  }
  // NaN spellings, possibly signed, are accepted, but a NaN with a payload in parentheses is
  // rejected below.
  for (const char* text : {"nan", "NaN", "-nan"}) {
    ASSERT_TRUE(parse_float_text(text).has_value()) << text;
    EXPECT_TRUE(std::isnan(*parse_float_text(text))) << text;
  }
  // Rejected forms include surrounding spaces, a hex prefix, digit separators, a comma decimal, a
  // partial word, doubled signs, a sign or exponent with nothing after it, and a non-ASCII digit.
  for (const char* text : {"", ".", "+", "-", "e5", "1e", "1e+", " 1", "1 ", "0x10", "1_000",
                           "infin", "+-1", "1.2.3", "nan(1)", "1,5", "١"}) {
    EXPECT_FALSE(parse_float_text(text).has_value()) << text;
  }
}

TEST(CliValues, UnsignedSyntax) {
  // Leading zeros and one plus sign are allowed; a minus is refused even for "-0".
  const std::vector<std::pair<std::string, uint64_t>> accepted = {
      {"0", 0}, {"+7", 7}, {"007", 7}, {"18446744073709551615", 18446744073709551615u}};
  for (const auto& [text, value] : accepted) {
    EXPECT_EQ(parse_unsigned_text(text), std::optional<uint64_t>(value)) << text;
  }
  for (const char* text : {"", "+", "-0", "-3", " 1", "1 ", "1.0", "1e3", "++1",
                           "18446744073709551616", "99999999999999999999"}) {
    EXPECT_FALSE(parse_unsigned_text(text).has_value()) << text;
  }
}

TEST(CliValues, DefaultTextsAreShortestRoundTrip) {
  // The shortest decimal that reads back as the same double: zero prints as "0" with no fraction,
  // matching the default texts in `kDefaults`.
  EXPECT_EQ(format_float_shortest(0.0), "0");
  EXPECT_EQ(format_float_shortest(0.5), "0.5");
  EXPECT_EQ(format_float_shortest(0.7), "0.7");
  EXPECT_EQ(format_float_shortest(0.85), "0.85");
  // 0.1 + 0.2 is not the double nearest 0.3, so seventeen significant digits are needed to read it
  // back exactly.
  EXPECT_EQ(format_float_shortest(0.1 + 0.2), "0.30000000000000004");
}

}  // namespace
}  // namespace quorvel::pipeline
