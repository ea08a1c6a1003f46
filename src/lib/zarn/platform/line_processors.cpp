// The parsers of the cluster-manager commands' output.
#include "zarn/platform/line_processors.hpp"

#include <stdexcept>

namespace zarn {

namespace {

// Turns single lines of a cluster tool's output into answers written through the caller's
// pointers. Each process_line returns true when its line supplied the answer, and false when the
// line does not concern it, leaving the targets as they were. No parser remembers earlier lines,
// so every line is judged on its own. value_processor throws when the line with its key lacks a
// quoted value.
constexpr const char *dc_prefix = "Current DC: ";
constexpr std::string::size_type dc_prefix_length = 12;
constexpr const char *name_end = " \t\r\n";
constexpr const char *field_separators = " \t|\r\n";

[[noreturn]] void missing_value(const std::string &key, const char *what, const std::string &line) {
    throw std::runtime_error("Couldn't find " + key + what + line + "'");
}

}  // namespace

bool cluster_detection_processor::process_line(const std::string &) {
    *found_ = true;
    return true;
}

bool value_processor::process_line(const std::string &line) {
    if (line.find("name=\"" + key_ + "\"") == std::string::npos) {
        return false;
    }
    const auto attribute = line.find("value=\"");
    if (attribute == std::string::npos) {
        missing_value(key_, " value in '", line);
    }
    // The text searched for above ends in the quote, so this finds that same quote: with
    // value="ab" at position 0, open is 6, close is 9 and 2 characters are taken.
    const auto open = line.find('"', attribute + 1);
    if (open == std::string::npos) {
        missing_value(key_, " value open quote in '", line);
    }
    const auto close = line.find('"', open + 1);
    if (close == std::string::npos) {
        missing_value(key_, " value close quote in '", line);
    }
    *target_ = line.substr(open + 1, close - open - 1);
    return true;
}

bool is_cluster_master_processor::process_line(const std::string &line) {
    if (line.compare(0, dc_prefix_length, dc_prefix) != 0) {
        return false;
    }
    const auto end = line.find_first_of(name_end, dc_prefix_length + 1);
    // For "Current DC: node1 (" end is 17, so 17 - 12 = 5 characters, "node1", are compared with
    // the host name.
    const std::string node = line.substr(
        dc_prefix_length, end == std::string::npos ? std::string::npos : end - dc_prefix_length);
    set(node == host());
    return true;
}

bool is_cluster_manager_master_processor::process_line(const std::string &line) {
    const std::string &name = host();
    if (name.empty() || line.find("ONLINE") == std::string::npos) {
        return false;
    }
    std::string::size_type start = line.find_first_not_of(field_separators);
    while (start != std::string::npos) {
        const auto end = line.find_first_of(field_separators, start);
        const auto length = end == std::string::npos ? std::string::npos : end - start;
        if (line.compare(start, length, name) == 0) {
            set(true);
            return true;
        }
        // If the last field ran to the end of the line, end is npos; searching from there gives
        // npos again, which ends the loop.
        start = line.find_first_not_of(field_separators, end);
    }
    return false;
}

bool veritas_name_processor::process_line(const std::string &line) {
    if (line.empty()) {
        return false;
    }
    *target_ = line.substr(0, line.find('\n'));
    return true;
}

}  // namespace zarn
