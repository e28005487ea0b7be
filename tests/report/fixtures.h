// Small builders and helpers shared by the report tests.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "core/finding.h"
#include "core/kind.h"

namespace quorvel::report::testing {

inline core::Finding make_finding(const core::KindSpec& kind, std::string_view pass,
                                  core::Severity severity, std::string name,
                                  std::optional<double> min_sim, double thickness, uint64_t loc,
                                  uint64_t args, std::vector<core::Member> members) {
  core::Finding f;
  f.kind = &kind;
  f.pass = pass;
  f.severity = severity;
  f.name = std::move(name);
  f.min_sim = min_sim;
  f.thickness = thickness;
  f.loc = loc;
  f.args = args;
  f.members = std::move(members);
  return f;
}

// A fresh directory under the system temp dir, removed with the object.
class TempDir {
 public:
  TempDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "qvl-report-XXXXXX").string();
    path_ = ::mkdtemp(tmpl.data());
    path_ = std::filesystem::canonical(path_);
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  const std::filesystem::path& path() const { return path_; }
  std::string str() const { return path_.string(); }

  // Creates the file (and its directories) and returns its path text.
  std::string touch(const std::string& rel) const {
    std::filesystem::path p = path_ / rel;
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p) << "x\n";
    return p.string();
  }

 private:
  std::filesystem::path path_;
};

// Changes the working directory for one scope.
class ScopedCwd {
 public:
  explicit ScopedCwd(const std::filesystem::path& dir) : old_(std::filesystem::current_path()) {
    std::filesystem::current_path(dir);
  }
  ~ScopedCwd() { std::filesystem::current_path(old_); }

 private:
  std::filesystem::path old_;
};

// The python3 interpreter used to check JSON texts, or empty when none is found.
inline std::string find_python() {
  const char* env = std::getenv("QUORVEL_PYTHON");
  if (env && *env) return env;
  if (std::system("python3 -c 'import json' >/dev/null 2>&1") == 0) return "python3";
  return {};
}

// Runs `python -c script` with `input` on standard input; returns its standard
// output, or nullopt when it exits non-zero.
inline std::optional<std::string> run_python(const std::string& python, const std::string& script,
                                             const std::string& input) {
  namespace fs = std::filesystem;
  const fs::path dir = fs::temp_directory_path();
  const std::string stamp = std::to_string(::getpid()) + "-" + std::to_string(std::rand());
  const fs::path in = dir / ("qvl-json-in-" + stamp);
  const fs::path py = dir / ("qvl-json-py-" + stamp + ".py");
  std::ofstream(in, std::ios::binary) << input;
  std::ofstream(py) << script;
  const std::string cmd = python + " '" + py.string() + "' < '" + in.string() + "'";
  std::string out;
  FILE* pipe = ::popen(cmd.c_str(), "r");
  if (!pipe) return std::nullopt;
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, pipe)) > 0) out.append(buf, n);
  const int status = ::pclose(pipe);
  fs::remove(in);
  fs::remove(py);
  if (status != 0) return std::nullopt;
  return out;
}

// Python that reads one JSON document from standard input, refuses duplicate
// keys, and prints every object's keys in document order, one object per line
// ("a,b,c"), depth first; then "OK".
inline const char* kKeyOrderScript = R"PY(
import json, sys
orders = []
def hook(pairs):
    keys = [k for k, _ in pairs]
    if len(keys) != len(set(keys)):
        sys.exit("duplicate key in " + repr(keys))
    orders.append(",".join(keys))
    return dict(pairs)
data = sys.stdin.buffer.read().decode("utf-8")
json.loads(data, object_pairs_hook=hook)
for o in orders:
    print(o)
print("OK")
)PY";

}  // namespace quorvel::report::testing
