// The XML form of the media event log, as a user hands it to the log writer: parsed and
// played back into driver records, which go to a sink here instead of the card.
#include <tinyxml.h>

#include <cstdint>
#include <string>

#include "qim/driver/mel_log.hpp"
#include "qim/driver/mel_playback.hpp"

namespace {

int count_record(void *context, uzcd_mel_event_record *) {
    ++*static_cast<int *>(context);
    return 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    const std::string text(reinterpret_cast<const char *>(data), size);
    TiXmlDocument document;
    document.Parse(text.c_str());
    if (document.Error()) {
        return 0;
    }
    TiXmlElement *root = mel_find_root(&document);
    if (root == nullptr) {
        return 0;
    }
    int records = 0;
    (void)mel_playback_to_sink(root, mel_event_sink{count_record, &records});
    return 0;
}
