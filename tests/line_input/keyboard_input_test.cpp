// Keys typed into the program's own terminal: echo, editing and ignored
// keys, checked byte for byte on everything the program writes.
#include <gtest/gtest.h>

#include <chrono>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/pty_session.h"
#include "tests/support/screen_texts.h"

namespace dicionario::testing {
namespace {

using namespace std::chrono_literals;
using screen::cat;
using Keys = std::vector<std::string>;

// The 80 columns matter: the 256-byte test works out its line breaks from this width.
PtyOptions keyboard() {
    PtyOptions options;
    options.columns = 80;
    options.rows = 60;
    return options;
}

// In a burst the next key's bytes can already be waiting behind an escape sequence; one key at a
// time, the input runs dry after each key. Each case runs both ways and must give the same bytes.
enum class Delivery { burst, one_key_at_a_time };

// GoogleTest finds this overload by argument-dependent lookup, so it must stay in the namespace of
// its type.
void PrintTo(Delivery delivery, std::ostream* out) {
    *out << (delivery == Delivery::burst ? "in one burst" : "one key at a time");
}

// Types the keys once the first prompt stands (keys typed before the reply
// to the cursor query would be taken by it), all in one write or each on
// its own, and gives everything the program wrote until it ended.
std::string run_typed(const Keys& keys, Delivery delivery) {
    PtySession session(keyboard());
    // EXPECT rather than ASSERT, because GoogleTest's ASSERT macros return without a value and
    // cannot be used in a function that gives back a string.
    EXPECT_TRUE(session.wait_for(screen::number_prompt));
    if (delivery == Delivery::burst) {
        std::string all;
        for (const std::string& key : keys) all += key;
        session.type(all);
    } else {
        // Each element goes out in a single write, so an escape sequence held in one element is
        // not split by the pause. The 20 ms between elements is longer than the 10 ms in which a
        // byte can still join an Esc.
        for (const std::string& key : keys) {
            session.type(key);
            std::this_thread::sleep_for(20ms);
        }
    }
    EXPECT_TRUE(session.wait_for(" saindo... \r\n"));
    EXPECT_EQ(session.wait_exit(), 0);
    return session.transcript();
}

// Flattens the parts in order, keeping the element boundaries: {{"1", "\r"}, {"a", "\r"}} becomes
// four keys, which one-at-a-time delivery then types as four writes.
Keys joined(std::initializer_list<Keys> parts) {
    Keys keys;
    for (const Keys& part : parts) keys.insert(keys.end(), part.begin(), part.end());
    return keys;
}

// At the word prompt of option 1: what is typed, what the program echoes,
// and the key that option 3 then lists.
struct WordCase {
    // Becomes part of the GoogleTest test name, so it must be unique in the table and hold only
    // letters and digits.
    std::string name;
    Keys keys;
    // Every byte from the first key to the line change after Enter, including what Backspace
    // writes to rub a letter out.
    std::string echo;
    std::string stored;
};

// A rubbed-out column appears as "\b \b": c a s s, Backspace, a gives "cass\b \ba". A letter of
// two bytes, or a base letter with its combining mark, takes one such group, and a wide letter
// takes "\b\b  \b\b". Some literals are split because a hex escape swallows any hex digits after
// it: "\x1c" directly followed by b would be read as one number. Octal escapes stop at three
// digits, so "\0330" is ESC and then 0. Strings holding a NUL need an explicit length, or they
// would end at it.
const WordCase word_cases[] = {
    {"TypedText", {"c", "a", "s", "a", "\r"}, "casa\r\n", "casa"},
    {"CtrlJEndsTheLine", {"c", "a", "s", "a", "\n"}, "casa\r\n", "casa"},
    {"Backspace", {"c", "a", "s", "s", "\x08", "a", "\r"}, "cass\b \ba\r\n", "casa"},
    {"DeleteByteIsBackspace", {"c", "a", "s", "s", "\x7f", "a", "\r"}, "cass\b \ba\r\n", "casa"},
    {"BackspaceOnEmptyLine", {"\x7f", "\x08", "a", "\r"}, "a\r\n", "a"},
    {"OneBackspaceTakesALetterOfTwoBytes",
     {"\xc3\xa9", "\x7f", "\x7f", "e", "\r"},
     "\xc3\xa9\b \be\r\n",
     "e"},
    {"BackspaceLeavesTheLetterBefore",
     {"a", "\xc3\xa7", "\xc3\xa9", "\x7f", "\r"},
     "a\xc3\xa7\xc3\xa9\b \b\r\n",
     "a\xc3\xa7"},
    {"MacaBackspaceTwiceThenATildeA",
     {"m", "a", "\xc3\xa7", "\xc3\xa3", "\x7f", "\x7f", "\xc3\xa3", "\r"},
     "ma\xc3\xa7\xc3\xa3\b \b\b \b\xc3\xa3\r\n",
     "ma\xc3\xa3"},
    {"LetterTypedOneByteAtATime", {"c", "\xc3", "\xa3", "o", "\r"}, "c\xc3\xa3o\r\n", "c\xc3\xa3o"},
    {"BackspaceTakesABaseLetterWithItsCombiningMark",
     {"a", "e", "\xcc\x81", "\x7f", "o", "\r"},
     "ae\xcc\x81\b \bo\r\n",
     "ao"},
    {"BackspaceRubsOutBothColumnsOfAWideLetter",
     {"\xe4\xb8\xad", "\x7f", "x", "\r"},
     "\xe4\xb8\xad\b\b  \b\bx\r\n",
     "x"},
    {"LoneLeadByteThenBackspace", {"a", "\xc3", "\x7f", "b", "\r"}, "a\xc3\b \bb\r\n", "ab"},
    {"CursorEditingAndFunctionKeysChangeNothing",
     {"c",        "\x1b[A",   "\x1b[B",    "\x1b[C",   "\x1b[D",   "\x1bOA",   "\x1bOD",
      "\x1b[H",   "\x1b[1~",  "\x1b[K",    "\x1b[4~",  "\x1b[3~",  "\x1b[2~",  "\x1b[5~",
      "\x1b[6~",  "a",        "\x1bOP",    "\x1bOQ",   "\x1bOR",   "\x1bOS",   "\x1b[[A",
      "\x1b[[E",  "\x1b[15~", "\x1b[17~",  "\x1b[18~", "\x1b[19~", "\x1b[20~", "\x1b[21~",
      "\x1b[23~", "\x1b[24~", "\x1b[34~",  "s",        "\033a",    "\x1bz",    "\0330",
      "\x1b-",    "\x1b=",    "\x1b[1;5C", "a",        "\r"},
     "casa\r\n",
     "casa"},
    {"ModifiedFunctionKeysChangeNothing",
     {"c", "\x1bO3P", "a", "\x1bO5Q", "s", "\x1bO2R", "a", "\x1bO1;5S", "\r"},
     "casa\r\n",
     "casa"},
    {"KeypadCentreIsFive", {"\x1b[G", "\r"}, "5\r\n", "5"},
    {"ControlKeysAreStoredAndEchoed",
     {"a", "\x03", "\x04", "\x1a", "\x1c", "b", "\r"},
     "a\x03\x04\x1a\x1c"
     "b\r\n",
     "a\x03\x04\x1a\x1c"
     "b"},
    {"NulIsAnOrdinaryByte",
     {"a", std::string(1, '\0'), "b", "\r"},
     std::string("a\0b\r\n", 5),
     std::string("a\0b", 3)},
    {"CtrlCAfterAnUnfinishedSequenceIsStored",
     {"p", "\x1b[[\x03", "q", "\r"},
     "p\x03q\r\n",
     "p\x03q"},
    {"LetterAfterAnUnfinishedSingleShiftKeepsItsBytes",
     {"a", "\x1bO\xc3\xa1", "\r"},
     "a\xc3\xa1\r\n",
     "a\xc3\xa1"},
    {"LetterAfterAnUnfinishedFunctionKeyKeepsItsBytes",
     {"a", "\x1b[[\xc3\xa1", "\r"},
     "a\xc3\xa1\r\n",
     "a\xc3\xa1"},
    {"SequenceWithTheLastIntermediateByteChangesNothing",
     {"x", "\x1b[/q", "y", "\r"},
     "xy\r\n",
     "xy"},
    {"SequenceWithTheFirstFinalByteChangesNothing", {"u", "\x1b[@", "v", "\r"}, "uv\r\n", "uv"},
    {"EscapeThenByteIsThatByte",
     {"x", "\x1b\x7f",
      "\x1b"
      "A",
      "\x1b\r"},
     "x\x7f"
     "A\r\n",
     "x\x7f"
     "A"},
};

// Without this overload GoogleTest would describe a failing parameter by dumping the bytes of the
// struct.
void PrintTo(const WordCase& word, std::ostream* out) {
    *out << word.name;
}

class WordPromptKeys : public ::testing::TestWithParam<std::tuple<WordCase, Delivery>> {};

TEST_P(WordPromptKeys, EchoAndStoredKey) {
    const auto& [word, delivery] = GetParam();
    // Each run starts a new program, so option 3 lists just the key typed here. The word's own
    // keys include the Enter that ends it.
    const std::string screen_bytes =
        run_typed(joined({{"1", "\r"}, word.keys, {"3", "\r", "0", "\r"}}), delivery);
    // Comparing the whole transcript also catches stray bytes, such as an echo of an ignored key,
    // which a search for the expected text would miss.
    EXPECT_EQ(screen_bytes, cat({screen::start, screen::menu, "1\r\n", screen::word_prompt,
                                 word.echo, screen::menu, "3\r\n", " chave : ", word.stored, "\r\n",
                                 screen::menu, screen::leaving}));
}

// Keeps the two runs of a case apart in the test name; two equal names would make GoogleTest
// reject the suite.
std::string delivery_name(Delivery delivery) {
    return delivery == Delivery::burst ? "Burst" : "OneKeyAtATime";
}

// Combine pairs every case with both deliveries, so a new row in the table adds two tests.
INSTANTIATE_TEST_SUITE_P(Keyboard, WordPromptKeys,
                         ::testing::Combine(::testing::ValuesIn(word_cases),
                                            ::testing::Values(Delivery::burst,
                                                              Delivery::one_key_at_a_time)),
                         [](const auto& info) {
                             return std::get<0>(info.param).name +
                                    delivery_name(std::get<1>(info.param));
                         });

// At the number prompt: every case chooses option 5, which answers
// " lista vazia " on the empty dictionary.
struct NumberCase {
    // Follows the same naming rule as in WordCase, as it also ends up in a test name.
    std::string name;
    Keys keys;
    std::string echo;
};

// Control bytes before the digit are echoed but do not spoil the choice. In EmptyLinesThenFive the
// first Enter echoes "\r\n", while the next two, typed on an empty row, echo only the cursor-down
// "\x1b[1B". In BackspaceEditsTheNumber the first Backspace has nothing to take and echoes
// nothing; the second rubs out the 7, leaving 5.
const NumberCase number_cases[] = {
    {"CtrlCThenFive",
     {"\x03", "5", "\r"},
     "\x03"
     "5\r\n"},
    {"CtrlDThenFive",
     {"\x04", "5", "\r"},
     "\x04"
     "5\r\n"},
    {"KeypadCentre", {"\x1b[G", "\r"}, "5\r\n"},
    {"EnterAloneThenFive", {"\r", "5", "\r"}, "\r\n5\r\n"},
    {"EmptyLinesThenFive",
     {"\r", "\n", "\r", "5", "\r"},
     "\r\n\x1b[1B\x1b[1B"
     "5\r\n"},
    {"BackspaceEditsTheNumber", {"\x7f", "7", "\x7f", "5", "\r"}, "7\b \b5\r\n"},
    {"SpecialKeysAroundTheNumber", {"\x1b[A", "\x1bOP", "5", "\x1b[D", "\x1b[3~", "\r"}, "5\r\n"},
};

void PrintTo(const NumberCase& number, std::ostream* out) {
    *out << number.name;
}

class NumberPromptKeys : public ::testing::TestWithParam<std::tuple<NumberCase, Delivery>> {};

TEST_P(NumberPromptKeys, ChooseOptionFive) {
    const auto& [number, delivery] = GetParam();
    // The case ends with its own Enter after choosing option 5, so the 0 added here answers the
    // next menu and ends the run.
    const std::string screen_bytes = run_typed(joined({number.keys, {"0", "\r"}}), delivery);
    EXPECT_EQ(screen_bytes, cat({screen::start, screen::menu, number.echo, " lista vazia \r\n",
                                 screen::menu, screen::leaving}));
}

INSTANTIATE_TEST_SUITE_P(Keyboard, NumberPromptKeys,
                         ::testing::Combine(::testing::ValuesIn(number_cases),
                                            ::testing::Values(Delivery::burst,
                                                              Delivery::one_key_at_a_time)),
                         [](const auto& info) {
                             return std::get<0>(info.param).name +
                                    delivery_name(std::get<1>(info.param));
                         });

// Enter arriving where ESC O or ESC [ [ wants its last byte still ends the
// line, and option 3 answers on the empty dictionary.
TEST(KeyboardInput, EnterAfterAnUnfinishedSequenceRunsTheOption) {
    // The sequence and the Enter go in one write, so the carriage return arrives exactly where the
    // last byte of the sequence is wanted. The expected echo is "3\r\n", with no trace of the
    // sequence.
    for (const char* keys : {"3\x1b[[\r", "3\x1bO\r"}) {
        // Skips the 3 that both inputs share, so the trace holds only what differs.
        SCOPED_TRACE(keys + 1);
        EXPECT_EQ(run_typed({keys, "0", "\r"}, Delivery::burst),
                  cat({screen::start, screen::menu, "3\r\n", " lista vazia \r\n", screen::menu,
                       screen::leaving}));
    }
}

TEST(KeyboardInput, EnterAloneAtTheNumberPromptWaitsWithoutANewPrompt) {
    PtySession session(keyboard());
    ASSERT_TRUE(session.wait_for(screen::number_prompt));
    session.type("\r");
    const std::string after_enter = cat({screen::start, screen::menu, "\r\n"});
    ASSERT_TRUE(session.wait_for(after_enter));
    // Leaves time for an unwanted second prompt to show up; checking at once could pass before it
    // was written.
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(session.transcript(), after_enter);
    session.type("0\r");
    EXPECT_EQ(session.wait_exit(), 0);
    // Nothing is listed for the typed 0 because screen::leaving already includes its echo.
    EXPECT_EQ(session.transcript(), cat({after_enter, screen::leaving}));
}

// Esc is a key of its own only when nothing follows it within 10 ms: each
// one here is followed by a long pause, after the program has shown that
// it read everything typed before.
TEST(KeyboardInput, EscapeAloneChangesNothing) {
    PtySession session(keyboard());
    ASSERT_TRUE(session.wait_for(screen::number_prompt));
    session.type("1\ra");
    // Seeing the echoed a proves that the bytes before it have been read, so the Esc that follows
    // starts on an empty input.
    ASSERT_TRUE(session.wait_for(cat({screen::word_prompt, "a"})));
    session.type("\x1b");
    // Sent too soon, the b could be read together with the Esc as one key instead of as a letter
    // of the word.
    std::this_thread::sleep_for(300ms);
    session.type("b\r");
    // This prompt already appeared once before option 1, so the wait has to be for its second
    // appearance, after the key was stored.
    ASSERT_TRUE(session.wait_for(screen::number_prompt, 2));
    session.type("\x1b");
    std::this_thread::sleep_for(300ms);
    session.type("3\r0\r");
    EXPECT_EQ(session.wait_exit(), 0);
    EXPECT_EQ(session.transcript(),
              cat({screen::start, screen::menu, "1\r\n", screen::word_prompt, "ab\r\n",
                   screen::menu, "3\r\n", " chave : ab\r\n", screen::menu, screen::leaving}));
}

// 256 bytes without Enter: the line is handed on as it stands, so the
// Backspace after it finds an empty line, and the key keeps the first 255.
TEST(KeyboardInput, LineOf256BytesIsHandedOnAndBackspaceCannotReachBack) {
    // 1 + 254 + 1 = 256 bytes. The different first and last letters show which end is cut: the
    // stored key begins with a and ends in b, without the c.
    const std::string typed = "a" + std::string(254, 'b') + "c";
    const std::string screen_bytes =
        run_typed({"1\r", typed, "\x7f", "\r", "3\r", "0\r"}, Delivery::burst);
    // The prompt leaves the cursor in column 21 of an 80-column screen.
    const std::string echo = cat({typed.substr(0, 60), "\r\n", typed.substr(60, 80), "\r\n",
                                  typed.substr(140, 80), "\r\n", typed.substr(220, 36), "\r\n"});
    // The label " chave : " takes 9 columns, so with 255 bytes of key the listing is 264 long:
    // three full rows of 80 and a last one of 24.
    const std::string listed = " chave : " + typed.substr(0, 255);
    const std::string listing = cat({listed.substr(0, 80), "\r\n", listed.substr(80, 80), "\r\n",
                                     listed.substr(160, 80), "\r\n", listed.substr(240), "\r\n"});
    // Guards the row arithmetic above: if the label or the key length changed, the cuts at 80, 160
    // and 240 would no longer match the screen.
    ASSERT_EQ(listed.size(), 264U);
    EXPECT_EQ(screen_bytes, cat({screen::start, screen::menu, "1\r\n", screen::word_prompt, echo,
                                 screen::menu, "3\r\n", listing, screen::menu, screen::leaving}));
}

TEST(KeyboardInput, CtrlCStopsNothingAndTheModeComesBack) {
    PtySession session(keyboard());
    ASSERT_TRUE(session.wait_for(screen::number_prompt));
    // In a terminal's usual mode these bytes raise SIGINT, SIGQUIT and SIGTSTP. Seeing them echoed
    // raw, and the run later ending with status 0, shows they arrived as plain input.
    session.type("\x03\x1c\x1a");
    session.type("\r");
    ASSERT_TRUE(session.wait_for("\x03\x1c\x1a\r\n"));
    session.type("0\r");
    EXPECT_EQ(session.wait_exit(), 0);
    // The mode is compared only after the program has ended, since it is changed while keys are
    // being read. The local, input and output flags are checked; the control characters and
    // control flags are not.
    const termios before = session.initial_mode();
    const termios after = session.mode();
    EXPECT_EQ(after.c_lflag, before.c_lflag);
    EXPECT_EQ(after.c_iflag, before.c_iflag);
    EXPECT_EQ(after.c_oflag, before.c_oflag);
}

}  // namespace
}  // namespace dicionario::testing
