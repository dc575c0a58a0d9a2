#include "console/line_input.h"

#include <algorithm>

#include "runtime/control_bytes.h"
#include "terminal/terminal.h"

namespace dicionario {

namespace {

using control::backspace;
using control::carriage_return;
using control::line_feed;

constexpr char rub_out[] = {'\b', ' ', '\b'};
constexpr char new_line[] = {'\n'};

}  // namespace

std::size_t assemble_line(KeyDecoder& keys, unsigned char* line, std::size_t room,
                          EchoWriter echo) {
    std::size_t length = 0;
    while (length < room) {
        const Key key = keys.read_key();
        if (key.kind == Key::Kind::end) break;
        if (key.kind != Key::Kind::byte) continue;
        switch (key.byte) {
            case carriage_return:
            case line_feed:
                line[length++] = line_feed;
                if (echo != nullptr) echo(new_line, sizeof new_line);
                return length;
            case backspace:
                if (length == 0) break;
                --length;
                if (echo != nullptr) echo(rub_out, sizeof rub_out);
                break;
            default:
                line[length++] = key.byte;
                if (echo != nullptr) echo(reinterpret_cast<const char*>(&key.byte), 1);
                break;
        }
    }
    return length;
}

std::size_t TerminalSource::read(unsigned char* buffer, std::size_t room) {
    return assemble_line(keys_, buffer, std::min(room, longest_line),
                         echo_ ? console_write : nullptr);
}

}  // namespace dicionario
