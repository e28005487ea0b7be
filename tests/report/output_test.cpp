/*
 * Checks that write_report_text writes a large text in full and, when writing fails, returns a
 * message that joins the program prefix with the system error text.
 */
#include "report/output.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace quorvel::report {
namespace {

TEST(ReportOutput, WritesWholeTextOrReportsTheFailure) {
  std::FILE* ok = std::tmpfile();
  ASSERT_NE(ok, nullptr);
  const std::string text(100000, 'x');
  EXPECT_EQ(write_report_text(ok, text), std::nullopt);
  EXPECT_EQ(std::ftell(ok), 100000);
  std::fclose(ok);

  // On Linux, /dev/full opens normally but every write fails with "no space left", so the error
  // path runs without filling a real disk.
  std::FILE* full = std::fopen("/dev/full", "w");
  if (!full) GTEST_SKIP() << "/dev/full not available";
  const std::optional<std::string> err = write_report_text(full, "report\n");
  std::fclose(full);
  ASSERT_TRUE(err.has_value());
  EXPECT_EQ(*err, "quorvel: cannot write the report: No space left on device");
}

}  // namespace
}  // namespace quorvel::report
