/*
 * Reads the per-processor counters of /proc/stat and turns pairs of samples into a busy
 * percentage. Lines are first parsed into separate modes, which are then folded into busy and idle
 * sums, so both listings accept exactly the same lines. Nothing is remembered here: the caller
 * keeps the earlier sample and the last percentage.
 */
#include "cpu_stat.h"

#include <charconv>

#include "text_file.h"

namespace orbel {

namespace {

// Takes one number off the front of rest. It must end at a blank or the end of the text, so "12x"
// fails although value has already been written.
bool next_number(std::string_view& rest, std::uint64_t& value) {
  while (!rest.empty() && (rest.front() == ' ' || rest.front() == '\t')) rest.remove_prefix(1);
  if (rest.empty()) return false;
  const auto [end, ec] = std::from_chars(rest.data(), rest.data() + rest.size(), value);
  if (ec != std::errc()) return false;
  rest.remove_prefix(static_cast<std::size_t>(end - rest.data()));
  return rest.empty() || rest.front() == ' ' || rest.front() == '\t';
}

// Sticks at the largest value on overflow, since a wrapped sum would look like a counter that ran
// backwards.
std::uint64_t add(std::uint64_t a, std::uint64_t b) {
  std::uint64_t sum = 0;
  return __builtin_add_overflow(a, b, &sum) ? ~std::uint64_t{0} : sum;
}

}  // namespace

std::vector<CpuModeTicks> parse_cpu_mode_lines(std::string_view stat) {
  std::vector<CpuModeTicks> cpus;
  for (std::string_view line : sysread::Lines(stat)) {

    // The length test makes line[3] readable. Requiring a digit there skips the "cpu" total line,
    // which has a blank in that place.
    if (line.size() < 4 || !line.starts_with("cpu") || line[3] < '0' || line[3] > '9') continue;
    line.remove_prefix(3);
    unsigned id = 0;
    const auto [end, ec] = std::from_chars(line.data(), line.data() + line.size(), id);
    if (ec != std::errc() || end == line.data() + line.size() || (*end != ' ' && *end != '\t')) {
      continue;
    }
    line.remove_prefix(static_cast<std::size_t>(end - line.data()));

    // user nice system idle iowait irq softirq steal guest guest_nice
    CpuModeTicks t;
    t.id = id;
    bool ok = true;
    while (t.known < kCpuModes) {
      // Looking ahead on a copy tells the end of the line, which leaves later modes unknown, from
      // a bad number, which drops the whole line.
      std::string_view probe = line;
      while (!probe.empty() && (probe.front() == ' ' || probe.front() == '\t')) probe.remove_prefix(1);
      if (probe.empty() || probe.front() == '\r') break;
      if (!next_number(line, t.ticks[t.known])) {
        ok = false;
        break;
      }
      ++t.known;
    }
    if (!ok || t.known < 4) continue;
    cpus.push_back(t);
  }
  return cpus;
}

// Modes the line did not give are still 0 in the array, so they add nothing to either sum.
CpuTimes cpu_times(const CpuModeTicks& modes) {
  const auto& field = modes.ticks;
  CpuTimes t;
  t.id = modes.id;
  t.idle = add(field[3], field[4]);
  t.busy = add(add(add(field[0], field[1]), add(field[2], field[5])), add(field[6], field[7]));
  return t;
}

std::vector<CpuTimes> parse_cpu_lines(std::string_view stat) {
  std::vector<CpuTimes> cpus;
  for (const CpuModeTicks& modes : parse_cpu_mode_lines(stat)) cpus.push_back(cpu_times(modes));
  return cpus;
}

float usage_between(const CpuTimes& before, const CpuTimes& after, float previous) {
  // With busy going from 100 to 150 and idle from 900 to 1050, the differences are 50 and 150,
  // which gives 25 percent. The subtraction is unsigned, so the comparison must come first.
  const std::uint64_t busy = after.busy >= before.busy ? after.busy - before.busy : after.busy;
  const std::uint64_t idle = after.idle >= before.idle ? after.idle - before.idle : after.idle;
  const long double total = static_cast<long double>(busy) + static_cast<long double>(idle);
  if (total == 0) return previous;
  return static_cast<float>(100.0L * static_cast<long double>(busy) / total);
}

}  // namespace orbel
