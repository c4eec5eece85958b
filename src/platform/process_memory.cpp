#include "platform/process_memory.h"

#include <fstream>
#include <string>

namespace korvane::platform {

namespace {

// The value of one "Key:   value kB" line of /proc/self/status.
long status_kb(const std::string& key) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(key, 0) == 0)
            return std::stol(line.substr(key.size()));
    return -1;
}

}  // namespace

long resident_kb() {
    return status_kb("VmRSS:");
}

long peak_resident_kb() {
    return status_kb("VmHWM:");
}

}  // namespace korvane::platform
