// The dictionary store as plain vectors, as the oracle of the store fuzz
// target: the rules of the key list and the word entries written out over
// std::string, each record remembering the node the real store made for it,
// so that a comparison also proves that nodes are relinked, never copied.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "store/records.h"

namespace dicionario::fuzz {

// Unsigned bytes in turn, then the shorter text first.
inline int model_compare(const std::string& a, const std::string& b) {
    const int bytes = std::memcmp(a.data(), b.data(), std::min(a.size(), b.size()));
    if (bytes != 0) return bytes < 0 ? -1 : 1;
    if (a.size() == b.size()) return 0;
    return a.size() < b.size() ? -1 : 1;
}

inline unsigned char model_first_letter(const std::string& text) {
    const unsigned char byte = text.empty() ? 0 : static_cast<unsigned char>(text[0]);
    return byte >= 'a' && byte <= 'z' ? static_cast<unsigned char>(byte - 32) : byte;
}

struct ModelEntry {
    std::string word;
    std::string translation;
    const WordEntry* node;
    std::uint64_t linked;  // when it was last linked into a key's entries
};

struct ModelKey {
    std::string key;
    KeyNode* node;
    std::uint64_t added;
    std::vector<ModelEntry> entries;
};

class StoreModel {
  public:
    static constexpr std::size_t none = SIZE_MAX;

    std::vector<ModelKey> keys;

    void insert_key(const std::string& key, KeyNode* node) {
        std::size_t at = 0;
        while (at < keys.size() && model_compare(keys[at].key, key) < 0) ++at;
        keys.insert(keys.begin() + static_cast<std::ptrdiff_t>(at), {key, node, ++clock_, {}});
    }

    // The last key in order whose folded first byte is at most the word's.
    [[nodiscard]] std::size_t key_for_word(const std::string& word) const {
        std::size_t chosen = none;
        for (std::size_t i = 0; i < keys.size(); ++i) {
            if (model_first_letter(word) >= model_first_letter(keys[i].key)) chosen = i;
        }
        return chosen;
    }

    [[nodiscard]] static bool holds(const ModelKey& key, const std::string& word) {
        return std::ranges::any_of(key.entries,
                                   [&](const ModelEntry& entry) { return entry.word == word; });
    }

    void link(ModelKey& key, ModelEntry entry) {
        std::size_t at = 0;
        while (at < key.entries.size() && model_compare(key.entries[at].word, entry.word) < 0) ++at;
        entry.linked = ++clock_;
        key.entries.insert(key.entries.begin() + static_cast<std::ptrdiff_t>(at), std::move(entry));
    }

    // The key index and entry index of the first entry with the word.
    struct Place {
        std::size_t key = none;
        std::size_t entry = none;
    };
    [[nodiscard]] Place find(const std::string& word) const {
        for (std::size_t k = 0; k < keys.size(); ++k) {
            for (std::size_t e = 0; e < keys[k].entries.size(); ++e) {
                if (keys[k].entries[e].word == word) return {k, e};
            }
        }
        return {};
    }

    bool remove_key(const std::string& key) {
        for (std::size_t i = 0; i < keys.size(); ++i) {
            if (keys[i].key == key) {
                keys.erase(keys.begin() + static_cast<std::ptrdiff_t>(i));
                refile();
                return true;
            }
        }
        return false;
    }

    bool remove_entry(const std::string& word) {
        const Place place = find(word);
        if (place.key == none) return false;
        auto& entries = keys[place.key].entries;
        entries.erase(entries.begin() + static_cast<std::ptrdiff_t>(place.entry));
        return true;
    }

    void refile() {
        std::vector<ModelEntry> chain;
        for (ModelKey& key : keys) {
            for (ModelEntry& entry : key.entries) chain.push_back(std::move(entry));
            key.entries.clear();
        }
        for (ModelEntry& entry : chain) {
            const std::size_t key = key_for_word(entry.word);
            if (key != none) link(keys[key], std::move(entry));
        }
    }

    [[nodiscard]] std::size_t entry_count() const {
        std::size_t count = 0;
        for (const ModelKey& key : keys) count += key.entries.size();
        return count;
    }

  private:
    std::uint64_t clock_ = 0;
};

}  // namespace dicionario::fuzz
