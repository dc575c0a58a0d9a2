// Micro-benchmarks of the screen writer on a terminal of 80 x 25: the 2000
// lines of a listing, one write call each as the program makes them, or all
// in one call, with the write requests going to /dev/null. Three kinds of text with the same
// letters: ASCII, Portuguese words with their diacritics, and every letter
// one of two bytes; and the same ASCII lines with output redirected.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "terminal/screen_writer.h"

namespace {

const std::vector<std::string> ascii_words = {"coracao", "maca",  "nao",   "acao",  "pao", "cafe",
                                              "voce",    "irmao", "licao", "avo",   "pe",  "mae",
                                              "opcao",   "aviao", "sotao", "funcao"};
const std::vector<std::string> portuguese_words = {"cora\xc3\xa7\xc3\xa3o",
                                                   "ma\xc3\xa7\xc3\xa3",
                                                   "n\xc3\xa3o",
                                                   "a\xc3\xa7\xc3\xa3o",
                                                   "p\xc3\xa3o",
                                                   "caf\xc3\xa9",
                                                   "voc\xc3\xaa",
                                                   "irm\xc3\xa3o",
                                                   "li\xc3\xa7\xc3\xa3o",
                                                   "av\xc3\xb3",
                                                   "p\xc3\xa9",
                                                   "m\xc3\xa3\x65",
                                                   "op\xc3\xa7\xc3\xa3o",
                                                   "avi\xc3\xa3o",
                                                   "s\xc3\xb3t\xc3\xa3o",
                                                   "fun\xc3\xa7\xc3\xa3o"};
const std::vector<std::string> accented_letters = {"\xc3\xa7", "\xc3\xa3", "\xc3\xa9", "\xc3\xad",
                                                   "\xc3\xb3", "\xc3\xba", "\xc3\xa2", "\xc3\xaa",
                                                   "\xc3\xb5", "\xc3\xa0", "\xc3\xbc"};

enum class Text { ascii, portuguese, accented };

std::string word(Text text, std::size_t i) {
    std::string base;
    if (text == Text::ascii) {
        base = ascii_words[i % ascii_words.size()];
    } else if (text == Text::portuguese) {
        base = portuguese_words[i % portuguese_words.size()];
    } else {
        for (std::size_t k = 0; k < ascii_words[i % ascii_words.size()].size(); ++k)
            base += accented_letters[(i + k) % accented_letters.size()];
    }
    const std::string number = std::to_string(10000 + i).substr(1);
    return "a" + base + number;
}

// The lines of option 5 for 2000 entries: "   word = translation\n".
std::vector<std::string> listing(Text text) {
    constexpr std::size_t entries = 2000;
    std::vector<std::string> lines;
    for (std::size_t i = 0; i < entries; ++i)
        lines.push_back("   " + word(text, i) + " = " + word(text, entries - 1 - i) + "\n");
    return lines;
}

// One write call per line, as the program makes them; or the whole listing
// in one call, so that the write requests (one per 1024 bytes) weigh little
// beside the conversion of the bytes.
enum class Calls { per_line, one };

void write_listing(benchmark::State& state, Text text, bool terminal,
                   Calls calls = Calls::per_line) {
    std::vector<std::string> lines = listing(text);
    if (calls == Calls::one) {
        std::string all;
        for (const std::string& line : lines) all += line;
        lines = {all};
    }
    const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    dicionario::ScreenWriter writer;
    writer.attach(null, terminal, 80, 25);
    std::size_t bytes = 0;
    for (const std::string& line : lines) bytes += line.size();
    for ([[maybe_unused]] auto _ : state) {
        for (const std::string& line : lines) writer.write(line.data(), line.size());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
    ::close(null);
}

void BM_listing_ascii(benchmark::State& state) {
    write_listing(state, Text::ascii, true);
}
void BM_listing_portuguese(benchmark::State& state) {
    write_listing(state, Text::portuguese, true);
}
void BM_listing_accented(benchmark::State& state) {
    write_listing(state, Text::accented, true);
}
void BM_listing_ascii_redirected(benchmark::State& state) {
    write_listing(state, Text::ascii, false);
}
void BM_listing_accented_redirected(benchmark::State& state) {
    write_listing(state, Text::accented, false);
}

void BM_one_call_ascii(benchmark::State& state) {
    write_listing(state, Text::ascii, true, Calls::one);
}
void BM_one_call_portuguese(benchmark::State& state) {
    write_listing(state, Text::portuguese, true, Calls::one);
}
void BM_one_call_accented(benchmark::State& state) {
    write_listing(state, Text::accented, true, Calls::one);
}
void BM_one_call_ascii_redirected(benchmark::State& state) {
    write_listing(state, Text::ascii, false, Calls::one);
}

BENCHMARK(BM_listing_ascii);
BENCHMARK(BM_listing_portuguese);
BENCHMARK(BM_listing_accented);
BENCHMARK(BM_listing_ascii_redirected);
BENCHMARK(BM_listing_accented_redirected);
BENCHMARK(BM_one_call_ascii);
BENCHMARK(BM_one_call_portuguese);
BENCHMARK(BM_one_call_accented);
BENCHMARK(BM_one_call_ascii_redirected);

}  // namespace

BENCHMARK_MAIN();
