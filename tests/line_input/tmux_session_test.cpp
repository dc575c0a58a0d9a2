// The keyboard session typed into a real terminal emulator (tmux): the
// screen it shows, and the terminal's own mode once the program has ended;
// and keys typed at the right edge of a narrow window, where after each
// case the rows of the line show what the line holds.
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "tests/support/program_texts.h"
#include "tests/support/run_program.h"
#include "tests/support/screen_texts.h"

namespace dicionario::testing {
namespace {

using namespace std::chrono_literals;

// Tries the directories of PATH in order and gives the first path that may be executed, or an
// empty string when none does. Empty entries are skipped, as they would turn the name into a path
// at the root.
std::string find_in_path(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::stringstream directories(path != nullptr ? path : "/usr/bin:/bin");
    for (std::string directory; std::getline(directories, directory, ':');) {
        std::string candidate = directory + "/" + name;
        if (!directory.empty() && ::access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    return {};
}

// A tmux server of this test alone: a socket name of its own in a
// directory of its own, and the server killed at the end whatever happens.
class TmuxServer {
  public:
    explicit TmuxServer(std::string tmux) : tmux_(std::move(tmux)) {
        // mkdtemp writes the final name over the X's in place, so the string must be writable. On
        // failure directory_ stays empty, which is what ready() reports.
        std::string pattern = (std::filesystem::temp_directory_path() / "dicionario-tmux-XXXXXX");
        if (::mkdtemp(pattern.data()) != nullptr) directory_ = pattern;
        socket_ = "dicionario-" + std::to_string(::getpid());
    }

    // The server is killed before its directory goes, because run() reaches it through the socket
    // kept there. The error_code overload keeps a failed removal from throwing out of the
    // destructor.
    ~TmuxServer() {
        run({"kill-server"});
        std::error_code ignored;
        if (!directory_.empty()) std::filesystem::remove_all(directory_, ignored);
    }

    TmuxServer(const TmuxServer&) = delete;
    TmuxServer& operator=(const TmuxServer&) = delete;

    [[nodiscard]] bool ready() const { return !directory_.empty(); }

    // Runs one tmux command; gives its exit status and standard output.
    // Callers that only need the command done may drop the result.
    std::pair<int, std::string> run(  // NOLINT(modernize-use-nodiscard)
        const std::vector<std::string>& arguments) const {
        // The null configuration file keeps a user's own tmux settings from changing keys or
        // screen.
        std::vector<std::string> words = {tmux_, "-L", socket_, "-f", "/dev/null"};
        words.insert(words.end(), arguments.begin(), arguments.end());
        int out[2];
        if (::pipe(out) != 0) return {-1, {}};
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::dup2(out[1], STDOUT_FILENO);
            ::close(out[0]);
            ::close(out[1]);
            ::setenv("TMUX_TMPDIR", directory_.c_str(), 1);
            ::unsetenv("TMUX");
            // The pointers lead into the strings of words, which must stay unchanged until execv.
            // execv wants a null pointer at the end and does not search PATH, so tmux_ has to be a
            // full path.
            std::vector<char*> argv;
            argv.reserve(words.size());
            for (std::string& word : words) argv.push_back(word.data());
            argv.push_back(nullptr);
            ::execv(argv[0], argv.data());
            ::_exit(127);
        }
        ::close(out[1]);
        // The output is read to its end before waitpid: a child that filled the pipe would
        // otherwise block while the parent waited for it. The end is only seen because the parent
        // has closed its own writing end.
        std::string text;
        char buffer[4096];
        for (ssize_t n; (n = ::read(out[0], buffer, sizeof buffer)) != 0;) {
            if (n < 0) {
                if (errno == EINTR) continue;
                break;
            }
            text.append(buffer, static_cast<std::size_t>(n));
        }
        ::close(out[0]);
        int status = 0;
        ::waitpid(pid, &status, 0);
        // A command ended by a signal gives -1, as a failed pipe does; one that could not be
        // started gives 127.
        return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, text};
    }

    // The whole pane, lines scrolled off the top included, blanks kept.
    [[nodiscard]] std::string screen() const {
        return run({"capture-pane", "-p", "-N", "-S", "-", "-E", "-", "-t", "dict"}).second;
    }

    // Counts over the whole history, not just what is new, so a caller passes the total number of
    // times the text should have appeared since the session began.
    [[nodiscard]] bool wait_for(std::string_view text, int occurrences = 1) const {
        const auto deadline = std::chrono::steady_clock::now() + 15s;
        while (std::chrono::steady_clock::now() < deadline) {
            if (count(screen(), text) >= occurrences) return true;
            std::this_thread::sleep_for(20ms);
        }
        return false;
    }

    // With -l the text is typed letter by letter; without it, a word such as Enter would be taken
    // as the name of a key.
    void send_text(std::string_view text) const {
        run({"send-keys", "-t", "dict", "-l", std::string(text)});
    }
    void send_key(std::string_view name) const {
        run({"send-keys", "-t", "dict", std::string(name)});
    }

    // Counts matches that do not overlap. The text must not be empty, or the search would find the
    // same place forever.
    static int count(std::string_view haystack, std::string_view text) {
        int found = 0;
        for (std::size_t at = haystack.find(text); at != std::string_view::npos;
             at = haystack.find(text, at + text.size())) {
            ++found;
        }
        return found;
    }

  private:
    std::string tmux_;
    std::string directory_;
    std::string socket_;
};

// Empty lines are kept, but the line end that closes the text adds no empty line after it.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::stringstream stream(text);
    for (std::string line; std::getline(stream, line);) lines.push_back(line);
    return lines;
}

// The menu with its empty line, the prompt with the option typed after it,
// and what follows.
void add_cycle(std::vector<std::string>& lines, std::string_view option,
               std::initializer_list<std::string_view> after) {
    lines.emplace_back();
    lines.insert(lines.end(), menu_lines.begin(), menu_lines.end());
    lines.push_back(number_prompt + std::string(option));
    for (const std::string_view line : after) lines.emplace_back(line);
}

// The program as a shell command for tmux to run, under the emulator of a
// cross build when there is one.
std::string quoted_program() {
    std::string command;
    for (const std::string& word : program_command(program_path())) command += "'" + word + "' ";
    return command;
}

TEST(TmuxSession, ScreenAndTerminalModeAfterTheRun) {
    const std::string tmux = find_in_path("tmux");
    if (tmux.empty()) GTEST_SKIP() << "tmux is not installed";
    TmuxServer server(tmux);
    ASSERT_TRUE(server.ready());

    // 24 rows: the session scrolls, and the lines that leave the top stay in
    // the pane's history.
    const std::string command = quoted_program() + "; stty -a; echo __ended__; sleep 60";
    ASSERT_EQ(
        server.run({"new-session", "-d", "-x", "80", "-y", "24", "-s", "dict", command}).first, 0);

    const std::string_view number = screen::number_prompt;
    const std::string_view word = screen::word_prompt;
    // Types a line and Enter, then waits for `next` to stand `count` times.
    const auto enter = [&server](const std::string& line, std::string_view next, int count) {
        server.send_text(line);
        server.send_key("Enter");
        return server.wait_for(next, count);
    };
    ASSERT_TRUE(server.wait_for(number, 1));
    ASSERT_TRUE(enter("1", word, 1));
    ASSERT_TRUE(enter("c", number, 2));
    ASSERT_TRUE(enter("2", word, 2));
    server.send_text("casx");
    server.send_key("BSpace");
    ASSERT_TRUE(enter("a", word, 3));
    server.send_text("hou");
    for (const char* key : {"Left", "F1", "Home", "End", "Delete", "Up", "F12", "M-x"}) {
        server.send_key(key);
    }
    ASSERT_TRUE(enter("se", number, 3));
    ASSERT_TRUE(enter("5", number, 4));
    ASSERT_TRUE(enter("4", word, 5));  // the heading line, then the prompt
    ASSERT_TRUE(enter("casa", number, 5));
    ASSERT_TRUE(enter("7", word, 7));
    ASSERT_TRUE(enter("casa", number, 6));
    ASSERT_TRUE(enter("5", number, 7));
    server.send_text("0");
    server.send_key("Enter");
    ASSERT_TRUE(server.wait_for("__ended__"));

    std::vector<std::string> expected;
    add_cycle(expected, "1", {" digite a palavra : c"});
    add_cycle(expected, "2",
              {" digite a palavra em portugues : ", " digite a palavra : casa",
               " digite a traducao em ingles : ", " digite a palavra : house"});
    add_cycle(expected, "5", {"", " chave : c", "   casa = house"});
    add_cycle(
        expected, "4",
        {" digite a palavra : ", " digite a palavra : casa", "", " chave : c", "casa = house"});
    add_cycle(expected, "7",
              {" digite a palavra : ", " digite a palavra : casa", " palavra removida "});
    add_cycle(expected, "5", {"", " chave : c", "   dicionario vazio "});
    add_cycle(expected, "0", {" saindo... "});

    const std::vector<std::string> shown = lines_of(server.screen());
    ASSERT_GT(shown.size(), expected.size());
    const std::vector<std::string> program_part(shown.begin(),
                                                shown.begin() + static_cast<long>(expected.size()));
    EXPECT_EQ(program_part, expected);

    // What stty printed in the pane after the program had ended.
    std::string after;
    for (std::size_t i = expected.size(); i < shown.size(); ++i) after += shown[i] + "\n";
    std::vector<std::string> words;
    std::stringstream stream(after);
    for (std::string one; stream >> one;) words.push_back(one);
    const auto has = [&](const std::string& one) {
        return std::find(words.begin(), words.end(), one) != words.end();
    };
    EXPECT_TRUE(has("icanon")) << after;
    EXPECT_TRUE(has("echo")) << after;
    EXPECT_TRUE(has("isig")) << after;
    EXPECT_FALSE(has("-icanon")) << after;
    EXPECT_FALSE(has("-echo")) << after;
    EXPECT_TRUE(has("__ended__")) << after;
}

// The rows from the last one that starts with `prompt`, trailing blanks
// taken off, as many as `count`.
std::vector<std::string> rows_from_last(const std::string& screen, std::string_view prompt,
                                        std::size_t count) {
    std::vector<std::string> rows = lines_of(screen);
    for (std::string& row : rows) row.erase(row.find_last_not_of(' ') + 1);
    std::size_t at = rows.size();
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (rows[i].starts_with(prompt)) at = i;
    }
    if (at == rows.size()) return {};
    rows.erase(rows.begin(), rows.begin() + static_cast<long>(at));
    rows.resize(count);
    return rows;
}

// What is typed at the word prompt of option 1 (tmux key names, or text
// sent as it stands), and the prompt's row and the row under it then.
struct EdgeKeys {
    const char* name;
    std::vector<std::string> keys;
    std::vector<std::string> rows;
};

// A window of 30 columns: the prompt leaves ten for the line. After a few
// cycles the prompt is on the bottom row, so most cases run there, where
// every line change scrolls.
TEST(TmuxSession, AtTheRightEdgeTheRowsShowWhatTheLineHolds) {
    const std::string tmux = find_in_path("tmux");
    if (tmux.empty()) GTEST_SKIP() << "tmux is not installed";
    TmuxServer server(tmux);
    ASSERT_TRUE(server.ready());
    const std::string command = quoted_program() + "; echo __ended__; sleep 60";
    ASSERT_EQ(
        server.run({"new-session", "-d", "-x", "30", "-y", "24", "-s", "dict", command}).first, 0);

    const std::string prompt(screen::word_prompt);
    const std::string a_tilde = "\xc3\xa3";
    const std::string acute = "\xcc\x81";
    const auto times = [](int count, const std::string& text) {
        std::string all;
        for (int i = 0; i < count; ++i) all += text;
        return all;
    };
    const EdgeKeys cases[] = {
        {"ASCII up to the edge", {times(10, "a"), "BSpace"}, {prompt + times(9, "a"), ""}},
        {"accented letters up to the edge",
         {times(10, a_tilde), "BSpace"},
         {prompt + times(9, a_tilde), ""}},
        {"a wide letter that fills the row",
         {times(8, "y") + "\xe4\xb8\xad", "BSpace"},
         {prompt + times(8, "y"), ""}},
        {"a wide letter moved to the next row",
         {times(9, "y") + "\xe4\xb8\xad", "BSpace"},
         {prompt + times(9, "y"), ""}},
        {"Backspace after Backspace over two rows",
         {times(10, "b") + "c", "BSpace", "BSpace", "BSpace", "z"},
         {prompt + times(8, "b") + "z", ""}},
        {"a tab inside the row", {"ab\tc", "BSpace", "BSpace", "d"}, {prompt + "abd", ""}},
        {"a tab across the edge", {"abcdef\tg", "BSpace", "BSpace"}, {prompt + "abcdef", ""}},
        {"a combining mark after the edge",
         {times(9, "a") + "e" + acute},
         {prompt + times(9, "a") + "e" + acute, ""}},
        {"then Backspace over it", {"BSpace"}, {prompt + times(9, "a"), ""}},
        {"a key listed with its mark at the edge",
         {times(20, "c") + "e" + acute},
         {prompt + times(10, "c"), times(10, "c") + "e" + acute}},
    };
    ASSERT_TRUE(server.wait_for(screen::number_prompt));
    int words = 0;
    for (const EdgeKeys& edge : cases) {
        SCOPED_TRACE(edge.name);
        if (edge.keys.front() != "BSpace") {
            server.send_text("1");
            server.send_key("Enter");
            ASSERT_TRUE(server.wait_for(prompt, ++words));
        }
        for (const std::string& key : edge.keys) {
            if (key == "BSpace") {
                server.send_key(key);
            } else {
                server.send_text(key);
            }
        }
        std::vector<std::string> shown;
        const auto deadline = std::chrono::steady_clock::now() + 5s;
        do {
            std::this_thread::sleep_for(20ms);
            shown = rows_from_last(server.screen(), prompt, 2);
        } while (shown != edge.rows && std::chrono::steady_clock::now() < deadline);
        EXPECT_EQ(shown, edge.rows);
        if (&edge != &cases[7]) server.send_key("Enter");
    }

    // The listing: the key whose e filled the row, with its mark.
    server.send_text("3");
    server.send_key("Enter");
    const std::string listed = " chave : " + times(20, "c") + "e" + acute;
    EXPECT_TRUE(server.wait_for(listed));
    server.send_text("0");
    server.send_key("Enter");
    EXPECT_TRUE(server.wait_for("__ended__"));
}

}  // namespace
}  // namespace dicionario::testing
