// End to end: the ts_dump tool on the fixture files, against its expected
// output (checked against typescript-estree when it was written; byte
// offsets count the UTF-8 BOM of unicode.ts).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

namespace {

// Runs the command through the shell and returns everything it writes to standard output, read in
// 64 KiB chunks. A failed popen gives an empty string, and the exit status is never checked.
std::string run(const std::string& command) {
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return out;
  char buf[65536];
  std::size_t n;
  while ((n = fread(buf, 1, sizeof buf, pipe)) > 0) out.append(buf, n);
  pclose(pipe);
  return out;
}

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// The tool runs from the fixtures directory, so its file names are relative. Every expected line
// must be matched in order: a missing output line stops the test, and any output after the last
// expected line fails it.
TEST(TsDump, FixtureTreesMatchTheExpectedDump) {
  const std::string dir = std::string(QUORVEL_SOURCE_DIR) + "/tests/ts_canon/parse";
  const std::string tool = std::string(QUORVEL_BINARY_DIR) + "/tools/ts_dump/ts_dump";
  const std::string files = "broken.ts decl.d.ts module.mts shapes.ts unicode.ts view.tsx";
  std::string got = run("cd '" + dir + "/fixtures' && '" + tool + "' --no-parens " + files);
  std::string want = read_file(dir + "/expected_dump.jsonl");
  ASSERT_FALSE(want.empty());
  std::istringstream g(got), w(want);
  std::string gl, wl;
  int line = 0;
  while (std::getline(w, wl)) {
    ++line;
    ASSERT_TRUE(std::getline(g, gl)) << "missing line " << line;
    EXPECT_EQ(gl, wl) << "line " << line;
  }
  EXPECT_FALSE(std::getline(g, gl)) << "extra output";
}

// Without --no-parens the dump keeps ParenthesizedExpression nodes. The list names one existing
// and one missing file, and each gets exactly one output line, the missing one with ok false and a
// null ast.
TEST(TsDump, ListFileAndParenthesesOption) {
  const std::string dir = std::string(QUORVEL_SOURCE_DIR) + "/tests/ts_canon/parse/fixtures";
  const std::string tool = std::string(QUORVEL_BINARY_DIR) + "/tools/ts_dump/ts_dump";
  std::string list = ::testing::TempDir() + "ts_dump_list.txt";
  {
    std::ofstream out(list);
    out << dir << "/shapes.ts\n" << dir << "/missing.ts\n";
  }
  std::string got = run("'" + tool + "' --list '" + list + "'");
  EXPECT_NE(got.find("\"type\":\"ParenthesizedExpression\""), std::string::npos);
  EXPECT_NE(got.find("{\"file\":\"" + dir + "/missing.ts\",\"ok\":false,\"ast\":null"),
            std::string::npos);
  EXPECT_EQ(std::count(got.begin(), got.end(), '\n'), 2);
}

}  // namespace
