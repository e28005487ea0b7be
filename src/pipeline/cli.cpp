/*
 * Builds the command-line description of the clone finder, parses an argument vector against it,
 * and renders the help, version and usage-error texts. add_cli_options fills a CliCommand with
 * CliArg entries made by value_option, flag_option and list_option. parse_cli runs a Parser that
 * walks the tokens once, checks each value against its CliValueType and keeps the raw texts per
 * argument in Matches; read_cli then parses those texts again into Cli fields through the kFields
 * table of member pointers. Help, version and the first usage error end parsing early as a CliStop
 * that carries an exit code (0 or 2) and the text to print.
 */
#include "pipeline/cli.h"

#include <fmt/format.h>

#include <array>
#include <charconv>
#include <cmath>
#include <limits>
#include <system_error>
#include <utility>

#include "core/text.h"

namespace quorvel::pipeline {
namespace {

// The command's name: render_version prints it, and bin_name_of falls back to it when the program
// path ends in no file name.
constexpr const char* kName = "quorvel";
constexpr const char* kVersion = "0.13.2";
// Wrapped at indent 0 by help_head as the opening paragraph of both help forms.
constexpr const char* kAbout =
    "Find duplicate / near-duplicate top-level definitions across a codebase via clone "
    "clustering — Python, Rust, and TypeScript frontends, plus an opt-in structural "
    "helper-extraction pass.";

// Help texts, shown as they are: no wrapping, so backticks, symbols and runs of blanks survive.
constexpr const char* kHelpPaths =
    "Files or directories to scan (directories are walked for `*.py`, `*.ts`, `*.tsx`, "
    "`*.mts`, `*.cts` and `*.rs`)";
// No option text states its default: help_sections copies default_text from the CliArg, and each
// renderer appends it as "[default: ...]".
constexpr const char* kHelpThreshold =
    "Name-gated clustering floor: same-named defs cluster if their exact RO ratio is ≥ "
    "this";
constexpr const char* kHelpErrorThreshold =
    "Name-gated ERROR floor: a cluster's min pairwise ratio ≥ this gates as ERROR (else "
    "WARNING)";
constexpr const char* kHelpErrorThickness =
    "De-escalate any cluster whose `thickness` < this from ERROR to WARNING — the "
    "calibration knob for \"what counts as a real refactor candidate\" per codebase. "
    "WARNINGs stay WARNINGs at this stage (`--warning-thickness` handles their tier); "
    "findings are NEVER dropped. `0.0` (default) leaves severities untouched. Try `0.3` "
    "to mute 2-3 line copy-pastes, `0.5` for genuinely fat candidates only";
constexpr const char* kHelpWarningThickness =
    "De-escalate any WARNING below this thickness to INFO — symmetric to "
    "`--error-thickness`, keeps WARNING meaningful by routing low-confidence stuff to "
    "the INFO tier instead of letting it pile up. Default `0.0` leaves WARNINGs untouched";
constexpr const char* kHelpEscalateThickness =
    "Escalate any non-ERROR cluster whose `thickness` ≥ this to ERROR — symmetric "
    "inverse of `--error-thickness`. Catches the \"fat cluster that landed in WARNING "
    "because of mid-sim or small-canonical heuristics, but is actually a big-mass "
    "refactor target.\" Default `0.0` disabled. Applied LAST so it overrides the "
    "de-escalation knobs above";
constexpr const char* kHelpShowInfo =
    "Include INFO-severity findings in the human-readable report. JSON output always "
    "contains them. Default hides INFO so the normal report stays focused on the "
    "actionable ERROR/WARNING list";
constexpr const char* kHelpRepoRoot =
    "Repo root for relative paths in the report (paths under it are shown repo-relative)";
constexpr const char* kHelpType3Theta =
    "Type-3 cosine detection floor (candidate edge when cosine > this)";
constexpr const char* kHelpMinSize = "Only report clusters with at least this many definitions";
constexpr const char* kHelpMaxNameGroup =
    "Skip name-gated clustering for any (kind, name) group with more than N members. A "
    "name shared by hundreds of definitions — `fn main` across thousands of test "
    "fixtures, `new` / `default` — is a convention or entry point, not a refactor "
    "cluster, and the within-group O(n²) Ratcliff–Obershelp comparison can dominate "
    "runtime on huge monorepos (it was ~90% of CPU on the rust-lang/rust tree). Off by "
    "default (no cap); renamed- identical copies among the members still surface via the "
    "cross-name pass";
constexpr const char* kHelpKinds =
    "Restrict to these kinds (comma-separated: "
    "functions,methods,classes,interfaces,constants,type-aliases)";
// Shown only by --help, in place of kHelpKinds; each "\n\n" becomes one empty line, because
// wrap_indented splits at newlines and wraps every paragraph on its own.
constexpr const char* kLongHelpKinds =
    "Restrict to these kinds (comma-separated: "
    "functions,methods,classes,interfaces,constants,type-aliases).\n\nNaming `lenses` "
    "additionally enables the lens kind, which is never in the default set: it clusters "
    "a definition by *perspectives other than its body* — what it calls, how it "
    "branches, how it fails, what it declares, how it is used elsewhere — each fact "
    "tagged with the lens it came from, so a finding reports which perspectives agreed. "
    "It costs a second walk of every file, hence opt-in.\n\nThe vocabulary is closed and "
    "an unknown name exits non-zero — there is no `all`. A typo would otherwise select "
    "no kind at all and report zero findings from an empty scan.";
// Holds no newline, so both help forms wrap it as one paragraph and the three language codes run
// on within it.
constexpr const char* kHelpOnly =
    "Restrict the scan to specific language frontends (comma-separated). Default: every "
    "supported language found in the target paths. Known codes: `py` — Python via "
    "`py-canon` (hand-written recursive-descent parser) `ts` — TypeScript via `ts-canon` "
    "(hand-written recursive-descent parser) `rs` — Rust via `rs-canon` (hand-written "
    "recursive-descent parser) Unknown codes exit non-zero. Useful in mixed-language repos where "
    "you only "
    "care about one frontend per CI job (`--only py`, `--only ts`), or when a frontend's "
    "parser is crashing on bad input and you need to scan around it";
constexpr const char* kHelpNoCrossName = "Skip the cross-name (renamed-identical) pass";
constexpr const char* kHelpNoType3 = "Skip the Type-3 (renamed near-copy) pass";
constexpr const char* kHelpPatternology =
    "Run the patternology pass: **helper candidates** — collapsible structural "
    "duplication (Python, Rust and TypeScript). Whole-function families *and* recurring sub-block "
    "idioms "
    "whose anti-unification template extracts into one parameterized helper; each "
    "finding carries the proposed helper body, its param count, an estimated LOC saved, "
    "and a stable cross-package signature. Off by default: advisory only, never "
    "an ERROR gate unless `--escalate-thickness` raises one";
constexpr const char* kHelpConverge =
    "Run the converge pass: **divergence** — where two definitions about the same thing "
    "stop agreeing. Two anchors on one currency: a shared statement (same words, "
    "different names ⇒ one decision made in two ways) and a shared subject, the module "
    "both reach (same entity and same shape, different words ⇒ one procedure written "
    "twice). Off by default and always advisory — the output is a ranked list with no "
    "threshold, never an ERROR gate unless `--escalate-thickness` raises one. Only Python definitions take part: the pass weighs "
    "the names inside statements, and Rust and TypeScript statement streams carry none";
constexpr const char* kHelpConvergeTop =
    "How many converge findings of each kind (pairs, families) to report, strongest "
    "first. `0` prints every one. Capped by default because converge reports a *ranking* "
    "with no threshold in it, where every other pass reports a set — and a ranking's "
    "tail is the part the ordering exists to push away, not a set of weaker findings";
constexpr const char* kHelpPatternTheta =
    "Patternology structural-cosine detection floor (whole-function family edge when "
    "cosine ≥ this). Structural similarity is noisier than textual, so the floor sits "
    "higher than `--type3-theta`. Families are maximal cliques (every pair ≥ this), so a "
    "moderate floor is safe — no blob";
constexpr const char* kHelpPatternSupport =
    "Minimum distinct functions a sub-block idiom must recur in to be surfaced "
    "(support floor). Below this a \"recurring idiom\" is a coincidence, not "
    "an extractable helper";
constexpr const char* kHelpErrorsOnly = "Only report ERROR-severity clusters";
constexpr const char* kHelpJson = "Emit JSON instead of the human-readable report";
constexpr const char* kHelpCalibrate =
    "Print a thickness-calibration report instead of the normal duplicate list — "
    "distribution of current ERROR thicknesses + three percentile-anchored "
    "`--error-thickness` candidates (`permissive`/`balanced`/`strict` at p50/p75/p90). "
    "Pairs with `--json` for machine output. Respects `--kinds` / `--min-size` so you "
    "can calibrate against a focused subset";
constexpr const char* kHelpDirective =
    "Filter findings by a compact glob-rule (the `glimra` mini-language). Repeatable; a "
    "value of `@PATH` reads directives from a file (one per line; `#` comments + blanks "
    "skipped). Format: `ACTION:[<KIND>]NAME[@PATH][=NOTE]`";
// Used by --help in place of kHelpDirective. The runs of three blanks after `NAME`, `PATH` and
// `NOTE` survive wrapping, because wrap_paragraph breaks lines only at a single blank.
constexpr const char* kLongHelpDirective =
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
    "`matched: 0` is a directive that no longer suppresses anything.";

// Typed defaults of the numeric options; their help texts are made from these once.
constexpr double kDefaultThreshold = 0.5;
constexpr double kDefaultErrorThreshold = 0.85;
// One default shared by --error-thickness, --warning-thickness and --escalate-thickness;
// formatted, it reads "0".
constexpr double kDefaultThickness = 0.0;
constexpr double kDefaultType3Theta = 0.7;
constexpr uint64_t kDefaultMinSize = 2;
constexpr uint64_t kDefaultConvergeTop = 50;
constexpr double kDefaultPatternTheta = 0.85;
constexpr uint64_t kDefaultPatternSupport = 3;

// These texts are more than help decoration: read_field parses them back whenever an option is
// absent, so each must read as its option's type. For example, 0.85 becomes "0.85" and parses back
// to 0.85.
struct DefaultTexts {
  std::string threshold, error_threshold, thickness, type3_theta, min_size, converge_top,
      pattern_theta, pattern_support;
};

// Made on first use and kept, so every build of the command shows the same texts.
const DefaultTexts& default_texts() {
  // A function-local static is built once, on the first call, and the language makes that first
  // build thread-safe.
  static const DefaultTexts texts{
      format_float_shortest(kDefaultThreshold),
      format_float_shortest(kDefaultErrorThreshold),
      format_float_shortest(kDefaultThickness),
      format_float_shortest(kDefaultType3Theta),
      std::to_string(kDefaultMinSize),
      std::to_string(kDefaultConvergeTop),
      format_float_shortest(kDefaultPatternTheta),
      std::to_string(kDefaultPatternSupport),
  };
  return texts;
}

// Derives both names from the id. "error_threshold" gets the long name "error-threshold" and the
// value name "ERROR_THRESHOLD"; only the value name keeps the underscore. The id itself stays
// unchanged, since kFields matches on it.
CliArg value_option(std::string id, char short_name, CliValueType type,
                    std::optional<std::string> default_text, std::string help) {
  CliArg arg;
  arg.long_name = id;
  for (char& c : arg.long_name) {
    if (c == '_') c = '-';
  }
  arg.value_name = id;
  for (char& c : arg.value_name) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  arg.id = std::move(id);
  arg.short_name = short_name;
  arg.value_type = type;
  arg.default_text = std::move(default_text);
  arg.help = std::move(help);
  return arg;
}

// A cleared value name makes arg_display and entry_column show a bare "--json". The Flag type
// makes take_option refuse an attached value.
CliArg flag_option(std::string id, std::string help) {
  CliArg arg = value_option(std::move(id), '\0', CliValueType::Flag, std::nullopt, std::move(help));
  arg.value_name.clear();
  return arg;
}

// Repeatable, with each value split at commas in read_field. "--kinds functions,methods --kinds
// classes" yields three entries, and the Text type checks each raw value for valid UTF-8.
CliArg list_option(std::string id, std::string help) {
  CliArg arg = value_option(std::move(id), '\0', CliValueType::Text, std::nullopt, std::move(help));
  arg.repeatable = true;
  arg.split_commas = true;
  return arg;
}

// ---- value syntax ----

bool is_digit(char c) {
  // ASCII only: the check does not depend on locale and never sees other scripts' digits.
  return c >= '0' && c <= '9';
}

char ascii_lower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// Folds only `text`, so `lower` must already be lower case. "INF" and "Inf" both match "inf", and
// a length mismatch fails before any byte is compared.
bool equals_ascii_nocase(std::string_view text, std::string_view lower) {
  if (text.size() != lower.size()) return false;
  for (size_t i = 0; i < text.size(); ++i) {
    if (ascii_lower(text[i]) != lower[i]) return false;
  }
  return true;
}

enum class UnsignedStatus { Ok, Empty, InvalidDigit, Overflow };

// Accepts one optional '+' followed by ASCII digits only; a '-', a blank or a second sign gives
// InvalidDigit. Leading zeros are allowed, so "007" reads as 7.
UnsignedStatus read_unsigned(std::string_view text, uint64_t& out) {
  if (text.empty()) return UnsignedStatus::Empty;
  size_t i = 0;
  if (text[0] == '+') {
    // A lone "+" counts as a bad digit rather than as empty input, so the message reads "invalid
    // digit found in string".
    if (text.size() == 1) return UnsignedStatus::InvalidDigit;
    i = 1;
  }
  uint64_t value = 0;
  constexpr uint64_t kMax = std::numeric_limits<uint64_t>::max();
  for (; i < text.size(); ++i) {
    if (!is_digit(text[i])) return UnsignedStatus::InvalidDigit;
    const uint64_t digit = static_cast<uint64_t>(text[i] - '0');
    // Tests value*10+digit > max before computing it, so nothing wraps. With value
    // 1844674407370955161, digit 5 gives exactly 18446744073709551615 and passes, while digit 6
    // gives Overflow.
    if (value > (kMax - digit) / 10) return UnsignedStatus::Overflow;
    value = value * 10 + digit;
  }
  out = value;
  return UnsignedStatus::Ok;
}

// The decimal exponent of the leading non-zero digit of a well-formed decimal number: used only
// to tell overflow from underflow when the number is out of the float's range.
int64_t leading_exponent(std::string_view number) {
  // The mantissa is scanned as one digit string, with the dot skipped. For "0.0012e-400":
  // int_digits=1, first_nonzero=3, exponent=-400, result -400+1-3-1 = -403, which matches
  // 1.2e-403. For "12345e400": 400+5-0-1 = 404.
  int64_t int_digits = 0;
  int64_t position = 0;  // index of the digit among all digits
  int64_t first_nonzero = -1;
  size_t i = 0;
  bool in_fraction = false;
  for (; i < number.size(); ++i) {
    const char c = number[i];
    if (c == '.') {
      in_fraction = true;
      continue;
    }
    if (!is_digit(c)) break;
    if (!in_fraction) ++int_digits;
    if (c != '0' && first_nonzero < 0) first_nonzero = position;
    ++position;
  }
  int64_t exponent = 0;
  // The input was already validated by parse_float_text, so the first character that is neither a
  // digit nor a dot can only be the exponent marker.
  if (i < number.size()) {  // 'e' or 'E'
    ++i;
    bool negative = false;
    if (i < number.size() && (number[i] == '+' || number[i] == '-')) negative = number[i++] == '-';
    for (; i < number.size(); ++i) {
      // Capping at 2^40 keeps a thousand-digit exponent from overflowing int64, and it is still
      // far beyond any double's range.
      exponent = std::min<int64_t>(exponent * 10 + (number[i] - '0'), int64_t{1} << 40);
    }
    if (negative) exponent = -exponent;
  }
  // A mantissa of only zeros has no leading digit; the lowest int64 makes the caller read it as
  // underflow, giving 0.
  if (first_nonzero < 0) return std::numeric_limits<int64_t>::min();
  return exponent + int_digits - first_nonzero - 1;
}

// ---- UTF-8 ----

// Length of the valid UTF-8 sequence starting at `i`, or 0 when the bytes there are invalid.
size_t utf8_sequence_length(std::string_view s, size_t i) {
  // The third out-argument of core::utf8_sequence_length is filled here and then ignored; only the
  // length is used.
  size_t bad = 0;
  return core::utf8_sequence_length(s, i, bad);
}

using core::is_valid_utf8;
using core::lossy_utf8;

// ---- help ----

// "<PATHS>...", "--threshold <THRESHOLD>", "--json": how messages name an argument.
std::string arg_display(const CliArg& arg) {
  if (arg.positional) return fmt::format("<{}>...", arg.value_name);
  if (arg.value_name.empty()) return "--" + arg.long_name;
  return fmt::format("--{} <{}>", arg.long_name, arg.value_name);
}

// The left column of a help entry.
std::string entry_column(const CliArg& arg) {
  // Options without a short name get six blanks, the width of "  -t, ", so every "--" starts in
  // the same column.
  if (arg.positional) return fmt::format("  <{}>...", arg.value_name);
  std::string entry = arg.short_name != '\0' ? fmt::format("  -{}, ", arg.short_name) : "      ";
  entry += "--" + arg.long_name;
  if (!arg.value_name.empty()) entry += fmt::format(" <{}>", arg.value_name);
  return entry;
}

// The default is kept apart from the text so each renderer can place it by its own layout rule.
struct HelpEntry {
  std::string column;  // the left column: short and long name, value name
  std::string text;
  std::optional<std::string> default_text;
};

struct HelpSections {
  std::vector<HelpEntry> arguments;
  std::vector<HelpEntry> options;
};

// -h and -V are appended here rather than listed in command.args, because the Parser answers them
// before looking at the arguments. long_form picks long_help when one is set, and otherwise falls
// back to the short text.
HelpSections help_sections(const CliCommand& command, bool long_form) {
  HelpSections sections;
  for (const CliArg& arg : command.args) {
    HelpEntry entry{entry_column(arg),
                    long_form && !arg.long_help.empty() ? arg.long_help : arg.help,
                    arg.default_text};
    (arg.positional ? sections.arguments : sections.options).push_back(std::move(entry));
  }
  sections.options.push_back(
      {"  -h, --help",
       long_form ? "Print help (see a summary with '-h')" : "Print help (see more with '--help')",
       std::nullopt});
  sections.options.push_back({"  -V, --version", "Print version", std::nullopt});
  return sections;
}

// Every positional argument appears as "<NAME>...". The program path goes through lossy_utf8
// because it may hold bytes that are not valid UTF-8.
std::string usage_line(const CliCommand& command, std::string_view bin_name) {
  std::string line = fmt::format("Usage: {} [OPTIONS]", lossy_utf8(bin_name));
  for (const CliArg& arg : command.args) {
    if (arg.positional) line += fmt::format(" <{}>...", arg.value_name);
  }
  return line;
}

// Help lines are wrapped to this many columns.
constexpr size_t kHelpWidth = 100;
// Text column of the long help and the narrowest text column the short help wraps into.
constexpr size_t kLongIndent = 10;
constexpr size_t kMinTextWidth = 40;

// Counts the bytes that are not UTF-8 continuation bytes (10xxxxxx), so "≥", which takes three
// bytes, counts as one column. Each code point is taken to be one column wide.
size_t display_width(std::string_view s) {
  size_t width = 0;
  for (char c : s) width += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return width;
}

// Greedy wrapping of one paragraph into lines of at most `width` columns. Lines break only at a
// single blank between two words, so runs of blanks stay inside a line and a wrapped text reads
// back exactly by joining its lines with one blank.
std::vector<std::string> wrap_paragraph(std::string_view text, size_t width) {
  std::vector<std::string_view> words;
  size_t start = 0;
  // Starting at 1 and stopping before the last byte keeps a leading or trailing blank from
  // splitting. For "a  b c", only the blank before "c" qualifies, which gives the words "a  b" and
  // "c".
  for (size_t i = 1; i + 1 < text.size(); ++i) {
    if (text[i] == ' ' && text[i - 1] != ' ' && text[i + 1] != ' ') {
      words.push_back(text.substr(start, i - start));
      start = i + 1;
    }
  }
  words.push_back(text.substr(start));
  std::vector<std::string> lines;
  std::string line;
  size_t line_width = 0;
  for (size_t k = 0; k < words.size(); ++k) {
    const size_t word_width = display_width(words[k]);
    // The first word always goes on the first line, and a word wider than `width` gets a line to
    // itself instead of being cut. With width 3, "a  b c" becomes "a  b" / "c".
    if (k > 0 && line_width + 1 + word_width > width) {
      lines.push_back(std::move(line));
      line.clear();
      line_width = 0;
    } else if (k > 0) {
      line += ' ';
      ++line_width;
    }
    line += words[k];
    line_width += word_width;
  }
  lines.push_back(std::move(line));
  return lines;
}

// `text` wrapped to the columns after `indent`; every line but the first gets the indent, empty
// lines (paragraph breaks) stay empty. Ends without a newline.
std::string wrap_indented(std::string_view text, size_t indent) {
  // Normally 100 minus the indent; at an indent of 60 or more the width stays 40, so lines may run
  // past column 100.
  const size_t width = kHelpWidth > indent + kMinTextWidth ? kHelpWidth - indent : kMinTextWidth;
  const std::string pad(indent, ' ');
  std::string out;
  bool first = true;
  size_t start = 0;
  while (true) {
    const size_t newline = text.find('\n', start);
    const std::string_view paragraph =
        text.substr(start, newline == std::string_view::npos ? newline : newline - start);
    // An empty paragraph adds just a newline with no pad. "a\n\nb" at indent 4 yields "a\n\n
    // b": one truly empty line between two indented paragraphs.
    if (paragraph.empty()) {
      if (!first) out += '\n';
      first = false;
    } else {
      for (const std::string& line : wrap_paragraph(paragraph, width)) {
        // The first line gets no pad, because each caller places it after a name column or after
        // blanks of its own.
        if (!first) out += '\n' + pad;
        out += line;
        first = false;
      }
    }
    if (newline == std::string_view::npos) break;
    start = newline + 1;
  }
  return out;
}

// The about text comes first, then an empty line, the usage line, and an empty line before the
// sections.
std::string help_head(const CliCommand& command, std::string_view bin_name) {
  return fmt::format("{}\n\n{}\n\n", wrap_indented(command.about, 0),
                     usage_line(command, bin_name));
}

// The file name of the program path, as the usage line shows it.
std::string bin_name_of(std::string_view program, const CliCommand& command) {
  // Both '/' and '\\' count as separators, so "bin/quorvel" and "bin\\quorvel" both give
  // "quorvel". An empty argv or a trailing separator leaves an empty name, which falls back to the
  // command name.
  const size_t slash = program.find_last_of("/\\");
  std::string_view name = slash == std::string_view::npos ? program : program.substr(slash + 1);
  return name.empty() ? command.name : std::string(name);
}

// ---- parsing ----

std::string usage_error(const CliCommand& command, std::string_view bin_name,
                        std::string_view message) {
  // Parser::error pairs this text with exit code 2. Help and version stops use code 0.
  return fmt::format("error: {}\n\n{}\n\nFor more information, try '--help'.\n", message,
                     usage_line(command, bin_name));
}

// A separate argument after a value-taking option is its value unless it reads as an option;
// negative numbers are values.
bool looks_like_option(std::string_view text) {
  // "-0.5", "-inf" and "-nan" parse as floats, so they are taken as values; "--json" and "-t" are
  // not. A lone "-" has size 1 and is never an option.
  return text.size() > 1 && text[0] == '-' && !parse_float_text(text).has_value();
}

// Both vectors are indexed in step with command.args. occurrences counts flags and options even
// when they carry no value.
struct Matches {
  std::vector<int> occurrences;                  // per argument
  std::vector<std::vector<std::string>> values;  // per argument, raw texts in command-line order
};

class Parser {
 public:
  // A parser keeps references to `command` and `args`, so both must outlive it. An empty `args`
  // leaves no program path, and the name falls back to the command's.
  Parser(const CliCommand& command, std::span<const std::string> args)
      : command_(command), args_(args) {
    bin_name_ = bin_name_of(args.empty() ? std::string_view{} : std::string_view(args[0]), command);
    matches_.occurrences.assign(command.args.size(), 0);
    matches_.values.assign(command.args.size(), {});
  }

  // Returns a stop on help, version or the first usage error; otherwise fills the matches.
  std::optional<CliStop> run() {
    // Token 0 is the program path and is skipped. next_ is a member because take_option may
    // consume the following token as a value. After "--", every token is positional, even
    // "--json".
    bool only_positionals = false;
    for (next_ = 1; next_ < args_.size();) {
      const std::string& token = args_[next_++];
      std::optional<CliStop> stop;
      // A lone "-" and an empty token count as positional values rather than options.
      if (only_positionals || token == "-" || token.empty() || token[0] != '-') {
        stop = add_positional(token);
      } else if (token == "--") {
        only_positionals = true;
      } else if (token.starts_with("--")) {
        stop = take_long(token);
      } else {
        stop = take_short(token);
      }
      if (stop) return stop;
    }
    // Only positional arguments are required; each must have at least one value. An absent option
    // takes its default later in read_field.
    for (size_t i = 0; i < command_.args.size(); ++i) {
      const CliArg& arg = command_.args[i];
      if (arg.positional && matches_.values[i].empty()) {
        return error(fmt::format("the following required arguments were not provided:\n  {}",
                                 arg_display(arg)));
      }
    }
    return std::nullopt;
  }

  const Matches& matches() const { return matches_; }

 private:
  CliStop error(std::string_view message) const {
    return {2, usage_error(command_, bin_name_, message)};
  }

  // Every positional token goes to the first positional argument, "paths" here. With no positional
  // argument defined, any bare token is an error.
  std::optional<CliStop> add_positional(const std::string& token) {
    for (size_t i = 0; i < command_.args.size(); ++i) {
      if (command_.args[i].positional) return add_value(i, token);
    }
    return error(fmt::format("unexpected argument '{}' found", lossy_utf8(token)));
  }

  // "--threshold=0.5" gives the name "threshold" and the value "0.5". "--threshold=" attaches an
  // empty string, which then fails the float check. Names match exactly, so no abbreviation such
  // as "--thresh" is accepted.
  std::optional<CliStop> take_long(const std::string& token) {
    const std::string_view body = std::string_view(token).substr(2);
    const size_t eq = body.find('=');
    const std::string_view name = body.substr(0, eq);
    std::optional<std::string> attached;
    if (eq != std::string_view::npos) attached = std::string(body.substr(eq + 1));
    // help and version are checked before the argument list, so no argument can take over their
    // names.
    if (name == "help" || name == "version") {
      if (attached) {
        return error(fmt::format("unexpected value '{}' for '--{}' found; no more were expected",
                                 lossy_utf8(*attached), name));
      }
      return CliStop{
          0, name == "help" ? render_long_help(command_, bin_name_) : render_version(command_)};
    }
    for (size_t i = 0; i < command_.args.size(); ++i) {
      const CliArg& arg = command_.args[i];
      if (!arg.positional && arg.long_name == name) return take_option(i, std::move(attached));
    }
    return error(fmt::format("unexpected argument '--{}' found", lossy_utf8(name)));
  }

  // A token may cluster letters: each Flag letter is taken in turn, and the first value-taking
  // letter takes the rest of the token. "-t0.5" and "-t=0.5" both give "0.5", while "-t" alone
  // reads the next token. 'h' or 'V' anywhere in the cluster stops parsing at once.
  std::optional<CliStop> take_short(const std::string& token) {
    for (size_t k = 1; k < token.size(); ++k) {
      const char letter = token[k];
      if (letter == 'h') return CliStop{0, render_short_help(command_, bin_name_)};
      if (letter == 'V') return CliStop{0, render_version(command_)};
      size_t index = command_.args.size();
      for (size_t i = 0; i < command_.args.size(); ++i) {
        // Arguments without a short name hold '\0', so a NUL byte inside a token must not match
        // them.
        if (letter != '\0' && command_.args[i].short_name == letter) index = i;
      }
      if (index == command_.args.size()) {
        // The message quotes the whole UTF-8 character at the bad letter, not a lone byte. An
        // invalid sequence has length 0, and the max shows one byte instead.
        const size_t len = std::max<size_t>(1, utf8_sequence_length(token, k));
        return error(
            fmt::format("unexpected argument '-{}' found", lossy_utf8(token.substr(k, len))));
      }
      if (command_.args[index].value_type == CliValueType::Flag) {
        if (auto stop = take_option(index, std::nullopt)) return stop;
        continue;
      }
      // The rest of the token, if any, is the value ("-t0.5", "-t=0.5").
      std::string_view rest = std::string_view(token).substr(k + 1);
      if (rest.starts_with('=')) rest.remove_prefix(1);
      std::optional<std::string> attached;
      // "-t=" still attaches an empty value, since the token continued past the letter. Only a
      // bare "-t" leaves `attached` empty and reads the next token.
      if (k + 1 < token.size()) attached = std::string(rest);
      return take_option(index, std::move(attached));
    }
    return std::nullopt;
  }

  std::optional<CliStop> take_option(size_t index, std::optional<std::string> attached) {
    const CliArg& arg = command_.args[index];
    // A second use of a non-repeatable option is an error rather than a silent override: "-t 0.5
    // -t 0.6" stops here.
    if (!arg.repeatable && matches_.occurrences[index] > 0) {
      return error(
          fmt::format("the argument '{}' cannot be used multiple times", arg_display(arg)));
    }
    ++matches_.occurrences[index];
    if (arg.value_type == CliValueType::Flag) {
      if (attached) {
        return error(fmt::format("unexpected value '{}' for '{}' found; no more were expected",
                                 lossy_utf8(*attached), arg_display(arg)));
      }
      return std::nullopt;
    }
    if (!attached) {
      // "--threshold -0.5" is accepted as a value, but "--threshold --json" reports a missing
      // value instead of swallowing the flag.
      if (next_ >= args_.size() || looks_like_option(args_[next_])) {
        return error(
            fmt::format("a value is required for '{}' but none was supplied", arg_display(arg)));
      }
      attached = args_[next_++];
    }
    return add_value(index, *attached);
  }

  // Checks the value against the argument's type and keeps its text.
  std::optional<CliStop> add_value(size_t index, const std::string& value) {
    const CliArg& arg = command_.args[index];
    const auto invalid = [&](std::string_view reason) {
      return error(fmt::format("invalid value '{}' for '{}': {}", lossy_utf8(value),
                               arg_display(arg), reason));
    };
    switch (arg.value_type) {
      case CliValueType::Float:
        // Anything parse_float_text accepts passes, including "inf", "nan" and "1e400", which
        // reads as infinity.
        if (!parse_float_text(value)) return invalid("invalid float literal");
        break;
      case CliValueType::Unsigned: {
        uint64_t number = 0;
        switch (read_unsigned(value, number)) {
          case UnsignedStatus::Ok:
            break;
          case UnsignedStatus::Empty:
            return invalid("cannot parse integer from empty string");
          case UnsignedStatus::InvalidDigit:
            return invalid("invalid digit found in string");
          case UnsignedStatus::Overflow:
            return invalid("number too large to fit in target type");
        }
        break;
      }
      case CliValueType::Path:
        // An empty path names nothing; refuse it here rather than walk it.
        if (value.empty()) {
          return error(
              fmt::format("a value is required for '{}' but none was supplied", arg_display(arg)));
        }
        break;
      case CliValueType::Text:
        if (!is_valid_utf8(value))
          return error("invalid UTF-8 was detected in one or more arguments");
        break;
      case CliValueType::Flag:
        break;
    }
    // Values accumulate in command-line order; for single-valued options there is at most one,
    // because take_option refuses repeats.
    matches_.values[index].push_back(value);
    return std::nullopt;
  }

  const CliCommand& command_;
  std::span<const std::string> args_;
  std::string bin_name_;
  size_t next_ = 1;
  Matches matches_;
};

// ---- reading the matches into Cli ----

using CliField = std::variant<std::vector<std::string> Cli::*, double Cli::*, uint64_t Cli::*,
                              bool Cli::*, std::string Cli::*, std::optional<uint64_t> Cli::*,
                              std::optional<std::vector<std::string>> Cli::*>;

struct FieldBinding {
  std::string_view id;
  CliField field;
};

// Binds argument ids to Cli members; read_cli matches on the id, so an argument whose id is
// missing here is parsed but never stored. The entry is "directives", matching that argument's id,
// while its long name is "directive".
const std::array<FieldBinding, 24> kFields{{
    {"paths", &Cli::paths},
    {"threshold", &Cli::threshold},
    {"error_threshold", &Cli::error_threshold},
    {"error_thickness", &Cli::error_thickness},
    {"warning_thickness", &Cli::warning_thickness},
    {"escalate_thickness", &Cli::escalate_thickness},
    {"show_info", &Cli::show_info},
    {"repo_root", &Cli::repo_root},
    {"type3_theta", &Cli::type3_theta},
    {"min_size", &Cli::min_size},
    {"max_name_group", &Cli::max_name_group},
    {"kinds", &Cli::kinds},
    {"only", &Cli::only},
    {"no_cross_name", &Cli::no_cross_name},
    {"no_type3", &Cli::no_type3},
    {"patternology", &Cli::patternology},
    {"converge", &Cli::converge},
    {"converge_top", &Cli::converge_top},
    {"pattern_theta", &Cli::pattern_theta},
    {"pattern_support", &Cli::pattern_support},
    {"errors_only", &Cli::errors_only},
    {"json", &Cli::json},
    {"calibrate", &Cli::calibrate},
    {"directives", &Cli::directives},
}};

// Keeps empty pieces: "a,,b" gives "a", "", "b", and an empty value gives one empty string. With
// npos, comma - start exceeds the remaining length and substr clamps it to the end.
std::vector<std::string> split_commas(const std::vector<std::string>& values) {
  std::vector<std::string> pieces;
  for (const std::string& value : values) {
    size_t start = 0;
    while (true) {
      const size_t comma = value.find(',', start);
      pieces.push_back(value.substr(start, comma - start));
      if (comma == std::string::npos) break;
      start = comma + 1;
    }
  }
  return pieces;
}

// Fills one field from its argument's matches; texts were checked by the parser, so they read.
void read_field(Cli& cli, const CliArg& arg, int occurrences,
                const std::vector<std::string>& values, const CliField& field) {
  // The given value of a single-valued option, else its default text.
  const std::optional<std::string> text =
      !values.empty() ? std::optional<std::string>(values.back()) : arg.default_text;
  // Dispatches on the member's type. Single-valued kinds take the last given text or the default
  // text; when neither exists, a double or uint64_t keeps the initializer in Cli, as does a failed
  // parse through value_or. A bool is set by presence alone.
  std::visit(
      [&](auto member) {
        using T = std::remove_reference_t<decltype(cli.*member)>;
        T& out = cli.*member;
        if constexpr (std::is_same_v<T, std::vector<std::string>>) {
          out = arg.split_commas ? split_commas(values) : values;
        } else if constexpr (std::is_same_v<T, std::optional<std::vector<std::string>>>) {
          // Telling "never named" (empty optional) apart from "named" is what lets an absent
          // --only or --kinds mean a default set.
          if (occurrences > 0) {
            out = arg.split_commas ? split_commas(values) : values;
          } else {
            out.reset();
          }
        } else if constexpr (std::is_same_v<T, bool>) {
          out = occurrences > 0;
        } else if constexpr (std::is_same_v<T, double>) {
          if (text) out = parse_float_text(*text).value_or(out);
        } else if constexpr (std::is_same_v<T, uint64_t>) {
          if (text) out = parse_unsigned_text(*text).value_or(out);
        } else if constexpr (std::is_same_v<T, std::optional<uint64_t>>) {
          // max_name_group has no default text, so when it is absent this stays empty, which is
          // the no-cap state.
          out = text ? parse_unsigned_text(*text) : std::nullopt;
        } else {
          static_assert(std::is_same_v<T, std::string>);
          if (text) out = *text;
        }
      },
      field);
}

// Visits every argument against every binding; each argument id is expected to match at most one
// entry of kFields.
Cli read_cli(const CliCommand& command, const Matches& matches) {
  Cli cli;
  for (size_t i = 0; i < command.args.size(); ++i) {
    const CliArg& arg = command.args[i];
    for (const FieldBinding& binding : kFields) {
      if (binding.id == arg.id) {
        read_field(cli, arg, matches.occurrences[i], matches.values[i], binding.field);
      }
    }
  }
  return cli;
}

}  // namespace

// Grammar: an optional sign, then inf, infinity or nan in any case, or a decimal with at least one
// mantissa digit and an optional exponent. "5", "5." and ".5" pass, while "e5", "1e", " 1" and hex
// text fail. The sign is stripped and applied at the end, so "-0" gives -0.0.
std::optional<double> parse_float_text(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
    negative = text[0] == '-';
    text.remove_prefix(1);
  }
  const double sign = negative ? -1.0 : 1.0;
  if (equals_ascii_nocase(text, "inf") || equals_ascii_nocase(text, "infinity")) {
    return sign * std::numeric_limits<double>::infinity();
  }
  if (equals_ascii_nocase(text, "nan")) {
    // copysign makes "-nan" carry a negative sign bit, which a plain multiplication does not
    // guarantee for NaN.
    return std::copysign(std::numeric_limits<double>::quiet_NaN(), sign);
  }
  // digits [ "." digits ] [ ("e" | "E") [sign] digits ], with at least one mantissa digit.
  size_t i = 0;
  size_t mantissa_digits = 0;
  while (i < text.size() && is_digit(text[i])) ++i, ++mantissa_digits;
  if (i < text.size() && text[i] == '.') {
    ++i;
    while (i < text.size() && is_digit(text[i])) ++i, ++mantissa_digits;
  }
  // Rejects "", ".", ".e5", and signs left over from a doubled sign such as "+-1".
  if (mantissa_digits == 0) return std::nullopt;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    size_t exponent_digits = 0;
    while (i < text.size() && is_digit(text[i])) ++i, ++exponent_digits;
    if (exponent_digits == 0) return std::nullopt;
  }
  if (i != text.size()) return std::nullopt;

  double value = 0.0;
  const auto [end, ec] =
      std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::general);
  // The grammar is already checked, so here only range can fail. "1e400" has leading exponent 400
  // and becomes infinity; "1e-400" has -400 and becomes 0.
  if (ec == std::errc::result_out_of_range) {
    // Beyond the range: too large reads as infinity, too small as zero.
    value = leading_exponent(text) >= 0 ? std::numeric_limits<double>::infinity() : 0.0;
  } else if (ec != std::errc{} || end != text.data() + text.size()) {
    return std::nullopt;
  }
  return sign * value;
}

// Same grammar and overflow rule as the parser's Unsigned check, with the reason dropped.
std::optional<uint64_t> parse_unsigned_text(std::string_view text) {
  uint64_t value = 0;
  if (read_unsigned(text, value) != UnsignedStatus::Ok) return std::nullopt;
  return value;
}

std::string format_float_shortest(double value) {
  std::array<char, 64> buffer{};
  const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
  return std::string(buffer.data(), result.ptr);
}

// Sets the name before adding the options; add_cli_options leaves the name untouched, so a caller
// can also apply it to a command that already has a name.
CliCommand build_cli_command() {
  CliCommand command;
  command.name = kName;
  return add_cli_options(std::move(command));
}

// Replaces command.args wholesale. Their order here is the order of the help entries and of
// reading into Cli.
CliCommand add_cli_options(CliCommand command) {
  using T = CliValueType;
  const DefaultTexts& d = default_texts();
  command.group_id = "Cli";

  // Built field by field because it is positional: no long name, the Path type (so an empty path
  // is refused) and repeatable.
  CliArg paths;
  paths.id = "paths";
  paths.value_name = "PATHS";
  paths.value_type = T::Path;
  paths.positional = true;
  paths.repeatable = true;
  paths.help = kHelpPaths;

  CliArg kinds = list_option("kinds", kHelpKinds);
  kinds.long_help = kLongHelpKinds;

  // Repeatable but not split at commas, so a directive holding `{a,b}` alternation stays one
  // value.
  CliArg directives = value_option("directives", 'D', T::Text, std::nullopt, kHelpDirective);
  directives.long_name = "directive";
  directives.value_name = "DIRECTIVE";
  directives.repeatable = true;
  directives.long_help = kLongHelpDirective;

  command.args = {
      std::move(paths),
      value_option("threshold", 't', T::Float, d.threshold, kHelpThreshold),
      value_option("error_threshold", 'e', T::Float, d.error_threshold, kHelpErrorThreshold),
      value_option("error_thickness", '\0', T::Float, d.thickness, kHelpErrorThickness),
      value_option("warning_thickness", '\0', T::Float, d.thickness, kHelpWarningThickness),
      value_option("escalate_thickness", '\0', T::Float, d.thickness, kHelpEscalateThickness),
      flag_option("show_info", kHelpShowInfo),
      value_option("repo_root", '\0', T::Path, ".", kHelpRepoRoot),
      value_option("type3_theta", '\0', T::Float, d.type3_theta, kHelpType3Theta),
      value_option("min_size", '\0', T::Unsigned, d.min_size, kHelpMinSize),
      value_option("max_name_group", '\0', T::Unsigned, std::nullopt, kHelpMaxNameGroup),
      std::move(kinds),
      list_option("only", kHelpOnly),
      flag_option("no_cross_name", kHelpNoCrossName),
      flag_option("no_type3", kHelpNoType3),
      flag_option("patternology", kHelpPatternology),
      flag_option("converge", kHelpConverge),
      value_option("converge_top", '\0', T::Unsigned, d.converge_top, kHelpConvergeTop),
      value_option("pattern_theta", '\0', T::Float, d.pattern_theta, kHelpPatternTheta),
      value_option("pattern_support", '\0', T::Unsigned, d.pattern_support, kHelpPatternSupport),
      flag_option("errors_only", kHelpErrorsOnly),
      flag_option("json", kHelpJson),
      flag_option("calibrate", kHelpCalibrate),
      std::move(directives),
  };
  command.about = kAbout;
  command.version = kVersion;
  return command;
}

// The stop, when present, wins; read_cli runs only after a parse with no error and no help or
// version request.
CliParse parse_cli(const CliCommand& command, std::span<const std::string> args) {
  Parser parser(command, args);
  if (std::optional<CliStop> stop = parser.run()) return *std::move(stop);
  return read_cli(command, parser.matches());
}

CliParse parse_cli(const CliCommand& command, int argc, const char* const* argv) {
  std::vector<std::string> args;
  // A negative argc counts as no arguments; each argv string is copied into the vector.
  args.reserve(static_cast<size_t>(std::max(argc, 0)));
  for (int i = 0; i < argc; ++i) args.emplace_back(argv[i]);
  return parse_cli(command, args);
}

// The name column is as wide as the widest entry across both sections, and each text starts two
// columns after it.
std::string render_short_help(const CliCommand& command, std::string_view bin_name) {
  const HelpSections sections = help_sections(command, false);
  size_t width = 0;
  for (const auto* section : {&sections.arguments, &sections.options}) {
    for (const HelpEntry& entry : *section) width = std::max(width, entry.column.size());
  }
  // Names in one column, texts beside them in a second.
  const auto render = [&](const std::vector<HelpEntry>& entries) {
    std::string out;
    for (const HelpEntry& entry : entries) {
      std::string text = wrap_indented(entry.text, width + 2);
      if (entry.default_text) {
        // The default stays whole: after the last line when it fits, else on a line of its own.
        const std::string suffix = fmt::format("[default: {}]", *entry.default_text);
        // Without a newline, the text sits on the first line, which starts at column width+2.
        // Otherwise the last line already carries its pad, so its own width is its end column.
        const size_t newline = text.rfind('\n');
        const size_t end_column = newline == std::string::npos
                                      ? width + 2 + display_width(text)
                                      : display_width(std::string_view(text).substr(newline + 1));
        text += end_column + 1 + display_width(suffix) <= kHelpWidth
                    ? " " + suffix
                    : "\n" + std::string(width + 2, ' ') + suffix;
      }
      // Pads the name to the column width, then two blanks, matching the width+2 indent given to
      // wrap_indented.
      out += fmt::format("{:<{}}  {}\n", entry.column, width, text);
    }
    return out;
  };
  return fmt::format("{}Arguments:\n{}\nOptions:\n{}", help_head(command, bin_name),
                     render(sections.arguments), render(sections.options));
}

// The default is a paragraph of its own after an empty line. Entries are separated by an empty
// line, which the first entry does not get.
std::string render_long_help(const CliCommand& command, std::string_view bin_name) {
  const HelpSections sections = help_sections(command, true);
  // Names on a line of their own, the text indented below, entries apart by an empty line.
  const auto render = [&](const std::vector<HelpEntry>& entries) {
    std::string out;
    for (size_t i = 0; i < entries.size(); ++i) {
      const HelpEntry& entry = entries[i];
      std::string text = entry.text;
      if (entry.default_text) text += fmt::format("\n\n[default: {}]", *entry.default_text);
      if (i > 0) out += '\n';
      // Ten blanks place the first text line; wrap_indented pads each later line by the same
      // kLongIndent.
      out += fmt::format("{}\n{:{}}{}\n", entry.column, "", kLongIndent,
                         wrap_indented(text, kLongIndent));
    }
    return out;
  };
  return fmt::format("{}Arguments:\n{}\nOptions:\n{}", help_head(command, bin_name),
                     render(sections.arguments), render(sections.options));
}

// Printed for -V or --version with exit code 0, as "<name> <version>" and a newline.
std::string render_version(const CliCommand& command) {
  return fmt::format("{} {}\n", command.name, command.version);
}

}  // namespace quorvel::pipeline
