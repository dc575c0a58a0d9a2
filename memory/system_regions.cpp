// Memory mapped from the system, and the system's page and huge page sizes.
#include "memory/system_regions.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <array>
#include <bit>
#include <cerrno>
#include <cstddef>

namespace dicionario {

namespace {

// Maps private anonymous memory and gives it back, and answers for the two page sizes, each looked
// up on first use and then kept in the object. The huge page size passes from the kernel's file
// through a stack buffer to a strict parser. Failures come back as values: null from map, 0 for a
// huge page size.
constexpr const char* huge_page_file = "/sys/kernel/mm/transparent_hugepage/hpage_pmd_size";
// The decimal digits of the largest std::size_t.
constexpr std::size_t most_digits = 19;

std::size_t read_huge_page_size() noexcept {
    const int file = ::open(huge_page_file, O_RDONLY | O_CLOEXEC);
    if (file < 0) return 0;
    // The spare byte exposes an overlong text: it fills all 21 bytes, keeps at least 20 without a
    // line end, and is refused instead of cut short.
    std::array<char, most_digits + 2> text{};  // a longer text is no size
    ssize_t got = 0;
    do {
        got = ::read(file, text.data(), text.size());
    } while (got < 0 && errno == EINTR);
    ::close(file);
    return got > 0 ? huge_page_size_in(text.data(), static_cast<std::size_t>(got)) : 0;
}

}  // namespace

std::size_t huge_page_size_in(const char* text, std::size_t length) noexcept {
    if (length > 0 && text[length - 1] == '\n') --length;
    if (length == 0 || length > most_digits) return 0;
    std::size_t size = 0;
    for (std::size_t i = 0; i < length; ++i) {
        if (text[i] < '0' || text[i] > '9') return 0;
        // Cannot overflow 64 bits: nineteen nines are below 2^64.
        size = size * 10 + static_cast<std::size_t>(text[i] - '0');
    }
    return std::has_single_bit(size) ? size : 0;
}

char* SystemRegions::map(std::size_t size) noexcept {
    void* const mapped =
        ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    return mapped == MAP_FAILED ? nullptr : static_cast<char*>(mapped);
}

void SystemRegions::unmap(char* start, std::size_t size) noexcept {
    ::munmap(start, size);
}

std::size_t SystemRegions::page_size() noexcept {
    if (page_ == 0) page_ = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    return page_;
}

std::size_t SystemRegions::huge_page_size() noexcept {
    // A failed read stores 0, which differs from not_read, so the file is not tried again.
    if (huge_page_ == not_read) huge_page_ = read_huge_page_size();
    return huge_page_;
}

void SystemRegions::prefer_huge_pages(char* start, std::size_t size) noexcept {
    ::madvise(start, size, MADV_HUGEPAGE);
}

}  // namespace dicionario
