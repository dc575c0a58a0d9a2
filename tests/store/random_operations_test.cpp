// Long random sequences of store operations over a tiny alphabet, so that
// equal keys, equal words, empty texts and refiling moves happen all the
// time. Texts run over every length from 0 to 255 bytes, many of them 8 to
// 20 bytes long, and many are near misses of texts already used (one byte
// changed, added or removed), so that comparisons are decided past the
// bytes that are tested one by one as well as in them. After every step the
// whole dictionary is compared, node by node, with what the step should
// have made of the one before, and the list invariants are checked on the
// real links.
//
// The seed is printed; DICIONARIO_STORE_SEED=<number> repeats a run.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "store/store.h"
#include "tests/store/store_view.h"
#include "tests/support/near_miss.h"

namespace dicionario::testing {
namespace {

// The dictionary as seen from outside: key nodes in list order, each with
// its entries in list order. Nodes are compared by identity, so a step that
// copied or reallocated a node instead of relinking it shows up.
struct KeyState {
    const KeyNode* node;
    std::string key;
    std::vector<const WordEntry*> entries;
    bool operator==(const KeyState&) const = default;
};
using State = std::vector<KeyState>;

// Texts with the zero byte and 0xC3 in them, readable in messages.
// Made for the trace of every step, so built in one pass.
std::string shown(const std::string& text) {
    std::string out;
    out.reserve(text.size() * 4 + 2);
    out += '"';
    for (const char byte : text) {
        if (byte == '\0') {
            out += "\\0";
        } else if (byte == '\xc3') {
            out += "\\xC3";
        } else {
            out += byte;
        }
    }
    out += '"';
    return out;
}

void PrintTo(const KeyState& key, std::ostream* out) {
    *out << '[' << shown(key.key) << " @" << key.node;
    for (const WordEntry* entry : key.entries)
        *out << ' ' << shown(str(entry->word)) << '@' << entry;
    *out << ']';
}

struct EntryText {
    std::string word;
    std::string translation;
};

// The texts every live entry was made with.
using LiveEntries = std::map<const WordEntry*, EntryText>;

// Reads the links, checking the invariants of the lists on the way.
::testing::AssertionResult read_state(const KeyList& list, const LiveEntries& live, State& state) {
    state.clear();
    std::set<const WordEntry*> seen;
    const KeyNode* previous = nullptr;
    for (const KeyNode* node = list.first; node != nullptr; node = node->next) {
        if (state.size() > 10000) return ::testing::AssertionFailure() << "key list has a cycle";
        if (node->prev != previous) {
            return ::testing::AssertionFailure() << "wrong back link at key " << state.size();
        }
        if (previous != nullptr && compare_text(previous->key, node->key) > 0) {
            return ::testing::AssertionFailure() << "keys out of order at " << state.size();
        }
        KeyState key{node, str(node->key), {}};
        const WordEntry* before = nullptr;
        for (const WordEntry* entry = node->entries.first; entry != nullptr; entry = entry->next) {
            if (!seen.insert(entry).second) {
                return ::testing::AssertionFailure()
                       << "an entry stands in two places (or a list has a cycle)";
            }
            const auto known = live.find(entry);
            if (known == live.end()) return ::testing::AssertionFailure() << "unknown entry";
            if (str(entry->word) != known->second.word ||
                str(entry->translation) != known->second.translation) {
                return ::testing::AssertionFailure() << "an entry's texts changed";
            }
            if (before != nullptr && compare_text(before->word, entry->word) > 0) {
                return ::testing::AssertionFailure()
                       << "entries out of order under key " << shown(key.key);
            }
            key.entries.push_back(entry);
            before = entry;
        }
        state.push_back(std::move(key));
        previous = node;
    }
    if (seen.size() != live.size()) {
        return ::testing::AssertionFailure()
               << seen.size() << " entries in the lists, " << live.size() << " expected";
    }
    return ::testing::AssertionSuccess();
}

// The first-letter rule, written out on its own: the last key in list order
// whose folded first byte is at most the word's; an empty text counts as 0.
unsigned char folded_first(const std::string& text) {
    const unsigned char byte = text.empty() ? 0 : static_cast<unsigned char>(text[0]);
    return byte >= 'a' && byte <= 'z' ? static_cast<unsigned char>(byte - 32) : byte;
}

int expected_key(const State& state, const std::string& word) {
    int chosen = -1;
    for (std::size_t i = 0; i < state.size(); ++i) {
        if (folded_first(word) >= folded_first(state[i].key)) chosen = static_cast<int>(i);
    }
    return chosen;
}

class RandomStore {
  public:
    explicit RandomStore(std::uint32_t seed) : random_(seed) {}

    struct Counts {
        int keys_added = 0, keys_removed = 0, keys_not_found = 0;
        int added = 0, no_key = 0, exists = 0;
        int entries_removed = 0, entries_not_found = 0;
        int entries_moved = 0, equal_words_met = 0, equal_keys_met = 0;
        // Texts placed next to a text that shares its first eight bytes,
        // both longer: the order is settled past them.
        int ordered_past_eighth = 0;
        // Texts told apart from one of the same length, longer than eight
        // bytes, with the same first eight bytes.
        int told_apart_past_eighth = 0;
    };

    void run_sequence(int steps) {
        init_key_list(list_);
        live_.clear();
        state_.clear();
        for (int step = 0; step < steps && !::testing::Test::HasFatalFailure(); ++step) {
            SCOPED_TRACE("step " + std::to_string(step));
            this->step();
        }
        remove_every_key(list_);
    }

    [[nodiscard]] const Counts& counts() const { return counts_; }

  private:
    static constexpr char alphabet[] = {'a', 'A', 'b', 'B', '\0', '\xc3'};

    // Texts over a, A, b, B, the zero byte and 0xC3: a third of them of 0
    // to 2 bytes, a third of 8 to 20 bytes, the rest of any length up to
    // 255; or, nearly half the time, a text already used, as it was or
    // changed a little.
    std::string random_text() {
        std::string text;
        if (!used_.empty() && pick(100) < 45) {
            text = near_miss(
                used_[pick(used_.size())], Text255::capacity,
                [&](std::size_t count) { return pick(count); },
                [&](char was) { return changed(was); },
                [&] { return alphabet[pick(sizeof alphabet)]; });
        } else {
            const std::size_t kind = pick(6);
            const std::size_t length = kind < 2   ? pick(3)
                                       : kind < 4 ? 8 + pick(13)
                                       : kind < 5 ? pick(256)
                                                  : 255;
            text.resize(length);
            // Twelve picks of the alphabet from each draw of 32 bits.
            std::uint32_t draw = 0;
            for (std::size_t i = 0; i < length; ++i) {
                if (i % 12 == 0) draw = static_cast<std::uint32_t>(random_());
                text[i] = alphabet[draw % sizeof alphabet];
                draw /= sizeof alphabet;
            }
        }
        if (used_.size() < 64) {
            used_.push_back(text);
        } else {
            used_[pick(used_.size())] = text;
        }
        return text;
    }

    // A byte of the alphabet, or one next to it, in place of `was`.
    char changed(char was) {
        char byte = was;
        while (byte == was) {
            byte = pick(3) == 0 ? static_cast<char>(was + (pick(2) == 0 ? 1 : -1))
                                : alphabet[pick(sizeof alphabet)];
        }
        return byte;
    }

    // Both longer than eight bytes, with the same first eight.
    static bool past_eighth(const std::string& a, const std::string& b) {
        return a.size() > 8 && b.size() > 8 && a.compare(0, 8, b, 0, 8) == 0;
    }
    std::size_t pick(std::size_t count) {
        return std::uniform_int_distribution<std::size_t>(0, count - 1)(random_);
    }

    void step() {
        const std::size_t roll = pick(100);
        if (state_.size() > 8 ? roll < 10 : roll < 25) {
            step_insert_key();
        } else if (roll < 60) {
            step_add_entry();
        } else if (roll < 80) {
            step_remove_key();
        } else {
            step_remove_entry();
        }
    }

    State read() {
        State now;
        EXPECT_TRUE(read_state(list_, live_, now));
        return now;
    }

    void step_insert_key() {
        const std::string key = random_text();
        SCOPED_TRACE("insert_key " + shown(key));
        insert_key(list_, text(key));
        const State now = read();
        ASSERT_EQ(now.size(), state_.size() + 1);
        // In front of every key equal to it, behind every smaller one.
        std::size_t position = 0;
        while (position < state_.size() && state_[position].key < key) ++position;
        if (position < state_.size() && state_[position].key == key) ++counts_.equal_keys_met;
        if ((position > 0 && past_eighth(state_[position - 1].key, key)) ||
            (position < state_.size() && past_eighth(state_[position].key, key))) {
            ++counts_.ordered_past_eighth;
        }
        State expected = state_;
        expected.insert(expected.begin() + static_cast<std::ptrdiff_t>(position),
                        KeyState{now[position].node, key, {}});
        for (const KeyState& old : state_) ASSERT_NE(old.node, now[position].node);
        ASSERT_EQ(now, expected);
        state_ = now;
        ++counts_.keys_added;
    }

    void step_add_entry() {
        const std::string word = random_text();
        const std::string translation = random_text();
        SCOPED_TRACE("add_entry " + shown(word) + ' ' + shown(translation));
        const int chosen = expected_key(state_, word);
        ASSERT_EQ(key_for_word(list_, text(word)),
                  chosen < 0 ? nullptr : state_[static_cast<std::size_t>(chosen)].node);
        const AddOutcome outcome = add_entry(list_, text(word), text(translation));
        if (chosen < 0) {
            ASSERT_EQ(outcome, AddOutcome::no_key);
            ++counts_.no_key;
            ASSERT_EQ(read(), state_);
            return;
        }
        KeyState& target = state_[static_cast<std::size_t>(chosen)];
        const bool present =
            std::any_of(target.entries.begin(), target.entries.end(),
                        [&](const WordEntry* e) { return live_.at(e).word == word; });
        if (present) {
            ASSERT_EQ(outcome, AddOutcome::exists);
            ++counts_.exists;
            ASSERT_EQ(read(), state_);
            return;
        }
        ASSERT_EQ(outcome, AddOutcome::added);
        ++counts_.added;
        for (const WordEntry* e : target.entries) {
            const std::string& other = live_.at(e).word;
            if (other.size() == word.size() && past_eighth(other, word)) {
                ++counts_.told_apart_past_eighth;
            }
        }
        // The new entry goes in front of any equal words, behind smaller ones.
        std::size_t position = 0;
        while (position < target.entries.size() && live_.at(target.entries[position]).word < word) {
            ++position;
        }
        if ((position > 0 && past_eighth(live_.at(target.entries[position - 1]).word, word)) ||
            (position < target.entries.size() &&
             past_eighth(live_.at(target.entries[position]).word, word))) {
            ++counts_.ordered_past_eighth;
        }
        const KeyNode* const key_node = target.node;
        const WordEntry* made = key_node->entries.first;
        for (std::size_t i = 0; i < position && made != nullptr; ++i) made = made->next;
        ASSERT_NE(made, nullptr);
        ASSERT_EQ(live_.count(made), 0U);
        live_.emplace(made, EntryText{word, translation});
        target.entries.insert(target.entries.begin() + static_cast<std::ptrdiff_t>(position), made);
        ASSERT_EQ(read(), state_);
    }

    // The first key in list order equal to the text goes with its entries;
    // then every other entry, gathered key by key, is filed under the key
    // the rule now chooses, in word order, equal words in reverse order of
    // the gathering.
    void step_remove_key() {
        std::string key = random_text();
        if (!state_.empty() && pick(4) != 0) key = state_[pick(state_.size())].key;
        SCOPED_TRACE("remove_key " + shown(key));
        const auto match = std::find_if(state_.begin(), state_.end(),
                                        [&](const KeyState& k) { return k.key == key; });
        const bool removed = remove_key(list_, text(key));
        if (match == state_.end()) {
            ASSERT_FALSE(removed);
            ++counts_.keys_not_found;
            ASSERT_EQ(read(), state_);  // not even refiled
            return;
        }
        ASSERT_TRUE(removed);
        ++counts_.keys_removed;
        for (const WordEntry* gone : match->entries) live_.erase(gone);

        State expected = state_;
        expected.erase(expected.begin() + (match - state_.begin()));
        std::vector<const WordEntry*> chain;
        std::map<const WordEntry*, const KeyNode*> was_under;
        for (KeyState& k : expected) {
            for (const WordEntry* e : k.entries) was_under[e] = k.node;
            chain.insert(chain.end(), k.entries.begin(), k.entries.end());
            k.entries.clear();
        }
        for (auto& i : chain) {
            const int target = expected_key(expected, live_.at(i).word);
            if (target < 0) {
                live_.erase(i);
                continue;
            }
            expected[static_cast<std::size_t>(target)].entries.push_back(i);
        }
        std::map<const WordEntry*, std::size_t> order;
        for (std::size_t i = 0; i < chain.size(); ++i) order[chain[i]] = i;
        for (KeyState& k : expected) {
            std::stable_sort(k.entries.begin(), k.entries.end(),
                             [&](const WordEntry* x, const WordEntry* y) {
                                 const std::string& wx = live_.at(x).word;
                                 const std::string& wy = live_.at(y).word;
                                 if (wx != wy) return wx < wy;
                                 return order[x] > order[y];
                             });
            for (std::size_t i = 0; i < k.entries.size(); ++i) {
                if (was_under[k.entries[i]] != k.node) ++counts_.entries_moved;
                if (i > 0 && live_.at(k.entries[i]).word == live_.at(k.entries[i - 1]).word) {
                    ++counts_.equal_words_met;
                }
            }
        }
        const State now = read();
        ASSERT_EQ(now, expected);
        // Every entry now stands where the store's own rule files its word.
        for (const KeyState& k : now) {
            for (const WordEntry* e : k.entries) {
                ASSERT_EQ(key_for_word(list_, e->word), k.node) << "word " << shown(str(e->word));
            }
        }
        state_ = now;
    }

    void step_remove_entry() {
        std::string word = random_text();
        if (!live_.empty() && pick(3) != 0) {
            auto it = live_.begin();
            std::advance(it, static_cast<std::ptrdiff_t>(pick(live_.size())));
            word = it->second.word;
        }
        SCOPED_TRACE("remove_entry " + shown(word));
        // The first match, keys in list order and each key's entries in order.
        KeyState* holder = nullptr;
        std::size_t position = 0;
        for (KeyState& k : state_) {
            for (position = 0; position < k.entries.size(); ++position) {
                if (live_.at(k.entries[position]).word == word) break;
            }
            if (position < k.entries.size()) {
                holder = &k;
                break;
            }
        }
        const FoundEntry hit = find_entry(list_, text(word));
        if (holder == nullptr) {
            ASSERT_EQ(hit.entry, nullptr);
            ASSERT_FALSE(remove_entry(list_, text(word)));
            ++counts_.entries_not_found;
            ASSERT_EQ(read(), state_);
            return;
        }
        ASSERT_EQ(hit.key, holder->node);
        ASSERT_EQ(hit.entry, holder->entries[position]);
        ASSERT_TRUE(remove_entry(list_, text(word)));
        ++counts_.entries_removed;
        live_.erase(holder->entries[position]);
        holder->entries.erase(holder->entries.begin() + static_cast<std::ptrdiff_t>(position));
        ASSERT_EQ(read(), state_);
    }

    std::mt19937 random_;
    std::vector<std::string> used_;  // texts made so far, for near misses
    KeyList list_{};
    LiveEntries live_;
    State state_;
    Counts counts_;
};

std::uint32_t chosen_seed() {
    if (const char* given = std::getenv("DICIONARIO_STORE_SEED")) {
        return static_cast<std::uint32_t>(std::strtoul(given, nullptr, 10));
    }
    return 20261222;
}

TEST(RandomStoreOperations, KeepEveryInvariantAndFileEveryWordByItsFirstLetter) {
    const std::uint32_t seed = chosen_seed();
    std::cout << "random store operations, seed " << seed << '\n';
    RecordProperty("seed", static_cast<int>(seed));
    RandomStore store(seed);
    for (int sequence = 0; sequence < 40 && !HasFatalFailure(); ++sequence) {
        SCOPED_TRACE("seed " + std::to_string(seed) + ", sequence " + std::to_string(sequence));
        store.run_sequence(1500);
    }
    // The sequences really reach the cases they are meant to stir up.
    const auto& c = store.counts();
    std::cout << "keys added " << c.keys_added << ", removed " << c.keys_removed << ", not found "
              << c.keys_not_found << "; entries added " << c.added << ", no key " << c.no_key
              << ", exists " << c.exists << ", removed " << c.entries_removed << ", not found "
              << c.entries_not_found << "; moved " << c.entries_moved << ", equal words together "
              << c.equal_words_met << ", equal keys " << c.equal_keys_met
              << "; ordered past the eighth byte " << c.ordered_past_eighth
              << ", told apart past it " << c.told_apart_past_eighth << '\n';
    EXPECT_GT(c.keys_removed, 0);
    EXPECT_GT(c.keys_not_found, 0);
    EXPECT_GT(c.no_key, 0);
    EXPECT_GT(c.exists, 0);
    EXPECT_GT(c.entries_removed, 0);
    EXPECT_GT(c.entries_not_found, 0);
    EXPECT_GT(c.entries_moved, 0);
    EXPECT_GT(c.equal_words_met, 0);
    EXPECT_GT(c.equal_keys_met, 0);
    EXPECT_GT(c.ordered_past_eighth, 0);
    EXPECT_GT(c.told_apart_past_eighth, 0);
}

}  // namespace
}  // namespace dicionario::testing
