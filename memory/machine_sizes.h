// The cache line of the target that memory/ is built for, which the
// prefetch asks for line by line. It is fixed when the program is built;
// the page and the huge page are the running system's instead, and come
// from the region source (region_supply.h), which in the program asks the
// system (system_regions.h).
//
// The line is the one that the target's processors fetch: 64 bytes on
// x86-64, on the arm64 cores Linux runs on (the Cortex-A and Neoverse
// lines) and on riscv64; 128 on POWER; 256 on IBM Z.
#pragma once

#include <cstddef>

namespace dicionario {

#if defined(__x86_64__) || defined(__aarch64__) || (defined(__riscv) && __riscv_xlen == 64)
inline constexpr std::size_t cache_line_size = 64;
#elif defined(__powerpc64__)
inline constexpr std::size_t cache_line_size = 128;
#elif defined(__s390x__)
inline constexpr std::size_t cache_line_size = 256;
#else
#error "memory/machine_sizes.h: the cache line of this architecture is not written here"
#endif

}  // namespace dicionario
