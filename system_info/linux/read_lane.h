// Reads that can block in the kernel (a process's command line while its
// memory cannot be read, a device attribute, a driver's library) run on a
// few threads of their own, each awaited only until a deadline. A read that
// has not come back by then leaves its figure as last read; its thread is
// given back when the read returns, and a read of the same thing is not
// asked again while one is still stuck.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "machine_file.h"

namespace orbel {

class ReadLane {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr std::size_t kThreads = 3;
  // How long one read is awaited when the caller sets no deadline of its own.
  static constexpr std::chrono::milliseconds kReadWait{100};

  // The lane every reader shares. Its threads are never joined (one may be
  // stuck in the kernel for minutes), so it lives for the whole process.
  static ReadLane& shared();

  explicit ReadLane(std::size_t threads = kThreads);
  ReadLane(const ReadLane&) = delete;
  ReadLane& operator=(const ReadLane&) = delete;

  enum class Outcome {
    done,     // the job ran to its end within the deadline
    pending,  // not back in time, or one under the same key is still stuck
  };

  // Runs `job` on a lane thread and waits for it until `deadline`. The job
  // must own what it touches (capture by value or shared_ptr): it may run
  // long after this returns. An empty key shares with nothing.
  Outcome run(const std::string& key, std::function<void()> job, Clock::time_point deadline);

  // A file read on the lane, awaited until the calling thread's deadline
  // (see Deadline) or kReadWait. `dirfd` is duplicated, so the caller may
  // close its own at once. Nothing on pending, or when the file cannot be read;
  // `pending` tells which.
  std::optional<MachineText> read_text(int dirfd, const char* rel, std::size_t limit, bool* pending = nullptr);

  // Threads inside a job now, and jobs not yet started (for tests and the debug trace).
  std::size_t busy() const;
  std::size_t threads() const;

  // The deadline the lane's reads on this thread keep to while it lives:
  // the collector sets the frame's due time for the whole of its reading.
  class Deadline {
   public:
    explicit Deadline(Clock::time_point until);
    ~Deadline();
    Deadline(const Deadline&) = delete;
    Deadline& operator=(const Deadline&) = delete;

   private:
    std::optional<Clock::time_point> before_;
  };
  // The calling thread's deadline for one read: the nearer of its Deadline
  // and kReadWait from now.
  static Clock::time_point read_deadline();
  // The calling thread's Deadline, or kReadWait from now: what a job of many
  // reads is awaited until.
  static Clock::time_point read_deadline_of_frame();

 private:
  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace orbel
