// Letters typed at the program's own terminal: the echo of a wide letter at
// the right edge, a letter still unfinished when the run ends, and random
// sessions in random windows against the model of the letter rules.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "tests/support/letter_model.h"
#include "tests/support/pty_session.h"
#include "tests/support/run_program.h"
#include "tests/support/screen_texts.h"

namespace dicionario::testing {
namespace {

using screen::cat;

const std::string cjk = "\xe4\xb8\xad";  // two columns

// The word prompt leaves the cursor in column 21: 59 letters reach column
// 80, where the wide letter does not fit and goes whole to the next row;
// its Backspace rubs out its two columns there and goes back to column 80
// of the row above, where it began, and Enter there is a line change.
TEST(LetterKeys, WideLetterAtTheLastColumnGoesToTheNextRow) {
    PtyOptions options;
    options.rows = 60;
    PtySession session(options);
    ASSERT_TRUE(session.wait_for(screen::number_prompt));
    const std::string a59(59, 'a');
    session.type("1\r" + a59 + cjk + "\x7f\r3\r0\r");
    ASSERT_TRUE(session.wait_for(" saindo... \r\n"));
    EXPECT_EQ(session.wait_exit(), 0);
    EXPECT_EQ(session.transcript(),
              cat({screen::start, screen::menu, "1\r\n", screen::word_prompt, a59, "\r\n", cjk,
                   "\b\b  \b\b\x1b[1A\x1b[80G\x1b[K", "\r\n", screen::menu, "3\r\n",
                   " chave : ", a59, "\r\n", screen::menu, screen::leaving}));
}

// 255 digits and the first byte of a letter make a line of 256 bytes that
// is handed on without a line end; it is no number, and the run ends with
// error 106. The echo of that first byte was held for the rest of the
// letter, and is written out at the end.
TEST(LetterKeys, LetterHeldWhenTheRunEndsIsWrittenOut) {
    PtyOptions options;
    options.rows = 60;
    options.stderr_on_terminal = false;
    PtySession session(options);
    ASSERT_TRUE(session.wait_for(screen::number_prompt));
    const std::string digits(255, '1');
    session.type(digits + "\xc3");
    EXPECT_EQ(session.wait_exit(), 106);
    const std::string echo = cat({digits.substr(0, 60), "\r\n", digits.substr(60, 80), "\r\n",
                                  digits.substr(140, 80), "\r\n", digits.substr(220), "\xc3"});
    EXPECT_EQ(session.transcript(), cat({screen::start, screen::menu, echo}));
}

// Keys of the random sessions, each typed as one piece.
const std::vector<std::string> alphabet = {
    "m",
    "a",
    "\xc3\xa7",
    "\xc3\xa3",
    "\xcc\x81",
    "\xe4\xb8\xad",
    "\xf0\x9f\x98\x80",
    "\xe2\x82\xac",
    "\xc3",
    "\xa7",
    "\xe2\x82",
    "\xed\xa0\x80",
    "\xff",
    "\xc2\x85",
    "\x03",
    "\x7f",
    "\x7f",
    "\x08",
};

std::uint32_t seed() {
    const char* const text = std::getenv("DICIONARIO_LETTER_SEED");
    return text != nullptr ? static_cast<std::uint32_t>(std::strtoul(text, nullptr, 0)) : 2512U;
}

// Each session adds one key typed with letters and Backspace among them,
// lists it and leaves; the terminal's size and the cursor's place at start
// are drawn too. Everything the program writes after its start sequences is
// what the model's screen makes of the program's text.
TEST(LetterKeys, RandomSessionsFollowTheModel) {
    const std::uint32_t first = seed();
    ::testing::Test::RecordProperty("seed", std::to_string(first));
    std::mt19937 random(first);
    for (int run = 0; run < 8; ++run) {
        PtyOptions options;
        options.columns =
            static_cast<unsigned short>(std::uniform_int_distribution<int>(8, 90)(random));
        options.rows =
            static_cast<unsigned short>(std::uniform_int_distribution<int>(3, 40)(random));
        options.cursor_column = std::uniform_int_distribution<int>(1, options.columns)(random);
        options.cursor_row = std::uniform_int_distribution<int>(1, options.rows)(random);
        std::string word;
        const int keys = std::uniform_int_distribution<int>(1, 40)(random);
        std::uniform_int_distribution<std::size_t> pick(0, alphabet.size() - 1);
        for (int i = 0; i < keys; ++i) word += alphabet[pick(random)];
        word += "z\r";
        SCOPED_TRACE(::testing::Message()
                     << "run " << run << ", " << options.columns << " x " << options.rows
                     << " from " << options.cursor_column << "," << options.cursor_row);

        letter_model::Screen model(options.columns, options.rows, options.cursor_column,
                                   options.cursor_row);
        model.show(cat({menu_text(), "1\n", word_prompt}));
        const letter_model::Assembly typed = letter_model::assemble(word, &model);
        ASSERT_EQ(typed.keys_taken, word.size());
        const std::string stored = typed.line.substr(0, typed.line.size() - 1);
        model.show(cat(
            {menu_text(), "3\n", " chave : ", stored, "\n", menu_text(), "0\n", " saindo... \n"}));

        // A narrow screen breaks the prompt: the keys are typed once the
        // reply to the query has been read, which the attribute reset shows.
        PtySession session(options);
        ASSERT_TRUE(session.wait_for(screen::start));
        session.type("1\r" + word + "3\r0\r");
        EXPECT_EQ(session.wait_exit(), 0);
        EXPECT_EQ(session.transcript(), cat({screen::start, model.sent()}));
    }
}

}  // namespace
}  // namespace dicionario::testing
