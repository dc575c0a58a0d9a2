// Key decoding (terminal/key_decoder.cpp): every listed sequence, Esc and
// the bytes after it, unlisted and abandoned sequences, and their timing.
#include "terminal/key_decoder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

#include "tests/support/scripted_bytes.h"

namespace dicionario {

// Readable keys in failure messages.
std::ostream& operator<<(std::ostream& out, const Key& key) {
    switch (key.kind) {
        case Key::Kind::byte: {
            // Four characters and the terminator, as in 0x1B, fit in the 8 bytes.
            char text[8];
            std::snprintf(text, sizeof text, "0x%02X", key.byte);
            return out << "byte " << text;
        }
        case Key::Kind::special:
            // Both values are cast to int so that they print as numbers; an unsigned char would go
            // to the stream as a raw character. The byte matters for Alt combinations, where it
            // tells which key was held with Alt.
            return out << "special " << static_cast<int>(key.special) << " byte "
                       << static_cast<int>(key.byte);
        case Key::Kind::escape:
            return out << "escape";
        case Key::Kind::nothing:
            return out << "nothing";
        case Key::Kind::end:
            return out << "end";
    }
    // Reached only when kind holds a value that is none of the enumerators above.
    return out;
}

namespace testing {
namespace {

using Keys = std::vector<Key>;

// A plain byte has no special key, so that field gets unlisted as a filler; kind is what tells
// this key from the unlisted one below.
Key byte(unsigned char value) {
    return {Key::Kind::byte, value, SpecialKey::unlisted};
}
Key special(SpecialKey which) {
    return {Key::Kind::special, 0, which};
}
// The one special key here that carries a byte: Alt with z is SpecialKey::alt together with 'z'.
Key alt(unsigned char value) {
    return {Key::Kind::special, value, SpecialKey::alt};
}
const Key escape{Key::Kind::escape, 0, SpecialKey::unlisted};
// Stands for a read that used up input without giving a key. It differs from end, so decode keeps
// it in the list and reads on.
const Key nothing{Key::Kind::nothing, 0, SpecialKey::unlisted};
const Key end{Key::Kind::end, 0, SpecialKey::unlisted};
const Key unlisted = special(SpecialKey::unlisted);

// Every key up to the end of input, the end not included.
Keys decode(ScriptedBytes& bytes) {
    // Each call starts a new decoder, so a byte held back by an earlier one cannot leak into this
    // case.
    KeyDecoder decoder(bytes);
    Keys keys;
    for (Key key = decoder.read_key(); key != end; key = decoder.read_key()) {
        keys.push_back(key);
        // The list then holds 1001 keys, more than any expectation here, so the comparison fails
        // instead of the test hanging.
        if (keys.size() > 1000) break;  // a decoder that never reaches the end
    }
    return keys;
}

// All bytes are queued without a pause between them, so no timed wait runs out before the last
// byte; after it the source reports the end of input.
Keys decode(std::string_view together) {
    ScriptedBytes bytes;
    bytes.then(together);
    return decode(bytes);
}

// The bytes are a std::string so that a case can hold a zero byte, provided it is built with an
// explicit length; a bare literal would stop at the zero.
struct SequenceCase {
    std::string bytes;  // arriving together
    Keys keys;
};

// The bytes of a case, control and high bytes written as \xNN.
void PrintTo(const SequenceCase& sequence, std::ostream* out) {
    for (const char c : sequence.bytes) {
        // Where char is signed, a byte such as 0xC3 is negative and would print as FFFFFFC3
        // without this cast.
        const auto code = static_cast<unsigned char>(c);
        // The blank, 0x20, is left out of the printable range on purpose of visibility: it comes
        // out as \x20 and can be seen in a failure message.
        if (code > 0x20 && code < 0x7F) {
            *out << c;
        } else {
            char text[8];
            std::snprintf(text, sizeof text, "\\x%02X", code);
            *out << text;
        }
    }
}

// GoogleTest runs the one test body below for each value of every suite instantiated on this
// fixture, so a new sequence needs only a new table entry.
class ListedSequence : public ::testing::TestWithParam<SequenceCase> {};

TEST_P(ListedSequence, DecodesToItsKey) {
    EXPECT_EQ(decode(GetParam().bytes), GetParam().keys);
}

// The four cursor keys are expected in two forms, after ESC [ and after ESC O. Home and End also
// have two, a letter and a number with ~. The letter for End is K; ESC [ F belongs to the unlisted
// sequences further down.
INSTANTIATE_TEST_SUITE_P(
    CursorAndEditingKeys, ListedSequence,
    ::testing::Values(SequenceCase{"\x1b[A", {special(SpecialKey::cursor_up)}},
                      SequenceCase{"\x1bOA", {special(SpecialKey::cursor_up)}},
                      SequenceCase{"\x1b[B", {special(SpecialKey::cursor_down)}},
                      SequenceCase{"\x1bOB", {special(SpecialKey::cursor_down)}},
                      SequenceCase{"\x1b[C", {special(SpecialKey::cursor_right)}},
                      SequenceCase{"\x1bOC", {special(SpecialKey::cursor_right)}},
                      SequenceCase{"\x1b[D", {special(SpecialKey::cursor_left)}},
                      SequenceCase{"\x1bOD", {special(SpecialKey::cursor_left)}},
                      SequenceCase{"\x1b[H", {special(SpecialKey::home)}},
                      SequenceCase{"\x1b[1~", {special(SpecialKey::home)}},
                      SequenceCase{"\x1b[K", {special(SpecialKey::end)}},
                      SequenceCase{"\x1b[4~", {special(SpecialKey::end)}},
                      SequenceCase{"\x1b[5~", {special(SpecialKey::page_up)}},
                      SequenceCase{"\x1b[6~", {special(SpecialKey::page_down)}},
                      SequenceCase{"\x1b[2~", {special(SpecialKey::insert)}},
                      SequenceCase{"\x1b[3~", {special(SpecialKey::delete_key)}}));

// F1 to F5 come as ESC [ [ and a letter, F1 to F4 also as ESC O and a letter, and F5 to F20 as a
// number with ~. The numbers do not run on without gaps: F5 is 15 but F6 is 17, F10 is 21 but F11
// is 23. The skipped 16 and 22 are checked below as unlisted, so the key cannot be worked out by
// one subtraction.
INSTANTIATE_TEST_SUITE_P(FunctionKeys, ListedSequence,
                         ::testing::Values(SequenceCase{"\x1b[[A", {special(SpecialKey::f1)}},
                                           SequenceCase{"\x1b[[B", {special(SpecialKey::f2)}},
                                           SequenceCase{"\x1b[[C", {special(SpecialKey::f3)}},
                                           SequenceCase{"\x1b[[D", {special(SpecialKey::f4)}},
                                           SequenceCase{"\x1b[[E", {special(SpecialKey::f5)}},
                                           SequenceCase{"\x1bOP", {special(SpecialKey::f1)}},
                                           SequenceCase{"\x1bOQ", {special(SpecialKey::f2)}},
                                           SequenceCase{"\x1bOR", {special(SpecialKey::f3)}},
                                           SequenceCase{"\x1bOS", {special(SpecialKey::f4)}},
                                           SequenceCase{"\x1b[15~", {special(SpecialKey::f5)}},
                                           SequenceCase{"\x1b[17~", {special(SpecialKey::f6)}},
                                           SequenceCase{"\x1b[18~", {special(SpecialKey::f7)}},
                                           SequenceCase{"\x1b[19~", {special(SpecialKey::f8)}},
                                           SequenceCase{"\x1b[20~", {special(SpecialKey::f9)}},
                                           SequenceCase{"\x1b[21~", {special(SpecialKey::f10)}},
                                           SequenceCase{"\x1b[23~", {special(SpecialKey::f11)}},
                                           SequenceCase{"\x1b[24~", {special(SpecialKey::f12)}},
                                           SequenceCase{"\x1b[25~", {special(SpecialKey::f13)}},
                                           SequenceCase{"\x1b[26~", {special(SpecialKey::f14)}},
                                           SequenceCase{"\x1b[28~", {special(SpecialKey::f15)}},
                                           SequenceCase{"\x1b[29~", {special(SpecialKey::f16)}},
                                           SequenceCase{"\x1b[31~", {special(SpecialKey::f17)}},
                                           SequenceCase{"\x1b[32~", {special(SpecialKey::f18)}},
                                           SequenceCase{"\x1b[33~", {special(SpecialKey::f19)}},
                                           SequenceCase{"\x1b[34~", {special(SpecialKey::f20)}}));

// Some literals are split because a \x escape takes in every hex digit that follows: "\x1ba" would
// be read as the single value 0x1BA, not as ESC and a. No split is needed before z, - or =, which
// are not hex digits. The upper-case A is not an Alt combination; the next table expects it as a
// plain byte.
INSTANTIATE_TEST_SUITE_P(AltCombinations, ListedSequence,
                         ::testing::Values(SequenceCase{"\x1b"
                                                        "a",
                                                        {alt('a')}},
                                           SequenceCase{"\x1bz", {alt('z')}},
                                           SequenceCase{"\x1b"
                                                        "0",
                                                        {alt('0')}},
                                           SequenceCase{"\x1b"
                                                        "9",
                                                        {alt('9')}},
                                           SequenceCase{"\x1b-", {alt('-')}},
                                           SequenceCase{"\x1b=", {alt('=')}}));

// Esc followed by a byte of no sequence: the byte as if typed alone.
INSTANTIATE_TEST_SUITE_P(
    EscapeThenByte, ListedSequence,
    ::testing::Values(SequenceCase{"\x1b[G", {byte('5')}}, SequenceCase{"\x1b\n", {byte('\n')}},
                      SequenceCase{"\x1b\r", {byte('\r')}},
                      SequenceCase{"\x1b"
                                   "A",
                                   {byte('A')}},
                      SequenceCase{"\x1b ", {byte(' ')}}, SequenceCase{"\x1b\x08", {byte(0x08)}},
                      SequenceCase{"\x1b\x7f", {byte(0x7F)}},
                      SequenceCase{std::string("\x1b\0", 2), {byte(0x00)}},
                      SequenceCase{"\x1b\xc3", {byte(0xC3)}},
                      SequenceCase{"\x1b\x1b[A", {special(SpecialKey::cursor_up)}},
                      SequenceCase{"\x1b\x1b\x1b"
                                   "b",
                                   {alt('b')}}));

// A 0x7F typed alone becomes 0x08, whereas right after ESC the table above expects it unchanged as
// 0x7F. The bytes of a UTF-8 letter come out one key each, so putting letters together is left to
// the caller. The last case shows that sequences and plain bytes can follow each other without a
// pause.
INSTANTIATE_TEST_SUITE_P(
    PlainBytes, ListedSequence,
    ::testing::Values(SequenceCase{"\x7f", {byte(0x08)}}, SequenceCase{"\x08", {byte(0x08)}},
                      SequenceCase{std::string(1, '\0'), {byte(0x00)}},
                      SequenceCase{"\x03\x04\x1a", {byte(0x03), byte(0x04), byte(0x1A)}},
                      SequenceCase{"\r\n\t", {byte('\r'), byte('\n'), byte('\t')}},
                      SequenceCase{"\xc3\xa9\xff", {byte(0xC3), byte(0xA9), byte(0xFF)}},
                      SequenceCase{"[A", {byte('['), byte('A')}},
                      SequenceCase{"a\x1b[Ab\x1bOPc",
                                   {byte('a'), special(SpecialKey::cursor_up), byte('b'),
                                    special(SpecialKey::f1), byte('c')}}));

// Complete sequences that mean nothing here.
INSTANTIATE_TEST_SUITE_P(
    UnlistedSequences, ListedSequence,
    ::testing::Values(SequenceCase{"\x1b[1;5C", {unlisted}}, SequenceCase{"\x1b[16~", {unlisted}},
                      SequenceCase{"\x1b[22~", {unlisted}}, SequenceCase{"\x1b[35~", {unlisted}},
                      SequenceCase{"\x1b[01~", {unlisted}}, SequenceCase{"\x1b[123~", {unlisted}},
                      SequenceCase{"\x1b[7~", {unlisted}}, SequenceCase{"\x1b[Z", {unlisted}},
                      SequenceCase{"\x1b[F", {unlisted}}, SequenceCase{"\x1b[1G", {unlisted}},
                      SequenceCase{"\x1b[1A", {unlisted}}, SequenceCase{"\x1b[?25h", {unlisted}},
                      SequenceCase{"\x1b[ q", {unlisted}}, SequenceCase{"\x1b[2 ~", {unlisted}},
                      SequenceCase{"\x1b[~", {unlisted}}, SequenceCase{"\x1b[[F", {unlisted}},
                      SequenceCase{"\x1b[[1", {unlisted}}, SequenceCase{"\x1bOE", {unlisted}},
                      SequenceCase{"\x1bOx", {unlisted}}, SequenceCase{"\x1bO~", {unlisted}},
                      SequenceCase{"\x1bO ", {unlisted}}, SequenceCase{"\x1b[[~", {unlisted}},
                      SequenceCase{"\x1b[15;2~", {unlisted}}));

// A byte that cannot go on a sequence ends it without a key and is a key of
// its own: a control byte anywhere, and a byte from 0x80 up (the first byte
// of a UTF-8 letter) where ESC O or ESC [ [ wants its last byte.
INSTANTIATE_TEST_SUITE_P(
    BrokenSequences, ListedSequence,
    ::testing::Values(SequenceCase{"\x1b[\r", {nothing, byte('\r')}},
                      SequenceCase{"\x1b[1\n", {nothing, byte('\n')}},
                      SequenceCase{"\x1b[2\x7f", {nothing, byte(0x08)}},
                      SequenceCase{"\x1b[\xc3\xa9", {nothing, byte(0xC3), byte(0xA9)}},
                      SequenceCase{"\x1b[1\x1b[B", {nothing, special(SpecialKey::cursor_down)}},
                      SequenceCase{"\x1b[ 1~", {nothing, byte('1'), byte('~')}},
                      SequenceCase{"\x1bO\r", {nothing, byte('\r')}},
                      SequenceCase{"\x1bO\n", {nothing, byte('\n')}},
                      SequenceCase{"\x1bO\x7f", {nothing, byte(0x08)}},
                      SequenceCase{"\x1bO\x1bOA", {nothing, special(SpecialKey::cursor_up)}},
                      SequenceCase{"\x1b[[\r", {nothing, byte('\r')}},
                      SequenceCase{"\x1b[[\x03", {nothing, byte(0x03)}},
                      SequenceCase{"\x1b[[\x01", {nothing, byte(0x01)}},
                      SequenceCase{"\x1b[[\x1b", {nothing, escape}},
                      SequenceCase{"\x1bO\x80", {nothing, byte(0x80)}},
                      SequenceCase{"\x1bO\xc3\xa1", {nothing, byte(0xC3), byte(0xA1)}},
                      SequenceCase{"\x1bO\xff", {nothing, byte(0xFF)}},
                      SequenceCase{"\x1b[[\x80", {nothing, byte(0x80)}},
                      SequenceCase{"\x1b[[\xc3\xa1", {nothing, byte(0xC3), byte(0xA1)}},
                      SequenceCase{"\x1b[[\xff", {nothing, byte(0xFF)}}));

// The classes of bytes in ESC [ params inter final, each from its first
// byte to its last, and every byte outside them: a parameter byte may follow
// a parameter byte, an intermediate byte may follow either but only an
// intermediate or final byte may follow it, a final byte ends the sequence,
// and any other byte breaks it and is a key of its own.
enum class CsiClass { parameter, intermediate, final, none };

// Over 0 to 0xFF this gives 16 parameter, 16 intermediate and 63 final bytes. The remaining 161
// are none: the 32 control bytes below 0x20, 0x7F, and the 128 bytes from 0x80 up.
CsiClass csi_class(int byte) {
    if (byte >= 0x30 && byte <= 0x3F) return CsiClass::parameter;
    if (byte >= 0x20 && byte <= 0x2F) return CsiClass::intermediate;
    if (byte >= 0x40 && byte <= 0x7E) return CsiClass::final;
    return CsiClass::none;
}

// Puts each of the 256 byte values into every probe of its class and types a 'z' afterwards. The
// 'z' shows where the sequence ended: it would be missing if the decoder took one byte too many,
// and stray keys would come before it if the decoder stopped too soon.
TEST(KeyDecoder, EveryByteTakesItsPlaceInAControlSequenceByItsClass) {
    struct Probe {
        std::string before;  // after ESC [
        std::string after;   // before the 'z' typed next
        // Tells which byte values are tried in this place. The blank, for one, is intermediate, so
        // ESC [ blank 1 z is among its inputs and must give nothing, '1' and 'z'.
        CsiClass only;       // the probe applies to bytes of this class
        // The keys before the 'z'. None: the byte breaks the sequence,
        // without a key, and is decoded afresh with the 'z' after it.
        Keys keys;
    };
    // ';' is a parameter byte that is not a digit, so no listed key can come
    // of a sequence that holds it; 'q' is a final byte of no listed key.
    const Probe probes[] = {
        {";", "q", CsiClass::parameter, {unlisted}},
        {"", ";q", CsiClass::parameter, {unlisted}},
        {"1", "q", CsiClass::intermediate, {unlisted}},
        {"", "/q", CsiClass::intermediate, {unlisted}},
        {"", "1", CsiClass::intermediate, {nothing, byte('1')}},
        {";", "", CsiClass::final, {unlisted}},
        {" ", "", CsiClass::final, {unlisted}},
        {"/", "", CsiClass::final, {unlisted}},
        {";", "", CsiClass::none, {}},
        {" ", "", CsiClass::none, {}},
    };
    // The counter is an int because an unsigned char could not go past 0xFF, and the loop would
    // not end.
    for (int value = 0; value <= 0xFF; ++value) {
        // Built with a count of one, so that the value 0 is a real byte of the string and not its
        // terminator.
        const std::string one(1, static_cast<char>(value));
        char name[8];
        std::snprintf(name, sizeof name, "0x%02X", value);
        for (const Probe& probe : probes) {
            if (csi_class(value) != probe.only) continue;
            Keys expected = probe.keys;
            // An empty list marks a breaking byte. What it turns into depends on the byte, so the
            // expectation comes from decoding it with the 'z' on its own. For 0x0D that gives CR
            // and 'z'; for 0x1B it gives Alt with z, since the byte starts a sequence of its own.
            if (expected.empty()) {
                expected = decode(one + "z");
                // The broken sequence is reported first, ahead of the keys that the breaking byte
                // leads to.
                expected.insert(expected.begin(), nothing);
            } else {
                expected.push_back(byte('z'));
            }
            EXPECT_EQ(decode("\x1b[" + probe.before + one + probe.after + "z"), expected)
                << "byte " << name << " between ESC [ " << probe.before << " and " << probe.after;
        }
    }
}

// ESC O with parameters, as Konsole and others send function keys with Alt,
// Ctrl or Shift held: one key, which names nothing here, and the key typed
// after it stays a key of its own.
INSTANTIATE_TEST_SUITE_P(
    ModifiedFunctionKeys, ListedSequence,
    ::testing::Values(SequenceCase{"\x1bO3Pz", {unlisted, byte('z')}},
                      SequenceCase{"\x1bO5Qz", {unlisted, byte('z')}},
                      SequenceCase{"\x1bO2Rz", {unlisted, byte('z')}},
                      SequenceCase{"\x1bO1;5Sz", {unlisted, byte('z')}},
                      SequenceCase{"\x1bO?~z", {unlisted, byte('z')}},
                      SequenceCase{"\x1bO0@z", {unlisted, byte('z')}},
                      SequenceCase{"\x1bO3\r", {nothing, byte('\r')}},
                      SequenceCase{"\x1bO5 Q", {nothing, byte(' '), byte('Q')}},
                      SequenceCase{"\x1bO1;\x7f", {nothing, byte(0x08)}},
                      SequenceCase{"\x1bO2\xc3\xa1", {nothing, byte(0xC3), byte(0xA1)}},
                      SequenceCase{"\x1bO3\x1bOP", {nothing, special(SpecialKey::f1)}}));

// After ESC O and a parameter byte: a parameter byte goes on, a final byte
// ends the key, and any other byte breaks it and is decoded afresh.
TEST(KeyDecoder, EveryByteTakesItsPlaceAfterTheParametersOfEscO) {
    for (int value = 0; value <= 0xFF; ++value) {
        const std::string one(1, static_cast<char>(value));
        Keys expected;
        switch (csi_class(value)) {
            case CsiClass::parameter:  // the 'z' is the final byte
                expected = {unlisted};
                break;
            case CsiClass::final:
                expected = {unlisted, byte('z')};
                break;
            case CsiClass::intermediate:
            case CsiClass::none:
                expected = decode(one + "z");
                expected.insert(expected.begin(), nothing);
                break;
        }
        EXPECT_EQ(decode("\x1bO5" + one + "z"), expected) << "byte " << value;
    }
}

// Final bytes at both ends of their range right after ESC [, and the bytes
// just outside it.
INSTANTIATE_TEST_SUITE_P(
    FinalByteEdges, ListedSequence,
    ::testing::Values(SequenceCase{"\x1b[@z", {unlisted, byte('z')}},
                      SequenceCase{"\x1b[~z", {unlisted, byte('z')}},
                      SequenceCase{"\x1b[?z", {unlisted}}, SequenceCase{"\x1b[/z", {unlisted}},
                      SequenceCase{"\x1b[\x7fz", {nothing, byte(0x08), byte('z')}},
                      SequenceCase{"\x1b[\x1fz", {nothing, byte(0x1F), byte('z')}}));

// Sequences cut short by a pause, and Esc alone.
TEST(KeyDecoder, EscapeFollowedByAPauseIsEscapeAlone) {
    // The pause makes the timed wait after ESC run out. The next read waits without a limit, so it
    // sits out any pause and gets the 'a', which is then a plain byte and not Alt with a.
    ScriptedBytes bytes;
    bytes.then("\x1b").pause().then("a");
    EXPECT_EQ(decode(bytes), (Keys{escape, byte('a')}));
}

TEST(KeyDecoder, PauseInsideASequenceYieldsNoKeyAndTheRestIsTyped) {
    struct Cut {
        std::string before;
        std::string after;
        Keys keys;
    };
    const Cut cuts[] = {
        {"\x1b[", "A", {nothing, byte('A')}},
        {"\x1bO", "P", {nothing, byte('P')}},
        {"\x1bO5", "Q", {nothing, byte('Q')}},
        {"\x1bO1;", "5S", {nothing, byte('5'), byte('S')}},
        {"\x1b[1", "~", {nothing, byte('~')}},
        {"\x1b[1", "5~", {nothing, byte('5'), byte('~')}},
        {"\x1b[15", "~", {nothing, byte('~')}},
        {"\x1b[[", "A", {nothing, byte('A')}},
        {"\x1b[1;", "5C", {nothing, byte('5'), byte('C')}},
        {"\x1b[2 ", "q", {nothing, byte('q')}},
        {"\x1b\x1b", "a", {escape, byte('a')}},
    };
    for (const Cut& cut : cuts) {
        ScriptedBytes bytes;
        bytes.then(cut.before).pause().then(cut.after);
        EXPECT_EQ(decode(bytes), cut.keys) << "cut after: " << cut.before;
    }
}

TEST(KeyDecoder, SequenceCutByTheEndOfInput) {
    EXPECT_EQ(decode("\x1b"), (Keys{escape}));
    EXPECT_EQ(decode("a\x1b["), (Keys{byte('a'), nothing}));
    EXPECT_EQ(decode("\x1bO"), (Keys{nothing}));
    EXPECT_EQ(decode("\x1bO1;5"), (Keys{nothing}));
    EXPECT_EQ(decode("\x1b[3"), (Keys{nothing}));
    EXPECT_EQ(decode(""), (Keys{}));
}

// Reads on past the end by hand, since decode stops at the first end key. The source answers ended
// to each further wait, and the decoder must pass that on every time.
TEST(KeyDecoder, EndOfInputStaysTheEnd) {
    ScriptedBytes bytes;
    bytes.then("x");
    KeyDecoder decoder(bytes);
    EXPECT_EQ(decoder.read_key(), byte('x'));
    EXPECT_EQ(decoder.read_key(), end);
    EXPECT_EQ(decoder.read_key(), end);
}

// The first byte of a key is awaited without a limit; every later one of a
// sequence for at most 10 ms after the one before.
TEST(KeyDecoder, WaitsTenMillisecondsAfterEscapeAndBetweenSequenceBytes) {
    struct Expectation {
        std::string bytes;
        std::vector<int> waits;
    };
    const int forever = TimedByteSource::no_limit;
    const Expectation expectations[] = {
        {"a", {forever}},
        {"\x7f", {forever}},
        {"\x1b"
         "a",
         {forever, 10}},
        {"\x1b[A", {forever, 10, 10}},
        {"\x1b[[E", {forever, 10, 10, 10}},
        {"\x1b[24~", {forever, 10, 10, 10, 10}},
        {"\x1bOP", {forever, 10, 10}},
        {"\x1bO1;5S", {forever, 10, 10, 10, 10, 10}},
    };
    for (const Expectation& expectation : expectations) {
        ScriptedBytes bytes;
        bytes.then(expectation.bytes).then("z");
        KeyDecoder decoder(bytes);
        decoder.read_key();
        EXPECT_EQ(bytes.waits(), expectation.waits) << "bytes: " << expectation.bytes;
        EXPECT_EQ(decoder.read_key(), byte('z')) << "bytes: " << expectation.bytes;
    }
}

TEST(KeyDecoder, EscapeAloneWaitsOnceThenGivesUp) {
    ScriptedBytes bytes;
    bytes.then("\x1b").pause().then("q");
    KeyDecoder decoder(bytes);
    EXPECT_EQ(decoder.read_key(), escape);
    EXPECT_EQ(bytes.waits(), (std::vector<int>{TimedByteSource::no_limit, 10}));
    // Clears the record so that the last check sees just the waits of the second read. That one
    // must start without a limit again; the 10 ms limit of the Esc read does not carry over.
    bytes.forget_waits();
    EXPECT_EQ(decoder.read_key(), byte('q'));
    EXPECT_EQ(bytes.waits(), (std::vector<int>{TimedByteSource::no_limit}));
}

// The decoder has to take the CR from the source to learn that it breaks the sequence, so it must
// hold the byte for the next read_key. That read then answers from the held byte without asking
// the source.
TEST(KeyDecoder, ByteThatBrokeASequenceIsNotWaitedForAgain) {
    ScriptedBytes bytes;
    bytes.then("\x1b[\r");
    KeyDecoder decoder(bytes);
    EXPECT_EQ(decoder.read_key(), nothing);
    // Drops the three waits of the first read, for ESC, [ and CR, so that an empty record means
    // the second read made none.
    bytes.forget_waits();
    EXPECT_EQ(decoder.read_key(), byte('\r'));
    EXPECT_TRUE(bytes.waits().empty());
}

// With 5000 digits the number is far beyond the range of an int and the sequence longer than any
// listed one. It must still be taken in whole up to the ~, without turning into a listed key or
// spilling digits as typed bytes; the 'x' after it shows that decoding goes on at the right place.
TEST(KeyDecoder, LongRunOfParameterBytesStaysOneUnlistedKey) {
    const std::string long_sequence = "\x1b[" + std::string(5000, '9') + "~";
    EXPECT_EQ(decode(long_sequence + "x"), (Keys{unlisted, byte('x')}));
}

}  // namespace
}  // namespace testing
}  // namespace dicionario
