// Initial content of a simulated card's NOR flash: the option ROM (PCI expansion-ROM header
// of the UEFI kind, a filler image, the version trailer) and the version block marker.
//
// Configuration under nodes.N.card.nor (every key optional):
//   "optrom": false                          no option ROM
//   "optrom": { "base": 31457280,            byte address (default 0x1E00000)
//               "signature": 43605,          header signature word (default 0xAA55)
//               "size_units": 4,             image size in 512-byte units (default 4)
//               "efi_signature": 3825,       u32 at bytes 4-7 (default 0x0EF1)
//               "trailer_magic": 4027625473, (default 0xEF10B001)
//               "version": [major, minor, micro, revision, kind] }  (default [4, 2, 7, 1331, 5])
//   "version_block": true                    the marker 0xCAFED00D at 0x1DC0000 (default true)
#pragma once

#include <json/value.h>

#include <cstdint>
#include <vector>

namespace zcdsim::nor {

class Chip;

struct OptromContent {
    uint32_t base = 0x1E00000;
    uint16_t signature = 0xAA55;
    uint16_t size_units = 4;
    uint32_t efi_signature = 0x0EF1;
    uint32_t trailer_magic = 0xEF10B001u;
    uint32_t version[5] = {4, 2, 7, 1331, 5};
};

constexpr uint32_t version_block_address = 0x1DC0000;
constexpr uint32_t version_block_marker = 0xCAFED00Du;

// The option ROM's bytes (header, filler image, trailer) as described by CONTENT.
std::vector<uint8_t> optrom_bytes(const OptromContent &content);
// The content that CONFIG (the card's "nor" object) asks for; false when it asks for none.
bool optrom_content(const Json::Value &config, OptromContent *content);

// Writes the option ROM and the version block marker that CONFIG asks for.
void write_initial_content(Chip &chip, const Json::Value &config);

}  // namespace zcdsim::nor
