// A unit's last journal lines, matched as `journalctl -u` (system) or
// `journalctl --user -u` (user) match them.
#pragma once

#include <cstddef>
#include <string>
#include <sys/types.h>
#include <variant>
#include <vector>

#include "unit_answers.h"

namespace orbel::services {

// At most `lines` of the unit's last lines, oldest first; or the Spanish
// text of why the journal could not be read. Blocks on the journal's files:
// called on the read lane.
std::variant<std::vector<JournalLine>, std::string> read_unit_journal(Scope scope, const std::string& unit,
                                                                      std::size_t lines, uid_t uid);

}  // namespace orbel::services
