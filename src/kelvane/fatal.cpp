/*
 * Prints the message to standard error, flushes it, then aborts the process.
 */
#include "kelvane/fatal.h"

#include <cstdio>
#include <cstdlib>

namespace kelvane::detail {

void fatal(const char* message) {
  std::fprintf(stderr, "%s\n", message);
  std::fflush(stderr);
  std::abort();
}

}  // namespace kelvane::detail
