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

double hundredths(double value) { return std::round(value * 100.0) / 100.0; }

void write_sums_figures(JsonWriter& w, const ProcessSums& sums) {
  w.field("cpu_usage", hundredths(sums.cpu_usage));
  w.field("gpu_usage", sums.gpu_usage ? std::optional<double>(hundredths(*sums.gpu_usage)) : std::nullopt);
  w.field("memory", sums.memory);
  w.field("read_bytes", sums.read_bytes);
  w.field("written_bytes", sums.written_bytes);
}

// A process row with these texts, or a group row (name, and its unit in
// place of the command line).
void write_row(JsonWriter& w, const ProcessListRow& row, std::string_view name, std::string_view user,
               std::string_view cmd) {
  w.begin_object();
  if (row.group) {
    const ProcessListRow::Group& g = *row.group;
    w.field("group", g.key);
    w.field("kind", process_group_kind_text(g.kind));
    w.field("name", name);
    w.key("unit");
    if (g.unit) w.string(cmd);
    else w.null();
    w.field("count", g.sums.count);
    w.field("depth", row.depth.value_or(0));
    w.field("expanded", g.expanded);
    write_sums_figures(w, g.sums);
    w.end_object();
    return;
  }
  w.field("pid", row.pid);
  w.field("start_ticks", row.start_ticks);
  w.field("name", name);
  w.field("user", user);
  w.field("cmd", cmd);
  // Hundredths: more digits say nothing and cost the answer's room.
  w.field("cpu_usage", hundredths(static_cast<double>(row.cpu_usage)));
  w.field("gpu_usage", row.gpu_usage);
  w.field("memory", row.memory);
  w.field("read_bytes", row.read_bytes);
  w.field("written_bytes", row.written_bytes);
  w.key("nice");
  if (row.nice) w.number(static_cast<std::int64_t>(*row.nice));
  else w.null();
  if (row.depth) w.field("depth", *row.depth);
  if (row.tree) {
    w.field("children", row.tree->children);
    w.field("collapsed", row.tree->collapsed);
    w.field("match", row.tree->match);
    if (row.tree->subtree) {
      w.key("subtree");
      w.begin_object();
      w.field("count", row.tree->subtree->count);
      write_sums_figures(w, *row.tree->subtree);
      w.end_object();
    }
  }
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
  for (const auto& [name, flag] : {std::pair<std::string_view, bool*>{"tree", &query.tree}, {"groups", &query.groups}}) {
    const ArgValue* value = args.find(name);
    if (is_absent(value)) continue;
    const auto* b = std::get_if<bool>(value);
    if (!b) return "process_list: \"" + std::string(name) + "\" must be true or false";
    *flag = *b;
  }
  if (query.tree && query.groups) return std::string("process_list: \"tree\" and \"groups\" cannot both be true");
  if (const ArgValue* collapsed = args.find("collapsed"); !is_absent(collapsed)) {
    const auto* list = std::get_if<ArgList>(collapsed);
    const std::string wrong = "process_list: \"collapsed\" must be a list of whole numbers";
    if (!list || list->items.size() > kProcessListMostListed) return wrong;
    for (const ArgItem& item : list->items) {
      const auto n = std::visit([](const auto& v) { return arg_whole_number(ArgValue(v)); }, item);
      if (!n) return wrong;
      // No pid is this large: it collapses nothing.
      if (*n <= 0xffffffffu) query.collapsed.push_back(static_cast<std::uint32_t>(*n));
    }
    std::sort(query.collapsed.begin(), query.collapsed.end());
  }
  if (const ArgValue* expanded = args.find("expanded"); !is_absent(expanded)) {
    const auto* list = std::get_if<ArgList>(expanded);
    const std::string wrong = "process_list: \"expanded\" must be a list of texts";
    if (!list || list->items.size() > kProcessListMostListed) return wrong;
    for (const ArgItem& item : list->items) {
      const auto* key = std::get_if<std::string>(&item);
      if (!key) return wrong;
      query.expanded.push_back(*key);
    }
    std::sort(query.expanded.begin(), query.expanded.end());
  }
  return query;
}

ProcessFilter::ProcessFilter(std::string_view text) : lowered_(lowered(trimmed(text))) {}

bool ProcessFilter::matches_text(std::string_view text) const {
  return lowered_.empty() || contains(text, lowered_);
}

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
    // The list's transfers are what reached storage.
    case ProcessSortKey::Read: item.number = rate(facts.storage_read_rate); break;
    case ProcessSortKey::Written: item.number = rate(facts.storage_written_rate); break;
  }
  return item;
}

bool process_sorts_before(const ProcessSortItem& a, const ProcessSortItem& b, const ProcessListQuery& query) {
  const bool by_text = query.sort == ProcessSortKey::Name || query.sort == ProcessSortKey::User;
  const bool descending = query.descending;
  if (by_text) {
    if (const int cmp = a.text.compare(b.text); cmp != 0) return descending ? cmp > 0 : cmp < 0;
  } else if (a.number != b.number) {
    // Unknown is the lowest of all.
    if (!a.number || !b.number) return descending ? !b.number : !a.number;
    return descending ? *a.number > *b.number : *a.number < *b.number;
  }
  return a.pid < b.pid;
}

std::vector<std::uint32_t> process_list_window(std::vector<ProcessSortItem>& items, const ProcessListQuery& query) {
  const auto before = [&query](const ProcessSortItem& a, const ProcessSortItem& b) {
    return process_sorts_before(a, b, query);
  };
  std::vector<std::uint32_t> pids;
  if (query.offset >= items.size() || query.limit == 0) return pids;
  const std::size_t first = static_cast<std::size_t>(query.offset);
  const std::size_t end = std::min(items.size(), first + query.limit);
  std::partial_sort(items.begin(), items.begin() + static_cast<std::ptrdiff_t>(end), items.end(), before);
  for (std::size_t i = first; i < end; ++i) pids.push_back(items[i].pid);
  return pids;
}

void add_to_sums(ProcessSums& sums, const ProcessListNode& node) {
  const auto add = [](std::optional<std::uint64_t>& sum, const std::optional<std::uint64_t>& value) {
    if (value) sum = sum.value_or(0) + *value;
  };
  ++sums.count;
  sums.cpu_usage += node.cpu_usage;
  if (node.gpu_usage) sums.gpu_usage = sums.gpu_usage.value_or(0.0) + *node.gpu_usage;
  sums.memory += node.memory;
  add(sums.read_bytes, node.read_bytes);
  add(sums.written_bytes, node.written_bytes);
}

namespace {

constexpr std::size_t kNoNode = static_cast<std::size_t>(-1);

// The index of `pid` in the ascending pids; kNoNode when absent. A list of
// the pids alone: the lookups stay in the cache.
std::size_t index_of(const std::vector<std::uint32_t>& pids, std::uint32_t pid) {
  const auto it = std::lower_bound(pids.begin(), pids.end(), pid);
  return it != pids.end() && *it == pid ? static_cast<std::size_t>(it - pids.begin()) : kNoNode;
}

// Each node's parent's index (kNoNode: a root), with no cycle left.
std::vector<std::size_t> tree_parents(const std::vector<ProcessListNode>& nodes) {
  const std::size_t n = nodes.size();
  std::vector<std::uint32_t> pids(n);
  for (std::size_t i = 0; i < n; ++i) pids[i] = nodes[i].pid;
  const std::size_t init = index_of(pids, 1);
  std::vector<std::size_t> parent(n, kNoNode);
  for (std::size_t i = 0; i < n; ++i) {
    // PID 1 is the root of everything it adopts, whatever its line says.
    if (i == init || !nodes[i].parent) continue;
    const std::size_t p = index_of(pids, *nodes[i].parent);
    parent[i] = p == kNoNode || p == i ? init : p;
  }
  // A walk up from each node not yet seen; one that comes back to a node of
  // its own walk has found a cycle, cut there.
  enum : std::uint8_t { unseen, walking, done };
  std::vector<std::uint8_t> state(n, unseen);
  std::vector<std::size_t> walk;
  for (std::size_t i = 0; i < n; ++i) {
    walk.clear();
    std::size_t j = i;
    while (j != kNoNode && state[j] == unseen) {
      state[j] = walking;
      walk.push_back(j);
      j = parent[j];
    }
    if (j != kNoNode && state[j] == walking) parent[j] = init;
    for (const std::size_t w : walk) state[w] = done;
  }
  return parent;
}

}  // namespace

ProcessTreeWindow process_tree_window(const std::vector<ProcessListNode>& nodes, const ProcessListQuery& query) {
  const std::size_t n = nodes.size();
  const std::vector<std::size_t> parent = tree_parents(nodes);

  // Matches and every ancestor of one: each walk stops at a node already
  // kept, so the whole costs one step per node.
  std::vector<std::uint8_t> kept(n, 0);
  for (std::size_t i = 0; i < n; ++i) kept[i] = nodes[i].matches;
  for (std::size_t i = 0; i < n; ++i) {
    if (!nodes[i].matches) continue;
    for (std::size_t j = parent[i]; j != kNoNode && !kept[j]; j = parent[j]) kept[j] = 1;
  }

  // Children of each node (and the roots, at index n) in the query's order.
  std::vector<std::size_t> first(n + 2, 0);
  for (std::size_t i = 0; i < n; ++i) {
    if (kept[i]) ++first[(parent[i] == kNoNode ? n : parent[i]) + 1];
  }
  for (std::size_t i = 1; i < first.size(); ++i) first[i] += first[i - 1];
  std::vector<std::size_t> children(first[n + 1]);
  {
    std::vector<std::size_t> fill(first.begin(), first.end() - 1);
    for (std::size_t i = 0; i < n; ++i) {
      if (kept[i]) children[fill[parent[i] == kNoNode ? n : parent[i]]++] = i;
    }
  }
  const auto child_count = [&](std::size_t i) { return static_cast<std::uint32_t>(first[i + 1] - first[i]); };
  const auto is_collapsed = [&](std::size_t i) {
    return child_count(i) > 0 && std::binary_search(query.collapsed.begin(), query.collapsed.end(), nodes[i].pid);
  };

  // Each node's visible rows (itself, and below it unless collapsed), from a
  // walk in any order taken backwards: children before their parents.
  std::vector<std::size_t> walk;
  walk.reserve(children.size());
  for (std::size_t k = first[n]; k < first[n + 1]; ++k) walk.push_back(children[k]);
  for (std::size_t w = 0; w < walk.size(); ++w) {
    const std::size_t i = walk[w];
    for (std::size_t k = first[i]; k < first[i + 1]; ++k) walk.push_back(children[k]);
  }
  std::vector<std::uint64_t> visible(n, 1);
  ProcessTreeWindow out;
  for (std::size_t w = walk.size(); w-- > 0;) {
    const std::size_t i = walk[w];
    if (parent[i] == kNoNode) out.total += visible[i];
    else if (!is_collapsed(parent[i])) visible[parent[i]] += visible[i];
  }

  // Depth first in the query's order, only as far as the window: a subtree
  // wholly before it is stepped over, and of a node's children only as many
  // are put in order as the window can still show (each is a row at least).
  const std::uint64_t end = query.offset + query.limit;
  const auto before = [&](std::size_t a, std::size_t b) { return process_sorts_before(nodes[a].sort, nodes[b].sort, query); };
  struct Step {
    std::size_t node;
    std::uint32_t depth;
  };
  std::vector<Step> stack;
  std::uint64_t pos = 0;
  const auto push_children = [&](std::size_t of, std::uint32_t depth) {
    const auto from = children.begin() + static_cast<std::ptrdiff_t>(first[of]);
    const std::size_t count = first[of + 1] - first[of];
    const std::size_t wanted = static_cast<std::size_t>(std::min<std::uint64_t>(count, end > pos ? end - pos : 0));
    std::partial_sort(from, from + static_cast<std::ptrdiff_t>(wanted), from + static_cast<std::ptrdiff_t>(count), before);
    for (std::size_t k = wanted; k > 0; --k) stack.push_back({*(from + static_cast<std::ptrdiff_t>(k - 1)), depth});
  };
  push_children(n, 0);
  std::vector<std::size_t> below;
  while (!stack.empty() && pos < end) {
    const Step step = stack.back();
    stack.pop_back();
    const std::size_t i = step.node;
    if (pos + visible[i] <= query.offset) {
      pos += visible[i];
      continue;
    }
    const bool collapsed = is_collapsed(i);
    if (pos >= query.offset) {
      ProcessTreeRow row{i, step.depth, child_count(i), collapsed, nodes[i].matches, std::nullopt};
      if (collapsed) {
        // The subtrees of collapsed rows never overlap: each node is summed once.
        ProcessSums sums;
        below.assign(1, i);
        while (!below.empty()) {
          const std::size_t j = below.back();
          below.pop_back();
          add_to_sums(sums, nodes[j]);
          if (j != i && out.summed.size() < kProcessListMostSummedIo) out.summed.push_back(nodes[j].pid);
          for (std::size_t k = first[j]; k < first[j + 1]; ++k) below.push_back(children[k]);
        }
        row.subtree = sums;
      }
      out.rows.push_back(std::move(row));
    }
    ++pos;
    if (!collapsed) push_children(i, step.depth + 1);
  }
  return out;
}

std::string_view process_group_kind_text(ProcessGroupKind kind) {
  switch (kind) {
    case ProcessGroupKind::App: return "app";
    case ProcessGroupKind::Service: return "service";
    case ProcessGroupKind::Container: return "container";
    case ProcessGroupKind::System: return "system";
    case ProcessGroupKind::Other: return "other";
  }
  return "other";
}

namespace {

// A key the page can send back whole: a long one is cut, and a hash of the
// whole keeps two that start alike apart.
std::string group_key(std::string key) {
  if (key.size() <= kProcessGroupKeyBytes) return key;
  std::uint64_t hash = 14695981039346656037ull;  // FNV-1a
  for (const char c : key) hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211ull;
  char hex[20];
  std::snprintf(hex, sizeof hex, "#%016llx", static_cast<unsigned long long>(hash));
  const std::vector<std::size_t> starts = char_starts(key);
  std::size_t cut = 0;
  for (const std::size_t s : starts) {
    if (s > kProcessGroupKeyBytes - 17) break;
    cut = s;
  }
  key.resize(cut);
  return key + hex;
}

ProcessGroup fixed_group(ProcessGroupKind kind) {
  if (kind == ProcessGroupKind::System) return {std::string(kSystemGroupKey), kind, std::string(kSystemGroupName), std::nullopt};
  return {std::string(kOtherGroupKey), ProcessGroupKind::Other, std::string(kOtherGroupName), std::nullopt};
}

}  // namespace

ProcessGroup process_group_of(const ProcessApp* app, std::uint32_t pid, std::optional<std::uint32_t> parent,
                              bool systemd, const DesktopNames* names) {
  if (pid == 2 || parent == 2u) return fixed_group(systemd ? ProcessGroupKind::System : ProcessGroupKind::Other);
  // A container's cgroup names it whoever made the cgroup: docker's own
  // driver makes them without systemd.
  if (app != nullptr && app->kind == ProcessApp::Kind::Container) {
    return {group_key(app->container_key), ProcessGroupKind::Container, app->container_name,
            app->units.empty() ? std::nullopt : std::optional<std::string>(app->units.front())};
  }
  if (!systemd) return fixed_group(ProcessGroupKind::Other);
  if (app == nullptr) return fixed_group(ProcessGroupKind::Other);
  switch (app->kind) {
    case ProcessApp::Kind::System: return fixed_group(ProcessGroupKind::System);
    case ProcessApp::Kind::Other:
    case ProcessApp::Kind::Container: return fixed_group(ProcessGroupKind::Other);
    case ProcessApp::Kind::Service:
      if (app->units.empty()) return fixed_group(ProcessGroupKind::Other);
      return {group_key(app->units.front()), ProcessGroupKind::Service, app->titles.front(), app->units.front()};
    case ProcessApp::Kind::App: break;
  }
  if (app->units.empty()) return fixed_group(ProcessGroupKind::Other);
  // The outermost unit that names a known desktop file: a slice holds the
  // scopes of the same application.
  if (names != nullptr) {
    for (std::size_t u = 0; u < app->units.size() && u < app->desktop_ids.size(); ++u) {
      for (const std::string& id : app->desktop_ids[u]) {
        const auto it = names->by_id.find(id);
        if (it != names->by_id.end()) return {group_key("app:" + id), ProcessGroupKind::App, it->second, app->units[u]};
      }
    }
  }
  return {group_key(app->units.back()), ProcessGroupKind::App, app->titles.back(), app->units.back()};
}

ProcessGroupWindow process_group_window(const std::vector<ProcessListNode>& nodes,
                                        const std::vector<ProcessGroup>& groups, const ProcessListQuery& query) {
  const ProcessFilter filter(query.filter);
  std::vector<std::uint8_t> name_matches(groups.size());
  for (std::size_t g = 0; g < groups.size(); ++g) name_matches[g] = !filter.empty() && filter.matches_text(groups[g].name);
  std::vector<std::vector<std::size_t>> members(groups.size());
  std::vector<ProcessSums> sums(groups.size());
  std::vector<std::uint32_t> lowest(groups.size(), 0xffffffffu);
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    const std::size_t g = nodes[i].group;
    if (g >= groups.size() || !(nodes[i].matches || name_matches[g])) continue;
    members[g].push_back(i);
    add_to_sums(sums[g], nodes[i]);
    lowest[g] = std::min(lowest[g], nodes[i].pid);
  }

  // The groups' own order: kind first, then (apps, services) the column.
  const auto rank = [](ProcessGroupKind k) { return static_cast<int>(k); };
  std::vector<ProcessSortItem> items(groups.size());
  for (std::size_t g = 0; g < groups.size(); ++g) {
    ProcessSortItem& item = items[g];
    item.pid = lowest[g];
    const auto rate = [](const std::optional<std::uint64_t>& r) {
      return r ? std::optional<double>(static_cast<double>(*r)) : std::nullopt;
    };
    switch (query.sort) {
      case ProcessSortKey::Name:
      case ProcessSortKey::User: item.text = lowered(groups[g].name); break;
      case ProcessSortKey::Pid: item.number = lowest[g]; break;
      case ProcessSortKey::Cpu: item.number = sums[g].cpu_usage; break;
      case ProcessSortKey::Gpu: item.number = sums[g].gpu_usage; break;
      case ProcessSortKey::Memory: item.number = static_cast<double>(sums[g].memory); break;
      case ProcessSortKey::Read: item.number = rate(sums[g].read_bytes); break;
      case ProcessSortKey::Written: item.number = rate(sums[g].written_bytes); break;
    }
  }
  std::vector<std::size_t> order;
  for (std::size_t g = 0; g < groups.size(); ++g) {
    if (!members[g].empty()) order.push_back(g);
  }
  std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    if (groups[a].kind != groups[b].kind) return rank(groups[a].kind) < rank(groups[b].kind);
    return process_sorts_before(items[a], items[b], query);
  });

  ProcessGroupWindow out;
  const std::uint64_t end = query.offset + query.limit;
  const auto visible = [&] { return out.total >= query.offset && out.total < end; };
  for (const std::size_t g : order) {
    const bool expanded = std::binary_search(query.expanded.begin(), query.expanded.end(), groups[g].key);
    if (visible()) out.rows.push_back({true, g, expanded, sums[g]});
    ++out.total;
    if (!expanded) continue;
    const std::uint64_t count = members[g].size();
    // Only the rows of an open group inside the window are put in order.
    if (out.total + count > query.offset && out.total < end) {
      std::vector<std::size_t>& m = members[g];
      const auto before = [&](std::size_t a, std::size_t b) { return process_sorts_before(nodes[a].sort, nodes[b].sort, query); };
      const std::size_t skip = query.offset > out.total ? static_cast<std::size_t>(query.offset - out.total) : 0;
      const std::size_t upto = static_cast<std::size_t>(std::min<std::uint64_t>(count, end - out.total));
      std::partial_sort(m.begin(), m.begin() + static_cast<std::ptrdiff_t>(upto), m.end(), before);
      for (std::size_t k = skip; k < upto; ++k) out.rows.push_back({false, m[k], false, {}});
    }
    out.total += count;
  }
  return out;
}

std::string shorten_text(std::string_view text, std::size_t chars) {
  const std::vector<std::size_t> starts = char_starts(text);
  if (starts.size() <= chars) return std::string(text);
  if (chars == 0) return {};
  return std::string(text.substr(0, starts[chars - 1])) + std::string(kEllipsis);
}

// Bytes of its name each tree or group row keeps room for.
constexpr std::size_t kNameReserve = 24;

std::string process_list_json(const ProcessListAnswer& answer) {
  // The bound less the closing "]}".
  constexpr std::size_t kBound = kAnswerBytes - 1 - 2;
  std::string out;
  JsonWriter w(out);
  w.begin_object();
  w.field("total", answer.total);
  if (answer.systemd) w.field("systemd", *answer.systemd);
  w.key("rows");
  w.begin_array();

  // Each row's size with empty texts, its comma included; in the tree and
  // groups modes with room for the start of its name (a row there is worth
  // little without one).
  std::vector<std::size_t> fixed;
  std::size_t used = out.size();
  std::size_t reserved = 0;
  for (const ProcessListRow& row : answer.rows) {
    std::string alone;
    JsonWriter one(alone);
    write_row(one, row, "", "", "");
    const std::size_t size = alone.size() + (fixed.empty() ? 0 : 1);
    const std::size_t reserve = row.depth ? std::min<std::size_t>(json_size(row.name) - 2, kNameReserve) : 0;
    if (used + size + reserved + reserve > kBound) break;
    used += size;
    reserved += reserve;
    fixed.push_back(size);
  }
  // What the figures leave is shared by the texts: each row may take its
  // part of what is left, and what a row does not need goes to the next.
  std::size_t pool = kBound - used;
  for (std::size_t i = 0; i < fixed.size(); ++i) {
    const ProcessListRow& row = answer.rows[i];
    const std::size_t share = pool / (fixed.size() - i);
    // Each text's JSON string has its quotes in the fixed size already.
    std::string user, name;
    if (row.depth) {
      // The name first: the room kept for it is its own.
      name = fit_text(row.name, std::max(share / 2, std::min(share, kNameReserve)) + 2);
      user = fit_text(row.user, (share - (json_size(name) - 2)) / 3 + 2);
    } else {
      user = fit_text(row.user, share / 4 + 2);
      name = fit_text(row.name, (share - (json_size(user) - 2)) / 2 + 2);
    }
    const std::size_t user_bytes = json_size(user) - 2;
    const std::size_t name_bytes = json_size(name) - 2;
    const std::string& long_text = row.group ? row.group->unit.value_or(std::string()) : row.cmd;
    const std::string cmd =
        fit_text(shorten_text(long_text, kProcessListCommandChars), share - user_bytes - name_bytes + 2);
    const std::size_t cmd_bytes = json_size(cmd) - 2;
    pool -= user_bytes + name_bytes + cmd_bytes;
    write_row(w, row, name, user, cmd);
  }
  w.end_array();
  w.end_object();
  return out;
}

}  // namespace orbel
