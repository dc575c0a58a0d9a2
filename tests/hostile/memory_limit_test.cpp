// Running under a limited address space: error 203, for a key and for a
// word entry, when the dictionary truly outgrows it; and no error while
// released records are used again, or while memory can still be had in
// pieces smaller than the allocator's usual request. Sessions of many small
// keys, of one large key, and of emptied keys make as many records as the
// limit holds, give or take 5 %, before error 203. A sanitizer reserves
// far more address space than any limit allows, so these tests are skipped
// in a sanitizer build; and they are skipped where a limit takes no effect
// on the program, as under qemu-user, which accepts setrlimit(RLIMIT_AS)
// and keeps no limit.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdio>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "store/records.h"
#include "tests/support/program_texts.h"
#include "tests/support/pty_session.h"
#include "tests/support/report_reader.h"
#include "tests/support/run_program.h"

namespace dicionario::testing {
namespace {

const std::string leaving = " saindo... \n";

void limit_address_space(std::size_t bytes) {
    const rlimit limit{bytes, bytes};
    ::setrlimit(RLIMIT_AS, &limit);
}

RunResult run_limited(const std::string& input, std::size_t bytes) {
    RunOptions options;
    options.before_exec = [bytes] { limit_address_space(bytes); };
    return run_program(input, options);
}

// Whether a limit takes effect on the program here: under one mebibyte of
// address space a program linked with the C library cannot even start.
bool limit_takes_effect() {
    static const bool takes_effect = run_limited("", std::size_t{1} << 20U).exit_status != 0;
    return takes_effect;
}

// Every test here: skipped in a sanitizer build, and where a limit takes no
// effect.
void skip_unless_a_limit_holds() {
    if (built_with_sanitizers) GTEST_SKIP() << "the sanitizer needs the address space";
    if (!limit_takes_effect()) {
        GTEST_SKIP() << "an address-space limit takes no effect on the program here (a run "
                        "under 1 MiB ended normally), as under qemu-user";
    }
}

class MemoryLimit : public ::testing::Test {
  protected:
    void SetUp() override { skip_unless_a_limit_holds(); }
};

// The page size, the least step of an address-space limit.
rlim_t page_size() {
    return static_cast<rlim_t>(::sysconf(_SC_PAGESIZE));
}

// The calls below a command's own, out to the start-up code.
const std::vector<std::string> calls_below_command = {
    "dicionario::menu_step(dicionario::KeyList&, short&)", "dicionario::program_body()",
    "dicionario::start_program(int, char**, char**, dicionario::ConsoleHooks, void (*)())"};

// The run ended with the report of error 203, raised inside `allocator`,
// whose backtrace begins with the call that asked for the node, made by the
// node maker (a template, named `maker<...>`) in `caller`, then `command`
// and the calls below it; the dialogue had got as far as `last_cycle`. The
// calls are those of the source, inlined or not.
void expect_out_of_memory(const RunResult& result, const std::string& allocator,
                          const std::string& maker, const std::string& caller,
                          const std::string& command, const std::string& last_cycle) {
    ASSERT_FALSE(result.timed_out);
    EXPECT_EQ(result.exit_status, 203);
    const Report report = read_report(result.err);
    ASSERT_TRUE(report.well_formed) << result.err;
    EXPECT_EQ(report.number, 203U);
    EXPECT_EQ(functions_at(program_path(), {report.address - 1}),
              std::vector<std::string>{allocator});
    std::vector<::testing::Matcher<std::string>> calls{::testing::HasSubstr(maker + "<"), caller,
                                                       command};
    calls.insert(calls.end(), calls_below_command.begin(), calls_below_command.end());
    EXPECT_THAT(backtrace_call_chain(program_path(), report), ::testing::ElementsAreArray(calls));
    ASSERT_GE(result.out.size(), last_cycle.size());
    EXPECT_EQ(result.out.substr(result.out.size() - last_cycle.size()), last_cycle);
}

TEST_F(MemoryLimit, RunningOutOfMemoryGivesError203) {
    // Key "a" again and again; each new key goes in front of the equal ones.
    std::string input;
    for (int i = 0; i < 500000; ++i) input += "1\na\n";
    // The key was read in full before its node was asked for.
    expect_out_of_memory(run_limited(input, std::size_t{16} << 20U),
                         "dicionario::allocate_block(unsigned long)", "dicionario::make_node",
                         "dicionario::insert_key(dicionario::KeyList&, dicionario::Text255 const&)",
                         "dicionario::cmd_add_key(dicionario::KeyList&)",
                         menu_text() + " digite a palavra : ");
}

// Many more records made and removed than the limit could hold at once: the
// memory of a removed record is used again.
struct ReuseCase {
    const char* name;
    std::string setup;
    std::string cycle;  // makes one record and removes it
    int cycles;         // together far more than 16 MiB of records

    friend void PrintTo(const ReuseCase& test, std::ostream* out) { *out << test.name; }
};

class MemoryReuse : public ::testing::TestWithParam<ReuseCase> {
  protected:
    void SetUp() override { skip_unless_a_limit_holds(); }
};

TEST_P(MemoryReuse, ManyCyclesFitInSixteenMebibytes) {
    const ReuseCase& test = GetParam();
    std::string input = test.setup;
    for (int i = 0; i < test.cycles; ++i) input += test.cycle;
    input += "0\n";
    const RunResult result = run_limited(input, std::size_t{16} << 20U);
    ASSERT_FALSE(result.timed_out);
    EXPECT_EQ(result.exit_status, 0);
    EXPECT_EQ(result.err, "");
    EXPECT_TRUE(result.out.ends_with(leaving));
}

INSTANTIATE_TEST_SUITE_P(Records, MemoryReuse,
                         ::testing::Values(ReuseCase{"Word", "1\na\n", "2\ncasa\nhouse\n7\ncasa\n",
                                                     30000},
                                           ReuseCase{"Key", "", "1\nk\n6\nk\n", 70000}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(MemoryLimit, AnEntryThatFindsNoMemoryGivesError203FromAddEntry) {
    // Each word orders before every word added so far, so that every
    // addition stops its walk at the first entry.
    std::string input = "1\na\n";
    for (int i = 99999; i >= 0; --i) {
        std::array<char, 16> word{};
        std::snprintf(word.data(), word.size(), "a%05d", i);
        input += std::string("2\n") + word.data() + "\nt\n";
    }
    // Both texts were read before the entry was asked for.
    expect_out_of_memory(run_limited(input, std::size_t{16} << 20U),
                         "dicionario::allocate_member(void const*, unsigned long)",
                         "dicionario::make_entry_for",
                         "dicionario::add_entry(dicionario::KeyList&, dicionario::Text255 const&, "
                         "dicionario::Text255 const&)",
                         "dicionario::cmd_add_entry(dicionario::KeyList&)",
                         menu_text() +
                             " digite a palavra em portugues : \n digite a palavra : "
                             " digite a traducao em ingles : \n digite a palavra : ");
}

// The smallest address-space limit, to a page, under which a run of empty
// input still ends normally.
rlim_t idle_address_space() {
    rlim_t fails = 0;
    rlim_t runs = 256U << 20U;
    const rlim_t page = page_size();
    while (runs - fails > page) {
        const rlim_t middle = (fails + runs) / 2 / page * page;
        const RunResult result = run_limited("", middle);
        (result.exit_status == 0 ? runs : fails) = middle;
    }
    return runs;
}

// Eight pages more than a run of empty input needs, far less than a region
// at every page size: the allocator's smaller mappings are whole pages.
TEST_F(MemoryLimit, TheFirstKeyIsStoredWhenNoWholeRegionFits) {
    if (built_on_system_allocator) {
        GTEST_SKIP() << "the program's own regions are tested; malloc's first heap asks for more";
    }
    const rlim_t idle = idle_address_space();
    const RunResult result = run_limited("1\nabc\n3\n0\n", idle + 8 * page_size());
    ASSERT_FALSE(result.timed_out);
    EXPECT_EQ(result.exit_status, 0) << result.err;
    EXPECT_EQ(result.err, "");
    EXPECT_NE(result.out.find(" chave : abc\n"), std::string::npos) << result.out;
}

// A session of menu cycles, each of which makes (or, when negative, frees)
// records of so many bytes.
struct CostedSession {
    std::string input;
    std::vector<long> bytes;  // of each cycle

    void cycle(const std::string& text, long cost) {
        input += text;
        bytes.push_back(cost);
    }
};

constexpr long key_bytes = sizeof(KeyNode);
constexpr long word_bytes = sizeof(WordEntry);

// Cycles done before the first one whose records do not fit in `room`
// bytes: what the limit allows, records side by side with nothing between.
std::size_t cycles_that_fit(const CostedSession& session, long room) {
    for (std::size_t i = 0; i < session.bytes.size(); ++i) {
        room -= session.bytes[i];
        if (room < 0) return i;
    }
    return session.bytes.size();
}

std::string key_text(int i) {
    std::array<char, 16> text{};
    std::snprintf(text.data(), text.size(), "a%07d", i);
    return text.data();
}

// Keys that ascend, so that the first-letter rule files every word under
// the newest key, each with `words` words; longer than any limit below.
CostedSession keys_with_words(int words, int keys) {
    CostedSession session;
    for (int i = 0; i < keys; ++i) {
        session.cycle("1\n" + key_text(i) + "\n", key_bytes);
        for (int j = 0; j < words; ++j) {
            session.cycle("2\n" + key_text(i) + "w" + std::to_string(j) + "\nt\n", word_bytes);
        }
    }
    return session;
}

// Words of one key, each ordering before those before it.
void add_words_before(CostedSession& session, char first, int words) {
    for (int i = words - 1; i >= 0; --i) {
        session.cycle(std::string("2\n") + first + key_text(i) + "\nt\n", word_bytes);
    }
}

struct LimitCase {
    const char* name;
    std::function<CostedSession()> make;

    friend void PrintTo(const LimitCase& test, std::ostream* out) { *out << test.name; }
};

const std::vector<LimitCase> limit_cases = {
    {"KeysWithOneWordEach", [] { return keys_with_words(1, 12000); }},
    {"KeysWithFiveWordsEach", [] { return keys_with_words(5, 3000); }},
    {"OneKeyWithManyWords",
     [] {
         CostedSession session;
         session.cycle("1\na\n", key_bytes);
         add_words_before(session, 'a', 12000);
         return session;
     }},
    {"KeysAlone", [] { return keys_with_words(0, 20000); }},
    {"EmptiedKeysThenOneKeyFilled",
     [] {
         CostedSession session = keys_with_words(1, 1500);
         for (int i = 0; i < 1500; ++i) session.cycle("7\n" + key_text(i) + "w0\n", -word_bytes);
         session.cycle("1\nz\n", key_bytes);
         add_words_before(session, 'z', 12000);
         return session;
     }},
};

class SessionUnderLimit : public ::testing::TestWithParam<LimitCase> {
  protected:
    void SetUp() override { skip_unless_a_limit_holds(); }
};

// Under the idle need of a run plus 4 MiB, the session makes records until
// error 203: at least 95 % of the cycles whose records fit in the 4 MiB
// (KeyNode and WordEntry records side by side, with nothing between them),
// and no more than fit in 4 MiB, 64 KiB and a page. (The idle need is the
// peak of a run, taken during start-up; a little of it is given back later,
// and the allocator's smaller mappings find it. It is known to a page.)
TEST_P(SessionUnderLimit, MakesTheRecordsThatTheLimitHolds) {
    const CostedSession session = GetParam().make();
    constexpr long headroom = 4L << 20U;
    const std::size_t allowed = cycles_that_fit(session, headroom);
    const long slack = (64L << 10U) + static_cast<long>(page_size());
    ASSERT_LT(cycles_that_fit(session, headroom + slack), session.bytes.size()) << "too short";

    const RunResult result = run_limited(session.input, idle_address_space() + headroom);
    ASSERT_FALSE(result.timed_out);
    EXPECT_EQ(result.exit_status, 203);
    const Report report = read_report(result.err);
    EXPECT_TRUE(report.well_formed) << result.err;
    EXPECT_EQ(report.number, 203U);
    // The last menu's command found no memory.
    const auto done = static_cast<std::size_t>(count_of(result.out, " digite um numero : ") - 1);
    EXPECT_GE(static_cast<double>(done), 0.95 * static_cast<double>(allowed))
        << done << " cycles of " << allowed;
    EXPECT_LE(done, cycles_that_fit(session, headroom + slack));
}

INSTANTIATE_TEST_SUITE_P(Sessions, SessionUnderLimit, ::testing::ValuesIn(limit_cases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace dicionario::testing
