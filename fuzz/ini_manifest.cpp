// Firmware manifests: any text loads into a dictionary that answers every key it holds.
#include <cstdint>
#include <cstring>
#include <memory>

#include "iniparser/src/iniparser.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    // The loader takes a text it may change, NUL-terminated after its length.
    auto text = std::make_unique<char[]>(size + 1);
    std::memcpy(text.get(), data, size);
    text[size] = '\0';
    ini_dictionary *d = iniparser_load_buffer(text.get(), size);
    if (d == nullptr) {
        return 0;
    }
    for (int i = 0; i < d->capacity; ++i) {
        if (d->keys[i] != nullptr) {
            (void)iniparser_lookup_string(d, d->keys[i], nullptr);
            (void)iniparser_lookup_int(d, d->keys[i], 0);
            (void)iniparser_lookup_double(d, d->keys[i], 0.0);
        }
    }
    iniparser_destroy(d);
    return 0;
}
