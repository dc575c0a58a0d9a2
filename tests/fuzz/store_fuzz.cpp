// Fuzz target for the dictionary store.
//
// The input is a sequence of store operations with short texts over a small
// alphabet (so that equal keys, equal words and shared first letters are
// common), now and then a text of 255 bytes. Each operation runs on the real
// store and on the plain model; afterwards the outcomes must agree, the two
// must hold the same nodes in the same places, and the real lists must keep
// their invariants: keys in order with their back links, the newest of equal
// keys first, each key's entries in word order with the last linked of
// equal words first, every entry in exactly one list, and after a refiling
// every entry under the key the first-letter rule gives for its word. At the
// end every key is removed, and the allocator must hold no more memory than
// before the input: every node went.
#include <fuzzer/FuzzedDataProvider.h>
#include <sanitizer/allocator_interface.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <unordered_set>

#include "store/node_memory.h"
#include "store/store.h"
#include "tests/fuzz/store_model.h"

namespace {

using namespace dicionario;
using dicionario::fuzz::model_compare;
using dicionario::fuzz::ModelKey;
using dicionario::fuzz::StoreModel;

[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "store: %s\n", what);
    std::abort();
}

void expect(bool condition, const char* what) {
    if (!condition) fail(what);
}

std::string text_of(const Text255& text) {
    return std::string(text.view());
}

std::string make_text(FuzzedDataProvider& data) {
    // Capitals and small letters of both orders, the bytes around them, the
    // lowest and highest bytes and the lead byte of a two-byte character.
    static constexpr std::array<unsigned char, 16> alphabet = {
        'a', 'b', 'A', 'B', 'z', 'Z', 'm', '`', '{', '0', ' ', 0x00, 0x7F, 0x80, 0xC3, 0xFF};
    static constexpr std::array<std::size_t, 8> lengths = {0, 1, 1, 1, 2, 2, 3, 255};
    const std::size_t length = lengths[data.ConsumeIntegralInRange<std::size_t>(0, 7)];
    std::string text;
    for (std::size_t i = 0; i < length; ++i) {
        const std::size_t pick =
            i < 3 || i + 1 == length ? data.ConsumeIntegralInRange<std::size_t>(0, 15) : 0;
        text.push_back(static_cast<char>(alphabet[pick]));
    }
    return text;
}

// A text that is often one the store already holds.
std::string pick_key(FuzzedDataProvider& data, const StoreModel& model) {
    if (model.keys.empty() || data.ConsumeBool()) return make_text(data);
    return model.keys[data.ConsumeIntegralInRange<std::size_t>(0, model.keys.size() - 1)].key;
}

std::string pick_word(FuzzedDataProvider& data, const StoreModel& model) {
    const std::size_t count = model.entry_count();
    if (count == 0 || data.ConsumeBool()) return make_text(data);
    auto pick = data.ConsumeIntegralInRange<std::size_t>(0, count - 1);
    for (const ModelKey& key : model.keys) {
        if (pick < key.entries.size()) return key.entries[pick].word;
        pick -= key.entries.size();
    }
    return {};
}

// The real lists, node for node, against the model and the invariants.
void check_store(const KeyList& list, const StoreModel& model) {
    std::unordered_set<const WordEntry*> seen_entries;
    seen_entries.reserve(model.entry_count());
    const KeyNode* node = list.first;
    const KeyNode* before = nullptr;
    for (std::size_t k = 0; k < model.keys.size(); ++k) {
        const ModelKey& key = model.keys[k];
        expect(node != nullptr, "fewer keys than added");
        expect(node == key.node, "a key node in another place");
        expect(node->key.view() == key.key, "a key text changed");
        expect(node->prev == before, "a broken back link");
        if (k > 0) {
            const ModelKey& previous = model.keys[k - 1];
            const int order = model_compare(previous.key, key.key);
            expect(order <= 0, "keys out of order");
            expect(order != 0 || previous.added > key.added, "an older equal key stands first");
        }
        const WordEntry* entry = node->entries.first;
        for (std::size_t e = 0; e < key.entries.size(); ++e) {
            expect(entry != nullptr, "fewer entries under a key than filed");
            expect(entry == key.entries[e].node, "an entry node in another place");
            expect(seen_entries.insert(entry).second, "an entry in two places");
            expect(entry->word.view() == key.entries[e].word, "a word changed");
            expect(entry->translation.view() == key.entries[e].translation,
                   "a translation changed");
            if (e > 0) {
                const int order = model_compare(key.entries[e - 1].word, key.entries[e].word);
                expect(order <= 0, "entries out of order");
                expect(order != 0 || key.entries[e - 1].linked > key.entries[e].linked,
                       "an earlier linked equal word stands first");
            }
            entry = entry->next;
        }
        expect(entry == nullptr, "more entries under a key than filed");
        before = node;
        node = node->next;
    }
    expect(node == nullptr, "more keys than added");
}

// After a refiling every entry stands where the first-letter rule puts it.
void check_placement(const KeyList& list, const StoreModel& model) {
    for (std::size_t k = 0; k < model.keys.size(); ++k) {
        for (const auto& entry : model.keys[k].entries) {
            expect(model.key_for_word(entry.word) == k, "an entry under the wrong key");
            expect(key_for_word(list, entry.node->word) == model.keys[k].node,
                   "key_for_word disagrees with the entry's place");
        }
    }
}

KeyNode* new_key_node(const KeyList& list, const StoreModel& model) {
    std::unordered_set<const KeyNode*> known;
    for (const ModelKey& key : model.keys) known.insert(key.node);
    KeyNode* found = nullptr;
    std::size_t walked = 0;
    for (KeyNode* node = list.first; node != nullptr && walked <= model.keys.size();
         node = node->next, ++walked) {
        if (!known.contains(node)) {
            expect(found == nullptr, "one insert_key made two nodes");
            found = node;
        }
    }
    expect(found != nullptr, "insert_key made no node");
    return found;
}

const WordEntry* new_entry_node(const KeyNode* key, const ModelKey& model_key) {
    std::unordered_set<const WordEntry*> known;
    for (const auto& entry : model_key.entries) known.insert(entry.node);
    const WordEntry* found = nullptr;
    std::size_t walked = 0;
    for (const WordEntry* entry = key->entries.first;
         entry != nullptr && walked <= model_key.entries.size(); entry = entry->next, ++walked) {
        if (!known.contains(entry)) {
            expect(found == nullptr, "one add_entry made two entries");
            found = entry;
        }
    }
    expect(found != nullptr, "add_entry linked no entry under the chosen key");
    return found;
}

void run_operation(FuzzedDataProvider& data, KeyList& list, StoreModel& model) {
    bool refiled = false;
    switch (data.ConsumeIntegralInRange<int>(0, 8)) {
        case 0: {
            const std::string key = make_text(data);
            insert_key(list, Text255::from(key));
            model.insert_key(key, new_key_node(list, model));
            break;
        }
        case 1:
        case 2: {
            const std::string word = pick_word(data, model);
            const std::string translation = make_text(data);
            const AddOutcome outcome =
                add_entry(list, Text255::from(word), Text255::from(translation));
            const std::size_t key = model.key_for_word(word);
            if (key == StoreModel::none) {
                expect(outcome == AddOutcome::no_key, "add_entry: should be no_key");
            } else if (StoreModel::holds(model.keys[key], word)) {
                expect(outcome == AddOutcome::exists, "add_entry: should be exists");
            } else {
                expect(outcome == AddOutcome::added, "add_entry: should be added");
                ModelKey& holder = model.keys[key];
                model.link(holder, {word, translation, new_entry_node(holder.node, holder), 0});
            }
            break;
        }
        case 3: {
            const std::string key = pick_key(data, model);
            const bool removed = remove_key(list, Text255::from(key));
            expect(removed == model.remove_key(key), "remove_key: another result");
            refiled = removed;
            break;
        }
        case 4: {
            const std::string word = pick_word(data, model);
            const bool removed = remove_entry(list, Text255::from(word));
            expect(removed == model.remove_entry(word), "remove_entry: another result");
            break;
        }
        case 5: {
            const std::string word = pick_word(data, model);
            const FoundEntry found = find_entry(list, Text255::from(word));
            const StoreModel::Place place = model.find(word);
            if (place.key == StoreModel::none) {
                expect(found.key == nullptr && found.entry == nullptr, "find_entry: found a ghost");
            } else {
                expect(found.key == model.keys[place.key].node, "find_entry: another key");
                expect(found.entry == model.keys[place.key].entries[place.entry].node,
                       "find_entry: another entry");
            }
            break;
        }
        case 6: {
            const std::string word = pick_word(data, model);
            const KeyNode* key = key_for_word(list, Text255::from(word));
            const std::size_t expected = model.key_for_word(word);
            expect(key == (expected == StoreModel::none ? nullptr : model.keys[expected].node),
                   "key_for_word: another key");
            if (key != nullptr) {
                expect(word_exists(key->entries, Text255::from(word)) ==
                           StoreModel::holds(model.keys[expected], word),
                       "word_exists: another result");
            }
            break;
        }
        case 7: {
            // An entry linked straight under any key, where the first-letter
            // rule may not put it: the next refiling moves it, or releases it
            // when no key qualifies.
            if (model.keys.empty()) break;
            ModelKey& holder =
                model.keys[data.ConsumeIntegralInRange<std::size_t>(0, model.keys.size() - 1)];
            const std::string word = make_text(data);
            const std::string translation = make_text(data);
            auto* entry =
                make_node<WordEntry>(Text255::from(word), Text255::from(translation), nullptr);
            insert_entry(holder.node->entries, entry);
            model.link(holder, {word, translation, entry, 0});
            break;
        }
        default:
            refile_entries(list);
            model.refile();
            refiled = true;
            break;
    }
    check_store(list, model);
    if (refiled) check_placement(list, model);
}

void run_input(const std::uint8_t* bytes, std::size_t size) {
    FuzzedDataProvider data(bytes, size);
    KeyList list;
    init_key_list(list);
    StoreModel model;
    while (data.remaining_bytes() > 0) run_operation(data, list, model);

    // Everything goes through the store's own removal, so every node must
    // be released by the store itself.
    while (list.first != nullptr) {
        const Text255 key = list.first->key;
        expect(remove_key(list, key), "remove_key of the first key failed");
        model.remove_key(text_of(key));
        check_store(list, model);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    // A node the store forgets to release may still be pointed at from a
    // stale copy somewhere, which would hide it from the leak check; the
    // allocator's count of live bytes cannot be fooled that way.
    const std::size_t live_before = __sanitizer_get_current_allocated_bytes();
    run_input(bytes, size);
    if (__sanitizer_get_current_allocated_bytes() != live_before) {
        fail("nodes left unreleased after the store was emptied");
    }
    return 0;
}
