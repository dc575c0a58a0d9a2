// The program's region source: memory mapped from the system, in the
// system's own pages, and hinted for the kernel's transparent huge pages
// where they fit in a region. It learns both sizes at run time, once each:
// the page when the first region is mapped, the huge page only when a
// region could be hinted.
#pragma once

#include <cstddef>
#include <cstdint>

#include "memory/region_supply.h"

namespace dicionario {

class SystemRegions final : public RegionSource {
  public:
    constexpr SystemRegions() = default;

    char* map(std::size_t size) noexcept override;
    void unmap(char* start, std::size_t size) noexcept override;
    // sysconf(_SC_PAGESIZE): the C library has it from the kernel's
    // auxiliary vector, with no system call.
    [[nodiscard]] std::size_t page_size() noexcept override;
    // The size in /sys/kernel/mm/transparent_hugepage/hpage_pmd_size (2 MiB
    // with 4 KiB pages on x86-64 and arm64, 32 MiB with 16 KiB pages, 512
    // MiB with 64 KiB ones, 2 or 16 MiB on ppc64el, 1 MiB on s390x); 0 when
    // the kernel has no such file or it cannot be read.
    [[nodiscard]] std::size_t huge_page_size() noexcept override;
    // The walks of the store visit every node, and with small pages a large
    // dictionary spends most of a walk on address translation.
    void prefer_huge_pages(char* start, std::size_t size) noexcept override;

  private:
    std::size_t page_ = 0;                             // set by the first page_size()
    static constexpr std::size_t not_read = SIZE_MAX;  // no huge page is that size
    std::size_t huge_page_ = not_read;                 // set by the first huge_page_size()
};

// The size that the text of a huge page size file gives: decimal digits of
// a power of two, and perhaps a line end; 0 for any other text.
[[nodiscard]] std::size_t huge_page_size_in(const char* text, std::size_t length) noexcept;

}  // namespace dicionario
