/*
 * Extracts the vendor, the brand text and the clock of each processor from /proc/cpuinfo, whose
 * keys differ between architectures. One pass over the lines collects candidates, and the choice
 * among them waits until the end, so the order of the keys in the text does not matter for vendor
 * and brand. Clocks do depend on order: each belongs to the "processor" line before it.
 */
#include "cpuinfo.h"

#include <charconv>
#include <cmath>
#include <optional>

#include "text_file.h"

namespace orbel {

// Accepts hexadecimal with or without the 0x prefix. Text that is not wholly hexadecimal, or a
// code not listed, comes back trimmed but otherwise unchanged, so the caller still has something
// to show.
std::string arm_implementer_name(std::string_view code) {
  code = sysread::trim(code);
  unsigned value = 0;
  std::string_view digits = code;
  if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) {
    // from_chars does not accept a 0x prefix in base 16: it would read the 0 and stop at the x.
    digits.remove_prefix(2);
  }
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value, 16);
  if (digits.empty() || ec != std::errc() || end != digits.data() + digits.size()) {
    return std::string(code);
  }
  switch (value) {
    case 0x41: return "ARM";
    case 0x42: return "Broadcom";
    case 0x43: return "Cavium";
    case 0x44: return "DEC";
    case 0x46: return "Fujitsu";
    case 0x48: return "HiSilicon";
    case 0x49: return "Infineon";
    case 0x4d: return "Motorola";
    case 0x4e: return "NVIDIA";
    case 0x50: return "APM";
    case 0x51: return "Qualcomm";
    case 0x53: return "Samsung";
    case 0x56: return "Marvell";
    case 0x61: return "Apple";
    case 0x66: return "Faraday";
    case 0x69: return "Intel";
    case 0x6d: return "Microsoft";
    case 0x70: return "Phytium";
    case 0xc0: return "Ampere";
    default: return std::string(code);
  }
}

namespace {

// "2494.224" → 2494; nullopt for anything that is not a plain non-negative number.
std::optional<std::uint64_t> whole_mhz(std::string_view text) {
  text = sysread::trim(text);
  double value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  // from_chars also accepts "inf" and "nan", hence the finite test. The upper bound keeps the cast
  // below within what 64 bits hold; the cast drops the fraction rather than rounding.
  if (!std::isfinite(value) || value < 0 || value >= 1e15) return std::nullopt;
  return static_cast<std::uint64_t>(value);
}

}  // namespace

CpuInfo parse_cpuinfo(std::string_view text) {
  CpuInfo info;
  std::string implementer, model_name, processor_text, hardware;
  std::optional<unsigned> current;  // the "processor" block we are in
  for (const std::string_view line : sysread::Lines(text)) {

    const auto colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    // Keys are padded with tabs ("model name\t: ..."); case matters, since
    // "processor" numbers a block and "Processor" names the chip.
    const std::string_view key = sysread::trim(line.substr(0, colon));
    const std::string_view value = sysread::trim(line.substr(colon + 1));

    if (key == "processor") {
      const auto n = sysread::parse_u64(value);
      // A number that cannot be read clears the current block, so a clock that follows is dropped
      // instead of being credited to the processor before.
      current = n && *n <= 0xffffffffu ? std::optional<unsigned>(static_cast<unsigned>(*n))
                                       : std::nullopt;
    } else if (key == "vendor_id") {
      // The first non-empty value wins here and in the similar branches below, as the same key
      // comes back in each processor's block.
      if (info.vendor_id.empty()) info.vendor_id = value;
    } else if (key == "CPU implementer") {
      if (implementer.empty()) implementer = value;
    } else if (key == "model name") {
      if (model_name.empty()) model_name = value;
    } else if (key == "Processor") {
      if (processor_text.empty()) processor_text = value;
    } else if (key == "Hardware") {
      if (hardware.empty()) hardware = value;
    } else if (key == "cpu MHz") {
      const auto mhz = whole_mhz(value);
      // A clock outside a numbered block is ignored, and emplace keeps the first one if a
      // processor number is repeated.
      if (current && mhz) info.mhz.emplace(*current, *mhz);
    }
  }
  // The implementer code is a fallback: a vendor_id given in the text is not replaced.
  if (info.vendor_id.empty() && !implementer.empty()) info.vendor_id = arm_implementer_name(implementer);
  // The brand is empty when none of the three keys had a value.
  info.brand = !model_name.empty() ? model_name : !processor_text.empty() ? processor_text : hardware;
  return info;
}

}  // namespace orbel
