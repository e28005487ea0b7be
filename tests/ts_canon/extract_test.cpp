// Which top-level declarations become definitions, and how each is named, placed and counted.
#include "ts_canon/extract.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/kind.h"
#include "ts_test_util.h"

namespace ts_canon {
namespace {

using quorvel::core::Def;

// Wraps the path in a shared string and passes the requested kinds through. With the default
// std::nullopt, the tests below see functions, methods, classes, interfaces, constants and type
// aliases, but never a lens definition.
std::vector<Def> extract(std::string_view text, std::string path = "src/a.ts",
                         quorvel::core::RequestedKinds kinds = std::nullopt) {
  return extract_ts_defs(text, quorvel::core::make_shared_str(std::move(path)), kinds);
}

// "kind name line:col args" per definition, in output order.
std::vector<std::string> summary(std::string_view text, std::string path = "src/a.ts") {
  // Lines and columns in this summary are zero-based: a definition at the very start gives 0:0,
  // and one after `export ` starts at column 7.
  std::vector<std::string> out;
  for (const Def& d : extract(text, std::move(path))) {
    out.push_back(std::string(d.kind->id) + " " + d.name + " " + std::to_string(d.line) + ":" +
                  std::to_string(d.col) + " " + std::to_string(d.args));
  }
  return out;
}

using Names = std::vector<std::string>;

// Each stub must give no definition at all. These are empty or trivial bodies, a lone directive,
// throws of Error or NotImplementedError, bodiless declarations and overloads, an anonymous
// default export, and functions nested in a namespace.
TEST(TsExtract, StubBodiesGiveNoDefinition) {
  const std::string_view stubs[] = {
      "function f() {}",
      "function f() { return; }",
      "function f() { return null; }",
      "function f() { return undefined; }",
      "function f() { return this; }",
      "function f() { return 'x'; ; }",
      "function f() { throw new Error(msg); }",
      "function f() { throw new NotImplementedError(); }",
      "function f() { 'use strict'; }",
      "declare function f(): void;",
      "function f(a: string): void;\nfunction f(a: number): void;",
      "const f = () => {};",
      "const f = function () { return 1; };",
      "export default function () { go(); }",
      "",
      "// only a comment",
      "import x from 'y'; f(); enum E { A } namespace N { function g() { go(); } }",
  };
  for (std::string_view s : stubs) EXPECT_EQ(summary(s), Names{}) << s;

  // Small changes to a stub make it real: a negative number, parentheses, a template literal, a
  // custom or qualified error class, a thrown variable, or an arrow with an expression body.
  const std::string_view real[] = {
      "function f() { return -1; }",
      "function f() { return (1); }",
      "function f() { return `x`; }",
      "function f() { throw new CustomError(); }",
      "function f() { throw new errors.Error(); }",
      "function f() { throw err; }",
      "const f = () => 0;",
  };
  for (std::string_view s : real) EXPECT_EQ(summary(s), Names{"functions f 0:0 0"}) << s;
}

TEST(TsExtract, NamesSpansAndArgumentCounts) {
  EXPECT_EQ(summary("export async function load(a, b?, ...rest) { go(); }"),
            Names{"functions load 0:7 3"});
  EXPECT_EQ(summary("function f(this: T, a) { go(); }"), Names{"functions f 0:0 1"});
  EXPECT_EQ(summary("const [a, b] = g(); let X = 1; const maxSize = 10; const Max = 10;"), Names{});
  EXPECT_EQ(summary("const MAX_SIZE = 10, _ = 1, A1 = 2;"),
            (Names{"constants MAX_SIZE 0:6 0", "constants _ 0:21 0", "constants A1 0:28 0"}));
  EXPECT_EQ(summary("export const f = (x) => { go(x); };\nvar g = function h(a, b) { go(); };"),
            (Names{"functions f 0:7 1", "functions g 1:0 2"}));
  EXPECT_EQ(summary("const f = (() => 1);"), Names{});  // parenthesised: not a function
  EXPECT_EQ(summary("type T = string;\nexport interface I { a: T }"),
            (Names{"type-aliases T 0:0 0", "interfaces I 1:7 0"}));
  // Columns count characters, not bytes.
  EXPECT_EQ(summary("/* é */ function f() { go(); }"), Names{"functions f 0:8 0"});
}

// Constructors, arrow-valued fields and bodiless abstract methods give no method. Accessors get a
// .getter or .setter suffix, a private name keeps its #, a string name loses its quotes, and
// numeric and bracketed names both become <computed>. The class itself comes first with 0
// arguments.
TEST(TsExtract, ClassesAndMethods) {
  EXPECT_EQ(summary("class A { constructor() {} get x() { return this._x; } set x(v) { this._x = "
                    "v; } #p() { go(); } 1() { go(); } 'q'() { go(); } [k]() { go(); } static "
                    "s(...a) { go(); } f = () => { go(); }; abstract m(): void; }"),
            (Names{"classes A 0:0 0", "methods A.x.getter 0:27 0", "methods A.x.setter 0:55 1",
                   "methods A.#p 0:81 0", "methods A.<computed> 0:96 0", "methods A.q 0:110 0",
                   "methods A.<computed> 0:126 0", "methods A.s 0:142 1"}));
  // An anonymous default class gives neither a class nor any of its methods.
  EXPECT_EQ(summary("export default class { m() { go(); } }"), Names{});
  // A named default class starts at column 15, just after `export default `.
  EXPECT_EQ(summary("export default class B { m() { go(); } }"),
            (Names{"classes B 0:15 0", "methods B.m 0:25 0"}));
  // Unlike an empty function body, an empty class still gives a definition.
  EXPECT_EQ(summary("class E {}"), Names{"classes E 0:0 0"});
}

TEST(TsExtract, DecoratedTextsStartAfterTheDecoratorsAndLineComments) {
  std::vector<Def> defs = extract(
      "@Component({})\n// note\nclass A {\n  @Input() // why\n  name() { go(); }\n  @Dec /* b */ "
      "m() { go(); }\n}");
  ASSERT_EQ(defs.size(), 3u);
  EXPECT_EQ(defs[0].text_orig.rfind("class A {", 0), 0u);
  EXPECT_EQ(defs[0].line, 2u);
  EXPECT_EQ(defs[1].text_orig, "name() { go(); }");
  EXPECT_EQ(defs[1].line, 4u);
  EXPECT_EQ(defs[2].text_orig, "/* b */ m() { go(); }");
}

// Definitions come out in source order, with methods after their class, and the import gives none.
// The function's text drops `export ` and has five lines, one blank, for a loc of 4. Its reach
// turns `go`, imported from ./util in src/a.ts, into src.util.go. A constant's text is its
// declarator alone, with neither canonical text nor analysis.
TEST(TsExtract, DefinitionFields) {
  std::vector<Def> defs = extract(
      "import { go } from './util';\n"
      "export function f(a) {\n  go(a);\n\n  return a;\n}\n"
      "const LIMIT = 3;\n"
      "class K { m() { go(); } }\n"
      "interface I { a: string }\n");
  ASSERT_EQ(defs.size(), 5u);
  const Def& f = defs[0];
  EXPECT_EQ(f.lang, "ts");
  EXPECT_EQ(f.text_orig, "function f(a) {\n  go(a);\n\n  return a;\n}");
  EXPECT_EQ(f.loc, 4u);
  ASSERT_TRUE(f.analysis.has_value());
  EXPECT_EQ(f.analysis->dialect, quorvel::core::Dialect::TypeScript);
  EXPECT_EQ(*f.cluster_canonical,
            "Func('f', Params(Param(Bind('a'), )), Block(Expr(Call(Id('go'), '', [Id('a')])), "
            "Return(Id('a'))), async=false gen=false)");
  ASSERT_EQ(f.reach.size(), 1u);
  EXPECT_EQ(*f.reach[0], "src.util.go");

  const Def& c = defs[1];
  EXPECT_EQ(c.kind, &quorvel::core::KIND_CONSTANTS);
  EXPECT_EQ(c.text_orig, "LIMIT = 3");
  EXPECT_FALSE(c.cluster_canonical.has_value());
  EXPECT_FALSE(c.analysis.has_value());

  EXPECT_EQ(defs[2].kind, &quorvel::core::KIND_CLASSES);
  EXPECT_EQ(*defs[2].cluster_canonical,
            "Class('K', , [Method('m', 'method', '', Func('<anon>', Params(), "
            "Block(Expr(Call(Id('go'), '', []))), async=false gen=false))])");
  EXPECT_FALSE(defs[2].analysis.has_value());
  // Methods have no analysis, stream or reach set.
  const Def& m = defs[3];
  EXPECT_EQ(m.name, "K.m");
  EXPECT_FALSE(m.analysis.has_value());
  EXPECT_TRUE(m.stmt_stream.empty());
  EXPECT_TRUE(m.reach.empty());
  EXPECT_EQ(*defs[4].cluster_canonical, "TSInterface('I', [TSProp('a', string)])");
}

TEST(TsExtract, FilesThatDoNotParseGiveNothing) {
  // The parser gives up: not even the definition before the error survives.
  EXPECT_EQ(summary("function f() { go(); }\nfunction ( {"), Names{});
  // Duplicate names are kept: both same-named functions come out, each with its own line.
  EXPECT_EQ(summary("function f() { go(); }\nfunction f() { go(); }"),
            (Names{"functions f 0:0 0", "functions f 1:0 0"}));
}

// A later declarator is read from its own text: as the first declarator's text it would look
// like a clone of the first function and hide its own body.
TEST(TsExtract, LaterDeclaratorsAreCanonicalisedFromTheirOwnText) {
  // Both arrows share one declaration statement. The second definition's text_orig is the whole
  // statement, but its canonical text, analysis names and type3 lines come from g alone.
  std::vector<Def> defs = extract("const f = () => { a(); }, g = () => { b(); };");
  ASSERT_EQ(defs.size(), 2u);
  EXPECT_EQ(defs[1].text_orig, "const f = () => { a(); }, g = () => { b(); }");
  EXPECT_NE(defs[0].cluster_canonical, defs[1].cluster_canonical);
  ASSERT_TRUE(defs[1].analysis.has_value());
  EXPECT_NE(defs[0].analysis->xname_canonical, defs[1].analysis->xname_canonical);
  EXPECT_EQ(defs[1].analysis->type3_lines, std::vector<std::string>{"Expr(Call(Id('b'), '', []))"});

  // A non-function declarator before the arrow gives no definition. It is also left out of the
  // arrow's canonical Var, which holds only the Decl of f.
  std::vector<Def> after_const = extract("const a = 1, f = () => { go(); };");
  ASSERT_EQ(after_const.size(), 1u);
  EXPECT_EQ(after_const[0].text_orig, "const a = 1, f = () => { go(); }");
  ASSERT_TRUE(after_const[0].analysis.has_value());
  EXPECT_EQ(*after_const[0].cluster_canonical,
            "Var('const', [Decl(Bind('f'), Arrow(Params(), Block(Expr(Call(Id('go'), '', []))), "
            "async=false gen=false expr=false))])");
}

// A method is canonicalised as the class element it is: in Allman style its text alone would
// read as a call followed by a block, and every same-named method would look alike.
TEST(TsExtract, MethodsAreCanonicalisedAsClassElements) {
  // Four definitions result, each class followed by its render method. The two methods share name
  // and layout but differ in body, so their canonical texts must differ too.
  std::vector<Def> defs = extract(
      "class A {\n  render()\n  {\n    return draw(1);\n  }\n}\n"
      "class B {\n  render()\n  {\n    return paint(2, 3);\n  }\n}\n");
  ASSERT_EQ(defs.size(), 4u);
  EXPECT_EQ(*defs[1].cluster_canonical,
            "Method('render', 'method', '', Func('<anon>', Params(), "
            "Block(Return(Call(Id('draw'), '', [Num(1)]))), async=false gen=false))");
  EXPECT_NE(defs[1].cluster_canonical, defs[3].cluster_canonical);
  EXPECT_FALSE(defs[1].analysis.has_value());
}

// Definitions of a .tsx file are read back with JSX on, as the file was.
TEST(TsExtract, TsxDefinitionsKeepJsx) {
  // The .tsx path is what turns JSX on. Both the function and the arrow constant must have an
  // analysis and keep a JSX node in their canonical text.
  std::vector<Def> defs = extract(
      "export function Card(props) { return <div>{props.title}</div>; }\n"
      "const Row = ({ a }) => <tr>{a}</tr>;\n",
      "ui/card.tsx");
  ASSERT_EQ(defs.size(), 2u);
  for (const Def& d : defs) {
    EXPECT_TRUE(d.analysis.has_value()) << d.name;
    EXPECT_NE(d.cluster_canonical->find("JSX("), std::string::npos) << *d.cluster_canonical;
  }
}

// Inputs that once crashed or hung the front end, each with every kind and lens requested, as a
// .ts and as a .tsx file: the definitions the text holds, nothing lost around the fault.
TEST(TsExtract, InputsThatOnceBrokeTheFrontEnd) {
  // Each case pairs a source text with its expected summary lines, lens definitions left out.
  struct Case {
    const char* text;
    Names names;
  };
  const Case cases[] = {
      // A module specifier recovered as an expression.
      {"import { a } from- './x';\nexport function f(x) { return a(x) + 1; }",
       {"functions f 1:7 1"}},
  };
  // Every kind, lenses included, is requested so that each part of extraction runs on the faulty
  // text. Lens definitions are then skipped when the summary is built.
  const quorvel::core::RequestedKinds all = std::vector<std::string>{
      "functions", "methods", "classes", "interfaces", "constants", "type-aliases", "lenses"};
  for (const Case& c : cases) {
    // The same text runs once as .ts and once as .tsx and must give the same definitions both
    // ways.
    for (const char* path : {"src/a.ts", "src/a.tsx"}) {
      Names got;
      for (const Def& d : extract(c.text, path, all)) {
        if (d.kind->id == std::string_view("lenses")) continue;
        got.push_back(std::string(d.kind->id) + " " + d.name + " " + std::to_string(d.line) + ":" +
                      std::to_string(d.col) + " " + std::to_string(d.args));
      }
      EXPECT_EQ(got, c.names) << path << ": " << c.text;
    }
  }
}

// A file with a long chain or a deep nest keeps every definition, the one holding it included,
// with its analysis and lens. Chains are walked on a stack that holds no recursion per link;
// nests of 1,000 levels on one far too small for them, so every walk moves to fresh stacks.
TEST(TsExtract, LongChainsAndDeepNestsKeepEveryDefinition) {
  using testing::repeat;
  // n comes from the shared test helpers; deep is the nesting depth used by the second group of
  // cases.
  const int n = testing::CHAIN_LINKS;
  const int deep = 1000;
  struct Case {
    std::string body;  // of `function g(a)`
    // Size of the stack the extraction runs on: LOOP_STACK for chains, SMALL_STACK for nests.
    size_t stack;
    // The JSX cases override this with a .tsx path.
    const char* path = "src/a.ts";
  };
  const Case cases[] = {
      {"return a" + repeat(" + a", n) + ";", testing::LOOP_STACK},
      {"return a" + repeat(".b()", n) + ";", testing::LOOP_STACK},
      {"return a" + repeat("?.b", n) + ";", testing::LOOP_STACK},
      {"return a" + repeat("[0]!", n) + ";", testing::LOOP_STACK},
      {"return " + repeat("a ? a : ", n) + "a;", testing::LOOP_STACK},
      {"return " + repeat("a = ", n) + "a;", testing::LOOP_STACK},
      {"return a" + repeat(" ** a", n) + ";", testing::LOOP_STACK},
      {"if (a) { let y = 1; }" + repeat(" else if (a) a();", n), testing::LOOP_STACK},
      {"return a as A" + repeat("[]", n) + " as B" + repeat(".C", n) + ";", testing::LOOP_STACK},
      {"let v: " + repeat("A extends B ? C : ", n) + "D = a; return v;", testing::LOOP_STACK},
      {"return <a" + repeat(".b", n) + " />;", testing::LOOP_STACK, "src/a.tsx"},
      {"return " + repeat("(", deep) + "a" + repeat(")", deep) + ";", testing::SMALL_STACK},
      {"return " + repeat("() => { return ", deep) + "a" + repeat("; }", deep) + ";",
       testing::SMALL_STACK},
      {repeat("if (a) { ", deep) + "a();" + repeat(" }", deep), testing::SMALL_STACK},
      {repeat("class C { m() { ", deep) + "a();" + repeat(" } }", deep), testing::SMALL_STACK},
      {"const " + repeat("{ x: ", deep) + "x" + repeat(" }", deep) + " = a; return x;",
       testing::SMALL_STACK},
      {"let v: " + repeat("{ a: ", deep) + "B" + repeat(" }", deep) + " = a; return v;",
       testing::SMALL_STACK},
      {"return " + repeat("<a>{", deep) + "a" + repeat("}</a>", deep) + ";", testing::SMALL_STACK,
       "src/a.tsx"},
  };
  const quorvel::core::RequestedKinds all = std::vector<std::string>{
      "functions", "methods", "classes", "interfaces", "constants", "type-aliases", "lenses"};
  for (const Case& c : cases) {
    // Each body becomes the body of g, placed after an unrelated function, so every case expects
    // the same four definitions.
    const std::string text =
        "function unrelated(x: number) { return x + 1; }\nfunction g(a: any) {\n" + c.body +
        "\n}\n";
    std::vector<Def> defs;
    // on_stack runs the extraction on a stack of the case's size.
    testing::on_stack(c.stack, [&] { defs = extract(text, c.path, all); });
    Names got;
    for (const Def& d : defs) {
      got.push_back(std::string(d.kind->id) + " " + d.name);
      // Every function-like definition except a lens must carry its analysis, even for the longest
      // or deepest body.
      if (d.kind->fn_like && d.kind != &quorvel::core::KIND_LENSES) {
        EXPECT_TRUE(d.analysis.has_value()) << d.name << ": " << c.body.substr(0, 40);
      }
    }
    // Each function is followed by its lens definition, g's included.
    EXPECT_EQ(got, (Names{"functions unrelated", "lenses unrelated", "functions g", "lenses g"}))
        << c.body.substr(0, 40);
  }
}

}  // namespace
}  // namespace ts_canon
