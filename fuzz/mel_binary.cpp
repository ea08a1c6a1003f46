// The card's binary media event log, as the driver hands it out, converted to its XML form:
// into a document, and as text built one event at a time, which must be the printed document.
#include <tinyxml.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "qim/driver/mel_log.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    mel_log log;
    log.bytes.assign(data, data + size);
    (void)mel_read_header(log.bytes.data(), log.bytes.size());
    TiXmlDocument document;
    const int converted = uzcd_mel_parse_log(&document, &log);
    for (const bool indented : {true, false}) {
        TiXmlPrinter printer;
        if (!indented) {
            printer.SetStreamPrinting();
        }
        document.Accept(&printer);
        std::string text;
        const int result = mel_log_to_text(&log, indented, &text);
        if (result != converted || text != (converted == 0 ? printer.Str() : std::string())) {
            std::abort();
        }
    }
    return 0;
}
