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

}  // namespace

std::variant<std::vector<JournalLine>, std::string> read_unit_journal(Scope scope, const std::string& unit,
                                                                      std::size_t lines, uid_t uid) {
  std::vector<JournalLine> out;
  if (lines == 0) return out;
  sd_journal* j = nullptr;
  const int flags = SD_JOURNAL_LOCAL_ONLY | (scope == Scope::System ? SD_JOURNAL_SYSTEM : 0);
  if (const int r = sd_journal_open(&j, flags); r < 0) return failure(r);
  struct Closer {
    sd_journal* j;
    ~Closer() { sd_journal_close(j); }
  } closer{j};
  if (sd_journal_has_runtime_files(j) <= 0 && sd_journal_has_persistent_files(j) <= 0) {
    return std::string(kCouldNotRead) + "no hay archivos del registro que se puedan leer";
  }
  sd_journal_set_data_threshold(j, kFieldThreshold);
  int r = 0;
  if (scope == Scope::System) {
    r = add(j, "_SYSTEMD_UNIT=" + unit);
    if (r >= 0) r = sd_journal_add_disjunction(j);
    if (r >= 0) r = add(j, "UNIT=" + unit);
  } else {
    const std::string ours = "_UID=" + std::to_string(uid);
    r = add(j, "_SYSTEMD_USER_UNIT=" + unit);
    if (r >= 0) r = add(j, ours);
    if (r >= 0) r = sd_journal_add_disjunction(j);
    if (r >= 0) r = add(j, "USER_UNIT=" + unit);
    if (r >= 0) r = add(j, ours);
  }
  if (r < 0) return failure(r);
  if (r = sd_journal_seek_tail(j); r < 0) return failure(r);
  while (out.size() < lines) {
    r = sd_journal_previous(j);
    if (r < 0) return failure(r);
    if (r == 0) break;
    JournalLine line;
    std::uint64_t usec = 0;
    if (sd_journal_get_realtime_usec(j, &usec) >= 0) line.time_ms = static_cast<std::int64_t>(usec / 1000);
    std::string priority;
    if (field(j, "PRIORITY", priority) && priority.size() == 1 && priority[0] >= '0' && priority[0] <= '7') {
      line.priority = priority[0] - '0';
    }
    field(j, "MESSAGE", line.text);
    out.push_back(std::move(line));
  }
  std::reverse(out.begin(), out.end());
  return out;
}

}  // namespace orbel::services
