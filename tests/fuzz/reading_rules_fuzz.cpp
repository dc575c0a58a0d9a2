// Fuzz target for the reading rules of standard input.
//
// The input is divided into the bytes of standard input (the front) and,
// taken from the back, the choice of operations and the places where the
// reads divide the bytes. The same sequence of read_text+finish_line and
// read_integer+finish_line steps runs on three readers: the plain model of
// the rules over the whole input, a channel that gets the bytes in reads as
// large as it asks for, and a channel that gets them in the chosen pieces.
// After every step all three must agree on the text or value and on
// io_status, and each channel must have fetched exactly the reads it needed
// to see what the model saw: never a read ahead, which would wait for input
// nobody typed yet, and never a read after the end of input.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "console/input_channel.h"
#include "runtime/run_error.h"
#include "tests/fuzz/reading_model.h"

namespace {

using dicionario::InputChannel;
using dicionario::io_status;
using dicionario::Text255;
using dicionario::fuzz::ReadingModel;

// Hands out the input in pieces: a read never goes past the end of the
// piece in which it starts, as when the bytes arrive through a pipe.
class PieceSource final : public dicionario::ByteSource {
  public:
    PieceSource(std::string_view input, std::vector<std::size_t> piece_ends)
        : input_(input), ends_(std::move(piece_ends)) {}

    std::size_t read(unsigned char* buffer, std::size_t room) override {
        if (delivered_ == input_.size()) {
            ++end_reads_;
            return 0;
        }
        const std::size_t count = std::min(room, piece_end(delivered_) - delivered_);
        std::memcpy(buffer, input_.data() + delivered_, count);
        delivered_ += count;
        return count;
    }

    // Where the deliveries stand once every byte before `needed` has been
    // handed over, reading on from `from` with reads of `room` bytes.
    [[nodiscard]] std::size_t covering(std::size_t from, std::size_t needed,
                                       std::size_t room) const {
        while (from < needed) from += std::min(room, piece_end(from) - from);
        return from;
    }

    [[nodiscard]] std::size_t delivered() const { return delivered_; }
    [[nodiscard]] int end_reads() const { return end_reads_; }

  private:
    [[nodiscard]] std::size_t piece_end(std::size_t at) const {
        return *std::upper_bound(ends_.begin(), ends_.end(), at);
    }

    std::string_view input_;
    std::vector<std::size_t> ends_;  // ascending, the last one is the input size
    std::size_t delivered_ = 0;
    int end_reads_ = 0;
};

struct Reader {
    const char* name;
    PieceSource source;
    InputChannel channel;
    std::size_t step_start = 0;  // bytes delivered before the current step

    Reader(const char* reader_name, std::string_view input, std::vector<std::size_t> ends)
        : name(reader_name), source(input, std::move(ends)), channel(source) {}
};

[[noreturn]] void fail(const Reader& reader, std::size_t step, const char* what) {
    std::fprintf(stderr, "reader \"%s\", step %zu: %s\n", reader.name, step, what);
    std::abort();
}

// Runs the read of one step on a channel and compares it with the model's
// outcome.
void run_read(Reader& reader, std::size_t step, bool number, std::string_view model_text,
              const std::optional<std::int64_t>& model_value) {
    if (number) {
        io_status = 0;
        const std::int64_t value = reader.channel.read_integer();
        if (model_value) {
            if (io_status != 0) fail(reader, step, "read_integer failed on a valid token");
            if (value != *model_value) fail(reader, step, "read_integer gave another value");
        } else {
            if (io_status != dicionario::run_error_invalid_number) {
                fail(reader, step, "read_integer did not set 106 on an invalid token");
            }
            if (value != 0) fail(reader, step, "a failed read_integer gave a value");
        }
    } else {
        io_status = 0;
        Text255 text;
        std::memset(text.bytes.data(), 0xA5, text.bytes.size());
        reader.channel.read_text(text, Text255::capacity);
        if (io_status != 0) fail(reader, step, "read_text set io_status");
        if (text.view() != model_text) fail(reader, step, "read_text gave another text");
    }
}

void run_finish(Reader& reader, std::size_t step) {
    io_status = 0;
    reader.channel.finish_line();
    if (io_status != 0) fail(reader, step, "finish_line set io_status");
}

void check_reads(const Reader& reader, std::size_t step, std::size_t delivered_before,
                 const ReadingModel& model, std::size_t size) {
    const std::size_t needed = std::min(model.looked_up_to(), size);
    const std::size_t expected =
        reader.source.covering(delivered_before, needed, dicionario::channel_buffer_size);
    if (reader.source.delivered() > expected) fail(reader, step, "read ahead of what it needed");
    if (reader.source.delivered() < expected) fail(reader, step, "judged bytes it had not read");
    const int expected_end_reads = model.at_end() ? 1 : 0;
    if (reader.source.end_reads() < expected_end_reads) {
        fail(reader, step, "did not see the end of input");
    }
    if (reader.source.end_reads() > expected_end_reads) {
        fail(reader, step, "read again after the end of input");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    FuzzedDataProvider data(bytes, size);
    const auto operations = data.ConsumeIntegral<std::uint64_t>();
    const auto piece_count = data.ConsumeIntegralInRange<std::size_t>(0, 48);
    std::vector<std::size_t> piece_sizes;
    for (std::size_t i = 0; i < piece_count; ++i) {
        piece_sizes.push_back(data.ConsumeIntegralInRange<std::size_t>(1, 600));
    }
    const std::string input = data.ConsumeRemainingBytesAsString();

    std::vector<std::size_t> piece_ends;
    for (const std::size_t piece : piece_sizes) {
        const std::size_t end = (piece_ends.empty() ? 0 : piece_ends.back()) + piece;
        if (end >= input.size()) break;
        piece_ends.push_back(end);
    }
    piece_ends.push_back(input.size());

    ReadingModel model(input);
    Reader whole("whole", input, {input.size()});
    Reader pieces("pieces", input, piece_ends);

    // Every step takes at least one byte until the end of input; two more
    // steps show that the end stays the end.
    std::size_t steps_after_end = 0;
    for (std::size_t step = 0; step < input.size() + 4 && steps_after_end < 2; ++step) {
        if (model.at_end()) ++steps_after_end;
        const bool number = ((operations >> (step % 64)) & 1U) != 0;
        std::string_view model_text;
        std::optional<std::int64_t> model_value;
        for (Reader* reader : {&whole, &pieces}) reader->step_start = reader->source.delivered();
        if (number) {
            model_value = model.read_integer();
        } else {
            model_text = model.read_text(Text255::capacity);
        }
        for (Reader* reader : {&whole, &pieces}) {
            run_read(*reader, step, number, model_text, model_value);
            // A token that does not fit ends the run at once: the channel
            // must not have waited for input beyond what the token needed.
            if (number && !model_value) {
                check_reads(*reader, step, reader->step_start, model, input.size());
            }
        }
        model.finish_line();
        for (Reader* reader : {&whole, &pieces}) {
            run_finish(*reader, step);
            check_reads(*reader, step, reader->step_start, model, input.size());
        }
    }
    io_status = 0;
    return 0;
}
