// Thousands of random standard inputs through the real program. Each input
// is a random dialogue: options written in every number syntax (and now and
// then a token that is none), words of random bytes (NUL, control bytes,
// ESC, bytes above 0x7F, over-long lines) of every length, many of 8 to 20
// bytes and many near misses of words already used (one byte changed, added
// or removed), every kind of line end, raw random bytes, and an end with or
// without option 0. For each run the reading rules predict how it must end
// and the dialogue predicts every byte of its output; the program must end
// that way, by itself, with the menu shown exactly once per option read and
// exactly the output predicted.
//
// The runs are seeded: the seed and the run count are printed and recorded
// as test properties, and DICIONARIO_HOSTILE_SEED replays another seed.
// A failing input is written to a file whose path is printed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "tests/hostile/run_checks.h"
#include "tests/hostile/session_model.h"
#include "tests/support/near_miss.h"
#include "tests/support/program_texts.h"
#include "tests/support/run_program.h"

namespace dicionario::testing {
namespace {

constexpr std::uint64_t default_seed = 0x5EED'0005;
constexpr int shards = 6;
constexpr int runs_per_shard = 500;

std::uint64_t base_seed() {
    const char* text = std::getenv("DICIONARIO_HOSTILE_SEED");
    return text != nullptr ? std::strtoull(text, nullptr, 0) : default_seed;
}

class RandomDialogue {
  public:
    explicit RandomDialogue(std::uint64_t seed) : random_(seed) {}

    std::string make() {
        std::string input;
        const int cycles = below(30);
        for (int cycle = 0; cycle < cycles; ++cycle) {
            if (below(100) == 0) input += raw_bytes(below(80));
            const int option = pick_option();
            input += written_option(option) + line_end();
            // Mostly as many words as the command reads, sometimes not.
            const bool command = option >= 0 && option <= 7;
            const int words = below(40) == 0 ? below(3)
                              : command ? words_read_by_option[static_cast<std::size_t>(option)]
                                        : 0;
            for (int i = 0; i < words; ++i) input += word() + line_end();
        }
        switch (below(4)) {
            case 0:
                break;  // the input just ends
            case 1:
                input += "0";  // option 0 without a line end
                break;
            default:
                input += "0" + line_end();
                break;
        }
        return input;
    }

  private:
    int below(int bound) { return std::uniform_int_distribution<int>(0, bound - 1)(random_); }

    int pick_option() {
        // Adding keys and words most of all, so that the listings and
        // removals have something to work on; option 0 seldom.
        static constexpr int options[] = {1, 1, 1, 2, 2, 2, 2, 3, 4, 5, 5, 6, 6, 7, 7, 8, -1};
        return below(40) == 0 ? 0 : options[below(static_cast<int>(std::size(options)))];
    }

    std::string written_option(int option) {
        std::string before;
        for (int i = below(4) == 0 ? below(3) : 0; i > 0; --i) before += " \t\r\n\x1a"[below(5)];
        std::string token;
        const auto magnitude = static_cast<unsigned>(option < 0 ? -option : option);
        char digits[40];
        switch (below(12)) {
            case 0:
                std::snprintf(digits, sizeof digits, "$%X", magnitude);
                break;
            case 1: {
                static constexpr const char* forms[] = {"0x%x", "0X%X", "x%x", "X%x"};
                std::snprintf(digits, sizeof digits, forms[below(4)], magnitude);
                break;
            }
            case 2:
                std::snprintf(digits, sizeof digits, "&%o", magnitude);
                break;
            case 3: {
                std::string binary = "%";
                for (int bit = 3; bit >= 0; --bit) binary += (magnitude >> bit) & 1U ? '1' : '0';
                std::snprintf(digits, sizeof digits, "%s", binary.c_str());
                break;
            }
            case 4:  // the same option, 65536 higher: only the low 16 bits count
                std::snprintf(digits, sizeof digits, "%u", magnitude + 65536U);
                break;
            case 5:
                std::snprintf(digits, sizeof digits, "000%u", magnitude);
                break;
            case 6: {  // not a number at all, now and then
                static constexpr const char* invalid[] = {
                    "x", "1.5", "12a", "+", "-", "$", "0x", "&8", "%2", "9223372036854775808"};
                return before + (below(4) == 0 ? invalid[below(10)] : std::to_string(option));
            }
            default:
                std::snprintf(digits, sizeof digits, "%u", magnitude);
                break;
        }
        token = (option < 0 ? "-" : below(8) == 0 ? "+" : "") + std::string(digits);
        // Whatever follows the token on its line is dropped.
        std::string after = below(6) == 0 ? " " + word() : "";
        return before + token + after;
    }

    // Nearly half the time a word already used, as it was or changed a
    // little; otherwise a fresh one: a third of 0 to 7 bytes, a third of 8 to
    // 20, the rest up to 255 or over-long.
    std::string word() {
        std::string text;
        if (!used_.empty() && below(100) < 45) {
            const auto below_count = [&](std::size_t count) {
                return static_cast<std::size_t>(below(static_cast<int>(count)));
            };
            text = near_miss(
                used_[below_count(used_.size())], 1000, below_count,
                [&](char was) { return static_cast<char>(was + 1 + below(2) * 30); },
                [&] { return "abcABC"[below(6)]; });
        } else {
            const int kind = below(12);
            text = fresh_word(kind < 4    ? below(8)
                              : kind < 8  ? 8 + below(13)
                              : kind < 10 ? below(256)
                              : kind < 11 ? 255
                                          : 256 + below(150));
        }
        if (used_.size() < 32) {
            used_.push_back(text);
        } else {
            used_[static_cast<std::size_t>(below(32))] = text;
        }
        return text;
    }

    std::string fresh_word(int length) {
        std::string text;
        for (int i = 0; i < length; ++i) {
            switch (below(10)) {
                case 0: {  // NUL and the other control bytes; line ends only now and then
                    const char byte = static_cast<char>(below(32));
                    if ((byte != '\n' && byte != '\r') || below(20) == 0) text += byte;
                    break;
                }
                case 1:
                    text += static_cast<char>(0x80 + below(128));
                    break;
                case 2:
                    text += "\x1b\x7f\t \x1a"[below(5)];
                    break;
                default:
                    text += "abcdeABCDEmz0"[below(13)];
                    break;
            }
        }
        return text;
    }

    std::string raw_bytes(int count) {
        std::string bytes;
        for (int i = 0; i < count; ++i) bytes += static_cast<char>(below(256));
        return bytes;
    }

    std::string line_end() {
        switch (below(6)) {
            case 0:
                return "\r";
            case 1:
                return "\r\n";
            default:
                return "\n";
        }
    }

    std::mt19937_64 random_;
    std::vector<std::string> used_;  // words made so far, for near misses
};

std::size_t count_of(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
        ++count;
    }
    return count;
}

// What must be wrong with a run of `input`; empty when nothing is.
std::string fault_in_run(const std::string& input) {
    RunOptions options;
    options.timeout = std::chrono::seconds(20);
    const RunResult run = run_program(input, options);
    const SessionEnd expected = predict_session(input);
    const std::string menu = menu_text();
    if (auto ended = ended_with(run, expected.exit_status); !ended) return ended.message();
    if (run.out.rfind(menu, 0) != 0) return "output does not begin with the menu";
    if (count_of(run.out, menu) != expected.menus) {
        return "shown " + std::to_string(count_of(run.out, menu)) + " menus, expected " +
               std::to_string(expected.menus);
    }
    if (run.out != expected.out) {
        const auto apart =
            std::mismatch(run.out.begin(), run.out.end(), expected.out.begin(), expected.out.end());
        const auto at = static_cast<std::size_t>(apart.first - run.out.begin());
        const std::size_t from = at < 60 ? 0 : at - 60;
        return "output apart from the dialogue's at byte " + std::to_string(at) + " of " +
               std::to_string(run.out.size()) + " (" + std::to_string(expected.out.size()) +
               " expected)\n  written:  ..." + run.out.substr(from, 120) + "\n  expected: ..." +
               expected.out.substr(from, 120);
    }
    if (expected.exit_status == 0) {
        if (!run.err.empty()) return "standard error after a normal end: " + run.err;
        const std::string last = menu + " saindo... \n";
        if (run.out.size() < last.size() ||
            run.out.compare(run.out.size() - last.size(), last.size(), last) != 0) {
            return "a normal end without \" saindo... \" after the last menu";
        }
    } else {
        if (auto report = is_report_106(run.err); !report) return report.message();
        if (run.out.size() < menu.size() ||
            run.out.compare(run.out.size() - menu.size(), menu.size(), menu) != 0) {
            return "output after the prompt at which the number failed";
        }
    }
    return {};
}

class RandomStreams : public ::testing::TestWithParam<int> {};

TEST_P(RandomStreams, EndAsTheReadingRulesSay) {
    const int shard = GetParam();
    const std::uint64_t seed = base_seed() + static_cast<std::uint64_t>(shard);
    int failures = 0;
    int normal_ends = 0;
    int runs = 0;
    std::size_t menus = 0;
    for (int run = 0; run < runs_per_shard && failures < 5; ++run, ++runs) {
        RandomDialogue dialogue(seed * 1'000'003U + static_cast<std::uint64_t>(run));
        const std::string input = dialogue.make();
        const SessionEnd end = predict_session(input);
        if (end.exit_status == 0) ++normal_ends;
        menus += end.menus;
        const std::string fault = fault_in_run(input);
        if (fault.empty()) continue;
        ++failures;
        const std::string path = ::testing::TempDir() + "hostile-seed-" + std::to_string(seed) +
                                 "-run-" + std::to_string(run) + ".input";
        std::ofstream(path, std::ios::binary) << input;
        ADD_FAILURE() << "seed " << seed << ", run " << run << ": " << fault << "\n  input kept in "
                      << path;
    }
    RecordProperty("seed", std::to_string(seed));
    RecordProperty("runs", runs);
    std::printf(
        "random streams: seed %llu, %d runs (%d ending normally, %d by error 106, "
        "%zu menus), %d failures\n",
        static_cast<unsigned long long>(seed), runs, normal_ends, runs - normal_ends, menus,
        failures);
    // Both ways of ending must be well represented, or the inputs test little.
    EXPECT_GT(normal_ends, runs / 5);
    EXPECT_GT(runs - normal_ends, runs / 20);
}

INSTANTIATE_TEST_SUITE_P(Shards, RandomStreams, ::testing::Range(0, shards));

}  // namespace
}  // namespace dicionario::testing
