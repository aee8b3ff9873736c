#include "process_groups.h"

#include <sys/stat.h>

#include <cstdlib>
#include <system_error>

#include "machine_file.h"
#include "text_file.h"

namespace orbel {

namespace {

namespace fs = std::filesystem;

// Past these a folder is not a desktop's: what is read stays bounded.
constexpr std::size_t kMostDesktopFiles = 10'000;
constexpr std::size_t kDesktopFileLimit = 64 * 1024;

bool ends_with_any(std::string_view text, std::initializer_list<std::string_view> ends) {
  for (const std::string_view end : ends) {
    if (text.ends_with(end)) return true;
  }
  return false;
}

bool is_unit(std::string_view c) { return ends_with_any(c, {".slice", ".scope", ".service"}); }

bool is_app_unit(std::string_view c) {
  return (c.starts_with("app-") && is_unit(c)) || (c.starts_with("snap.") && ends_with_any(c, {".scope", ".service"}));
}

std::string_view without_suffix(std::string_view c) { return c.substr(0, c.rfind('.')); }

bool is_hex_id(std::string_view text, std::size_t least) {
  if (text.size() < least || text.size() > 128) return false;
  for (const char c : text) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

// The container a cgroup piece (with the one before it) is the root of:
// docker's "docker-<id>.scope" (systemd driver) or "docker/<id>" (its own
// cgroupfs driver); podman's "libpod-<id>.scope" and the
// "libpod-conmon-<id>.scope" of its monitor, or "libpod_parent/libpod-<id>";
// a systemd machine's "machine.slice/machine-<name>.scope" (nspawn, libvirt).
bool container_of(std::string_view parent, std::string_view piece, ProcessApp& app) {
  // Container ids are 64 hex digits; a shortened one still says which.
  constexpr std::size_t kLeastId = 12;
  constexpr std::size_t kShortId = 12;
  std::string_view body = piece.ends_with(".scope") ? piece.substr(0, piece.size() - 6) : std::string_view();
  if (body.starts_with("docker-") && is_hex_id(body.substr(7), kLeastId)) {
    body.remove_prefix(7);
  } else if (parent == "docker" && is_hex_id(piece, kLeastId)) {
    body = piece;
  } else {
    body = {};
  }
  if (!body.empty()) {
    app.container_key = "docker:" + std::string(body);
    app.container_name = "docker " + std::string(body.substr(0, kShortId));
    return true;
  }
  body = piece.ends_with(".scope") ? piece.substr(0, piece.size() - 6)
         : parent == "libpod_parent" ? piece
                                     : std::string_view();
  if (body.starts_with("libpod-conmon-")) body.remove_prefix(14);
  else if (body.starts_with("libpod-")) body.remove_prefix(7);
  else body = {};
  if (is_hex_id(body, kLeastId)) {
    app.container_key = "podman:" + std::string(body);
    app.container_name = "podman " + std::string(body.substr(0, kShortId));
    return true;
  }
  if (parent == "machine.slice" && piece.starts_with("machine-") && piece.ends_with(".scope") && piece.size() > 14) {
    const std::string name = unescape_unit(piece.substr(8, piece.size() - 14));
    app.container_key = "machine:" + name;
    app.container_name = name;
    return true;
  }
  return false;
}

std::vector<std::string_view> split(std::string_view text, char sep) {
  std::vector<std::string_view> pieces;
  std::size_t start = 0;
  for (;;) {
    const std::size_t at = text.find(sep, start);
    pieces.push_back(text.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start));
    if (at == std::string_view::npos) return pieces;
    start = at + 1;
  }
}

std::string joined(const std::vector<std::string_view>& pieces, std::size_t from) {
  std::string out;
  for (std::size_t i = from; i < pieces.size(); ++i) {
    if (i > from) out += '-';
    out += pieces[i];
  }
  return out;
}

// The desktop ids an application's unit may name, likeliest first. systemd
// names them app[-<launcher>]-<id>-<random>.scope,
// app[-<launcher>]-<id>[@<random>].service and app-<id>.slice, the id's own
// dashes escaped (not every launcher does, so the id with the first word
// taken as a launcher and the whole are both tried); snaps snap.<snap>.<app>-<random>.scope,
// whose desktop file is <snap>_<app>.desktop.
std::vector<std::string> desktop_ids_of(std::string_view unit) {
  const bool scope = unit.ends_with(".scope");
  std::string_view body = without_suffix(unit);
  std::vector<std::string> ids;
  if (body.starts_with("snap.")) {
    body.remove_prefix(5);
    const std::size_t dot = body.find('.');
    if (dot == std::string_view::npos) return ids;
    std::string_view app = body.substr(dot + 1);
    if (scope) app = app.substr(0, app.rfind('-'));
    ids.push_back(unescape_unit(std::string(body.substr(0, dot)) + "_" + std::string(app)));
    return ids;
  }
  body.remove_prefix(4);  // "app-"
  if (unit.ends_with(".service")) body = body.substr(0, body.find('@'));
  std::vector<std::string_view> pieces = split(body, '-');
  if (scope && pieces.size() > 1) pieces.pop_back();
  if (pieces.size() >= 2) ids.push_back(unescape_unit(joined(pieces, 1)));
  ids.push_back(unescape_unit(joined(pieces, 0)));
  std::erase(ids, std::string());
  return ids;
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) text.remove_suffix(1);
  return text;
}

// A desktop file's string value with its escapes undone.
std::string desktop_value(std::string_view value) {
  std::string out;
  for (std::size_t i = 0; i < value.size(); ++i) {
    if (value[i] != '\\' || i + 1 == value.size()) {
      out += value[i];
      continue;
    }
    switch (value[++i]) {
      case 's': out += ' '; break;
      case 'n': out += ' '; break;  // one line in the list
      case 't': out += ' '; break;
      case 'r': break;
      default: out += value[i]; break;
    }
  }
  return out;
}

std::optional<std::pair<std::int64_t, std::int64_t>> stamp_of(const fs::path& folder) {
  struct stat st{};
  if (::stat(folder.c_str(), &st) != 0) return std::nullopt;
  return std::pair<std::int64_t, std::int64_t>{st.st_mtim.tv_sec, st.st_mtim.tv_nsec};
}

// Every desktop file of one folder (and its subfolders, whose names join the
// id with "-", as the desktop entry rules say) not already named.
void read_folder(const fs::path& folder, const std::string& prefix, int depth, DesktopNames& names,
                 std::size_t& files) {
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    if (files >= kMostDesktopFiles) return;
    const fs::path& path = it->path();
    const std::string file = path.filename().string();
    std::error_code type_ec;
    if (depth > 0 && it->is_directory(type_ec)) {
      read_folder(path, prefix + file + "-", depth - 1, names, files);
      continue;
    }
    if (!file.ends_with(".desktop")) continue;
    const std::string id = prefix + file.substr(0, file.size() - 8);
    if (names.by_id.contains(id)) continue;  // a folder before this one names it
    ++files;
    const auto text = read_machine_file(path, kDesktopFileLimit);
    if (!text) continue;
    if (auto name = desktop_entry_name(*text)) names.by_id.emplace(id, std::move(*name));
  }
}

}  // namespace

std::optional<std::string_view> systemd_cgroup_path(std::string_view cgroup_text) {
  std::optional<std::string_view> unified;
  std::optional<std::string_view> named;
  for (const std::string_view line : sysread::Lines(cgroup_text)) {
    // "hierarchy-id:controllers:path"
    const std::size_t first = line.find(':');
    if (first == std::string_view::npos) continue;
    const std::size_t second = line.find(':', first + 1);
    if (second == std::string_view::npos) continue;
    const std::string_view controllers = line.substr(first + 1, second - first - 1);
    const std::string_view path = line.substr(second + 1);
    if (controllers == "name=systemd" && !named) named = path;
    if (line.substr(0, first) == "0" && controllers.empty() && !unified) unified = path;
  }
  // The unified tree is where systemd keeps its units; a machine with both
  // trees may leave the named one at its root ("/") while the unified one
  // holds the unit, and an old machine has only the named one.
  const auto at_root = [](std::optional<std::string_view> p) { return !p || *p == "/" || p->empty(); };
  if (!at_root(unified)) return unified;
  if (!at_root(named)) return named;
  return unified ? unified : named;
}

ProcessApp classify_cgroup_path(std::string_view path) {
  std::vector<std::string_view> pieces;
  for (const std::string_view piece : split(path, '/')) {
    if (!piece.empty()) pieces.push_back(piece);
  }
  ProcessApp app;
  for (const std::string_view piece : pieces) {
    if (is_unit(piece)) app.systemd = true;
  }
  if (pieces.empty()) return app;
  // A container holds everything under its cgroup, whatever the processes in
  // it make of their own (a machine's services, a desktop's applications);
  // the outermost is the one the host shows.
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    if (!container_of(i > 0 ? pieces[i - 1] : std::string_view(), pieces[i], app)) continue;
    app.kind = ProcessApp::Kind::Container;
    if (is_unit(pieces[i])) {
      app.units.emplace_back(pieces[i]);
      app.titles.push_back(app.container_name);
    }
    return app;
  }
  if (pieces.front() == "init.scope" || pieces.front() == "system.slice") {
    app.kind = ProcessApp::Kind::System;
    return app;
  }
  for (const std::string_view piece : pieces) {
    if (!is_app_unit(piece)) continue;
    app.units.emplace_back(piece);
    app.titles.push_back(unescape_unit(piece));
    app.desktop_ids.push_back(desktop_ids_of(piece));
  }
  if (!app.units.empty()) {
    app.kind = ProcessApp::Kind::App;
    return app;
  }
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    if (!pieces[i].starts_with("user@") || !pieces[i].ends_with(".service")) continue;
    // The innermost unit under the user's manager; its own init.scope is the
    // manager itself.
    std::string_view unit = pieces[i];
    for (std::size_t j = i + 1; j < pieces.size(); ++j) {
      if (ends_with_any(pieces[j], {".service", ".scope"}) && pieces[j] != "init.scope") unit = pieces[j];
    }
    app.kind = ProcessApp::Kind::Service;
    app.units.emplace_back(unit);
    app.titles.push_back(unescape_unit(unit));
    return app;
  }
  return app;
}

std::string unescape_unit(std::string_view unit) {
  std::string out;
  out.reserve(unit.size());
  for (std::size_t i = 0; i < unit.size(); ++i) {
    if (unit[i] == '\\' && i + 3 < unit.size() && unit[i + 1] == 'x') {
      const int hi = hex_digit(unit[i + 2]);
      const int lo = hex_digit(unit[i + 3]);
      if (hi >= 0 && lo >= 0) {
        out += static_cast<char>(hi * 16 + lo);
        i += 3;
        continue;
      }
    }
    out += unit[i];
  }
  return out;
}

std::optional<std::string> desktop_entry_name(std::string_view text) {
  bool in_entry = false;
  std::optional<std::string> name, spanish;
  for (const std::string_view raw : sysread::Lines(text)) {
    const std::string_view line = trimmed(raw);
    if (line.empty() || line.front() == '#') continue;
    if (line.front() == '[') {
      in_entry = line == "[Desktop Entry]";
      continue;
    }
    if (!in_entry) continue;
    const std::size_t eq = line.find('=');
    if (eq == std::string_view::npos) continue;
    const std::string_view key = trimmed(line.substr(0, eq));
    const std::string value = desktop_value(trimmed(line.substr(eq + 1)));
    if (value.empty()) continue;
    if (key == "Name" && !name) name = value;
    else if (key == "Name[es]" && !spanish) spanish = value;
  }
  return spanish ? spanish : name;
}

std::vector<std::filesystem::path> desktop_folders(const MachineRoots& roots) {
  fs::path home = roots.home;
  if (home.empty()) {
    const char* env = std::getenv("HOME");
    if (env != nullptr && *env == '/') home = env;
  }
  std::vector<fs::path> folders;
  if (!home.empty()) {
    folders.push_back(home / ".local/share/applications");
    folders.push_back(home / ".local/share/flatpak/exports/share/applications");
  }
  folders.push_back(roots.var / "lib/flatpak/exports/share/applications");
  folders.push_back(roots.usr / "local/share/applications");
  folders.push_back(roots.usr / "share/applications");
  folders.push_back(roots.var / "lib/snapd/desktop/applications");
  return folders;
}

DesktopNameReader::DesktopNameReader(std::vector<std::filesystem::path> folders, std::uint64_t every_ns)
    : folders_(std::move(folders)), every_ns_(every_ns), names_(std::make_shared<DesktopNames>()) {}

bool DesktopNameReader::due(std::uint64_t now_ns) const {
  const std::lock_guard lock(mutex_);
  return !looked_ns_ || now_ns < *looked_ns_ || now_ns - *looked_ns_ >= every_ns_;
}

void DesktopNameReader::refresh(std::uint64_t now_ns) {
  std::vector<std::optional<std::pair<std::int64_t, std::int64_t>>> stamps;
  for (const fs::path& folder : folders_) stamps.push_back(stamp_of(folder));
  {
    const std::lock_guard lock(mutex_);
    const bool first = !looked_ns_;
    looked_ns_ = now_ns;
    if (!first && stamps == stamps_) return;
  }
  auto names = std::make_shared<DesktopNames>();
  std::size_t files = 0;
  for (const fs::path& folder : folders_) read_folder(folder, "", 1, *names, files);
  const std::lock_guard lock(mutex_);
  stamps_ = std::move(stamps);
  names_ = std::move(names);
}

std::shared_ptr<const DesktopNames> DesktopNameReader::names() const {
  const std::lock_guard lock(mutex_);
  return names_;
}

}  // namespace orbel
