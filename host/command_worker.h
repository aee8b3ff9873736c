// The thread that runs the commands that read the machine, so that a slow
// reading (the process table at thousands of processes, a sysfs file that
// blocks) never holds the window.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace orbel {

// Runs jobs one at a time, in the order they were posted, on one thread of
// its own, started by the first post. Jobs must not touch GTK or WebKit.
class CommandWorker {
 public:
  using Job = std::function<void()>;

  CommandWorker() = default;
  // Drops the queued jobs and waits for the running one to end.
  ~CommandWorker();
  CommandWorker(const CommandWorker&) = delete;
  CommandWorker& operator=(const CommandWorker&) = delete;

  // Queues a job; after stop() it is dropped unrun. A job that throws is
  // caught and the next still runs (the job itself answers its command).
  void post(Job job);

  // Drops every queued job and waits at most `grace` for the running one.
  // Returns true when the thread has ended (joined, or never started); false
  // when a job still runs past the grace. The thread is then detached and
  // whatever the job uses must outlive it, so the caller ends the process
  // without running destructors (std::_Exit).
  bool stop(std::chrono::milliseconds grace);

 private:
  void run();

  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable idle_;
  std::deque<Job> queue_;
  bool stopping_ = false;
  bool busy_ = false;
  std::thread thread_;
};

}  // namespace orbel
