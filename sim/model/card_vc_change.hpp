// A change of a card's virtual controllers, as the driver carries it out once the firmware
// that converts them has been written (the request itself is 'h'38, req_ident.cpp).
//
// A split of node N leaves two devices over one flash: N as controller 0 and a new node (the
// first absent index after N) as controller 1, a copy of N's card with the serial suffixed
// "P1". Each has two active controllers and half the pads. A merge leaves N alone, as
// controller 0 with one active controller and twice the pads; every other node sharing its
// NOR chip disappears. The two controllers of a card share one NOR chip: the new node's card
// gets "nor_of" naming the node whose chip it uses (nor_chip.hpp).
//
// On every resulting device the driver has forgotten the media's history ("statistics",
// "erase_counts" and "mel_log" return to their defaults) and reports the update in progress
// (the node's driver key "upgrade_in_progress" 1) until the device is formatted.
//
// Card keys written: "vc_changes" [{"mode", "argument"}] on the node the request was sent to,
// "info" {vc_number, vc_active}, "channel_info" {total_pads, data_pads}, "nor_of".
#pragma once

#include <cstdint>

#include "system.hpp"

namespace zcdsim::card {

enum class VcChange : uint8_t { merge = 1, split = 2 };

// Applies the change to node NODE of SYS; the caller writes the state back.
void change_virtual_controllers(System &sys, int node, VcChange mode, uint16_t argument);

}  // namespace zcdsim::card
