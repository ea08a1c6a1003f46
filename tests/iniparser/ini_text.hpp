// Helpers of the parser tests: a loaded text with what the loader wrote to standard error,
// and the entries of a dictionary in slot order.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "capture.hpp"
#include "iniparser/src/iniparser.hpp"

namespace ini_test {

struct dictionary_deleter {
    void operator()(ini_dictionary *d) const { iniparser_destroy(d); }
};
using dictionary_ptr = std::unique_ptr<ini_dictionary, dictionary_deleter>;

struct loaded {
    dictionary_ptr dictionary;
    std::string errors;  // standard error of the load
};

// Loads a copy of `text` from a heap block of exactly its size plus the NUL, so that the
// sanitizer sees any read past it.
inline loaded load_text(const std::string &text) {
    auto block = std::make_unique<char[]>(text.size() + 1);
    text.copy(block.get(), text.size());
    block[text.size()] = '\0';
    zarn::test::stream_capture err(stderr);
    dictionary_ptr d(iniparser_load_buffer(block.get(), text.size()));
    return {std::move(d), err.finish()};
}

// {key, value} per occupied slot in slot order; "<none>" stands for a missing value.
using entries = std::vector<std::pair<std::string, std::string>>;
inline entries slots_of(const ini_dictionary *d) {
    entries out;
    for (int i = 0; i < d->capacity; ++i) {
        if (d->keys[i] != nullptr) {
            out.emplace_back(d->keys[i], d->values[i] != nullptr ? d->values[i] : "<none>");
        }
    }
    return out;
}

}  // namespace ini_test
