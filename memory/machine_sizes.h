// The cache line that the prefetch asks for, line by line: x86-64's. The
// page and the huge page are the running system's instead, and come from
// the region source (region_supply.h), which in the program asks the system
// (system_regions.h).
#pragma once

#include <cstddef>

namespace dicionario {

inline constexpr std::size_t cache_line_size = 64;

}  // namespace dicionario
