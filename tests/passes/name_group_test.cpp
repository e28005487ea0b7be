#include "passes/name_group.h"

#include <gtest/gtest.h>

#include <string>

#include "passes/code_points.h"

namespace quorvel::passes {
namespace {

using kelvane::RoCluster;

TEST(ClusterNameGroup, Cases) {
  struct Case {
    std::vector<std::string_view> texts;
    double t;
    std::vector<RoCluster> expected;
  } cases[] = {
      {{}, 0.5, {}},
      {{"abc"}, 0.5, {}},
      {{"abc", "abc"}, 0.5, {{{0, 1}, 1.0}}},
      {{"abc", "abc", "abc"}, 2.0, {{{0, 1, 2}, 1.0}}},
      // No shared character: nothing goes to the engine, the identical pair stays.
      {{"abc", "abc", "xyz"}, 0.5, {{{0, 1}, 1.0}}},
      {{"ab", "ba", "ab"}, 0.5, {{{0, 1, 2}, 0.5}}},
      {{"ab", "ba", "ab"}, 0.6, {{{0, 2}, 1.0}}},
      // Above 1 only identical texts come out.
      {{"ab", "cd", "ab", "cd", "ab", "ef"}, 1.5, {{{0, 2, 4}, 1.0}, {{1, 3}, 1.0}}},
      // At 0 everything is one cluster, graded by the least alike pair.
      {{"abcdefgh", "abcdwxyz", "abcdefgh", "stuvwxyz"}, 0.0, {{{0, 1, 2, 3}, 0.0}}},
      {{"abcdefghij", "abcdefgxyz"}, 0.5, {{{0, 1}, 0.7}}},
      {{"abcdefghij", "abcdwxyzuv"}, 0.5, {}},
      // A chain: each neighbour pair reaches 0.5, the ends share nothing.
      {{"abcdefgh", "abcdwxyz", "stuvwxyz"}, 0.5, {{{0, 1, 2}, 0.0}}},
      // Empty texts: two are identical; an empty and a non-empty one never reach t > 0.
      {{"", "", "a"}, 0.5, {{{0, 1}, 1.0}}},
      {{"", "a"}, 0.0, {{{0, 1}, 0.0}}},
      // One code point per accented letter: no common symbol with the plain letter.
      {{"\xc3\xa9", "e"}, 0.0, {{{0, 1}, 0.0}}},
      {{"x\xc3\xa9", "xe"}, 0.5, {{{0, 1}, 0.5}}},
      // A leftover identical bucket and an engine cluster, ordered by first member.
      {{"qq", "abcdefghij", "abcdefgxyz", "zz", "yy", "qq"}, 0.5, {{{0, 5}, 1.0}, {{1, 2}, 0.7}}},
      // Marked texts that are not all: the engine's ids are mapped back to sequences.
      {{"zzzz", "abcdefghij", "qqqq", "abcdefgxyz", "abcdefghij"}, 0.5, {{{1, 3, 4}, 0.7}}},
  };
  const kelvane::Engine engine = kelvane::create_engine({});
  for (const Case& c : cases) {
    std::string label;
    for (std::string_view t : c.texts) label += std::string(t) + "|";
    EXPECT_EQ(cluster_name_group(engine, c.texts, c.t), c.expected) << label << " t=" << c.t;
  }
}

TEST(ClusterNameGroup, DedicatedPoolGivesTheSameClusters) {
  const std::vector<std::string_view> texts = {"abcdefghij", "abcdefgxyz", "abcdwxyzuv",
                                               "abcdefghij", "mnopqrstuv"};
  const auto plain = cluster_name_group(kelvane::create_engine({}), texts, 0.5);
  const auto pooled = cluster_name_group(kelvane::create_engine({.threads = 2}), texts, 0.5);
  EXPECT_EQ(plain, pooled);
  ASSERT_EQ(plain.size(), 1u);
  EXPECT_EQ(plain[0].members, (std::vector<size_t>{0, 1, 2, 3}));  // 2 joins through 1
}

TEST(ClusterNameGroup, Helpers) {
  const auto seqs = texts_to_chars(std::vector<std::string_view>{"a\xc3\xa9\xe2\x82\xac", ""});
  EXPECT_EQ(seqs, (kelvane::Sequences{{'a', 0xE9, 0x20AC}, {}}));
  // Bytes that are not valid UTF-8 stand for themselves, apart from every character.
  const uint32_t stray = STRAY_BYTE_BASE;
  EXPECT_EQ(
      texts_to_chars(std::vector<std::string_view>{"\xff", "\xc3", "\xc0\xaf", "\xed\xa0\x80"}),
      (kelvane::Sequences{{stray + 0xFF},
                          {stray + 0xC3},
                          {stray + 0xC0, stray + 0xAF},
                          {stray + 0xED, stray + 0xA0, stray + 0x80}}));
  EXPECT_EQ(char_histogram(std::vector<uint32_t>{5, 1, 5, 3, 5}),
            (CharHistogram{{1, 1}, {3, 1}, {5, 3}}));
  EXPECT_TRUE(char_histogram(std::vector<uint32_t>{}).empty());
  EXPECT_EQ(collect_marked_texts(std::vector<uint8_t>{0, 1, 1, 0, 1}),
            (std::vector<size_t>{1, 2, 4}));
}

}  // namespace
}  // namespace quorvel::passes

namespace quorvel::passes {
namespace {

TEST(CodePoints, ChunkedAsciiAgreesWithStepwiseDecoding) {
  // The ASCII fast path takes eight bytes at a time: multi-byte and stray bytes on either
  // side of a chunk boundary, and tails shorter than a chunk, must decode as byte by byte.
  const std::string cases[] = {
      "",
      "abcdefg",
      "abcdefgh",
      "abcdefghijklmnopq",
      "abcdefg\xC3\xA9hijklmno",
      "abcdefgh\xE2\x82\xACxyz",
      "\xF0\x9F\x98\x80"
      "abcdefghij",
      "abcdefghijklmn\xFF",
      "abcdefghijklm\xE2\x82",
      "abcdefg\xED\xA0\x80zzzzzzzz",
  };
  for (const std::string& s : cases) {
    std::vector<uint32_t> want;
    for (size_t i = 0; i < s.size();) {
      uint32_t cp = 0;
      i += next_code_point(s, i, cp);
      want.push_back(cp);
    }
    EXPECT_EQ(code_points_of(s), want) << s;
  }
  EXPECT_EQ(code_points_of("abcdefg\xC3\xA9"),
            (std::vector<uint32_t>{'a', 'b', 'c', 'd', 'e', 'f', 'g', 0xE9}));
  EXPECT_EQ(
      code_points_of("abcdefgh\xFF"),
      (std::vector<uint32_t>{'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', STRAY_BYTE_BASE + 0xFF}));
}

}  // namespace
}  // namespace quorvel::passes
