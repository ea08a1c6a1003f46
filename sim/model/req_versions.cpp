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
#include <cstdio>
#include <string>

#include "card_model.hpp"
#include "i2c_bus.hpp"
#include "req_registers.hpp"
#include "request.hpp"

namespace {

using zcdsim::Record;

// Packed firmware version: major bits 20-29, minor 10-19, micro 0-9.
uint32_t packed_version(const std::string &text) {
    unsigned major = 0, minor = 0, micro = 0;
    std::sscanf(text.c_str(), "%u.%u.%u", &major, &minor, &micro);
    return ((major & 0x3ffu) << 20) | ((minor & 0x3ffu) << 10) | (micro & 0x3ffu);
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
void put_smp_version(Record &r, size_t at, const std::string &text) {
    unsigned v[4] = {0, 0, 0, 0};
    std::sscanf(text.c_str(), "%u.%u.%u.%u", &v[0], &v[1], &v[2], &v[3]);
    for (size_t i = 0; i < 4; ++i) {
        r.put_u8(at + i, static_cast<uint8_t>(v[3 - i]));
    }
}

void put_smp_set(Record &r, const SmpSet &set, const Json::Value &values) {
    r.put_u8(set.valid_at, static_cast<uint8_t>(zcdsim::card::u64(values, "valid")));
    put_smp_version(r, set.app_at, zcdsim::card::text(values, "app"));
    put_smp_version(r, set.boot_at, zcdsim::card::text(values, "boot"));
}

Json::Value smp_defaults(const char *app, const char *boot) {
    Json::Value d(Json::objectValue);
    d["valid"] = 1;
    d["app"] = app;
    d["boot"] = boot;
    return d;
}

// 'h'157, 16 bytes, read: u32 +0 packed version, u32 +12 revision.
constexpr size_t fpga_version_at = 0, fpga_revision_at = 12;
// Where an update leaves the version it programmed (window offsets of 0x1258 and 0x1268).
constexpr uint32_t programmed_version_register = 0x9258, programmed_revision_register = 0x9268;
constexpr uint32_t unprogrammed = 0xCAFECAFE;

}  // namespace

ZCDSIM_REQUEST(0x80186820, firmware_versions, zcdsim::Access::read_only) {
    Json::Value d(Json::objectValue);
    d["current"] = "7.1.17";
    d["revision"] = 116341;
    d["internal"] = false;
    d["min"] = "7.1.13";
    d["min_revision"] = 109322;
    d["max"] = "7.1.17";
    const Json::Value v = zcdsim::card::section(req.card(), "firmware", d);
    Record &r = req.rec;
    zcdsim::card::clear_from(r, 0);
    uint32_t revision = static_cast<uint32_t>(zcdsim::card::u64(v, "revision"));
    if (zcdsim::card::u64(v, "internal") != 0) {
        revision |= internal_release_bit;
    }
    r.put_u32(fw_current_at, packed_version(zcdsim::card::text(v, "current")));
    r.put_u32(fw_revision_at, revision);
    r.put_u32(fw_min_at, packed_version(zcdsim::card::text(v, "min")));
    r.put_u32(fw_max_at, packed_version(zcdsim::card::text(v, "max")));
    r.put_u32(fw_min_revision_at, static_cast<uint32_t>(zcdsim::card::u64(v, "min_revision")));
    return 0;
}

ZCDSIM_REQUEST(0x80186892, smp_versions, zcdsim::Access::read_only) {
    const Json::Value &card = req.card();
    const Json::Value &adapter = zcdsim::card::adapter_of(req.sys, card);
    zcdsim::card::clear_from(req.rec, 0);
    const Json::Value &card_set = zcdsim::card::kept(req.sys, req.node, "card smp", [&] {
        return zcdsim::card::section(card, "smp", smp_defaults("1.0.8.0", "1.0.2.0"));
    });
    // An SMP programmed over the simulated I2C bus reports what it was given.
    const std::string programmed = zcdsim::i2c::programmed_smp_version(req.sys, req.node);
    if (programmed.empty()) {
        put_smp_set(req.rec, card_smp, card_set);
    } else {
        Json::Value smp = card_set;
        smp["app"] = programmed;
        put_smp_set(req.rec, card_smp, smp);
    }
    put_smp_set(req.rec, adapter_smp, zcdsim::card::kept(req.sys, req.node, "adapter smp", [&] {
                    return zcdsim::card::section(adapter, "smp",
                                                 smp_defaults("2.1.4.0", "2.0.1.0"));
                }));
    return 0;
}

ZCDSIM_REQUEST(0x8010689d, fpga_versions, zcdsim::Access::read_only) {
    const Json::Value &card = req.card();
    const Json::Value &fpga = card["fpga"];
    Record &r = req.rec;
    zcdsim::card::clear_from(r, 0);
    if (!fpga.isObject() || !fpga["version"].isString()) {
        const uint32_t programmed =
            zcdsim::register_storage(req.sys, req.node, programmed_version_register);
        r.put_u32(fpga_version_at, programmed != 0 ? programmed : unprogrammed);
        r.put_u32(fpga_revision_at,
                  programmed != 0
                      ? zcdsim::register_storage(req.sys, req.node, programmed_revision_register)
                      : unprogrammed);
        return 0;
    }
    r.put_u32(fpga_version_at, packed_version(fpga["version"].asString()));
    r.put_u32(fpga_revision_at,
              static_cast<uint32_t>(zcdsim::card::u64(fpga, "revision", unprogrammed)));
    return 0;
}
