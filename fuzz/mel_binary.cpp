// The card's binary media event log, as the driver hands it out, converted to its XML form.
#include <tinyxml.h>

#include <cstdint>

#include "qim/driver/mel_log.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    mel_log log;
    log.bytes.assign(data, data + size);
    (void)mel_read_header(log.bytes.data(), log.bytes.size());
    TiXmlDocument document;
    (void)uzcd_mel_parse_log(&document, &log);
    TiXmlPrinter printer;
    document.Accept(&printer);
    return 0;
}
