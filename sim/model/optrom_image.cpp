// Initial flash content of a simulated card: option ROM and version block.
#include "optrom_image.hpp"

#include "nor_chip.hpp"

namespace zcdsim::nor {

namespace {

constexpr uint32_t size_unit = 512;
constexpr uint32_t header_bytes = 28;

// Stores the low byte first whatever the host's byte order. The caller must make sure that AT + 1
// lies inside the vector.
void put16(std::vector<uint8_t> &b, size_t at, uint32_t v) {
    b[at] = static_cast<uint8_t>(v);
    b[at + 1] = static_cast<uint8_t>(v >> 8);
}

void put32(std::vector<uint8_t> &b, size_t at, uint32_t v) {
    put16(b, at, v & 0xFFFF);
    put16(b, at + 2, v >> 16);
}

// Packs byte pairs into flash words, the first byte of each pair in the low half. ADDRESS has to
// be even for the pairs to line up with words. An odd last byte gets 0xFF, the erased value, as
// its partner.
void write_bytes(Chip &chip, uint32_t address, const std::vector<uint8_t> &bytes) {
    for (size_t i = 0; i < bytes.size(); i += 2) {
        const uint16_t high = i + 1 < bytes.size() ? bytes[i + 1] : 0xFF;
        chip.set_word(static_cast<uint32_t>((address + i) >> 1),
                      static_cast<uint16_t>(high << 8 | bytes[i]));
    }
}

}  // namespace

std::vector<uint8_t> optrom_bytes(const OptromContent &c) {
    const size_t image = static_cast<size_t>(c.size_units) * size_unit;
    // The trailer's 24 bytes follow the image, so the default 4 units give 2048 + 24 = 2072 bytes.
    // With 0 units the header still needs its 28 bytes, giving 52 and no filler.
    std::vector<uint8_t> b(image < header_bytes ? header_bytes + 24 : image + 24, 0);
    put16(b, 0, c.signature);
    put16(b, 2, c.size_units);
    put32(b, 4, c.efi_signature);
    for (size_t i = header_bytes; i < image; ++i) {
        b[i] = static_cast<uint8_t>(i * 7 + 3);  // filler that is neither erased nor zero
    }
    // The trailer is the magic and five version words, 4 + 5 * 4 = 24 bytes. By default it starts
    // at 2048, with the versions at 2052 to 2068.
    const size_t trailer = b.size() - 24;
    put32(b, trailer, c.trailer_magic);
    for (int i = 0; i < 5; ++i) {
        put32(b, trailer + 4 + 4 * static_cast<size_t>(i), c.version[i]);
    }
    return b;
}

bool optrom_content(const Json::Value &config, OptromContent *c) {
    const Json::Value &o = config.isObject() ? config["optrom"] : Json::Value::nullSingleton();
    // Only an explicit false means no option ROM, and it leaves C untouched. A missing key, true
    // or null keeps the values already in C and answers true.
    if (o.isBool() && !o.asBool()) {
        return false;
    }
    if (o.isObject()) {
        c->base = json_u32(o, "base", c->base);
        c->signature = static_cast<uint16_t>(json_u32(o, "signature", c->signature));
        c->size_units = static_cast<uint16_t>(json_u32(o, "size_units", c->size_units));
        c->efi_signature = json_u32(o, "efi_signature", c->efi_signature);
        c->trailer_magic = json_u32(o, "trailer_magic", c->trailer_magic);
        const Json::Value &v = o["version"];
        // A short array replaces only the leading version numbers, and entries past the fifth are
        // ignored.
        for (Json::ArrayIndex i = 0; v.isArray() && i < v.size() && i < 5; ++i) {
            c->version[i] = v[i].asUInt();
        }
    }
    return true;
}

void write_initial_content(Chip &chip, const Json::Value &config) {
    OptromContent content;
    if (optrom_content(config, &content)) {
        write_bytes(chip, content.base, optrom_bytes(content));
    }
    // The object test must come first, because JsonCpp's get does not accept arrays or scalars.
    const bool marker = !config.isObject() || config.get("version_block", true).asBool();
    if (marker) {
        // Low half first, matching the byte order of the image: word 0xEE0000 gets 0xF00D and the
        // next one 0xCAFE. Coming after the option ROM, the marker wins where the two overlap.
        chip.set_word(version_block_address >> 1, version_block_marker & 0xFFFF);
        chip.set_word((version_block_address >> 1) + 1, version_block_marker >> 16);
    }
}

}  // namespace zcdsim::nor
