#include "process_details.h"

#include <algorithm>

#include "json_writer.h"
#include "utf8.h"

namespace orbel {

namespace {

constexpr std::string_view kEllipsis = "…";
// A path's JSON text, at most, and a name's (the process's, its parent's,
// the user, the group, the unit): however the machine's texts are made
// (each character escaped six bytes long), they leave room for the rest.
constexpr std::size_t kPathBytes = 3000;
constexpr std::size_t kNameBytes = 1000;

std::string_view kind_text(OpenFileKind kind) {
  switch (kind) {
    case OpenFileKind::File: return "file";
    case OpenFileKind::Socket: return "socket";
    case OpenFileKind::Pipe: return "pipe";
    case OpenFileKind::Anon: return "anon";
    case OpenFileKind::Device: return "device";
    case OpenFileKind::Other: return "other";
  }
  return "other";
}

// `text` whole when it has at most `chars` characters, else its first
// `chars` - 1 and "…" (an invalid subpart counts as one, as the writer
// repairs it into one).
std::string cut_chars(std::string_view text, std::size_t chars) {
  if (chars == 0) return {};
  std::size_t count = 0, keep = 0;
  for (std::size_t i = 0; i < text.size(); i += utf8_step(text, i).length) {
    if (count == chars - 1) keep = i;
    if (++count > chars) return std::string(text.substr(0, keep)) + std::string(kEllipsis);
  }
  return std::string(text);
}

std::size_t char_count(std::string_view text) {
  std::size_t count = 0;
  for (std::size_t i = 0; i < text.size(); i += utf8_step(text, i).length) ++count;
  return count;
}

std::size_t json_size(std::string_view text) {
  std::string out;
  JsonWriter(out).string(text);
  return out.size();
}

// The largest n in [0, most] for which fits(n), where fits(0) holds and
// fits is monotonic.
template <typename F>
std::size_t largest_fitting(std::size_t most, F fits) {
  if (fits(most)) return most;
  std::size_t low = 0, high = most;
  while (high - low > 1) {
    const std::size_t mid = low + (high - low) / 2;
    (fits(mid) ? low : high) = mid;
  }
  return low;
}

// `text` cut (as cut_chars cuts) so that its JSON string takes at most `bytes`.
std::string fit(std::string_view text, std::size_t bytes) {
  if (json_size(text) <= bytes) return std::string(text);
  const std::size_t chars =
      largest_fitting(char_count(text), [&](std::size_t n) { return json_size(cut_chars(text, n)) <= bytes; });
  return cut_chars(text, chars);
}

std::optional<std::string> fit_optional(const std::optional<std::string>& text, std::size_t bytes) {
  return text ? std::optional<std::string>(fit(*text, bytes)) : std::nullopt;
}

std::string write(const ProcessDetails& d, const std::optional<std::string>& cmd, std::size_t files) {
  std::string out;
  JsonWriter w(out);
  w.begin_object();
  w.field("pid", d.pid);
  w.field("start_ticks", d.start_ticks);
  w.field("name", d.name);
  w.field("cmd", cmd);
  w.field("exe", d.exe);
  w.field("cwd", d.cwd);
  w.field("user", d.user);
  w.field("group", d.group);
  w.field("start_time", d.start_time);
  w.field("run_time", d.run_time);
  w.field("state", process_state_text(d.state.kind));
  w.key("parent");
  if (d.parent_pid) {
    w.begin_object();
    w.field("pid", *d.parent_pid);
    w.field("name", d.parent_name);
    w.end_object();
  } else {
    w.null();
  }
  w.field("threads", d.threads);
  w.field("nice", d.nice);
  w.key("memory");
  w.begin_object();
  w.field("resident", d.resident);
  w.field("file", d.file_memory);
  w.field("shared", d.shared_memory);
  w.field("swapped", d.swapped);
  w.end_object();
  w.key("disk");
  w.begin_object();
  w.field("read", d.disk_read);
  w.field("written", d.disk_written);
  w.end_object();
  w.field("gpu_memory", d.gpu_memory);
  w.field("open_files", d.open_files);
  if (d.files_asked) {
    w.key("files");
    if (d.files) {
      w.begin_array();
      for (std::size_t i = 0; i < files && i < d.files->size(); ++i) {
        const OpenFile& f = (*d.files)[i];
        w.begin_object();
        w.field("fd", f.fd);
        w.field("kind", kind_text(f.kind));
        w.field("target", f.target);
        w.end_object();
      }
      w.end_array();
      const std::uint64_t all = std::max<std::uint64_t>(d.open_files.value_or(0), d.files->size());
      w.field("files_more", all - std::min<std::uint64_t>(files, d.files->size()));
    } else {
      w.null();
      w.field("files_more", std::optional<std::uint64_t>());
    }
  }
  w.key("application");
  if (d.application) {
    w.begin_object();
    w.field("name", d.application->name);
    w.field("unit", d.application->unit);
    w.end_object();
  } else {
    w.null();
  }
  w.end_object();
  return out;
}

}  // namespace

OpenFileKind open_file_kind(std::string_view target) {
  if (target.starts_with("socket:[")) return OpenFileKind::Socket;
  if (target.starts_with("pipe:[")) return OpenFileKind::Pipe;
  if (target.starts_with("anon_inode:")) return OpenFileKind::Anon;
  if (target.starts_with("/dev/")) return OpenFileKind::Device;
  if (target.starts_with('/')) return OpenFileKind::File;
  return OpenFileKind::Other;
}

std::string process_details_json(const ProcessDetails& whole) {
  // Each text once cut to its own bound; what is left is the command line's
  // and the files'.
  ProcessDetails d = whole;
  d.name = fit(d.name, kNameBytes);
  d.exe = fit_optional(d.exe, kPathBytes);
  d.cwd = fit_optional(d.cwd, kPathBytes);
  d.user = fit_optional(d.user, kNameBytes);
  d.group = fit_optional(d.group, kNameBytes);
  d.parent_name = fit(d.parent_name, kNameBytes);
  if (d.application) {
    d.application->name = fit(d.application->name, kNameBytes);
    d.application->unit = fit(d.application->unit, kNameBytes);
  }
  if (d.files) {
    if (d.files->size() > kProcessDetailsMaxFiles) d.files->resize(kProcessDetailsMaxFiles);
    for (OpenFile& f : *d.files) f.target = fit(f.target, kPathBytes);
  }
  const auto fits = [](const std::string& answer) { return answer.size() < kAnswerBytes; };
  std::optional<std::string> cmd;
  if (d.cmd) cmd = cut_chars(*d.cmd, kProcessDetailsCommandChars);
  // The command line gives way first only as far as the rest needs, then the
  // files take what room is left.
  if (cmd && !fits(write(d, cmd, 0))) {
    const std::size_t chars = largest_fitting(char_count(*cmd), [&](std::size_t n) {
      return fits(write(d, cut_chars(*d.cmd, n), 0));
    });
    cmd = cut_chars(*d.cmd, chars);
  }
  const std::size_t listed = d.files ? std::min(d.files->size(), kProcessDetailsMaxFiles) : 0;
  const std::size_t files = largest_fitting(listed, [&](std::size_t n) { return fits(write(d, cmd, n)); });
  return write(d, cmd, files);
}

}  // namespace orbel
