// Rust items as definitions: kinds, qualified names, stub bodies, texts, positions, argument
// counts, duplicates; and the front end over files.
#include "rs_canon/extract.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "core/kind.h"
#include "rs_canon/frontend.h"
#include "rs_test_util.h"

namespace rs_canon {
namespace {

using quorvel::core::Def;

// Every definition carries this shared path as its file, which
// DefinitionFieldsAndCanonicalMaterial compares against.
const quorvel::core::SharedStr kPath = quorvel::core::make_shared_str("src/lib.rs");

// Passing no kind list asks for the default kinds only, so no lens definitions appear in these
// results.
std::vector<Def> defs_of(std::string_view text) {
  return extract_rs_defs(text, kPath, std::nullopt);
}

// "kind name line:col args" per definition.
std::vector<std::string> summary(const std::vector<Def>& defs) {
  // Lines and columns are zero-based, as the expectations show: the first item of a source is at
  // 0:0.
  std::vector<std::string> out;
  for (const Def& d : defs) {
    out.push_back(std::string(d.kind->id) + " " + d.name + " " + std::to_string(d.line) + ":" +
                  std::to_string(d.col) + " " + std::to_string(d.args));
  }
  return out;
}

TEST(RsExtract, ItemWalkNamesKindsOrderAndArguments) {
  auto defs = defs_of(R"(mod outer {
    mod inner { fn work(a: u8, (b, c): (u8, u8)) -> u8 { a + b + c } }
}
mod elsewhere;
struct Wrapper<T>(T);
impl<T> Wrapper<T> { fn get(&self) -> &T { &self.0 } fn stub(&self) {} }
impl<'a> Handler for &'a mut Server { fn handle(&self, req: Request) { req.send(); } }
impl Handler for (A, B) { fn handle(&self) { f(); } }
impl dyn Handler { fn handle(&self) { g(); } }
trait Shape { fn area(&self) -> f64; fn name(&self) -> String { todo!() } fn show(&self) { print(self.name()); } }
enum E { A }
union U { a: u8 }
type Alias = u8;
const MAX_LEN: usize = 3;
static mut COUNTER: u32 = 0;
const max_len: usize = 3;
const _: () = ();
const _: () = ();
use std::fmt;
extern crate alloc;
macro_rules! m { () => {} }
fn Wrapper() -> u8 { f() }
)");
  std::vector<std::string> want = {
      "functions outer::inner::work 1:16 2",
      "classes Wrapper 4:0 0",
      "methods Wrapper::get 5:21 0",
      "methods Server::handle 6:38 1",
      "methods <ty>::handle 7:26 0",
      "interfaces Shape 9:0 0",
      "methods Shape::show 9:74 0",
      "classes E 10:0 0",
      "classes U 11:0 0",
      "type-aliases Alias 12:0 0",
      "constants MAX_LEN 13:0 0",
      "constants COUNTER 14:0 0",
      "constants _ 16:0 0",
      "functions Wrapper 21:0 0",
  };
  EXPECT_EQ(summary(defs), want);
}

TEST(RsExtract, DefinitionFieldsAndCanonicalMaterial) {
  auto defs = defs_of(
      "pub struct P { x: u8 }\n\nfn add(a: i32, b: i32) -> i32 {\n\n  a + b\n}\n"
      "type T = u8;\n");
  // Three items give three definitions; the blank lines between them produce nothing.
  ASSERT_EQ(defs.size(), 3u);
  const Def& s = defs[0];
  EXPECT_EQ(s.text_orig, "pub struct P { x: u8 }");
  EXPECT_EQ(s.cluster_canonical, "Struct('P', g0, Named(Field('x', Ty('u8', ))))");
  EXPECT_FALSE(s.analysis.has_value());
  const Def& f = defs[1];
  EXPECT_EQ(f.lang, "rs");
  EXPECT_EQ(f.file, kPath);
  EXPECT_EQ(f.text_orig, "fn add(a: i32, b: i32) -> i32 {\n\n  a + b\n}");
  // loc is 3 for a four-line text with one blank line. line is zero-based, so the fn on the third
  // line reports 2.
  EXPECT_EQ(f.loc, 3u);
  EXPECT_EQ(f.line, 2u);
  ASSERT_TRUE(f.analysis.has_value());
  EXPECT_EQ(f.analysis->dialect, quorvel::core::Dialect::Rust);
  EXPECT_EQ(f.analysis->size, 14u);
  // Parameters a and b appear as _v0 and _v1 in the canonical lines, so renaming them leaves this
  // text unchanged.
  EXPECT_EQ(f.analysis->type3_lines,
            std::vector<std::string>{"Tail(Bin(Path('_v0'), '+', Path('_v1')))"});
  EXPECT_EQ(f.stmt_stream.size(), 2u);
  EXPECT_TRUE(f.cluster_canonical->starts_with("Func('add', "));
  // The struct gets a cluster text but no analysis, and the type alias gets neither.
  EXPECT_FALSE(defs[2].cluster_canonical.has_value());
}

TEST(RsExtract, StubBodies) {
  struct Case {
    const char* body;
    bool trivial;
  } cases[] = {
      {"", true},
      {"todo!()", true},
      {"0", true},
      {"false", true},
      {"None", true},
      {"Self", true},
      {"x::<u8>", true},
      {"return;", true},
      {"return a::b", true},
      {"return unimplemented!()", true},
      {"write!(f, \"x\")", true},
      {"std::panic!(\"x\")", true},
      {"1; 2", true},
      {"todo!();", false},
      {"-1", false},
      {"()", false},
      {"(0)", false},
      {"Vec::new()", false},
      {"self.x", false},
      {"a::b", false},
      {"::a", false},
      {"<T>::a", false},
      {"let x = 1;", false},
      {";", false},
      {"fn g() {}", false},
      {"m! { }", false},
      {"println!(\"x\")", false},
      {"return f()", false},
  };
  for (const Case& c : cases) {
    std::string src = "fn f() { " + std::string(c.body) + " }";
    auto tree = testing::parse_ok(src);
    // A source the parser rejects is skipped, and that case then asserts nothing.
    if (!tree) continue;
    const ast::ItemFn* fn = testing::first_fn(*tree);
    EXPECT_EQ(is_trivial_rs_body(*fn->body), c.trivial) << c.body;
    // Since f is the only item, a trivial body must also mean the extractor returns no definition
    // at all.
    EXPECT_EQ(defs_of(src).empty(), c.trivial) << c.body;
  }
}

TEST(RsExtract, TextStartsAfterOuterAttributesDocsAndComments) {
  auto defs = defs_of(
      "/// Docs.\n#[inline]\n#[cfg(test)]\n\n// a comment\n/*/ x */  pub(crate) "
      "async fn f() { g() }\n"
      "#[test] fn t() {\n    #![allow(unused)]\n    g()\n}\n"
      "fn u() {\n    #![allow(unused)]\n    g()\n}\n");
  ASSERT_EQ(defs.size(), 3u);
  EXPECT_EQ(defs[0].text_orig, "pub(crate) async fn f() { g() }");
  EXPECT_EQ(defs[0].line, 5u);
  EXPECT_EQ(defs[0].col, 10u);
  // Inner attributes of the body are not where the text starts.
  EXPECT_EQ(defs[1].text_orig, "fn t() {\n    #![allow(unused)]\n    g()\n}");
  // Column 8 is the length of `#[test] `, the outer attribute before fn t on the same line.
  EXPECT_EQ(defs[1].col, 8u);
  EXPECT_EQ(defs[2].text_orig, "fn u() {\n    #![allow(unused)]\n    g()\n}");
}

TEST(RsExtract, SkipRsTrivia) {
  // The result is the index of the first byte that is neither whitespace nor comment. An
  // unterminated comment runs to the end, giving 7 for both open cases, and a lone slash is not
  // trivia, so the scan stops at it.
  EXPECT_EQ(skip_rs_trivia(" \t\r\n\f x", 0), 6u);
  EXPECT_EQ(skip_rs_trivia("// c\n x", 0), 6u);
  EXPECT_EQ(skip_rs_trivia("/*/ x */y", 0), 8u);
  EXPECT_EQ(skip_rs_trivia("/* open", 0), 7u);
  EXPECT_EQ(skip_rs_trivia("// open", 0), 7u);
  EXPECT_EQ(skip_rs_trivia("  /", 0), 2u);
  EXPECT_EQ(skip_rs_trivia("/ x", 0), 0u);
}

TEST(RsExtract, PositionsIndexTheTextAsReadAfterAMarkOrAShebang) {
  auto bom = defs_of(
      "\xEF\xBB\xBF"
      "fn f() { g() }");
  ASSERT_EQ(bom.size(), 1u);
  EXPECT_EQ(bom[0].col, 1u);  // the mark is one character of line 0
  EXPECT_EQ(bom[0].text_orig, "fn f() { g() }");
  auto shebang = defs_of("#!/usr/bin/env run-cargo-script\nfn f() { g() }");
  ASSERT_EQ(shebang.size(), 1u);
  EXPECT_EQ(shebang[0].line, 1u);
  EXPECT_EQ(shebang[0].text_orig, "fn f() { g() }");
  auto inner = defs_of("#![allow(x)]\nfn f() { g() }");
  ASSERT_EQ(inner.size(), 1u);
  EXPECT_EQ(inner[0].line, 1u);
}

TEST(RsExtract, FirstDefinitionOfAKindAndNameWins) {
  auto defs = defs_of(R"(struct Point;
impl fmt::Display for Point { fn fmt(&self, f: &mut F) -> R { write!(f, "a"); Ok(()) } }
impl fmt::Debug for Point { fn fmt(&self, f: &mut F) -> R { write!(f, "b"); Ok(()) } }
#[cfg(unix)] fn os() -> u8 { f(1) }
#[cfg(not(unix))] fn os() -> u8 { f(2) }
fn Point() { g() }
)");
  // Display's fmt is kept and Debug's dropped, since both are Point::fmt methods. The cfg(unix) os
  // is kept at column 13, after `#[cfg(unix)] `. fn Point survives beside struct Point because its
  // kind differs.
  EXPECT_EQ(summary(defs),
            (std::vector<std::string>{"classes Point 0:0 0", "methods Point::fmt 1:30 1",
                                      "functions os 3:13 0", "functions Point 5:0 0"}));
  EXPECT_NE(defs[1].text_orig.find("\"a\""), std::string::npos);
}

TEST(RsExtract, SyntaxErrorAnywhereYieldsNothing) {
  // One malformed function discards the whole file, including the well-formed ok before it.
  EXPECT_TRUE(defs_of("fn ok() { f() }\nfn broken( { }\n").empty());
  EXPECT_TRUE(defs_of("").empty());
  // A source with only a comment, a use and a macro_rules parses, but none of its items becomes a
  // definition.
  EXPECT_TRUE(defs_of("// only a comment\nuse a::b;\nmacro_rules! m { () => {} }\n").empty());
}

using testing::on_small_stack;

// Operator and postfix chains have no nesting limit, so every walk of them, the parser's
// checks of `let` in conditions included, must loop rather than recurse. The inputs come from
// fuzzing; each must yield its one function with every kind and lens requested.
TEST(RsExtract, LongChainsInConditionsNeitherCrashNorRecurse) {
  // Requesting every kind, lenses included, sends each chain through every walk, not only the
  // parser's.
  const quorvel::core::RequestedKinds all = std::vector<std::string>{
      "functions", "methods", "classes", "interfaces", "constants", "type-aliases", "lenses"};
  struct Case {
    const char* head;
    const char* link;
    const char* tail;
  };
  const Case cases[] = {
      {"fn f() { if a", " && a", " {} }"},
      {"fn f() { if let a = b", " && let a = b", " {} }"},
      {"fn f() { if 1", " + 1", " {} }"},
      {"fn f() { while a", ".b()", " {} }"},
      {"fn f() { match a { _ if a", " && a", " => 1 } }"},
      {"fn f() { let x = a", ".map(|x| x)", "; }"},
  };
  for (const Case& c : cases) {
    std::string src = c.head;
    // One hundred thousand links of the same operator or postfix form build one flat chain inside
    // the condition or expression.
    for (int i = 0; i < 100000; ++i) src += c.link;
    src += c.tail;
    std::vector<std::string> names;
    on_small_stack([&] {
      for (const Def& d : extract_rs_defs(src, kPath, all)) {
        names.push_back(std::string(d.kind->id) + " " + d.name);
      }
    });
    // Each function's lens definition comes just before its function definition.
    EXPECT_EQ(names, (std::vector<std::string>{"lenses f", "functions f"})) << c.head << c.link;
  }
  // A `let` inside an operator of a long chain is still found.
  std::string bad = "fn f() { if a";
  for (int i = 0; i < 100000; ++i) bad += " + a";
  bad += " + let x = y {} }";
  // `let` as an operand of `+` is rejected wherever it falls in the chain, and a rejected file
  // yields no definitions.
  on_small_stack([&] { EXPECT_TRUE(extract_rs_defs(bad, kPath, all).empty()); });
}

// A trait function that destructures a parameter, or names none (2015), is a method like any
// other, and the rest of the file still yields its definitions.
TEST(RsExtract, TraitMethodParameters) {
  struct Case {
    const char* params;
    uint64_t args;
  };
  // Destructuring patterns and bare 2015-style types each count as one argument, and `&self`
  // counts as none.
  const Case cases[] = {
      {"&self, (a, b): (u8, u8)", 1},
      {"&self, [a, b]: [u8; 2]", 1},
      {"&self, S { a }: S", 1},
      {"&self, Wrap(a): Wrap", 1},
      {"&self, &x: &u8", 1},
      {"&self, mut x: u8", 1},
      {"&self, _: u8", 1},
      {"(a, b): (u8, u8), c: u8", 2},
      {"&self, u8, &str", 2},
  };
  for (const Case& c : cases) {
    // fn z after the trait checks that such parameters leave the rest of the file intact; 0:11 is
    // the column just after `trait Tr { `.
    std::string src = "trait Tr { fn m(" + std::string(c.params) + ") -> u8 { f(a) } }\n";
    src += "fn z() { f(); }\n";
    EXPECT_EQ(summary(defs_of(src)),
              (std::vector<std::string>{"interfaces Tr 0:0 0",
                                        "methods Tr::m 0:11 " + std::to_string(c.args),
                                        "functions z 1:0 0"}))
        << src;
  }
  auto defs = defs_of("trait Tr { fn m(&self, (a, b): (u8, u8)) -> u8 { a + b } }");
  ASSERT_EQ(defs.size(), 2u);
  ASSERT_TRUE(defs[1].cluster_canonical);
  // The canonical text keeps the destructured tuple as a pattern with its bindings, not a
  // flattened name.
  EXPECT_NE(defs[1].cluster_canonical->find("Param(PatTuple(Bind('a'), Bind('b'))"),
            std::string::npos)
      << *defs[1].cluster_canonical;
}

// Real nesting goes through every walk (canonical texts, the analysis, reach, lens facts) on a
// small stack, each walk moving to fresh stacks as it needs: twelve thousand levels, past every
// limit the parser once had and deep enough to need several stacks; an `else if` ladder and an
// operator chain cost no nesting at all.
TEST(RsExtract, DeepNestingGoesThroughEveryWalk) {
  const quorvel::core::RequestedKinds all = std::vector<std::string>{
      "functions", "methods", "classes", "interfaces", "constants", "type-aliases", "lenses"};
  auto repeat = [](std::string_view unit, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += unit;
    return out;
  };
  // Each construct is nested 12000 levels deep. The last two bodies instead repeat an `else if`
  // arm or an operator link 100000 times, which add no nesting.
  const int n = 12000;
  const std::string bodies[] = {
      "let x = " + repeat("(", n) + "a" + repeat(")", n) + "; g(x);",
      repeat("{ ", n) + "g();" + repeat(" }", n),
      repeat("if a { ", n) + "g();" + repeat(" }", n),
      repeat("match a { _ => ", n) + "g()" + repeat(" }", n),
      repeat("loop { ", n) + "g();" + repeat(" }", n),
      "let x = " + repeat("|x| ", n) + "a; g(x);",
      "let x = " + repeat("g(", n) + "a" + repeat(")", n) + ";",
      "let x = " + repeat("a.m(", n) + "a" + repeat(")", n) + ";",
      "let x = " + repeat("[", n) + "a" + repeat("]", n) + "; g(x);",
      "let x = " + repeat("S { a: ", n) + "a" + repeat(" }", n) + "; g(x);",
      "let x = " + repeat("!", n) + "a; g(x);",
      "a" + repeat(" = a", n) + "; g(a);",
      repeat("let a = b else { ", n) + "return;" + repeat(" };", n) + " g();",
      "let " + repeat("(", n) + "x" + repeat(",)", n) + " = a; g(x);",
      "let " + repeat("S(", n) + "x" + repeat(")", n) + " = a; g(x);",
      "let x: " + repeat("Vec<", n) + "u8" + repeat(">", n) + " = a; g(x);",
      "if a { g(); }" + repeat(" else if a { g(); }", 100000) + " else { h(); }",
      "let x = a" + repeat(" + a.m()?", 100000) + "; g(x);",
  };
  for (const std::string& body : bodies) {
    const std::string src =
        "use std::x;\nfn f(p: " + repeat("&", 50) + "u8) { x(); " + body + " }\nfn z() { g(); }\n";
    std::vector<std::string> names;
    on_small_stack([&] {
      for (const Def& d : extract_rs_defs(src, kPath, all)) {
        names.push_back(std::string(d.kind->id) + " " + d.name);
      }
    });
    EXPECT_EQ(names,
              (std::vector<std::string>{"lenses f", "functions f", "lenses z", "functions z"}))
        << body.substr(0, 60);
  }
  // Twelve thousand nested modules around one function make a single definition name with twelve
  // thousand `m::` prefixes.
  std::string mods = repeat("mod m { ", n) + "fn a() { g(); }" + repeat(" }", n);
  std::vector<Def> defs;
  on_small_stack([&] { defs = extract_rs_defs(mods, kPath, all); });
  ASSERT_EQ(defs.size(), 2u);
  // Each `m::` adds three characters and `a` adds one: 3 * 12000 + 1 = 36001.
  EXPECT_EQ(defs[1].name.size(), n * 3 + 1);  // m::m::...::a
}

// Thousands of definitions on one line (generated or minified code): columns still count the
// characters before each one.
TEST(RsExtract, ColumnsOnAVeryLongLine) {
  std::string src = "/* \xc3\xa9 */";
  for (int i = 0; i < 3000; ++i) src += " fn f" + std::to_string(i) + "() { g() }";
  auto defs = defs_of(src);
  ASSERT_EQ(defs.size(), 3000u);
  EXPECT_EQ(defs.back().line, 0u);
  // One past the space, one back for the two-byte é.
  EXPECT_EQ(defs.back().col, src.rfind(" fn "));
}

TEST(RsFrontend, KindsAndFilesAsTheScanHandsThem) {
  RustFrontend fe;
  // Without a kind list the front end offers six kinds. Asking for lenses adds a seventh at the
  // end, whatever else the list names.
  EXPECT_EQ(fe.code(), "rs");
  EXPECT_EQ(fe.kinds(std::nullopt).size(), 6u);
  auto with = fe.kinds(std::vector<std::string>{"functions", "lenses"});
  ASSERT_EQ(with.size(), 7u);
  EXPECT_EQ(with.back()->id, "lenses");
  EXPECT_FALSE(fe.needs_every_file(std::nullopt));

  auto dir = std::filesystem::temp_directory_path() / "quorvel_rs_frontend_test";
  std::filesystem::create_directories(dir);
  auto write = [&](const char* name, std::string_view text) {
    // Binary mode writes the bytes as given, so latin1.rs keeps its lone 0xE9 byte, which is not
    // valid UTF-8.
    std::ofstream(dir / name, std::ios::binary) << text;
    return quorvel::core::SourceFile{quorvel::core::make_shared_str(name), (dir / name).string()};
  };
  std::vector<quorvel::core::SourceFile> files = {
      write("a.rs", "fn a() { f() }\nfn b() { g() }\n"),
      write("bad.rs", "fn a() { f() \n"),
      write("latin1.rs", "fn a() { f(\"\xE9\") }\n"),
      {quorvel::core::make_shared_str("missing.rs"), (dir / "missing.rs").string()},
      write("z.rs", "struct Z;\n"),
  };
  auto defs = fe.extract(files, std::nullopt);
  std::vector<std::string> got;
  for (const Def& d : defs) got.push_back(*d.file + ":" + d.name);
  // Only a.rs and z.rs yield definitions. bad.rs has a syntax error, latin1.rs holds a byte that
  // is not UTF-8 and missing.rs was never written, yet none of them stops the others from being
  // read, and results follow the file order.
  EXPECT_EQ(got, (std::vector<std::string>{"a.rs:a", "a.rs:b", "z.rs:Z"}));
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace rs_canon
