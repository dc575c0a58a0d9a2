// UTF-8 letters as a terminal draws them, and the columns they take
// (letters.h).
#include "terminal/letters.h"

#include <cwchar>

namespace dicionario {

namespace {

// Splits bytes into UTF-8 letters and counts their terminal columns. Decoding runs forward from a
// lead byte, whose rule limits what may follow; the two searches from the end step back over
// continuation bytes and let that same decoding judge the lead they find. Widths come from the C
// library and are kept for code points below U+10000, so only longer letters are looked up each
// time.
constexpr unsigned char first_continuation = 0x80;
constexpr unsigned char last_continuation = 0xBF;

bool is_continuation(unsigned char byte) noexcept {
    return byte >= first_continuation && byte <= last_continuation;
}

// What a lead byte asks of the bytes after it: the sequence's length and
// the range its second byte must lie in (the later ones are 80-BF).
struct LeadRule {
    std::uint8_t length;
    unsigned char second_low;
    unsigned char second_high;
    unsigned char payload_mask;
};

constexpr LeadRule no_lead{1, 0, 0, 0};

LeadRule lead_rule(unsigned char lead) noexcept {
    if (lead >= 0xC2 && lead <= 0xDF) return {2, 0x80, 0xBF, 0x1F};
    if (lead == 0xE0) return {3, 0xA0, 0xBF, 0x0F};
    // Must stand before the E1-EF test, which also covers ED: the lower limit of 9F keeps
    // surrogates out.
    if (lead == 0xED) return {3, 0x80, 0x9F, 0x0F};
    if (lead >= 0xE1 && lead <= 0xEF) return {3, 0x80, 0xBF, 0x0F};
    if (lead == 0xF0) return {4, 0x90, 0xBF, 0x07};
    if (lead >= 0xF1 && lead <= 0xF3) return {4, 0x80, 0xBF, 0x07};
    if (lead == 0xF4) return {4, 0x80, 0x8F, 0x07};
    return no_lead;
}

// The bytes of a code point's sequence: a column each without the locale.
int encoded_length(char32_t code_point) noexcept {
    if (code_point < 0x800) return 2;
    if (code_point < 0x10000) return 3;
    return 4;
}

Letter single(unsigned char byte) noexcept {
    return {Letter::Kind::single, 1, byte};
}

}  // namespace

Letter decode_letter(const unsigned char* bytes, std::size_t count) noexcept {
    const unsigned char lead = bytes[0];
    const LeadRule rule = lead_rule(lead);
    if (rule.length == 1) return single(lead);
    char32_t code_point = lead & rule.payload_mask;
    for (std::uint8_t i = 1; i < rule.length; ++i) {
        // Tested before bytes[i] is read; every byte so far has fitted, so more input could still
        // finish the letter.
        if (i == count) return {Letter::Kind::cut_short, i, 0};
        const unsigned char next = bytes[i];
        const unsigned char low = i == 1 ? rule.second_low : first_continuation;
        const unsigned char high = i == 1 ? rule.second_high : last_continuation;
        // Only the lead is used up, so the bytes after it are decoded afresh: E2 82 41 gives three
        // single letters.
        if (next < low || next > high) return single(lead);
        // Each continuation byte adds six bits: C3 A9 gives 3 << 6 | 0x29, which is U+00E9.
        code_point = (code_point << 6U) | (next & 0x3FU);
    }
    return {Letter::Kind::sequence, rule.length, code_point};
}

std::size_t last_letter_start(const unsigned char* bytes, std::size_t count) noexcept {
    const std::size_t last = count - 1;
    if (!is_continuation(bytes[last])) return last;
    // A sequence is at most four bytes: its lead stands at most three back.
    for (std::size_t back = 1; back <= 3 && back <= last; ++back) {
        const std::size_t start = last - back;
        if (is_continuation(bytes[start])) continue;
        const Letter letter = decode_letter(bytes + start, count - start);
        // The sequence must reach the last byte exactly: in C3 A9 A9 it covers two of three bytes,
        // so the final A9 stands alone.
        const bool ends_here =
            letter.kind == Letter::Kind::sequence && letter.length == count - start;
        return ends_here ? start : last;
    }
    return last;
}

std::size_t unfinished_tail(const unsigned char* bytes, std::size_t count) noexcept {
    for (std::size_t back = 1; back <= 3 && back <= count; ++back) {
        const unsigned char* const start = bytes + count - back;
        if (is_continuation(*start)) continue;
        // The nearest byte that is not a continuation decides: E2 82 at the end gives 2, a
        // finished letter or ASCII gives 0.
        return decode_letter(start, back).kind == Letter::Kind::cut_short ? back : 0;
    }
    return 0;
}

LetterWidths::~LetterWidths() {
    if (locale_ != nullptr) ::freelocale(locale_);
}

int LetterWidths::columns(const Letter& letter) noexcept {
    if (letter.kind != Letter::Kind::sequence) return 1;
    if (letter.code_point >= first_four_byte_letter) return look_up(letter.code_point);
    const std::int8_t known = kept_columns_[letter.code_point];
    return known != 0 ? known - 1 : learn(letter.code_point);
}

int LetterWidths::learn(char32_t code_point) noexcept {
    const int width = look_up(code_point);
    // The added one keeps a width of 0 apart from an entry not yet looked up.
    kept_columns_[code_point] = static_cast<std::int8_t>(width + 1);
    return width;
}

int LetterWidths::look_up(char32_t code_point) noexcept {
    if (!opened_) {
        locale_ =
            ::newlocale(LC_CTYPE_MASK, locale_name_ != nullptr ? locale_name_ : "C.UTF-8", nullptr);
        // Set even when opening failed, so a missing locale is tried only once.
        opened_ = true;
    }
    if (locale_ == nullptr) return encoded_length(code_point);
    const locale_t before = ::uselocale(locale_);
    const int width = ::wcwidth(static_cast<wchar_t>(code_point));
    ::uselocale(before);
    return width < 0 ? 1 : width;
}

LetterWidths& terminal_letter_widths() noexcept {
    static LetterWidths widths;
    return widths;
}

}  // namespace dicionario
