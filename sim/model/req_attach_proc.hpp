// The driver's /proc/trelvan entries of a card's block devices, written when an attach or
// a detach ends (req_attach.cpp, req_detach.cpp) and for the cards a new state directory
// starts attached with.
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

// Writes the entries of NODE for its state: ATTACHED true shows its block devices, false
// removes them. Failures to write are ignored: a request's answer never depends on them.
void write_block_device_entries(const System &sys, int node, bool attached);

}  // namespace zcdsim::card
