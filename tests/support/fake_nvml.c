/* Plays NVIDIA's management library for the tests: one device, at the PCI
   slot of the hybrid-nvidia fixture, with fixed figures, and two processes
   on it: 7001 with a compute and a graphics context, busy; 7002 with a
   graphics context whose memory the driver does not tell, idle. With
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

/* Per process. */

typedef struct {
  unsigned int pid;
  unsigned long long usedGpuMemory;
  unsigned int gpuInstanceId;
  unsigned int computeInstanceId;
} ProcessInfo;
typedef struct {
  unsigned int pid;
  unsigned long long timeStamp;
  unsigned int smUtil;
  unsigned int memUtil;
  unsigned int encUtil;
  unsigned int decUtil;
} ProcessSample;

#define INSUFFICIENT_SIZE 7
#define NOT_AVAILABLE (~0ULL)

int nvmlDeviceGetCount_v2(unsigned int* count) {
  if (!started) return 1;
  *count = 1;
  return 0;
}

int nvmlDeviceGetHandleByIndex_v2(unsigned int index, void** device) {
  if (!started) return 1;
  if (index != 0) return 2; /* NVML_ERROR_INVALID_ARGUMENT */
  *device = &the_device;
  return 0;
}

static int list(const ProcessInfo* from, unsigned int n, unsigned int* count, ProcessInfo* infos) {
  if (*count < n) {
    *count = n;
    return INSUFFICIENT_SIZE;
  }
  memcpy(infos, from, n * sizeof *from);
  *count = n;
  return 0;
}

int nvmlDeviceGetComputeRunningProcesses_v3(void* device, unsigned int* count, ProcessInfo* infos) {
  static const ProcessInfo compute[] = {{7001, 805306368ULL, 0, 0}};
  (void)device;
  return list(compute, 1, count, infos);
}

int nvmlDeviceGetGraphicsRunningProcesses_v3(void* device, unsigned int* count, ProcessInfo* infos) {
  static const ProcessInfo graphics[] = {{7001, 805306368ULL, 0, 0}, {7002, NOT_AVAILABLE, 0, 0}};
  (void)device;
  return list(graphics, 2, count, infos);
}

/* Two samples of 7001 after any time asked: SM 40 % and 60 %, a little
   encoding and decoding. */
int nvmlDeviceGetProcessUtilization(void* device, ProcessSample* samples, unsigned int* count,
                                    unsigned long long last_seen) {
  (void)device;
  if (samples == 0 || *count < 2) {
    *count = 2;
    return INSUFFICIENT_SIZE;
  }
  samples[0] = (ProcessSample){7001, last_seen + 1, 40, 12, 10, 0};
  samples[1] = (ProcessSample){7001, last_seen + 2, 60, 12, 0, 5};
  *count = 2;
  return 0;
}
