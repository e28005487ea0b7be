// Use entries, the import map and reach sets of Rust functions.
#include "rs_canon/imports.h"

#include <gtest/gtest.h>

#include "rs_canon/extract.h"
#include "rs_test_util.h"

namespace rs_canon {
namespace {

// Parses the source and lists each top-level use entry as its bound name and its path, with `::`
// written as dots. A source that fails to parse gives an empty list.
std::vector<std::string> entries_of(std::string_view src) {
  auto tree = testing::parse_ok(src);
  std::vector<std::string> out;
  if (!tree) return out;
  for (const RustUseEntry& e : collect_rs_use_entries(tree->crate)) {
    out.push_back(e.name + " " + *e.path);
  }
  return out;
}

TEST(RsImports, UseEntriesOfEveryTreeForm) {
  EXPECT_EQ(entries_of("use crate::store::Cache;"),
            std::vector<std::string>{"Cache crate.store.Cache"});
  // `self` in a group binds the parent module under its own name, as Rust resolves it.
  EXPECT_EQ(entries_of("use std::io::{self, Read as R};"),
            (std::vector<std::string>{"io std.io", "R std.io.Read"}));
  EXPECT_EQ(entries_of("use a::b::{self as m};"), std::vector<std::string>{"m a.b"});
  // A glob import binds no single name, so it yields no entry.
  EXPECT_EQ(entries_of("use std::collections::*;"), std::vector<std::string>{});
  EXPECT_EQ(entries_of("use storage as db;"), std::vector<std::string>{"db storage"});
  EXPECT_EQ(entries_of("use a::b::{c::{d, e}, f};"),
            (std::vector<std::string>{"d a.b.c.d", "e a.b.c.e", "f a.b.f"}));
  // A leading `::` is dropped while `self` stays as a path head. `r#` stays in both name and path,
  // and `as _` keeps `_` as the name.
  EXPECT_EQ(
      entries_of("pub use ::std::fmt; use self::x::y; use module::r#type; use a::T as _;"),
      (std::vector<std::string>{"fmt std.fmt", "y self.x.y", "r#type module.r#type", "_ a.T"}));
  // Only top-level declarations count.
  EXPECT_EQ(entries_of("mod m { use a::b; } fn f() { use c::d; }"), std::vector<std::string>{});
}

// Gathers the reach paths of every definition with the given name, in the order each definition
// stores them.
std::vector<std::string> reach_of(std::string_view src, std::string_view name) {
  std::vector<std::string> out;
  for (const auto& d : extract_rs_defs(src, quorvel::core::make_shared_str("r.rs"), std::nullopt)) {
    if (d.name != name) continue;
    for (const auto& p : d.reach) out.push_back(*p);
  }
  return out;
}

TEST(RsReach, BodiesReachTheImportsTheyName) {
  const char* hashmap =
      "use std::collections::HashMap;\n"
      "fn make() -> u8 { let m = HashMap::new(); m.len() }\n"
      "fn typed(m: HashMap<u8, u8>) -> usize { m.len() }\n";
  EXPECT_EQ(reach_of(hashmap, "make"), std::vector<std::string>{"std.collections.HashMap"});
  // HashMap named only in a parameter type adds nothing; the body's expression path HashMap::new
  // is what reaches the import.
  EXPECT_EQ(reach_of(hashmap, "typed"), std::vector<std::string>{});

  // The receiver `self` is not the `self` of `use std::io::{self, ..}`.
  const char* io =
      "use std::io::{self, Write};\n"
      "impl S { fn m(&mut self) { Write::flush(&mut self.out); }\n"
      "         fn n(&self) -> usize { self.out.len() }\n"
      "         fn o(&self) { io::stdout(); } }\n";
  EXPECT_EQ(reach_of(io, "S::m"), std::vector<std::string>{"std.io.Write"});
  EXPECT_EQ(reach_of(io, "S::n"), std::vector<std::string>{});
  EXPECT_EQ(reach_of(io, "S::o"), std::vector<std::string>{"std.io"});

  // When two uses bind x, the later one is the one reached.
  EXPECT_EQ(reach_of("use a::x; use b::x; fn f() { x(); }", "f"), std::vector<std::string>{"b.x"});
  EXPECT_EQ(reach_of("use crate::util::parse as p; fn f() { p(1); }", "f"),
            std::vector<std::string>{"crate.util.parse"});
  // After `as p` only p is bound, so naming parse reaches nothing.
  EXPECT_EQ(reach_of("use crate::util::parse as p; fn f() { parse(1); }", "f"),
            std::vector<std::string>{});
  EXPECT_EQ(reach_of("mod inner { use std::fmt; fn f() { fmt::x(); } }", "inner::f"),
            std::vector<std::string>{});
  EXPECT_EQ(reach_of("use std::io::*; fn f() { stdin(); }", "f"), std::vector<std::string>{});
  // A parameter named db does not hide the import: db in the body still reaches storage.
  EXPECT_EQ(reach_of("use storage as db; fn f(db: u8) -> u8 { db + 1 }", "f"),
            std::vector<std::string>{"storage"});
  EXPECT_EQ(reach_of("use module::r#type; fn f() { r#type::g(); }", "f"),
            std::vector<std::string>{"module.r#type"});
  // Two names for the same path give that path once.
  EXPECT_EQ(reach_of("use a::b; use a::b as c; fn f() { b(); c(); }", "f"),
            std::vector<std::string>{"a.b"});
}

TEST(RsReach, WalkReachesGenericsQualifiedSelfMacroPathsAndAttributes) {
  const char* src =
      "use x::Entry; use y::Thing; use z::mac; use w::Other; use v::attr; use u::P;\n"
      "fn f() { Vec::<Entry>::new(); <Thing as T>::g(); mac!(Other); #[attr] let P { a } = q; }\n";
  // Paths come out sorted. Other appears only inside the macro's arguments and is not reached. The
  // generic argument, the qualified self type, the macro name, the attribute and the struct
  // pattern all are.
  EXPECT_EQ(reach_of(src, "f"),
            (std::vector<std::string>{"u.P", "v.attr", "x.Entry", "y.Thing", "z.mac"}));
}

}  // namespace
}  // namespace rs_canon
