// The sizes of the machine that memory/ lays its memory out for, named here
// once: the page that the system maps in, the huge page that can back a
// whole region, and the cache line that the prefetch asks for. These are
// x86-64's; memory/ takes them from nowhere else.
#pragma once

#include <cstddef>

namespace dicionario {

inline constexpr std::size_t page_size = 4096;
inline constexpr std::size_t huge_page_size = std::size_t{2} << 20U;
inline constexpr std::size_t cache_line_size = 64;

}  // namespace dicionario
