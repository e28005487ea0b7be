/*
 * Tests the Rust parser through parse_file, which returns a Tree or null, and parse_file_diag,
 * which also gives an error message and byte offset. Helpers wrap statements in a function and
 * reduce each statement to a short kind string, so many cases compare a shape like "Let
 * Expr(MacCall)" instead of walking nodes. The tests cover statement boundaries, tuples against
 * parentheses, let chains, closures, accepted and rejected syntax across editions, spans and
 * attributes, decoded literal values, nesting limits checked on a small stack, and the visitor's
 * path walk.
 */
#include "rs_canon/parse/parser.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "../rs_test_util.h"
#include "rs_canon/parse/visit.h"

namespace rs_canon {
namespace {

using namespace ast;

// A null tree means rejection; the diagnostic text is not needed for these checks.
bool accepts(std::string_view src) {
  return parse_file(src) != nullptr;
}

// The body of the first function of `src` (wrapped as `fn f() { body }`).
struct Body {
  // tree owns every node and block points into it, so a Body must stay alive while block is in
  // use. block stays null when the parse fails.
  std::unique_ptr<Tree> tree;
  const Block* block = nullptr;
};
// The body goes on its own lines, so a trailing // comment in it cannot swallow the closing brace.
// items[0] is then always the wrapper fn f, and it is read only when parsing succeeded.
Body body_of(const std::string& body) {
  Body b;
  b.tree = parse_file("fn f() {\n" + body + "\n}");
  if (b.tree) b.block = b.tree->crate.items[0]->as<ItemFn>().body;
  return b;
}

// The table is indexed by the numeric value of ExprKind, so its entries must follow the
// enumerators' order and count exactly.
const char* expr_name(ExprKind k) {
  static const char* names[] = {
      "Array",  "ConstBlock", "Call",  "MethodCall", "Tup",     "Binary",   "Unary", "Lit",
      "Cast",   "Let",        "If",    "While",      "ForLoop", "Loop",     "Match", "Closure",
      "Block",  "Gen",        "Await", "TryBlock",   "Assign",  "AssignOp", "Field", "Index",
      "Range",  "Underscore", "Path",  "AddrOf",     "Break",   "Continue", "Ret",   "MacCall",
      "Struct", "Repeat",     "Paren", "Try",        "Yield",   "Become"};
  return names[static_cast<int>(k)];
}

// "Let Semi(Call) MacCall:Semicolon Expr(MacCall)" for a block.
std::string stmt_shapes(const std::string& body) {
  Body b = body_of(body);
  // A rejected body yields "REJECT", so it fails the same string comparison as any wrong shape and
  // the output shows why.
  if (!b.tree) return "REJECT";
  std::string out;
  // Statements are joined by single spaces. Expr and Semi also name their expression's kind, so
  // whether a statement took a trailing ; shows up as Semi(X) against Expr(X).
  for (const Stmt& s : b.block->stmts) {
    if (!out.empty()) out += ' ';
    switch (s.kind) {
      case StmtKind::Let:
        out += "Let";
        break;
      case StmtKind::Item:
        out += "Item";
        break;
      case StmtKind::Empty:
        out += "Empty";
        break;
      case StmtKind::Expr:
        out += std::string("Expr(") + expr_name(s.expr->kind) + ")";
        break;
      case StmtKind::Semi:
        out += std::string("Semi(") + expr_name(s.expr->kind) + ")";
        break;
      case StmtKind::MacCall: {
        // Indexed by the macro's style value, in the same order as that enum.
        static const char* styles[] = {"Semicolon", "Braces", "NoBraces"};
        out += std::string("MacCall:") + styles[static_cast<int>(s.mac->style)];
        break;
      }
    }
  }
  return out;
}

// A brace-delimited macro call stands as its own statement. If a `.`, `?` or operator follows, it
// continues as an ordinary expression instead. A parenthesised or bracketed call at the end of the
// block is the tail expression, Expr(MacCall).
TEST(RsParser, MacroStatementGrouping) {
  struct Case {
    const char* body;
    const char* want;
  } cases[] = {
      {"println!(\"x\");", "MacCall:Semicolon"},
      {"m! { a b }", "MacCall:Braces"},
      {"m! { a b };", "MacCall:Semicolon"},  // the `;` belongs to the statement
      {"m![1]", "Expr(MacCall)"},            // tail macro
      {"let v = 1; vec![v]", "Let Expr(MacCall)"},
      {"m! {}.len()", "Expr(MethodCall)"},  // followed by `.`: an ordinary expression
      {"m! {}?;", "Semi(Try)"},
      {"m!(x) + 1", "Expr(Binary)"},
      {"m!(x).y;", "Semi(Field)"},
      {"::std::println!(); x", "MacCall:Semicolon Expr(Path)"},
      {"macro_rules! m { () => {} }", "Item"},
      {"try!(x);", "MacCall:Semicolon"},  // 2015 `try!`
  };
  for (const Case& c : cases) EXPECT_EQ(stmt_shapes(c.body), c.want) << c.body;
}

// A statement that starts with if, match, loop or a block ends at its closing brace. So a
// following `- 1`, `(1)`, `[2]` or `*p` begins a new statement instead of forming a binary, call
// or index expression. A `.` after the brace, as with `.f()`, still continues the expression.
TEST(RsParser, BlockLikeStatementsEndAtTheirBrace) {
  struct Case {
    const char* body;
    const char* want;
  } cases[] = {
      {"if a {} else {} - 1", "Expr(If) Expr(Unary)"},
      {"if a {};", "Semi(If)"},
      {"match x {} (1)", "Expr(Match) Expr(Paren)"},
      {"match x { _ => 1 }.f()", "Expr(MethodCall)"},
      {"{ 1 } [2]", "Expr(Block) Expr(Array)"},
      {"unsafe { f() } *p = 1;", "Expr(Block) Semi(Assign)"},
      {"loop {} while x {} for i in y {}", "Expr(Loop) Expr(While) Expr(ForLoop)"},
      {"'a: loop { break 'a; }", "Expr(Loop)"},
      {"async {}; async move {}", "Semi(Gen) Expr(Gen)"},
      {"const { 1 }", "Expr(ConstBlock)"},
      {";;", "Empty Empty"},
      {"struct S; fn g() {} let x = S;", "Item Item Let"},
      {"x = 1; x += 2; x", "Semi(Assign) Semi(AssignOp) Expr(Path)"},
      {"S { a: 1 }", "Expr(Struct)"},
      {"_ = f();", "Semi(Assign)"},
  };
  for (const Case& c : cases) EXPECT_EQ(stmt_shapes(c.body), c.want) << c.body;
}

// One element without a trailing comma is a parenthesised node; a trailing comma or empty
// parentheses make a tuple. The same rule holds in patterns, expressions and types.
TEST(RsParser, TupleAgainstParenthesised) {
  Body b =
      body_of("let (a) = (1); let (b,) = (1,); let () = (); let x: (u8) = 1; let y: (u8,) = (1,);");
  ASSERT_TRUE(b.tree);
  const auto& s = b.block->stmts;
  EXPECT_EQ(s[0].local->pat->kind, PatKind::Paren);
  EXPECT_EQ(s[0].local->init->kind, ExprKind::Paren);
  EXPECT_EQ(s[1].local->pat->kind, PatKind::Tuple);
  EXPECT_EQ(s[1].local->init->kind, ExprKind::Tup);
  EXPECT_EQ(s[2].local->pat->kind, PatKind::Tuple);
  EXPECT_EQ(s[2].local->init->kind, ExprKind::Tup);
  EXPECT_EQ(s[3].local->ty->kind, TyKind::Paren);
  EXPECT_EQ(s[4].local->ty->kind, TyKind::Tup);
  // `(..)` is a tuple pattern holding a rest pattern.
  Body r = body_of("let (..) = t;");
  ASSERT_TRUE(r.tree);
  EXPECT_EQ(r.block->stmts[0].local->pat->kind, PatKind::Tuple);
}

// && groups to the left, so the condition is ((let Some(x) = a && let Ok(y) = x) && y > 0). The
// inner left operand therefore holds both lets. A let may also appear as a match guard.
TEST(RsParser, ConditionsLetChainsAndLetElse) {
  Body b = body_of(
      "if let Some(x) = a && let Ok(y) = x && y > 0 {}\n"
      "let Some(z) = o else { return };\n"
      "while let [a, rest @ ..] = s {}\n"
      "if S == s {}\n"
      "match x { A | B if let C = d => {}, _ => {} }");
  ASSERT_TRUE(b.tree);
  const ExprIf& i = b.block->stmts[0].expr->as<ExprIf>();
  ASSERT_EQ(i.cond->kind, ExprKind::Binary);
  EXPECT_EQ(i.cond->as<ExprBinary>().op, BinOpKind::And);
  const ExprBinary& lhs = i.cond->as<ExprBinary>().lhs->as<ExprBinary>();
  EXPECT_EQ(lhs.lhs->kind, ExprKind::Let);
  EXPECT_EQ(lhs.rhs->kind, ExprKind::Let);
  EXPECT_EQ(b.block->stmts[1].local->local_kind, LocalKind::InitElse);
  // `S == s {}`: no struct literal in a condition.
  EXPECT_EQ(b.block->stmts[3].expr->as<ExprIf>().cond->kind, ExprKind::Binary);
  const ExprMatch& m = b.block->stmts[4].expr->as<ExprMatch>();
  EXPECT_EQ(m.arms[0].pat->kind, PatKind::Or);
  EXPECT_EQ(m.arms[0].guard->kind, ExprKind::Let);
}

// An untyped closure parameter has a null ty. `move` sets capture to Value, `-> u8` sets output,
// and `for<'a>` sets has_binder.
TEST(RsParser, Closures) {
  Body b = body_of(
      "let f = |a, (b, c): (u8, u8), _| a + b;\n"
      "let g = move || -> u8 { 1 };\n"
      "let h = async move |x| x;\n"
      "let k = for<'a> |x: &'a u8| *x;\n"
      "f(|| ());");
  ASSERT_TRUE(b.tree);
  const ExprClosure& f = b.block->stmts[0].local->init->as<ExprClosure>();
  EXPECT_EQ(f.decl->inputs.size(), 3u);
  EXPECT_EQ(f.decl->inputs[0].ty, nullptr);
  EXPECT_NE(f.decl->inputs[1].ty, nullptr);
  EXPECT_EQ(f.body->kind, ExprKind::Binary);
  const ExprClosure& g = b.block->stmts[1].local->init->as<ExprClosure>();
  EXPECT_EQ(g.capture, CaptureBy::Value);
  EXPECT_NE(g.decl->output, nullptr);
  EXPECT_EQ(b.block->stmts[2].local->init->as<ExprClosure>().coroutine, CoroutineKind::Async);
  EXPECT_TRUE(b.block->stmts[3].local->init->as<ExprClosure>().has_binder);
}

// Each source must parse as a whole file. On failure the message and byte offset from
// parse_file_diag are printed next to the source.
TEST(RsParser, AcceptsStableSyntaxOfEveryEdition) {
  const char* good[] = {
      // Keywords of later editions as identifiers where only an identifier fits (2015).
      "fn f() { let async = 1; let await = 2; let dyn = 3; let r = try!(x); }",
      "trait T { fn f(u8, &str); }",    // anonymous parameters (2015)
      "fn f(x: Box<Error + Send>) {}",  // bare trait objects (2015)
      "fn f() { match x { 0...9 => {} _ => {} } }",
      // Later editions.
      "async fn f() { x.await; async move { 1 }.await }",
      "fn f(x: &dyn Fn(u8) -> u8) -> impl Iterator<Item = u8> + '_ {}",
      "unsafe extern \"C\" { safe fn f(); unsafe static X: u8; pub fn g(x: i32, ...); }",
      "fn f() { let r = &raw const x; let m = &raw mut y; let raw = 1; }",
      "fn f() -> impl Sized + use<'a, T> {}",
      "#[unsafe(no_mangle)] pub extern \"C\" fn f() {}",
      "struct S where T: Copy;",
      "struct S<T>(T) where T: Copy;",
      "const _: () = ();",
      "fn f<const N: usize, T: ?Sized + 'static = u8>() where for<'a> &'a T: Copy {}",
      "impl<T> !Send for S<T> {}",
      "unsafe impl<T: Send> Send for S<T> {}",
      "impl <T as Tr>::A {}",
      "auto trait A {} unsafe auto trait B {} trait C = D + E;",
      "fn f() { let x = c\"s\"; let y = cr#\"s\"#; let z = b'\\xff'; }",
      "fn f() { let _ = S { 0: a, ..Default::default() }; let S { 0: a, .. } = s; }",
      "fn f() { x.0.1; (a.0).1 = 2; }",
      "fn f() { let x = 'a'; let y: &'a u8; 'b: { break 'b 1 } }",
      "fn f() { macro_rules! m { ($x:expr) => { $x ~ $x } } m!(1); }",
      "fn f() { if let 1..=5 | 10.. = x {} match y { ..=0 | 1..2 => {} _ => {} } }",
      "fn f() { let [a, b @ .., c] = arr; let &mut (ref x, ref mut y) = t; }",
      "fn f() { g::<u8>(1); Vec::<Vec<u8>>::new(); <T as Tr>::f(); x as u8 as u16; }",
      "fn f() { a < b; a >> b; let v: Vec<Vec<u8>>= vec![]; }",
      "fn f() { || {}; |x| x; move || 1; |&x, (y, z)| x; }",
      "extern crate self as me; extern crate alloc as _;",
      "pub(crate) struct A; pub(in crate::m) fn f() {} pub(super) enum E { V = 1, W(u8), X { y: u8 "
      "} }",
      "union U { a: u8, b: u16 }",
      "fn union() { let union = 1; }",
      "type T<'a> where Self: 'a = &'a u8;",
      "mod m; mod n { #![allow(x)] fn g() {} }",
      "fn f() { let x = -1i8; let y = !true; let z = *&1; }",
      "fn f() { for _ in 0.. {} for _ in ..=1 {} let _ = ..; }",
      "#![no_std] //! doc\n/// outer\n#[derive(Debug)] struct S;",
      "fn f() { #[cfg(x)] let a = 1; #[allow(y)] g(); #[cfg(z)] { } }",
      "fn f(#[attr] x: u8, self: Box<Self>) {}",
      "impl S { fn a(&self) {} fn b(&'a mut self) {} fn c(mut self) {} fn d(self: &Self) {} }",
      "fn f() -> ! { loop {} }",
      "fn f(f: unsafe extern \"C\" fn(*const u8, ...) -> i32, g: for<'a> fn(&'a u8)) {}",
      "static mut X: [u8; 4] = [0; 4];",
      "fn f() { let x = 1_000_000_000_000_000_000_000_000_000_000u128; }",
      "fn f() { m!{} m!(); m![]; }",
      "fn f() { let _: <Vec<u8> as IntoIterator>::Item; }",
      "fn f() { x?.y?; x.f::<u8>()?.await; }",
      "fn f() { return; break; continue; }",
      "fn f() { let a = if x { 1 } else if y { 2 } else { 3 }; }",
      "fn f() { if let Some(x) = y { } else if let None = z { } }",
      "enum E<'a, T: 'a> { A(&'a T), }",
      "trait T: Sized + Send where Self: Copy { const N: usize; type A: B = C; fn f(&self) -> "
      "Self::A; }",
      "fn f<F>() where F: FnOnce(u8) -> u8 + Send + 'static {}",
      "fn f() -> Result<(), Box<dyn std::error::Error + Send + Sync>> { Ok(()) }",
      "\xEF\xBB\xBF#!/bin/run\nfn main() {}",
      // rustc checks literal suffixes and sizes after parsing, not while parsing.
      "fn f() { let a = 1xyz; let b = \"s\"suf; let c = 'c'x; let d = 1.0u8; }",
      "fn f() { let x = 340282366920938463463374607431768211456; }",
      "#[doc = 1xyz] fn f() {}",
      "fn f() { t.0x1; t.1e1; t.1.2e3; S { 0x1: a }; }",
      "fn f() { match x { ! } }",  // a never-pattern arm without a body
      "fn f() { a::(b); } type A = impl; type B = 'a + Send;",
  };
  for (const char* s : good) {
    ParseResult r = parse_file_diag(s);
    EXPECT_TRUE(r.tree) << s << "\n  -> " << r.error << " at " << r.error_offset;
  }
}

// Each source must make parse_file return null; the comments on the cases name the rule each one
// breaks.
TEST(RsParser, RejectsWhatRustcRejects) {
  const char* bad[] = {
      "fn f() { let x = 1 }",           // missing `;`
      "fn f() { let A | B = x; }",      // top-level or-pattern in let
      "fn f() { a < b < c; }",          // chained comparison
      "fn f() { if (let x = y) {} }",   // `let` inside parentheses
      "fn f() { let x = let y = 1; }",  // `let` outside conditions
      "fn f() { let Some(x) = if a { b } else { c } else { return }; }",  // `}` before else
      "fn f() { let Some(x) = a && b else { return }; }",
      "fn f() { x as usize < y; }",  // `<` starts generic arguments
      "fn f() { a<-b; }",
      "fn f() { x.1u8; }",
      "fn f() { S { 1u8: a }; }",
      "fn f() { let t = x.1.; }",
      "fn f() { if a || let b = c {} }",  // `let` outside an `&&` chain
      "fn f() { if !let a = b {} }",
      "fn f() { if let a = b.. {} }",
      "fn f() { match x { y if let a = b || c => {} } }",  // suffixed tuple index
      "fn f() { a...b; }",
      "fn f() { 1..=; }",
      "struct S { a: u8, /// dangling doc\n }",
      "fn f() { /// doc on nothing\n }",
      "#[attr]",     // attribute without an item
      "fn f() {};",  // stray `;` among items
      "impl S { struct A; }",
      "impl S { static X: u8 = 0; }",
      "fn f() { match x { 1 => a b => c } }",
      "fn f() { let mut ref x = 1; }",
      "fn f() { &raw x; }",
      "fn f() { box 1; }",
      "fn f() { foo(; }",
      "unsafe const fn f() {}",  // qualifiers out of order
      "pub m!();",               // visibility on a macro invocation
      "const X = 1;",            // missing type
      "fn f() { let x: *u8; }",
      "impl !S {}",  // inherent impls cannot be negative
      "fn f() { let r#self = 1; }",
      "fn f() { let fn = 1; }",
      "fn f() { let abstract = 1; }",  // reserved keyword
      "fn f() { S { a: 1, .., b } }",
      "m!(x)",  // item macro with parentheses needs `;`
      "fn f() -> &A + B {}",
      "fn f() { match x { - - 1 => {} } }",  // one `-` before a pattern literal
  };
  for (const char* s : bad) EXPECT_FALSE(accepts(s)) << s;
}

// A trait function's parameter is a pattern when a pattern and `:` start it (editions 2018
// on), else the bare type of an anonymous parameter (2015); with and without a default body.
// rustc accepts each of these lists in one edition or another, and rejects the last ones in all.
TEST(RsParser, TraitFunctionParameters) {
  struct Case {
    const char* params;
    const char* last;  // the last parameter's pattern kind, "-" for an anonymous parameter
  };
  const Case good[] = {
      {"&self, (a, b): (u8, u8)", "Tuple"},
      {"&self, [a, b]: [u8; 2]", "Slice"},
      {"&self, S { a }: S", "Struct"},
      {"&self, Wrap(a): Wrap", "TupleStruct"},
      {"&self, &x: &u8", "Ref"},
      {"&self, &mut x: &mut u8", "Ref"},
      {"&self, &&x: &&u8", "Ref"},
      {"&self, mut x: u8", "Ident"},
      {"&self, ref x: u8", "Ident"},
      {"&self, x @ Some(_): Option<u8>", "Ident"},
      {"&self, _: u8", "Wild"},
      {"&self, a::B: u8", "Path"},
      {"&self, -1: i32", "Expr"},
      {"&self, 1..=2: u8", "Range"},
      {"&self, m!(): u8", "MacCall"},
      {"(a, b): (u8, u8), c: u8", "Ident"},
      {"&self, u8", "-"},
      {"&self, &'a u8", "-"},
      {"&self, (u8, u8)", "-"},
      {"&self, (a, b)", "-"},  // a tuple type in 2015
      {"&self, Vec<u8>", "-"},
      {"&self, impl Iterator<Item: Copy>", "-"},
      {"u8, &str, x: u8", "Ident"},
  };
  // Each parameter list is tried with a declaration ending in `;` and with a default body. A
  // second item follows, so the check on the item count shows parsing went on correctly after the
  // trait.
  for (const Case& c : good) {
    for (const char* body : {";", " { g(); }"}) {
      std::string src = "trait Tr { fn m(" + std::string(c.params) + ")" + body + " }\n";
      src += "fn z() { g(); }";
      ParseResult r = parse_file_diag(src);
      ASSERT_TRUE(r.tree) << src << "\n  -> " << r.error;
      const auto& fn = r.tree->crate.items[0]->as<ItemTrait>().items[0]->as<ItemFn>();
      // Only the last parameter is checked, since the lists differ in how they end.
      const Param& last = fn.sig.decl->inputs[fn.sig.decl->inputs.size() - 1];
      // Even an anonymous parameter keeps its type; it is told apart by a null pat, printed as
      // "-".
      ASSERT_NE(last.ty, nullptr) << src;
      // Indexed by the numeric value of PatKind, so this list must follow that enum's order.
      const char* kinds[] = {"Wild",  "Ident", "Struct", "TupleStruct", "Or",    "Path",
                             "Tuple", "Box",   "Ref",    "Expr",        "Range", "Slice",
                             "Rest",  "Never", "Paren",  "MacCall"};
      EXPECT_STREQ(last.pat == nullptr ? "-" : kinds[static_cast<int>(last.pat->kind)], c.last)
          << src;
      EXPECT_EQ(r.tree->crate.items.size(), 2u) << src;
    }
  }
  // The last two lists mix bare types with patterns. No single edition takes both kinds in one
  // list, so the parser must reject the mix.
  const char* bad[] = {
      "&self, mut u8",                       // neither a pattern nor a type
      "&self, S { a }",                      // a pattern without its type
      "&self, (a, b):",                      // no type after the `:`
      "&self, u8, (b, c): (u8, u8)",         // 2015 has no patterns here, 2018 no bare types
      "&self, a: u8, (b, c): (u8, u8), u8",  // the same, in the other order
  };
  for (const char* params : bad) {
    EXPECT_FALSE(accepts("trait Tr { fn m(" + std::string(params) + "); }")) << params;
  }
  // Function pointer types keep the 2015 rule in every edition; free functions need patterns.
  EXPECT_FALSE(accepts("type F = fn((a, b): (u8, u8));"));
  // A function pointer type takes a simple pattern such as &x next to a bare type like u8, a mix
  // the trait lists above reject.
  EXPECT_TRUE(accepts("type F = fn(&x: &u8, u8);"));
  // A free function has no anonymous parameters, so a lone type is rejected.
  EXPECT_FALSE(accepts("fn f(u8) {}"));
}

// A raw identifier keeps its r# prefix in name, and unraw strips it. The item's attributes list
// the outer ones first in source order, then the inner attribute from the body. doc keeps the text
// after /// with its leading space.
TEST(RsParser, SpansIdentifiersAndAttributes) {
  std::string src =
      "/// doc\n#[inline]\npub fn r#match(r#type: u8) -> u8 {\n    #![allow(x)]\n    r#type\n}\n";
  auto tree = parse_file(src);
  ASSERT_TRUE(tree);
  const Item& it = *tree->crate.items[0];
  // The item's span starts at its first attribute; spans end at the last token.
  EXPECT_EQ(it.span.lo, 0u);
  EXPECT_EQ(tree->text(it.span).back(), '}');
  EXPECT_EQ(it.ident.name, "r#match");
  EXPECT_TRUE(it.ident.is_raw());
  EXPECT_EQ(it.ident.unraw(), "match");
  // Outer attributes (the doc comment first), then the body's inner attribute.
  ASSERT_EQ(it.attrs.size(), 3u);
  EXPECT_EQ(it.attrs[0].kind, AttrKind::DocComment);
  EXPECT_EQ(it.attrs[0].doc, " doc");
  EXPECT_EQ(tree->text(it.attrs[1].span), "#[inline]");
  EXPECT_EQ(it.attrs[2].style, AttrStyle::Inner);
  EXPECT_EQ(it.vis.kind, VisibilityKind::Public);
  const Param& p = it.as<ItemFn>().sig.decl->inputs[0];
  EXPECT_EQ(p.pat->as<PatIdent>().ident.name, "r#type");
  const Stmt& tail = it.as<ItemFn>().body->stmts[0];
  EXPECT_EQ(tail.kind, StmtKind::Expr);
  EXPECT_EQ(tree->text(tail.expr->span), "r#type");
}

// A leading UTF-8 byte-order mark (3 bytes) and the shebang line up to its newline are dropped.
// "#!/usr/bin/env run" is 18 bytes, so prefix_len is 21. Spans count from what remains, so the
// item just after the newline starts at offset 1. A leading #! that opens an inner attribute is
// kept, so prefix_len is 0 and the attribute belongs to the crate.
TEST(RsParser, DroppedPrefixShiftsOffsets) {
  auto tree = parse_file("\xEF\xBB\xBF#!/usr/bin/env run\nfn main() {}\n");
  ASSERT_TRUE(tree);
  EXPECT_EQ(tree->prefix_len, 3u + 18u);
  EXPECT_EQ(tree->crate.items[0]->span.lo, 1u);  // just past the kept newline
  auto inner = parse_file("#![allow(x)]\nfn main() {}");
  ASSERT_TRUE(inner);
  EXPECT_EQ(inner->prefix_len, 0u);
  EXPECT_EQ(inner->crate.attrs.size(), 1u);
}

// tok_begin and tok_end index tree->tokens and cover only the tokens between the delimiters: for
// `m! { x y }` that is x and y, 2 tokens. `mod m;` has no body, so its kind is Unloaded. &self
// gives SelfKind::Region, and a function in an extern block has a null body.
TEST(RsParser, MacroTokensAndItemKinds) {
  auto tree = parse_file(
      "use a::{b, c as d, e::*};\nmod m;\nm! { x y }\nmacro_rules! r { () => {} }\n"
      "impl T for S { fn f(&self) {} type A = u8; const C: u8 = 1; }\n"
      "extern \"C\" { fn g(); }\n");
  ASSERT_TRUE(tree);
  const auto& items = tree->crate.items;
  ASSERT_EQ(items.size(), 6u);
  EXPECT_EQ(items[0]->as<ItemUse>().tree->kind, UseTreeKind::Nested);
  EXPECT_EQ(items[0]->as<ItemUse>().tree->nested.size(), 3u);
  EXPECT_EQ(items[1]->as<ItemMod>().mod_kind, ModKind::Unloaded);
  const MacCall& mac = *items[2]->as<ItemMacCall>().mac;
  EXPECT_EQ(mac.delim, Delim::Brace);
  EXPECT_EQ(mac.tok_end - mac.tok_begin, 2u);
  EXPECT_EQ(tree->text(tree->tokens[mac.tok_begin]), "x");
  EXPECT_EQ(mac.path.segments[0].ident.name, "m");
  EXPECT_EQ(items[3]->kind, ItemKind::MacroDef);
  EXPECT_EQ(items[3]->ident.name, "r");
  const ItemImpl& im = items[4]->as<ItemImpl>();
  ASSERT_NE(im.of_trait, nullptr);
  ASSERT_EQ(im.items.size(), 3u);
  EXPECT_EQ(im.items[0]->as<ItemFn>().sig.decl->inputs[0].self_kind, SelfKind::Region);
  EXPECT_EQ(im.items[1]->kind, ItemKind::TyAlias);
  EXPECT_EQ(items[5]->as<ItemForeignMod>().items[0]->as<ItemFn>().body, nullptr);
}

// Literal nodes hold decoded values: the escape becomes a real tab, 0xff_u8 becomes 255 with
// suffix u8, and 1f32, an integer token with a float suffix, becomes a Float literal.
TEST(RsParser, LiteralNodesCarryDecodedValues) {
  Body b = body_of("(\"a\\tb\", 0xff_u8, 2_000.5f32, b'A', 'x', true, 1f32)");
  ASSERT_TRUE(b.tree);
  const ExprTup& t = b.block->stmts[0].expr->as<ExprTup>();
  auto lit = [&](int i) { return t.elems[i]->as<ExprLit>().lit; };
  EXPECT_EQ(lit(0).value, "a\tb");
  EXPECT_EQ(lit(1).value, "255");
  EXPECT_EQ(lit(1).suffix, "u8");
  EXPECT_EQ(lit(2).value, "2000.5");
  EXPECT_EQ(lit(3).code, 65u);
  EXPECT_EQ(lit(4).value, "x");
  EXPECT_EQ(lit(5).kind, LitKind::Bool);
  EXPECT_EQ(lit(6).kind, LitKind::Float);
}

using testing::on_small_stack;

// Real nesting of every construct: accepted as deep as the limit allows (a few levels go to
// the function around it), rejected one level past it, on a small stack, and the item after
// it still parsed.
TEST(RsParser, NestingOfEveryConstructUpToTheLimit) {
  // levels is what one open/close pair adds to the nesting count. A closure with a block body
  // costs 2, one for the closure and one for its block.
  struct Nest {
    const char* name;
    const char* head;
    const char* open;
    const char* middle;
    const char* close;
    const char* tail;
    int levels;  // per repetition
  };
  const Nest nests[] = {
      {"parentheses", "fn f() { let x = ", "(", "1", ")", "; }", 1},
      {"tuples", "fn f() { let x = ", "(", "1", ",)", "; }", 1},
      {"arrays", "fn f() { let x = ", "[", "1", "]", "; }", 1},
      {"blocks", "fn f() { ", "{ ", "g();", " }", " }", 1},
      {"if in if", "fn f() { ", "if a { ", "g();", " }", " }", 1},
      {"if in else", "fn f() { ", "if a {} else { ", "g();", " }", " }", 1},
      {"match in an arm", "fn f() { ", "match a { _ => ", "g()", " }", " }", 1},
      {"loops", "fn f() { ", "loop { ", "g();", " }", " }", 1},
      {"closures", "fn f() { let x = ", "|x| ", "1", "", "; }", 1},
      {"closures with blocks", "fn f() { let x = ", "|x| { ", "1", " }", "; }", 2},
      {"calls", "fn f() { let x = ", "g(", "1", ")", "; }", 1},
      {"struct literals", "fn f() { let x = ", "S { a: ", "1", " }", "; }", 1},
      {"prefix operators", "fn f() { let x = ", "!", "a", "", "; }", 1},
      {"references", "fn f() { let x = ", "&mut ", "a", "", "; }", 1},
      {"assignments", "fn f() { ", "a = ", "a", "", "; }", 1},
      {"let else", "fn f() { ", "let a = b else { ", "return;", " };", " }", 1},
      {"tuple patterns", "fn f() { let ", "(", "x", ",)", " = a; }", 1},
      {"struct patterns", "fn f() { let ", "S { a: ", "x", " }", " = a; }", 1},
      {"generic types", "fn f() { let x: ", "Vec<", "u8", ">", " = a; }", 1},
      {"reference types", "type T = ", "& ", "u8", "", ";", 1},
      {"function pointer types", "type T = ", "fn() -> ", "u8", "", ";", 1},
      {"associated type bounds", "fn f<T: ", "A<B: ", "C", ">", ">() {}", 1},
      {"modules", "", "mod m { ", "fn g() {}", " }", "", 1},
      {"functions", "", "fn f() { ", "g();", " }", "", 1},
      {"use trees", "use ", "a::{", "b", "}", ";", 1},
  };
  // The result is opened reps times, then middle, then closed reps times. With reps 2 for
  // parentheses this builds "fn f() { let x = ((1)); }". The trailing fn z shows the parser
  // reached the item after the deep one.
  auto build = [](const Nest& n, int reps) {
    std::string src = n.head;
    for (int i = 0; i < reps; ++i) src += n.open;
    src += n.middle;
    for (int i = 0; i < reps; ++i) src += n.close;
    return src + n.tail + "\nfn z() { g(); }";
  };
  for (const Nest& n : nests) {
    // Integer division rounds down, so a construct costing 2 levels is repeated half the limit
    // minus 4 times.
    const int deepest = kMaxNesting / n.levels - 4;
    on_small_stack([&] {
      std::unique_ptr<Tree> tree = parse_file(build(n, deepest));
      ASSERT_TRUE(tree) << n.name << " at " << deepest;
      EXPECT_EQ(tree->crate.items.back()->ident.name, "z") << n.name;
      // kMaxNesting + 1 repetitions always exceed the limit, because each repetition costs at
      // least one level.
      EXPECT_EQ(parse_file_diag(build(n, kMaxNesting + 1)).error, "nesting too deep") << n.name;
    });
  }
}

// 100000 levels is far past the limit, so each source must end in rejection. The units range over
// delimiters, prefixes without delimiters, types, generic arguments and modules.
TEST(RsParser, DeepNestingRejectsWithoutCrashing) {
  for (const char* open_close : {"()", "[]", "{}"}) {
    std::string src = "fn f() { let x = ";
    for (int i = 0; i < 100000; ++i) src += open_close[0];
    for (int i = 0; i < 100000; ++i) src += open_close[1];
    src += "; }";
    EXPECT_FALSE(accepts(src)) << open_close;
  }
  // Deep nesting without delimiters: prefix operators, closures, references, ranges.
  for (const char* unit : {"!", "-", "&", "|x| ", "*", ".. ", "..= ", "return "}) {
    std::string src = "fn f() { let x = ";
    for (int i = 0; i < 100000; ++i) src += unit;
    src += "1; }";
    EXPECT_FALSE(accepts(src)) << unit;
  }
  std::string types = "type T = ";
  for (int i = 0; i < 100000; ++i) types += "&";
  types += "u8;";
  EXPECT_FALSE(accepts(types));
  std::string generics = "type T = ";
  for (int i = 0; i < 100000; ++i) generics += "A<";
  // Each "A<" is closed by one '>', so the generic nesting is balanced and rejected only for its
  // depth.
  generics += "u8" + std::string(100000, '>') + ";";
  EXPECT_FALSE(accepts(generics));
  std::string mods;
  for (int i = 0; i < 100000; ++i) mods += "mod m {";
  mods += std::string(100000, '}');
  EXPECT_FALSE(accepts(mods));
}

// Flat chains cost no nesting, however long, and need no stack of their own: an `else if`
// ladder, operators and postfix links inside a construct nested near the limit.
TEST(RsParser, FlatChainsAreNotNesting) {
  // The parentheses use all but 10 levels of the limit. The 100000 operator and postfix links and
  // the 100000 else-if arms must then add nothing, since each of those counts alone is far past
  // kMaxNesting.
  const int deep = kMaxNesting - 10;
  std::string src = "fn f() { let x = " + std::string(deep, '(') + "a";
  for (int i = 0; i < 100000; ++i) src += " + a.b()?[0] as u8";
  src += std::string(deep, ')') + "; if a {}";
  for (int i = 0; i < 100000; ++i) src += " else if a {}";
  src += " else {} }";
  on_small_stack([&] { EXPECT_TRUE(accepts(src)); });
}

TEST(RsParser, VisitorReachesNestedPaths) {
  // visit_path records each path's source text and then calls walk_path. That call is what reaches
  // paths nested inside a path, such as g::H inside the generic arguments of e::<g::H>. Paths are
  // recorded before their inner paths, in source order.
  struct Paths : Visitor {
    std::vector<std::string> seen;
    const Tree* t = nullptr;
    void visit_path(const Path& p) override {
      seen.push_back(std::string(t->text(p.span)));
      walk_path(p);
    }
  } v;
  auto tree = parse_file("fn f(x: a::B) { let y = c::d(e::<g::H>); m::n!(); }");
  ASSERT_TRUE(tree);
  // t must be set before visiting, since visit_path reads source text through it.
  v.t = tree.get();
  for (const Item* it : tree->crate.items) v.visit_item(*it);
  std::vector<std::string> want{"a::B", "c::d", "e::<g::H>", "g::H", "m::n"};
  EXPECT_EQ(v.seen, want);
}

// The byte 0xff never occurs in UTF-8, so the file is rejected even though it sits inside a
// comment. C3 A9 is a valid two-byte sequence (é), so that file is accepted.
TEST(RsParser, InvalidUtf8Rejects) {
  EXPECT_FALSE(accepts("// \xff\nfn f() {}"));
  EXPECT_TRUE(accepts("// \xc3\xa9\nfn f() {}"));
}

}  // namespace
}  // namespace rs_canon
