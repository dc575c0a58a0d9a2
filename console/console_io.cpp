// Console input and output for the dialogue: words, numbers, lines and
// prompts, each followed by the check of its result.
#include "console/console.h"
#include "console/input_channel.h"
#include "console/line_input.h"
#include "console/texts.h"
#include "runtime/channel.h"
#include "runtime/run_error.h"
#include "terminal/letters.h"
#include "terminal/terminal.h"

namespace dicionario {

namespace {

// Where standard input's bytes come from, settled from what the console
// found at start: plain reads when descriptor 0 is no terminal; otherwise
// lines assembled from keys, echoed only when descriptor 0 is also the
// terminal of descriptor 1, and edited by letters whenever descriptor 1 is
// a terminal.
ByteSource& input_source() {
    if (input_connection() == InputConnection::stream) {
        static StreamSource stream;
        return stream;
    }
    static TerminalSource terminal(input_connection() == InputConnection::same_terminal,
                                   output_redirected() ? nullptr : &terminal_letter_widths());
    return terminal;
}

// Standard input as the reading rules see it, made on first use.
InputChannel& standard_input() {
    static InputChannel channel(input_source());
    return channel;
}

}  // namespace

void write_line(std::initializer_list<std::string_view> texts) {
    standard_output().write(texts, true);
    console_check();
}

void write_prompt(std::string_view text) {
    standard_output().write({text}, false);
    console_check();
}

Text255 read_word() {
    write_prompt(texts::word_prompt);
    Text255 word;
    standard_input().read_text(word, Text255::capacity);
    console_check();
    standard_input().finish_line();
    console_check();
    return word;
}

std::int16_t read_number() {
    write_prompt(texts::number_prompt);
    const std::int64_t value = standard_input().read_integer();
    console_check();
    const auto number = static_cast<std::int16_t>(static_cast<std::uint16_t>(value));
    standard_input().finish_line();
    console_check();
    return number;
}

}  // namespace dicionario
