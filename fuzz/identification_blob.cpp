// The identification blob as a card hands it out: every record and element the reader
// yields is read with every getter, so each bound the walk checks is exercised.
#include <cstdint>
#include <cstring>
#include <memory>

#include "qim/driver/tlv_codec.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    // The driver always returns a whole blob; a short input is padded with erased bytes.
    auto blob = std::make_unique<std::uint8_t[]>(tlv_blob_size);
    std::memset(blob.get(), 0xFF, tlv_blob_size);
    std::memcpy(blob.get(), data, size < tlv_blob_size ? size : tlv_blob_size);
    tlv_cursor cursor{};
    int records = 0;
    for (const std::uint8_t *record = tlv_first_record(blob.get(), &cursor);
         record != nullptr && records < 1024; record = tlv_next_record(&cursor), ++records) {
        (void)tlv_record_kind(record);
        for (const std::uint8_t *element = tlv_first_element(&cursor); element != nullptr;
             element = tlv_next_element(&cursor)) {
            char text[300];
            (void)tlv_tag(element);
            (void)tlv_get_bool(element);
            (void)tlv_get_u8(element);
            (void)tlv_get_u16(element);
            (void)tlv_get_u32(element);
            tlv_get_string(element, text, sizeof text);
            if (std::strlen(text) >= sizeof text) {
                __builtin_trap();
            }
        }
    }
    return 0;
}
