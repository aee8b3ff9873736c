/* Plays NVIDIA's management library for the tests: one device, at the PCI
   slot of the hybrid-nvidia fixture, with fixed figures. With
   FAKE_NVML_INIT_FAILS set its start fails, as on a machine whose driver is
   not loaded. */
#include <stdlib.h>
#include <string.h>

typedef struct {
  unsigned int gpu;
  unsigned int memory;
} Utilization;
typedef struct {
  unsigned long long total;
  unsigned long long free;
  unsigned long long used;
} Memory;

static int the_device;
static int started;
static int starts;

int nvmlInit_v2(void) {
  if (getenv("FAKE_NVML_INIT_FAILS") != NULL) return 9; /* NVML_ERROR_DRIVER_NOT_LOADED */
  started = 1;
  ++starts;
  return 0;
}

int nvmlShutdown(void) {
  if (!started) return 1; /* NVML_ERROR_UNINITIALIZED */
  started = 0;
  return 0;
}

/* For the tests: whether the library is started, and how often it was. */
int fake_nvml_started(void) { return started; }
int fake_nvml_starts(void) { return starts; }

int nvmlDeviceGetHandleByPciBusId_v2(const char* bus_id, void** device) {
  if (!started) return 1; /* NVML_ERROR_UNINITIALIZED */
  if (strcmp(bus_id, "0000:01:00.0") != 0 && strcmp(bus_id, "00000000:01:00.0") != 0) return 6; /* NOT_FOUND */
  *device = &the_device;
  return 0;
}

int nvmlDeviceGetUtilizationRates(void* device, Utilization* use) {
  (void)device;
  use->gpu = 23;
  use->memory = 9;
  return 0;
}

int nvmlDeviceGetClockInfo(void* device, int type, unsigned int* mhz) {
  (void)device;
  *mhz = type == 0 ? 1485 : 6001;
  return 0;
}

int nvmlDeviceGetMaxClockInfo(void* device, int type, unsigned int* mhz) {
  (void)device;
  *mhz = type == 0 ? 1740 : 6001;
  return 0;
}

int nvmlDeviceGetMemoryInfo(void* device, Memory* memory) {
  (void)device;
  memory->total = 4294967296ULL;
  memory->used = 536870912ULL;
  memory->free = memory->total - memory->used;
  return 0;
}

int nvmlDeviceGetTemperature(void* device, int sensor, unsigned int* celsius) {
  (void)device;
  if (sensor != 0) return 3; /* NVML_ERROR_NOT_SUPPORTED */
  *celsius = 57;
  return 0;
}

int nvmlDeviceGetFanSpeed(void* device, unsigned int* percent) {
  (void)device;
  *percent = 41;
  return 0;
}

/* Laptop parts often do not report their draw. */
int nvmlDeviceGetPowerUsage(void* device, unsigned int* milliwatts) {
  (void)device;
  (void)milliwatts;
  return 3; /* NVML_ERROR_NOT_SUPPORTED */
}
