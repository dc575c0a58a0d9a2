/*
 * Drives one terminal session from menu prompt to clean exit, then checks its opening bytes.
 */
#include <gtest/gtest.h>

#include "tests/support/pty_session.h"

namespace dicionario::testing {
namespace {

TEST(TerminalStart, AnsweredQueryThenMenuThenExit) {
    PtySession session;
    ASSERT_TRUE(session.wait_for(" digite um numero : "));
    session.type("0\r");
    EXPECT_EQ(session.wait_exit(), 0);
    const std::string screen = session.transcript();
    // Searching from position 0 makes rfind a prefix test: cursor-position query first, then
    // attribute reset.
    EXPECT_EQ(screen.rfind("\x1b[6n\x1b[m", 0), 0U) << screen;
}

}  // namespace
}  // namespace dicionario::testing
