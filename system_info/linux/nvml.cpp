#include "nvml.h"

#include <dlfcn.h>

#include "physical_range.h"

namespace orbel {

namespace {

// The few declarations of NVML's public API this program calls.
using nvmlReturn_t = int;
constexpr nvmlReturn_t NVML_SUCCESS = 0;
struct nvmlDevice_st;
using nvmlDevice_t = nvmlDevice_st*;
struct nvmlUtilization_t {
  unsigned int gpu;
  unsigned int memory;
};
struct nvmlMemory_t {
  unsigned long long total;
  unsigned long long free;
  unsigned long long used;
};
constexpr int NVML_CLOCK_GRAPHICS = 0;
constexpr int NVML_TEMPERATURE_GPU = 0;

template <typename T>
T symbol(void* handle, const char* name) {
  return reinterpret_cast<T>(dlsym(handle, name));
}

}  // namespace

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
};

std::unique_ptr<NvmlLibrary> NvmlLibrary::open(const std::string& path) {
  auto api = std::make_unique<Api>();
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
  if (api->init == nullptr || api->shutdown == nullptr || api->handle_by_bus_id == nullptr ||
      api->init() != NVML_SUCCESS) {
    // Never started (or not the library we know): nothing of it is in use.
    dlclose(api->handle);
    return nullptr;
  }
  return std::unique_ptr<NvmlLibrary>(new NvmlLibrary(std::move(api)));
}

NvmlLibrary::NvmlLibrary(std::unique_ptr<Api> api) : api_(std::move(api)) {}

NvmlLibrary::~NvmlLibrary() {
  // Stops the library's own threads and lets go of the driver before the
  // code goes.
  api_->shutdown();
  dlclose(api_->handle);
}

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
  if (api_->max_clock && api_->max_clock(device, NVML_CLOCK_GRAPHICS, &value) == NVML_SUCCESS && value > 0 &&
      is_real_mhz(value)) {
    out.max_clock = value;
  }
  if (nvmlMemory_t memory{};
      api_->memory && api_->memory(device, &memory) == NVML_SUCCESS && memory.used <= memory.total) {
    out.memory_used = memory.used;
    out.memory_total = memory.total;
  }
  if (api_->temperature && api_->temperature(device, NVML_TEMPERATURE_GPU, &value) == NVML_SUCCESS &&
      value <= kMaxMillidegrees / 1000) {
    out.temperature = value;
  }
  // NVML gives the fan as a share of its full speed only.
  if (api_->fan_speed && api_->fan_speed(device, &value) == NVML_SUCCESS && value <= 100) out.fan_percent = value;
  if (api_->power && api_->power(device, &value) == NVML_SUCCESS &&
      std::uint64_t{value} * 1000 <= kMaxMicrowatts) {
    out.power = value / 1000.0;
  }
}

}  // namespace orbel
