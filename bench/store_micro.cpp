// Micro-benchmarks of the store's hot operations: the text comparisons that
// every walk makes, the first-letter rule's walk of the key list, the
// refiling that follows a key removal, and the bare walk of the entries that
// the session benchmark holds the program's walks against.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "store/node_memory.h"
#include "store/store.h"

namespace dicionario {
namespace {

constexpr std::uint32_t seed = 20240601;

// The same numbers in every run, so that runs can be compared.
std::mt19937 seeded_random() {
    return std::mt19937(seed);  // NOLINT(cert-msc32-c,cert-msc51-cpp)
}
constexpr std::string_view letters = "abcdefghijklmnopqrstuvwxyz";

// A text of `length` bytes that differs from `other` only in its last byte.
std::pair<Text255, Text255> last_byte_differs(std::size_t length) {
    std::string text(length, 'p');
    Text255 a = Text255::from(text);
    text.back() = 'q';
    return {a, Text255::from(text)};
}

std::string random_word(std::mt19937& random, char first) {
    std::uniform_int_distribution<std::size_t> length(3, 9);
    std::uniform_int_distribution<std::size_t> letter(0, letters.size() - 1);
    std::string word(1, first);
    for (std::size_t i = length(random); i > 0; --i) word += letters[letter(random)];
    return word;
}

// Frees every node; the store itself only ever frees what a command removes.
void release_dictionary(KeyList& list) {
    for (KeyNode* key = list.first; key != nullptr;) {
        for (WordEntry* entry = key->entries.first; entry != nullptr;) {
            WordEntry* const next = entry->next;
            release_node(entry);
            entry = next;
        }
        KeyNode* const next = key->next;
        release_node(key);
        key = next;
    }
    list.first = nullptr;
}

// `count` distinct words over the 26 single-letter keys, word i beginning
// with letter i mod 26, as the session benchmark's walk sessions add them.
std::vector<Text255> session_words(std::size_t count) {
    std::mt19937 random = seeded_random();
    std::vector<Text255> words;
    std::set<std::string> seen;
    while (words.size() < count) {
        std::string word = random_word(random, letters[words.size() % letters.size()]);
        if (seen.insert(word).second) words.push_back(Text255::from(word));
    }
    return words;
}

void add_keys(KeyList& list) {
    init_key_list(list);
    for (const char key : letters) insert_key(list, Text255::from(std::string(1, key)));
}

// The walk of a look-up, and nothing else: every key in list order, each
// entry of it an equality test against the word, up to the first match.
// Gives the entries visited.
std::size_t bare_walk(const KeyList& list, const Text255& word) {
    std::size_t visits = 0;
    for (const KeyNode* key = list.first; key != nullptr; key = key->next) {
        for (const WordEntry* entry = key->entries.first; entry != nullptr; entry = entry->next) {
            ++visits;
            if (texts_equal(entry->word, word)) return visits;
        }
    }
    return visits;
}

// Look-ups of the words in shuffled order, as the walk sessions make them,
// 64 to an iteration. The time per visit is the inverse of items per second.
void walk_to_each_word(benchmark::State& state, const KeyList& list, std::vector<Text255> words) {
    std::mt19937 random = seeded_random();
    std::shuffle(words.begin(), words.end(), random);
    std::size_t next = 0;
    std::int64_t visits = 0;
    for ([[maybe_unused]] auto _ : state) {
        for (int i = 0; i < 64; ++i) {
            visits += static_cast<std::int64_t>(bare_walk(list, words[next]));
            next = next + 1 == words.size() ? 0 : next + 1;
        }
    }
    state.SetItemsProcessed(visits);
}

// A dictionary of `count` session words, made once and kept for the whole
// run: released, its entries would go on the free list, and the next one
// made would take them from there, wherever they lie, instead of from the
// keys' rooms. For the same reason the bare walks are registered first, so
// that they run before any other benchmark has released a node.
struct WalkedDictionary {
    KeyList list{};
    std::vector<Text255> words;
};

// The keys and `count` session words with a translation each, filed by
// `file`, made once for each count and kept (each `File` has a cache of its
// own: every lambda is a type of its own).
template <typename File>
const WalkedDictionary& made_once(std::size_t count, File file) {
    static std::map<std::size_t, WalkedDictionary> made;
    WalkedDictionary& dictionary = made[count];
    if (dictionary.words.empty()) {
        add_keys(dictionary.list);
        dictionary.words = session_words(count);
        const Text255 translation = Text255::from("translation");
        for (const Text255& word : dictionary.words) file(dictionary.list, word, translation);
    }
    return dictionary;
}

// Made as the program makes them: add_entry files each entry under its key,
// in that key's room.
const WalkedDictionary& as_added(std::size_t count) {
    return made_once(count, [](KeyList& list, const Text255& word, const Text255& translation) {
        add_entry(list, word, translation);
    });
}

// The same entries, each made by itself in the order of the additions, so
// that the keys' entries lie interleaved, 1 in 26.
const WalkedDictionary& interleaved(std::size_t count) {
    return made_once(count, [](KeyList& list, const Text255& word, const Text255& translation) {
        insert_entry(key_for_word(list, word)->entries,
                     make_node<WordEntry>(word, translation, nullptr));
    });
}

void BM_bare_walk(benchmark::State& state) {
    const WalkedDictionary& dictionary = as_added(static_cast<std::size_t>(state.range(0)));
    walk_to_each_word(state, dictionary.list, dictionary.words);
}
BENCHMARK(BM_bare_walk)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_bare_walk_interleaved(benchmark::State& state) {
    const WalkedDictionary& dictionary = interleaved(static_cast<std::size_t>(state.range(0)));
    walk_to_each_word(state, dictionary.list, dictionary.words);
}
BENCHMARK(BM_bare_walk_interleaved)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

// The worst case for an ordering walk: every byte agrees but the last.
void BM_compare_text(benchmark::State& state) {
    const auto [a, b] = last_byte_differs(static_cast<std::size_t>(state.range(0)));
    for ([[maybe_unused]] auto _ : state) {
        benchmark::DoNotOptimize(compare_text(a, b));
        benchmark::DoNotOptimize(compare_text(b, a));
    }
    state.SetItemsProcessed(2 * state.iterations());
}
BENCHMARK(BM_compare_text)->Arg(1)->Arg(8)->Arg(32)->Arg(255);

// Equal length, every byte agrees but the last.
void BM_texts_equal(benchmark::State& state) {
    const auto [a, b] = last_byte_differs(static_cast<std::size_t>(state.range(0)));
    for ([[maybe_unused]] auto _ : state) benchmark::DoNotOptimize(texts_equal(a, b));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_texts_equal)->Arg(1)->Arg(8)->Arg(32)->Arg(255);

// What a search mostly meets: a word of another length, rejected at once.
void BM_texts_equal_other_length(benchmark::State& state) {
    const Text255 a = Text255::from(std::string(200, 'p'));
    const Text255 b = Text255::from(std::string(201, 'p'));
    for ([[maybe_unused]] auto _ : state) benchmark::DoNotOptimize(texts_equal(a, b));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_texts_equal_other_length);

// The rule always walks the whole key list: linear in the number of keys.
void BM_key_for_word(benchmark::State& state) {
    const auto keys = static_cast<std::size_t>(state.range(0));
    KeyList list;
    init_key_list(list);
    for (std::size_t i = 0; i < keys; ++i) {
        insert_key(list,
                   Text255::from(std::string(1, letters[i % letters.size()]) + std::to_string(i)));
    }
    std::mt19937 random = seeded_random();
    std::vector<Text255> words;
    for (const char first : letters) words.push_back(Text255::from(random_word(random, first)));

    std::size_t next = 0;
    for ([[maybe_unused]] auto _ : state) {
        benchmark::DoNotOptimize(key_for_word(list, words[next]));
        next = next + 1 == words.size() ? 0 : next + 1;
    }
    state.SetComplexityN(state.range(0));
    release_dictionary(list);
}
BENCHMARK(BM_key_for_word)->RangeMultiplier(4)->Range(1, 1024)->Complexity(benchmark::oN);

// `entries` words spread evenly over the 26 single-letter keys. Refiling with
// the keys unchanged puts every entry back under its key, so the dictionary
// is the same after each round. Each key's entries come back in word order,
// and each insertion walks past all of them that are back already: the cost
// is quadratic in the entries per key, plus one 26-key walk per entry.
void BM_refile_entries(benchmark::State& state) {
    const auto entries = static_cast<std::size_t>(state.range(0));
    KeyList list;
    init_key_list(list);
    for (const char key : letters) insert_key(list, Text255::from(std::string(1, key)));
    std::mt19937 random = seeded_random();
    const Text255 translation = Text255::from("translation");
    for (std::size_t added = 0; added < entries;) {
        const Text255 word = Text255::from(random_word(random, letters[added % letters.size()]));
        if (add_entry(list, word, translation) == AddOutcome::added) ++added;
    }

    for ([[maybe_unused]] auto _ : state) {
        refile_entries(list);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
    state.SetComplexityN(state.range(0));
    release_dictionary(list);
}
BENCHMARK(BM_refile_entries)
    ->RangeMultiplier(2)
    ->Range(1 << 10, 1 << 14)
    ->Unit(benchmark::kMicrosecond)
    ->Complexity(benchmark::oNSquared);

}  // namespace
}  // namespace dicionario

BENCHMARK_MAIN();
