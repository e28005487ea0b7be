/*
 * Checks fatal_message, which turns an exception captured at the end of a run into the one line
 * printed for it. Allocation failures read as out of memory. Thread-start failures, as a
 * runtime_error or a system_error, keep their own text after a fixed prefix. Any other exception
 * is an internal error carrying its message, and a thrown non-exception value gets a generic text.
 */
#include "pipeline/fatal_errors.h"

#include <gtest/gtest.h>

#include <new>
#include <stdexcept>
#include <system_error>

namespace quorvel::pipeline {
namespace {

TEST(FatalErrors, EachEndOfARunHasItsOneLine) {
  struct Case {
    std::exception_ptr error;
    std::string line;
  } cases[] = {
      {std::make_exception_ptr(std::bad_alloc()), "quorvel: out of memory"},
      {std::make_exception_ptr(std::bad_array_new_length()), "quorvel: out of memory"},
      // oneTBB's words when it cannot create a worker.
      {std::make_exception_ptr(
           std::runtime_error("pthread_create has failed: Resource temporarily unavailable")),
       "quorvel: cannot start worker threads: pthread_create has failed: Resource temporarily "
       "unavailable"},
      // std::thread's.
      {std::make_exception_ptr(std::system_error(
           std::make_error_code(std::errc::resource_unavailable_try_again), "thread")),
       "quorvel: cannot start worker threads: thread: Resource temporarily unavailable"},
      {std::make_exception_ptr(std::logic_error("broken")), "quorvel: internal error: broken"},
      {std::make_exception_ptr(42), "quorvel: internal error: unknown exception"},
  };
  // Each exception_ptr is passed as is, so the mapping must rethrow and classify it by type, not
  // by its text alone.
  for (const Case& c : cases) EXPECT_EQ(fatal_message(c.error), c.line);
}

}  // namespace
}  // namespace quorvel::pipeline
