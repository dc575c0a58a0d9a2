// The chain of activations as the build keeps it: every function keeps a
// frame (see cmake/frame_flags.cmake), and each frame holds, at a place
// that the target's ABI fixes, a link to the frame of its caller and the
// return address into that caller. A frame here is what
// __builtin_frame_address(0) gives in that function. The report's
// backtrace walks this chain, and an error raised in a routine names the
// frame of that routine's caller.
//
//   target    link to the caller's frame    return address into the caller
//   x86-64    frame + 0                     frame + 8
//   arm64     frame + 0                     frame + 8, with pointer
//                                           authentication bits in it
//   riscv64   frame - 16                    frame - 8
//   ppc64     frame + 0 (the back chain)    caller's frame + 16 (the link
//                                           register save word)
//   s390x     frame + 0 (the back chain,    frame + 112 (the save slot of
//             kept by -mbackchain)          r14)
//
// On ppc64 a function saves its return address in its caller's frame. On
// s390x __builtin_frame_address(0) is the stack pointer the function was
// entered with, where the caller's frame begins: the function saves its
// registers there, in the caller's register save area.
#pragma once

#include <cstddef>
#include <cstring>

namespace dicionario {

namespace frame_layout {

#if defined(__x86_64__) || defined(__aarch64__)
inline constexpr std::ptrdiff_t caller_link = 0;
inline constexpr std::ptrdiff_t return_address = 8;
inline constexpr bool return_address_in_caller = false;
#elif defined(__riscv) && __riscv_xlen == 64
inline constexpr std::ptrdiff_t caller_link = -16;
inline constexpr std::ptrdiff_t return_address = -8;
inline constexpr bool return_address_in_caller = false;
#elif defined(__powerpc64__) && defined(_CALL_ELF) && _CALL_ELF == 2
inline constexpr std::ptrdiff_t caller_link = 0;
inline constexpr std::ptrdiff_t return_address = 16;
inline constexpr bool return_address_in_caller = true;
#elif defined(__s390x__)
inline constexpr std::ptrdiff_t caller_link = 0;
inline constexpr std::ptrdiff_t return_address = 112;
inline constexpr bool return_address_in_caller = false;
#else
#error "the frame records of this target are not known: add them to runtime/frames.h"
#endif

// Every frame lies at least this aligned.
inline constexpr std::size_t frame_alignment = alignof(void*);

inline const void* word_at(const void* frame, std::ptrdiff_t offset) noexcept {
    const void* word = nullptr;
    std::memcpy(&word, static_cast<const char*>(frame) + offset, sizeof word);
    return word;
}

}  // namespace frame_layout

// The frame of the activation that called the one whose frame is `frame`.
inline const void* caller_frame_of(const void* frame) noexcept {
    return frame_layout::word_at(frame, frame_layout::caller_link);
}

// A code address as the processor keeps it in a frame, without the bits
// that are not part of the address: on arm64 with pointer authentication
// (-mbranch-protection), the signature in the high bits. XPACLRI strips it
// where the processor has the feature and leaves the value alone where it
// has not.
inline const void* code_address(const void* address) noexcept {
#if defined(__aarch64__)
    register const void* link asm("x30") = address;
    asm("hint #7" : "+r"(link));  // xpaclri
    return link;
#else
    return address;
#endif
}

// The return address into the caller of the activation whose frame is
// `frame`, stripped as code_address does.
inline const void* return_address_of(const void* frame) noexcept {
    const void* holder = frame_layout::return_address_in_caller ? caller_frame_of(frame) : frame;
    return code_address(frame_layout::word_at(holder, frame_layout::return_address));
}

}  // namespace dicionario
