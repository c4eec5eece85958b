#pragma once
// What the machine offers, for sizing caches.

#include <cstdint>

namespace korvane::platform {

// Physical memory of the machine in bytes, or 0 when it cannot be read.
std::uint64_t physical_memory_bytes();

}  // namespace korvane::platform
