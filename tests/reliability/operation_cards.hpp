// Cards set up for the operations that rewrite them: a detached card the firmware update
// accepts (part ABC-100, firmware 3.2.15 rev 1699, ECC 11) with its archive, and a detached
// card small enough that a sure erase of every block stays quick; and what each looks like
// once the operation really happened.
#pragma once

#include <regex>
#include <set>

#include "sim_system.hpp"
#include "zip_writer.hpp"

namespace reliability {

// The controller image of the update archives: small enough that its programming is quick.
inline const std::string controller_image(256, '\x5a');
// Where the simulated card keeps the controller image in its NOR flash.
constexpr std::size_t controller_image_address = 0x800000;

inline void updatable_card(SimSystem &system, int node) {
    const std::string card = "nodes." + std::to_string(node) + ".card.";
    system.on("set", {card + "state", "\"detached\""});
    system.on("set", {card + "firmware", R"({"current": "3.2.15", "revision": 1699})"});
    system.on("set", {card + "channel_info", R"({"ecc_correctable_bits": 11})"});
    system.on("set",
              {card + "ident.areas",
               R"([{}, {"records": [{"kind": 2, "elements": [{"tag": 5, "text": "ABC-100"}]}]}])"});
}

// An archive at PATH whose controller image is VERSION (major.minor.micro.revision).
inline void firmware_archive(const std::string &path, const std::string &version) {
    archive_test::write_zip(
        {{"INFO", "[ABC-100]\nfile = ctrl.bin\nversion = " + version + "\nformat = bin\n", 8},
         {"ctrl.bin", controller_image, 8}})
        .save(path);
}

constexpr int erasable_blocks = 4;

inline void erasable_card(SimSystem &system, int node) {
    const std::string card = "nodes." + std::to_string(node) + ".card.";
    system.on("set", {card + "state", "\"detached\""});
    system.on("set", {card + "channel_info",
                      R"({"erase_blocks": 4, "pages_per_block": 2, "page_bytes": 4096})"});
}

// LENGTH bytes of the card's NOR flash from ADDRESS (the simulator keeps each word as its
// complement, so that a new sparse file, or none yet, reads as erased flash).
inline std::string nor_bytes(SimSystem &system, int node, std::size_t address, std::size_t length) {
    std::string bytes(length, '\0');
    std::ifstream in(system.dir() + "/nor/card-" + std::to_string(node) + "-array",
                     std::ios::binary);
    if (!in) {
        return std::string(length, '\xff');
    }
    in.seekg(static_cast<std::streamoff>(address));
    if (!in.read(bytes.data(), static_cast<std::streamsize>(length))) {
        return "";
    }
    for (char &b : bytes) {
        b = static_cast<char>(~b);
    }
    return bytes;
}

// What the update of NODE to 3.2.16 rev 1750 should have left, or "" when it did: the image
// in the flash, and the version waiting for the reboot as the next process reads it.
inline std::string updated_check(SimSystem &system, int node) {
    if (nor_bytes(system, node, controller_image_address, controller_image.size()) !=
        controller_image) {
        return "announced success, the controller image is not in the flash";
    }
    system.on("faults-clear", {});
    const Result status = system.run({"qim-status", "/dev/zcd" + std::to_string(node)});
    if (status.out.find("Unactivated Firmware v3.2.16, rev 1750 -- Reboot required") ==
        std::string::npos) {
        return "announced success, the card holds no new version:\n" + status.out + status.err;
    }
    return "";
}

// The blocks of NODE that an accepted raw erase reached, from the request log: the command
// block 'h'2 of class 0 (erase), answered 0 with a clear result word.
inline std::set<unsigned> erased_blocks(SimSystem &system, int node) {
    std::set<unsigned> blocks;
    for (const std::string &line : lines_of(slurp(system.dir() + "/requests.log"))) {
        std::istringstream fields(line);
        std::string pid, logged_node, code, length, result, err, in, out;
        fields >> pid >> logged_node >> code >> length >> result >> err >> in >> out;
        if (code != "0xcf786802" || logged_node != std::to_string(node) || result != "0" ||
            in.size() < 3 + 2 * 90 || out.size() < 4 + 8) {
            continue;
        }
        const std::string record = in.substr(3), answer = out.substr(4);
        if (record.substr(2 * 64, 8) == "00000000" && answer.substr(0, 8) == "00000000") {
            blocks.insert(static_cast<unsigned>(
                std::stoul(record.substr(2 * 88 + 2, 2) + record.substr(2 * 88, 2), nullptr, 16)));
        }
    }
    return blocks;
}

// The state of the card on NODE without the format's UUID, which each format draws anew.
inline std::string card_without_uuid(SimSystem &system, int node) {
    static const std::regex uuid("\"uuid\":\"[^\"]*\"");
    return std::regex_replace(system.card_line(node), uuid, "\"uuid\":-");
}

// The state the sure erase of an erasable card 1 leaves when nothing fails.
inline const std::string &erased_card() {
    static const std::string card = [] {
        SimSystem system;
        erasable_card(system, 1);
        system.run({"qim-sure-erase", "-y", "-q", "/dev/zcd1"});
        return card_without_uuid(system, 1);
    }();
    return card;
}

// What a sure erase of NODE 1 should have left, or "" when it did: every block erased, and the
// card as a sure erase leaves it (its map of worn blocks back, formatted, detached).
inline std::string erased_check(SimSystem &system) {
    const std::set<unsigned> blocks = erased_blocks(system, 1);
    if (blocks.size() != erasable_blocks) {
        return "announced success, " + std::to_string(blocks.size()) + " of " +
               std::to_string(erasable_blocks) + " blocks erased";
    }
    const std::string card = card_without_uuid(system, 1);
    return card == erased_card() ? ""
                                 : "announced success, the card is left as\n  " + card +
                                       "\ninstead of\n  " + erased_card();
}

}  // namespace reliability
