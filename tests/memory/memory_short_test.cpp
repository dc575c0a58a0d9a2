// The allocator when the system gives no more memory, in this process under
// an address-space limit set just above what it holds: the fallback to a
// smaller mapping when no whole region fits, every step down to a page; the
// unused room of one owner handed to another once memory runs short; a free
// block larger than the one asked for serving then. Each case runs in a
// child process of its own (a death test), which inherits the allocator's
// state at the fork, whatever the cases before it left there. A sanitizer
// reserves far more address space than any limit allows, and allocates
// every block by itself; these tests are skipped in a sanitizer build, and
// where a limit takes no effect, as under qemu-user, which accepts
// setrlimit(RLIMIT_AS) and keeps no limit: there they would fill the
// machine's memory instead.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "memory/memory.h"
#include "tests/support/report_reader.h"

namespace dicionario::testing {
namespace {

const std::size_t page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
constexpr std::size_t region_size = std::size_t{2} << 20U;
constexpr std::size_t room_header = 8;  // in front of every owner block

std::uintptr_t address(const void* block) {
    return reinterpret_cast<std::uintptr_t>(block);
}

// The address space this process holds now (the first field of
// /proc/self/statm, in pages), read without allocating.
std::size_t address_space_in_use() {
    std::array<char, 128> text{};
    const int file = ::open("/proc/self/statm", O_RDONLY | O_CLOEXEC);
    const ssize_t got = ::read(file, text.data(), text.size() - 1);
    ::close(file);
    if (got <= 0) std::abort();
    return std::strtoull(text.data(), nullptr, 10) * page;
}

// Touches 256 KiB of stack, so that the stack need not grow under the limit
// (its growth counts against the address space too).
[[gnu::noinline]] void grow_stack() {
    std::array<char, std::size_t{256} << 10U> pad;
    for (std::size_t i = 0; i < pad.size(); i += page) {
        static_cast<volatile char&>(pad[i]) = 0;
    }
}

// From here on the process can map `more` bytes and no more.
void limit_address_space_to(std::size_t more) {
    grow_stack();
    const rlim_t bytes = address_space_in_use() + more;
    const rlimit limit{bytes, bytes};
    if (::setrlimit(RLIMIT_AS, &limit) != 0) std::abort();
}

// Whether a limit is ignored here: a child under a limit of a mebibyte more
// than it holds is granted a mapping of 64 MiB. Any other outcome lets the
// tests run, and say what went wrong.
bool limit_ignored() {
    static const bool ignored = [] {
        const pid_t child = ::fork();
        if (child == 0) {
            limit_address_space_to(std::size_t{1} << 20U);
            void* const mapped = ::mmap(nullptr, std::size_t{64} << 20U, PROT_READ | PROT_WRITE,
                                        MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
            ::_exit(mapped == MAP_FAILED ? 0 : 1);
        }
        int status = 0;
        return child > 0 && ::waitpid(child, &status, 0) == child && WIFEXITED(status) &&
               WEXITSTATUS(status) == 1;
    }();
    return ignored;
}

// Addresses that a child writes where its parent reads them after it ended.
class SharedRecord {
  public:
    static constexpr std::size_t capacity = 16384;
    SharedRecord()
        : slots_(static_cast<std::uintptr_t*>(
              ::mmap(nullptr, (capacity + 1) * sizeof(std::uintptr_t), PROT_READ | PROT_WRITE,
                     MAP_SHARED | MAP_ANONYMOUS, -1, 0))) {}
    SharedRecord(const SharedRecord&) = delete;
    SharedRecord& operator=(const SharedRecord&) = delete;
    ~SharedRecord() { ::munmap(slots_, (capacity + 1) * sizeof(std::uintptr_t)); }

    void add(const void* block) {
        if (slots_[0] < capacity) slots_[++slots_[0]] = address(block);
    }
    [[nodiscard]] std::vector<std::uintptr_t> addresses() const {
        return {slots_ + 1, slots_ + 1 + slots_[0]};
    }

  private:
    std::uintptr_t* slots_;
};

class MemoryShort : public ::testing::Test {
  protected:
    void SetUp() override {
        if (built_with_sanitizers) GTEST_SKIP() << "the sanitizer needs the address space";
        if (built_on_system_allocator) GTEST_SKIP() << "malloc allocates every block by itself";
        if (limit_ignored()) {
            GTEST_SKIP() << "an address-space limit takes no effect here (a mapping of 64 MiB "
                            "was granted under a limit of 1 MiB more than in use), as under "
                            "qemu-user";
        }
        GTEST_FLAG_SET(death_test_style, "fast");
    }
};

// Under a limit that leaves `mapping` bytes to map, owner blocks of 512
// bytes with their header are made: the rest of the current region, then a
// plain mapping of `mapping` bytes, the largest that fits. Its blocks stand
// side by side from its first, page-aligned, byte to its end, `mapping` /
// 512 of them; the child ends with status 0 when the last of them is made.
// (Error 203 is not reached: in this process it would find no run-time
// frame to report in.) No mapping is smaller than a page, and those steps
// are skipped where the page is larger.
class SmallerMapping : public MemoryShort, public ::testing::WithParamInterface<std::size_t> {};

TEST_P(SmallerMapping, HoldsTheBlocksWhenNoWholeRegionFits) {
    const std::size_t mapping = GetParam();
    if (mapping < page) {
        GTEST_SKIP() << "no mapping is smaller than a page, of " << page / 1024 << " KiB here";
    }
    constexpr std::size_t whole = 512;
    constexpr std::size_t owner_size = whole - room_header;
    SharedRecord record;
    void* const before = allocate_block(owner_size);  // in the current region
    EXPECT_EXIT(
        {
            limit_address_space_to(mapping);
            std::uintptr_t previous = address(before);
            std::uintptr_t run_start = 0;  // of the blocks side by side up to here
            for (;;) {
                void* const block = allocate_block(owner_size);
                record.add(block);
                if (address(block) != previous + whole) run_start = address(block) - room_header;
                previous = address(block);
                if (run_start % page == 0 && previous + whole - room_header - run_start == mapping)
                    std::_Exit(0);
            }
        },
        ::testing::ExitedWithCode(0), "");
    const std::vector<std::uintptr_t> blocks = record.addresses();
    ASSERT_FALSE(blocks.empty());
    // The run that fills the mapping did not continue the current region.
    EXPECT_NE(blocks.back() + whole - mapping, address(before) + whole) << blocks.size();
}

INSTANTIATE_TEST_SUITE_P(EveryStep, SmallerMapping,
                         ::testing::Values(region_size, region_size / 2, region_size / 4,
                                           region_size / 8, region_size / 16, region_size / 32,
                                           region_size / 64, region_size / 128, region_size / 256,
                                           region_size / 512),
                         [](const auto& info) {
                             return std::to_string(info.param / 1024) + "KiB";
                         });

// An owner's room keeps its unused blocks for it while memory lasts; once
// the system gives no more, another owner's members get them.
TEST_F(MemoryShort, AnOwnersUnusedRoomServesAnotherOwnerOnceMemoryRunsShort) {
    constexpr std::size_t member_size = 544;  // of this test alone
    void* const owner = allocate_block(280);
    void* const single = allocate_member(owner, member_size);  // a chunk of 1
    void* const taken = allocate_member(owner, member_size);   // the first of a chunk of 2
    const std::uintptr_t unused = address(taken) + member_size;
    void* const other = allocate_block(280);
    for (int i = 0; i < 100; ++i) {
        ASSERT_NE(address(allocate_member(other, member_size)), unused) << i;
    }
    EXPECT_EXIT(
        {
            limit_address_space_to(0);
            for (;;) {
                if (address(allocate_member(other, member_size)) == unused) std::_Exit(0);
            }
        },
        ::testing::ExitedWithCode(0), "");
    static_cast<void>(single);
}

// Once memory is out, a freed block of another size, larger than the one
// asked for, serves. Blocks made side by side on either side of it keep it
// from joining whatever free memory the cases before left.
TEST_F(MemoryShort, ALargerFreeBlockServesOnceMemoryIsOut) {
    constexpr std::size_t filler_size = 1032;  // of this test alone
    void* const before = allocate_member(nullptr, filler_size);
    void* const larger = allocate_member(nullptr, filler_size);
    void* const after = allocate_member(nullptr, filler_size);
    ASSERT_EQ(address(larger), address(before) + filler_size);
    ASSERT_EQ(address(after), address(larger) + filler_size);
    EXPECT_EXIT(
        {
            limit_address_space_to(0);
            release_member(larger, filler_size);
            for (;;) {
                void* const owner = allocate_block(296);  // of this test alone, with its header 304
                if (address(owner) == address(larger) + room_header) std::_Exit(0);
            }
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace dicionario::testing
