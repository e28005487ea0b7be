// Canonical texts of Rust functions, statements, expressions, patterns, types, literals and
// item shapes: golden strings, since the texts are stored and compared.
#include "rs_canon/printer.h"

#include <gtest/gtest.h>

#include "rs_test_util.h"

namespace rs_canon {
namespace {

using testing::bundle_of;
using testing::parse_ok;
using testing::plain_stmt;

// quote_rs_str wraps its input in single quotes and backslash-escapes only the single quote,
// backslash, tab, newline and carriage return, so an empty input still gives the two quote
// characters.
TEST(RsQuote, EscapesOnlyTheFiveCharacters) {
  EXPECT_EQ(quote_rs_str(""), "''");
  EXPECT_EQ(quote_rs_str("it's"), "'it\\'s'");
  // Each of the four special characters becomes a two-character escape, so the nine characters
  // between the quotes grow to thirteen: one backslash is added for each of tab, newline, carriage
  // return and backslash.
  EXPECT_EQ(quote_rs_str("a\tb\nc\rd\\e"), "'a\\tb\\nc\\rd\\\\e'");
  // Double quotes, other control characters and non-ASCII text stay as they are.
  EXPECT_EQ(quote_rs_str("\"\x01\xc3\xa9"), "'\"\x01\xc3\xa9'");
}

// bundle_of analyzes the first function of the source and returns its canonical bundle, so one
// call yields the plain text, the normalized text and the size checked below.
TEST(RsPrinter, WorkedExampleInBothModes) {
  CanonBundle b = bundle_of("fn add(a: i32, b: i32) -> i32 { a + b }");
  // The plain text keeps every name as written. A type with no arguments still prints its empty
  // argument slot, as in Ty('i32', ).
  EXPECT_EQ(b.plain_text,
            "Func('add', Params(Param(Bind('a'), Ty('i32', )), Param(Bind('b'), Ty('i32', ))), "
            "Ty('i32', ), 'async=0 unsafe=0 const=0', Block(Tail(Bin(Path('a'), '+', "
            "Path('b')))))");
  // Normalizing replaces the function's own name with _fn and each local binding with _v0, _v1, …
  // in order of first appearance, so a stays _v0 and b stays _v1 in the body. Type names such as
  // i32 are left alone.
  EXPECT_EQ(b.normalized_text,
            "Func('_fn', Params(Param(Bind('_v0'), Ty('i32', )), Param(Bind('_v1'), Ty('i32', "
            "))), Ty('i32', ), 'async=0 unsafe=0 const=0', Block(Tail(Bin(Path('_v0'), '+', "
            "Path('_v1')))))");
  // 14 is the number of constructor names in the plain text: Func, Params, two Param/Bind/Ty
  // triples, the return Ty, Block, Tail, Bin and two Path.
  EXPECT_EQ(b.size, 14u);
  // A second analysis of the same function gives the same texts and count.
  CanonBundle again = bundle_of("fn add(a: i32, b: i32) -> i32 { a + b }");
  // The placeholder numbering must not carry state over from an earlier analysis. A second run
  // over equal source has to give the same normalized text, or stored texts would stop matching.
  EXPECT_EQ(again.normalized_text, b.normalized_text);
  EXPECT_EQ(again.size, b.size);
}

// The signature text drops generic parameters with their bounds, the &self receiver and the io::
// prefix of the return type. async, unsafe and const become 0/1 flags in one quoted string.
TEST(RsPrinter, SignatureLeavesOutGenericsReceiverAndPathPrefix) {
  CanonBundle b =
      bundle_of("impl S { pub async fn get<T: Read>(&self, n: usize) -> io::Result<T> {} }");
  // The empty body {} prints as Block() with nothing inside.
  EXPECT_EQ(b.plain_text,
            "Func('get', Params(Param(Bind('n'), Ty('usize', ))), Ty('Result', Ty('T', )), "
            "'async=1 unsafe=0 const=0', Block())");
  // extern "C" leaves no trace in the text. The const and unsafe qualifiers show only as flags.
  CanonBundle u = bundle_of("const unsafe extern \"C\" fn f() { g() }");
  // With no return type the slot between Params() and the flags stays empty, which gives the ", ,"
  // seen here.
  EXPECT_EQ(u.plain_text,
            "Func('f', Params(), , 'async=0 unsafe=1 const=1', Block(Tail(Call(Path('g'), ))))");
}

// One parameterized case: a statement body that plain_stmt splices into fn f() { … }, and the
// expected plain text of the last statement of that body.
struct StmtCase {
  const char* body;
  const char* text;
};

class RsStatementText : public ::testing::TestWithParam<StmtCase> {};

TEST_P(RsStatementText, PrintsAsExpected) {
  // The body is streamed after a failure, so a mismatch names its own case.
  EXPECT_EQ(plain_stmt(GetParam().body), GetParam().text) << GetParam().body;
}

// Whether a semicolon ends the statement decides between ExprStmt and Tail. Empty optional slots
// print as nothing before the comma, as in Call(Path('f'), ) and Closure(, Int('1')). The
// following leave no trace: parentheses, turbofish arguments, labels, move, attributes, range
// inclusivity, a <T as …> qualifier and a leading ::. Macros keep only their name, a nested fn
// prints as NestedItem(), and forms without their own constructor print as Unknown_ names such as
// Unknown_Const().
INSTANTIATE_TEST_SUITE_P(
    Expressions, RsStatementText,
    ::testing::Values(
        StmtCase{"f()", "Tail(Call(Path('f'), ))"},
        StmtCase{"v.len()", "Tail(Method(Path('v'), 'len', ))"},
        StmtCase{"v.iter::<u8>().map(|x| x + 1)",
                 "Tail(Method(Method(Path('v'), 'iter', ), 'map', Closure(Bind('x'), "
                 "Bin(Path('x'), '+', Int('1')))))"},
        StmtCase{"|| 1", "Tail(Closure(, Int('1')))"},
        StmtCase{"move |a: u8, _| a",
                 "Tail(Closure(PatType(Bind('a'), Ty('u8', )), Wild(), "
                 "Path('a')))"},
        StmtCase{"match x {}", "Tail(Match(Path('x'), ))"},
        StmtCase{"P { x: 1 }", "Tail(StructLit('P', FieldVal('x', Int('1')), ))"},
        StmtCase{"P { x, ..base }", "Tail(StructLit('P', FieldVal('x', Path('x')), Path('base')))"},
        StmtCase{"a..b", "Tail(Range(Path('a'), Path('b')))"},
        StmtCase{"a..=b", "Tail(Range(Path('a'), Path('b')))"}, StmtCase{"..", "Tail(Range(, ))"},
        StmtCase{"(a + b)", "Tail(Bin(Path('a'), '+', Path('b')))"},
        StmtCase{"((x))", "Tail(Path('x'))"},
        StmtCase{"x = 1;", "ExprStmt(Assign(Path('x'), Int('1')))"},
        StmtCase{"x <<= 1;", "ExprStmt(Bin(Path('x'), '<<=', Int('1')))"},
        StmtCase{"if c { a } else { b }",
                 "Tail(If(Path('c'), Block(Tail(Path('a'))), BlockExpr(Block(Tail(Path('b'))))))"},
        StmtCase{"if c { a }", "Tail(If(Path('c'), Block(Tail(Path('a'))), ))"},
        StmtCase{"if c { a } else if d { b };",
                 "ExprStmt(If(Path('c'), Block(Tail(Path('a'))), If(Path('d'), "
                 "Block(Tail(Path('b'))), )))"},
        StmtCase{"println!(\"{}\", msg);", "MacroStmt('println')"},
        StmtCase{"m! { a b }", "MacroStmt('m')"}, StmtCase{"vec![1]", "Tail(Macro('vec'))"},
        StmtCase{"let v = vec![1];", "Let(Bind('v'), Macro('vec'))"},
        StmtCase{"let x: u8 = 1;", "Let(PatType(Bind('x'), Ty('u8', )), Int('1'))"},
        StmtCase{"let x;", "Let(Bind('x'), )"},
        StmtCase{"let Some(x) = o else { return; };",
                 "Let(PatTupleStruct('Some', Bind('x')), Path('o'))"},
        StmtCase{"fn inner() {}", "NestedItem()"}, StmtCase{"x;;", "ExprStmt(Unknown_Verbatim())"},
        StmtCase{"-1", "Tail(Unary('-', Int('1')))"},
        StmtCase{"!*&mut x", "Tail(Unary('!', Unary('*', Ref('mut', Path('x')))))"},
        StmtCase{"&raw const x", "Tail(Unknown_Expr())"},
        StmtCase{"const { 1 }", "Tail(Unknown_Const())"},
        StmtCase{"_ = f();", "ExprStmt(Assign(Unknown_Infer(), Call(Path('f'), )))"},
        StmtCase{"x as u8", "Tail(Cast(Path('x'), Ty('u8', )))"},
        StmtCase{"t.0.name", "Tail(Field(Field(Path('t'), '0'), 'name'))"},
        StmtCase{"a[i]?", "Tail(Try(Index(Path('a'), Path('i'))))"},
        StmtCase{"[0; N]", "Tail(Repeat(Int('0'), Path('N')))"},
        StmtCase{"(a, b)", "Tail(Tuple(Path('a'), Path('b')))"}, StmtCase{"()", "Tail(Tuple())"},
        StmtCase{"[a, b]", "Tail(Array(Path('a'), Path('b')))"},
        StmtCase{"loop { break 'a 1; continue; }",
                 "Tail(Loop(Block(ExprStmt(Break(Int('1'))), ExprStmt(Continue()))))"},
        StmtCase{"return", "Tail(Return())"},
        StmtCase{"async move { x.await }", "Tail(Async(Block(Tail(Await(Path('x'))))))"},
        StmtCase{"unsafe { f() }", "Tail(Unsafe(Block(Tail(Call(Path('f'), )))))"},
        StmtCase{"'l: { 1 }", "Tail(BlockExpr(Block(Tail(Int('1')))))"},
        StmtCase{"while let Some(x) = it.next() { }",
                 "Tail(While(LetExpr(PatTupleStruct('Some', Bind('x')), Method(Path('it'), "
                 "'next', )), Block()))"},
        StmtCase{"for (i, _) in v { }",
                 "Tail(For(PatTuple(Bind('i'), Wild()), Path('v'), Block()))"},
        StmtCase{"<T as Default>::default()", "Tail(Call(Path('Default::default'), ))"},
        StmtCase{"::std::mem::take(&mut x)",
                 "Tail(Call(Path('std::mem::take'), Ref('mut', Path('x'))))"},
        StmtCase{"Vec::<u8>::new()", "Tail(Call(Path('Vec::new'), ))"},
        StmtCase{"r#type.r#match(r#in)", "Tail(Method(Path('r#type'), 'r#match', Path('r#in')))"},
        StmtCase{"#[allow(x)] f()", "Tail(Call(Path('f'), ))"}));

// Binding modes and @ subpatterns reduce to Bind(name), and &mut c gives PatRef without the mut
// that TyRef keeps. Range patterns print PatRange() with no bounds, while -1 gives Int('-1').
// Types keep their last path segment plus their type arguments, but lose lifetimes, consts,
// associated bindings and array lengths. dyn, impl and fn types print empty. Integers print in
// decimal without suffix or underscores, so 0x10, 16 and 1_6 all give Int('16'). b'\n' prints its
// value 10, and a raw string is re-quoted, so r"it's" becomes 'it\'s'.
INSTANTIATE_TEST_SUITE_P(
    PatternsTypesLiterals, RsStatementText,
    ::testing::Values(
        StmtCase{"let (a, (b, c)): (u8, (u8, u8));",
                 "Let(PatType(PatTuple(Bind('a'), PatTuple(Bind('b'), Bind('c'))), "
                 "TyTuple(Ty('u8', ), TyTuple(Ty('u8', ), Ty('u8', )))), )"},
        StmtCase{
            "let P { x, y: 0, .. } = p;",
            "Let(PatStruct('P', PatField('x', Bind('x')), PatField('y', Int('0'))), Path('p'))"},
        StmtCase{"let P { .. } = p;", "Let(PatStruct('P', ), Path('p'))"},
        StmtCase{"let (ref mut a, &b, &mut c, d @ 1..=5) = t;",
                 "Let(PatTuple(Bind('a'), PatRef(Bind('b')), PatRef(Bind('c')), Bind('d')), "
                 "Path('t'))"},
        StmtCase{"let [first, .., last] = s;",
                 "Let(PatSlice(Bind('first'), Rest(), Bind('last')), Path('s'))"},
        StmtCase{"match x { E::A | E::B => 1, 0..10 | ..=9 => 2, -1 => 3, (_) => 4 }",
                 "Tail(Match(Path('x'), Arm(PatOr(PatPath('E::A'), PatPath('E::B')), , Int('1')), "
                 "Arm(PatOr(PatRange(), PatRange()), , Int('2')), Arm(Int('-1'), , Int('3')), "
                 "Arm(Wild(), , Int('4'))))"},
        StmtCase{"match x { Some(v) if v > 0 => v, m!() => 0 }",
                 "Tail(Match(Path('x'), Arm(PatTupleStruct('Some', Bind('v')), Bin(Path('v'), "
                 "'>', Int('0')), Path('v')), Arm(Unknown_Macro(), , Int('0'))))"},
        StmtCase{"let x: Vec<u8> = v;",
                 "Let(PatType(Bind('x'), Ty('Vec', Ty('u8', ))), Path('v'))"},
        StmtCase{"let x: HashMap<K, V>;",
                 "Let(PatType(Bind('x'), Ty('HashMap', Ty('K', ), Ty('V', ))), )"},
        StmtCase{"let x: &'a mut [u8];",
                 "Let(PatType(Bind('x'), TyRef('mut', TySlice(Ty('u8', )))), )"},
        StmtCase{"let x: Option<&'static str>;",
                 "Let(PatType(Bind('x'), Ty('Option', TyRef('', Ty('str', )))), )"},
        StmtCase{"let x: Box<dyn Fn(u8) -> u8>;", "Let(PatType(Bind('x'), Ty('Box', TyDyn())), )"},
        StmtCase{"let x: [u8; 4];", "Let(PatType(Bind('x'), TyArray(Ty('u8', ))), )"},
        StmtCase{"let x: fn(u8) -> u8;", "Let(PatType(Bind('x'), TyFn()), )"},
        StmtCase{"let x: *const (T);", "Let(PatType(Bind('x'), TyPtr(Ty('T', ))), )"},
        StmtCase{"let x: impl Sized;", "Let(PatType(Bind('x'), TyImpl()), )"},
        StmtCase{"let x: _;", "Let(PatType(Bind('x'), TyInfer()), )"},
        StmtCase{"let x: !;", "Let(PatType(Bind('x'), TyNever()), )"},
        StmtCase{"let x: m!();", "Let(PatType(Bind('x'), Ty_Other()), )"},
        StmtCase{"let x: <T as Tr<'a, U, N = u8>>::Out<V, 3>;",
                 "Let(PatType(Bind('x'), Ty('Out', Ty('V', ))), )"},
        StmtCase{"let x: std::io::Result<T>;",
                 "Let(PatType(Bind('x'), Ty('Result', Ty('T', ))), )"},
        StmtCase{"(\"a\\tb\", r\"it's\", b\"abc\", c\"x\", b'\\n', '\\'', 'a')",
                 "Tail(Tuple(Str('a\\tb'), Str('it\\'s'), ByteStr(''), CStr(''), Byte('10'), "
                 "Char('\\''), Char('a')))"},
        StmtCase{"(0x10, 16, 1_6, 1u8, 1i64, 2_000.5f32, 1e3, true, false)",
                 "Tail(Tuple(Int('16'), Int('16'), Int('16'), Int('1'), Int('1'), "
                 "Float('2000.5'), Float('1e3'), Bool('true'), Bool('false')))"}));

// Only bindings and one-segment paths naming something in the scope set change. The local take
// becomes _v1, but std::mem::take, the method take, the macro take! and the field name in FieldVal
// stay as written. The shorthand P { v } expands to FieldVal('v', Path('_v0')). The match-arm
// binding v reuses _v0 because placeholders follow names, not separate bindings, and the field
// access .len is never renamed.
TEST(RsPrinter, NormalisingReplacesOnlyScopeSetNamesOfBindingsAndOneSegmentPaths) {
  CanonBundle b = bundle_of(
      "fn f(v: Vec<u8>) { let take = 1; std::mem::take(v); Self::new(take); v.take(); "
      "take!(v); P { v }; match v { v => v.len } }");
  EXPECT_EQ(b.normalized_text,
            "Func('_fn', Params(Param(Bind('_v0'), Ty('Vec', Ty('u8', )))), , "
            "'async=0 unsafe=0 const=0', Block(Let(Bind('_v1'), Int('1')), "
            "ExprStmt(Call(Path('std::mem::take'), Path('_v0'))), ExprStmt(Call(Path('Self::new'), "
            "Path('_v1'))), ExprStmt(Method(Path('_v0'), 'take', )), MacroStmt('take'), "
            "ExprStmt(StructLit('P', FieldVal('v', Path('_v0')), )), Tail(Match(Path('_v0'), "
            "Arm(Bind('_v0'), , Field(Path('_v0'), 'len'))))))");
}

// The own name becomes _fn only in the Func header, so the recursive call still reads Path('go').
// The closure parameter k is not in the scope set and stays k. The captured n becomes _v0 and the
// let-bound c becomes _v1.
TEST(RsPrinter, OwnNameIsFnOnlyOnceAndClosureBindingsStayAsWritten) {
  CanonBundle b = bundle_of("fn go(n: u8) { go(n); let c = |k| k + n; }");
  EXPECT_EQ(b.normalized_text,
            "Func('_fn', Params(Param(Bind('_v0'), Ty('u8', ))), , 'async=0 unsafe=0 const=0', "
            "Block(ExprStmt(Call(Path('go'), Path('_v0'))), Let(Bind('_v1'), "
            "Closure(Bind('k'), Bin(Path('k'), '+', Path('_v0'))))))");
}

// Realistic functions and their plain canonical texts.
struct FnCase {
  // Source of a whole file. bundle_of analyzes its first free function, or else the first function
  // of its first impl, which is how area is reached inside impl Shape.
  const char* src;
  // Expected plain text, with names kept as written so it can be read side by side with the
  // source.
  const char* plain;
};

class RsFunctionText : public ::testing::TestWithParam<FnCase> {};

TEST_P(RsFunctionText, PlainTextMatches) {
  EXPECT_EQ(bundle_of(GetParam().src).plain_text, GetParam().plain);
}

// A block-like expression without a semicolon prints as Tail even when more statements follow, as
// the if in parse_port and the while in drain show. &self drops out of Params() while self in the
// body stays Path('self'). 0x1F gives Int('31') and 1_000u16 gives Int('1000'). A literal tab
// inside a string prints as \t. let _ gives Wild(). The labels 'outer and the ::<Vec<_>> turbofish
// vanish. A struct update ..Default::default() is appended as the last StructLit argument with no
// constructor of its own.
INSTANTIATE_TEST_SUITE_P(
    Realistic, RsFunctionText,
    ::testing::Values(
        FnCase{R"(fn parse_port(s: &str) -> Result<u16, String> {
    let n: u32 = s.trim().parse().map_err(|e| format!("bad port: {}", e))?;
    if n > 65535 {
        return Err(String::from("out of range"));
    }
    Ok(n as u16)
})",
               "Func('parse_port', Params(Param(Bind('s'), TyRef('', Ty('str', )))), "
               "Ty('Result', Ty('u16', ), Ty('String', )), 'async=0 unsafe=0 const=0', "
               "Block(Let(PatType(Bind('n'), Ty('u32', )), Try(Method(Method(Method(Path('s'), "
               "'trim', ), 'parse', ), 'map_err', Closure(Bind('e'), Macro('format'))))), "
               "Tail(If(Bin(Path('n'), '>', Int('65535')), Block(ExprStmt(Return(Call(Path('Err'), "
               "Call(Path('String::from'), Str('out of range')))))), )), Tail(Call(Path('Ok'), "
               "Cast(Path('n'), Ty('u16', ))))))"},
        FnCase{R"(impl Shape {
    fn area(&self) -> f64 {
        match *self {
            Shape::Circle { r } => std::f64::consts::PI * r * r,
            Shape::Rect(w, h) if w > 0.0 => w * h,
            _ => 0.0,
        }
    }
})",
               "Func('area', Params(), Ty('f64', ), 'async=0 unsafe=0 const=0', "
               "Block(Tail(Match(Unary('*', Path('self')), Arm(PatStruct('Shape::Circle', "
               "PatField('r', Bind('r'))), , Bin(Bin(Path('std::f64::consts::PI'), '*', "
               "Path('r')), '*', Path('r'))), Arm(PatTupleStruct('Shape::Rect', Bind('w'), "
               "Bind('h')), Bin(Path('w'), '>', Float('0.0')), Bin(Path('w'), '*', Path('h'))), "
               "Arm(Wild(), , Float('0.0'))))))"},
        FnCase{R"(fn drain(queue: &mut VecDeque<Job>, limit: usize) -> usize {
    let mut done = 0;
    while let Some(job) = queue.pop_front() {
        if done >= limit {
            break;
        }
        job.run();
        done += 1;
    }
    done
})",
               "Func('drain', Params(Param(Bind('queue'), TyRef('mut', Ty('VecDeque', "
               "Ty('Job', )))), Param(Bind('limit'), Ty('usize', ))), Ty('usize', ), "
               "'async=0 unsafe=0 const=0', Block(Let(Bind('done'), Int('0')), "
               "Tail(While(LetExpr(PatTupleStruct('Some', Bind('job')), Method(Path('queue'), "
               "'pop_front', )), Block(Tail(If(Bin(Path('done'), '>=', Path('limit')), "
               "Block(ExprStmt(Break())), )), ExprStmt(Method(Path('job'), 'run', )), "
               "ExprStmt(Bin(Path('done'), '+=', Int('1')))))), Tail(Path('done'))))"},
        FnCase{R"(async fn fetch(client: &Client, url: String) -> Option<Page> {
    let resp = client.get(&url).send().await.ok()?;
    let body = unsafe { decode(resp.bytes()) };
    Some(Page { url, body, ..Default::default() })
})",
               "Func('fetch', Params(Param(Bind('client'), TyRef('', Ty('Client', ))), "
               "Param(Bind('url'), Ty('String', ))), Ty('Option', Ty('Page', )), "
               "'async=1 unsafe=0 const=0', Block(Let(Bind('resp'), "
               "Try(Method(Await(Method(Method(Path('client'), 'get', Ref('', Path('url'))), "
               "'send', )), 'ok', ))), Let(Bind('body'), Unsafe(Block(Tail(Call(Path('decode'), "
               "Method(Path('resp'), 'bytes', )))))), Tail(Call(Path('Some'), StructLit('Page', "
               "FieldVal('url', Path('url')), FieldVal('body', Path('body')), "
               "Call(Path('Default::default'), ))))))"},
        FnCase{R"(fn r#match(r#type: u8) -> (char, u8) {
    let table = [b'\n', 0x1F, 1_000u16 as u8];
    let s = "it's	a";
    let _ = &s[1..];
    ('\'', table[r#type as usize])
})",
               "Func('r#match', Params(Param(Bind('r#type'), Ty('u8', ))), TyTuple(Ty('char', ), "
               "Ty('u8', )), 'async=0 unsafe=0 const=0', Block(Let(Bind('table'), "
               "Array(Byte('10'), Int('31'), Cast(Int('1000'), Ty('u8', )))), Let(Bind('s'), "
               "Str('it\\'s\\ta')), Let(Wild(), Ref('', Index(Path('s'), Range(Int('1'), )))), "
               "Tail(Tuple(Char('\\''), Index(Path('table'), Cast(Path('r#type'), "
               "Ty('usize', )))))))"},
        FnCase{R"(pub fn word_counts(text: &str) -> Vec<(String, usize)> {
    let mut counts: HashMap<String, usize> = HashMap::new();
    for (i, w) in text.split_whitespace().enumerate() {
        *counts.entry(w.to_lowercase()).or_insert(0) += 1;
        debug_assert!(i < usize::MAX);
    }
    let mut v = counts.into_iter().collect::<Vec<_>>();
    v.sort_by(|a, b| b.1.cmp(&a.1));
    v
})",
               "Func('word_counts', Params(Param(Bind('text'), TyRef('', Ty('str', )))), "
               "Ty('Vec', TyTuple(Ty('String', ), Ty('usize', ))), 'async=0 unsafe=0 const=0', "
               "Block(Let(PatType(Bind('counts'), Ty('HashMap', Ty('String', ), Ty('usize', ))), "
               "Call(Path('HashMap::new'), )), Tail(For(PatTuple(Bind('i'), Bind('w')), "
               "Method(Method(Path('text'), 'split_whitespace', ), 'enumerate', ), "
               "Block(ExprStmt(Bin(Unary('*', Method(Method(Path('counts'), 'entry', "
               "Method(Path('w'), 'to_lowercase', )), 'or_insert', Int('0'))), '+=', Int('1'))), "
               "MacroStmt('debug_assert')))), Let(Bind('v'), Method(Method(Path('counts'), "
               "'into_iter', ), 'collect', )), ExprStmt(Method(Path('v'), 'sort_by', "
               "Closure(Bind('a'), Bind('b'), Method(Field(Path('b'), '1'), 'cmp', Ref('', "
               "Field(Path('a'), '1')))))), Tail(Path('v'))))"},
        FnCase{R"(fn classify(n: i64) -> &'static str {
    if n < 0 {
        "negative"
    } else if n == 0 {
        "zero"
    } else {
        'outer: loop {
            continue 'outer;
        }
    }
})",
               "Func('classify', Params(Param(Bind('n'), Ty('i64', ))), TyRef('', Ty('str', )), "
               "'async=0 unsafe=0 const=0', Block(Tail(If(Bin(Path('n'), '<', Int('0')), "
               "Block(Tail(Str('negative'))), If(Bin(Path('n'), '==', Int('0')), "
               "Block(Tail(Str('zero'))), BlockExpr(Block(Tail(Loop(Block(ExprStmt(Continue())))))"
               "))))))"},
        FnCase{R"(fn sign(v: &[i32]) -> i32 {
    match v {
        [] => 0,
        [x] | [x, ..] if *x < 0 => -1,
        &[ref first, .., last] => first + last,
        _ => match v.len() { 1..=5 => 1, _ => 2 },
    }
})",
               "Func('sign', Params(Param(Bind('v'), TyRef('', TySlice(Ty('i32', ))))), "
               "Ty('i32', ), 'async=0 unsafe=0 const=0', Block(Tail(Match(Path('v'), "
               "Arm(PatSlice(), , Int('0')), Arm(PatOr(PatSlice(Bind('x')), PatSlice(Bind('x'), "
               "Rest())), Bin(Unary('*', Path('x')), '<', Int('0')), Unary('-', Int('1'))), "
               "Arm(PatRef(PatSlice(Bind('first'), Rest(), Bind('last'))), , Bin(Path('first'), "
               "'+', Path('last'))), Arm(Wild(), , Match(Method(Path('v'), 'len', ), "
               "Arm(PatRange(), , Int('1')), Arm(Wild(), , Int('2'))))))))"}));

// The shape texts of data types and traits.
std::string shape_of(std::string_view src) {
  // parse_ok already records a test failure when parsing fails. The function returns a marker
  // string instead of stopping, so the caller's EXPECT_EQ still shows which source was involved.
  auto tree = parse_ok(src);
  // A missing tree or an empty crate gives "<no item>", which no expected shape equals.
  if (!tree || tree->crate.items.empty()) return "<no item>";
  // Only the first item of the file is printed; anything after it is ignored.
  const ast::Item& item = *tree->crate.items.front();
  // Each of the four shape kinds is downcast with as<> to its own item type before printing. Any
  // other kind, such as a fn or impl, yields "<not a shape>" so that the comparison fails.
  switch (item.kind) {
    case ast::ItemKind::Struct:
      return print_rs_struct(item.as<ast::ItemStruct>());
    case ast::ItemKind::Enum:
      return print_rs_enum(item.as<ast::ItemEnum>());
    case ast::ItemKind::Union:
      return print_rs_union(item.as<ast::ItemUnion>());
    case ast::ItemKind::Trait:
      return print_rs_trait(item.as<ast::ItemTrait>());
    default:
      return "<not a shape>";
  }
}

// Struct, enum and trait shapes carry g plus the count of generic parameters, with lifetimes and
// const parameters counted too: S<'a, T, const N: usize> gives g3. The union text has no such
// count. Variant discriminants and attributes drop out. Trait consts keep their type, associated
// types keep only their name, and trait fns keep their parameters without self and lose any
// default body. A macro item becomes TraitOther(), and supertraits and where clauses leave no
// trace.
TEST(RsShapes, ExamplesAndEdgeCases) {
  struct Case {
    const char* src;
    const char* shape;
  } cases[] = {
      {"struct Point { x: f64, y: f64 }",
       "Struct('Point', g0, Named(Field('x', Ty('f64', )), Field('y', Ty('f64', ))))"},
      {"struct Meters(f64);", "Struct('Meters', g0, Tuple(Ty('f64', )))"},
      {"struct Marker;", "Struct('Marker', g0, Unit())"},
      {"enum Shape<T> { Circle(T), Square { side: T }, Empty }",
       "Enum('Shape', g1, Variant('Circle', Tuple(Ty('T', ))), Variant('Square', "
       "Named(Field('side', Ty('T', )))), Variant('Empty', Unit()))"},
      {"union Bits { i: u32, f: f32 }",
       "Union('Bits', Field('i', Ty('u32', )), Field('f', Ty('f32', )))"},
      {"trait Area { const SIDES: u32; type Unit; fn area(&self) -> f64; "
       "fn scale(&mut self, k: f64) { } }",
       "Trait('Area', g0, TraitConst('SIDES', Ty('u32', )), TraitType('Unit'), TraitFn('area', "
       "Params(), Ty('f64', )), TraitFn('scale', Params(Param(Bind('k'), Ty('f64', ))), ))"},
      {"enum E {}", "Enum('E', g0, )"},
      {"trait T {}", "Trait('T', g0, )"},
      {"enum E { A = 3, #[x] B }", "Enum('E', g0, Variant('A', Unit()), Variant('B', Unit()))"},
      {"trait T: Clone where Self: Sized { m!(); }", "Trait('T', g0, TraitOther())"},
      {"struct S<'a, T, const N: usize>(&'a [T; N]);",
       "Struct('S', g3, Tuple(TyRef('', TyArray(Ty('T', )))))"},
      // Field names never become placeholders, whatever they are called.
      {"struct V { _v0: u8, _fn: u8 }",
       "Struct('V', g0, Named(Field('_v0', Ty('u8', )), Field('_fn', Ty('u8', ))))"},
  };
  // Each source is streamed after a failure so that the failing case is named.
  for (const Case& c : cases) EXPECT_EQ(shape_of(c.src), c.shape) << c.src;
}

TEST(RsShapes, VisibilityDerivesAndDocsDoNotCount) {
  // Doc comments, derive attributes and pub or pub(crate) visibility on the type or its fields do
  // not change the shape text.
  EXPECT_EQ(shape_of("/// A point.\n#[derive(Debug)]\npub struct P { pub(crate) x: u8 }"),
            shape_of("struct P { x: u8 }"));
  // An added generic parameter does change it, because the count moves from g0 to g1.
  EXPECT_NE(shape_of("struct S<T> { x: u8 }"), shape_of("struct S { x: u8 }"));
}

}  // namespace
}  // namespace rs_canon
