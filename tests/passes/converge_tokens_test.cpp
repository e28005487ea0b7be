/*
 * Checks statement tokenizing and the interning and sorting beneath the converge vocabularies by
 * comparing each function against a simple reference. References include a rendered token string,
 * std::sort or std::stable_sort, an ordered map of expectations, or plain interning of the same
 * strings. Small literal cases pin the exact rules, and inputs of tens of thousands of records
 * drive the bucketed and batched paths that the comments name. The last test builds a whole stream
 * through the fixture and checks that every statement, term and name id maps back to its own text.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "converge_fixture.h"
#include "passes/converge/parallel.h"
#include "passes/converge/radix_sort.h"
#include "passes/converge/statement_tokens.h"

namespace quorvel::passes::converge {
namespace {

using K = StmtTokenKind;

// Renders each token as one letter for its kind followed by its text in brackets, so a whole token
// list can be compared as one string.
std::string render(const std::vector<StmtToken>& tokens) {
  std::string out;
  for (const StmtToken& t : tokens) {
    // The letter is picked by the kind's integer value, so this table depends on the order of
    // StmtTokenKind: for example a kind of value 2 with text "x" in quotes renders as L followed
    // by the quoted text in brackets.
    out += "NKLO"[int(t.kind)];
    out += '[';
    out += t.text;
    out += ']';
  }
  return out;
}

TEST(ConvergeTokens, Tokenizer) {
  struct Case {
    std::string text;
    bool dialect;
    std::string tokens;
    bool clean;
  };
  // Reading the cases: _v or _s followed by digits, and keywords, are K, while bare or malformed
  // ones stay N. In dialect mode the quoted argument of call loses its quotes and becomes K or N
  // unless it is a number. An unfinished string returns false but keeps the partial literal as a
  // token. A non-ASCII byte sequence is one O token.
  const std::vector<Case> cases = {
      {"_v12 = foo(_v3, \"x\")", false, "K[_v12]O[ ]O[=]O[ ]N[foo]O[(]K[_v3]O[,]O[ ]L[\"x\"]O[)]",
       true},
      {"_v _s _vx _s1a", false, "N[_v]O[ ]N[_s]O[ ]N[_vx]O[ ]N[_s1a]", true},
      {"match case type None Match", false, "K[match]O[ ]K[case]O[ ]K[type]O[ ]K[None]O[ ]N[Match]",
       true},
      {"call(\"_v0\")", true, "K[call]O[(]K[_v0]O[)]", true},
      {"call(\"a.b::c\")", true, "K[call]O[(]N[a.b::c]O[)]", true},
      {"call(\"1\") \"a b\" ''", true, "K[call]O[(]L[\"1\"]O[)]O[ ]L[\"a b\"]O[ ]L['']", true},
      {"1.5e3 0xFF 1_000", false, "L[1.5e3]O[ ]L[0xFF]O[ ]L[1]N[_000]", true},
      {"1_000", true, "L[1]K[_000]", true},
      {"f(\"ab", false, "N[f]O[(]L[\"ab]", false},
      {"f \"", false, "N[f]O[ ]L[\"]", false},
      {"f(\"a\\\"", false, "N[f]O[(]L[\"a\\\"]", true},
      {"f(\"a\\", false, "N[f]O[(]L[\"a\\]", false},  // a backslash as the last byte
      {"é = 'it\\'s'", false, "O[é]O[ ]O[=]O[ ]L['it\\'s']", true},
  };
  for (const Case& c : cases) {
    std::vector<StmtToken> tokens;
    // The tokens are checked even when the call reports an unclean statement, since the partial
    // token list is also part of the contract.
    EXPECT_EQ(tokenize_statement(c.text, c.dialect, tokens), c.clean) << c.text;
    EXPECT_EQ(render(tokens), c.tokens) << c.text;
  }
}

TEST(ConvergeTokens, PythonKeywordsAreExactlyTheTable) {
  // Includes the soft keywords match, case and type next to the hard ones, matching the Tokenizer
  // case where they come out as K.
  const std::vector<std::string> keywords = {
      "False",  "None",    "True",  "and",      "as",     "assert", "async",  "await",
      "break",  "case",    "class", "continue", "def",    "del",    "elif",   "else",
      "except", "finally", "for",   "from",     "global", "if",     "import", "in",
      "is",     "lambda",  "match", "nonlocal", "not",    "or",     "pass",   "raise",
      "return", "try",     "type",  "while",    "with",   "yield"};
  for (const std::string& k : keywords) {
    EXPECT_TRUE(is_python_keyword(k)) << k;
    // One byte more, one byte less, or another case is no keyword.
    EXPECT_FALSE(is_python_keyword(k + "x")) << k;
    EXPECT_FALSE(is_python_keyword(k.substr(0, k.size() - 1))) << k;
    std::string other = k;
    // XOR with 0x20 flips the ASCII case of the first letter, for example None to none or and to
    // And, which must not match.
    other[0] = char(other[0] ^ 0x20);
    EXPECT_FALSE(is_python_keyword(other)) << k;
  }
  // The empty string and near misses one byte away from a keyword (iff, finall, yields) must all
  // be rejected.
  for (const char* no : {"", "self", "print", "len", "iff", "nonlocals", "finall", "yields"})
    EXPECT_FALSE(is_python_keyword(no)) << no;
}

TEST(ConvergeTokens, Placeholders) {
  // "_" and "_fn" stand alone; "_v" and "_s" need one or more decimal digits after them, and
  // leading zeros are allowed.
  for (const char* yes : {"_", "_fn", "_v0", "_s12", "_v007"})
    EXPECT_TRUE(is_placeholder(yes)) << yes;
  for (const char* no : {"_v", "_s", "_vx", "_s1a", "_f", "v1", "__", "_fn1"}) {
    EXPECT_FALSE(is_placeholder(no)) << no;
  }
}

TEST(ConvergeTokens, TermForms) {
  struct Case {
    std::string text;
    bool dialect;
    std::string normalized, shape;
    std::vector<std::string_view> names;
  };
  // normalized renumbers placeholders as _s0, _s1 in first-appearance order, so a repeated _v3
  // maps to _s0 both times. shape turns every name, placeholder and literal into "_" but keeps the
  // other tokens and their spacing. names lists only non-placeholder names, and it stays empty in
  // dialect mode.
  const std::vector<Case> cases = {
      {"_v12 = foo(_v3, \"x\")", false, "_s0 = foo(_s1, \"x\")", "_ = _(_, _)", {"foo"}},
      {"_v3 + _v1 + _v3", false, "_s0 + _s1 + _s0", "_ + _ + _", {}},
      {"_ = _fn(_v9)", false, "_s0 = _s1(_s2)", "_ = _(_)", {}},
      {"a.b.c(x)", false, "a.b.c(x)", "_(_)", {"a", "b", "c", "x"}},
      {"x . y", false, "x . y", "_ . _", {"x", "y"}},
      {"x.(y)", false, "x.(y)", "_.(_)", {"x", "y"}},
      {"call(\"_v0\", \"a.b\")", true, "call(_s0, a.b)", "_(_, _)", {}},
  };
  for (const Case& c : cases) {
    const TermForms f = term_forms(c.text, c.dialect);
    EXPECT_EQ(f.normalized, c.normalized) << c.text;
    EXPECT_EQ(f.shape, c.shape) << c.text;
    EXPECT_EQ(f.names, c.names) << c.text;
  }
}

TEST(ConvergeTokens, Interning) {
  const std::vector<std::string_view> input = {"b", "a", "b", "ab", "", "a"};
  // With renumbering the vocabulary is in byte order, with "" first, and each id is the string's
  // rank: "b" becomes 3 and "a" becomes 1.
  const StringVocabulary renumbered = intern_strings(input, true);
  EXPECT_EQ(renumbered.strings, (std::vector<std::string_view>{"", "a", "ab", "b"}));
  EXPECT_EQ(renumbered.ids, (std::vector<uint32_t>{3, 1, 3, 2, 0, 1}));

  const StringVocabulary plain = intern_strings(input, false);
  ASSERT_EQ(plain.strings.size(), 4u);
  // Without renumbering the order of strings is left open here; the test only requires that each
  // id leads back to its own input.
  for (size_t i = 0; i < input.size(); ++i) EXPECT_EQ(plain.strings[plain.ids[i]], input[i]);
  EXPECT_TRUE(intern_strings({}, true).strings.empty());

  // In order of first appearance, each string the view of its first appearance.
  const StringVocabulary first = intern_in_first_order(input);
  EXPECT_EQ(first.strings, (std::vector<std::string_view>{"b", "a", "ab", ""}));
  EXPECT_EQ(first.ids, (std::vector<uint32_t>{0, 1, 0, 2, 3, 1}));
  // Comparing data pointers shows the vocabulary holds views into the input itself, taken at the
  // first occurrence, not copies.
  EXPECT_EQ(first.strings[0].data(), input[0].data());
  EXPECT_EQ(first.strings[1].data(), input[1].data());
  EXPECT_TRUE(intern_in_first_order({}).strings.empty());

  // Byte order past the sixteen bytes compared as numbers, and a zero byte against padding.
  const std::vector<std::string_view> longer = {"0123456789abcdefZ",
                                                "0123456789abcdefA",
                                                "0123456789abcdef",
                                                std::string_view("a\0", 2),
                                                "a",
                                                "0123456789abcdefA",
                                                std::string_view("a\0", 2),
                                                ""};
  const StringVocabulary by_sort = intern_in_byte_order(longer);
  const StringVocabulary by_hash = intern_strings(longer, true);
  EXPECT_EQ(by_sort.strings, by_hash.strings);
  EXPECT_EQ(by_sort.ids, by_hash.ids);
  // Traced: sorted bytewise the distinct strings are "", the 16-byte prefix, prefix+A, prefix+Z,
  // "a" and "a\0". So prefix+Z gets 3 and "a\0" gets 5, after "a" at 4.
  EXPECT_EQ(by_sort.ids, (std::vector<uint32_t>{3, 2, 1, 5, 4, 2, 5, 0}));
  EXPECT_TRUE(intern_in_byte_order({}).strings.empty());
}

// Strings of one hash are told apart by their bytes: plain ids follow (hash, bytes).
TEST(ConvergeTokens, InterningSplitsEqualHashes) {
  const std::vector<std::string_view> input = {"bb", "a", "ab", "bb", "c", "a"};
  const StringHash by_length = [](std::string_view s) { return uint64_t(s.size()); };
  // A hash equal to the length makes "a" and "c" collide and also "ab" and "bb", so the bytes
  // alone must order each colliding pair.
  const StringVocabulary plain = intern_strings(input, false, by_length);
  // Plain order is by hash and then by bytes: length 1 gives a, c, and length 2 gives ab, bb.
  EXPECT_EQ(plain.strings, (std::vector<std::string_view>{"a", "c", "ab", "bb"}));
  EXPECT_EQ(plain.ids, (std::vector<uint32_t>{3, 0, 2, 3, 1, 0}));
  const StringVocabulary renumbered = intern_strings(input, true, by_length);
  EXPECT_EQ(renumbered.strings, (std::vector<std::string_view>{"a", "ab", "bb", "c"}));
  EXPECT_EQ(renumbered.ids, (std::vector<uint32_t>{2, 0, 1, 2, 3, 0}));
}

// Many inputs, so that the hashing runs four at a time and the records fill many buckets.
TEST(ConvergeTokens, PlainIdsFollowTheStringHashThenTheBytes) {
  std::vector<std::string> owned;
  // With 7919 and 13 sharing no factor, every i below 40000 gives its own pair of remainders and
  // so its own string, with the number part and the run of x varying.
  for (size_t i = 0; i < 40000; ++i)
    owned.push_back("s" + std::to_string(i % 7919) + std::string(i % 13, 'x'));
  const std::vector<std::string_view> input(owned.begin(), owned.end());
  const StringVocabulary plain = intern_strings(input, false);
  std::vector<std::string_view> expected(input.begin(), input.end());
  // Fnv64 over the raw bytes is the hash that plain interning is expected to order by, so this
  // reproduces that order independently.
  auto fnv = [](std::string_view s) {
    Fnv64 h;
    h.bytes(s.data(), s.size());
    return h.h;
  };
  std::sort(expected.begin(), expected.end(), [&](std::string_view a, std::string_view b) {
    return fnv(a) != fnv(b) ? fnv(a) < fnv(b) : a < b;
  });
  expected.erase(std::unique(expected.begin(), expected.end()), expected.end());
  EXPECT_EQ(plain.strings, expected);
  for (size_t i = 0; i < input.size(); ++i) ASSERT_EQ(plain.strings[plain.ids[i]], input[i]) << i;

  const StringVocabulary renumbered = intern_strings(input, true);
  // Renumbered interning has to give the same set in plain byte order, so the reference is simply
  // sorted again.
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(renumbered.strings, expected);
  for (size_t i = 0; i < input.size(); ++i) {
    ASSERT_EQ(renumbered.strings[renumbered.ids[i]], input[i]) << i;
  }
  const StringVocabulary sorted = intern_in_byte_order(input);
  EXPECT_EQ(sorted.strings, expected);
  // The sort-based and hash-based routes to byte-ordered ids must agree exactly, not just as sets.
  EXPECT_EQ(sorted.ids, renumbered.ids);

  // Strings of many buckets numbered as they first appear: the first 7919 inputs are distinct.
  std::vector<std::string_view> repeated;
  // The first 7919 entries are distinct and the rest repeat them cyclically, so input i must get
  // id i % 7919.
  for (size_t i = 0; i < input.size(); ++i) repeated.push_back(input[i % 7919]);
  const StringVocabulary first = intern_in_first_order(repeated);
  ASSERT_EQ(first.strings.size(), 7919u);
  for (size_t i = 0; i < repeated.size(); ++i) ASSERT_EQ(first.ids[i], i % 7919) << i;
  for (size_t k = 0; k < first.strings.size(); ++k)
    ASSERT_EQ(first.strings[k].data(), repeated[k].data()) << k;
}

TEST(ConvergeTokens, SortByHashIsOneTotalOrder) {
  // Enough records for the bucket path, with a run of equal hashes larger than a bucket share.
  std::vector<HashedIndex> v;
  for (uint32_t i = 0; i < 50000; ++i) {
    // Every fifth record shares hash 42, giving a run of 10000 equal hashes; the others are spread
    // by multiplication.
    const uint64_t h = i % 5 == 0 ? 42 : uint64_t(i) * 0x9E3779B97F4A7C15ull;
    // Indexes are distinct and run downward, so the equal-hash run comes in reverse index order,
    // and checking index below shows it is ordered as HashedLess orders it.
    v.push_back(HashedIndex{h, 49999 - i});
  }
  std::vector<HashedIndex> expected = v;
  std::sort(expected.begin(), expected.end(), HashedLess{});
  sort_hashed(v);
  ASSERT_EQ(v.size(), expected.size());
  for (size_t i = 0; i < v.size(); ++i) {
    ASSERT_EQ(v[i].h, expected[i].h) << i;
    ASSERT_EQ(v[i].index, expected[i].index) << i;
  }
}

TEST(ConvergeTokens, RadixSortIsStable) {
  // Several blocks of records; keys with few bits, with all 64 bits, and all alike: each must
  // end as a stable comparison sort leaves it.
  struct Rec {
    uint64_t key;
    uint32_t pos;
  };
  using KeyOf = uint64_t (*)(uint32_t);
  // Captureless lambdas are turned into plain function pointers with unary plus so that all three
  // fit one KeyOf type.
  const std::vector<std::pair<const char*, KeyOf>> cases = {
      {"small", +[](uint32_t i) -> uint64_t { return uint64_t(i * 7919u % 1000u); }},
      {"wide",
       +[](uint32_t i) -> uint64_t {
         // Sets the top bits through the shift by 57, so every byte of the 64-bit key takes part
         // in the sort.
         return (uint64_t(i % 97) << 57) ^ uint64_t(i / 3) * 0x9E37ull;
       }},
      {"alike", +[](uint32_t) -> uint64_t { return uint64_t{5} << 40; }},
  };
  for (const auto& [name, key_of] : cases) {
    for (uint32_t n : {0u, 1u, 3u, 40000u}) {
      std::vector<Rec> v;
      for (uint32_t i = 0; i < n; ++i) v.push_back(Rec{key_of(i), i});
      std::vector<Rec> expected = v;
      std::stable_sort(expected.begin(), expected.end(),
                       [](const Rec& a, const Rec& b) { return a.key < b.key; });
      // The lambda picks the key to sort by; pos records the input order so that the check below
      // shows ties kept in place.
      radix_sort_stable(std::span<Rec>(v), [](const Rec& r) { return r.key; });
      for (size_t i = 0; i < n; ++i) {
        ASSERT_EQ(v[i].key, expected[i].key) << name << " " << n << " " << i;
        ASSERT_EQ(v[i].pos, expected[i].pos) << name << " " << n << " " << i;
      }
    }
  }
}

TEST(ConvergeTokens, SampleSortGivesTheSortedOrder) {
  // Below and above the bucketed size; spread keys, and keys mostly alike so that one bucket
  // holds most records: the order is total through the position, so it is one order.
  struct Rec {
    uint64_t key;
    uint32_t pos;
  };
  // Positions are n - i and so distinct, which makes this order total: any correct sort gives
  // exactly one result.
  auto less = [](const Rec& a, const Rec& b) {
    return a.key != b.key ? a.key < b.key : a.pos < b.pos;
  };
  for (const bool skewed : {false, true}) {
    for (uint32_t n : {0u, 5u, 1000u, 70000u}) {
      std::vector<Rec> v;
      for (uint32_t i = 0; i < n; ++i) {
        const uint64_t spread = uint64_t(i) * 0x9E3779B97F4A7C15ull >> 20;
        // When skewed, nine of every ten records get key 7, so one bucket holds about 90 percent
        // of the input.
        v.push_back(Rec{skewed && i % 10 != 0 ? 7 : spread, n - i});
      }
      std::vector<Rec> expected = v;
      std::sort(expected.begin(), expected.end(), less);
      // Dealt by the full order, and by a coarse one (the key's top bits) that it refines.
      std::vector<Rec> coarsely = v;
      sample_sort(v, less);
      // The second comparator only looks at key >> 36, and less refines it, so records are dealt
      // coarsely and then ordered by less.
      sample_sort(coarsely, less,
                  [](const Rec& a, const Rec& b) { return a.key >> 36 < b.key >> 36; });
      ASSERT_EQ(v.size(), expected.size());
      ASSERT_EQ(coarsely.size(), expected.size());
      for (size_t i = 0; i < n; ++i) {
        ASSERT_EQ(v[i].key, expected[i].key) << skewed << " " << n << " " << i;
        ASSERT_EQ(v[i].pos, expected[i].pos) << skewed << " " << n << " " << i;
        // Positions are unique, so a matching pos shows the coarsely sorted record is the same
        // record as the reference, key included.
        ASSERT_EQ(coarsely[i].pos, expected[i].pos) << skewed << " " << n << " " << i;
      }
    }
  }
}

TEST(ConvergeTokens, TermLookup) {
  const std::vector<Term> table = {{1, false}, {1, true}, {4, false}};
  EXPECT_EQ(lookup_term_id(table, {1, true}), 1u);
  EXPECT_EQ(lookup_term_id(table, {4, false}), 2u);
  // A term missing from the table, and any lookup in an empty table, gives 0, the same id as the
  // first entry.
  EXPECT_EQ(lookup_term_id(table, {3, false}), 0u);
  EXPECT_EQ(lookup_term_id({}, {3, false}), 0u);
}

// Enough definitions for the terms to fill many runs and groups of runs, with more distinct names
// in a group than its first table holds: every id must name its text, as the plain interning of
// all the names and texts gives it.
TEST(ConvergeTokens, VocabulariesNameEveryToken) {
  std::vector<testing::StreamSpec> specs;
  for (int i = 0; i < 1500; ++i) {
    const std::string n = std::to_string(i);
    specs.push_back(
        {"f" + n,
         {"x" + n + " = f" + std::to_string(i % 997) + "(a" + std::to_string(i % 31) + ", _v0)",
          "return g" + std::to_string(i % 2003) + ".h(_v0, \"s\")", "pass"}});
  }
  // In this statement, under the dialect flag, "zz" occurs in no other statement, so its token may
  // carry kNameUnseen, while "f5" also appears as a name elsewhere and keeps an id.
  specs.push_back({"r1", {"call(\"f5\", \"zz\")", "pass"}, {}, {}, true});
  const auto p = testing::prepare(specs);
  const Vocabularies& v = p->vocab;

  std::vector<std::string_view> all_names;
  for (size_t c = 0; c < p->sc.classes.size(); ++c) {
    const ClassStreamView& view = p->sc.views[c];
    for (size_t s = 0; s < view.texts.size(); ++s) {
      // Statements are numbered globally: the class's offset plus the statement index, so g
      // indexes the per-statement vocab arrays.
      const uint64_t g = p->sc.stmt_offsets[c] + s;
      const uint32_t term = v.term_of_stmt[g];
      const TermForms forms = term_forms(view.texts[s], view.dialect);
      ASSERT_EQ(v.stmt_texts.strings[v.stmt_texts.ids[g]], view.texts[s]);
      ASSERT_EQ(v.normalized_texts[v.normalized_of_stmt[g]], forms.normalized);
      ASSERT_EQ(v.shape_texts[v.shape_of_stmt[g]], forms.shape);
      std::vector<uint32_t> ids;
      for (const StmtToken& t : v.tokens_of_term(term)) {
        if (t.kind != K::Name) continue;
        // Only dialect statements may hold names without an id, since term_forms gives them no
        // names to intern.
        if (t.name_id == kNameUnseen) {
          EXPECT_TRUE(view.dialect) << t.text;
          continue;
        }
        ASSERT_LT(t.name_id, v.name_texts.size());
        ASSERT_EQ(v.name_texts[t.name_id], t.text) << view.texts[s];
        // Only names from non-dialect statements are expected in class_token_ids, which keeps them
        // as one flat array sliced by name_offsets.
        if (!view.dialect) ids.push_back(t.name_id);
      }
      const ClassTokenIds& class_ids = v.class_token_ids[c];
      ASSERT_EQ(std::vector<uint32_t>(class_ids.name_ids.begin() + class_ids.name_offsets[s],
                                      class_ids.name_ids.begin() + class_ids.name_offsets[s + 1]),
                ids);
      all_names.insert(all_names.end(), forms.names.begin(), forms.names.end());
    }
  }
  // Name ids are plain ids: the vocabulary equals plain interning of every statement's names, in
  // hash-then-bytes order.
  EXPECT_EQ(v.name_texts, intern_strings(all_names, false).strings);
  // The specs carry 1500 x, 997 f, 31 a, 1500 g names and h, that is 4029 distinct names.
  EXPECT_GT(v.name_texts.size(), 3000u);
}

}  // namespace
}  // namespace quorvel::passes::converge
