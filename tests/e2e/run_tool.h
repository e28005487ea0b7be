// Runs the built quorvel binary as a child process and captures what it prints.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace quorvel::testing {

struct RunResult {
  std::string out;
  std::string err;
  int status = -1;         // exit code, or 128 + signal
  bool timed_out = false;  // killed after the time limit
};

// Limits of one run: a time after which the child is killed (0: none), and a file that stands
// for standard input in place of the text.
struct RunLimits {
  int timeout_ms = 0;
  std::string stdin_path;
};

// `env` entries are added to (or, with a null-like "\x01unset" value, removed from) the
// environment of the child; `stdin_text` is fed on its standard input.
RunResult run_quorvel(const std::vector<std::string>& args,
                      const std::map<std::string, std::string>& env = {},
                      const std::string& stdin_text = "", const std::string& cwd = "",
                      const RunLimits& limits = {});

// The same for any program: `args` excludes the program itself.
RunResult run_program(const std::string& program, const std::vector<std::string>& args,
                      const std::map<std::string, std::string>& env = {},
                      const std::string& stdin_text = "", const std::string& cwd = "",
                      const RunLimits& limits = {});

// quorvel over `tree` (its own repo root, infos shown) once with each set of passes a stress
// test goes through: the default run, the advisory passes, and every kind with lenses as JSON.
std::vector<RunResult> run_through_every_pass(const std::string& tree);

// `s` written `n` times over.
std::string repeat(const std::string& s, int n);

std::string quorvel_binary();
std::string fixture_dir(const std::string& name);

}  // namespace quorvel::testing
