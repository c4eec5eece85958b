#pragma once
// This process's memory as the kernel counts it (/proc/self/status), for the
// figures of the measuring probe and the benchmarks. Any thread.

namespace korvane::platform {

// Resident memory now (VmRSS), in kB; -1 when unknown.
long resident_kb();
// Peak resident memory so far (VmHWM), in kB; -1 when unknown.
long peak_resident_kb();

}  // namespace korvane::platform
