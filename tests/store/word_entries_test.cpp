// The word entries (store/word_entries.cpp): testing, inserting, adding,
// finding, removing and refiling them.
#include <gtest/gtest.h>

#include "store/node_memory.h"
#include "store/store.h"
#include "tests/store/store_view.h"

namespace dicionario::testing {
namespace {

using WordExists = StoreTest;
using InsertEntry = StoreTest;
using AddEntry = StoreTest;
using FindEntry = StoreTest;
using RemoveEntry = StoreTest;
using RefileEntries = StoreTest;

// Casa is filed under c although 'C' (0x43) orders before 'c' (0x63), so the choice of a key does
// not go by raw byte order, while word_exists does tell Casa from casa.
TEST_F(WordExists, LooksForAnExactWordInOneList) {
    keys({"c"});
    EXPECT_FALSE(word_exists(list.first->entries, text("casa")));
    ASSERT_EQ(add("Casa", "house"), AddOutcome::added);
    EXPECT_FALSE(word_exists(list.first->entries, text("casa")));
    EXPECT_TRUE(word_exists(list.first->entries, text("Casa")));
    EXPECT_FALSE(word_exists(list.first->entries, text("house")));  // translations do not count
    ASSERT_EQ(add("cama", "bed"), AddOutcome::added);
    ASSERT_EQ(add("copo", "glass"), AddOutcome::added);
    EXPECT_TRUE(word_exists(list.first->entries, text("copo")));
    EXPECT_TRUE(word_exists(list.first->entries, text("cama")));
    // A mere beginning of a stored word, here of cama, is no match.
    EXPECT_FALSE(word_exists(list.first->entries, text("cam")));
}

TEST_F(InsertEntry, LinksInWordOrderInFrontOfEqualWords) {
    keys({"p"});
    EntryList& entries = list.first->entries;
    // The nodes go straight to insert_entry, past the choice of a key and the test for duplicates
    // in add_entry. So words that p would not be chosen for, and the same word twice, can stand in
    // one list. Once linked, they go with the key when the test ends.
    auto entry = [](const char* word, const char* translation) {
        return make_node<WordEntry>(text(word), text(translation), nullptr);
    };
    insert_entry(entries, entry("pera", "pear"));
    insert_entry(entries, entry("abacaxi", "pineapple"));
    insert_entry(entries, entry("manga", "mango"));
    EXPECT_EQ(layout(list), "[p abacaxi=pineapple manga=mango pera=pear]");
    // The newer manga lands ahead of the older one, so sleeve comes before mango. The empty word
    // goes before everything, and Manga before abacaxi, because 'M' (0x4D) is below 'a' (0x61).
    insert_entry(entries, entry("manga", "sleeve"));
    insert_entry(entries, entry("zz", "last"));
    insert_entry(entries, entry("", "empty"));
    insert_entry(entries, entry("Manga", "capital"));
    EXPECT_EQ(layout(list),
              "[p =empty Manga=capital abacaxi=pineapple manga=sleeve manga=mango pera=pear "
              "zz=last]");
}

TEST_F(AddEntry, WithoutAQualifyingKeyGivesNoKey) {
    EXPECT_EQ(add("casa", "house"), AddOutcome::no_key);
    keys({"m"});
    EXPECT_EQ(add("casa", "house"), AddOutcome::no_key);  // c orders before m
    keys({"a", "b"});
    // '7' (0x37) orders before the letters in either case, and the empty word before any key with
    // text, so neither finds a key at or before it. The layout below shows that refused words
    // leave nothing behind.
    EXPECT_EQ(add("7 mares", "seven seas"), AddOutcome::no_key);
    EXPECT_EQ(add("", "nothing"), AddOutcome::no_key);
    EXPECT_EQ(layout(list), "[a] [b] [m]");
}

TEST_F(AddEntry, RefusesAWordAlreadyUnderTheChosenKey) {
    keys({"b"});
    ASSERT_EQ(add("banana", "yellow"), AddOutcome::added);
    // The word alone decides: a new translation does not replace the old one, and yellow stays.
    EXPECT_EQ(add("banana", "other"), AddOutcome::exists);
    EXPECT_EQ(add("banana", "yellow"), AddOutcome::exists);
    EXPECT_EQ(add("Banana", "capital"), AddOutcome::added);  // a different text
    EXPECT_EQ(layout(list), "[b Banana=capital banana=yellow]");
}

TEST_F(AddEntry, StoresAnEmptyTranslationAndCopiesBothTexts) {
    keys({"a"});
    Text255 word = text("amor");
    Text255 translation = text("");
    EXPECT_EQ(add_entry(list, word, translation), AddOutcome::added);
    // Both locals change after the call; an entry that still referred to them would show up as
    // xmor=changed.
    word.bytes[0] = 'x';
    translation = text("changed");
    EXPECT_EQ(layout(list), "[a amor=]");
}

TEST_F(AddEntry, EmptyWordsAndKeys) {
    // The empty key orders before every text, so it qualifies for any word, even "" and 1. In the
    // layout it prints as nothing after the bracket, and the empty word as nothing before its
    // equals sign.
    keys({""});
    EXPECT_EQ(add("", "empty"), AddOutcome::added);
    EXPECT_EQ(add("", "again"), AddOutcome::exists);
    EXPECT_EQ(add("1", "one"), AddOutcome::added);
    keys({"a"});
    EXPECT_EQ(add("abacaxi", "pineapple"), AddOutcome::added);
    EXPECT_EQ(add("", "again"), AddOutcome::exists);  // still only the empty key qualifies
    EXPECT_EQ(layout(list), "[ =empty 1=one] [a abacaxi=pineapple]");
}

// The situation of the two bananas: the same word under two keys.
class TwoBananas : public StoreTest {
  protected:
    // The order of these steps makes the duplicate. The first banana is added while a is the sole
    // key; inserting b leaves it there, and the second add then chooses b, which holds no banana
    // yet. The base SetUp has to come first, since it initialises the list that keys() fills.
    void SetUp() override {
        StoreTest::SetUp();
        keys({"a"});
        ASSERT_EQ(add("banana", "first"), AddOutcome::added);
        keys({"b"});
        ASSERT_EQ(add("banana", "second"), AddOutcome::added);
        ASSERT_EQ(layout(list), "[a banana=first] [b banana=second]");
    }
};

TEST_F(TwoBananas, FindAndRemoveTakeTheFirstKeyInListOrder) {
    EXPECT_EQ(add("banana", "third"), AddOutcome::exists);  // only b is tested
    EXPECT_EQ(found("banana"), "a:banana=first");
    // One call removes one entry, so two bananas take two calls and the third finds nothing.
    EXPECT_TRUE(remove_entry(list, text("banana")));
    EXPECT_EQ(found("banana"), "b:banana=second");
    EXPECT_EQ(layout(list), "[a] [b banana=second]");
    EXPECT_TRUE(remove_entry(list, text("banana")));
    EXPECT_EQ(found("banana"), "");
    EXPECT_FALSE(remove_entry(list, text("banana")));
    EXPECT_EQ(layout(list), "[a] [b]");
}

// Key c never receives a word here; removing it just sets off a refiling. The layouts are what
// comes of taking entries in list order and putting each in front of its equals: first goes under
// b, then second ahead of it. The next pass takes second before first and so turns them round
// again.
TEST_F(TwoBananas, EachRefilingMakesThemTradePlaces) {
    keys({"c"});
    EXPECT_TRUE(remove_key(list, text("c")));
    EXPECT_EQ(layout(list), "[a] [b banana=second banana=first]");
    EXPECT_EQ(found("banana"), "b:banana=second");

    keys({"c"});
    EXPECT_TRUE(remove_key(list, text("c")));
    EXPECT_EQ(layout(list), "[a] [b banana=first banana=second]");
    EXPECT_EQ(found("banana"), "b:banana=first");

    keys({"c"});
    EXPECT_TRUE(remove_key(list, text("c")));
    EXPECT_EQ(layout(list), "[a] [b banana=second banana=first]");
}

TEST_F(TwoBananas, RefilingRelinksTheSameEntries) {
    // Holds the node's address from before the refiling. The comparison below is by address, so a
    // copy with the same texts would fail it.
    const WordEntry* const first = find_entry(list, text("banana")).entry;
    keys({"c"});
    EXPECT_TRUE(remove_key(list, text("c")));
    // With c removed again, index 1 is b.
    const KeyNode* const b = key_at(list, 1);
    ASSERT_NE(b->entries.first, nullptr);
    EXPECT_EQ(b->entries.first->next, first);
    EXPECT_EQ(first->next, nullptr);
}

TEST_F(FindEntry, SearchesEveryKeyExactly) {
    EXPECT_EQ(found("casa"), "");
    keys({"a", "m", "z"});
    ASSERT_EQ(add("casa", "house"), AddOutcome::added);
    ASSERT_EQ(add("zebra", "zebra"), AddOutcome::added);
    EXPECT_EQ(found("casa"), "a:casa=house");
    EXPECT_EQ(found("zebra"), "z:zebra=zebra");  // past a key without entries
    EXPECT_EQ(found("Casa"), "");
    EXPECT_EQ(found("cas"), "");
    EXPECT_EQ(found("house"), "");
}

TEST_F(FindEntry, ReachesAnEntryStandingUnderAnOlderChoice) {
    keys({"a"});
    ASSERT_EQ(add("casa", "house"), AddOutcome::added);
    keys({"c"});  // casa would now go under c, but stays under a until a refiling
    EXPECT_EQ(found("casa"), "a:casa=house");
    // The duplicate test covers just the chosen key, so the casa under a does not stop this one.
    EXPECT_EQ(add("casa", "home"), AddOutcome::added);  // c holds no casa yet
    EXPECT_EQ(layout(list), "[a casa=house] [c casa=home]");
}

TEST_F(RemoveEntry, TheOnlyEntryOfAKeyLeavesTheKeyEmpty) {
    keys({"a", "b"});
    ASSERT_EQ(add("amor", "love"), AddOutcome::added);
    EXPECT_TRUE(remove_entry(list, text("amor")));
    EXPECT_EQ(layout(list), "[a] [b]");
    EXPECT_FALSE(remove_entry(list, text("amor")));
}

TEST_F(RemoveEntry, UnlinksFirstMiddleAndLastEntries) {
    keys({"a"});
    for (const char* word : {"abacate", "abacaxi", "acerola", "amora"}) {
        ASSERT_EQ(add(word, "x"), AddOutcome::added);
    }
    // In word order acerola stands between abacaxi and amora, so this is the middle case; amora is
    // then the last entry and abacate the first, each with a neighbour left to check the links.
    EXPECT_TRUE(remove_entry(list, text("acerola")));
    EXPECT_EQ(layout(list), "[a abacate=x abacaxi=x amora=x]");
    EXPECT_TRUE(remove_entry(list, text("amora")));
    EXPECT_EQ(layout(list), "[a abacate=x abacaxi=x]");
    EXPECT_TRUE(remove_entry(list, text("abacate")));
    EXPECT_EQ(layout(list), "[a abacaxi=x]");
    // Removal compares exact bytes, so a capital is enough to miss the abacaxi still stored.
    EXPECT_FALSE(remove_entry(list, text("Abacaxi")));
    EXPECT_FALSE(remove_entry(list, text("")));
}

TEST_F(RefileEntries, OnAnEmptyListOrKeysWithoutEntriesChangesNothing) {
    refile_entries(list);
    EXPECT_EQ(list.first, nullptr);
    keys({"b", "a"});
    refile_entries(list);
    EXPECT_EQ(layout(list), "[a] [b]");
}

TEST_F(RefileEntries, FilesEveryEntryUnderTheKeyNowChosenInWordOrder) {
    keys({"a"});
    for (const char* word : {"pera", "banana", "abacaxi", "manga", "caju"}) {
        ASSERT_EQ(add(word, "x"), AddOutcome::added);
    }
    // Inserting keys moves no entries, hence the explicit call. Each word then goes to the last
    // key that qualifies: caju to c, manga and pera to m, while banana stays under a because c
    // orders after it.
    keys({"c", "m"});
    refile_entries(list);
    EXPECT_EQ(layout(list), "[a abacaxi=x banana=x] [c caju=x] [m manga=x pera=x]");
}

TEST_F(RefileEntries, RemovingAKeyMovesWordsToALaterKeyThatQualifies) {
    keys({"a"});
    ASSERT_EQ(add("banana", "yellow"), AddOutcome::added);
    ASSERT_EQ(add("casa", "house"), AddOutcome::added);
    ASSERT_EQ(add("abacaxi", "pineapple"), AddOutcome::added);
    // Neither new key takes over any entry yet, so z is empty when it is removed. The refiling
    // that follows moves banana and casa to b, the last key at or before them; abacaxi orders
    // before b and stays.
    keys({"b", "z"});
    EXPECT_TRUE(remove_key(list, text("z")));
    EXPECT_EQ(layout(list), "[a abacaxi=pineapple] [b banana=yellow casa=house]");
}

}  // namespace
}  // namespace dicionario::testing
