// What hardware can physically report. A figure outside these is a broken
// or hostile reading and counts as unknown.
#pragma once

#include <cstdint>

namespace orbel {

// Millidegrees Celsius: nothing a sensor meets lies outside −60…250 °C.
inline constexpr std::int64_t kMinMillidegrees = -60'000;
inline constexpr std::int64_t kMaxMillidegrees = 250'000;

// No processor or GPU core runs above 100 GHz.
inline constexpr std::uint64_t kMaxMhz = 100'000;
inline bool is_real_mhz(std::uint64_t mhz) { return mhz <= kMaxMhz; }

// No cooling fan turns faster than this.
inline constexpr std::uint64_t kMaxRpm = 100'000;

// No single graphics card draws 5 kW.
inline constexpr std::uint64_t kMaxMicrowatts = 5'000'000'000;

}  // namespace orbel
