/*
 * Checks how the Python, Rust and TypeScript pattern dialects turn template trees into source
 * text. Each case is written in the canonical tree notation, read by CanonReader, and has its bare
 * "?" leaves turned into holes. A dialect then renders it under a RenderBudget, and the result is
 * compared with the exact expected string. Rows with budgets below the default show where output
 * is cut with "…". Other tests cover Rust's statement ends and `mut` inference, the semicolon
 * count that render_statements and render_helper_text report for a row of statements, and the
 * shared quote and leaf helpers.
 */
#include <gtest/gtest.h>

#include "passes/pattern/accept.h"
#include "passes/pattern/dialect.h"

namespace quorvel::passes::pattern {
namespace {

// Canonical notation in which a bare "?" leaf stands for a hole.
TemplateNode with_holes(TemplateNode v) {
  // Only a leaf whose text is exactly "?" becomes a hole. A quoted '?' keeps its quotes in the
  // text, so it stays an ordinary leaf.
  if (v.is_leaf() && v.text == "?") return TemplateNode::hole();
  // The rewrite recurses depth-first, so holes are found at any depth. Each child is moved into
  // the call and the converted result is assigned back to the same slot.
  for (TemplateNode& c : v.children) c = with_holes(std::move(c));
  return v;
}

// Every test case passes through here, so any hole a dialect sees comes from with_holes rather
// than from the reader.
TemplateNode tree(std::string_view text) {
  // The reader reads one node from the notation, starting at the beginning of the text.
  CanonReader r(text);
  return with_holes(r.read_node());
}

// Holds one table row: the canonical input, the exact expected text, and the budget to render it
// with.
struct RenderCase {
  std::string_view input;  // canonical notation; a bare "?" stands for a hole
  std::string_view output;
  // Rows that give no budget render with 80. The rows that pass a smaller value are the ones that
  // exercise the cut to "…".
  RenderBudget budget = 80;
};

// Renders every row with one dialect's render_node and compares the whole output string, so a
// stray space or missing separator fails the row.
void expect_renders(const PatternDialect& dialect, std::span<const RenderCase> cases) {
  for (const RenderCase& c : cases) {
    const TemplateNode v = tree(c.input);
    std::string out;
    // Since c is const, render_node gets a local copy of the budget. Each row therefore starts
    // from its own value, and the failure message can still report the value it started with.
    RenderBudget budget = c.budget;
    dialect.render_node(v, out, budget);
    // EXPECT_EQ does not stop the loop. Streaming the input and budget identifies which row failed
    // while the remaining rows still run.
    EXPECT_EQ(out, c.output) << c.input << " with budget " << c.budget;
  }
}

// Points worth noting in these rows: an empty statement list renders as pass, while a hole renders
// as ?. An empty else is dropped. A keyword with no name prints as **. An ImportFrom level of 2
// prints two dots. A dict inside an f-string gets a leading space so its braces are not read as an
// escaped brace. A one-element tuple index keeps its trailing comma, as in x[:,]. Budget 3 on (a +
// b) * c keeps a and turns both b and c into "…". Budget 0 leaves only "…", even for a hole.
TEST(PatternRender, Python) {
  const RenderCase cases[] = {
      {"?", "?"},
      {"'abc'", "'abc'"},
      {"Pass", "pass"},
      {"MatchAs", "_"},
      {"Name('x')", "x"},
      {"Attribute(Name('self'), 'items')", "self.items"},
      {"Call(Name('f'), [Name('a')], [keyword('k', Constant(1))])", "f(a, k=1)"},
      {"keyword(None, Name('kw'))", "**kw"},
      {"Call(Name('f'), ?)", "f(?)"},
      {"Call(Name('f'))", "f()"},
      {"BinOp(Name('a'), Add(), Constant(1))", "a + 1"},
      {"BoolOp(And(), [Name('a'), Name('b'), Name('c')])", "a and b and c"},
      {"Compare(Name('a'), [NotIn()], [Name('b')])", "a not in b"},
      {"UnaryOp(Not(), Name('a'))", "not a"},
      {"UnaryOp(USub(), Constant(1))", "-1"},
      {"For(Name('x'), Name('xs'), [Pass()])", "for x in xs: pass"},
      {"For(Name('x'), Name('xs'), [])", "for x in xs: pass"},
      {"For(Name('x'), Name('xs'), ?)", "for x in xs: ?"},
      {"If(Name('c'), [Pass()], [Break()])", "if c: pass else: break"},
      {"If(Name('c'), [Pass()], [])", "if c: pass"},
      {"FunctionDef('f', arguments([], [arg('a'), arg('b', Name('int'))]), [Return(Name('a'))])",
       "def f(a, b: int): return a"},
      {"AsyncFunctionDef('f', arguments([], [arg('a'), arg('b', Name('int'))]), "
       "[Return(Name('a'))])",
       "async def f(a, b: int): return a"},
      {"FunctionDef('f', arguments([], [arg('a')], arg('args'), [], [], arg('kw')), [Pass()])",
       "def f(a, *args, **kw): pass"},
      {"FunctionDef('f', arguments([], [arg('b')], None, [], [], arg('kw'), []), [Pass()])",
       "def f(b, **kw): pass"},
      {"FunctionDef('f', arguments(), [Pass()], [], Name('int'))", "def f() -> int: pass"},
      {"FunctionDef('f', arguments(), [Pass()], [], None)", "def f(): pass"},
      {"Try([Pass()], [ExceptHandler(Name('E'), None, [Pass()]), ExceptHandler(None, None, "
       "[Pass()])])",
       "try: pass; except E: pass; except: pass"},
      {"ImportFrom('m', [alias('a'), alias('b', 'c')], 0)", "from m import a, b as c"},
      {"ImportFrom(None, [alias('a')], 2)", "from .. import a"},
      {"JoinedStr([Constant('v='), FormattedValue(Name('x'), -1)])", "f'v={x}'"},
      {"Global(['x'])", "global x"},
      {"Assign([Name('x')], Constant(1))", "x = 1"},
      {"AugAssign(Name('x'), Add(), Constant(1))", "x += 1"},
      {"Subscript(Name('d'), Slice(Constant(1), None, Constant(2)))", "d[1::2]"},
      {"ListComp(Name('x'), [comprehension(Name('x'), Name('xs'), [Name('x')], 0)])",
       "[x for x in xs if x]"},
      {"Dict([Constant('a')], [Name('b')])", "{'a': b}"},
      {"IfExp(Name('c'), Name('a'), Name('b'))", "a if c else b"},
      {"Lambda(arguments([], [arg('x')]), Name('x'))", "lambda x: x"},
      {"MatchOr([MatchValue(Constant(1)), MatchAs()])", "1 | _"},
      {"With([withitem(Call(Name('open')), Name('f'))], [Pass()])", "with open() as f: pass"},
      // Parentheses wherever binding strength asks for them, so the text parses back as the tree.
      {"BinOp(BinOp(Name('a'), Add(), Name('b')), Mult(), Name('c'))", "(a + b) * c"},
      {"BinOp(Name('a'), Sub(), BinOp(Name('b'), Sub(), Name('c')))", "a - (b - c)"},
      {"BinOp(Name('a'), Pow(), BinOp(Name('b'), Pow(), Name('c')))", "a ** b ** c"},
      {"BinOp(BinOp(Name('a'), Add(), Name('b')), Mult(), Name('c'))", "(a + …) * …", 3},
      {"Attribute(Constant(1), 'real')", "(1).real"},
      {"Await(UnaryOp(USub(), Name('x')))", "await (-x)"},
      {"Expr(NamedExpr(Name('x'), Constant(1)))", "(x := 1)"},
      {"Subscript(Name('x'), Tuple([Slice(None, None, None)]))", "x[:,]"},
      {"FormattedValue(Dict([], []), -1, None)", "f'{ {}}'"},
      {"FormattedValue(Lambda(arguments([], [], None, [], [], None, []), Name('x')), 114, None)",
       "f'{(lambda: x)!r}'"},
      {"If(Name('c'), [Pass()])", "if …: …", 1},
      {"Name('x')", "…", 0},
      {"?", "…", 0},
  };
  // Every row above is checked against this one dialect instance.
  expect_renders(python_dialect(), cases);
}

// In these rows a quoted leaf renders without its quotes. An empty trailing child writes nothing,
// so Method(v, 'len', ) gives v.len() and an If with an empty else has no else. An else given as a
// leaf rather than a block is dropped too. Func with only its name gets empty parameters and body.
// The flags leaf is read as key=value words, and a 1 adds async, unsafe or const. A byte number is
// written as a byte literal, with control bytes escaped. Budget 2 on the call keeps only f and one
// "…"; budget 3 also keeps the first argument.
TEST(PatternRender, Rust) {
  const RenderCase cases[] = {
      {"'x'", "x"},
      {"?", "?"},
      {"Call(Path('f'), Path('a'), Path('b'))", "f(a, b)"},
      {"Method(Path('v'), 'push', Path('x'))", "v.push(x)"},
      {"Method(Path('v'), 'len', )", "v.len()"},
      {"If(Path('c'), Block(Tail(Path('a'))), )", "if c { a }"},
      {"If(Path('c'), Block(), BlockExpr(Block()))", "if c {  } else {  }"},
      {"If(Path('c'), Block(), 'x')", "if c {  }"},
      {"Func('_fn', Params(Param(Bind('_v0'), Ty('u32', ))), Ty('u32', ), 'flags', "
       "Block(Tail(Path('_v0'))))",
       "fn _fn(_v0: u32) -> u32 { _v0 }"},
      {"Func('_fn', Params(), , 'flags', Block())", "fn _fn() {  }"},
      {"Func('_fn')", "fn _fn() {  }"},
      {"Func('_fn', Params(), , 'async=1 unsafe=1 const=0', Block())",
       "async unsafe fn _fn() {  }"},
      {"Func('_fn', Params(), , 'async=0 unsafe=0 const=1', Block())", "const fn _fn() {  }"},
      {"Ref('mut', Path('x'))", "&mut x"},
      {"Ref('', Path('x'))", "&x"},
      {"Closure(Bind('x'), Bin(Path('x'), '+', Int('1')))", "|x| x + 1"},
      {"Closure(Path('x'))", "|| x"},
      {"Closure(, Int('1'))", "|| 1"},
      {"Closure(',', Bind('y'), Path('y'))", "|y| y"},
      {"Macro('println')", "println!(…)"},
      {"Match(Path('e'), Arm(Wild(), , Path('a')), Arm(PatPath('Q'), , Path('b')))",
       "match e { _ => a, Q => b }"},
      {"Arm(Path('p'), Path('g'), Path('a'))", "p if g => a"},
      {"TyArray(Ty('u8', ))", "[u8; _]"},
      {"Ty('Vec', Ty('u8', ))", "Vec<u8>"},
      {"Ty('HashMap', Ty('K', ), Ty('V', ))", "HashMap<K, V>"},
      {"TyFn(Ty('u8'), Ty('u16'))", "fn(?)"},
      {"TyRef('mut', TySlice(Ty('u8', )))", "&mut [u8]"},
      {"Index(Path('v'))", "v[?]"},
      {"Unknown_Infer()", "_"},
      {"Str('say \"hi\"\\n')", "\"say \\\"hi\\\"\\n\""},
      {"Char('\\'')", "'\\''"},
      {"Byte('65')", "b'A'"},
      {"Byte('10')", "b'\\n'"},
      {"Call(Path('f'), Path('a'), Path('b'))", "f(…)", 2},
      {"Call(Path('f'), Path('a'), Path('b'))", "f(a, …)", 3},
      {"Index(Path('v'))", "v[…]", 2},
      {"Name('x')", "…", 0},
  };
  expect_renders(rust_dialect(), cases);
}

// Parentheses wherever Rust's binding strengths ask for them, and nowhere else, so that the text
// parses back as the tree it shows.
TEST(PatternRender, RustParentheses) {
  // Left chains of one precedence go bare and right ones are grouped. Comparisons are grouped
  // because Rust does not chain them. A cast followed by < or << is grouped, even from inside an
  // addition, because the token after the type would start generic arguments; a following > needs
  // no grouping. A float ending in a dot, a negative number, a range, a field and a closure are
  // grouped before a method call or a call. Struct literals are grouped only directly in an if or
  // while head, not inside call parentheses.
  const RenderCase cases[] = {
      {"Bin(Path('subtotal'), '*', Bin(Float('1.0'), '+', Path('tax')))", "subtotal * (1.0 + tax)"},
      {"Bin(Bin(Path('a'), '*', Path('b')), '+', Path('c'))", "a * b + c"},
      {"Method(Bin(Path('result'), '*', Float('100.0')), 'round', )", "(result * 100.0).round()"},
      {"Bin(Bin(Path('a'), '-', Path('b')), '-', Path('c'))", "a - b - c"},
      {"Bin(Path('a'), '-', Bin(Path('b'), '-', Path('c')))", "a - (b - c)"},
      {"Bin(Bin(Path('a'), '==', Path('b')), '==', Path('c'))", "(a == b) == c"},
      {"Bin(Bin(Path('a'), '||', Path('b')), '&&', Path('c'))", "(a || b) && c"},
      {"Bin(Path('a'), '&&', Bin(Path('b'), '<', Path('c')))", "a && b < c"},
      {"Bin(Path('a'), '+=', Bin(Path('b'), '*', Path('c')))", "a += b * c"},
      {"Assign(Field(Path('s'), 'x'), Assign(Path('a'), Path('b')))", "s.x = a = b"},
      {"Cast(Bin(Path('a'), '+', Path('b')), Ty('u64', ))", "(a + b) as u64"},
      {"Cast(Unary('-', Path('x')), Ty('u8', ))", "-x as u8"},
      {"Unary('-', Cast(Path('x'), Ty('i8', )))", "-(x as i8)"},
      {"Bin(Cast(Path('x'), Ty('usize', )), '<', Path('n'))", "(x as usize) < n"},
      {"Bin(Bin(Path('a'), '+', Cast(Path('x'), Ty('u8', ))), '<<', Int('2'))",
       "(a + x as u8) << 2"},
      {"Bin(Cast(Path('x'), Ty('usize', )), '>', Path('n'))", "x as usize > n"},
      {"Unary('!', Method(Path('v'), 'is_empty', ))", "!v.is_empty()"},
      {"Unary('-', Bin(Path('a'), '+', Path('b')))", "-(a + b)"},
      {"Method(Unary('-', Int('1')), 'abs', )", "(-1).abs()"},
      {"Unary('*', Method(Path('x'), 'get', ))", "*x.get()"},
      {"Try(Unary('*', Path('x')))", "(*x)?"},
      {"Await(Call(Path('f'), ))", "f().await"},
      {"Ref('', Bin(Path('a'), '+', Path('b')))", "&(a + b)"},
      {"Ref('mut', Index(Path('v'), Int('0')))", "&mut v[0]"},
      {"Ref('', Range(Path('a'), Path('b')))", "&(a..b)"},
      {"Method(Range(Int('1'), Method(Path('v'), 'len', )), 'rev', )", "(1..v.len()).rev()"},
      {"Range(Bin(Path('a'), '+', Int('1')), Path('b'))", "a + 1..b"},
      {"Range(, Int('5'))", "..5"},
      {"Range(Int('0'), )", "0.."},
      {"Range(, )", ".."},
      {"Method(Path('v'), 'splice', Range(, Int('2')), Path('None'))", "v.splice(..2, None)"},
      {"Bin(Range(Path('a'), Path('b')), '==', Path('r'))", "(a..b) == r"},
      {"Call(Field(Path('self'), 'f'), Path('x'))", "(self.f)(x)"},
      {"Call(Closure(Bind('x'), Path('x')), Int('1'))", "(|x| x)(1)"},
      {"Closure(Bind('x'), Closure(Bind('y'), Bin(Path('x'), '+', Path('y'))))", "|x| |y| x + y"},
      {"Bin(Path('x'), '||', Closure(, Path('y')))", "x || (|| y)"},
      {"Method(Float('1.'), 'max', Float('2.0'))", "(1.).max(2.0)"},
      {"Method(Int('1'), 'max', Int('2'))", "1.max(2)"},
      {"Tuple(Path('a'))", "(a,)"},
      {"Tuple(Path('a'), Bin(Path('b'), '+', Int('1')))", "(a, b + 1)"},
      {"Tuple()", "()"},
      {"TyTuple(Ty('u8', ))", "(u8,)"},
      {"PatTuple(Bind('a'))", "(a,)"},
      // A struct literal in a condition would be read as the block.
      {"If(Bin(Path('x'), '==', StructLit('P', FieldVal('a', Int('1')), )), Block(), )",
       "if x == (P { a: 1 }) {  }"},
      {"While(Method(StructLit('P', , ), 'ok', ), Block())", "while (P {  }).ok() {  }"},
      {"For(Bind('x'), Call(Path('f'), StructLit('P', , )), Block())", "for x in f(P {  }) {  }"},
      {"Let(Bind('p'), StructLit('P', FieldVal('a', Int('1')), Path('base')))",
       "let p = P { a: 1, ..base };"},
      {"If(LetExpr(PatTupleStruct('Some', Bind('x')), Bin(Path('a'), '||', Path('b'))), "
       "Block(), )",
       "if let Some(x) = (a || b) {  }"},
      {"If(Bin(LetExpr(Bind('x'), Path('a')), '&&', Path('b')), Block(), )",
       "if let x = a && b {  }"},
      // Or-patterns are grouped where a pattern may not hold one unparenthesised.
      {"Match(Path('x'), Arm(PatOr(PatPath('A'), PatPath('B')), , Int('1')))",
       "match x { A | B => 1 }"},
      {"Let(PatOr(PatPath('A'), PatPath('B')), Path('x'))", "let (A | B) = x;"},
      {"PatRef(PatOr(Int('1'), Int('2')))", "&(1 | 2)"},
      {"PatRef(PatRange())", "&(… .. …)"},
      {"PatTupleStruct('Some', PatOr(Int('1'), Int('2')))", "Some(1 | 2)"},
      {"Bin(Bin(Path('a'), '+', Path('b')), '*', Path('c'))", "(a + …) * …", 3},
  };
  // Same dialect and the same full-string comparison as the Rust rows above.
  expect_renders(rust_dialect(), cases);
}

// Statements end as Rust ends them; bindings the template changes are declared `mut`.
TEST(PatternRender, RustStatements) {
  // An expression statement ends in ";" even after a block-like expression such as match. A tail
  // if inside a block has none. A block-like expression that starts a statement is grouped before
  // a method call or operator, but not in a let, where the statement starts with let. With budget
  // 4 the second let collapses to a single "…". With budget 5 it keeps let, "=" and ";", and cuts
  // its pattern and value to "…".
  const RenderCase cases[] = {
      {"Let(Bind('x'), Int('1'))", "let x = 1;"},
      {"Let(Bind('x'), )", "let x;"},
      {"Let(PatType(Bind('x'), Ty('u8', )), Int('1'))", "let x: u8 = 1;"},
      {"MacroStmt('println')", "println!(…);"},
      {"Block(Let(Bind('x'), Call(Path('f'), )))", "{ let x = f(); }"},
      {"Block(ExprStmt(Call(Path('f'), )), Tail(Path('x')))", "{ f(); x }"},
      {"Block(Tail(If(Path('c'), Block(ExprStmt(Path('a'))), )), ExprStmt(Path('b')))",
       "{ if c { a; } b; }"},
      {"Block(ExprStmt(Match(Path('x'), Arm(Wild(), , Path('a')))))", "{ match x { _ => a }; }"},
      {"Block(NestedItem(), Tail(Path('x')))", "{ /* item */ x }"},
      // A statement that only starts with a block would end at its closing brace.
      {"Block(ExprStmt(Method(Match(Path('x'), Arm(Wild(), , Path('v'))), 'len', )))",
       "{ (match x { _ => v }).len(); }"},
      {"Block(Tail(Bin(BlockExpr(Block(Tail(Int('1')))), '+', Int('1'))))", "{ ({ 1 }) + 1 }"},
      {"Let(Bind('x'), Method(If(Path('c'), Block(Tail(Path('a'))), "
       "BlockExpr(Block(Tail(Path('b'))))), 'len', ))",
       "let x = if c { a } else { b }.len();"},
      // mut: assigned, compound-assigned, borrowed mutably, or a mutating method's receiver.
      {"Block(Let(Bind('_v0'), Int('0')), ExprStmt(Bin(Path('_v0'), '+=', Int('1'))), "
       "Tail(Path('_v0')))",
       "{ let mut _v0 = 0; _v0 += 1; _v0 }"},
      {"Block(Let(Bind('v'), Call(Path('Vec::new'), )), "
       "ExprStmt(Method(Path('v'), 'push', Int('1'))))",
       "{ let mut v = Vec::new(); v.push(1); }"},
      {"Block(Let(Bind('s'), Path('t')), ExprStmt(Call(Path('f'), Ref('mut', Field(Path('s'), "
       "'x')))))",
       "{ let mut s = t; f(&mut s.x); }"},
      {"Block(Let(PatTuple(Bind('a'), Bind('b')), Path('t')), "
       "ExprStmt(Assign(Index(Path('a'), Int('0')), Path('b'))))",
       "{ let (mut a, b) = t; a[0] = b; }"},
      {"Block(Let(Bind('a'), Path('t')), ExprStmt(Assign(Unary('*', Path('a')), Int('1'))))",
       "{ let a = t; *a = 1; }"},
      {"Func('_fn', Params(Param(Bind('_v0'), Ty('u32', ))), , '', "
       "Block(ExprStmt(Assign(Path('_v0'), Int('1')))))",
       "fn _fn(mut _v0: u32) { _v0 = 1; }"},
      // A `let` without initialiser is initialised by its first assignment.
      {"Block(Let(PatType(Bind('x'), Ty('f64', )), ), ExprStmt(Assign(Path('x'), Float('1.0'))))",
       "{ let x: f64; x = 1.0; }"},
      {"Block(Let(Bind('x'), ), ExprStmt(Assign(Path('x'), Int('1'))), "
       "ExprStmt(Assign(Path('x'), Int('2'))))",
       "{ let mut x; x = 1; x = 2; }"},
      {"Block(Let(Bind('v'), Path('t')), ExprStmt(Assign(Field(Method(Path('v'), 's_mut', ), "
       "'x'), Int('0'))))",
       "{ let mut v = t; v.s_mut().x = 0; }"},
      // A binding that holds a reference is changed through it: no `mut`, unless reassigned.
      {"Func('_fn', Params(Param(Bind('_v0'), TyRef('mut', TySlice(Ty('u8', ))))), , '', "
       "Block(ExprStmt(Method(Path('_v0'), 'swap', Int('0'), Int('1')))))",
       "fn _fn(_v0: &mut [u8]) { _v0.swap(0, 1); }"},
      {"Block(Let(Bind('r'), Ref('mut', Path('t'))), ExprStmt(Assign(Field(Path('r'), 'x'), "
       "Int('1'))), ExprStmt(Assign(Path('r'), Path('u'))))",
       "{ let mut r = &mut t; r.x = 1; r = u; }"},
      {"Block(Tail(For(Bind('x'), Method(Path('xs'), 'iter_mut', ), Block(ExprStmt(Assign("
       "Field(Path('x'), 'n'), Int('0')))))))",
       "{ for x in xs.iter_mut() { x.n = 0; } }"},
      {"Block(Let(Bind('it'), Path('xs')), Tail(While(LetExpr(PatTupleStruct('Some', "
       "Bind('x')), Method(Path('it'), 'next', )), Block())))",
       "{ let mut it = xs; while let Some(x) = it.next() {  } }"},
      // Not `mut`: a change through a method's result, a re-`let` of the name, and methods
      // whose arguments say they take `&self` (RwLock's read(), a parser's peek(token)).
      {"Block(Let(Bind('c'), Call(Path('RefCell::new'), Call(Path('Vec::new'), ))), "
       "ExprStmt(Method(Method(Path('c'), 'borrow_mut', ), 'clear', )))",
       "{ let c = RefCell::new(Vec::new()); c.borrow_mut().clear(); }"},
      {"Block(Let(Bind('v'), Path('t')), ExprStmt(Method(Method(Path('v'), 'iter', ), 'next', )))",
       "{ let v = t; v.iter().next(); }"},
      {"Block(Let(Bind('d'), Path('t')), Let(Bind('d'), Call(Path('f'), Path('d'))), "
       "ExprStmt(Method(Path('d'), 'push', Int('1'))))",
       "{ let d = t; let mut d = f(d); d.push(1); }"},
      {"Block(Let(Bind('d'), Path('t')), ExprStmt(Method(Path('d'), 'push', Int('1'))), "
       "Let(Bind('d'), Call(Path('f'), Path('d'))))",
       "{ let mut d = t; d.push(1); let d = f(d); }"},
      {"Block(Let(Bind('x'), Path('t')), ExprStmt(Block(Let(Bind('x'), Path('u')), "
       "ExprStmt(Assign(Path('x'), Int('1'))))), Tail(Path('x')))",
       "{ let x = t; { let mut x = u; x = 1; }; x }"},
      {"Block(Let(Bind('l'), Path('t')), Let(Bind('p'), Path('u')), "
       "ExprStmt(Method(Path('l'), 'read', )), ExprStmt(Method(Path('p'), 'peek', Path('k'))))",
       "{ let l = t; let p = u; l.read(); p.peek(k); }"},
      {"Block(Let(Bind('f'), Path('t')), Let(Bind('p'), Path('u')), "
       "ExprStmt(Method(Path('f'), 'read', Ref('mut', Path('b')))), "
       "ExprStmt(Method(Path('p'), 'peek', )))",
       "{ let mut f = t; let mut p = u; f.read(&mut b); p.peek(); }"},
      // A deferred `let` assigned once on each path is initialised, not changed; in a loop or a
      // closure it may be assigned again.
      {"Block(Let(Bind('x'), ), Tail(If(Path('c'), Block(ExprStmt(Assign(Path('x'), Int('1')))), "
       "BlockExpr(Block(ExprStmt(Assign(Path('x'), Int('2'))))))))",
       "{ let x; if c { x = 1; } else { x = 2; } }"},
      {"Block(Let(Bind('x'), ), Tail(Match(Path('e'), Arm(Wild(), , Assign(Path('x'), Int('1'))), "
       "Arm(Path('q'), , Assign(Path('x'), Int('2'))))))",
       "{ let x; match e { _ => x = 1, q => x = 2 } }"},
      {"Block(Let(Bind('x'), ), Tail(Loop(Block(ExprStmt(Assign(Path('x'), Int('1')))))))",
       "{ let mut x; loop { x = 1; } }"},
      {"Block(Let(Bind('x'), Int('0')), ExprStmt(Closure(Bin(Path('x'), '+=', Int('1')))))",
       "{ let mut x = 0; || x += 1; }"},
      {"Block(Let(Bind('x'), Int('1')), Let(Bind('y'), Int('2')))", "{ let x = 1; … }", 4},
      {"Block(Let(Bind('x'), Int('1')), Let(Bind('y'), Int('2')))", "{ let x = 1; let … = …; }", 5},
  };
  // Every row's `mut` decision is made while rendering its own tree, so no state carries between
  // rows.
  expect_renders(rust_dialect(), cases);
}

// A sub-block's statements in a row, each ended as Rust ends it, with `mut` seen across them.
TEST(PatternRender, RustSubBlockText) {
  // A STMTS_WRAPPER node around one list marks a row of statements. The row is rendered as a
  // whole, so the `let` of _v0 sees the later compound assignment and is declared `mut`.
  const TemplateNode stmts =
      TemplateNode::node(std::string(STMTS_WRAPPER),
                         {TemplateNode::list({tree("Let(Bind('_v0'), Int('0'))"),
                                              tree("ExprStmt(Bin(Path('_v0'), '+=', Path('_v1')))"),
                                              tree("ExprStmt(Call(Path('f'), Path('_v0')))")})});
  // render_template_text returns the statements joined by single spaces, each ended with Rust's
  // own ";".
  EXPECT_EQ(render_template_text(rust_dialect(), stmts), "let mut _v0 = 0; _v0 += _v1; f(_v0);");
  // Python joins the same kind of row with "; " and writes no end after the last statement.
  EXPECT_EQ(render_template_text(
                python_dialect(),
                TemplateNode::node(std::string(STMTS_WRAPPER),
                                   {TemplateNode::list({tree("Pass()"), tree("Break()")})})),
            "pass; break");
}

// A sub-block's size counts the ";" its statements would be joined by, not the ends Rust writes
// to them: the count is the row's ";" had it been written with "; " between statements.
TEST(PatternRender, RustRowCountsJoinsNotStatementEnds) {
  // Each case gives the statements of a row, the text render_statements must write, the semicolon
  // count it must return, and a budget.
  const struct {
    std::vector<std::string_view> statements;
    std::string_view text;
    // Counts the joins between statements, including joins inside nested blocks, plus each ";"
    // inside the code itself. The ends Rust writes to statements are not counted. For example,
    // "let s = \"a;b\"; let r = [0; 4];" counts one join, the ";" in the string and the ";" in the
    // array repeat, giving 3.
    uint64_t row_semicolons;
    // This defaults to 80 as in RenderCase. The last case passes 5, which writes "let x = 1; let y
    // = …; …": the two joins before the final "…" give a count of 2.
    RenderBudget budget = 80;
  } cases[] = {
      {{"Let(Bind('x'), Int('1'))", "ExprStmt(Call(Path('f'), Path('x')))"},
       "let x = 1; f(x);", 1},
      {{"Let(Bind('x'), Int('1'))", "Tail(Path('x'))"}, "let x = 1; x", 1},
      {{"MacroStmt('println')", "ExprStmt(Call(Path('f'), ))", "NestedItem()"},
       "println!(…); f(); /* item */", 2},
      // Statements of nested blocks are joined as a row is; a lone one has no join.
      {{"Tail(If(Path('c'), Block(ExprStmt(Path('a')), ExprStmt(Path('b'))), ))",
        "ExprStmt(Call(Path('g'), ))"},
       "if c { a; b; } g();", 2},
      {{"ExprStmt(If(Path('c'), Block(ExprStmt(Path('a'))), ))"}, "if c { a; };", 0},
      // A ";" of the code itself counts.
      {{"Let(Bind('s'), Str('a;b'))", "Let(Bind('r'), Repeat(Int('0'), Int('4')))"},
       "let s = \"a;b\"; let r = [0; 4];", 3},
      // Cut by the budget after two statements: two joins, then "…".
      {{"Let(Bind('x'), Int('1'))", "Let(Bind('y'), Int('2'))", "Let(Bind('z'), Int('3'))"},
       "let x = 1; let y = …; …", 2, 5},
  };
  // Each statement is parsed on its own and handed over as a plain vector with no wrapper node, so
  // the count comes straight from render_statements.
  for (const auto& c : cases) {
    std::vector<TemplateNode> stmts;
    for (std::string_view s : c.statements) stmts.push_back(tree(s));
    std::string out;
    RenderBudget budget = c.budget;
    // The count is checked with the written text streamed alongside it, because a wrong count is
    // easiest to read against the text that produced it.
    EXPECT_EQ(rust_dialect().render_statements(stmts, out, budget), c.row_semicolons) << out;
    // The text is checked separately, so a right count with wrong text still fails.
    EXPECT_EQ(out, c.text);
  }
  // Through the helper text of a sub-block, as its finding reads it.
  const TemplateNode wrapped = TemplateNode::node(
      std::string(STMTS_WRAPPER), {TemplateNode::list({tree("Let(Bind('x'), Int('1'))"),
                                                       tree("ExprStmt(Path('x'))")})});
  // The helper path takes the wrapped row and returns the text and the count together.
  const HelperText helper = render_helper_text(rust_dialect(), wrapped);
  // ExprStmt(Path('x')) ends with ";" as Rust writes it, while the tail of the text carries no
  // join.
  EXPECT_EQ(helper.text, "let x = 1; x;");
  // The count is 1 for the single join between the two statements; the final ";" Rust adds after x
  // is not counted.
  EXPECT_EQ(helper.row_semicolons, 1u);
  // A language that ends no statement itself counts its text's own.
  const TemplateNode py = TemplateNode::node(
      std::string(STMTS_WRAPPER), {TemplateNode::list({tree("Pass()"), tree("Break()")})});
  // Python writes no statement ends, so its count comes from its text. "pass; break" holds exactly
  // one ";".
  EXPECT_EQ(render_helper_text(python_dialect(), py).row_semicolons, 1u);
}

TEST(PatternRender, TypeScript) {
  const RenderCase cases[] = {
      {"'x'", "x"},
      {"?", "?"},
      {"Call(Id('f'), '', [Id('a'), Id('b')])", "f(a, b)"},
      {"Call(Id('f'))", "f()"},
      {"Call(Id('f'), '', ?)", "f()"},
      {"Bin(Id('a'), 'StrictEquality', Num('1'))", "a === 1"},
      {"Bin(Id('a'), 'BitwiseOR', Num('1'))", "a | 1"},
      {"Logic(Id('a'), 'Coalesce', Id('b'))", "a ?? b"},
      {"Assign('Addition', Id('x'), Num('1'))", "x += 1"},
      {"Assign('Assign', Id('x'), Num('1'))", "x = 1"},
      {"Assign('LogicalNullish', Id('x'), Num('1'))", "x ?\?= 1"},
      {"Unary('Typeof', Id('x'))", "typeof x"},
      {"Bin(Id('a'), ?, Id('b'))", "a ? b"},
      {"Update('Increment', 'pre', Id('i'))", "++i"},
      {"Update('Decrement', 'post', Id('i'))", "i--"},
      {"If(Id('c'), Block(Expr(Id('a'))))", "if (c) { a }"},
      {"If(Id('c'))", "if (c) {}"},
      {"If(Id('c'), Block(), Block())", "if (c) {  } else {  }"},
      {"Var('const', [Decl(Bind('x'), Num('1'))])", "const x = 1"},
      {"Var('let')", "let "},
      {"Var(Id('k'), [Decl(Bind('x'))])", "var x"},
      {"Func('_fn', Params(Param(Bind('_v0'))), Block(Return(Id('_v0'))))",
       "function _fn(_v0) { return _v0 }"},
      {"Arrow(Params(), Block())", "() => {  }"},
      {"Arrow(Params(Bind('x')), Id('x'))", "(x) => x"},
      {"ForOf(Var('const', [Decl(Bind('x'))]), Id('xs'), Block())", "for (const x of xs) {  }"},
      {"ForAwaitOf(Var('const', [Decl(Bind('x'))]), Id('xs'), Block())",
       "for await (const x of xs) {  }"},
      {"Tpl('a', Id('x'), 'b')", "`a${x}b`"},
      {"Case(Num('1'), Block())", "case 1:"},
      {"Case('', Block())", "default:"},
      {"Break('outer')", "break outer"},
      {"Break('')", "break"},
      {"TS_Whatever(Id('x'))", "?"},
      {"Unknown_Chain(Id('x'))", "?"},
      {"TSUnion(Id('A'), Id('B'))", "A | B"},
      {"ExportAll(Id('m'))", "?"},  // what the canonical text leaves of it is no code
      {"Call(Id('f'), '', [Id('a'), Id('b')])", "f(…)", 2},
      {"Call(Id('f'), '', [Id('a'), Id('b')])", "f(a, …)", 3},
  };
  // Budget 2 on the call keeps only f and one "…"; budget 3 also keeps a, matching the Rust call
  // rows.
  expect_renders(typescript_dialect(), cases);
}

// Helper texts read as the code they were made from: parentheses where precedence asks for
// them, statements ended where the grammar needs it, absent children left out.
TEST(PatternRender, TypeScriptReadsAsTheCode) {
  const RenderCase cases[] = {
      // Precedence and associativity.
      {"Bin(Id('subtotal'), 'Multiplication', Bin(Num(1), 'Addition', Id('tax')))",
       "subtotal * (1 + tax)"},
      {"Bin(Bin(Id('a'), 'Multiplication', Id('b')), 'Addition', Id('c'))", "a * b + c"},
      {"Bin(Id('a'), 'Subtraction', Bin(Id('b'), 'Subtraction', Id('c')))", "a - (b - c)"},
      {"Bin(Bin(Id('a'), 'Subtraction', Id('b')), 'Subtraction', Id('c'))", "a - b - c"},
      {"Bin(Bin(Id('a'), 'Exponential', Id('b')), 'Exponential', Id('c'))", "(a ** b) ** c"},
      {"Bin(Id('a'), 'Exponential', Bin(Id('b'), 'Exponential', Id('c')))", "a ** b ** c"},
      {"Bin(Unary('UnaryNegation', Id('a')), 'Exponential', Num(2))", "(-a) ** 2"},
      {"Logic(Logic(Id('a'), 'Or', Id('b')), 'Coalesce', Id('c'))", "(a || b) ?? c"},
      {"Logic(Id('a'), 'Or', Logic(Id('b'), 'And', Id('c')))", "a || b && c"},
      {"Logic(Logic(Id('a'), 'Or', Id('b')), 'And', Id('c'))", "(a || b) && c"},
      {"Cond(Cond(Id('a'), Id('b'), Id('c')), Id('d'), Id('e'))", "(a ? b : c) ? d : e"},
      {"Cond(Id('a'), Id('b'), Cond(Id('c'), Id('d'), Id('e')))", "a ? b : c ? d : e"},
      {"Unary('UnaryNegation', Unary('UnaryNegation', Id('x')))", "- -x"},
      {"Unary('LogicalNot', Bin(Id('a'), 'In', Id('b')))", "!(a in b)"},
      {"Await(Logic(Id('a'), 'Or', Id('b')))", "await (a || b)"},
      {"Member(Bin(Id('a'), 'Addition', Id('b')), 'c', '')", "(a + b).c"},
      {"Member(Num(1), 'toString', '')", "(1).toString"},
      {"Call(Arrow(Params(), Block(Expr(Id('a'))), async=false gen=false expr=true), '', [])",
       "(() => a)()"},
      {"New(Call(Id('f'), '', []), [])", "new (f())()"},
      {"Bin(TSAs(Id('x'), number), 'LessThan', Id('y'))", "(x as number) < y"},
      {"Call(Id('f'), '', [Seq(Id('a'), Id('b'))])", "f((a, b))"},
      // Optional chains: the outermost element's marker, and assignment targets.
      {"Chain(Member(Member(Id('a'), 'b', 'opt'), 'c', 'opt'))", "a?.b.c"},
      {"Chain(Call(Member(Id('a'), 'b', ''), 'opt', []))", "a.b?.()"},
      {"Member(Chain(Member(Id('a'), 'b', 'opt')), 'c', '')", "(a?.b).c"},
      {"Expr(Assign('Assign', Member(This(), 'n', 'opt'), Num(1)))", "this.n = 1"},
      // Functions: flags and expression bodies.
      {"Arrow(Params(), Block(Expr(Obj(ObjProp('a', Num(1), 'init')))), async=false gen=false "
       "expr=true)",
       "() => ({ a: 1 })"},
      {"Arrow(Params(Param(Bind('x'), )), Block(Return(Id('x'))), async=true gen=false "
       "expr=false)",
       "async (x) => { return x }"},
      {"Func('_fn', Params(), Block(), async=true gen=true)", "async function* _fn() {  }"},
      {"Func('f', Params(Param(Bind('a'), )), , async=false gen=false)", "function f(a)"},
      // Statements: what may not begin one, what must end one, absent children.
      {"Expr(Assign('Assign', ObjTarget(TargetProp('_v0', )), Id('o')))", "({ _v0 } = o)"},
      {"Expr(Call(Func('<anon>', Params(), Block(), async=false gen=false), '', []))",
       "(function () {  }())"},
      {"If(Id('a'), Expr(Call(Id('b'), '', [])), Expr(Call(Id('c'), '', [])))",
       "if (a) b(); else c()"},
      {"If(Id('a'), Return(), )", "if (a) return"},
      {"DoWhile(Expr(Id('a')), Id('b'))", "do a; while (b)"},
      {"For(, , , Block())", "for (; ; ) {  }"},
      {"For(, , , Empty())", "for (; ; ) ;"},
      {"Try(Block(), Catch(, Block(Expr(Call(Id('b'), '', [])))), )", "try {  } catch { b() }"},
      {"Switch(Id('x'), Case(Num(1), Block(Expr(Call(Id('a'), '', [])), Break())), "
       "Case(, Block()))",
       "switch (x) { case 1: a(); break; default: }"},
      {"Var('const', [Decl(Bind('C'), Class('<anon>', , []))])", "const C = class {  }"},
      {"Var('let', [Decl(Bind('x'), ), Decl(Bind('y'), Num(2))])", "let x, y = 2"},
      {"Var(?, [Decl(Bind('x'), Num(1))])", "? x = 1"},
      {"Yield(Id('x'), *)", "yield* x"},
      {"Yield(, )", "yield"},
      // Literals as the language writes them.
      {R"(Str('it\'s "q"'))", R"("it's \"q\"")"},
      {R"(Tpl('a`b', Id('x'), '${'))", R"(`a\`b${x}\${`)"},
      {R"(Regex('a\\d'))", R"(/a\d/)"},
      {"Arr(Num(1), <hole>)", "[1, ,]"},
      {"Num(Infinity)", "1e999"},
      {"TSAs(Id('x'), TSUnion('a', 1))", R"(x as "a" | 1)"},
      {"TSTypeAlias('W', TS_Discriminant(17)())", "type W = ?"},
  };
  // The TypeScript rows above and these share one dialect, so each expectation here must agree
  // with theirs.
  expect_renders(typescript_dialect(), cases);
}

// These helpers are called directly on hand-built nodes, with no dialect involved.
TEST(PatternRender, SharedHelpers) {
  const TemplateNode x = TemplateNode::leaf("'x'");
  const TemplateNode quote = TemplateNode::leaf("'");
  const TemplateNode hole = TemplateNode::hole();
  const TemplateNode node = TemplateNode::node("N");
  // A quoted leaf loses its surrounding quotes.
  EXPECT_EQ(child_leaf_text(&x), "x");
  // A single quote character is returned unchanged rather than stripped to nothing.
  EXPECT_EQ(child_leaf_text(&quote), "'");
  // A hole, a node that is not a leaf, and a null pointer all give "?", the same text a dialect
  // prints for a missing child.
  EXPECT_EQ(child_leaf_text(&hole), "?");
  EXPECT_EQ(child_leaf_text(&node), "?");
  // A null child is accepted and treated like a child with no text.
  EXPECT_EQ(child_leaf_text(nullptr), "?");
  EXPECT_EQ(strip_quotes("\"a\""), "a");
  // The quotes do not match, so the text is returned unchanged.
  EXPECT_EQ(strip_quotes("'a\""), "'a\"");
  // Only the outer pair is removed, leaving the inner pair.
  EXPECT_EQ(strip_quotes("''''"), "''");
}

}  // namespace
}  // namespace quorvel::passes::pattern
