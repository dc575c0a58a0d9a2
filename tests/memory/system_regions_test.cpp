// The program's own region source: the huge page size read from the text
// of the kernel's file, for texts the kernel writes and texts it does not;
// and on this machine, the page that sysconf gives and the huge page that
// the kernel's file names, or none where the kernel has no such file.
#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "memory/system_regions.h"

namespace dicionario::testing {
namespace {

struct HugePageText {
    const char* name;
    std::string text;
    std::size_t size;
};

class HugePageSizeText : public ::testing::TestWithParam<HugePageText> {};

TEST_P(HugePageSizeText, GivesThePowerOfTwoItNamesOrNone) {
    const HugePageText& test = GetParam();
    EXPECT_EQ(huge_page_size_in(test.text.data(), test.text.size()), test.size)
        << "\"" << test.text << "\"";
}

constexpr std::size_t mib = std::size_t{1} << 20U;

INSTANTIATE_TEST_SUITE_P(
    Texts, HugePageSizeText,
    ::testing::Values(
        HugePageText{"TwoMebibytes", "2097152\n", 2 * mib},
        HugePageText{"WithoutALineEnd", "2097152", 2 * mib},
        HugePageText{"Arm64With16KiBPages", "33554432\n", 32 * mib},
        HugePageText{"Arm64With64KiBPages", "536870912\n", 512 * mib},
        HugePageText{"S390x", "1048576\n", mib},
        HugePageText{"NineteenDigits", "9223372036854775808\n", std::size_t{1} << 63U},
        HugePageText{"Empty", "", 0}, HugePageText{"ALineEndAlone", "\n", 0},
        HugePageText{"Zero", "0\n", 0}, HugePageText{"NoPowerOfTwo", "3000000\n", 0},
        HugePageText{"TwoLineEnds", "2097152\n\n", 0}, HugePageText{"ABlankFirst", " 2097152\n", 0},
        HugePageText{"AUnit", "2097152 kB\n", 0}, HugePageText{"ASign", "-2097152\n", 0},
        HugePageText{"TwoToTheSixtyFourth", "18446744073709551616\n", 0},
        HugePageText{"TwentyDigits", "99999999999999999999\n", 0}),
    [](const auto& info) { return std::string(info.param.name); });

// What the kernel's file holds, read as the test reads it; 0 without one.
std::size_t huge_page_of_this_machine() {
    std::FILE* const file = std::fopen("/sys/kernel/mm/transparent_hugepage/hpage_pmd_size", "r");
    if (file == nullptr) return 0;
    std::array<char, 64> text{};
    const bool read = std::fgets(text.data(), text.size(), file) != nullptr;
    std::fclose(file);
    return read ? static_cast<std::size_t>(std::strtoull(text.data(), nullptr, 10)) : 0;
}

TEST(SystemRegions, HaveThePagesOfThisMachine) {
    SystemRegions source;
    EXPECT_EQ(source.page_size(), static_cast<std::size_t>(::sysconf(_SC_PAGESIZE)));
    EXPECT_EQ(source.huge_page_size(), huge_page_of_this_machine());
    EXPECT_EQ(source.huge_page_size(), huge_page_of_this_machine()) << "asked again";
    char* const mapped = source.map(source.page_size());
    ASSERT_NE(mapped, nullptr);
    mapped[0] = 'a';
    mapped[source.page_size() - 1] = 'z';
    source.unmap(mapped, source.page_size());
}

}  // namespace
}  // namespace dicionario::testing
