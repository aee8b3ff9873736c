/*
 * Reads a unit's last lines through sd-journal: open the journal, narrow it with matches, walk
 * back from its end and turn the lines round. The one-off read does this with a fresh handle,
 * while the follower keeps its handle and last lines and first asks sd-journal whether anything
 * changed. The follower's mutex is held through the whole read, because one journal handle can't
 * be used by two threads at once.
 */
#include "unit_journal.h"

#include <systemd/sd-journal.h>

#include <algorithm>
#include <cstring>
#include <string_view>

namespace orbel::services {

namespace {

constexpr std::string_view kCouldNotRead = "No se pudo leer el registro: ";
// Bytes of a field fetched: a line's text is cut to 500 characters anyway.
constexpr std::size_t kFieldThreshold = 4096;

std::string failure(int r) { return std::string(kCouldNotRead) + std::strerror(r < 0 ? -r : r); }

// FIELD=value's value, or nothing.
bool field(sd_journal* j, const char* name, std::string& value) {
  const void* data = nullptr;
  std::size_t length = 0;
  if (sd_journal_get_data(j, name, &data, &length) < 0) return false;
  const std::string_view all(static_cast<const char*>(data), length);
  const std::size_t eq = all.find('=');
  if (eq == std::string_view::npos) return false;
  value.assign(all.substr(eq + 1));
  return true;
}

int add(sd_journal* j, const std::string& match) { return sd_journal_add_match(j, match.data(), match.size()); }

// The journal open on the unit's lines, or why not.
std::variant<sd_journal*, std::string> open_matched(Scope scope, const std::string& unit, uid_t uid) {
  sd_journal* j = nullptr;
  const int flags = SD_JOURNAL_LOCAL_ONLY | (scope == Scope::System ? SD_JOURNAL_SYSTEM : 0);
  if (const int r = sd_journal_open(&j, flags); r < 0) return failure(r);
  // Opening can succeed with no file to read; without this check that would look like a unit that
  // wrote nothing.
  if (sd_journal_has_runtime_files(j) <= 0 && sd_journal_has_persistent_files(j) <= 0) {
    sd_journal_close(j);
    return std::string(kCouldNotRead) + "no hay archivos del registro que se puedan leer";
  }
  sd_journal_set_data_threshold(j, kFieldThreshold);
  int r = 0;
  // Matches on different fields must all hold, and the disjunction starts an alternative group:
  // lines written by the unit's own processes, or lines the manager wrote about it.
  if (scope == Scope::System) {
    r = add(j, "_SYSTEMD_UNIT=" + unit);
    if (r >= 0) r = sd_journal_add_disjunction(j);
    if (r >= 0) r = add(j, "UNIT=" + unit);
  } else {
    const std::string ours = "_UID=" + std::to_string(uid);
    r = add(j, "_SYSTEMD_USER_UNIT=" + unit);
    // The user is matched in both groups, since a match before the disjunction doesn't carry over.
    // Without it, another user's unit of the same name could show up.
    if (r >= 0) r = add(j, ours);
    if (r >= 0) r = sd_journal_add_disjunction(j);
    if (r >= 0) r = add(j, "USER_UNIT=" + unit);
    if (r >= 0) r = add(j, ours);
  }
  if (r < 0) {
    sd_journal_close(j);
    return failure(r);
  }
  return j;
}

// At most `lines` of the matched lines at the journal's end, oldest first.
JournalRead read_tail(sd_journal* j, std::size_t lines) {
  std::vector<JournalLine> out;
  if (const int r = sd_journal_seek_tail(j); r < 0) return failure(r);
  while (out.size() < lines) {
    const int r = sd_journal_previous(j);
    if (r < 0) return failure(r);
    // The start of the journal: fewer lines than asked is a normal answer.
    if (r == 0) break;
    JournalLine line;
    std::uint64_t usec = 0;
    if (sd_journal_get_realtime_usec(j, &usec) >= 0) line.time_ms = static_cast<std::int64_t>(usec / 1000);
    std::string priority;
    // Syslog priorities are one digit, 0 to 7; with anything else the line is kept without a
    // priority.
    if (field(j, "PRIORITY", priority) && priority.size() == 1 && priority[0] >= '0' && priority[0] <= '7') {
      line.priority = priority[0] - '0';
    }
    field(j, "MESSAGE", line.text);
    out.push_back(std::move(line));
  }
  std::reverse(out.begin(), out.end());
  return out;
}

}  // namespace

JournalRead read_unit_journal(Scope scope, const std::string& unit, std::size_t lines, uid_t uid) {
  if (lines == 0) return std::vector<JournalLine>{};
  auto opened = open_matched(scope, unit, uid);
  if (auto* why = std::get_if<std::string>(&opened)) return std::move(*why);
  sd_journal* j = std::get<sd_journal*>(opened);
  JournalRead read = read_tail(j, lines);
  sd_journal_close(j);
  return read;
}

UnitJournalFollower::~UnitJournalFollower() {
  std::lock_guard lock(mutex_);
  close_locked();
}

// The caller holds the mutex. The kept lines go with the handle, as they are only valid for what
// it was opened on.
void UnitJournalFollower::close_locked() {
  if (journal_ != nullptr) sd_journal_close(journal_);
  journal_ = nullptr;
  watching_ = false;
  last_.clear();
}

std::size_t UnitJournalFollower::tail_reads() const {
  std::lock_guard lock(mutex_);
  return tail_reads_;
}

JournalRead UnitJournalFollower::read(Scope scope, const std::string& unit, std::size_t lines, uid_t uid) {
  std::lock_guard lock(mutex_);
  if (lines == 0) return std::vector<JournalLine>{};
  const bool same = journal_ != nullptr && scope == scope_ && unit == unit_ && uid == uid_;
  // The kept lines answer only an ask for the same count; another count reuses the open handle but
  // reads the tail again.
  if (same && lines == lines_ && watching_) {
    // Nothing written, no file added or removed since the last read: the same lines.
    const int r = sd_journal_process(journal_);
    if (r == SD_JOURNAL_NOP) return last_;
    // A failed handle is dropped here and opened anew just below, within the same ask.
    if (r < 0) close_locked();
  }
  if (journal_ == nullptr || !same) {
    close_locked();
    auto opened = open_matched(scope, unit, uid);
    // The follower is left closed, so the next ask tries to open again.
    if (auto* why = std::get_if<std::string>(&opened)) return std::move(*why);
    journal_ = std::get<sd_journal*>(opened);
    scope_ = scope;
    unit_ = unit;
    uid_ = uid;
    // Watching the files (inotify) is what tells a change; without it every ask reads.
    watching_ = sd_journal_get_fd(journal_) >= 0;
    // Done before the tail is read, so that a line written from here on counts as a change at the
    // next ask.
    if (watching_) sd_journal_process(journal_);
  }
  lines_ = lines;
  ++tail_reads_;
  JournalRead read = read_tail(journal_, lines);
  if (auto* got = std::get_if<std::vector<JournalLine>>(&read)) {
    last_ = *got;
  } else {
    // After a failed read the next ask starts from a fresh handle.
    close_locked();
  }
  return read;
}

}  // namespace orbel::services
