// Micro-benchmarks of the store's hot operations: the text comparisons that
// every walk makes, the first-letter rule's walk of the key list, and the
// refiling that follows a key removal.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "store/node_memory.h"
#include "store/store.h"

namespace dicionario {
namespace {

constexpr std::uint32_t seed = 20240601;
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

// The worst case for an ordering walk: every byte agrees but the last.
void BM_compare_text(benchmark::State& state) {
    const auto [a, b] = last_byte_differs(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        benchmark::DoNotOptimize(compare_text(a, b));
        benchmark::DoNotOptimize(compare_text(b, a));
    }
    state.SetItemsProcessed(2 * state.iterations());
}
BENCHMARK(BM_compare_text)->Arg(1)->Arg(8)->Arg(32)->Arg(255);

// Equal length, every byte agrees but the last.
void BM_texts_equal(benchmark::State& state) {
    const auto [a, b] = last_byte_differs(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(texts_equal(a, b));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_texts_equal)->Arg(1)->Arg(8)->Arg(32)->Arg(255);

// What a search mostly meets: a word of another length, rejected at once.
void BM_texts_equal_other_length(benchmark::State& state) {
    const Text255 a = Text255::from(std::string(200, 'p'));
    const Text255 b = Text255::from(std::string(201, 'p'));
    for (auto _ : state) benchmark::DoNotOptimize(texts_equal(a, b));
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
    std::mt19937 random(seed);
    std::vector<Text255> words;
    for (const char first : letters) words.push_back(Text255::from(random_word(random, first)));

    std::size_t next = 0;
    for (auto _ : state) {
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
    std::mt19937 random(seed);
    const Text255 translation = Text255::from("translation");
    for (std::size_t added = 0; added < entries;) {
        const Text255 word = Text255::from(random_word(random, letters[added % letters.size()]));
        if (add_entry(list, word, translation) == AddOutcome::added) ++added;
    }

    for (auto _ : state) {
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
