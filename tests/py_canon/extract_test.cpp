/*
 * Tests extract_py_defs, which turns a Python module's text into Def records with kind, name,
 * position, text, reach and canonical forms, and the helpers it relies on. The cases cover which
 * function bodies count as stubs and are skipped, and how constants, type aliases, classes and
 * nested methods are chosen, named and ordered. They also check that one syntax error empties the
 * result and that a shared PyMethodCache reproduces uncached results field for field. The rest
 * cover import reach sets, the self-parameter cut and the content hash.
 */
#include "py_canon/extract.h"

#include <gtest/gtest.h>

#include "py_canon/canon_forms.h"
#include "py_canon/frontend.h"
#include "py_canon/parser.h"

namespace py_canon {
namespace {

using quorvel::core::Def;

std::vector<Def> extract(std::string_view text) {
  // Every helper call uses the path "m.py" and no requested kinds.
  return extract_py_defs(text, quorvel::core::make_shared_str("m.py"), std::nullopt);
}

std::vector<std::string> names(const std::vector<Def>& defs) {
  std::vector<std::string> out;
  // Labels such as "methods:C.m" let a whole result be compared as one list.
  for (const auto& d : defs) out.push_back(std::string(d.kind->id) + ":" + d.name);
  return out;
}

TEST(PyExtract, StubBodiesYieldNothing) {
  // Each of these bodies counts as a stub: a docstring, ellipsis or pass, a return of None or of a
  // bare name, or a raise of NotImplementedError even with arguments and a cause. The last case
  // shows that a docstring, pass and a constant return together are still a stub.
  const char* stubs[] = {
      "def f():\n    'doc'\n",
      "def f():\n    ...\n",
      "def f():\n    pass\n",
      "def f():\n    return None\n",
      "def f():\n    return x\n",
      "def f():\n    raise NotImplementedError\n",
      "def f():\n    raise NotImplementedError('no', 1) from e\n",
      "def f():\n    'doc'\n    pass\n    return 1\n",
  };
  for (const char* s : stubs) EXPECT_TRUE(extract(s).empty()) << s;
  // A bare raise, another exception, a computed or call return, or an f-string or bytes expression
  // (neither is a docstring) each makes the body real and gives one Def.
  const char* real[] = {"def f():\n    raise\n",        "def f():\n    raise ValueError\n",
                        "def f():\n    return x + 1\n", "def f():\n    return f()\n",
                        "def f():\n    f'x'\n",         "def f():\n    b'x'\n"};
  for (const char* s : real) EXPECT_EQ(extract(s).size(), 1u) << s;
}

TEST(PyExtract, ConstantsAndTypeAliases) {
  auto defs = extract(
      "X = Y = 1\na, B = 1, 2\n_ = 1\nMAX_SIZE = 10\nMAX_SIZE: int = 10\nMAX_SIZE: int\n"
      "Max = 1\n_private = 1\nif True:\n    HIDDEN = 1\ntype X = list[int]\n");
  // Chained (X = Y = 1) and tuple (a, B) targets, the mixed-case Max, _private and a name bound
  // inside an if yield nothing. The lone "_" and MAX_SIZE, annotated with or without a value, are
  // constants. Results follow source order.
  EXPECT_EQ(names(defs),
            (std::vector<std::string>{"constants:_", "constants:MAX_SIZE", "constants:MAX_SIZE",
                                      "constants:MAX_SIZE", "type-aliases:X"}));
  const Def& alias = defs.back();
  // A type alias keeps its own text but gets neither canonical form.
  EXPECT_EQ(alias.text_orig, "type X = list[int]");
  EXPECT_FALSE(alias.cluster_canonical.has_value());
  EXPECT_FALSE(alias.analysis.has_value());
  // An annotated constant's text is the whole statement, annotation and value included.
  EXPECT_EQ(defs[2].text_orig, "MAX_SIZE: int = 10");
}

TEST(PyExtract, ClassesMethodsAndAccessors) {
  auto defs = extract(
      "class C:\n"
      "    def m(self):\n        return -1\n"
      "    class Inner:\n        def n(self):\n            return [2]\n"
      "    @x.setter\n    def x(self, v):\n        self._x = v\n"
      "    @x.deleter\n    def x(self):\n        del self._x\n"
      "    @property\n    def y(self):\n        return self._y\n");
  // Methods are named by the dotted path of enclosing classes, so the nested class gives
  // C.Inner.n. Setter and deleter accessors get a suffix, while @property keeps the plain name.
  // Only the outer class appears, after all its methods.
  EXPECT_EQ(names(defs),
            (std::vector<std::string>{"methods:C.m", "methods:C.Inner.n", "methods:C.x.setter",
                                      "methods:C.x.deleter", "methods:C.y", "classes:C"}));
  // The self parameter is counted, so m(self) has one argument.
  EXPECT_EQ(defs[0].args, 1u);
  // A class gets a cluster form but no analysis.
  EXPECT_TRUE(defs.back().cluster_canonical.has_value());
  EXPECT_FALSE(defs.back().analysis.has_value());
}

TEST(PyExtract, DecoratedTextStartsAtTheKeyword) {
  auto defs = extract(
      "import functools\n\n@functools.cache\n# why\n  \n@other\n# note\nasync def f(a, /, b, "
      "*args, c, **kw):\n    return a + b\n");
  ASSERT_EQ(defs.size(), 1u);
  // The text begins at "async def", skipping the decorators and the comment and blank lines
  // between them.
  EXPECT_EQ(defs[0].text_orig.rfind("async def f", 0), 0u);
  EXPECT_EQ(defs[0].line, 7u);
  EXPECT_EQ(defs[0].col, 0u);
  // All five parameters count, the positional-only one, *args and **kw included; loc is the two
  // lines of the def itself.
  EXPECT_EQ(defs[0].args, 5u);
  EXPECT_EQ(defs[0].loc, 2u);
  ASSERT_EQ(defs[0].reach.size(), 1u);  // the decorator uses functools
  EXPECT_EQ(*defs[0].reach[0], "functools");
}

TEST(PyExtract, SyntaxErrorAnywhereYieldsNothing) {
  // The broken g makes the whole module yield nothing, the valid f included.
  EXPECT_TRUE(extract("def f():\n    return 1\n\ndef g(:\n").empty());
}

// A method's forms come from its text alone: copied from the cache or computed afresh, every
// field of every definition is the same, for analysable methods and for those whose cut text
// does not parse on its own (the "self, /" case).
TEST(PyExtract, MethodCacheCopiesExactlyWhatAnalysisGives) {
  const char* first =
      "import os\n"
      "class A:\n"
      "    def run(self, x):\n"
      "        return os.path.join(x, 'a')\n"
      "    def odd(self, /, y):\n"
      "        return y * 2\n";
  const char* second =
      "class B:\n"
      "    @property\n"
      "    def run(self, x):\n"
      "        return os.path.join(x, 'a')\n"
      "    def odd(self, /, y):\n"
      "        return y * 2\n"
      "    def other(cls, z=1):\n"
      "        return z\n";
  auto same = [](const Def& a, const Def& b) {
    EXPECT_EQ(a.name, b.name);
    EXPECT_EQ(a.text_orig, b.text_orig);
    EXPECT_EQ(a.cluster_canonical, b.cluster_canonical) << a.name;
    ASSERT_EQ(a.analysis.has_value(), b.analysis.has_value()) << a.name;
    if (a.analysis) {
      EXPECT_EQ(a.analysis->xname_canonical, b.analysis->xname_canonical);
      EXPECT_EQ(a.analysis->type3_lines, b.analysis->type3_lines);
      EXPECT_EQ(a.analysis->size, b.analysis->size);
    }
    ASSERT_EQ(a.stmt_stream.size(), b.stmt_stream.size());
    for (size_t i = 0; i < a.stmt_stream.size(); ++i) {
      EXPECT_EQ(a.stmt_stream[i].text, b.stmt_stream[i].text);
      EXPECT_EQ(a.stmt_stream[i].depth, b.stmt_stream[i].depth);
    }
    ASSERT_EQ(a.reach.size(), b.reach.size()) << a.name;
    for (size_t i = 0; i < a.reach.size(); ++i) EXPECT_EQ(*a.reach[i], *b.reach[i]);
  };
  PyMethodCache cache;
  auto path = quorvel::core::make_shared_str("m.py");
  // Both modules go through one cache, so the second extraction can take its run and odd entries
  // from the first.
  std::vector<Def> cached_first = extract_py_defs(first, path, std::nullopt, &cache);
  std::vector<Def> cached_second = extract_py_defs(second, path, std::nullopt, &cache);
  // The cache key is the method text after the self cut, with the body's indentation as in the
  // source.
  const std::string_view run = "def run(x):\n        return os.path.join(x, 'a')";
  ASSERT_NE(cache.find(run, PyMethodCache::hash(run)), nullptr);
  // Extraction without a cache serves as the reference each cached Def must equal.
  std::vector<Def> plain_first = extract(first), plain_second = extract(second);
  ASSERT_EQ(cached_first.size(), plain_first.size());
  ASSERT_EQ(cached_second.size(), plain_second.size());
  for (size_t i = 0; i < plain_first.size(); ++i) same(cached_first[i], plain_first[i]);
  for (size_t i = 0; i < plain_second.size(); ++i) same(cached_second[i], plain_second[i]);
}

TEST(PyExtract, ReachSets) {
  auto defs = extract(
      "import numpy as np\nimport os.path\nfrom .m import x as y\nfrom . import v\n"
      "from ..pkg import mod\nfrom typing import *\n"
      "if c:\n    pass\nelse:\n    import hidden\n"
      "def f(a=np.zeros):\n    return os.path.join(y, v, mod, obj.np, hidden)\n");
  ASSERT_EQ(defs.size(), 1u);
  std::vector<std::string> reach;
  for (auto& r : defs[0].reach) reach.push_back(*r);
  // Aliases resolve to module paths (np to numpy), import os.path reaches os, and relative imports
  // drop their dots (from ..pkg import mod gives pkg.mod). The star import, the import inside else
  // and the attribute obj.np add nothing. The expected list is in alphabetical order.
  EXPECT_EQ(reach, (std::vector<std::string>{"m.x", "numpy", "os", "pkg.mod", "v"}));
}

TEST(PyCanonForms, SelfCut) {
  struct Case {
    const char* method;
    const char* expected;
  };
  // Only a first parameter named self or cls is cut, along with its annotation, default and the
  // comma after it; this is kept. When "/" alone follows self, nothing is cut, but with more
  // parameters after "/" the cut leaves "(/, x)".
  const Case cases[] = {
      {"def m(self , x):\n    return x", "def m(x):\n    return x"},
      {"def m(self):\n    return 1", "def m():\n    return 1"},
      {"def m(cls, *args):\n    return 1", "def m(*args):\n    return 1"},
      {"def m(this, x):\n    return 1", "def m(this, x):\n    return 1"},
      {"def m(self, /):\n    return 1", "def m(self, /):\n    return 1"},
      {"def m(self, /, x):\n    return 1", "def m(/, x):\n    return 1"},
      {"def m(self: 'C' = None, x=1):\n    return 1", "def m(x=1):\n    return 1"},
  };
  for (const Case& c : cases) {
    auto tree = parse_module(c.method);
    ASSERT_TRUE(tree) << c.method;
    const Stmt& s = *tree->module.body.front();
    EXPECT_EQ(cut_py_self_param(s.as<FunctionDef>(), tree->source, s.start, s.end), c.expected);
  }
  // The text that cut produces is not a valid def, so method analysis returns nothing for it.
  EXPECT_FALSE(analyze_py_method_text("def m(/, x):\n    return 1").has_value());
}

TEST(PyCanonForms, RenamedCopiesShareNormalisedForms) {
  auto a =
      extract("def total(items):\n    s = 0\n    for i in items:\n        s += i\n    return s\n");
  auto b = extract(
      "@dec\ndef summe(xs):\n    acc = 0\n    for x in xs:\n        acc += x\n    return acc\n");
  ASSERT_EQ(a.size(), 1u);
  ASSERT_EQ(b.size(), 1u);
  // Renaming the function, its parameter and its locals and adding a decorator leave the
  // normalised forms equal, while the cluster forms differ.
  EXPECT_EQ(a[0].analysis->xname_canonical, b[0].analysis->xname_canonical);
  EXPECT_EQ(a[0].analysis->size, b[0].analysis->size);
  EXPECT_EQ(a[0].analysis->type3_lines, b[0].analysis->type3_lines);
  EXPECT_NE(*a[0].cluster_canonical, *b[0].cluster_canonical);
  // The stream starts with the def itself at depth 0, its body statements sit at 1 and the loop
  // body at 2.
  EXPECT_EQ(a[0].stmt_stream.front().depth, 0u);
  EXPECT_EQ(a[0].stmt_stream[1].depth, 1u);
  EXPECT_EQ(a[0].stmt_stream[3].depth, 2u);
}

TEST(PyFrontend, ContentHash) {
  // The empty text hashes to 0; the fixed values for the other inputs make any change in the hash
  // show up here.
  EXPECT_EQ(py_content_hash(""), 0u);
  EXPECT_EQ(py_content_hash("abc"), 0xfc48677deb68f230ULL);
  EXPECT_EQ(py_content_hash("abcdefghij"), 0xc34351f1b346c74ULL);
}

}  // namespace
}  // namespace py_canon
