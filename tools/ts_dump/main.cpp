// ts_dump [--no-parens] FILE...
// ts_dump [--no-parens] --list LISTFILE   (one path per line)
//
// Prints one JSON line per file: {"file":..,"ok":..,"ast":..}, where "ok"
// tells whether the parse succeeded and "ast" is the Program (null when the
// parse gave up or the file could not be read).
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "ts_canon/parse/dump.h"
#include "ts_canon/parse/parser.h"

namespace {

// Writes one JSON line per input path to stdout, building each by hand into a string that is
// reused between files. The line holds the path, whether the TypeScript parse succeeded and the
// dumped Program. The source type is taken from the path, with a default SourceType when the path
// gives none, and --no-parens drops parentheses from the dump. An unreadable file or a parse that
// gave up yields ok false and ast null, plus an error string where one is known.
void put_json_string(std::string& out, const std::string& s) {
  out += '"';
  for (unsigned char c : s) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04x", c);
      out += buf;
    } else {
      out += static_cast<char>(c);
    }
  }
  out += '"';
}

void dump_file(const std::string& path, const ts_canon::DumpOptions& opts, std::string& out) {
  out.clear();
  out += "{\"file\":";
  put_json_string(out, path);
  std::ifstream in(path, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  // The stream state is checked after the read, so a file that cannot be opened is reported as
  // unreadable.
  if (!in) {
    out += ",\"ok\":false,\"ast\":null,\"error\":\"unreadable\"}\n";
    return;
  }
  std::string text = ss.str();
  ts_canon::SourceType st = ts_canon::source_type_from_path(path).value_or(ts_canon::SourceType{});
  ts_canon::Arena arena;
  ts_canon::ParseResult r = ts_canon::parse_typescript(text, st, arena);
  if (r.gave_up) {
    out += ",\"ok\":false,\"ast\":null";
    // Only the first diagnostic is reported, as "offset: message".
    if (!r.diagnostics.empty()) {
      out += ",\"error\":";
      put_json_string(out,
                      std::to_string(r.diagnostics[0].start) + ": " + r.diagnostics[0].message);
    }
    out += "}\n";
    return;
  }
  out += ",\"ok\":true,\"ast\":";
  ts_canon::dump_json(r.program, out, opts);
  out += "}\n";
}

}  // namespace

int main(int argc, char** argv) {
  ts_canon::DumpOptions opts;
  std::vector<std::string> files;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--no-parens") {
      opts.drop_parentheses = true;
    } else if (a == "--list" && i + 1 < argc) {
      std::ifstream list(argv[++i]);
      if (!list) {
        std::cerr << "ts_dump: cannot read " << argv[i] << "\n";
        return 2;
      }
      std::string line;
      while (std::getline(list, line))
        if (!line.empty()) files.push_back(line);
    } else {
      files.push_back(a);
    }
  }
  std::string out;
  for (const std::string& f : files) {
    dump_file(f, opts, out);
    std::fwrite(out.data(), 1, out.size(), stdout);
  }
  return 0;
}
