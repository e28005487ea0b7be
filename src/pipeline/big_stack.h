// The thread that runs the program's work: its stack is as large as the pool's workers' stacks.
#pragma once

#include <cstddef>
#include <functional>

namespace quorvel::pipeline {

// The stack of the pool's workers and of the thread that runs the work.
inline constexpr std::size_t BIG_STACK_BYTES = std::size_t{64} << 20;

// Runs `job` on a thread with a BIG_STACK_BYTES stack and waits for it; an exception of the job
// is rethrown here. On that thread already, or when it cannot be started, `job` runs on the
// calling thread.
//
// The pool sizes what a waiting thread may take on from the workers' stack size: a thread with
// a smaller stack (the process's first, 8 MiB by default) takes almost no work while it waits
// for a nested parallel step, and the run then has one processor fewer for much of its time.
void run_on_big_stack(const std::function<void()>& job);

}  // namespace quorvel::pipeline
