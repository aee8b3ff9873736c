// The arguments and answers of the "services" commands that need no bus:
// parsed and checked, then sorted, filtered and cut to the answer's bound.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "command_args.h"
#include "unit_cgroup.h"

namespace orbel::services {

enum class Scope { System, User };
std::string_view scope_text(Scope scope);

// What "available": false says for each scope.
inline constexpr std::string_view kNoSystemManager = "Este equipo no usa systemd: no hay servicios que mostrar";
inline constexpr std::string_view kNoUserManager = "No hay un gestor de servicios del usuario en esta sesión";
std::string_view no_manager_text(Scope scope);

struct UnitRow {
  std::string unit, description, load, active, sub;
  UnitFigures figures;
};

enum class UnitSortKey { Name, State, Cpu, Memory, Read, Written, Tasks };

inline constexpr std::size_t kUnitsDefaultLimit = 50;
inline constexpr std::size_t kUnitsMostLimit = 100;
inline constexpr std::size_t kDetailsDefaultLines = 50;
inline constexpr std::size_t kDetailsMostLines = 100;
// A journal line's text: at most this many characters, "…" when cut.
inline constexpr std::size_t kJournalLineChars = 500;

struct UnitsQuery {
  Scope scope = Scope::System;
  UnitSortKey sort = UnitSortKey::Name;
  bool descending = false;
  std::string filter;
  bool failed_only = false;
  std::uint64_t offset = 0;
  std::size_t limit = kUnitsDefaultLimit;
};

struct DetailsQuery {
  Scope scope = Scope::System;
  std::string unit;
  std::size_t lines = kDetailsDefaultLines;
};

enum class UnitAction { Start, Stop, Restart, Enable, Disable };
std::string_view action_text(UnitAction action);
// "iniciar", "detener", ...: what the Spanish texts say the action does.
std::string_view action_verb(UnitAction action);

struct ActionQuery {
  Scope scope = Scope::System;
  std::string unit;
  UnitAction action = UnitAction::Start;
};

// The query, or the error text naming the argument of the wrong type or
// value (or the unit name that is not one).
std::variant<UnitsQuery, std::string> parse_units_query(const CommandArgs& args);
std::variant<DetailsQuery, std::string> parse_details_query(const CommandArgs& args);
std::variant<ActionQuery, std::string> parse_action_query(const CommandArgs& args);

// "«NAME» no es un nombre de unidad válido".
std::string invalid_unit_text(std::string_view name);
// "La unidad «NAME» no existe".
std::string no_such_unit_text(std::string_view name);

// The "units" answer from every unit of the scope: filtered, sorted, the
// window cut out, under kAnswerBytes.
std::string units_answer(const UnitsQuery& query, const std::vector<UnitRow>& units);
// {"available": false, "scope": ..., "reason": ...}
std::string unavailable_answer(Scope scope);

struct JournalLine {
  std::int64_t time_ms = 0;
  std::optional<std::int64_t> priority;
  std::string text;
};

struct UnitDetails {
  UnitRow row;
  std::optional<std::int64_t> since_ms;
  std::optional<std::uint32_t> main_pid;
  std::optional<std::uint64_t> main_start_ticks;
  std::optional<std::string> unit_file, unit_file_state, cgroup;
  std::vector<JournalLine> journal;
  std::optional<std::string> journal_error;
};

// The "unit_details" answer, under kAnswerBytes: the journal's oldest lines
// are left out first when it would not fit.
std::string details_answer(const UnitDetails& details);

}  // namespace orbel::services
