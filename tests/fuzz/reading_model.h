// The reading rules over the whole input at once, as the oracle of the
// reading-rules fuzz target: no buffer, no reads, just a position in the
// bytes. It also tracks how far each operation had to look, so the target
// can tell whether the channel fetched more input than it needed.
#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string_view>

#include "tests/fuzz/reference_number.h"

namespace dicionario::fuzz {

class ReadingModel {
  public:
    explicit ReadingModel(std::string_view input) : input_(input) {}

    // The bytes up to the line end, at most `largest`.
    std::string_view read_text(std::size_t largest) {
        const std::size_t start = position_;
        while (position_ - start < largest && look(position_) && !ends_line(input_[position_])) {
            ++position_;
        }
        return input_.substr(start, position_ - start);
    }

    void finish_line() {
        while (look(position_)) {
            const char byte = input_[position_++];
            if (byte == '\n') return;
            if (byte == '\r') {
                // The line feed of a CR LF belongs to this line end wherever
                // the reads divide the two; the channel need not look for it.
                if (position_ < input_.size() && input_[position_] == '\n') ++position_;
                return;
            }
        }
    }

    // The value, or nothing when the token does not fit the syntax.
    std::optional<std::int64_t> read_integer() {
        while (look(position_) && static_cast<unsigned char>(input_[position_]) <= 0x20) {
            ++position_;
        }
        if (position_ == input_.size()) return 0;
        const std::size_t start = position_;
        while (position_ - start < 255 && look(position_) &&
               static_cast<unsigned char>(input_[position_]) > 0x20) {
            ++position_;
        }
        return reference_number(input_.substr(start, position_ - start));
    }

    // One past the last byte an operation so far had to see; input_size()+1
    // once one had to see the end of input.
    [[nodiscard]] std::size_t looked_up_to() const { return looked_; }
    [[nodiscard]] bool at_end() const { return looked_ > input_.size(); }

  private:
    static bool ends_line(char byte) { return byte == '\n' || byte == '\r'; }

    // Whether there is a byte at `at`; marks it (or the end) as seen.
    bool look(std::size_t at) {
        looked_ = std::max(looked_, at + 1);
        return at < input_.size();
    }

    std::string_view input_;
    std::size_t position_ = 0;
    std::size_t looked_ = 0;
};

}  // namespace dicionario::fuzz
