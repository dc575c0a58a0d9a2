// The output channels (runtime/channel.cpp): when the driver gets the
// bytes, the buffer's size, and nothing written while io_status is set.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/channel.h"
#include "runtime/run_error.h"

namespace dicionario {
namespace {

// One entry per driver call, so the tests check where the output was split as well as its bytes.
std::vector<std::string> driver_calls;

// Copies the bytes, so an entry does not depend on the channel's buffer after the call.
void record(const char* bytes, std::size_t count) {
    driver_calls.emplace_back(bytes, count);
}

class OutputChannelTest : public ::testing::Test {
  protected:
    void SetUp() override {
        driver_calls.clear();
        io_status = 0;
    }
    // Runs after a failed assertion too, so a status set by one test does not reach later ones.
    void TearDown() override { io_status = 0; }

    OutputChannel channel_;
};

TEST_F(OutputChannelTest, EveryOperationReachesTheDriverOnce) {
    channel_.open(record, true);
    channel_.write({" chave : ", "abc"}, true);
    channel_.write({" digite a palavra : "}, false);
    channel_.write({}, true);
    EXPECT_EQ(driver_calls,
              (std::vector<std::string>{" chave : abc\n", " digite a palavra : ", "\n"}));
}

TEST_F(OutputChannelTest, FullBufferGoesOutAt256Bytes) {
    channel_.open(record, true);
    const std::string long_text(300, 'k');
    channel_.write({" chave : ", long_text}, true);
    ASSERT_EQ(driver_calls.size(), 2U);
    // The prefix takes 9 bytes, so 247 of the 300 letters fill the 256; the other 53 go out with
    // the line end.
    EXPECT_EQ(driver_calls[0], " chave : " + std::string(247, 'k'));
    EXPECT_EQ(driver_calls[1], std::string(53, 'k') + "\n");
}

TEST_F(OutputChannelTest, BufferedChannelWritesWhenFullAndWhenFlushed) {
    channel_.open(record, false);
    // Twelve lines make 240 bytes, so the thirteenth is split after its first 16.
    for (int i = 0; i < 20; ++i) channel_.write({"  $0000000000401A2B"}, true);  // 20 bytes each
    ASSERT_EQ(driver_calls.size(), 1U);
    EXPECT_EQ(driver_calls[0].size(), 256U);
    channel_.flush();
    ASSERT_EQ(driver_calls.size(), 2U);
    EXPECT_EQ(driver_calls[1].size(), 400U - 256U);
    // With the buffer empty, a flush makes no driver call.
    channel_.flush();
    EXPECT_EQ(driver_calls.size(), 2U);
}

TEST_F(OutputChannelTest, NothingHappensWhileIoStatusIsSet) {
    channel_.open(record, false);
    channel_.write({"pending"}, true);
    io_status = 101;
    // This text is dropped, not held back: only what was buffered before the error comes out once
    // the status is cleared.
    channel_.write({"more"}, true);
    channel_.flush();
    EXPECT_TRUE(driver_calls.empty());
    io_status = 0;
    channel_.flush();
    EXPECT_EQ(driver_calls, (std::vector<std::string>{"pending\n"}));
}

}  // namespace
}  // namespace dicionario
