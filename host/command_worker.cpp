#include "command_worker.h"

#include <malloc.h>

#include <cstdio>
#include <exception>
#include <system_error>
#include <utility>

namespace orbel {

namespace {

// One answer for every responder that joined the run.
Responder fan_out(std::vector<Responder> responders) {
  if (responders.size() == 1) return std::move(responders.front());
  return [responders = std::move(responders)](CommandAnswer answer) {
    for (std::size_t i = 0; i + 1 < responders.size(); ++i) responders[i](answer);
    if (!responders.empty()) responders.back()(std::move(answer));
  };
}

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
    by_key_.clear();
    queue_.clear();
  }
  wake_.notify_all();
  for (std::thread& thread : threads_) {
    if (thread.joinable()) thread.join();
  }
}

CommandWorker::Posted CommandWorker::post(Job job) {
  auto entry = std::make_unique<Entry>();
  entry->job = [job = std::move(job)](const Responder&) { job(); };
  return queue(std::move(entry));
}

CommandWorker::Posted CommandWorker::post(std::string key, CommandJob job, Responder respond) {
  auto entry = std::make_unique<Entry>();
  entry->key = std::move(key);
  entry->job = std::move(job);
  entry->responders.push_back(std::move(respond));
  return queue(std::move(entry));
}

CommandWorker::Posted CommandWorker::queue(std::unique_ptr<Entry> entry) {
  std::unique_lock lock(mutex_);
  if (stopping_) return Posted::stopped;
  if (!entry->key.empty()) {
    if (auto it = by_key_.find(entry->key); it != by_key_.end()) {
      for (auto& r : entry->responders) it->second->responders.push_back(std::move(r));
      // A page repeating itself behind a stuck job must still get relief.
      if (needs_thread(Clock::now())) start_thread();
      return Posted::shared;
    }
  }
  if (queue_.size() >= kMaxWaiting) return Posted::full;
  if (needs_thread(Clock::now()) && !start_thread() && threads_.empty()) {
    // No thread to be had at all: answering on this thread is better than
    // never (with one, the job waits for it).
    lock.unlock();
    run_caught(entry->job, fan_out(std::move(entry->responders)));
    return Posted::queued;
  }
  if (!entry->key.empty()) by_key_.emplace(entry->key, entry.get());
  queue_.push_back(std::move(entry));
  lock.unlock();
  wake_.notify_one();
  return Posted::queued;
}

bool CommandWorker::start_thread() {
  try {
    began_.emplace_back();
    threads_.emplace_back([this, slot = threads_.size()] { run(slot); });
    return true;
  } catch (const std::system_error&) {
    began_.resize(threads_.size());
    return false;
  }
}

bool CommandWorker::needs_thread(Clock::time_point now) const {
  if (threads_.empty()) return true;
  if (threads_.size() >= kMaxThreads || running_ < threads_.size()) return false;
  // Every thread is inside a job: another is due once each has run too long.
  for (const auto& began : began_) {
    if (!began || now - *began < kReliefAfter) return false;
  }
  return true;
}

void CommandWorker::run(std::size_t slot) {
  std::unique_lock lock(mutex_);
  for (;;) {
    if (queue_.empty() && ran_since_trim_ >= kTrimAfterJobs) {
      // A burst has passed: the many small blocks its jobs and answers took
      // are free but held in the threads' heaps; hand them back.
      ran_since_trim_ = 0;
      lock.unlock();
      malloc_trim(0);
      lock.lock();
    }
    wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
    if (stopping_) break;
    std::unique_ptr<Entry> entry = std::move(queue_.front());
    queue_.pop_front();
    // From here on nothing joins it: a later equal command waits for a run
    // of its own, which reads the machine afresh.
    if (!entry->key.empty()) by_key_.erase(entry->key);
    ++running_;
    began_[slot] = Clock::now();
    lock.unlock();
    run_caught(entry->job, fan_out(std::move(entry->responders)));
    entry.reset();  // its captures go before the next job starts
    lock.lock();
    --running_;
    ++ran_since_trim_;
    began_[slot].reset();
    idle_.notify_all();
  }
}

bool CommandWorker::stop(std::chrono::milliseconds grace) {
  std::unique_lock lock(mutex_);
  stopping_ = true;
  std::deque<std::unique_ptr<Entry>> dropped;
  by_key_.clear();
  dropped.swap(queue_);
  wake_.notify_all();
  const bool ended = idle_.wait_for(lock, grace, [this] { return running_ == 0; });
  std::vector<std::thread> threads;
  threads.swap(threads_);
  lock.unlock();
  dropped.clear();
  for (std::thread& thread : threads) {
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
