// The thread that runs the commands that read the machine, so that a slow
// reading (the process table at thousands of processes, a sysfs file that
// blocks) never holds the window.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <vector>

#include "command.h"

namespace orbel {

// Runs jobs in the order they were posted, one at a time, on a thread of its
// own started by the first post. Jobs must not touch GTK or WebKit, and may
// run at the same time as one another: a job that has run past kReliefAfter
// (a read that blocks) no longer holds the ones behind it. The next post then
// starts another thread, up to kMaxThreads, which takes the queue over.
//
// What waits is bounded: at most kMaxWaiting jobs wait (the running one not
// counted), and a command posted with the key of one still waiting joins it:
// it runs once and its answer goes to every responder that joined, each
// called exactly once.
class CommandWorker {
 public:
  using Job = std::function<void()>;
  // Runs a command and hands its answer to `respond`, at most once.
  using CommandJob = std::function<void(const Responder& respond)>;

  static constexpr std::size_t kMaxWaiting = 1000;
  static constexpr std::chrono::milliseconds kReliefAfter{250};
  static constexpr std::size_t kMaxThreads = 4;

  enum class Posted {
    queued,   // waits for its own run
    shared,   // joined a waiting command with the same key
    full,     // kMaxWaiting already wait: not queued, the caller answers
    stopped,  // after stop(): dropped
  };

  CommandWorker() = default;
  // Drops the queued jobs and waits for the running one to end.
  ~CommandWorker();
  CommandWorker(const CommandWorker&) = delete;
  CommandWorker& operator=(const CommandWorker&) = delete;

  // Queues a job that shares with nothing. A job that throws is caught and
  // the next still runs (the job itself answers its command).
  Posted post(Job job);

  // Queues a command whose answer goes to `respond`. An empty key never
  // shares. On full or stopped, `respond` is not called.
  Posted post(std::string key, CommandJob job, Responder respond);

  // Drops every queued job and waits at most `grace` for the running ones.
  // Returns true when the threads have ended (joined, or never started); false
  // when a job still runs past the grace. The threads are then detached and
  // whatever the job uses must outlive it, so the caller ends the process
  // without running destructors (std::_Exit).
  bool stop(std::chrono::milliseconds grace);

  // Jobs waiting now (the running one not counted).
  std::size_t waiting() const;

 private:
  struct Entry {
    std::string key;
    CommandJob job;
    std::vector<Responder> responders;
  };

  using Clock = std::chrono::steady_clock;

  void run(std::size_t slot);
  Posted queue(std::unique_ptr<Entry> entry);
  // Under the lock: whether every thread has been inside one job too long.
  bool needs_thread(Clock::time_point now) const;
  // Under the lock: starts one more thread; false when none is to be had.
  bool start_thread();

  // After this many jobs, an emptied queue gives freed memory back.
  static constexpr std::size_t kTrimAfterJobs = 1000;
  std::size_t ran_since_trim_ = 0;

  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable idle_;
  std::deque<std::unique_ptr<Entry>> queue_;
  // The waiting commands by key; the views point into their entries.
  std::unordered_map<std::string_view, Entry*> by_key_;
  bool stopping_ = false;
  std::size_t running_ = 0;  // threads inside a job
  std::vector<std::thread> threads_;
  // When each thread's job began; unset while it waits for one.
  std::vector<std::optional<Clock::time_point>> began_;
};

}  // namespace orbel
