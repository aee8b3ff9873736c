#include "command_worker.h"

#include <cstdio>
#include <exception>
#include <system_error>
#include <utility>

namespace orbel {

CommandWorker::~CommandWorker() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    queue_.clear();
  }
  wake_.notify_all();
  if (thread_.joinable()) thread_.join();
}

void CommandWorker::post(Job job) {
  std::unique_lock lock(mutex_);
  if (stopping_) return;
  if (!thread_.joinable()) {
    try {
      thread_ = std::thread([this] { run(); });
    } catch (const std::system_error&) {
      // No thread to be had: answering on this thread is better than never.
      lock.unlock();
      try {
        job();
      } catch (...) {
      }
      return;
    }
  }
  queue_.push_back(std::move(job));
  lock.unlock();
  wake_.notify_one();
}

void CommandWorker::run() {
  std::unique_lock lock(mutex_);
  for (;;) {
    wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
    if (stopping_) break;
    Job job = std::move(queue_.front());
    queue_.pop_front();
    busy_ = true;
    lock.unlock();
    try {
      job();
    } catch (const std::exception& error) {
      // The job answers its own command; one that escapes here must not
      // take the worker, and with it every later command, down.
      std::fprintf(stderr, "tessavik-orbel: a command failed: %s\n", error.what());
    } catch (...) {
      std::fprintf(stderr, "tessavik-orbel: a command failed\n");
    }
    job = nullptr;  // its captures go before the next job starts
    lock.lock();
    busy_ = false;
    idle_.notify_all();
  }
}

bool CommandWorker::stop(std::chrono::milliseconds grace) {
  std::unique_lock lock(mutex_);
  stopping_ = true;
  std::deque<Job> dropped;
  dropped.swap(queue_);
  wake_.notify_all();
  const bool ended = idle_.wait_for(lock, grace, [this] { return !busy_; });
  lock.unlock();
  dropped.clear();
  if (!thread_.joinable()) return true;
  if (ended) {
    thread_.join();
    return true;
  }
  thread_.detach();
  return false;
}

}  // namespace orbel
