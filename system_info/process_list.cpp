#include "process_list.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "json_writer.h"

namespace orbel {

namespace {

constexpr std::string_view kEllipsis = "…";

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string lowered(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = lower(c);
  return out;
}

// Whether `needle` (already lowered) is in `haystack`, ignoring ASCII case.
bool contains(std::string_view haystack, std::string_view needle) {
  if (needle.size() > haystack.size()) return false;
  return std::search(haystack.begin(), haystack.end(), needle.begin(), needle.end(),
                     [](char a, char b) { return lower(a) == b; }) != haystack.end();
}

std::string_view trimmed(std::string_view text) {
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  return text;
}

std::optional<ProcessSortKey> sort_key(std::string_view name) {
  struct Named {
    std::string_view name;
    ProcessSortKey key;
  };
  static constexpr Named kKeys[] = {
      {"name", ProcessSortKey::Name},       {"pid", ProcessSortKey::Pid},
      {"user", ProcessSortKey::User},       {"cpu_usage", ProcessSortKey::Cpu},
      {"gpu_usage", ProcessSortKey::Gpu},   {"memory", ProcessSortKey::Memory},
      {"read_bytes", ProcessSortKey::Read}, {"written_bytes", ProcessSortKey::Written},
  };
  for (const Named& k : kKeys) {
    if (k.name == name) return k.key;
  }
  return std::nullopt;
}

bool is_absent(const ArgValue* value) { return value == nullptr || std::holds_alternative<std::nullptr_t>(*value); }

// Byte offsets where UTF-8 characters start; a stray continuation byte counts
// as a character of its own, as the JSON writer repairs it into one.
std::vector<std::size_t> char_starts(std::string_view text) {
  std::vector<std::size_t> starts;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    const bool continuation = (byte & 0xC0) == 0x80;
    if (!continuation || starts.empty() || i - starts.back() >= 4) starts.push_back(i);
  }
  return starts;
}

std::size_t json_size(std::string_view text) {
  std::string out;
  JsonWriter(out).string(text);
  return out.size();
}

// The longest shortening of `text` (see shorten_text) whose JSON string takes
// at most `bytes`; "" when not even "…" fits.
std::string fit_text(const std::string& text, std::size_t bytes) {
  if (json_size(text) <= bytes) return text;
  const std::vector<std::size_t> starts = char_starts(text);
  // Keep the first `keep` characters and "…": the largest keep that fits.
  std::size_t low = 0, high = starts.size();
  auto cut = [&](std::size_t keep) {
    return std::string(text.substr(0, keep < starts.size() ? starts[keep] : text.size())) + std::string(kEllipsis);
  };
  if (json_size(cut(0)) > bytes) return {};
  while (high - low > 1) {
    const std::size_t mid = (low + high) / 2;
    (json_size(cut(mid)) <= bytes ? low : high) = mid;
  }
  return cut(low);
}

void write_row(JsonWriter& w, const ProcessListRow& row, std::string_view name, std::string_view user,
               std::string_view cmd) {
  w.begin_object();
  w.field("pid", row.pid);
  w.field("start_ticks", row.start_ticks);
  w.field("name", name);
  w.field("user", user);
  w.field("cmd", cmd);
  // Hundredths: more digits say nothing and cost the answer's room.
  w.field("cpu_usage", std::round(static_cast<double>(row.cpu_usage) * 100.0) / 100.0);
  w.field("gpu_usage", row.gpu_usage);
  w.field("memory", row.memory);
  w.field("read_bytes", row.read_bytes);
  w.field("written_bytes", row.written_bytes);
  w.end_object();
}

}  // namespace

std::optional<std::uint64_t> arg_whole_number(const ArgValue& value) {
  if (const auto* n = std::get_if<std::uint64_t>(&value)) return *n;
  if (const auto* n = std::get_if<double>(&value)) {
    // 3.0 is what a page's 3 may arrive as; 3.5 and -1 are not whole numbers.
    if (*n >= 0 && *n <= 1e15 && *n == std::floor(*n)) return static_cast<std::uint64_t>(*n);
  }
  if (const auto* n = std::get_if<std::int64_t>(&value); n != nullptr && *n >= 0) return static_cast<std::uint64_t>(*n);
  return std::nullopt;
}

std::variant<ProcessListQuery, std::string> parse_process_list_query(const CommandArgs& args) {
  ProcessListQuery query;
  if (const ArgValue* sort = args.find("sort"); !is_absent(sort)) {
    const auto* name = std::get_if<std::string>(sort);
    const auto key = name ? sort_key(*name) : std::nullopt;
    if (!key) {
      return std::string(
          "process_list: \"sort\" must be one of \"name\", \"pid\", \"user\", \"cpu_usage\", \"gpu_usage\", "
          "\"memory\", \"read_bytes\", \"written_bytes\"");
    }
    query.sort = *key;
  }
  if (const ArgValue* descending = args.find("descending"); !is_absent(descending)) {
    const auto* flag = std::get_if<bool>(descending);
    if (!flag) return std::string("process_list: \"descending\" must be true or false");
    query.descending = *flag;
  }
  if (const ArgValue* filter = args.find("filter"); !is_absent(filter)) {
    const auto* text = std::get_if<std::string>(filter);
    if (!text) return std::string("process_list: \"filter\" must be a text");
    query.filter = *text;
  }
  if (const ArgValue* offset = args.find("offset"); !is_absent(offset)) {
    const auto n = arg_whole_number(*offset);
    if (!n) return std::string("process_list: \"offset\" must be a whole number");
    query.offset = *n;
  }
  if (const ArgValue* limit = args.find("limit"); !is_absent(limit)) {
    const auto n = arg_whole_number(*limit);
    if (!n) return std::string("process_list: \"limit\" must be a whole number");
    query.limit = static_cast<std::size_t>(std::min<std::uint64_t>(*n, kProcessListMaxLimit));
  }
  return query;
}

ProcessFilter::ProcessFilter(std::string_view text) : lowered_(lowered(trimmed(text))) {}

bool ProcessFilter::matches(std::uint32_t pid, std::string_view name, std::string_view command_line,
                            std::string_view user) const {
  if (lowered_.empty()) return true;
  if (contains(name, lowered_) || contains(command_line, lowered_) || contains(user, lowered_)) return true;
  char digits[16];
  const int n = std::snprintf(digits, sizeof digits, "%u", pid);
  return n > 0 && std::string_view(digits, static_cast<std::size_t>(n)).starts_with(lowered_);
}

ProcessSortItem process_sort_item(ProcessSortKey key, const ProcessEntry& entry, const ProcessListFacts& facts,
                                  const std::optional<double>& gpu_usage) {
  ProcessSortItem item;
  item.pid = entry.pid;
  const auto rate = [](const std::optional<std::uint64_t>& r) {
    return r ? std::optional<double>(static_cast<double>(*r)) : std::nullopt;
  };
  switch (key) {
    case ProcessSortKey::Name: item.text = lowered(entry.name); break;
    case ProcessSortKey::User: item.text = lowered(facts.user); break;
    case ProcessSortKey::Pid: item.number = entry.pid; break;
    case ProcessSortKey::Cpu: item.number = entry.cpu_usage; break;
    case ProcessSortKey::Gpu: item.number = gpu_usage; break;
    case ProcessSortKey::Memory: item.number = static_cast<double>(entry.memory); break;
    case ProcessSortKey::Read: item.number = rate(facts.read_rate); break;
    case ProcessSortKey::Written: item.number = rate(facts.written_rate); break;
  }
  return item;
}

std::vector<std::uint32_t> process_list_window(std::vector<ProcessSortItem>& items, const ProcessListQuery& query) {
  const bool by_text = query.sort == ProcessSortKey::Name || query.sort == ProcessSortKey::User;
  const bool descending = query.descending;
  // Whether `a` comes before `b` in the answer.
  const auto before = [by_text, descending](const ProcessSortItem& a, const ProcessSortItem& b) {
    if (by_text) {
      if (const int cmp = a.text.compare(b.text); cmp != 0) return descending ? cmp > 0 : cmp < 0;
    } else if (a.number != b.number) {
      // Unknown is the lowest of all.
      if (!a.number || !b.number) return descending ? !b.number : !a.number;
      return descending ? *a.number > *b.number : *a.number < *b.number;
    }
    return a.pid < b.pid;
  };
  std::vector<std::uint32_t> pids;
  if (query.offset >= items.size() || query.limit == 0) return pids;
  const std::size_t first = static_cast<std::size_t>(query.offset);
  const std::size_t end = std::min(items.size(), first + query.limit);
  std::partial_sort(items.begin(), items.begin() + static_cast<std::ptrdiff_t>(end), items.end(), before);
  for (std::size_t i = first; i < end; ++i) pids.push_back(items[i].pid);
  return pids;
}

std::string shorten_text(std::string_view text, std::size_t chars) {
  const std::vector<std::size_t> starts = char_starts(text);
  if (starts.size() <= chars) return std::string(text);
  if (chars == 0) return {};
  return std::string(text.substr(0, starts[chars - 1])) + std::string(kEllipsis);
}

std::string process_list_json(const ProcessListAnswer& answer) {
  // The bound less the closing "]}".
  constexpr std::size_t kBound = kProcessListAnswerBytes - 1 - 2;
  std::string out;
  JsonWriter w(out);
  w.begin_object();
  w.field("total", answer.total);
  w.key("rows");
  w.begin_array();

  // Each row's size with empty texts, its comma included.
  std::vector<std::size_t> fixed;
  std::size_t used = out.size();
  for (const ProcessListRow& row : answer.rows) {
    std::string alone;
    JsonWriter one(alone);
    write_row(one, row, "", "", "");
    const std::size_t size = alone.size() + (fixed.empty() ? 0 : 1);
    if (used + size > kBound) break;
    used += size;
    fixed.push_back(size);
  }
  // What the figures leave is shared by the texts: each row may take its
  // part of what is left, and what a row does not need goes to the next.
  std::size_t pool = kBound - used;
  for (std::size_t i = 0; i < fixed.size(); ++i) {
    const ProcessListRow& row = answer.rows[i];
    const std::size_t share = pool / (fixed.size() - i);
    // Each text's JSON string has its quotes in the fixed size already.
    const std::string user = fit_text(row.user, share / 4 + 2);
    const std::size_t user_bytes = json_size(user) - 2;
    const std::string name = fit_text(row.name, (share - user_bytes) / 2 + 2);
    const std::size_t name_bytes = json_size(name) - 2;
    const std::string cmd =
        fit_text(shorten_text(row.cmd, kProcessListCommandChars), share - user_bytes - name_bytes + 2);
    const std::size_t cmd_bytes = json_size(cmd) - 2;
    pool -= user_bytes + name_bytes + cmd_bytes;
    write_row(w, row, name, user, cmd);
  }
  w.end_array();
  w.end_object();
  return out;
}

}  // namespace orbel
