// Running out of memory or threads: the run ends with one line on standard
// error and status 101 instead of an abort, and a process that can start fewer
// threads than it has processors runs with the threads it can start.
#pragma once

#include <cstddef>
#include <exception>
#include <string>

namespace quorvel::pipeline {

// The status of a run that ends on an exception.
inline constexpr int FATAL_EXIT_STATUS = 101;

// The line (without newline) that reports an exception ending the run:
// "quorvel: out of memory" for std::bad_alloc, "quorvel: cannot start worker
// threads: ..." when a thread could not be created, "quorvel: internal
// error: ..." for anything else.
std::string fatal_message(std::exception_ptr error);

// Writes the line of `error` to standard error without allocating when the
// error is std::bad_alloc.
void print_fatal_message(std::exception_ptr error);

// Makes running out of memory print "quorvel: out of memory" and end the
// process with status 101 (the allocator, built as C, would abort), and makes
// an exception that escapes a
// thread or a noexcept frame (where it would call std::terminate) print its
// line and end the process with status 101.
void install_fatal_handlers();

// How many threads with stacks of `stack_bytes` the process can have at once
// right now, at most `wanted`: all are started side by side, then ended and
// joined, and the call returns once the kernel no longer counts them.
std::size_t startable_threads(std::size_t wanted, std::size_t stack_bytes);

// Has the work-stealing pool start its workers now, while memory is to be
// had, by running `threads` tasks that wait a moment for each other.
void start_workers(std::size_t threads);

}  // namespace quorvel::pipeline
