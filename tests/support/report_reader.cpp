// Reading a run-time error report back, and naming its addresses with
// addr2line (report_reader.h).
#include "tests/support/report_reader.h"

#include <cstdio>
#include <regex>
#include <sstream>

// A cross build names the target's addr2line.
#if !defined(DICIONARIO_ADDR2LINE)
#define DICIONARIO_ADDR2LINE "addr2line"
#endif

namespace dicionario::testing {

std::string fault_probe_path() {
    return DICIONARIO_FAULT_PROBE;
}

// Each early return leaves well_formed false, though the number, the address and part of the
// backtrace may already be filled in, so check that flag first.
Report read_report(std::string_view text) {
    static const std::regex first_line("Runtime error ([1-9][0-9]*|0) at \\$([0-9A-F]{16})");
    static const std::regex address_line("  \\$([0-9A-F]{16})");
    Report report;
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) return report;  // unterminated line
        lines.emplace_back(text.substr(start, end - start));
        start = end + 1;
    }
    // The text must end with an empty line, so the shortest report has three lines: the error, its
    // address again, and the empty one. Its backtrace is then empty.
    if (lines.size() < 3 || !lines.back().empty()) return report;
    std::smatch match;
    if (!std::regex_match(lines[0], match, first_line)) return report;
    report.number = static_cast<unsigned>(std::stoul(match[1]));
    report.address = std::stoull(match[2], nullptr, 16);
    if (lines[1] != "  $" + match[2].str()) return report;
    // Stops before the empty last line: of five lines, 2 and 3 are return positions.
    for (std::size_t i = 2; i + 1 < lines.size(); ++i) {
        if (!std::regex_match(lines[i], match, address_line)) return report;
        report.backtrace.push_back(std::stoull(match[1], nullptr, 16));
    }
    report.well_formed = true;
    return report;
}

namespace {

// For each address, the functions addr2line names there, innermost first:
// those inlined at the address, each into the next, and last the function
// of the activation. With -a each address starts its group; with -i the
// group names every function inlined there, each followed by its source
// line.
std::vector<std::vector<std::string>> inline_groups(const std::string& binary,
                                                    const std::vector<std::uint64_t>& addresses) {
    std::ostringstream command;
    command << DICIONARIO_ADDR2LINE " -a -i -f -C -e '" << binary << "'" << std::hex;
    for (const std::uint64_t address : addresses) command << " 0x" << address;
    std::vector<std::vector<std::string>> groups;
    FILE* pipe = ::popen(command.str().c_str(), "r");
    if (pipe == nullptr) return groups;
    char line[4096];
    bool name_line = true;
    while (std::fgets(line, sizeof line, pipe) != nullptr) {
        std::string text(line);
        if (!text.empty() && text.back() == '\n') text.pop_back();
        if (text.rfind("0x", 0) == 0) {
            groups.emplace_back();
            name_line = true;
        } else if (!groups.empty()) {
            if (name_line) groups.back().push_back(text);
            name_line = !name_line;
        }
    }
    ::pclose(pipe);
    return groups;
}

std::vector<std::uint64_t> call_positions(const Report& report) {
    std::vector<std::uint64_t> calls;
    for (const std::uint64_t address : report.backtrace) calls.push_back(address - 1);
    return calls;
}

}  // namespace

std::vector<std::string> functions_at(const std::string& binary,
                                      const std::vector<std::uint64_t>& addresses) {
    std::vector<std::string> functions;
    for (const auto& group : inline_groups(binary, addresses)) {
        functions.push_back(group.empty() ? std::string() : group.back());
    }
    return functions;
}

std::vector<std::string> backtrace_functions(const std::string& binary, const Report& report) {
    return functions_at(binary, call_positions(report));
}

std::vector<std::string> backtrace_call_chain(const std::string& binary, const Report& report) {
    std::vector<std::string> chain;
    for (const auto& group : inline_groups(binary, call_positions(report))) {
        chain.insert(chain.end(), group.begin(), group.end());
    }
    return chain;
}

}  // namespace dicionario::testing
