// The /proc parsers of the process table on arbitrary bytes: no crash, no
// read outside the text, and results that agree with the input.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "process_parsers.h"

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
  (void)orbel::parse_proc_io(view);
  (void)orbel::parse_proc_stat_machine(view);
  (void)orbel::parse_proc_uptime(view);
  if (size > 0) (void)orbel::process_state_from_letter(text[0]);

  // Joining the parts with NUL gives back the text without its terminator.
  const auto parts = orbel::split_nul(view);
  std::string joined;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) joined += '\0';
    joined += parts[i];
  }
  std::string_view expected = view;
  if (!expected.empty() && expected.back() == '\0') expected.remove_suffix(1);
  if (view.empty() ? !parts.empty() : joined != expected) std::abort();
  return 0;
}
