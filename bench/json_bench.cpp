// Writing speed of the records' JSON. The largest case is an all_sys_info
// answer with ~500 processes, each with its command line and environment,
// as the views once asked every second (they now ask top_processes).
#include <benchmark/benchmark.h>

#include <string>

#include "local_machine.h"
#include "records_json.h"

namespace {

using namespace orbel;

// Every value is fixed or computed from pid, so the same pid gives the same entry on every run and
// timings stay comparable between builds.
ProcessEntry make_process(std::uint32_t pid) {
  ProcessEntry p;
  // The name follows pid % 3 while the command line follows pid % 4, so the two are independent:
  // pid 3 is a WebKitWebProcess with a command line, pid 12 has the same name and none.
  p.name = pid % 3 == 0 ? "WebKitWebProcess" : pid % 3 == 1 ? "kworker/u16:3-events_unbound" : "gnome-shell";
  if (pid % 4 != 0) {  // a quarter are kernel threads: no command line or environment
    p.cmd = {"/usr/lib/x86_64-linux-gnu/webkitgtk-6.0/WebKitWebProcess", "--type=renderer",
             "--enable-features=SharedArrayBuffer", std::to_string(pid), "--lang=es-ES"};
    p.exe = "/usr/lib/x86_64-linux-gnu/webkitgtk-6.0/WebKitWebProcess";
    p.environ = {"HOME=/home/ana", "LANG=es_ES.UTF-8", "PATH=/usr/local/bin:/usr/bin:/bin:/usr/games",
                 "XDG_RUNTIME_DIR=/run/user/1000", "DBUS_SESSION_BUS_ADDRESS=unix:path=/run/user/1000/bus",
                 "DISPLAY=:0", "WAYLAND_DISPLAY=wayland-0", "XDG_SESSION_TYPE=wayland", "SHELL=/bin/bash",
                 "USER=ana", "LOGNAME=ana", "DESKTOP_SESSION=gnome", "XDG_CURRENT_DESKTOP=GNOME",
                 "GDMSESSION=gnome", "SSH_AUTH_SOCK=/run/user/1000/keyring/ssh", "TERM=xterm-256color",
                 "COLORTERM=truecolor", "EDITOR=vim", "PWD=/home/ana/proyectos/orbel", "SHLVL=1"};
    p.cwd = "/home/ana/proyectos/orbel";
    p.root = "/";
    p.user_id = p.effective_user_id = p.group_id = p.effective_group_id = "1000";
  }
  p.pid = pid;
  // The sum is done in 32-bit unsigned arithmetic, which is ample for the pids up to 500 used
  // here: pid 500 gives 106905600.
  p.memory = 104857600 + pid * 4096;
  p.virtual_memory = 2147483648ull + pid;
  p.parent = 1;
  p.status = ProcessState{ProcessState::Kind::Sleep, 0};
  p.start_time = 1700000000 + pid;
  p.run_time = 3600 + pid;
  // Cycles through 37 values from 0 to about 3.6, so the writer meets many different fractions:
  // pid 36 gives about 3.6 and pid 37 gives 0 again.
  p.cpu_usage = 0.1f * static_cast<float>(pid % 37);
  p.disk_usage = {123456789, 4096, 987654321, 8192};
  p.session_id = 2;
  return p;
}

// The process count sets the size of the answer; the eight processors, two disks, two networks and
// six sensors stay the same. With 0 the process list is left empty, which BM_ProcessorReport uses
// to get the processors alone.
SystemReport realistic_report(std::size_t processes) {
  SystemReport r;
  r.identity = {"orbel-laptop", "6.1.0-18-amd64", "12", "Debian GNU/Linux"};
  r.memory = {16710123520, 6596542464, 8589930496, 397930496};
  for (int i = 0; i < 8; ++i) {
    r.cpus.push_back({"CPU " + std::to_string(i + 1), 2800, 6.6069846f + static_cast<float>(i), "GenuineIntel",
                      "11th Gen Intel(R) Core(TM) i7-1165G7 @ 2.80GHz"});
  }
  r.disks.push_back({DiskType::ssd(), "SYSTEM", "ext4", "/", 510770802688, 251636232192, false});
  r.disks.push_back({DiskType::unknown(-1), "USB", "vfat", "/media/ana/USB", 31992053760, 1234567, true});
  NetworkEntry n;
  n.interface_name = "wlp0s20f3";
  n.total_received = 987654321;
  n.total_transmitted = 123456789;
  n.mac_address = {0x3c, 0x0a, 0xf3, 0x4e, 0xb2, 0x07};
  r.networks = {n, n};
  for (int i = 0; i < 6; ++i) r.components.push_back({45.5f + static_cast<float>(i), 45.5f, 100.0f, "CPU Core 0"});
  for (std::uint32_t pid = 1; pid <= processes; ++pid) r.processes.push_back(make_process(pid));
  return r;
}

// Each iteration writes the answer into a fresh string, as the service does;
// returns the answer's size.
template <typename T>
std::size_t write_fresh(benchmark::State& state, const T& value) {
  std::size_t bytes = 0;
  for (auto _ : state) {
    const std::string out = to_json(value);
    bytes = out.size();
    // Makes the compiler treat the text as used, so it can't drop the writing as dead work.
    benchmark::DoNotOptimize(out.data());
  }
  // The value doesn't change during the loop, so the last size stands for each iteration and the
  // product is the total written.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
  return bytes;
}

void BM_AllSysInfo500(benchmark::State& state) {
  // Built before the loop, so making the 500 entries is not timed.
  const SystemReport report = realistic_report(500);
  std::string out;
  for (auto _ : state) {
    // Empties the text but in practice keeps its storage, so after the first pass this measures
    // the writing without the string's growth, unlike write_fresh.
    out.clear();
    JsonWriter w(out);
    write_json(w, report);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * out.size()));
  state.counters["answer_bytes"] = static_cast<double>(out.size());
}
BENCHMARK(BM_AllSysInfo500)->Unit(benchmark::kMicrosecond);

// The same into a fresh string each time, as the service does.
void BM_AllSysInfo500FreshString(benchmark::State& state) {
  // The temporary report lives until write_fresh returns, and it is built before the timed loop
  // starts.
  write_fresh(state, realistic_report(500));
}
BENCHMARK(BM_AllSysInfo500FreshString)->Unit(benchmark::kMicrosecond);

void BM_ProcessorReport(benchmark::State& state) {
  write_fresh(state, ProcessorReport{realistic_report(0).cpus});
}
BENCHMARK(BM_ProcessorReport);

// This machine's own snapshot, whatever it holds.
void BM_ThisMachine(benchmark::State& state) {
  const auto provider = make_machine_provider(MachineRoots{});
  MachineProvider& machine = *provider;
  // The machine is read once, ahead of the loop: the refreshes come before the getters, and only
  // the writing of the resulting report is timed.
  machine.refresh_memory();
  machine.refresh_processors();
  machine.refresh_processes(ProcessRefresh::Everything);
  SystemReport report;
  report.cpus = machine.processors();
  machine.copy_processes(report.processes);
  report.disks = machine.disks();
  report.networks = machine.networks();
  report.components = machine.sensors();
  const std::size_t bytes = write_fresh(state, report);
  // Results differ with the machine's load, so the process count and answer size are reported
  // beside the time to make it interpretable.
  state.counters["processes"] = static_cast<double>(report.processes.size());
  state.counters["answer_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_ThisMachine)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
