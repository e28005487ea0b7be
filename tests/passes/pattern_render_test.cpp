#include <gtest/gtest.h>

#include "passes/pattern/dialect.h"

namespace quorvel::passes::pattern {
namespace {

// Canonical notation in which a bare "?" leaf stands for a hole.
TemplateNode with_holes(TemplateNode v) {
  if (v.is_leaf() && v.text == "?") return TemplateNode::hole();
  for (TemplateNode& c : v.children) c = with_holes(std::move(c));
  return v;
}

TemplateNode tree(std::string_view text) {
  CanonReader r(text);
  return with_holes(r.read_node());
}

struct RenderCase {
  std::string_view input;  // canonical notation; a bare "?" stands for a hole
  std::string_view output;
  RenderBudget budget = 80;
};

void expect_renders(const PatternDialect& dialect, std::span<const RenderCase> cases) {
  for (const RenderCase& c : cases) {
    const TemplateNode v = tree(c.input);
    std::string out;
    RenderBudget budget = c.budget;
    dialect.render_node(v, out, budget);
    EXPECT_EQ(out, c.output) << c.input << " with budget " << c.budget;
  }
}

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
  expect_renders(python_dialect(), cases);
}

TEST(PatternRender, Rust) {
  const RenderCase cases[] = {
      {"'x'", "x"},
      {"?", "?"},
      {"Call(Path('f'), Path('a'), Path('b'))", "f(a, b)"},
      {"Method(Path('v'), 'push', Path('x'))", "v.push(x)"},
      {"Method(Path('v'), 'len')", "v.len()"},
      {"Let(Bind('x'), Int('1'))", "let x = 1"},
      {"Let(Bind('x'))", "let x"},
      {"If(Path('c'), Block(ExprStmt(Path('a'))))", "if c { a }"},
      {"If(Path('c'), Block(), Block())", "if c {  } else {  }"},
      {"If(Path('c'), Block(), 'x')", "if c {  }"},
      {"Func('_fn', Params(Param(Bind('_v0'), Ty('u32'))), Ty('u32'), 'flags', "
       "Block(Tail(Path('_v0'))))",
       "fn _fn(_v0: u32) -> u32 { _v0 }"},
      {"Func('_fn')", "fn _fn() {  }"},
      {"Ref('mut', Path('x'))", "&mut x"},
      {"Ref('', Path('x'))", "&x"},
      {"Closure(Bind('x'), Bin(Path('x'), '+', Int('1')))", "|x| x + 1"},
      {"Closure(Path('x'))", "|| x"},
      {"Closure(',', Bind('y'), Path('y'))", "|y| y"},
      {"Macro('println')", "println!(…)"},
      {"Match(Path('e'), Arm(Wild(), '', Path('a')), Arm(Path('q'), '', Path('b')))",
       "match e { _ => a, q => b }"},
      {"Arm(Path('p'), Path('g'), Path('a'))", "p if g => a"},
      {"TyArray(Ty('u8'))", "[u8; _]"},
      {"Ty('Vec', Ty('u8'))", "Vec<u8>"},
      {"TyFn(Ty('u8'), Ty('u16'))", "fn(?)"},
      {"PatOr(Wild(), Path('x'))", "PatOr(_, x)"},
      {"PatOr()", "PatOr"},
      {"Index(Path('v'))", "v[?]"},
      {"Call(Path('f'), Path('a'), Path('b'))", "f(…)", 2},
      {"Call(Path('f'), Path('a'), Path('b'))", "f(a, …)", 3},
      {"Index(Path('v'))", "v[…]", 2},
  };
  expect_renders(rust_dialect(), cases);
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
  expect_renders(typescript_dialect(), cases);
}

TEST(PatternRender, SharedHelpers) {
  const TemplateNode x = TemplateNode::leaf("'x'");
  const TemplateNode quote = TemplateNode::leaf("'");
  const TemplateNode hole = TemplateNode::hole();
  const TemplateNode node = TemplateNode::node("N");
  EXPECT_EQ(child_leaf_text(&x), "x");
  EXPECT_EQ(child_leaf_text(&quote), "'");
  EXPECT_EQ(child_leaf_text(&hole), "?");
  EXPECT_EQ(child_leaf_text(&node), "?");
  EXPECT_EQ(child_leaf_text(nullptr), "?");
  EXPECT_EQ(strip_quotes("\"a\""), "a");
  EXPECT_EQ(strip_quotes("'a\""), "'a\"");
  EXPECT_EQ(strip_quotes("''''"), "''");
}

}  // namespace
}  // namespace quorvel::passes::pattern
