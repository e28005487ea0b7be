#include "core/lens.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "core/kind.h"
#include "py_canon/canon_forms.h"
#include "py_canon/extract.h"
#include "py_canon/frontend.h"
#include "py_canon/lens_facts.h"
#include "py_canon/parser.h"
#include "py_canon/uses_lens.h"

namespace py_canon {
namespace {

using quorvel::core::Def;
using quorvel::core::KIND_LENSES;
using Items = std::vector<std::string>;

const quorvel::core::RequestedKinds LENSES = std::vector<std::string>{"lenses"};

std::vector<Def> extract(std::string_view text, const quorvel::core::RequestedKinds& kinds) {
  return extract_py_defs(text, quorvel::core::make_shared_str("m.py"), kinds);
}

std::vector<std::string> kinds_and_names(const std::vector<Def>& defs) {
  std::vector<std::string> out;
  for (const Def& d : defs) out.push_back(std::string(d.kind->id) + ":" + d.name);
  return out;
}

const Def* lens_of(const std::vector<Def>& defs, std::string_view name) {
  for (const Def& d : defs) {
    if (d.kind == &KIND_LENSES && d.name == name) return &d;
  }
  return nullptr;
}

// The scope text of the n-th top-level statement, as the canonical forms render it.
std::string scope_text_of(std::string_view text, size_t n) {
  auto tree = parse_module(text);
  ScopeSet module_names = collect_py_module_names(tree->module.body);
  return render_py_scope_text(*tree->module.body[n], tree->source, module_names);
}

const char* const MODULE =
    "import json\n"
    "from os import path\n"
    "\n"
    "def helper(x):\n"
    "    return json.dumps(x)\n"
    "\n"
    "@app.route('/')\n"
    "@helper\n"
    "def load_all(p: str, /, q, *args, k: 'T' = 1, **kw) -> dict[str, Model] | None:\n"
    "    for i in range(k):\n"
    "        if i > 1:\n"
    "            try:\n"
    "                with open(p) as f, lock:\n"
    "                    return json.load(f)\n"
    "            except (KeyError, ValueError):\n"
    "                continue\n"
    "            except Model:\n"
    "                break\n"
    "        elif i:\n"
    "            print(helper(i))\n"
    "        else:\n"
    "            pass\n"
    "    raise RuntimeError('no')\n"
    "\n"
    "async def fetch(u, cb=lambda r: r.close()):\n"
    "    async with session.get(u) as r:\n"
    "        return await r.json()\n"
    "\n"
    "@registry.register('m')\n"
    "@dataclass\n"
    "class Model(Base):\n"
    "    __tablename__ = Table('m')\n"
    "    id = Column(Integer, primary_key=True)\n"
    "    name: str = Column(types.String(20), nullable=False, *extra, **opts)\n"
    "    tags = relationship('Tag', back_populates='model')\n"
    "    empty = make()\n"
    "    label = 'plain'\n"
    "    count: int\n"
    "    @property\n"
    "    def title(self):\n"
    "        if self.name:\n"
    "            return self.name.upper()\n"
    "        raise KeyError\n"
    "\n"
    "LIMIT = compute(3) + len(path)\n"
    "MAX = int('3')\n"
    "type Pair = tuple[int, int]\n";

TEST(PyLensFacts, NoLensWithoutTheLensKind) {
  for (const auto& kinds : {quorvel::core::RequestedKinds{},
                            quorvel::core::RequestedKinds{Items{"functions", "classes"}}}) {
    for (const Def& d : extract(MODULE, kinds)) EXPECT_NE(d.kind, &KIND_LENSES) << d.name;
  }
}

TEST(PyLensFacts, LensDefinitionsPrecedeTheirDefinitions) {
  std::vector<Def> defs = extract(MODULE, LENSES);
  EXPECT_EQ(kinds_and_names(defs),
            (Items{"lenses:helper", "functions:helper", "lenses:load_all", "functions:load_all",
                   "lenses:fetch", "functions:fetch", "methods:Model.title", "lenses:Model",
                   "classes:Model", "lenses:LIMIT", "constants:LIMIT", "constants:MAX",
                   "type-aliases:Pair"}));
  const Def& lens = defs[2];
  const Def& load = defs[3];
  EXPECT_EQ(lens.line, load.line);
  EXPECT_EQ(lens.col, load.col);
  EXPECT_EQ(lens.loc, load.loc);
  EXPECT_EQ(lens.file, load.file);  // the same shared string
  EXPECT_EQ(lens.lang, "py");
  EXPECT_EQ(lens.analysis->dialect, quorvel::core::Dialect::Python);
  EXPECT_FALSE(lens.lens_score);  // scored by the front end over all files
}

TEST(PyLensFacts, FunctionFacets) {
  std::vector<Def> defs = extract(MODULE, LENSES);
  Items load_all = {
      "outgoing:.load", "outgoing:RuntimeError", "outgoing:open", "outgoing:print",
      "outgoing:range",
      // Calls in walking order; helper is the module's own function and never counts.
      "effects:range", "effects:open", "effects:.load", "effects:print", "effects:RuntimeError",
      // The elif and else clauses add no token; their bodies sit one level below the if.
      "control:for", "control:+if", "control:++try", "control:+++with", "control:++++return",
      "control:+++continue", "control:+++break", "control:raise",
      // Model is defined in the module: a bare except of it gives "_".
      "failures:except KeyError", "failures:except ValueError", "failures:except _",
      "failures:raise RuntimeError", "resources:open", "resources:lock", "signature:arity 3",
      "signature:posonly 1", "signature:kwonly 1", "signature:vararg", "signature:kwarg",
      "signature:arg str", "signature:arg str-anno", "signature:defaults 1",
      "signature:ret dict|str|_|None",
      // The decorator named by a module function is dropped.
      "decorators:.route", "scope:" + scope_text_of(MODULE, 3)};
  ASSERT_TRUE(lens_of(defs, "load_all"));
  EXPECT_EQ(lens_of(defs, "load_all")->analysis->type3_lines, load_all);

  // The lambda default belongs to the definition itself, so it is not walked; r.json() is
  // dropped because the module imports a name json.
  ASSERT_TRUE(lens_of(defs, "fetch"));
  EXPECT_EQ(lens_of(defs, "fetch")->analysis->type3_lines,
            (Items{"outgoing:.get", "effects:.get", "control:awith", "control:+return",
                   "resources:.get", "signature:arity 2", "signature:async", "signature:defaults 1",
                   "scope:" + scope_text_of(MODULE, 4)}));

  const Def* helper = lens_of(defs, "helper");
  ASSERT_TRUE(helper);
  EXPECT_EQ(helper->analysis->type3_lines,
            (Items{"outgoing:.dumps", "effects:.dumps", "control:return", "signature:arity 1",
                   "scope:" + scope_text_of(MODULE, 2)}));
  EXPECT_EQ(helper->text_orig.substr(0, 31), "outgoing:.dumps\neffects:.dumps\n");
}

TEST(PyLensFacts, ClassAndConstantFacets) {
  std::vector<Def> defs = extract(MODULE, LENSES);
  // The class's own decorators give items but are not walked; its methods' bodies are, with the
  // depth starting again at 0. Class-body targets (name, id, ...) count as module names.
  Items model = {"outgoing:.String",
                 "outgoing:.upper",
                 "outgoing:Column",
                 "outgoing:Table",
                 "outgoing:make",
                 "outgoing:relationship",
                 "effects:Table",
                 "effects:Column",
                 "effects:Column",
                 "effects:.String",
                 "effects:relationship",
                 "effects:make",
                 "effects:.upper",
                 "control:if",
                 "control:+return",
                 "control:raise",
                 "failures:raise KeyError",
                 "decorators:.register",
                 "decorators:dataclass",
                 "schema:Column Integer primary_key",
                 "schema:Column String nullable",
                 "schema:make ",
                 "schema:relationship back_populates"};
  ASSERT_TRUE(lens_of(defs, "Model"));
  EXPECT_EQ(lens_of(defs, "Model")->analysis->type3_lines, model);

  // A constant walks its own statement; path is imported, so len(path) keeps only len.
  ASSERT_TRUE(lens_of(defs, "LIMIT"));
  EXPECT_EQ(lens_of(defs, "LIMIT")->analysis->type3_lines,
            (Items{"outgoing:compute", "outgoing:len", "effects:compute", "effects:len"}));
  EXPECT_FALSE(lens_of(defs, "MAX"));   // two items only
  EXPECT_FALSE(lens_of(defs, "Pair"));  // no items at all
}

TEST(PyLensFacts, ModuleNamesAreDroppedFromCallsAndAnnotations) {
  const char* text =
      "from json import dumps\n"
      "import typing\n"
      "class Err(Exception): pass\n"
      "def f(a: typing.Optional[int], b: Callable[[int], str], c: list[Err]) -> b'x':\n"
      "    dumps(a)\n"
      "    json.loads(a)\n"
      "    obj.Err()\n"
      "    raise Err\n";
  std::vector<Def> defs = extract(text, LENSES);
  ASSERT_TRUE(lens_of(defs, "f"));
  EXPECT_EQ(lens_of(defs, "f")->analysis->type3_lines,
            (Items{"outgoing:.loads", "effects:.loads", "control:raise", "signature:arity 3",
                   "signature:arg .Optional|int", "signature:arg Callable|?|str",
                   "signature:arg list|_", "signature:ret ?", "scope:" + scope_text_of(text, 3)}));
}

TEST(PyLensFacts, FactsComeInFacetOrderForTheSelectedIds) {
  auto tree = parse_module("def f():\n    while x:\n        g()\n");
  ScopeSet none;
  std::vector<uint8_t> ids = {4, 2, 0};  // out of order, and without effects
  auto facts = collect_py_lens_facts(ids, *tree->module.body[0], none, std::string("S"));
  ASSERT_EQ(facts.size(), 2u);  // resources has no items and gets no entry
  EXPECT_EQ(facts[0].facet, 0);
  EXPECT_EQ(facts[0].items, Items{"g"});
  EXPECT_EQ(facts[1].facet, 2);
  EXPECT_EQ(facts[1].items, Items{"while"});
}

TEST(PyLensFacts, LongOperatorChainsKeepSourceOrder) {
  // The longest chain CPython accepts here: its tree is 9997 levels deep.
  std::string body = "def f():\n    return g(0)";
  for (int i = 0; i < 9990; ++i) body += " + a";
  body += " + h(1) - k()\n";
  auto tree = parse_module(body);
  ASSERT_TRUE(tree);
  ScopeSet none;
  std::vector<uint8_t> effects = {1};
  auto facts = collect_py_lens_facts(effects, *tree->module.body[0], none, std::nullopt);
  ASSERT_EQ(facts.size(), 1u);
  EXPECT_EQ(facts[0].items, (Items{"g", "h", "k"}));
}

std::vector<Def> named(
    std::initializer_list<std::pair<const char*, const quorvel::core::KindSpec*>> names) {
  std::vector<Def> defs;
  for (auto [name, kind] : names) {
    Def d;
    d.name = name;
    d.kind = kind;
    defs.push_back(std::move(d));
  }
  return defs;
}

TEST(PyUsesLens, GroupFactsOfAWholeFixture) {
  const char* a =
      "def wrap(v):\n"
      "    return v\n"
      "\n"
      "def use_it(x):\n"
      "    y = wrap(x)\n"
      "    for i in items:\n"
      "        wrap(i)\n"
      "    try:\n"
      "        log.warn(wrap(x, retries=3))\n"
      "    except E:\n"
      "        pass\n"
      "    if wrap.enabled:\n"
      "        self.items.append(x)\n";
  const char* b =
      "import mod\n"
      "while wrap(mod.timeout):\n"
      "    print(wrap)\n";
  std::vector<PyContent> contents = {{a, 1}, {b, 2}, {"def broken(:\n", 3}};
  std::vector<Def> defs = named({{"wrap", &quorvel::core::KIND_FUNCTIONS},
                                 {"use_it", &quorvel::core::KIND_FUNCTIONS},
                                 {"C.m", &quorvel::core::KIND_METHODS}});
  quorvel::core::LensExtras facts = collect_py_use_facts(contents, defs);
  quorvel::core::LensExtras expected = {
      {"wrap",
       {"use:Assign(Call(Name('_t0', Load()), [Name('_v0', Load())]), Name('_v1', Store()))",
        "use:Expr(Call(Attribute(Name('log', Load()), 'warn', Load()), [Call(Name('_t0', "
        "Load()), [Name('_v0', Load())], [keyword('_a0', Constant(3))])]))",
        "use:Expr(Call(Name('_t0', Load()), [Name('_v0', Load())]))",
        "use:Expr(Call(Name('print', Load()), [Name('_t0', Load())]))",
        "use:Expr(Call(Name('print', Load()), [Name('_t0', Load())]))",
        "use:If(Attribute(Name('_t0', Load()), '_a1', Load()))",
        "use:While(Call(Name('_t0', Load()), [Attribute(Name('mod', Load()), 'timeout', "
        "Load())]))",
        "use:While(Call(Name('_t0', Load()), [Attribute(Name('mod', Load()), 'timeout', "
        "Load())]))",
        "usectx:guard", "usectx:loop", "usectx:plain", "usectx:try", "cooc:.warn"}}};
  EXPECT_EQ(facts, expected);
}

// A statement naming many definitions, such as a table of handlers, gives each name whose group
// is kept its own rendering, with that name as _t0; the last name, in one copy only, keeps no
// group.
TEST(PyUsesLens, StatementsNamingManyDefinitions) {
  constexpr int kNames = 40;
  std::vector<Def> defs;
  for (int i = 0; i < kNames; ++i) {
    Def d;
    d.name = "f" + std::to_string(i);
    d.kind = &quorvel::core::KIND_FUNCTIONS;
    defs.push_back(std::move(d));
  }
  // The first `count` names, written as a table does or as its rendering for the name at `own`.
  auto table = [](int count) {
    std::string out;
    for (int i = 0; i < count; ++i) out += (i > 0 ? ", f" : "f") + std::to_string(i);
    return out;
  };
  auto rendered = [](int count, int own) {
    std::string out;
    for (int i = 0; i < count; ++i) {
      out += i > 0 ? ", " : "";
      out += "Name('" + (i == own ? std::string("_t0") : "f" + std::to_string(i)) + "', Load())";
    }
    return out;
  };
  const std::string a = "def setup(x):\n    obj.register(f3)\nTABLE = [" + table(kNames) + "]\n";
  const std::string b = "f3(1)\nOTHER = (" + table(kNames - 1) + ", f3)\n";
  std::vector<PyContent> contents = {{a, 1}, {b, 2}};
  quorvel::core::LensExtras facts = collect_py_use_facts(contents, defs);
  auto in_list = [&](int own) {
    return "use:Assign(List([" + rendered(kNames, own) + "], Load()), Name('TABLE', Store()))";
  };
  auto in_tuple = [&](int own, const char* last) {
    return "use:Assign(Tuple([" + rendered(kNames - 1, own) + ", Name('" + last +
           "', Load())], Load()), Name('OTHER', Store()))";
  };
  EXPECT_EQ(facts["f0"], (Items{in_list(0), in_tuple(0, "f3"), in_tuple(0, "f3"), "usectx:plain"}));
  EXPECT_EQ(facts["f3"], (Items{in_list(3), in_tuple(3, "_t0"), in_tuple(3, "_t0"),
                                "use:Expr(Call(Attribute(Name('obj', Load()), 'register', Load()), "
                                "[Name('_t0', Load())]))",
                                "use:Expr(Call(Name('_t0', Load()), [Constant(1)]))",
                                "use:Expr(Call(Name('_t0', Load()), [Constant(1)]))",
                                "usectx:plain", "cooc:.register"}));
  EXPECT_EQ(facts.size(), size_t{kNames - 1});
  EXPECT_FALSE(facts.contains("f" + std::to_string(kNames - 1)));
}

// Sites of single statements: (name, rendering, context, cooc) of one content.
std::vector<std::string> site_lines(std::string_view text, const PyKnownNames& known) {
  std::vector<std::string> out;
  for (const PyUseSite& s : extract_py_use_sites(text, known)) {
    std::string line = s.name + " " + std::string(s.context) + " " + s.rendering;
    for (const std::string& m : *s.cooc) line += " " + m;
    out.push_back(line);
  }
  return out;
}

TEST(PyUsesLens, SitesLabelsAndContexts) {
  PyKnownNames known = {"g", "h", "FOO"};
  struct Case {
    const char* text;
    std::vector<std::string> sites;
  };
  const Case cases[] = {
      // Class decorators and bases are not searched; the class body is.
      {"@g\nclass K(g):\n    x = g\n", {"g plain Assign(Name('_t0', Load()), Name('x', Store()))"}},
      // A function's decorator, default and annotation give a FunctionDef site.
      {"@g\nasync def f(a: h = FOO): pass\n",
       {"g plain AsyncFunctionDef(Name('_t0', Load()), Name('FOO', Load()), Name('h', Load()))",
        "FOO plain AsyncFunctionDef(Name('g', Load()), Name('_t0', Load()), Name('h', Load()))",
        "h plain AsyncFunctionDef(Name('g', Load()), Name('FOO', Load()), Name('_t0', Load()))"}},
      // An assignment to a known name is a use; one statement naming a name twice is one site.
      {"FOO = FOO + 1\n",
       {"FOO plain Assign(BinOp(Name('_t0', Load()), Add(), Constant(1)), "
        "Name('_t0', Store()))"}},
      // Each elif test renders twice; if and assert are guards, also inside a loop.
      {"if a:\n    pass\nelif g:\n    pass\n",
       {"g guard If(Name('a', Load()), Name('_t0', Load()), Name('_t0', Load()))"}},
      {"for i in r:\n    assert g(i)\n    g.run(i)\nelse:\n    h()\n",
       {"g guard Assert(Call(Name('_t0', Load()), [Name('i', Load())])) .run",
        "g loop Expr(Call(Attribute(Name('_t0', Load()), '#run#', Load()), [Name('i', "
        "Load())])) .run",
        "h loop Expr(Call(Name('_t0', Load()))) .run"}},
      // try reaches into nested functions; their locals become placeholders.
      {"try:\n    def f(p):\n        if p:\n            q = g(p)\nexcept h:\n    pass\n",
       {"h try Try(Name('_t0', Load()))",
        "g try Assign(Call(Name('_t0', Load()), [Name('_v0', Load())]), Name('_v1', Store()))"}},
      {"while g:\n    pass\n", {"g loop While(Name('_t0', Load()))"}},
      // Value patterns are searched; FOO.x on the used name marks its attribute.
      {"match g:\n    case P(x=FOO.x) if h: pass\n",
       {"g plain Match(Name('_t0', Load()), Name('P', Load()), Attribute(Name('FOO', Load()), "
        "'x', Load()), Name('h', Load()))",
        "FOO plain Match(Name('g', Load()), Name('P', Load()), Attribute(Name('_t0', Load()), "
        "'#x#', Load()), Name('h', Load()))",
        "h plain Match(Name('g', Load()), Name('P', Load()), Attribute(Name('FOO', Load()), "
        "'x', Load()), Name('_t0', Load()))"}},
      {"def broken(:\n    g()\n", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(site_lines(c.text, known), c.sites) << c.text;
}

TEST(PyUsesLens, CopiesThresholds) {
  std::vector<Def> defs = named({{"g", &quorvel::core::KIND_FUNCTIONS}});
  auto facts = [&](std::vector<PyContent> contents) {
    return collect_py_use_facts(contents, defs);
  };
  // Used once: total 1.
  EXPECT_TRUE(facts({{"g()\n", 1}}).empty());
  // Two identical files: total 2 but a single rendering.
  EXPECT_TRUE(facts({{"g()\n", 2}}).empty());
  // 300 copies in all pass, 301 do not.
  EXPECT_EQ(facts({{"x = g()\n", 299}, {"g()\n", 1}}).at("g").size(), 300u + 1u);
  EXPECT_TRUE(facts({{"x = g()\n", 300}, {"g()\n", 1}}).empty());
  // No known names: nothing is parsed.
  EXPECT_TRUE(collect_py_use_facts(std::vector<PyContent>{{"g()\nx = g\n", 1}},
                                   named({{"C.g", &quorvel::core::KIND_METHODS}}))
                  .empty());
}

TEST(PyUsesLens, MarkerNumbering) {
  PyMarkerMap markers;
  struct Case {
    const char* in;
    const char* out;
  };
  const Case cases[] = {
      {"k('#retries#') k('#timeout#')", "k('_a0') k('_a1')"},
      {"'#timeout#' '#x_1#'", "'_a1' '_a2'"},  // the map runs on over the group
      {"#1a# #a", "#1a# #a"},                  // a digit first, or no closing sign
      {"##b#", "#_a3"},
      {"#_#", "_a4"},
  };
  for (const Case& c : cases) EXPECT_EQ(number_py_use_placeholders(c.in, markers), c.out) << c.in;
}

TEST(PyUsesLens, StatementMarkersOfOneBlock) {
  auto tree = parse_module(
      "self.items.append(v)\nlogger.info(m)\nos.path.join(a, b).strip\nif x:\n    y.nested()\n"
      "logger.info(n)\nprint(z)\n");
  EXPECT_EQ(collect_py_statement_names(tree->module.body), (Items{".append", ".info", ".join"}));
}

// With lenses the front end groups identical files itself, hands the contents with their copy
// counts to the uses lens and scores every lens definition over the whole list.
TEST(PyFrontendLenses, IdenticalFilesAndUseItems) {
  namespace fs = std::filesystem;
  fs::path dir = fs::temp_directory_path() / ("py_lens_frontend_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  auto write = [&](const char* name, const char* text) {
    std::ofstream(dir / name) << text;
    return quorvel::core::SourceFile{quorvel::core::make_shared_str(name), (dir / name).string()};
  };
  const char* lib = "def wrap(v):\n    if v:\n        return len(v)\n";
  const char* user = "from lib import wrap\nx = wrap(1)\nfor i in r:\n    wrap(i)\n";
  std::vector<quorvel::core::SourceFile> files = {write("a.py", lib), write("b.py", user),
                                                  write("c.py", lib)};
  std::vector<Def> defs = PythonFrontend().extract(files, LENSES);
  fs::remove_all(dir);

  EXPECT_EQ(kinds_and_names(defs),
            (Items{"lenses:wrap", "functions:wrap", "lenses:wrap", "functions:wrap"}));
  EXPECT_EQ(*defs[0].file, "a.py");
  EXPECT_EQ(*defs[2].file, "c.py");
  // The extracted lens takes the use items; its copy, later in the list, does not.
  Items first = defs[0].analysis->type3_lines;
  EXPECT_EQ(first, (Items{"control:+return", "control:if", "effects:len", "outgoing:len",
                          "scope:" + scope_text_of(lib, 0), "signature:arity 1",
                          "use:Assign(Call(Name('_t0', Load()), [Constant(1)]), Name('x', "
                          "Store()))",
                          "use:Expr(Call(Name('_t0', Load()), [Name('i', Load())]))", "usectx:loop",
                          "usectx:plain"}));
  EXPECT_EQ(defs[2].analysis->type3_lines.size(), 6u);
  // Scores over N = 2: items held by both weigh nothing, each use item ln 2.
  ASSERT_TRUE(defs[0].lens_score && defs[2].lens_score);
  EXPECT_GT(*defs[0].lens_score, *defs[2].lens_score);
}

}  // namespace
}  // namespace py_canon
