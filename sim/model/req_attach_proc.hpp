// How an attach or detach request ends: the card's state change run to its end, and the
// driver's /proc/trelvan entries of a card's block devices, kept in step with the
// attach and detach requests (req_attach.cpp, req_detach.cpp) and written for the cards a
// new state directory starts attached with.
//
// Entries (under DIR/root, where the preload shim redirects /proc/trelvan):
//   /proc/trelvan/zcdN/channels/0/client   the first VSU's block-device name, "<NULL>" when
//                                          the card is not attached
//   /proc/trelvan/qim/<name>/data_device   "zcdN:0" for every VSU name of an attached card
// VSU names: the card's "vsus.list" names, else the default single VSU "qimkiv" + the
// card's letter ('a' for node 0), as the VSU requests (req_vsu.cpp) report it.
#pragma once

#include <json/value.h>

#include "system.hpp"

namespace zcdsim::card {

// Runs the card's running transition to its end, stepping it as status queries do.
void finish_transition(Json::Value &card);

// Writes the entries of NODE for its state: ATTACHED true shows its block devices, false
// removes them. Failures to write are ignored: a request's answer never depends on them.
void write_block_device_entries(const System &sys, int node, bool attached);

}  // namespace zcdsim::card
