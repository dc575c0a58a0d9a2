/*
 * Compares texts by their counted bytes, unsigned and without folding case.
 */
#include "store/text.h"

#include <algorithm>

namespace dicionario {

int compare_text(const Text255& a, const Text255& b) noexcept {
    const int bytes = std::memcmp(a.bytes.data(), b.bytes.data(), std::min(a.length, b.length));
    if (bytes != 0) return bytes < 0 ? -1 : 1;
    // All shared bytes match here, so the shorter text comes first: "ab" before "abc", and empty
    // before both.
    if (a.length == b.length) return 0;
    return a.length < b.length ? -1 : 1;
}

bool texts_equal(const Text255& a, const Text255& b) noexcept {
    return a.length == b.length && std::memcmp(a.bytes.data(), b.bytes.data(), a.length) == 0;
}

}  // namespace dicionario
