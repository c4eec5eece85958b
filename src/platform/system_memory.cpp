/*
 * Gets the total from one call on Windows, elsewhere as page count times page size.
 */
#include "platform/system_memory.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace korvane::platform {

std::uint64_t physical_memory_bytes() {
#ifdef _WIN32
    MEMORYSTATUSEX status{};
    // Windows requires the size set before the call, which fails otherwise.
    status.dwLength = sizeof status;
    return GlobalMemoryStatusEx(&status) ? status.ullTotalPhys : 0;
#else
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long page_size = sysconf(_SC_PAGESIZE);
    // sysconf gives -1 on failure, which the casts below would make huge.
    if (pages <= 0 || page_size <= 0)
        return 0;
    // Widened first: 1,048,576 pages of 4,096 bytes overflow a 32-bit long.
    return static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(page_size);
#endif
}

}  // namespace korvane::platform
