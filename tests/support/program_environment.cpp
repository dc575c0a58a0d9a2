// The environment the tests start the program in (program_environment.h).
#include "tests/support/program_environment.h"

#include <unistd.h>

#include <algorithm>
#include <string_view>

namespace dicionario::testing {

namespace {

constexpr std::string_view preload_prefix = "LD_PRELOAD=";
constexpr std::string_view faketime_name = "libfaketime";

// By the file name: libfaketime.so.1, libfaketimeMT.so.1, with or without
// a directory (without a slash, rfind gives npos, and npos + 1 is 0).
bool is_libfaketime(std::string_view library) {
    return library.substr(library.rfind('/') + 1).starts_with(faketime_name);
}

// The libraries of an LD_PRELOAD value, which separates them with blanks or
// colons, but libfaketime, joined by colons.
std::string without_libfaketime(std::string_view libraries) {
    std::string kept;
    while (!libraries.empty()) {
        const std::size_t end = std::min(libraries.find_first_of(" :"), libraries.size());
        const std::string_view library = libraries.substr(0, end);
        if (!library.empty() && !is_libfaketime(library)) {
            if (!kept.empty()) kept += ':';
            kept += library;
        }
        libraries.remove_prefix(std::min(end + 1, libraries.size()));
    }
    return kept;
}

}  // namespace

ProgramEnvironment::ProgramEnvironment() {
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string_view text(*entry);
        if (text.starts_with(preload_prefix) &&
            text.find(faketime_name) != std::string_view::npos) {
            preload_ = std::string(preload_prefix) +
                       without_libfaketime(text.substr(preload_prefix.size()));
        } else {
            entries_.push_back(*entry);
        }
    }
    if (preload_.size() > preload_prefix.size()) entries_.push_back(preload_.data());
    entries_.push_back(nullptr);
}

}  // namespace dicionario::testing
