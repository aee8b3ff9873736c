// The /proc parsers of the process table on arbitrary bytes: no crash, no
// read outside the text, and results that agree with the input.
#include <cstddef>
#include <cstdint>
#include <algorithm>
#include <cstdlib>
#include <string>
#include <string_view>

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include "machine_file.h"
#include "process_details.h"
#include "process_details_reader.h"
#include "process_parsers.h"

namespace {

// The bytes come through the machine-file reader as a command line would: a
// regular file (a memfd), read with a bound of its own, cut texts keeping
// only whole entries.
void read_through_the_bounded_reader(std::string_view text) {
  static const int fd = ::memfd_create("orbel-fuzz", MFD_CLOEXEC);
  if (fd < 0) return;
  if (::ftruncate(fd, 0) != 0 || ::pwrite(fd, text.data(), text.size(), 0) != static_cast<ssize_t>(text.size())) return;
  const std::string path = "/proc/self/fd/" + std::to_string(fd);
  const std::size_t limit = text.empty() ? 0 : static_cast<unsigned char>(text[0]) % (text.size() + 1);
  const auto read = orbel::read_machine_text(AT_FDCWD, path.c_str(), limit);
  if (!read) std::abort();
  if (read->text.size() != std::min(limit, text.size()) || read->cut != (text.size() > limit)) std::abort();
  if (text.substr(0, read->text.size()) != read->text) std::abort();
  // Every kept entry is whole: it ends before the cut.
  for (const std::string& part : read->cut ? orbel::split_nul_cut(read->text) : orbel::split_nul(read->text)) {
    if (part.size() > read->text.size()) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const std::string_view view(text);

  if (const auto st = orbel::parse_proc_stat(view)) {
    // comm must lie inside the text, between the brackets.
    const char* begin = text.data();
    if (st->comm.data() < begin + 1 || st->comm.data() + st->comm.size() > begin + text.size()) std::abort();
    if (st->comm.data()[-1] != '(' || st->comm.data()[st->comm.size()] != ')') std::abort();
  }

  (void)orbel::parse_proc_status_owner(view);
  (void)orbel::parse_proc_status_details(view);
  // The unit is a part of the cgroup text; the details' answer stays in its
  // bound whatever its texts hold.
  if (const auto app = orbel::application_of_cgroup(view)) {
    if (app->unit.empty() || view.find(app->unit) == std::string_view::npos) std::abort();
  }
  orbel::ProcessDetails details;
  details.name = details.parent_name = text;
  details.cmd = details.exe = details.cwd = details.user = details.group = text;
  details.parent_pid = 1;
  details.application = orbel::ProcessApplication{text, text, nullptr};
  details.files_asked = true;
  details.files.emplace(std::size_t{4}, orbel::OpenFile{3, orbel::open_file_kind(view), text});
  if (orbel::process_details_json(details).size() >= orbel::kAnswerBytes) std::abort();
  (void)orbel::parse_proc_io(view);
  (void)orbel::parse_proc_stat_machine(view);
  (void)orbel::parse_proc_uptime(view);
  if (size > 0) (void)orbel::process_state_from_letter(text[0]);

  // Joining the parts with NUL gives back the text without its terminator;
  // past the bound, the first entries that hold something, as many as fit.
  const auto parts = orbel::split_nul(view);
  std::string_view expected = view;
  if (!expected.empty() && expected.back() == '\0') expected.remove_suffix(1);
  const std::size_t entries = view.empty() ? 0 : static_cast<std::size_t>(std::count(expected.begin(), expected.end(), '\0')) + 1;
  if (parts.size() > orbel::kNulListEntries) std::abort();
  if (entries <= orbel::kNulListEntries) {
    std::string joined;
    for (std::size_t i = 0; i < parts.size(); ++i) {
      if (i > 0) joined += '\0';
      joined += parts[i];
    }
    if (view.empty() ? !parts.empty() : joined != expected) std::abort();
  } else {
    std::size_t next = 0;
    std::string_view rest = expected;
    while (next < parts.size()) {
      const std::size_t nul = rest.find('\0');
      const std::string_view entry = rest.substr(0, nul);
      if (!entry.empty() && parts[next++] != entry) std::abort();
      if (nul == std::string_view::npos) break;
      rest.remove_prefix(nul + 1);
    }
    if (next != parts.size()) std::abort();
  }

  // A name is the text before a line's first colon, never empty.
  for (const auto& [uid, name] : orbel::parse_passwd_names(view)) {
    if (name.empty() || name.find(':') != std::string::npos || name.find('\n') != std::string::npos) std::abort();
  }

  read_through_the_bounded_reader(view);
  return 0;
}
