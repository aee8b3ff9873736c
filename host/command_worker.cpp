#include "command_worker.h"

#include <malloc.h>

#include <cstdio>
#include <exception>
#include <system_error>
#include <utility>

namespace orbel {

namespace {

void run_caught(const CommandWorker::CommandJob& job, const Responder& respond) {
  try {
    job(respond);
  } catch (const std::exception& error) {
    // The job answers its own command; one that escapes here must not
    // take the worker, and with it every later command, down.
    std::fprintf(stderr, "tessavik-orbel: a command failed: %s\n", error.what());
  } catch (...) {
    std::fprintf(stderr, "tessavik-orbel: a command failed\n");
  }
}

}  // namespace

CommandWorker::~CommandWorker() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    queue_.clear();
  }
  wake_.notify_all();
  if (thread_.joinable()) thread_.join();
}

CommandWorker::Posted CommandWorker::post(Job job) {
  return post([job = std::move(job)](const Responder&) { job(); }, Responder());
}

CommandWorker::Posted CommandWorker::post(CommandJob job, Responder respond) {
  std::unique_lock lock(mutex_);
  if (stopping_) return Posted::stopped;
  if (queue_.size() >= kMaxWaiting) return Posted::full;
  if (!thread_.joinable()) {
    try {
      thread_ = std::thread([this] { run(); });
    } catch (const std::system_error&) {
      // No thread to be had: the caller answers that, rather than running
      // the job on its own thread (the window's).
      return Posted::stopped;
    }
  }
  queue_.push_back({std::move(job), std::move(respond)});
  lock.unlock();
  wake_.notify_one();
  return Posted::queued;
}

void CommandWorker::run() {
  std::unique_lock lock(mutex_);
  for (;;) {
    if (queue_.empty() && ran_since_trim_ >= kTrimAfterJobs) {
      // A burst has passed: the many small blocks its jobs and answers took
      // are free but held in the thread's heap; hand them back.
      ran_since_trim_ = 0;
      lock.unlock();
      malloc_trim(0);
      lock.lock();
    }
    wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
    if (stopping_) break;
    Entry entry = std::move(queue_.front());
    queue_.pop_front();
    running_ = true;
    lock.unlock();
    run_caught(entry.job, entry.respond);
    entry = Entry{};  // its captures go before the next job starts
    lock.lock();
    running_ = false;
    ++ran_since_trim_;
    idle_.notify_all();
  }
}

bool CommandWorker::stop(std::chrono::milliseconds grace) {
  std::unique_lock lock(mutex_);
  stopping_ = true;
  std::deque<Entry> dropped;
  dropped.swap(queue_);
  wake_.notify_all();
  const bool ended = idle_.wait_for(lock, grace, [this] { return !running_; });
  std::thread thread;
  thread.swap(thread_);
  lock.unlock();
  dropped.clear();
  if (thread.joinable()) {
    if (ended) {
      thread.join();
    } else {
      thread.detach();
    }
  }
  return ended;
}

std::size_t CommandWorker::waiting() const {
  std::lock_guard lock(mutex_);
  return queue_.size();
}

}  // namespace orbel
