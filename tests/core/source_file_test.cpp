/*
 * Tests the frontend helpers for reading source files, ordering parallel work, choosing kinds and
 * handling text. read_file_bytes is expected to return whole files, embedded NULs included, and to
 * return no value for oversized files, directories, missing paths and devices.
 * for_each_largest_first must visit each index exactly once; a one-thread arena makes the start
 * order observable, while an eight-thread arena checks that no index is skipped or repeated. The
 * last two tests cover when lens kinds are listed and the UTF-8 validation, repair and trimming
 * helpers.
 */
#include <gtest/gtest.h>
#include <tbb/task_arena.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <fstream>

#include "core/frontend.h"

namespace quorvel::core {
namespace {

TEST(SourceFile, ReadsWholeFilesAndRefusesWhatNoParserCouldTake) {
  // mkstemp rewrites the trailing XXXXXX in place, so the template must be a writable array, not a
  // string literal.
  char path[] = "/tmp/quorvel-read-XXXXXX";
  int fd = ::mkstemp(path);
  ASSERT_GE(fd, 0);
  ::close(fd);
  // The explicit length 5 keeps the embedded NUL; without it the std::string constructor would
  // stop after "ab".
  std::ofstream(path, std::ios::binary) << std::string("ab\0cd", 5);
  EXPECT_EQ(read_file_bytes(path), std::string("ab\0cd", 5));
  EXPECT_EQ(read_file_bytes(path, 5), std::string("ab\0cd", 5));
  // The file is 5 bytes, so a limit of 4 yields no value rather than a truncated prefix.
  EXPECT_FALSE(read_file_bytes(path, 4).has_value());  // larger than the limit: never read
  EXPECT_FALSE(read_file_bytes("/tmp").has_value());   // a directory
  EXPECT_FALSE(read_file_bytes("/no/such/file").has_value());
  EXPECT_FALSE(read_file_bytes("/dev/zero").has_value());  // a device: never read or waited on
  ::unlink(path);
}

TEST(SourceFile, BiggestFilesAreStartedFirstAndEveryFileOnce) {
  auto file_of = [](size_t bytes) {
    return SourceFile{make_shared_str("f"), "f", make_shared_str(std::string(bytes, 'x'))};
  };
  // Sizes are 3, 10, none, 7, 10, so the expected order is 1 and 4 (both 10, kept in input order),
  // then 3 (7), then 0 (3), then 2.
  std::vector<SourceFile> files{file_of(3), file_of(10), SourceFile{}, file_of(7), file_of(10)};
  std::vector<size_t> order;
  // With a single worker the callback runs in start order, so the pushes to order are sequential
  // and can be compared exactly.
  tbb::task_arena one(1);
  one.execute([&] { for_each_largest_first(files, [&](size_t i) { order.push_back(i); }); });
  EXPECT_EQ(order, (std::vector<size_t>{1, 4, 3, 0, 2}));  // no bytes known: last

  std::vector<SourceFile> many;
  // i % 17 gives sizes 0 through 16, so many files tie on size and some are empty.
  for (size_t i = 0; i < 300; ++i) many.push_back(file_of(i % 17));
  // Atomics because the eight-thread arena may run callbacks concurrently; each counter must end
  // at exactly 1.
  std::vector<std::atomic<int>> calls(many.size());
  tbb::task_arena eight(8);
  eight.execute([&] { for_each_largest_first(many, [&](size_t i) { ++calls[i]; }); });
  for (size_t i = 0; i < many.size(); ++i) EXPECT_EQ(calls[i].load(), 1) << i;
}

TEST(SourceFile, KindListsNameLensesOnlyWhenRequested) {
  static const KindSpec* const kinds[] = {&KIND_FUNCTIONS, &KIND_CLASSES, &KIND_LENSES};
  // With no request only the two non-lens kinds come back.
  EXPECT_EQ(kinds_for_request(kinds, std::nullopt).size(), 2u);
  EXPECT_EQ(kinds_for_request(kinds, std::vector<std::string>{"functions"}).size(), 2u);
  EXPECT_EQ(kinds_for_request(kinds, std::vector<std::string>{"lenses"}).size(), 3u);
}

TEST(Text, Utf8Helpers) {
  EXPECT_TRUE(is_valid_utf8("plain \xc3\xa9"));
  EXPECT_FALSE(is_valid_utf8("\xed\xa0\x80"));  // a surrogate
  // Each bad run, the lone byte and the truncated multi-byte tail, becomes one replacement
  // sequence, not one per byte.
  EXPECT_EQ(lossy_utf8("a\xff"
                       "b\xe2\x82"),
            "a\xEF\xBF\xBD"
            "b\xEF\xBF\xBD");
  // The multi-byte sequences at both ends are stripped along with the ASCII space and tab, so
  // trimming goes beyond ASCII white space.
  EXPECT_EQ(trim_white_space("\xc2\xa0 x \t\xe3\x80\x80"), "x");
}

}  // namespace
}  // namespace quorvel::core
