// The seven commands end to end: what the user types at each prompt and
// every byte the program writes back.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/dialogue/session.h"

namespace dicionario::testing {
namespace {

// Headings and messages, each a whole line.
const std::string word_heading = " digite a palavra em portugues : \n";
const std::string translation_heading = " digite a traducao em ingles : \n";
// Shared by the look-up, command 4, and the removal of a word, command 7.
const std::string look_up_heading = " digite a palavra : \n";
const std::string key_heading = " digite a chave : \n";
// The answer to adding a word when no key qualifies, unlike `key_not_found`, the answer to
// removing a key that is not there.
const std::string no_key = " nenhuma chave encontrada \n";
const std::string exists = " palavra ja existe \n";
// Means a dictionary without keys; a key without words is still listed, with the line "dicionario
// vazio" under it.
const std::string empty_list = " lista vazia \n";
const std::string not_found = " palavra nao encontrada \n";
const std::string removed = " palavra removida \n";
const std::string key_removed = " chave removida \n";
const std::string key_not_found = " chave nao encontrada \n";
const std::string invalid = " opcao invalida \n";

// The steps of adding a key, and of adding a word with its translation.
std::vector<Step> add_key(const std::string& key) {
    // A step pairs a typed line with what the program writes in reply, up to the next prompt. A
    // key is accepted without a message, so the menu is the whole reply.
    return {{"1", word}, {key, menu}};
}
// `outcome` is written between the translation and the next menu. It is empty for success, which
// has no message; a refusal puts `exists` or `no_key` there, and comes only after the translation
// has been asked for.
std::vector<Step> add_word(const std::string& w, const std::string& translation,
                           const std::string& outcome = "") {
    return {
        {"2", word_heading + word}, {w, translation_heading + word}, {translation, outcome + menu}};
}

// Strings the parts together into one run. The dictionary carries over from step to step, so
// moving a part changes what the later ones must expect.
std::vector<Step> join(std::initializer_list<std::vector<Step>> parts) {
    std::vector<Step> steps;
    for (const auto& part : parts) steps.insert(steps.end(), part.begin(), part.end());
    return steps;
}

TEST(Session, ThePipedExampleRun) {
    // The input goes in as one string and the output is compared as one, so the prompts follow
    // each other without the typed text between them.
    expect_session("1\na\n2\ncasa\nhouse\n5\n0\n",
                   menu + word + menu + word_heading + word + translation_heading + word + menu +
                       "\n chave : a\n   casa = house\n" + menu + leaving);
}

TEST(Session, OptionZeroEndsAtOnce) {
    expect_session("0\n", menu + " saindo... \n");
}

TEST(Session, EachCommandOnAnEmptyDictionary) {
    // Each run ends the program with 0, so the next starts with an empty dictionary again. The
    // runs stand in the order of the commands, which the trace below relies on: index 0 is command
    // 1.
    const std::vector<std::vector<Step>> runs = {
        {{"1", word}, {"chave", menu}, {"0", leaving}},
        {{"2", word_heading + word},
         {"casa", translation_heading + word},
         {"house", no_key + menu},
         {"0", leaving}},
        {{"3", empty_list + menu}, {"0", leaving}},
        {{"4", look_up_heading + word}, {"casa", not_found + menu}, {"0", leaving}},
        {{"5", empty_list + menu}, {"0", leaving}},
        {{"6", key_heading + word}, {"a", key_not_found + menu}, {"0", leaving}},
        {{"7", look_up_heading + word}, {"casa", not_found + menu}, {"0", leaving}},
    };
    for (std::size_t i = 0; i < runs.size(); ++i) {
        SCOPED_TRACE("command " + std::to_string(i + 1));
        expect_dialogue(runs[i]);
    }
}

TEST(Session, AKeyAddedToAnEmptyDictionaryIsTheOnlyKey) {
    expect_dialogue(join({add_key("chave"), {{"3", " chave : chave\n" + menu}, {"0", leaving}}}));
}

TEST(Session, OptionsOutsideZeroToSevenAreInvalid) {
    // An invalid option costs only its message: the menu returns and the next option is read.
    expect_dialogue({{"8", invalid + menu},
                     {"-1", invalid + menu},
                     {"-32768", invalid + menu},
                     {"32767", invalid + menu},
                     {"0", leaving}});
}

TEST(Session, EverySevenCommandsInOneRun) {
    // A word goes to the last key that does not come after its first letter: with keys a and m,
    // amigo and casa go under a, mesa under m. Removing a drops casa for good, because the
    // remaining m comes after c; the look-ups that follow check that casa is gone and mesa
    // untouched.
    expect_dialogue(join({
        add_key("a"),
        add_key("m"),
        add_word("casa", "house"),
        add_word("mesa", "table"),
        add_word("amigo", "friend"),
        add_word("casa", "home", exists),
        {{"3", " chave : a\n chave : m\n" + menu}},
        {{"4", look_up_heading + word}, {"casa", "\n chave : a\ncasa = house\n" + menu}},
        {{"5",
          "\n chave : a\n   amigo = friend\n   casa = house\n"
          "\n chave : m\n   mesa = table\n" +
              menu}},
        {{"7", look_up_heading + word}, {"amigo", removed + menu}},
        {{"7", look_up_heading + word}, {"amigo", not_found + menu}},
        {{"6", key_heading + word}, {"z", key_not_found + menu}},
        {{"6", key_heading + word}, {"a", key_removed + menu}},
        {{"4", look_up_heading + word}, {"casa", not_found + menu}},
        {{"4", look_up_heading + word}, {"mesa", "\n chave : m\nmesa = table\n" + menu}},
        {{"5", "\n chave : m\n   mesa = table\n" + menu}},
        {{"9", invalid + menu}},
        {{"0", leaving}},
    }));
}

TEST(Session, TheListingsOfAKeyWithAWordAndAKeyWithout) {
    // Command 5 indents a word by three blanks, command 4 does not. Once a is removed, casa has no
    // key to move to, so m stays empty.
    expect_dialogue(join({
        add_key("a"),
        add_key("m"),
        add_word("casa", "house"),
        {{"5", "\n chave : a\n   casa = house\n\n chave : m\n   dicionario vazio \n" + menu}},
        {{"4", look_up_heading + word}, {"casa", "\n chave : a\ncasa = house\n" + menu}},
        {{"6", key_heading + word}, {"a", key_removed + menu}},
        {{"4", look_up_heading + word}, {"casa", not_found + menu}},
        {{"5", "\n chave : m\n   dicionario vazio \n" + menu}},
        {{"0", leaving}},
    }));
}

TEST(Session, AWordNoKeyQualifiesFor) {
    // Both c and the digit 7 come before m, so those two words have no key and are not kept: the
    // listing shows mesa alone.
    expect_dialogue(join({
        add_key("m"),
        add_word("casa", "house", no_key),
        add_word("7 mares", "seven seas", no_key),
        add_word("mesa", "table"),
        {{"5", "\n chave : m\n   mesa = table\n" + menu}, {"0", leaving}},
    }));
}

TEST(Session, AWordTwiceKeepsTheFirstTranslation) {
    // A repeat is judged by the word alone. Even the same translation again is refused, and the
    // stored entry does not change.
    expect_dialogue(join({
        add_key("c"),
        add_word("casa", "house"),
        add_word("casa", "home", exists),
        add_word("casa", "house", exists),
        {{"5", "\n chave : c\n   casa = house\n" + menu}, {"0", leaving}},
    }));
}

TEST(Session, TheLastWordOfAKeyGoesAndTheKeyStays) {
    expect_dialogue(join({
        add_key("a"),
        add_word("amor", "love"),
        {{"7", look_up_heading + word}, {"amor", removed + menu}},
        {{"5", "\n chave : a\n   dicionario vazio \n" + menu}},
        {{"3", " chave : a\n" + menu}},
        {{"0", leaving}},
    }));
}

TEST(Session, EqualKeysStandSideBySideAndTheOlderTakesTheWords) {
    // A new key goes in front of an equal one, so the older is the last that qualifies and takes
    // amora as it took abacaxi. Removal takes the first match, which is the newer, empty key; the
    // second removal takes the older, whose words then have no key left, and the third finds
    // nothing.
    expect_dialogue(join({
        add_key("a"),
        add_word("abacaxi", "pineapple"),
        add_key("a"),
        {{"3", " chave : a\n chave : a\n" + menu}},
        add_word("amora", "blackberry"),
        {{"5",
          "\n chave : a\n   dicionario vazio \n"
          "\n chave : a\n   abacaxi = pineapple\n   amora = blackberry\n" +
              menu}},
        // The newer key goes; the older keeps its words.
        {{"6", key_heading + word}, {"a", key_removed + menu}},
        {{"5", "\n chave : a\n   abacaxi = pineapple\n   amora = blackberry\n" + menu}},
        {{"6", key_heading + word}, {"a", key_removed + menu}},
        {{"5", empty_list + menu}},
        {{"6", key_heading + word}, {"a", key_not_found + menu}},
        {{"0", leaving}},
    }));
}

TEST(Session, MatchingIsCaseSensitive) {
    // Listings go by byte value, capitals first, so key B stands before a, and Bolo before bola.
    // For filing, case does not count: Casa goes under c like casa, yet they remain two words.
    expect_dialogue(join({
        add_key("c"),
        add_word("casa", "house"),
        add_word("Casa", "House"),  // another word, not a repeat
        {{"4", look_up_heading + word}, {"CASA", not_found + menu}},
        {{"4", look_up_heading + word}, {"Casa", "\n chave : c\nCasa = House\n" + menu}},
        {{"7", look_up_heading + word}, {"cASA", not_found + menu}},
        {{"6", key_heading + word}, {"C", key_not_found + menu}},
        add_key("B"),
        add_key("a"),
        {{"3", " chave : B\n chave : a\n chave : c\n" + menu}},
        // Words are filed by the folded first letter: bola under a, after B.
        add_word("bola", "ball"),
        add_word("Bolo", "cake"),
        {{"5",
          "\n chave : B\n   dicionario vazio \n"
          "\n chave : a\n   Bolo = cake\n   bola = ball\n"
          "\n chave : c\n   Casa = House\n   casa = house\n" +
              menu}},
        {{"0", leaving}},
    }));
}

// The same word under two keys: added under a, and again after the key b
// came, under b.
std::vector<Step> two_bananas() {
    // The order of the steps makes the double entry possible. Once b exists, banana belongs under
    // b, and a repeat is looked for there and not under a, so the second one is accepted without
    // `exists`. Adding b leaves the first where it was.
    return join(
        {add_key("a"),
         add_word("banana", "first"),
         add_key("b"),
         add_word("banana", "second"),
         {{"5", "\n chave : a\n   banana = first\n\n chave : b\n   banana = second\n" + menu}}});
}

TEST(Session, RemovingAWordFiledTwiceTakesTheOneShownFirst) {
    // Look-up and removal go through the keys in listing order, so both meet the entry under a
    // first, although a banana added now would go under b. Only that one is removed, and the next
    // look-up finds the other.
    expect_dialogue(join({
        two_bananas(),
        {{"4", look_up_heading + word}, {"banana", "\n chave : a\nbanana = first\n" + menu}},
        {{"7", look_up_heading + word}, {"banana", removed + menu}},
        {{"4", look_up_heading + word}, {"banana", "\n chave : b\nbanana = second\n" + menu}},
        {{"0", leaving}},
    }));
}

TEST(Session, RemovingAKeyFilesTheOtherWordsAgain) {
    // Removing c, which holds no words, is enough to file all the others again. Both bananas now
    // belong under b, and neither is refused as a repeat. A refiled word goes in front of its
    // equal: "first" is filed, then "second" before it. The next removal starts from that order,
    // files "second" and puts "first" before it.
    expect_dialogue(join({
        two_bananas(),
        add_key("c"),
        {{"6", key_heading + word}, {"c", key_removed + menu}},
        {{"5",
          "\n chave : a\n   dicionario vazio \n"
          "\n chave : b\n   banana = second\n   banana = first\n" +
              menu}},
        {{"4", look_up_heading + word}, {"banana", "\n chave : b\nbanana = second\n" + menu}},
        // Every refiling makes the two trade places.
        add_key("c"),
        {{"6", key_heading + word}, {"c", key_removed + menu}},
        {{"5",
          "\n chave : a\n   dicionario vazio \n"
          "\n chave : b\n   banana = first\n   banana = second\n" +
              menu}},
        {{"4", look_up_heading + word}, {"banana", "\n chave : b\nbanana = first\n" + menu}},
        {{"0", leaving}},
    }));
}

TEST(Session, AKeyRemovalMovesWordsToTheKeyAddedAfterThem) {
    // Adding b moves nothing: banana and casa stay under a until a key is removed. Removing the
    // empty z files them again, and b is now the last key not after their first letters, while
    // abacaxi still belongs under a.
    expect_dialogue(join({
        add_key("a"),
        add_word("banana", "yellow"),
        add_word("casa", "house"),
        add_word("abacaxi", "pineapple"),
        add_key("b"),
        add_key("z"),
        {{"5",
          "\n chave : a\n   abacaxi = pineapple\n   banana = yellow\n   casa = house\n"
          "\n chave : b\n   dicionario vazio \n"
          "\n chave : z\n   dicionario vazio \n" +
              menu}},
        {{"6", key_heading + word}, {"z", key_removed + menu}},
        {{"5",
          "\n chave : a\n   abacaxi = pineapple\n"
          "\n chave : b\n   banana = yellow\n   casa = house\n" +
              menu}},
        {{"0", leaving}},
    }));
}

TEST(Session, EmptyKeysAndWordsAreTextsLikeAnyOther) {
    // The empty key sorts before the others and qualifies for the empty word and for 1, which come
    // before a. An empty word is listed as the three blanks of the indent followed by " = ".
    // Removing the empty key takes 1 with it, since a comes after 1, so only a and abacaxi remain.
    expect_dialogue(join({
        add_key(""),
        add_word("", ""),
        add_word("1", "one"),
        add_key("a"),
        add_word("abacaxi", ""),
        add_word("", "again", exists),
        {{"3", " chave : \n chave : a\n" + menu}},
        {{"5", "\n chave : \n    = \n   1 = one\n\n chave : a\n   abacaxi = \n" + menu}},
        {{"4", look_up_heading + word}, {"", "\n chave : \n = \n" + menu}},
        {{"7", look_up_heading + word}, {"", removed + menu}},
        {{"6", key_heading + word}, {"", key_removed + menu}},
        {{"5", "\n chave : a\n   abacaxi = \n" + menu}},
        {{"0", leaving}},
    }));
}

}  // namespace
}  // namespace dicionario::testing
