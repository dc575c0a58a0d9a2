// Random keys with letters of every kind, assembled into lines whose echo
// goes key by key through the screen writer, in random windows: the line
// and the screen bytes are those of the model of the rules, Backspace at the
// right edge and marks after a letter that filled the row among them.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "console/line_input.h"
#include "terminal/screen_writer.h"
#include "tests/support/letter_model.h"
#include "tests/support/scripted_bytes.h"

namespace dicionario::testing {
namespace {

// Keys as they are typed: whole letters, letters in pieces, bytes that no
// sequence claims, Backspace and Enter.
const std::vector<std::string> alphabet = {
    "a",
    "z",
    "\xc3\xa7",          // c with cedilla
    "\xc3\xa3",          // a with tilde
    "\xd0\xbf",          // Cyrillic pe, ending in the last continuation byte
    "\xcc\x81",          // combining acute
    "\xcc\x81\xcc\x81",  // two of them
    "\xe4\xb8\xad",      // a wide letter
    "\xf0\x9f\x98\x80",  // an emoji, wide
    "\xe2\x82\xac",      // the euro sign
    "\xc3",              // a lead byte
    "\xa7",              // a continuation byte
    "\xe2\x82",          // the first two bytes of three
    "\xf0\x9f",          // the first two bytes of four
    "\xed\xa0\x80",      // a surrogate: three bytes of their own
    "\xc0\xaf",          // an overlong form
    "\xff",
    "\xc2\x85",  // a C1 control
    "\x03",      // a control byte
    "\t",
    "\x7f",
    "\x7f",
    "\x08",
    "\x7f\x7f",
    "\r",
};

ScreenWriter* screen = nullptr;

const EchoScreen echo_screen{
    [](const char* bytes, std::size_t count) { screen->write(bytes, count); },
    [] { return screen->mark(); },
    [](ScreenMark from) { screen->rub_out(from); },
};

class ScreenEnd {
  public:
    // A pipe, which packs the many small writes of an echo into its pages;
    // its reading end does not block.
    ScreenEnd() {
        EXPECT_EQ(::pipe2(ends_.data(), O_CLOEXEC), 0);
        ::fcntl(ends_[0], F_SETFL, O_NONBLOCK);
    }
    ~ScreenEnd() {
        for (const int fd : ends_) ::close(fd);
    }
    ScreenEnd(const ScreenEnd&) = delete;
    ScreenEnd& operator=(const ScreenEnd&) = delete;

    [[nodiscard]] int writer() const { return ends_[1]; }

    std::string received() {
        std::string all;
        std::array<char, 4096> buffer{};
        while (true) {
            const ssize_t n = ::read(ends_[0], buffer.data(), buffer.size());
            if (n <= 0) break;
            all.append(buffer.data(), static_cast<std::size_t>(n));
        }
        return all;
    }

  private:
    std::array<int, 2> ends_{-1, -1};
};

// Keys biased towards long lines now and then, so that the hand-on at 256
// bytes comes with letters cut there.
std::string random_keys(std::mt19937& random) {
    const int count = std::uniform_int_distribution<int>(0, 3)(random) == 0 ? 300 : 40;
    std::uniform_int_distribution<std::size_t> pick(0, alphabet.size() - 1);
    std::string keys;
    for (int i = 0; i < count; ++i) keys += alphabet[pick(random)];
    return keys + "\r";
}

// The seed is recorded as a test property; DICIONARIO_LETTER_SEED replays
// another one.
std::uint32_t seed() {
    const char* const text = std::getenv("DICIONARIO_LETTER_SEED");
    return text != nullptr ? static_cast<std::uint32_t>(std::strtoul(text, nullptr, 0)) : 20251226U;
}

TEST(LetterEditingRandom, LinesAndScreenBytesFollowTheModel) {
    const std::uint32_t first = seed();
    ::testing::Test::RecordProperty("seed", std::to_string(first));
    std::mt19937 random(first);
    for (int session = 0; session < 400; ++session) {
        const std::string keys = random_keys(random);
        const int width = std::uniform_int_distribution<int>(1, 30)(random);
        const int height = std::uniform_int_distribution<int>(1, 8)(random);
        const int column = std::uniform_int_distribution<int>(1, width)(random);
        const int row = std::uniform_int_distribution<int>(1, height)(random);
        SCOPED_TRACE(::testing::Message() << "session " << session << ", " << width << " x "
                                          << height << " from " << column << "," << row);

        ScreenEnd end;
        ScreenWriter writer;
        writer.attach(end.writer(), true, width, height);
        writer.place_cursor(column, row);
        screen = &writer;
        ScriptedBytes bytes;
        bytes.then(keys);
        KeyDecoder decoder(bytes);

        letter_model::Screen model_screen(width, height, column, row);
        std::string rest = keys;
        while (!rest.empty()) {
            const letter_model::Assembly expected = letter_model::assemble(rest, &model_screen);
            rest.erase(0, expected.keys_taken);
            std::array<unsigned char, 256> line{};
            const std::size_t length = assemble_line(decoder, line.data(), line.size(),
                                                     &echo_screen, &terminal_letter_widths());
            ASSERT_EQ(std::string(reinterpret_cast<const char*>(line.data()), length),
                      expected.line);
        }
        writer.finish();
        EXPECT_EQ(end.received(), model_screen.sent());
    }
}

}  // namespace
}  // namespace dicionario::testing
