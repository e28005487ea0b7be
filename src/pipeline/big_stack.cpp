#include "pipeline/big_stack.h"

#include <pthread.h>

#include <condition_variable>
#include <exception>
#include <functional>
#include <mutex>

namespace quorvel::pipeline {

namespace {

// A thread with a 64 MiB stack that runs one job at a time, for as long as the process lives:
// ending a thread after its job (its stack unmapped, its allocator state handed back) kept one
// processor busy for milliseconds while the others waited.
class BigStackThread {
 public:
  // Null when no such thread could be started.
  static BigStackThread* get() {
    // Never destroyed: the thread waits on it until the process ends.
    static BigStackThread* const runner = start();
    return runner;
  }

  // Runs `job` there and waits for it; an exception of the job is carried over.
  void run(const std::function<void()>& job) {
    std::lock_guard one_job(busy_);
    std::unique_lock lock(guard_);
    job_ = &job;
    error_ = nullptr;
    wake_.notify_all();
    wake_.wait(lock, [&] { return job_ == nullptr; });
    if (error_) std::rethrow_exception(error_);
  }

  static bool on_it() { return t_on_it; }

 private:
  static BigStackThread* start() {
    pthread_attr_t attr;
    if (pthread_attr_init(&attr) != 0) return nullptr;
    auto* runner = new BigStackThread();
    pthread_t thread;
    const bool started = pthread_attr_setstacksize(&attr, BIG_STACK_BYTES) == 0 &&
                         pthread_create(&thread, &attr, &BigStackThread::loop, runner) == 0;
    pthread_attr_destroy(&attr);
    if (!started) {
      delete runner;
      return nullptr;
    }
    pthread_detach(thread);
    return runner;
  }

  static void* loop(void* arg) {
    auto* self = static_cast<BigStackThread*>(arg);
    t_on_it = true;
    std::unique_lock lock(self->guard_);
    for (;;) {
      self->wake_.wait(lock, [&] { return self->job_ != nullptr; });
      const std::function<void()>* job = self->job_;
      std::exception_ptr error;
      lock.unlock();
      try {
        (*job)();
      } catch (...) {
        error = std::current_exception();
      }
      lock.lock();
      self->error_ = error;
      self->job_ = nullptr;
      self->wake_.notify_all();
    }
  }

  static thread_local bool t_on_it;
  std::mutex busy_;
  std::mutex guard_;
  std::condition_variable wake_;
  const std::function<void()>* job_ = nullptr;
  std::exception_ptr error_;
};

thread_local bool BigStackThread::t_on_it = false;

}  // namespace

void run_on_big_stack(const std::function<void()>& job) {
  BigStackThread* runner = BigStackThread::on_it() ? nullptr : BigStackThread::get();
  if (runner) {
    runner->run(job);
  } else {
    job();
  }
}

}  // namespace quorvel::pipeline
