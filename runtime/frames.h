// The chain of activations as the build keeps it: every function keeps a
// frame pointer (see CMakeLists.txt), and each frame starts with a record of
// the caller's frame and the return address into the caller. The report's
// backtrace walks this chain, and an error raised in a routine names the
// frame of that routine's caller.
#pragma once

namespace dicionario {

// The record at the frame pointer on x86-64: the saved frame pointer of the
// caller, then the return address into the caller.
struct FrameRecord {
    const FrameRecord* caller;
    const void* return_address;
};

// The frame of the activation that called the one whose frame is `frame`.
inline const void* caller_frame_of(const void* frame) noexcept {
    return static_cast<const FrameRecord*>(frame)->caller;
}

}  // namespace dicionario
