// The thread that runs the commands, so that the window never waits for
// one. The commands answer from the collector's frames and wait on no read
// of the machine past a deadline, so one thread serves them all.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

#include "command.h"

namespace orbel {

// Runs jobs in the order they were posted, one at a time, on a thread of its
// own started by the first post. Jobs must not touch GTK or WebKit.
//
// What waits is bounded: at most kMaxWaiting jobs wait (the running one not
// counted); past that a post is refused and the caller answers.
class CommandWorker {
 public:
  using Job = std::function<void()>;
  // Runs a command and hands its answer to `respond`, at most once.
  using CommandJob = std::function<void(const Responder& respond)>;

  static constexpr std::size_t kMaxWaiting = 1000;

  enum class Posted {
    queued,   // waits for its run
    full,     // kMaxWaiting already wait: not queued, the caller answers
    stopped,  // after stop(), or no thread to be had: not queued, the caller answers
  };

  CommandWorker() = default;
  // Drops the queued jobs and waits for the running one to end.
  ~CommandWorker();
  CommandWorker(const CommandWorker&) = delete;
  CommandWorker& operator=(const CommandWorker&) = delete;

  // Queues a job. A job that throws is caught and the next still runs (the
  // job itself answers its command).
  Posted post(Job job);

  // Queues a command whose answer goes to `respond`. On full or stopped,
  // `respond` is not called.
  Posted post(CommandJob job, Responder respond);

  // Drops every queued job and waits at most `grace` for the running one.
  // Returns true when the thread has ended (joined, or never started); false
  // when a job still runs past the grace. The thread is then detached and
  // whatever the job uses must outlive it, so the caller ends the process
  // without running destructors (std::_Exit).
  bool stop(std::chrono::milliseconds grace);

  // Jobs waiting now (the running one not counted).
  std::size_t waiting() const;

 private:
  struct Entry {
    CommandJob job;
    Responder respond;
  };

  void run();

  // After this many jobs, an emptied queue gives freed memory back.
  static constexpr std::size_t kTrimAfterJobs = 1000;
  std::size_t ran_since_trim_ = 0;

  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable idle_;
  std::deque<Entry> queue_;
  bool stopping_ = false;
  bool running_ = false;
  std::thread thread_;
};

}  // namespace orbel
