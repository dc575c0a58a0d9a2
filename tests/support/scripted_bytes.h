// A terminal stand-in for the key decoder: bytes that arrive together, and
// pauses long enough for any timed wait to run out.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "terminal/key_decoder.h"

namespace dicionario::testing {

class ScriptedBytes final : public TimedByteSource {
  public:
    // Bytes that arrive right after what came before.
    ScriptedBytes& then(std::string_view bytes) {
        for (const char byte : bytes) steps_.push_back(static_cast<unsigned char>(byte));
        return *this;
    }

    // Nothing arrives for a long time: the next timed wait runs out. A wait
    // without a limit sits it out.
    ScriptedBytes& pause() {
        steps_.push_back(pause_mark);
        return *this;
    }

    // After the last step the terminal has gone: every wait gives `ended`.
    int next_byte(int wait_ms) override {
        waits_.push_back(wait_ms);
        while (at_ < steps_.size() && steps_[at_] == pause_mark) {
            ++at_;
            if (wait_ms != no_limit) return timed_out;
        }
        if (at_ == steps_.size()) return ended;
        return steps_[at_++];
    }

    // The limit of every wait asked for so far, in order.
    [[nodiscard]] const std::vector<int>& waits() const { return waits_; }
    void forget_waits() { waits_.clear(); }

  private:
    static constexpr int pause_mark = 0x100;
    std::vector<int> steps_;
    std::size_t at_ = 0;
    std::vector<int> waits_;
};

}  // namespace dicionario::testing
