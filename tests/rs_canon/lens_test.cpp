// Lens facts and lens definitions of Rust functions, structs and enums.
#include <gtest/gtest.h>

#include "rs_canon/extract.h"
#include "rs_canon/lens_facts.h"
#include "rs_test_util.h"

namespace rs_canon {
namespace {

using quorvel::core::Def;

// Requests only lenses, yet the ordinary kinds still come out alongside, as
// StructAndEnumSchemasAndPlacement shows.
std::vector<Def> lens_run(std::string_view src) {
  return extract_rs_defs(src, quorvel::core::make_shared_str("l.rs"),
                         std::vector<std::string>{"lenses"});
}

// The item lines of the lens definition named `name`.
std::vector<std::string> lens_items(std::string_view src, std::string_view name) {
  // Returns the first lens definition with that name, split at each newline into item lines of the
  // form prefix:value, or nothing if none matches. The last piece is taken whole because substr
  // with npos runs to the end.
  for (const Def& d : lens_run(src)) {
    if (d.kind->id != "lenses" || d.name != name) continue;
    std::vector<std::string> out;
    size_t start = 0;
    for (;;) {
      size_t nl = d.text_orig.find('\n', start);
      out.push_back(d.text_orig.substr(start, nl - start));
      if (nl == std::string::npos) break;
      start = nl + 1;
    }
    return out;
  }
  return {};
}

std::vector<std::string> with_prefix(const std::vector<std::string>& items,
                                     std::string_view prefix) {
  std::vector<std::string> out;
  for (const auto& i : items) {
    // Keeps only items with the prefix and strips it, so signature:arity=2 becomes arity=2.
    if (i.starts_with(prefix)) out.push_back(i.substr(prefix.size()));
  }
  return out;
}

TEST(RsLens, SignatureItemsMaskTheFilesOwnTypes) {
  auto items = lens_items(
      "struct Local;\n"
      "impl S { fn m(&self, a: &[u8], b: Option<Local>) -> Result<(), String> { g(a, b) } }\n",
      "S::m");
  // The file's own type Local is masked as `_` while library names stay. The slice yields `[]` and
  // its element u8, and arity counts the two parameters after `&self`.
  EXPECT_EQ(with_prefix(items, "signature:"),
            (std::vector<std::string>{"arity=2", "method", "param:[]", "param:u8", "param:Option",
                                      "param:_", "ret:Result", "ret:String"}));
}

TEST(RsLens, ControlTokensAndCalleeOrder) {
  auto items = lens_items(
      "fn f(v: Vec<u8>) { for x in v.iter() { if x > 0 { g(x); } } if a { } else if b { }\n"
      "  loop { loop { loop { loop { loop { loop { } } } } } }\n"
      "  match compute() { 1 => g2(), _ => h() }\n"
      "  if let Some(y) = o { while c(y) { } } }\n",
      "f");
  // Each `+` is one level of nesting within the body, capped at four, so the fifth and sixth loops
  // both read ++++loop. The else-if arm shows as +if under the if before it.
  EXPECT_EQ(
      with_prefix(items, "control:"),
      (std::vector<std::string>{"for", "+if", "if", "+if", "loop", "+loop", "++loop", "+++loop",
                                "++++loop", "++++loop", "match", "iflet", "+while"}));
  EXPECT_EQ(with_prefix(items, "effects:"),
            (std::vector<std::string>{"g", ".iter", "g2", "h", "compute"}));
  // outgoing is distinct and sorted, with `.` before letters, while effects keep the order shown.
  EXPECT_EQ(with_prefix(items, "outgoing:"),
            (std::vector<std::string>{".iter", "compute", "g", "g2", "h"}));
}

TEST(RsLens, FailuresAndUnusedResources) {
  auto items = lens_items(
      "fn f() -> Result<u8, E> {\n"
      "  let _guard = m.lock().unwrap();\n"
      "  let x = compute();\n"
      "  println!(\"{}\", x);\n"
      "  let y: Conn = open();\n"
      "  let _ = open();\n"
      "  let used = fetch(); used.go();\n"
      "  assert_eq!(a, b); todo!();\n"
      "  if bad { return Err(MyError::Invalid); }\n"
      "  if worse { return Err(format!(\"x\")); }\n"
      "  let v = w?;\n"
      "  panic!(\"end\")\n"
      "}\n",
      "f");
  // Of the let bindings, only the guard from `.unwrap` and the value from compute are listed. y,
  // `_` and the used value are not.
  EXPECT_EQ(with_prefix(items, "resources:"), (std::vector<std::string>{".unwrap", "compute"}));
  EXPECT_EQ(with_prefix(items, "failures:"),
            (std::vector<std::string>{".unwrap", "?", "MyError::Invalid", "panic!"}));
}

TEST(RsLens, StructAndEnumSchemasAndPlacement) {
  auto defs = lens_run(
      "struct Two { a: u8, b: u8 }\n"
      "#[derive(Debug)] #[derive(Clone)] struct Tagged { a: Vec<Two>, b: u8 }\n"
      "enum Unit { A, B, C }\n"
      "union U { a: u8, b: u16, c: u32 }\n"
      "trait T { fn d(&self) { self.x(); self.y(); } }\n"
      "type A = u8; const K: u8 = 1;\n"
      "fn stub() { todo!() }\n");
  std::vector<std::string> got;
  for (const Def& d : defs) got.push_back(std::string(d.kind->id) + " " + d.name);
  // Lens definitions come right before their item, and only for Tagged, Unit and T::d. Two and U
  // get none, and the stub fn gets no definition of any kind.
  EXPECT_EQ(got, (std::vector<std::string>{"classes Two", "lenses Tagged", "classes Tagged",
                                           "lenses Unit", "classes Unit", "classes U",
                                           "interfaces T", "lenses T::d", "methods T::d",
                                           "type-aliases A", "constants K"}));
  // Two derive attributes give one decorators line, and the file's own type Two is masked as `_`
  // in the schema of field a.
  EXPECT_EQ(defs[1].text_orig, "decorators:derive\nschema:Vec _\nschema:u8");
  // Unit's three fieldless variants each give an empty schema line.
  EXPECT_EQ(defs[3].text_orig, "schema:\nschema:\nschema:");
  EXPECT_EQ(defs[1].line, 1u);
  // The lens of Tagged starts after its two attributes: `#[derive(Debug)] #[derive(Clone)] ` is 34
  // characters.
  EXPECT_EQ(defs[1].col, 34u);
}

TEST(RsLens, DecoratorsAreDistinctLastSegments) {
  auto items = lens_items(
      "/// Docs.\n#[inline]\n#[inline(always)]\n#[serde::skip]\nfn f(a: u8) -> u8 { g(a) }\n", "f");
  // The doc comment counts as doc, both inline attributes count as one inline, and serde::skip
  // counts by its last segment.
  EXPECT_EQ(with_prefix(items, "decorators:"), (std::vector<std::string>{"doc", "inline", "skip"}));
}

TEST(RsLens, ScopeTextReplacesLocalsAndFileItems) {
  auto items =
      lens_items("fn helper() -> u8 { 1 }\nfn f(a: u8) -> u8 { helper() + a + other() }\n", "f");
  // The function name becomes _fn and names are numbered in one sequence: parameter a is _v0 and
  // the file's helper is _v1. other, which the file does not define, keeps its name.
  EXPECT_EQ(with_prefix(items, "scope:"),
            std::vector<std::string>{
                "Func('_fn', Params(Param(Bind('_v0'), Ty('u8', ))), Ty('u8', ), "
                "'async=0 unsafe=0 const=0', Block(Tail(Bin(Bin(Call(Path('_v1'), ), '+', "
                "Path('_v0')), '+', Call(Path('other'), )))))"});
  // The file's own function is not a callee.
  EXPECT_EQ(with_prefix(items, "effects:"), std::vector<std::string>{"other"});
}

TEST(RsLens, ScopeTextReplacesFileItemsInAFunctionWithoutLocals) {
  // No parameter or local of its own: the file's items are placeholders all the same.
  auto items = lens_items("fn helper() -> u8 { 1 }\nfn f() -> u8 { helper() + other() }\n", "f");
  // With no locals, helper takes _v0.
  EXPECT_EQ(with_prefix(items, "scope:"),
            std::vector<std::string>{"Func('_fn', Params(), Ty('u8', ), "
                                     "'async=0 unsafe=0 const=0', Block(Tail(Bin(Call(Path('_v0'), "
                                     "), '+', Call(Path('other'), )))))"});
}

TEST(RsLens, LensDefinitionsOnlyWhenTheKindIsRequested) {
  auto defs = lens_run("fn f(a: u8) { if a > 0 { g(); } }\nfn h(a: u8) { if a > 0 { k(); } }\n");
  size_t lenses = 0;
  for (const Def& d : defs) {
    if (d.kind->id == "lenses") ++lenses;
  }
  // Requesting lenses gives one lens per function. Without the request the same function yields
  // only its function definition.
  EXPECT_EQ(lenses, 2u);
  EXPECT_TRUE(extract_rs_defs("fn f(a: u8) { if a > 0 { g(); } }",
                              quorvel::core::make_shared_str("l.rs"), std::nullopt)
                  .size() == 1);
}

}  // namespace
}  // namespace rs_canon

namespace rs_canon {
namespace {

// Reach and lens walks follow operator and method chains in a loop: a chain of 200000 links
// runs on the test's ordinary stack.
TEST(RsLens, LongChainsInReachAndLensWalks) {
  std::string src = "use std::ops::Add;\nfn f(a: u64) -> u64 {\n    a";
  for (int i = 0; i < 200000; ++i) src += " + Add(a)";
  src += "\n}\nfn g(v: V) -> V {\n    v";
  for (int i = 0; i < 200000; ++i) src += ".m()?";
  src += "\n}\n";
  // Four definitions, in this order: lens f, function f, lens g, function g.
  auto defs = lens_run(src);
  ASSERT_EQ(defs.size(), 4u);
  // Function f names Add 200000 times yet reaches std.ops.Add once.
  EXPECT_EQ(defs[1].reach.size(), 1u);
  EXPECT_EQ(defs[2].kind->id, "lenses");
  // g's lens lists .m once under outgoing but once per call under effects.
  EXPECT_TRUE(defs[2].text_orig.starts_with("outgoing:.m\neffects:.m\neffects:.m\n"))
      << defs[2].text_orig.substr(0, 80);
}

}  // namespace
}  // namespace rs_canon
