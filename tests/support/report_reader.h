// Reading the run-time error report back in tests: its lines, its
// addresses, and the functions that addr2line finds for them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace dicionario::testing {

// Whether the program was built with a sanitizer, which owns the fault
// signals and the address space.
#if defined(DICIONARIO_SANITIZED) || defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
inline constexpr bool built_with_sanitizers = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || \
    __has_feature(memory_sanitizer) || __has_feature(undefined_behavior_sanitizer)
inline constexpr bool built_with_sanitizers = true;
#else
inline constexpr bool built_with_sanitizers = false;
#endif
#else
inline constexpr bool built_with_sanitizers = false;
#endif

// Whether the program runs on malloc and free instead of its own allocator.
#if defined(DICIONARIO_SYSTEM_ALLOCATOR)
inline constexpr bool built_on_system_allocator = true;
#else
inline constexpr bool built_on_system_allocator = false;
#endif

// The path of the test-only program fault_probe, set by the build.
std::string fault_probe_path();

struct Report {
    bool well_formed = false;  // every line in its place, nothing else
    unsigned number = 0;
    std::uint64_t address = 0;             // the reported position
    std::vector<std::uint64_t> backtrace;  // the return positions, innermost first
};

// Parses `text`, which must hold one report and nothing else.
Report read_report(std::string_view text);

// The function that holds each address, as `addr2line -f -C` names it;
// where functions were inlined there, the one they were inlined into,
// whose activation the address belongs to. Return positions are looked up
// one byte back, inside the call.
std::vector<std::string> functions_at(const std::string& binary,
                                      const std::vector<std::uint64_t>& addresses);

// The functions of a report's return positions, innermost first.
std::vector<std::string> backtrace_functions(const std::string& binary, const Report& report);

// The calls that were waiting, innermost first, as the source makes them:
// for each return position, the functions inlined there, then the function
// of its activation. The chain is the same whether or not the build
// inlined a call, so a test of the calls holds for every build.
std::vector<std::string> backtrace_call_chain(const std::string& binary, const Report& report);

}  // namespace dicionario::testing
