// The import map of a file and the reach sets of its definitions.
#include "ts_canon/imports.h"

#include <gtest/gtest.h>

#include <map>

#include "ts_test_util.h"

namespace ts_canon {
namespace {

// Parses the text and returns an empty map when no program comes back. Otherwise it builds the
// file's import map, stores it in an ImportMap, and copies each shared value into a plain std::map
// for comparison.
std::map<std::string, std::string> import_map(std::string_view text, std::string_view path) {
  auto p = testing::parse(text);
  std::map<std::string, std::string> out;
  if (p->program == nullptr) return out;
  ImportMap map;
  insert_ts_import_entry(map, build_ts_import_map(*p->program, path));
  for (const auto& [k, v] : map) out[k] = *v;
  return out;
}

using Map = std::map<std::string, std::string>;

// Relative specifiers are joined to the file's directory with dots, so './util/text' from
// src/app/main.ts gives src.app.util.text, and a named import then appends its imported name. Bare
// specifiers stay as written. Side-effect imports, import-equals and re-exports bind no name.
TEST(TsImports, SpecifiersResolveAgainstTheFilePath) {
  EXPECT_EQ(import_map("import React from 'react';\n"
                       "import { useState as us } from 'react';\n"
                       "import * as fs from 'node:fs';\n"
                       "import { format } from './util/text';\n"
                       "import lib from '../lib';\n"
                       "import deep from 'lib/sub/deep';\n"
                       "import './side-effect';\n"
                       "import { 'quoted name' as q } from './q';\n"
                       "import type { T } from './types.js';\n"
                       "import x = require('old');\n"
                       "export { y } from './re';\n",
                       "src/app/main.ts"),
            (Map{{"React", "react"},
                 {"us", "react.useState"},
                 {"fs", "node:fs"},
                 {"format", "src.app.util.text.format"},
                 {"lib", "src.lib"},
                 {"deep", "lib.sub.deep"},
                 {"q", "src.app.q.quoted name"},
                 {"T", "src.app.types.js.T"}}));
}

// A backslash is not a directory separator, so the backslashed path has no directory and './util'
// gives util. A bare 'pkg//' keeps its two empty segments, but a relative './util//' does not.
// When one name is imported twice, the later import wins.
TEST(TsImports, PathEdgeCases) {
  EXPECT_EQ(import_map("import x from '../x';", "a.ts"), (Map{{"x", "x"}}));
  EXPECT_EQ(import_map("import u from './util';", "./src/a.ts"), (Map{{"u", "..src.util"}}));
  EXPECT_EQ(import_map("import u from './util';", "/home/u/a.ts"), (Map{{"u", ".home.u.util"}}));
  EXPECT_EQ(import_map("import u from './util';", "src\\app\\main.ts"), (Map{{"u", "util"}}));
  EXPECT_EQ(import_map("import p from 'pkg//';", "a.ts"), (Map{{"p", "pkg.."}}));
  EXPECT_EQ(import_map("import u from './util//';", "a.ts"), (Map{{"u", "util"}}));
  EXPECT_EQ(import_map("import a from 'one'; import a from 'two';", "a.ts"), (Map{{"a", "two"}}));
  // A module specifier the parser recovers as an expression names no module (it once crashed).
  EXPECT_EQ(
      import_map("import { a } from- './x';\nimport b from ('./y');\nimport c from './z';", "a.ts"),
      (Map{{"c", "z"}}));
  // A call or a number as specifier binds nothing.
  EXPECT_EQ(import_map("import a from f(a);\nimport {b} from 1;", "a.ts"), Map{});
}

// Names match as whole tokens within each item, and each path is listed once in byte order. Both
// fs and nfs give node:fs, listed once. React.x sorts before node:fs because uppercase comes
// first, and ünïcode does not match ünï.
TEST(TsImports, ReachSetsHoldTheUsedNamesPathsOnceInByteOrder) {
  ImportMap map;
  insert_ts_import_entry(map, {{"React", "react"},
                               {"fs", "node:fs"},
                               {"nfs", "node:fs"},
                               {"x", "React.x"},
                               {"Call", "odd"},
                               {"ünï", "uni"}});
  std::vector<quorvel::core::StmtItem> stream{
      {"Func('_fn', Params(), 'async=false')", 0},
      {"Expr(Call(Member(Id('fs'), 'read', ''), '', [Id('nfs'), Id('x')]))", 1},
      {"Expr(Call(Id('React'), '', [Id('fs')]))", 1},
      {"Expr(Id('ünïcode'), Id('ünï'))", 1}};
  std::vector<std::string> got;
  for (const auto& p : compute_ts_reach_set(stream, map)) got.push_back(*p);
  // "Call" is a label of the canonical text, and an import binds that name too.
  EXPECT_EQ(got, (std::vector<std::string>{"React.x", "node:fs", "odd", "react", "uni"}));
  EXPECT_TRUE(compute_ts_reach_set(stream, ImportMap{}).empty());
  // Tokens never run across two items.
  ImportMap ab;
  insert_ts_import_entry(ab, {{"ab", "joined"}});
  EXPECT_TRUE(compute_ts_reach_set({{"x a", 1}, {"b y", 1}}, ab).empty());
}

}  // namespace
}  // namespace ts_canon
