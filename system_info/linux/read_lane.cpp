#include "read_lane.h"

#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <set>
#include <system_error>
#include <thread>
#include <utility>

namespace orbel {

namespace {
thread_local std::optional<ReadLane::Clock::time_point> t_deadline;
}  // namespace

struct ReadLane::State {
  struct Job {
    std::string key;
    std::function<void()> run;
    // Set by the lane under the lock; the caller waits on `finished`.
    bool started = false;
    bool ended = false;
    bool abandoned = false;  // the caller stopped waiting before it started
  };

  void work();

  mutable std::mutex mutex;
  std::condition_variable wake;      // a job is queued
  std::condition_variable finished;  // a job ended
  std::deque<std::shared_ptr<Job>> queue;
  std::set<std::string> in_flight;  // keys queued or running
  std::size_t threads = 0;
  std::size_t running = 0;
};

void ReadLane::State::work() {
  pthread_setname_np(pthread_self(), "orbel-read");
  std::unique_lock lock(mutex);
  for (;;) {
    wake.wait(lock, [this] { return !queue.empty(); });
    std::shared_ptr<Job> job = std::move(queue.front());
    queue.pop_front();
    if (job->abandoned) {
      if (!job->key.empty()) in_flight.erase(job->key);
      continue;
    }
    job->started = true;
    ++running;
    lock.unlock();
    try {
      job->run();
    } catch (...) {
      // A reader that throws has read nothing; the figure stays as it was.
    }
    job->run = nullptr;  // its captures go now, not with the caller's last copy
    lock.lock();
    --running;
    job->ended = true;
    if (!job->key.empty()) in_flight.erase(job->key);
    finished.notify_all();
  }
}

ReadLane& ReadLane::shared() {
  // Leaked on purpose: its threads may outlive every destructor.
  static ReadLane* lane = new ReadLane();
  return *lane;
}

ReadLane::ReadLane(std::size_t threads) : state_(std::make_shared<State>()) {
  for (std::size_t i = 0; i < threads; ++i) {
    try {
      std::thread([state = state_] { state->work(); }).detach();
      ++state_->threads;
    } catch (const std::system_error&) {
      break;  // fewer threads; with none every read answers pending
    }
  }
}

ReadLane::Outcome ReadLane::run(const std::string& key, std::function<void()> job, Clock::time_point deadline) {
  auto entry = std::make_shared<State::Job>();
  entry->key = key;
  entry->run = std::move(job);
  std::unique_lock lock(state_->mutex);
  if (state_->threads == 0) return Outcome::pending;
  if (!key.empty() && !state_->in_flight.insert(key).second) return Outcome::pending;
  state_->queue.push_back(entry);
  state_->wake.notify_one();
  if (state_->finished.wait_until(lock, deadline, [&entry] { return entry->ended; })) return Outcome::done;
  // Not started yet: dropped now, with its key and what it holds (a
  // descriptor), so jobs never pile up behind threads that are all stuck.
  // Started: it ends on its own and gives its thread back.
  if (!entry->started) {
    entry->abandoned = true;
    const auto it = std::find(state_->queue.begin(), state_->queue.end(), entry);
    if (it != state_->queue.end()) {
      state_->queue.erase(it);
      if (!key.empty()) state_->in_flight.erase(key);
    }
  }
  return Outcome::pending;
}

std::optional<MachineText> ReadLane::read_text(int dirfd, const char* rel, std::size_t limit, bool* pending) {
  if (pending != nullptr) *pending = false;
  const int fd = dirfd == AT_FDCWD ? AT_FDCWD : ::fcntl(dirfd, F_DUPFD_CLOEXEC, 0);
  if (dirfd != AT_FDCWD && fd < 0) return std::nullopt;
  struct Result {
    std::optional<MachineText> text;
  };
  // Owned by the job: closed when it ends, or when it is dropped unstarted.
  struct Descriptor {
    int fd = AT_FDCWD;
    ~Descriptor() {
      if (fd != AT_FDCWD && fd >= 0) ::close(fd);
    }
  };
  auto owned = std::make_shared<Descriptor>();
  owned->fd = fd;
  auto result = std::make_shared<Result>();
  std::string path = rel;
  const Outcome outcome = run(
      machine_file_path(dirfd, rel),
      [result, owned, path, limit] { result->text = read_machine_text(owned->fd, path.c_str(), limit); },
      read_deadline());
  if (outcome == Outcome::pending) {
    if (pending != nullptr) *pending = true;
    return std::nullopt;
  }
  return std::move(result->text);
}

std::size_t ReadLane::busy() const {
  const std::lock_guard lock(state_->mutex);
  return state_->running + state_->queue.size();
}

std::size_t ReadLane::threads() const {
  const std::lock_guard lock(state_->mutex);
  return state_->threads;
}

ReadLane::Deadline::Deadline(Clock::time_point until) : before_(t_deadline) { t_deadline = until; }
ReadLane::Deadline::~Deadline() { t_deadline = before_; }

ReadLane::Clock::time_point ReadLane::read_deadline_of_frame() {
  return t_deadline ? *t_deadline : Clock::now() + kReadWait;
}

ReadLane::Clock::time_point ReadLane::read_deadline() {
  const auto wait = Clock::now() + kReadWait;
  return t_deadline && *t_deadline < wait ? *t_deadline : wait;
}

}  // namespace orbel
