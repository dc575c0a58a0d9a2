// The environment in which the tests start a program: libfaketime taken out
// of LD_PRELOAD, whatever else is preloaded kept, every other variable kept.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/program_environment.h"

namespace dicionario::testing {
namespace {

// Sets or unsets one variable for the length of a test.
class ScopedVariable {
  public:
    // The old value is copied into a string before anything changes, because setenv or unsetenv
    // may invalidate the pointer that getenv gave. The name is kept as a bare pointer, so it must
    // outlive the object; the test passes literals.
    ScopedVariable(const char* name, const std::optional<std::string>& value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        if (value) {
            ::setenv(name, value->c_str(), 1);
        } else {
            ::unsetenv(name);
        }
    }
    ~ScopedVariable() {
        if (old_) {
            ::setenv(name_, old_->c_str(), 1);
        } else {
            ::unsetenv(name_);
        }
    }
    ScopedVariable(const ScopedVariable&) = delete;
    ScopedVariable& operator=(const ScopedVariable&) = delete;

  private:
    const char* name_;
    std::optional<std::string> old_;
};

// Copies the strings, because the LD_PRELOAD entry may point into the environment object, and the
// test below passes a temporary that is gone after the statement.
std::vector<std::string> listed(const ProgramEnvironment& environment) {
    std::vector<std::string> entries;
    for (char* const* entry = environment.entries(); *entry != nullptr; ++entry) {
        entries.emplace_back(*entry);
    }
    return entries;
}

struct PreloadCase {
    std::optional<std::string> preload;
    std::optional<std::string> expected;  // LD_PRELOAD's entry; none: absent
};

TEST(ProgramEnvironment, TakesOnlyLibfaketimeOutOfThePreloadedLibraries) {
    // In the fourth case the blank and the colon both separate: the middle library goes and the
    // other two are joined by a colon. The last case names no libfaketime, so its blank stays as
    // it was.
    const std::vector<PreloadCase> cases = {
        {std::nullopt, std::nullopt},
        {"/usr/$LIB/faketime/libfaketime.so.1", std::nullopt},
        {"libfaketimeMT.so.1", std::nullopt},
        {"/lib/a.so /usr/lib/faketime/libfaketime.so.1:/lib/b.so",
         "LD_PRELOAD=/lib/a.so:/lib/b.so"},
        {" :/usr/lib/x86_64-linux-gnu/faketime/libfaketimeMT.so.1: ", std::nullopt},
        // Only the file name counts, not a directory that bears the name.
        {"/opt/libfaketime/libother.so", "LD_PRELOAD=/opt/libfaketime/libother.so"},
        {"/lib/a.so /lib/b.so", "LD_PRELOAD=/lib/a.so /lib/b.so"},
    };
    const ScopedVariable marker("DICIONARIO_ENVIRONMENT_MARKER", "kept");
    for (const PreloadCase& test : cases) {
        const std::string name = test.preload.value_or("(unset)");
        // Set before ProgramEnvironment is built, since its constructor reads environ. Declared
        // inside the loop, so each round ends by restoring the value from before.
        const ScopedVariable preload("LD_PRELOAD", test.preload);
        const std::vector<std::string> entries = listed(ProgramEnvironment());
        std::optional<std::string> found;
        std::size_t preloads = 0;
        for (const std::string& entry : entries) {
            if (entry.starts_with("LD_PRELOAD=")) {
                found = entry;
                ++preloads;
            }
        }
        EXPECT_LE(preloads, 1U) << name;
        EXPECT_EQ(found, test.expected) << name;
        EXPECT_NE(std::find(entries.begin(), entries.end(), "DICIONARIO_ENVIRONMENT_MARKER=kept"),
                  entries.end())
            << name;
        // Counts this process's own variables other than LD_PRELOAD. With "libfaketimeMT.so.1"
        // preloads is 0, so the list must hold exactly these; a variable lost or added would
        // change its size.
        std::size_t others = 0;
        for (char** entry = environ; *entry != nullptr; ++entry) {
            if (!std::string_view(*entry).starts_with("LD_PRELOAD=")) ++others;
        }
        EXPECT_EQ(entries.size(), others + preloads) << name;
    }
}

}  // namespace
}  // namespace dicionario::testing
