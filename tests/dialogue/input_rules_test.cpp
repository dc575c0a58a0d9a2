// Standard input from a pipe, end to end: line ends, however the reads
// divide them, long lines, blanks, and the end of input.

#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/dialogue/session.h"

namespace dicionario::testing {
namespace {

using namespace std::string_literals;

const std::vector<Step>& a_short_session() {
    static const std::vector<Step> steps = {
        {"1", word},
        {"a", menu},
        {"2", " digite a palavra em portugues : \n" + word},
        {"casa", " digite a traducao em ingles : \n" + word},
        {"house", menu},
        {"4", " digite a palavra : \n" + word},
        {"casa", "\n chave : a\ncasa = house\n" + menu},
        {"5", "\n chave : a\n   casa = house\n" + menu},
        {"0", leaving},
    };
    return steps;
}

TEST(LineEnds, LfCrAndCrLfReadTheSame) {
    for (const std::string line_end : {"\n", "\r", "\r\n"}) {
        SCOPED_TRACE(line_end == "\n" ? "LF" : line_end == "\r" ? "CR" : "CR LF");
        expect_dialogue(a_short_session(), line_end);
    }
}

// Reads that end right after each CR, with the LF at the start of the next
// read or in a read of its own.
TEST(LineEnds, ACrLfDividedBetweenTwoReadsIsOneLineEnd) {
    const std::vector<Step>& steps = a_short_session();
    RunOptions lf_leads_the_next;
    RunOptions lf_alone;
    for (std::size_t i = 0; i < steps.size(); ++i) {
        const std::size_t line = steps[i].typed.size() + 1;  // the text and its CR
        lf_leads_the_next.piece_sizes.push_back(i == 0 ? line : line + 1);
        lf_alone.piece_sizes.push_back(line);
        lf_alone.piece_sizes.push_back(1);
    }
    expect_dialogue(steps, "\r\n", lf_leads_the_next);
    expect_dialogue(steps, "\r\n", lf_alone);
}

TEST(LineEnds, AnLfThenACrAreTwoLineEnds) {
    // The key is the empty line between the LF and the CR.
    expect_session("1\n\r3\n0\n", menu + word + menu + " chave : \n" + menu + leaving);
    expect_session("1\r\r\n3\r0", menu + word + menu + " chave : \n" + menu + leaving);
    expect_session("1\r\n\n3\r\n0", menu + word + menu + " chave : \n" + menu + leaving);
}

TEST(EndOfInput, EmptyInputEndsAfterTheFirstMenu) {
    expect_session("", menu + leaving);
}

TEST(EndOfInput, AClosedStandardInputEndsAfterTheFirstMenu) {
    RunOptions closed;
    closed.before_exec = [] { ::close(STDIN_FILENO); };
    expect_session("", menu + leaving, closed);
}

TEST(EndOfInput, InputWithoutAZeroStillEndsNormally) {
    // The last line has no line end and is still read in full.
    expect_session("1\na\n3", menu + word + menu + " chave : a\n" + menu + leaving);
    expect_session("1\na\n3\n", menu + word + menu + " chave : a\n" + menu + leaving);
    expect_session("5\n\n\n", menu + " lista vazia \n" + menu + leaving);
}

TEST(EndOfInput, AWordReadAtTheEndIsEmpty) {
    expect_session("2\ncasa", menu + " digite a palavra em portugues : \n" + word +
                                  " digite a traducao em ingles : \n" + word +
                                  " nenhuma chave encontrada \n" + menu + leaving);
    expect_session("1", menu + word + menu + leaving);
}

TEST(NumberPrompt, SkipsEmptyAndBlankLinesWithoutPromptingAgain) {
    expect_session("\n\n  \t\n\r\n3\n0\n", menu + " lista vazia \n" + menu + leaving);
}

TEST(NumberPrompt, TakesTheFirstNumberAndDropsTheRestOfTheLine) {
    // The 8 would be an invalid option, the 0 would end the run.
    expect_session("  3 8\n 3\t0 \n0\n",
                   menu + " lista vazia \n" + menu + " lista vazia \n" + menu + leaving);
}

TEST(CtrlZ, IsAnOrdinaryByteInWordsAndABlankInNumbers) {
    expect_session(
        "1\na\x1az\n3\x1a"
        "9\n0\n",
        menu + word + menu + " chave : a\x1az\n" + menu + leaving);
}

TEST(Words, KeepTheirBlanksAndTabsAndAllOtherBytes) {
    expect_session("1\n  casa \n1\nb\x01\x7f\xc3\xa7\n5\n0\n",
                   menu + word + menu + word + menu +
                       "\n chave :   casa \n   dicionario vazio \n"
                       "\n chave : b\x01\x7f\xc3\xa7\n   dicionario vazio \n" +
                       menu + leaving);
}

// A key of 255 k followed by 45 z: the z are dropped with the line end. The
// listing breaks a row after every 80 bytes; after the number prompt the
// first row has 60 left.
TEST(LongLines, AreCutTo255BytesAndTheRestOfTheLineIsDropped) {
    const std::string k51(51, 'k');
    const std::string k71(71, 'k');
    const std::string k80(80, 'k');
    const std::string k44(44, 'k');
    const std::string k24(24, 'k');
    expect_session("1\n" + std::string(255, 'k') + std::string(45, 'z') + "\n3\n5\n0\n",
                   menu + word + menu +
                       // command 3, starting in column 21
                       " chave : " + k51 + "\n" + k80 + "\n" + k80 + "\n" + k44 + "\n" + menu +
                       // command 5, starting in column 1
                       "\n chave : " + k71 + "\n" + k80 + "\n" + k80 + "\n" + k24 + "\n" +
                       "   dicionario vazio \n" + menu + leaving);
}

TEST(LongLines, AWordIsFoundByItsFirst255Bytes) {
    const std::string p80(80, 'p');
    const std::string p15(15, 'p');
    expect_session("1\np\n2\n" + std::string(300, 'p') + "\nt\n4\n" + std::string(255, 'p') +
                       "different tail\n0\n",
                   menu + word + menu + " digite a palavra em portugues : \n" + word +
                       " digite a traducao em ingles : \n" + word + menu +
                       " digite a palavra : \n" + word + "\n chave : p\n" + p80 + "\n" + p80 +
                       "\n" + p80 + "\n" + p15 + " = t\n" + menu + leaving);
}

TEST(LongLines, SpreadOverManyReads) {
    // 300 bytes and its CR LF in reads of 7 bytes.
    RunOptions small_reads;
    small_reads.piece_sizes = std::vector<std::size_t>(50, 7);
    small_reads.pause = std::chrono::milliseconds(2);
    const std::string k71(71, 'k');
    const std::string k80(80, 'k');
    const std::string k24(24, 'k');
    expect_session("1\r\n" + std::string(255, 'k') + std::string(45, 'z') + "\r\n5\r\n0\r\n",
                   menu + word + menu + "\n chave : " + k71 + "\n" + k80 + "\n" + k80 + "\n" + k24 +
                       "\n   dicionario vazio \n" + menu + leaving,
                   small_reads);
}

}  // namespace
}  // namespace dicionario::testing
