// The command line: the command's definition, its parser, its help texts and the parsed `Cli`.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace quorvel::pipeline {

// How the parser reads an argument's value.
enum class CliValueType : uint8_t {
  Float,     // anything that reads as a 64-bit float, no range check
  Unsigned,  // optional "+", then decimal digits, within 64 bits
  Path,      // operating-system bytes, kept as given (need not be UTF-8)
  Text,      // any UTF-8 text, the empty text included
  Flag,      // no value; present means true
};

// One argument of the command.
struct CliArg {
  std::string id;          // also the `Cli` field it fills
  std::string long_name;   // without "--"; empty for the positional
  char short_name = '\0';  // '\0' when it has none
  std::string value_name;  // empty for flags
  CliValueType value_type = CliValueType::Flag;
  bool positional = false;                  // the one positional takes one or more values
  bool repeatable = false;                  // values of all occurrences accumulate
  bool split_commas = false;                // each occurrence splits into pieces at ","
  std::optional<std::string> default_text;  // shown as "[default: ...]" and read when absent
  std::string help;
  std::string long_help;  // shown by --help instead of `help`; empty: none
};

// The command `quorvel`, as the parser and the help renderer see it.
struct CliCommand {
  std::string name;
  std::string version;
  std::string about;
  std::string group_id;      // every argument belongs to this one group
  std::vector<CliArg> args;  // in `Cli` field order, which is also the help order
};

// The parsed command line, one field per argument, in argument order.
struct Cli {
  std::vector<std::string> paths;  // at least one after a successful parse
  double threshold = 0.5;
  double error_threshold = 0.85;
  double error_thickness = 0.0;
  double warning_thickness = 0.0;
  double escalate_thickness = 0.0;
  bool show_info = false;
  std::string repo_root = ".";
  double type3_theta = 0.7;
  uint64_t min_size = 2;
  std::optional<uint64_t> max_name_group;
  std::optional<std::vector<std::string>> kinds;  // absent unless --kinds occurs
  std::optional<std::vector<std::string>> only;   // absent unless --only occurs
  bool no_cross_name = false;
  bool no_type3 = false;
  bool patternology = false;
  bool converge = false;
  uint64_t converge_top = 50;
  double pattern_theta = 0.85;
  uint64_t pattern_support = 3;
  bool errors_only = false;
  bool json = false;
  bool calibrate = false;
  std::vector<std::string> directives;
};

// A parse that ends the run: help or version (exit code 0, `text` goes to standard output) or a
// usage error (exit code 2, `text` goes to standard error). `text` is written as is: it ends
// with its own newline.
struct CliStop {
  int exit_code = 0;
  std::string text;
};

using CliParse = std::variant<Cli, CliStop>;

// The finished command: a bare command named "quorvel" handed to `add_cli_options`.
CliCommand build_cli_command();

// Adds the group, the 24 arguments and the about and version texts to `command`.
CliCommand add_cli_options(CliCommand command);

// Parses the process arguments; args[0] is the program path, whose file name the usage line
// shows. Never exits: help, version and usage errors come back as a `CliStop`.
CliParse parse_cli(const CliCommand& command, std::span<const std::string> args);

// The same, for the arguments as `main` receives them.
CliParse parse_cli(const CliCommand& command, int argc, const char* const* argv);

// The two levels of help: `-h` shows every argument's help text, `--help` the long help texts
// where an argument has one.
std::string render_short_help(const CliCommand& command, std::string_view bin_name);
std::string render_long_help(const CliCommand& command, std::string_view bin_name);

// The one line `--version` prints, newline included.
std::string render_version(const CliCommand& command);

// A 64-bit float: optional sign, then decimal digits with an optional fraction and exponent,
// or "inf", "infinity", "nan" in any letter case. Nothing else, no surrounding blanks.
std::optional<double> parse_float_text(std::string_view text);

// An unsigned 64-bit integer: optional "+", one or more decimal digits, nothing else.
std::optional<uint64_t> parse_unsigned_text(std::string_view text);

// The shortest decimal text that reads back as `value` ("0", "0.5", "0.85").
std::string format_float_shortest(double value);

}  // namespace quorvel::pipeline
