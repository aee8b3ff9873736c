/*
 * Turns the arguments of the unit commands into checked queries, and units' data into the JSON
 * answers. Each parser gives either a filled query or the text of the first wrong argument it
 * meets. The answer builders render the whole text, measure it against kAnswerBytes, and render
 * again with shorter texts or fewer entries when it is too long. Nothing is kept between calls, so
 * an answer depends only on what is passed in.
 */
#include "unit_answers.h"

#include <algorithm>

#include "command.h"
#include "json_writer.h"
#include "process_list.h"
#include "unit_name.h"

namespace orbel::services {

namespace {

// An explicit null counts as not given, so a caller may send it to get the default.
bool is_absent(const ArgValue* value) { return value == nullptr || std::holds_alternative<std::nullptr_t>(*value); }

// Only A to Z change; the bytes of accented letters stay as they are, so a filter "É" does not
// find "é".
char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Only the haystack is lowered here, so the needle must already be lower case: "SSH" as a needle
// would never match. An empty needle matches everything, which is how no filter keeps every row.
bool contains(std::string_view haystack, std::string_view lowered_needle) {
  if (lowered_needle.empty()) return true;
  if (lowered_needle.size() > haystack.size()) return false;
  return std::search(haystack.begin(), haystack.end(), lowered_needle.begin(), lowered_needle.end(),
                     [](char a, char b) { return lower(a) == b; }) != haystack.end();
}

// The result is a view into the caller's text and lives no longer than it. A text of blanks alone
// ends up empty.
std::string_view trimmed(std::string_view text) {
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  return text;
}

// "scope": absent is the system's manager.
std::optional<std::string> parse_scope(const CommandArgs& args, std::string_view command, Scope& scope) {
  const ArgValue* value = args.find("scope");
  // No error and no change: the scope keeps the default the query was made with.
  if (is_absent(value)) return std::nullopt;
  const auto* text = std::get_if<std::string>(value);
  if (text && *text == "system") scope = Scope::System;
  else if (text && *text == "user") scope = Scope::User;
  else return std::string(command) + ": \"scope\" must be \"system\" or \"user\"";
  return std::nullopt;
}

// "unit": required, and a unit name systemd would take.
std::optional<std::string> parse_unit(const CommandArgs& args, std::string_view command, std::string& unit) {
  const ArgValue* value = args.find("unit");
  // Absent, null and wrong type all become a null pointer here, so one message answers the three.
  const auto* text = is_absent(value) ? nullptr : std::get_if<std::string>(value);
  if (!text) return std::string(command) + ": \"unit\" must be a text";
  if (!is_valid_unit_name(*text)) return invalid_unit_text(*text);
  // Stored only after the name check, so a query that a parser returns holds a valid name.
  unit = *text;
  return std::nullopt;
}

std::optional<UnitSortKey> sort_key(std::string_view name) {
  struct Named {
    std::string_view name;
    UnitSortKey key;
  };
  // The figures' keys are spelled like the fields write_figures puts in the answer. A key added
  // here also belongs in the error text of parse_units_query.
  static constexpr Named kKeys[] = {
      {"name", UnitSortKey::Name},         {"state", UnitSortKey::State},
      {"cpu_usage", UnitSortKey::Cpu},     {"memory", UnitSortKey::Memory},
      {"read_bytes", UnitSortKey::Read},   {"written_bytes", UnitSortKey::Written},
      {"tasks", UnitSortKey::Tasks},
  };
  for (const Named& k : kKeys) {
    if (k.name == name) return k.key;
  }
  return std::nullopt;
}

// Brings all figures to one type so that compare needs a single path. Counts above 2^53 may round
// to the same double; such rows then tie and go by name.
std::optional<double> figure(const UnitRow& row, UnitSortKey key) {
  const auto wide = [](const std::optional<std::uint64_t>& v) {
    return v ? std::optional<double>(static_cast<double>(*v)) : std::nullopt;
  };
  switch (key) {
    case UnitSortKey::Cpu: return row.figures.cpu_usage;
    case UnitSortKey::Memory: return wide(row.figures.memory);
    case UnitSortKey::Read: return wide(row.figures.read_bytes);
    case UnitSortKey::Written: return wide(row.figures.written_bytes);
    case UnitSortKey::Tasks: return wide(row.figures.tasks);
    default: return std::nullopt;
  }
}

// Negative: a before b in ascending order; nulls lowest.
int compare(const UnitRow& a, const UnitRow& b, UnitSortKey key) {
  switch (key) {
    // Names are left to the tie-break in units_answer, which also handles their descending order.
    case UnitSortKey::Name: return 0;
    case UnitSortKey::State: {
      // States compare as plain text, so "active" comes before "failed" and "failed" before
      // "inactive"; within one state the sub state decides.
      if (const int c = a.active.compare(b.active)) return c;
      return a.sub.compare(b.sub);
    }
    default: {
      const auto fa = figure(a, key), fb = figure(b, key);
      // Two missing figures are equal here, so the lines below only see one missing at most.
      if (fa == fb) return 0;
      // A missing figure is below even zero: sorted descending, units without a reading come after
      // those that read 0.
      if (!fa) return -1;
      if (!fb) return 1;
      return *fa < *fb ? -1 : 1;
    }
  }
}

// Each text's longest shortening the answer tries, in turn, before leaving
// rows out: systemd's texts are short, a hostile bus's need not be.
struct TextCaps {
  std::size_t unit, description, state;
};
// Ordered from the longest to the shortest, because units_answer takes the first set that fits.
constexpr TextCaps kCaps[] = {{255, 200, 64}, {120, 80, 32}, {60, 40, 24}, {40, 16, 16}};

void write_figures(JsonWriter& w, const UnitFigures& f) {
  w.field("cpu_usage", f.cpu_usage);
  w.field("memory", f.memory);
  w.field("read_bytes", f.read_bytes);
  w.field("written_bytes", f.written_bytes);
  w.field("tasks", f.tasks);
}

std::string units_text(const UnitsQuery& query, std::size_t total, std::size_t failed,
                       const std::vector<const UnitRow*>& rows, const TextCaps& caps) {
  std::string out;
  JsonWriter w(out);
  w.begin_object();
  w.field("available", true);
  w.field("scope", scope_text(query.scope));
  w.field("total", static_cast<std::uint64_t>(total));
  w.field("failed", static_cast<std::uint64_t>(failed));
  w.key("rows");
  w.begin_array();
  for (const UnitRow* row : rows) {
    w.begin_object();
    w.field("unit", shorten_text(row->unit, caps.unit));
    w.field("description", shorten_text(row->description, caps.description));
    w.field("load", shorten_text(row->load, caps.state));
    w.field("active", shorten_text(row->active, caps.state));
    w.field("sub", shorten_text(row->sub, caps.state));
    write_figures(w, row->figures);
    w.end_object();
  }
  w.end_array();
  w.end_object();
  return out;
}

}  // namespace

std::string_view scope_text(Scope scope) { return scope == Scope::User ? "user" : "system"; }

std::string_view no_manager_text(Scope scope) { return scope == Scope::User ? kNoUserManager : kNoSystemManager; }

// These words are also what parse_action_query accepts, so changing one changes the command's
// arguments.
std::string_view action_text(UnitAction action) {
  switch (action) {
    case UnitAction::Start: return "start";
    case UnitAction::Stop: return "stop";
    case UnitAction::Restart: return "restart";
    case UnitAction::Enable: return "enable";
    case UnitAction::Disable: return "disable";
  }
  return "";
}

// The same actions as Spanish infinitives, in the language of the unit messages below.
std::string_view action_verb(UnitAction action) {
  switch (action) {
    case UnitAction::Start: return "iniciar";
    case UnitAction::Stop: return "detener";
    case UnitAction::Restart: return "reiniciar";
    case UnitAction::Enable: return "habilitar";
    case UnitAction::Disable: return "deshabilitar";
  }
  return "";
}

std::string invalid_unit_text(std::string_view name) {
  return "«" + shown_unit_name(name) + "» no es un nombre de unidad válido";
}

std::string no_such_unit_text(std::string_view name) { return "La unidad «" + std::string(name) + "» no existe"; }

// Arguments not given keep the query's defaults. "sort" must be read before "descending", since
// the default direction follows from the key.
std::variant<UnitsQuery, std::string> parse_units_query(const CommandArgs& args) {
  UnitsQuery query;
  if (auto wrong = parse_scope(args, "units", query.scope)) return *wrong;
  if (const ArgValue* sort = args.find("sort"); !is_absent(sort)) {
    const auto* name = std::get_if<std::string>(sort);
    const auto key = name ? sort_key(*name) : std::nullopt;
    if (!key) {
      return std::string(
          "units: \"sort\" must be one of \"name\", \"state\", \"cpu_usage\", \"memory\", \"read_bytes\", "
          "\"written_bytes\", \"tasks\"");
    }
    query.sort = *key;
  }
  // Figures read from the largest down unless asked otherwise; texts from A.
  query.descending = query.sort != UnitSortKey::Name && query.sort != UnitSortKey::State;
  // Runs after the default direction is set, so a given value wins: "memory" alone sorts from the
  // largest down, and with "descending" false from the smallest up.
  for (const auto& [name, flag] :
       {std::pair<std::string_view, bool*>{"descending", &query.descending}, {"failed", &query.failed_only}}) {
    const ArgValue* value = args.find(name);
    if (is_absent(value)) continue;
    const auto* b = std::get_if<bool>(value);
    if (!b) return "units: \"" + std::string(name) + "\" must be true or false";
    *flag = *b;
  }
  if (const ArgValue* filter = args.find("filter"); !is_absent(filter)) {
    const auto* text = std::get_if<std::string>(filter);
    if (!text) return std::string("units: \"filter\" must be a text");
    query.filter = *text;
  }
  if (const ArgValue* offset = args.find("offset"); !is_absent(offset)) {
    const auto n = arg_whole_number(*offset);
    // Has no upper bound, because units_answer clamps it to the number of rows.
    if (!n) return std::string("units: \"offset\" must be a whole number");
    query.offset = *n;
  }
  if (const ArgValue* limit = args.find("limit"); !is_absent(limit)) {
    const auto n = arg_whole_number(*limit);
    // Zero is refused, so a page always asks for at least one row.
    if (!n || *n < 1 || *n > kUnitsMostLimit) return std::string("units: \"limit\" must be a whole number from 1 to 100");
    query.limit = static_cast<std::size_t>(*n);
  }
  return query;
}

std::variant<DetailsQuery, std::string> parse_details_query(const CommandArgs& args) {
  DetailsQuery query;
  if (auto wrong = parse_scope(args, "unit_details", query.scope)) return *wrong;
  if (auto wrong = parse_unit(args, "unit_details", query.unit)) return *wrong;
  if (const ArgValue* lines = args.find("lines"); !is_absent(lines)) {
    const auto n = arg_whole_number(*lines);
    // Zero is allowed here, unlike in the "limit" of "units".
    if (!n || *n > kDetailsMostLines) return std::string("unit_details: \"lines\" must be a whole number from 0 to 100");
    query.lines = static_cast<std::size_t>(*n);
  }
  return query;
}

std::variant<ActionQuery, std::string> parse_action_query(const CommandArgs& args) {
  ActionQuery query;
  if (auto wrong = parse_scope(args, "unit_action", query.scope)) return *wrong;
  if (auto wrong = parse_unit(args, "unit_action", query.unit)) return *wrong;
  const ArgValue* value = args.find("action");
  const auto* text = is_absent(value) ? nullptr : std::get_if<std::string>(value);
  // Stays false for an absent, null, non-text or unknown action, so query.action is only used once
  // a word has matched.
  bool known = false;
  for (const UnitAction a :
       {UnitAction::Start, UnitAction::Stop, UnitAction::Restart, UnitAction::Enable, UnitAction::Disable}) {
    if (text && *text == action_text(a)) {
      query.action = a;
      known = true;
    }
  }
  if (!known) {
    return std::string(
        "unit_action: \"action\" must be \"start\", \"stop\", \"restart\", \"enable\" or \"disable\"");
  }
  return query;
}

// Filters, sorts and cuts out one page. It works on pointers into `units`, so the rows are not
// copied and the vector must not change meanwhile.
std::string units_answer(const UnitsQuery& query, const std::vector<UnitRow>& units) {
  std::string needle(trimmed(query.filter));
  for (char& c : needle) c = lower(c);
  std::size_t failed = 0;
  std::vector<const UnitRow*> kept;
  for (const UnitRow& row : units) {
    const bool is_failed = row.active == "failed";
    // Counted before the filters, while "total" is counted after them: with 200 units, 3 of them
    // failed, and a filter that keeps 10, the answer says failed 3 and total 10.
    failed += is_failed ? 1 : 0;
    if (query.failed_only && !is_failed) continue;
    if (!contains(row.unit, needle) && !contains(row.description, needle)) continue;
    kept.push_back(&row);
  }
  // std::sort does not keep the order of equal rows, so ties must be settled by name; otherwise a
  // row could move between pages from one call to the next.
  std::sort(kept.begin(), kept.end(), [&query](const UnitRow* a, const UnitRow* b) {
    const int c = compare(*a, *b, query.sort);
    // Reversing the result also reverses where missing figures go: last when descending, first
    // when ascending.
    if (c != 0) return query.descending ? c > 0 : c < 0;
    // Ties by name ascending; by name descending when the name is the key.
    if (query.sort == UnitSortKey::Name && query.descending) return a->unit > b->unit;
    return a->unit < b->unit;
  });
  const std::size_t total = kept.size();
  // An offset past the end gives an empty page, not an error. With 30 rows and a limit of 10,
  // offset 25 gives rows 25 to 29, and offset 50 is clamped to 30 and gives none.
  const std::size_t from = static_cast<std::size_t>(std::min<std::uint64_t>(query.offset, total));
  std::vector<const UnitRow*> window(kept.begin() + static_cast<std::ptrdiff_t>(from),
                                     kept.begin() + static_cast<std::ptrdiff_t>(std::min(total, from + query.limit)));
  for (;;) {
    // Every set of caps is tried before a row is dropped, and after a drop the search starts again
    // from the longest. A page can therefore hold fewer rows than the limit asked for, and the
    // next offset has to follow the rows received.
    for (const TextCaps& caps : kCaps) {
      std::string text = units_text(query, total, failed, window, caps);
      if (text.size() < kAnswerBytes) return text;
    }
    // Not even the shortest texts fit: the window's last rows are left out
    // (the page pages on by "total").
    window.pop_back();
  }
}

// Carries no rows or counts, so a reader must look at "available" first; units_text writes the
// same field as true.
std::string unavailable_answer(Scope scope) {
  std::string out;
  JsonWriter w(out);
  w.begin_object();
  w.field("available", false);
  w.field("scope", scope_text(scope));
  w.field("reason", no_manager_text(scope));
  w.end_object();
  return out;
}

std::string details_answer(const UnitDetails& d) {
  // Renders the answer anew on each call, leaving out the journal lines before first_line and
  // cutting names, paths and the description to text_cap. The load, active and sub states keep
  // their own cap of 64, and journal lines theirs.
  const auto write = [&d](std::size_t first_line, std::size_t text_cap) {
    std::string out;
    JsonWriter w(out);
    w.begin_object();
    w.field("unit", shorten_text(d.row.unit, text_cap));
    w.field("description", shorten_text(d.row.description, text_cap));
    w.field("load", shorten_text(d.row.load, 64));
    w.field("active", shorten_text(d.row.active, 64));
    w.field("sub", shorten_text(d.row.sub, 64));
    w.field("since", d.since_ms);
    w.field("main_pid", d.main_pid);
    w.field("main_start_ticks", d.main_start_ticks);
    // A missing text stays missing rather than becoming an empty one, so the two remain distinct
    // for the writer.
    const auto cut = [text_cap](const std::optional<std::string>& t) {
      return t ? std::optional<std::string>(shorten_text(*t, text_cap)) : std::nullopt;
    };
    w.field("unit_file", cut(d.unit_file));
    w.field("unit_file_state", cut(d.unit_file_state));
    w.field("cgroup", cut(d.cgroup));
    write_figures(w, d.row.figures);
    w.key("journal");
    w.begin_array();
    // When first_line equals the journal's size, no line is written and "journal" is an empty
    // array, still present in the answer.
    for (std::size_t i = first_line; i < d.journal.size(); ++i) {
      const JournalLine& line = d.journal[i];
      w.begin_object();
      w.field("time", line.time_ms);
      w.field("priority", line.priority);
      w.field("text", shorten_text(line.text, kJournalLineChars));
      w.end_object();
    }
    w.end_array();
    w.field("journal_error", d.journal_error);
    w.end_object();
    return out;
  };
  // Paths and descriptions are short from systemd; a long one is cut before
  // any journal line is given up, and the oldest lines go first.
  for (const std::size_t cap : {std::size_t{1024}, std::size_t{200}}) {
    for (std::size_t first = 0; first <= d.journal.size(); ++first) {
      std::string text = write(first, cap);
      if (text.size() < kAnswerBytes) return text;
    }
  }
  return write(d.journal.size(), 64);
}

}  // namespace orbel::services
