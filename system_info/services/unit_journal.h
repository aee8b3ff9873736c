// A unit's last journal lines, matched as `journalctl -u` (system) or
// `journalctl --user -u` (user) match them.
#pragma once

#include <cstddef>
#include <mutex>
#include <string>
#include <sys/types.h>
#include <variant>
#include <vector>

#include "unit_answers.h"

struct sd_journal;

namespace orbel::services {

using JournalRead = std::variant<std::vector<JournalLine>, std::string>;

// At most `lines` of the unit's last lines, oldest first; or the Spanish
// text of why the journal could not be read. Blocks on the journal's files:
// called on the read lane.
JournalRead read_unit_journal(Scope scope, const std::string& unit, std::size_t lines, uid_t uid);

// The same lines for details asked again and again: the journal stays open
// between asks for the same unit and its tail is read again only once the
// journal's files changed (opening every journal file each second cost more
// than the rest of the details). Safe from any thread, one call at a time.
class UnitJournalFollower {
 public:
  UnitJournalFollower() = default;
  UnitJournalFollower(const UnitJournalFollower&) = delete;
  UnitJournalFollower& operator=(const UnitJournalFollower&) = delete;
  ~UnitJournalFollower();

  JournalRead read(Scope scope, const std::string& unit, std::size_t lines, uid_t uid);
  // How many times the tail was read (for tests).
  std::size_t tail_reads() const;

 private:
  void close_locked();

  mutable std::mutex mutex_;
  ::sd_journal* journal_ = nullptr;
  bool watching_ = false;
  Scope scope_ = Scope::System;
  std::string unit_;
  uid_t uid_ = 0;
  std::size_t lines_ = 0;
  std::vector<JournalLine> last_;
  std::size_t tail_reads_ = 0;
};

}  // namespace orbel::services
