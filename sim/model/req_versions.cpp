// Version requests: the card's firmware versions ('h'32), the management micro-controller
// versions of the card and of its adapter ('h'146) and the FPGA image waiting for activation
// ('h'157).
//
// Card keys: "firmware" {current, revision, internal, min, min_revision, max} (versions as
// "major.minor.micro"; "internal" sets bit 30 of the revision);
// "smp" {valid, app, boot} (versions as "major.minor.micro.nano"), and the adapter's "smp"
// section for the adapter's set (the card's application version is the one the simulated
// SMP on the I2C bus reports once it has been programmed there); "fpga" {version, revision}:
// without a version, the image that an update programmed into the NOR waits (the version and
// revision it wrote to 0x9258 and 0x9268 after its verified programming); without either the
// request answers the unprogrammed words (no image waits).
#include <string>
#include <string_view>

#include "card_model.hpp"
#include "i2c_bus.hpp"
#include "req_registers.hpp"
#include "request.hpp"

namespace {

using zcdsim::Record;

// Packed firmware version: major bits 20-29, minor 10-19, micro 0-9.
uint32_t packed_version(std::string_view text) {
    unsigned v[3] = {0, 0, 0};
    zcdsim::card::scan_version(text, v, 3);
    return ((v[0] & 0x3ffu) << 20) | ((v[1] & 0x3ffu) << 10) | (v[2] & 0x3ffu);
}

// 'h'32, 24 bytes, read.
constexpr size_t fw_current_at = 0, fw_revision_at = 4, fw_min_at = 8, fw_max_at = 12,
                 fw_min_revision_at = 16;
constexpr uint32_t internal_release_bit = 1u << 30;

// 'h'146, 24 bytes, read. The card's set: valid +0, application +2..+5, boot loader +6..+9,
// each version nano first. The adapter's set: valid +1, application +10..+13, boot +14..+17.
struct SmpSet {
    size_t valid_at, app_at, boot_at;
};
constexpr SmpSet card_smp = {0, 2, 6};
constexpr SmpSet adapter_smp = {1, 10, 14};

// Bytes of "major.minor.micro.nano", nano first as the record holds them.
void put_smp_version(Record &r, size_t at, std::string_view text) {
    unsigned v[4] = {0, 0, 0, 0};
    zcdsim::card::scan_version(text, v, 4);
    for (size_t i = 0; i < 4; ++i) {
        r.put_u8(at + i, static_cast<uint8_t>(v[3 - i]));
    }
}

void put_smp_set(Record &r, const SmpSet &set, uint64_t valid, std::string_view app,
                 std::string_view boot) {
    r.put_u8(set.valid_at, static_cast<uint8_t>(valid));
    put_smp_version(r, set.app_at, app);
    put_smp_version(r, set.boot_at, boot);
}

// 'h'157, 16 bytes, read: u32 +0 packed version, u32 +12 revision.
constexpr size_t fpga_version_at = 0, fpga_revision_at = 12;
// Where an update leaves the version it programmed (window offsets of 0x1258 and 0x1268).
constexpr uint32_t programmed_version_register = 0x9258, programmed_revision_register = 0x9268;
constexpr uint32_t unprogrammed = 0xCAFECAFE;

}  // namespace

ZCDSIM_REQUEST(0x80186820, firmware_versions, zcdsim::Access::read_only) {
    using zcdsim::card::text_over;
    using zcdsim::card::u64_over;
    const Json::Value &v = zcdsim::card::section_of(zcdsim::card::card_of(req), "firmware");
    Record &r = req.rec;
    zcdsim::card::clear_from(r, 0);
    uint32_t revision = static_cast<uint32_t>(u64_over(v, "revision", 116341));
    if (u64_over(v, "internal", 0) != 0) {
        revision |= internal_release_bit;
    }
    r.put_u32(fw_current_at, packed_version(text_over(v, "current", "7.1.17")));
    r.put_u32(fw_revision_at, revision);
    r.put_u32(fw_min_at, packed_version(text_over(v, "min", "7.1.13")));
    r.put_u32(fw_max_at, packed_version(text_over(v, "max", "7.1.17")));
    r.put_u32(fw_min_revision_at, static_cast<uint32_t>(u64_over(v, "min_revision", 109322)));
    return 0;
}

ZCDSIM_REQUEST(0x80186892, smp_versions, zcdsim::Access::read_only) {
    using zcdsim::card::text_over;
    using zcdsim::card::u64_over;
    const Json::Value &card = zcdsim::card::card_of(req);
    zcdsim::card::clear_from(req.rec, 0);
    const Json::Value &own = zcdsim::card::section_of(card, "smp");
    // An SMP programmed over the simulated I2C bus reports what it was given.
    const std::string programmed = zcdsim::i2c::programmed_smp_version(req.sys, req.node);
    put_smp_set(
        req.rec, card_smp, u64_over(own, "valid", 1),
        programmed.empty() ? text_over(own, "app", "1.0.8.0") : std::string_view(programmed),
        text_over(own, "boot", "1.0.2.0"));
    const Json::Value &adapter = zcdsim::card::section_of(zcdsim::card::adapter_of(req), "smp");
    put_smp_set(req.rec, adapter_smp, u64_over(adapter, "valid", 1),
                text_over(adapter, "app", "2.1.4.0"), text_over(adapter, "boot", "2.0.1.0"));
    return 0;
}

ZCDSIM_REQUEST(0x8010689d, fpga_versions, zcdsim::Access::read_only) {
    const Json::Value &fpga = zcdsim::card::section_of(zcdsim::card::card_of(req), "fpga");
    const Json::Value *version = zcdsim::card::member(fpga, "version");
    Record &r = req.rec;
    zcdsim::card::clear_from(r, 0);
    if (version == nullptr || !version->isString()) {
        const uint32_t programmed =
            zcdsim::register_storage(req.sys, req.node, programmed_version_register);
        r.put_u32(fpga_version_at, programmed != 0 ? programmed : unprogrammed);
        r.put_u32(fpga_revision_at,
                  programmed != 0
                      ? zcdsim::register_storage(req.sys, req.node, programmed_revision_register)
                      : unprogrammed);
        return 0;
    }
    r.put_u32(fpga_version_at, packed_version(zcdsim::card::text_view(fpga, "version")));
    r.put_u32(fpga_revision_at,
              static_cast<uint32_t>(zcdsim::card::u64(fpga, "revision", unprogrammed)));
    return 0;
}
