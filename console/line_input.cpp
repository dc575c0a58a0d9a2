#include "console/line_input.h"

#include <unistd.h>

#include "runtime/terminal.h"

namespace dicionario {

std::size_t TerminalSource::read(unsigned char* buffer, std::size_t room) {
    std::size_t length = 0;
    while (!ended_ && length < room) {
        unsigned char byte = 0;
        if (::read(STDIN_FILENO, &byte, 1) <= 0) {
            ended_ = true;
            break;
        }
        if (byte == '\r') byte = '\n';
        buffer[length++] = byte;
        if (echo_) console_write(reinterpret_cast<const char*>(&byte), 1);
        if (byte == '\n') break;
    }
    return length;
}

}  // namespace dicionario
