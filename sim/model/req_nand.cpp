// NAND identification ('h'29): the JEDEC maker code and device code of the card's flash.
//
// Card keys: "nand" {maker, device}; by default maker 0x2C, device 0x84.
#include "card_model.hpp"
#include "request.hpp"

namespace {

using zcdsim::card::Field;
using zcdsim::card::Width;

// 16 bytes, read.
constexpr Field nand_fields[] = {
    {0, Width::u32, "maker"},
    {4, Width::u8, "device"},
};

Json::Value nand_defaults() {
    Json::Value d(Json::objectValue);
    d["maker"] = 0x2C;
    d["device"] = 0x84;
    return d;
}

}  // namespace

ZCDSIM_REQUEST(0x8010681d, nand_id, zcdsim::Access::read_only) {
    const Json::Value v = zcdsim::card::section(req.card(), "nand", nand_defaults());
    zcdsim::card::clear_from(req.rec, 0);
    zcdsim::card::put_fields(req.rec, v, nand_fields);
    return 0;
}
