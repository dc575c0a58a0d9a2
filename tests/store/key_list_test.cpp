// The key list (store/key_list.cpp): keys filed in order, the first-letter
// rule, and removal with refiling.
#include <gtest/gtest.h>

#include <string>

#include "store/store.h"
#include "tests/store/store_view.h"

namespace dicionario::testing {
namespace {

using namespace std::string_literals;

using InsertKey = StoreTest;
using KeyForWord = StoreTest;
using RemoveKey = StoreTest;

TEST_F(InsertKey, IntoTheEmptyListMakesTheOnlyNode) {
    keys({"a"});
    // A fatal assertion, because the lines below read through this pointer and would crash on a
    // null one.
    ASSERT_NE(list.first, nullptr);
    EXPECT_EQ(list.first->prev, nullptr);
    EXPECT_EQ(list.first->next, nullptr);
    EXPECT_EQ(list.first->entries.first, nullptr);
    EXPECT_EQ(layout(list), "[a]");
}

TEST_F(InsertKey, FilesInOrderWithBackLinks) {
    // The inputs call for three places: c enters an empty list, a goes in front of the head, and b
    // goes between the two, where links on both sides must change.
    keys({"c", "a", "b"});
    EXPECT_EQ(layout(list), "[a] [b] [c]");
    KeyNode* const a = key_at(list, 0);
    KeyNode* const b = key_at(list, 1);
    KeyNode* const c = key_at(list, 2);
    EXPECT_EQ(a->prev, nullptr);
    EXPECT_EQ(b->prev, a);
    EXPECT_EQ(c->prev, b);
    EXPECT_EQ(c->next, nullptr);
}

TEST_F(InsertKey, OrdersCaseSensitivelyAndByteWise) {
    // By byte value 1 is 0x31, A 0x41, a 0x61 and b 0x62. The empty text precedes everything and a
    // precedes ab, being its prefix. The 0xC3 key comes last only if bytes compare as unsigned; as
    // signed chars it would be negative and sort before the ASCII keys.
    keys({"b", "", "\xc3\xa1gua", "B", "a", "ab", "1", "A"});
    EXPECT_EQ(layout(list), "[] [1] [A] [B] [a] [ab] [b] [\xc3\xa1gua]");
}

TEST_F(InsertKey, PutsAnEqualKeyInFrontOfItsEquals) {
    keys({"a", "b"});
    // The node address is kept because the layout prints both equal keys as [a] and cannot tell
    // which is which.
    KeyNode* const older = key_at(list, 0);
    keys({"a"});
    KeyNode* const newer = key_at(list, 0);
    EXPECT_NE(newer, older);
    EXPECT_EQ(newer->prev, nullptr);
    EXPECT_EQ(newer->next, older);
    EXPECT_EQ(older->prev, newer);
    EXPECT_EQ(layout(list), "[a] [a] [b]");
    // Of equal keys only the older, standing last among them, takes words.
    EXPECT_EQ(key_for_word(list, text("abacaxi")), older);
}

TEST_F(InsertKey, CopiesTheKeyText) {
    Text255 key = text("mesa");
    insert_key(list, key);
    // Both the bytes and the length change after the insertion, so a node that still referred to
    // the caller's text would now print as [x].
    key.bytes[0] = 'x';
    key.length = 1;
    EXPECT_EQ(layout(list), "[mesa]");
}

TEST_F(InsertKey, MovesNoEntryAlreadyFiled) {
    keys({"a"});
    ASSERT_EQ(add("banana", "1"), AddOutcome::added);
    // The rule would now choose b for banana, since b qualifies and stands later. Insertion does
    // not refile, so the entry stays under a.
    keys({"b"});
    EXPECT_EQ(layout(list), "[a banana=1] [b]");
}

TEST_F(KeyForWord, OnTheEmptyListGivesNone) {
    EXPECT_EQ(key_for_word(list, text("casa")), nullptr);
    EXPECT_EQ(key_for_word(list, text("")), nullptr);
}

struct Choice {
    const char* word;
    const char* key;  // "(none)" when no key qualifies
};

TEST_F(KeyForWord, TakesTheLastKeyWhoseFoldedFirstByteIsNotAbove) {
    keys({"a", "c"});
    // The keys fold to A (0x41) and C (0x43). B (0x42) reaches only the first, so banana goes to
    // a. The digit 7 (0x37) and @ (0x40) lie below both and get no key, while [ (0x5B), ` (0x60)
    // and { (0x7B) lie above both and get c.
    const Choice cases[] = {
        {"banana", "[a]"}, {"Banana", "[a]"}, {"abacaxi", "[a]"}, {"Abacaxi", "[a]"},
        {"zebra", "[c]"},  {"Cereja", "[c]"}, {"cereja", "[c]"},  {"7 mares", "(none)"},
        {"@", "(none)"},   {"[", "[c]"},      {"`", "[c]"},       {"{", "[c]"},
    };
    for (const Choice& c : cases) EXPECT_EQ(chosen_key(c.word), c.key) << c.word;
}

TEST_F(KeyForWord, WalksTheWholeListNotStoppingAtAKeyThatFails) {
    keys({"B", "a"});  // B orders before a
    EXPECT_EQ(chosen_key("bola"), "[a]");
    EXPECT_EQ(chosen_key("Bola"), "[a]");
    // The head key B (0x42) is above the folded A (0x41), so a walk that stopped at the first
    // failure would find no key here.
    EXPECT_EQ(chosen_key("abacate"), "[a]");

    keys({"Z"});  // [B] [Z] [a]: a stands last and qualifies for every letter
    // The folded C passes B, fails Z and passes a, so a failing key in the middle must not end the
    // walk either.
    EXPECT_EQ(chosen_key("casa"), "[a]");
    EXPECT_EQ(chosen_key("zebra"), "[a]");
}

TEST_F(KeyForWord, KeysSharingAFirstLetterGiveTheWordToTheLast) {
    keys({"apple", "avocado"});
    // Only first bytes count: art sorts between apple and avocado, yet it goes to avocado because
    // both keys fold to A and avocado stands last.
    EXPECT_EQ(chosen_key("art"), "[avocado]");
    EXPECT_EQ(chosen_key("Azul"), "[avocado]");
    EXPECT_EQ(chosen_key("b"), "[avocado]");
}

TEST_F(KeyForWord, NonAsciiFirstBytesAreUnfoldedAndHigh) {
    keys({"a", "z"});
    EXPECT_EQ(chosen_key("\xc3\xa1gua"), "[z]");  // 0xC3 qualifies for every ASCII key
    keys({"\xc3\xa9"});
    // The word's second byte, 0xA1, is below the key's 0xA9, but the equal first byte 0xC3 is
    // enough to qualify.
    EXPECT_EQ(chosen_key("\xc3\xa1gua"), "[\xc3\xa9]");
    EXPECT_EQ(chosen_key("\xc2\xa0"), "[z]");  // 0xC2 below the key's 0xC3
    EXPECT_EQ(chosen_key("zebra"), "[z]");
}

TEST_F(KeyForWord, AnEmptyTextCountsAsTheByteZero) {
    keys({"b"});
    EXPECT_EQ(chosen_key(""), "(none)");  // an empty word gets no key beginning with a letter
    keys({""});                           // an empty key qualifies for every word
    EXPECT_EQ(chosen_key(""), "[]");
    EXPECT_EQ(chosen_key("1"), "[]");
    EXPECT_EQ(chosen_key("abacaxi"), "[]");
    EXPECT_EQ(chosen_key("bola"), "[b]");  // but stands first, so a later key wins
    // The s suffix keeps the zero byte, where a plain C string would end. This key files between
    // the empty key and b, and its first byte also counts as zero, so it wins wherever the empty
    // key did.
    keys({"\0x"s});
    EXPECT_EQ(chosen_key(""), "[\0x]"s);
    EXPECT_EQ(chosen_key("\0"s), "[\0x]"s);
    EXPECT_EQ(chosen_key("\x01"), "[\0x]"s);
}

TEST_F(RemoveKey, WithNoEqualKeyChangesNothing) {
    keys({"a", "b"});
    ASSERT_EQ(add("abacaxi", "pineapple"), AddOutcome::added);
    keys({"a", "aa"});  // a refiling would now move abacaxi under aa
    const std::string before = layout(list);
    EXPECT_FALSE(remove_key(list, text("A")));
    EXPECT_FALSE(remove_key(list, text("c")));
    EXPECT_FALSE(remove_key(list, text("")));
    // A trailing space makes a different key, although the first byte matches.
    EXPECT_FALSE(remove_key(list, text("a ")));
    EXPECT_EQ(layout(list), before);
    EXPECT_EQ(layout(list), "[a] [a abacaxi=pineapple] [aa] [b]");
}

TEST_F(RemoveKey, IsCaseSensitive) {
    keys({"a"});
    EXPECT_FALSE(remove_key(list, text("A")));
    EXPECT_EQ(layout(list), "[a]");
}

TEST_F(RemoveKey, TheFirstMakesTheSecondFirst) {
    keys({"a", "b", "c"});
    KeyNode* const b = key_at(list, 1);
    EXPECT_TRUE(remove_key(list, text("a")));
    EXPECT_EQ(list.first, b);
    EXPECT_EQ(b->prev, nullptr);
    EXPECT_EQ(layout(list), "[b] [c]");
}

TEST_F(RemoveKey, TheLastLeavesTheOneBeforeItLast) {
    keys({"a", "b", "c"});
    KeyNode* const b = key_at(list, 1);
    EXPECT_TRUE(remove_key(list, text("c")));
    EXPECT_EQ(b->next, nullptr);
    EXPECT_EQ(layout(list), "[a] [b]");
}

TEST_F(RemoveKey, AMiddleKeyRelinksBothNeighbours) {
    keys({"a", "b", "c"});
    KeyNode* const a = key_at(list, 0);
    KeyNode* const c = key_at(list, 2);
    EXPECT_TRUE(remove_key(list, text("b")));
    EXPECT_EQ(a->next, c);
    EXPECT_EQ(c->prev, a);
    EXPECT_EQ(layout(list), "[a] [c]");
}

TEST_F(RemoveKey, TheOnlyKeyLeavesTheListEmpty) {
    keys({"a"});
    ASSERT_EQ(add("amor", "love"), AddOutcome::added);
    EXPECT_TRUE(remove_key(list, text("a")));
    EXPECT_EQ(list.first, nullptr);
    // With no key left to refile it under, the word goes too.
    EXPECT_EQ(found("amor"), "");
}

TEST_F(RemoveKey, TakesItsWordsAlongAndLeavesTheOthers) {
    keys({"a", "m"});
    // The word casa goes under a, since C is at least A but below M. It therefore leaves with that
    // key despite its different first letter.
    ASSERT_EQ(add("casa", "house"), AddOutcome::added);
    ASSERT_EQ(add("amigo", "friend"), AddOutcome::added);
    ASSERT_EQ(add("mesa", "table"), AddOutcome::added);
    EXPECT_TRUE(remove_key(list, text("a")));
    EXPECT_EQ(found("casa"), "");
    EXPECT_EQ(found("amigo"), "");
    EXPECT_EQ(found("mesa"), "m:mesa=table");
    EXPECT_EQ(layout(list), "[m mesa=table]");
}

TEST_F(RemoveKey, OfEqualKeysRemovesTheNewerAndTheOlderKeepsItsWords) {
    keys({"a"});
    KeyNode* const older = list.first;
    // Added before the second a exists, so the word belongs to the older node.
    ASSERT_EQ(add("abacaxi", "pineapple"), AddOutcome::added);
    keys({"a"});
    ASSERT_NE(list.first, older);
    // The first equal key in list order goes, which is the newer, empty one. Refiling then puts
    // abacaxi under the remaining a again.
    EXPECT_TRUE(remove_key(list, text("a")));
    EXPECT_EQ(list.first, older);
    EXPECT_EQ(older->prev, nullptr);
    EXPECT_EQ(layout(list), "[a abacaxi=pineapple]");
}

TEST_F(RemoveKey, ARemovedWordStaysFoundUnderAnotherKey) {
    keys({"a"});
    ASSERT_EQ(add("banana", "first"), AddOutcome::added);
    keys({"b"});
    // The check for an existing word covers only the chosen key, now b, so the banana under a does
    // not block this one.
    ASSERT_EQ(add("banana", "second"), AddOutcome::added);
    // The second banana goes with b; the first is refiled under a, the only key left, for which B
    // qualifies.
    EXPECT_TRUE(remove_key(list, text("b")));
    EXPECT_EQ(found("banana"), "a:banana=first");
}

}  // namespace
}  // namespace dicionario::testing
