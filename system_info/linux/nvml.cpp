/*
 * Loads NVML at run time, resolves its functions into a table of pointers and reads device and
 * per-process figures through them. open() yields an object only once the library has started, and
 * the destructor undoes both steps, so the reading methods can rely on a running library.
 * Functions that open() does not insist on may be null and are tested before they are called.
 * Figures that fail or are out of range are left unset, so one bad figure does not spoil the
 * others.
 */
#include "nvml.h"

#include <dlfcn.h>

#include <algorithm>
#include <array>
#include <vector>

#include "physical_range.h"

namespace orbel {

namespace {

// The few declarations of NVML's public API this program calls.
using nvmlReturn_t = int;
constexpr nvmlReturn_t NVML_SUCCESS = 0;
struct nvmlDevice_st;
using nvmlDevice_t = nvmlDevice_st*;
// NVML fills this and the structs below through pointers, so field order and types must stay as
// its C API has them, unused fields included.
struct nvmlUtilization_t {
  unsigned int gpu;
  unsigned int memory;
};
struct nvmlMemory_t {
  unsigned long long total;
  unsigned long long free;
  unsigned long long used;
};
// The library writes an array of these. The two instance ids are not read here, but they are part
// of each element's size; without them every element after the first would be misread.
struct nvmlProcessInfo_t {
  unsigned int pid;
  unsigned long long usedGpuMemory;
  unsigned int gpuInstanceId;
  unsigned int computeInstanceId;
};
struct nvmlProcessUtilizationSample_t {
  unsigned int pid;
  unsigned long long timeStamp;
  unsigned int smUtil;
  unsigned int memUtil;
  unsigned int encUtil;
  unsigned int decUtil;
};
constexpr nvmlReturn_t NVML_ERROR_INSUFFICIENT_SIZE = 7;
constexpr unsigned long long NVML_VALUE_NOT_AVAILABLE = ~0ULL;
constexpr int NVML_CLOCK_GRAPHICS = 0;
constexpr int NVML_TEMPERATURE_GPU = 0;

// dlsym gives null for a name the library lacks. The cast checks nothing: the pointer's type in
// Api must match the C function's signature.
template <typename T>
T symbol(void* handle, const char* name) {
  return reinterpret_cast<T>(dlsym(handle, name));
}

}  // namespace

// The pointers lead into the loaded library and are valid only until handle is closed.
struct NvmlLibrary::Api {
  void* handle = nullptr;
  nvmlReturn_t (*init)() = nullptr;
  nvmlReturn_t (*shutdown)() = nullptr;
  nvmlReturn_t (*handle_by_bus_id)(const char*, nvmlDevice_t*) = nullptr;
  nvmlReturn_t (*utilization)(nvmlDevice_t, nvmlUtilization_t*) = nullptr;
  nvmlReturn_t (*clock)(nvmlDevice_t, int, unsigned int*) = nullptr;
  nvmlReturn_t (*max_clock)(nvmlDevice_t, int, unsigned int*) = nullptr;
  nvmlReturn_t (*memory)(nvmlDevice_t, nvmlMemory_t*) = nullptr;
  nvmlReturn_t (*temperature)(nvmlDevice_t, int, unsigned int*) = nullptr;
  nvmlReturn_t (*fan_speed)(nvmlDevice_t, unsigned int*) = nullptr;
  nvmlReturn_t (*power)(nvmlDevice_t, unsigned int*) = nullptr;
  // Per process.
  nvmlReturn_t (*device_count)(unsigned int*) = nullptr;
  nvmlReturn_t (*handle_by_index)(unsigned int, nvmlDevice_t*) = nullptr;
  nvmlReturn_t (*compute_processes)(nvmlDevice_t, unsigned int*, nvmlProcessInfo_t*) = nullptr;
  nvmlReturn_t (*graphics_processes)(nvmlDevice_t, unsigned int*, nvmlProcessInfo_t*) = nullptr;
  nvmlReturn_t (*process_utilization)(nvmlDevice_t, nvmlProcessUtilizationSample_t*, unsigned int*,
                                      unsigned long long) = nullptr;
};

std::unique_ptr<NvmlLibrary> NvmlLibrary::open(const std::string& path) {
  auto api = std::make_unique<Api>();
  // RTLD_NOW binds the library's own symbols at load, so an unresolved one fails here and not in a
  // later call. RTLD_LOCAL keeps its names from serving other libraries.
  api->handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (api->handle == nullptr) return nullptr;
  void* h = api->handle;
  api->init = symbol<decltype(api->init)>(h, "nvmlInit_v2");
  api->shutdown = symbol<decltype(api->shutdown)>(h, "nvmlShutdown");
  api->handle_by_bus_id = symbol<decltype(api->handle_by_bus_id)>(h, "nvmlDeviceGetHandleByPciBusId_v2");
  api->utilization = symbol<decltype(api->utilization)>(h, "nvmlDeviceGetUtilizationRates");
  api->clock = symbol<decltype(api->clock)>(h, "nvmlDeviceGetClockInfo");
  api->max_clock = symbol<decltype(api->max_clock)>(h, "nvmlDeviceGetMaxClockInfo");
  api->memory = symbol<decltype(api->memory)>(h, "nvmlDeviceGetMemoryInfo");
  api->temperature = symbol<decltype(api->temperature)>(h, "nvmlDeviceGetTemperature");
  api->fan_speed = symbol<decltype(api->fan_speed)>(h, "nvmlDeviceGetFanSpeed");
  api->power = symbol<decltype(api->power)>(h, "nvmlDeviceGetPowerUsage");
  api->device_count = symbol<decltype(api->device_count)>(h, "nvmlDeviceGetCount_v2");
  api->handle_by_index = symbol<decltype(api->handle_by_index)>(h, "nvmlDeviceGetHandleByIndex_v2");
  api->compute_processes = symbol<decltype(api->compute_processes)>(h, "nvmlDeviceGetComputeRunningProcesses_v3");
  api->graphics_processes = symbol<decltype(api->graphics_processes)>(h, "nvmlDeviceGetGraphicsRunningProcesses_v3");
  api->process_utilization = symbol<decltype(api->process_utilization)>(h, "nvmlDeviceGetProcessUtilization");
  // init comes last in the chain, so it runs only when shutdown is there to match it. After a
  // failed init the library is closed without a shutdown call.
  if (api->init == nullptr || api->shutdown == nullptr || api->handle_by_bus_id == nullptr ||
      api->init() != NVML_SUCCESS) {
    // Never started (or not the library we know): nothing of it is in use.
    dlclose(api->handle);
    return nullptr;
  }
  // The constructor is private, which std::make_unique could not call.
  return std::unique_ptr<NvmlLibrary>(new NvmlLibrary(std::move(api)));
}

NvmlLibrary::NvmlLibrary(std::unique_ptr<Api> api) : api_(std::move(api)) {}

NvmlLibrary::~NvmlLibrary() {
  // Stops the library's own threads and lets go of the driver before the
  // code goes.
  api_->shutdown();
  dlclose(api_->handle);
}

// An unknown slot returns before anything is written, so `out` keeps what it held. `value` is
// shared by several queries and is looked at only after its own call has succeeded.
void NvmlLibrary::read(const std::string& pci_slot, GpuReadings& out) const {
  nvmlDevice_t device = nullptr;
  if (api_->handle_by_bus_id(pci_slot.c_str(), &device) != NVML_SUCCESS) return;
  unsigned int value = 0;
  if (nvmlUtilization_t use{}; api_->utilization && api_->utilization(device, &use) == NVML_SUCCESS && use.gpu <= 100) {
    out.load = use.gpu;
  }
  if (api_->clock && api_->clock(device, NVML_CLOCK_GRAPHICS, &value) == NVML_SUCCESS && is_real_mhz(value)) {
    out.clock = value;
  }
  // A maximum of 0 is refused outright, while for the current clock is_real_mhz alone decides.
  if (api_->max_clock && api_->max_clock(device, NVML_CLOCK_GRAPHICS, &value) == NVML_SUCCESS && value > 0 &&
      is_real_mhz(value)) {
    out.max_clock = value;
  }
  // Used and total are set as a pair or not at all, and a pair with more used than total is
  // dropped.
  if (nvmlMemory_t memory{};
      api_->memory && api_->memory(device, &memory) == NVML_SUCCESS && memory.used <= memory.total) {
    out.memory_used = memory.used;
    out.memory_total = memory.total;
  }
  // NVML gives whole degrees Celsius, so the bound in thousandths is divided to match.
  if (api_->temperature && api_->temperature(device, NVML_TEMPERATURE_GPU, &value) == NVML_SUCCESS &&
      value <= kMaxMillidegrees / 1000) {
    out.temperature = value;
  }
  // NVML gives the fan as a share of its full speed only.
  if (api_->fan_speed && api_->fan_speed(device, &value) == NVML_SUCCESS && value <= 100) out.fan_percent = value;
  // NVML gives milliwatts. 215500 is compared as 215500000 microwatts and stored as 215.5 watts;
  // the product is formed in 64 bits because it can exceed 32.
  if (api_->power && api_->power(device, &value) == NVML_SUCCESS &&
      std::uint64_t{value} * 1000 <= kMaxMicrowatts) {
    out.power = value / 1000.0;
  }
}

namespace {

// The processes a device lists, first asked with room for a few; the list can
// grow between the two calls, hence the spare room.
std::vector<nvmlProcessInfo_t> listed_processes(nvmlReturn_t (*list)(nvmlDevice_t, unsigned int*, nvmlProcessInfo_t*),
                                                nvmlDevice_t device) {
  std::vector<nvmlProcessInfo_t> infos(16);
  // `count` goes in as the room available and comes back as the number of processes. If 40 are
  // reported as too many for 16, the second try has room for 56. A null `list`, another error or a
  // second shortage gives an empty list.
  for (int attempt = 0; list != nullptr && attempt < 2; ++attempt) {
    unsigned int count = static_cast<unsigned int>(infos.size());
    const nvmlReturn_t r = list(device, &count, infos.data());
    if (r == NVML_SUCCESS) {
      infos.resize(std::min<std::size_t>(count, infos.size()));
      return infos;
    }
    if (r != NVML_ERROR_INSUFFICIENT_SIZE || count > 65536) break;
    infos.resize(count + 16);
  }
  return {};
}

}  // namespace

std::map<std::uint32_t, NvmlLibrary::ProcessFigures> NvmlLibrary::read_processes(
    std::optional<unsigned long long> since_us) const {
  std::map<std::uint32_t, ProcessFigures> out;
  unsigned int devices = 0;
  if (!api_->device_count || !api_->handle_by_index || api_->device_count(&devices) != NVML_SUCCESS) return out;
  for (unsigned int i = 0; i < devices && i < 64; ++i) {
    nvmlDevice_t device = nullptr;
    if (api_->handle_by_index(i, &device) != NVML_SUCCESS) continue;
    // A process with both a compute and a graphics context is listed twice,
    // each time with all it holds on the device.
    std::map<std::uint32_t, std::optional<std::uint64_t>> held;
    for (const auto list : {api_->compute_processes, api_->graphics_processes}) {
      for (const nvmlProcessInfo_t& info : listed_processes(list, device)) {
        // The entry is made even when the memory is not available, so the process still counts as
        // listed, with its bytes empty.
        std::optional<std::uint64_t>& bytes = held[info.pid];
        // The larger of the two listings is taken, not their sum: 300 MB listed twice stays 300
        // MB.
        if (info.usedGpuMemory != NVML_VALUE_NOT_AVAILABLE) bytes = std::max<std::uint64_t>(bytes.value_or(0), info.usedGpuMemory);
      }
    }
    // Engine shares per sample; a listed process without samples in the span was idle.
    std::map<std::uint32_t, double> usage;
    // Without a start time `usage` stays empty and the result carries memory only.
    if (since_us) {
      for (const auto& [pid, bytes] : held) usage[pid] = 0.0;
      unsigned int count = 0;
      std::vector<nvmlProcessUtilizationSample_t> samples;
      // The call without a buffer asks for the size, so "insufficient size" is the answer that
      // goes on. Any other answer leaves no samples, and the listed processes stay at 0.
      if (api_->process_utilization &&
          api_->process_utilization(device, nullptr, &count, *since_us) == NVML_ERROR_INSUFFICIENT_SIZE &&
          count > 0 && count <= 65536) {
        samples.resize(count);
        // A failed second call sets the count to 0, so the resize below discards the zeroed
        // samples.
        if (api_->process_utilization(device, samples.data(), &count, *since_us) != NVML_SUCCESS) count = 0;
        samples.resize(std::min<std::size_t>(count, samples.size()));
      }
      // Each engine class averaged over the process's samples; the busiest counts.
      std::map<std::uint32_t, std::array<double, 4>> sums;  // sm, enc, dec, samples
      for (const nvmlProcessUtilizationSample_t& s : samples) {
        // One share above 100 drops the whole sample, so it doesn't enter the divisor either.
        if (s.smUtil > 100 || s.encUtil > 100 || s.decUtil > 100) continue;
        auto& sum = sums[s.pid];
        sum[0] += s.smUtil;
        sum[1] += s.encUtil;
        sum[2] += s.decUtil;
        sum[3] += 1;
      }
      // All three sums share one divisor, so the largest sum is also the largest average. Samples
      // with sm 40 and 20 and enc 90 and 0 average 30 and 45, which gives 45. The divisor is at
      // least 1, since an entry arises only with a sample. A process seen only in samples is added
      // here too.
      for (const auto& [pid, sum] : sums) usage[pid] = std::max({sum[0], sum[1], sum[2]}) / sum[3];
    }
    for (const auto& [pid, bytes] : held) {
      ProcessFigures& figures = out[pid];
      // Memory adds up over the devices: 200 MB on one and 100 MB on another make 300 MB. It stays
      // empty if no device gave a figure.
      if (bytes) figures.memory = figures.memory.value_or(0) + *bytes;
    }
    for (const auto& [pid, share] : usage) {
      ProcessFigures& figures = out[pid];
      // Shares are not added over the devices: 30 on one and 70 on another give 70.
      figures.usage = std::min(100.0, std::max(figures.usage.value_or(0.0), share));
    }
  }
  return out;
}

}  // namespace orbel
