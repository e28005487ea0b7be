// Prints, one per line, the files of a list that the Rust parser accepts (readable, valid
// UTF-8, no syntax error).
//
//   rs_parse_ok FILE... | rs_parse_ok @LIST
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "core/frontend.h"
#include "core/text.h"
#include "rs_canon/parse/parser.h"

int main(int argc, char** argv) {
  std::vector<std::string> files;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a.starts_with("@")) {
      std::ifstream in(a.substr(1));
      for (std::string line; std::getline(in, line);) {
        if (!line.empty()) files.push_back(line);
      }
    } else {
      files.push_back(a);
    }
  }
  bool verbose = std::getenv("RS_PARSE_OK_VERBOSE") != nullptr;
  for (const std::string& f : files) {
    auto bytes = quorvel::core::read_file_bytes(f);
    if (!bytes || !quorvel::core::is_valid_utf8(*bytes)) continue;
    rs_canon::ParseResult r = rs_canon::parse_file_diag(*bytes);
    if (r.tree) {
      std::printf("%s\n", f.c_str());
    } else if (verbose) {
      std::fprintf(stderr, "%s:%u: %s\n", f.c_str(), r.error_offset, r.error.c_str());
    }
  }
  return 0;
}
