// A stretch of reserved address space from which a test's region source
// hands out mappings, with a record of what is mapped now, what was given
// back and which ranges were hinted for huge pages.
#pragma once

#include <sys/mman.h>

#include <cstddef>
#include <cstdint>
#include <map>
#include <vector>

#if defined(DICIONARIO_POISON_FREE_MEMORY)
#include <sanitizer/asan_interface.h>
#endif

namespace dicionario::testing {

inline std::uintptr_t address(const void* block) {
    return reinterpret_cast<std::uintptr_t>(block);
}

struct Interval {
    std::uintptr_t start;
    std::uintptr_t end;
};

class RecordedArena {
  public:
    explicit RecordedArena(std::size_t size) : size_(size) {
        void* const reserved = ::mmap(nullptr, size, PROT_READ | PROT_WRITE,
                                      MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        start_ = reserved == MAP_FAILED ? nullptr : static_cast<char*>(reserved);
    }
    RecordedArena(const RecordedArena&) = delete;
    RecordedArena& operator=(const RecordedArena&) = delete;
    ~RecordedArena() {
        if (start_ == nullptr) return;
#if defined(DICIONARIO_POISON_FREE_MEMORY)
        __asan_unpoison_memory_region(start_, size_);
#endif
        ::munmap(start_, size_);
    }

    [[nodiscard]] bool ready() const {
        return start_ != nullptr;
    }
    [[nodiscard]] char* start() const {
        return start_;
    }
    [[nodiscard]] char* end() const {
        return start_ + size_;
    }

    void mapped_at(char* start, std::size_t size) {
        mapped_[address(start)] = address(start) + size;
    }

    // Gives back part of one mapping; false when the range is not all mapped.
    bool unmapped(char* start, std::size_t size) {
        const auto begin = address(start);
        const auto end = begin + size;
        auto at = mapped_.upper_bound(begin);
        if (at == mapped_.begin()) return false;
        --at;  // the mapping that holds `start`, if any
        const Interval whole{at->first, at->second};
        if (end > whole.end) return false;
        mapped_.erase(at);
        if (whole.start < begin) mapped_[whole.start] = begin;
        if (end < whole.end) mapped_[end] = whole.end;
        given_back_ += size;
        return true;
    }

    void hinted(char* start, std::size_t size) {
        hints_.push_back({address(start), address(start) + size});
    }

    // What is mapped, neighbours joined.
    [[nodiscard]] std::vector<Interval> mapped() const {
        std::vector<Interval> joined;
        for (const auto& [start, end] : mapped_) {
            if (!joined.empty() && joined.back().end == start) {
                joined.back().end = end;
            } else {
                joined.push_back({start, end});
            }
        }
        return joined;
    }

    [[nodiscard]] std::size_t mapped_bytes() const {
        std::size_t bytes = 0;
        for (const auto& [start, end] : mapped_) bytes += end - start;
        return bytes;
    }
    [[nodiscard]] std::size_t given_back() const {
        return given_back_;
    }
    [[nodiscard]] const std::vector<Interval>& hints() const {
        return hints_;
    }

  private:
    char* start_;       // of the reserved space, null when none could be had
    std::size_t size_;  // of the reserved space
    std::map<std::uintptr_t, std::uintptr_t> mapped_;  // start to end of each mapping now
    std::size_t given_back_ = 0;                       // bytes, counted by unmapped()
    std::vector<Interval> hints_;                      // for huge pages, in order
};

}  // namespace dicionario::testing
