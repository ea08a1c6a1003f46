// Expected outputs of qim-status, kept as files under tests/qim_status/expected/. Two
// placeholders stand for what the build decides: @ID@ for the build identification and a line
// @NOTICE@ for the ownership notice; both are read from the library, never written here.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>

#include <zarn/util.h>

namespace qim::test {

inline std::string replace_all(std::string text, const std::string &from, const std::string &to) {
    for (std::size_t at = text.find(from); at != std::string::npos;
         at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
    return text;
}

// The ownership notice as the library prints it (with its newline).
inline std::string ownership_notice() {
    char *bytes = nullptr;
    std::size_t size = 0;
    std::FILE *stream = open_memstream(&bytes, &size);
    print_copyright_line(stream);
    std::fclose(stream);
    std::string notice(bytes, size);
    std::free(bytes);
    return notice;
}

// The file expected/<name> with its placeholders filled in.
inline std::string expected_output(const std::string &name) {
    const std::string path =
        std::string(ZARN_TEST_SOURCE_DIR) + "/tests/qim_status/expected/" + name;
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        throw std::runtime_error("missing expected output " + path);
    }
    std::ostringstream text;
    text << file.rdbuf();
    std::string filled = replace_all(text.str(), "@NOTICE@\n", ownership_notice());
    return replace_all(filled, "@ID@", zarn_build_identification);
}

}  // namespace qim::test
