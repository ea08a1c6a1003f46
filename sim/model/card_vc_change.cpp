// The card-model step of a virtual-controller change (see card_vc_change.hpp).
#include "card_vc_change.hpp"

#include <json/value.h>

#include "card_model.hpp"

namespace zcdsim::card {

namespace {

// The node whose NOR chip NODE's card uses.
int chip_owner(const System &sys, int node) {
    const Json::Value &card = sys.card(node);
    return card.isMember("nor_of") ? static_cast<int>(json_u32(card, "nor_of", 0)) : node;
}

void scale_pads(Json::Value &card, bool halve) {
    for (const char *name : {"total_pads", "data_pads"}) {
        const uint32_t pads = channel_info_value(card, name);
        card["channel_info"][name] = halve ? pads / 2 : pads * 2;
    }
}

// The device as the driver presents it after the change: controller VC of ACTIVE, its
// history forgotten, the update still in progress.
void become_controller(System &sys, int node, uint32_t vc, uint32_t active) {
    Json::Value &card = sys.card(node);
    card["info"]["vc_number"] = vc;
    card["info"]["vc_active"] = active;
    for (const char *forgotten : {"statistics", "erase_counts", "mel_log"}) {
        card.removeMember(forgotten);
    }
    sys.node(node)["driver"]["upgrade_in_progress"] = 1;
}

void split(System &sys, int node) {
    int second = node + 1;
    while (System::valid_node(second) && sys.present(second)) {
        ++second;
    }
    if (!System::valid_node(second)) {
        return;  // no index left: the second controller stays invisible
    }
    Json::Value copy = sys.node(node);
    copy.removeMember("channel_lock");
    copy["card"].removeMember("vc_changes");
    copy["card"]["serial"] = text(copy["card"], "serial") + "P1";
    copy["card"]["nor_of"] = chip_owner(sys, node);
    sys.node(second) = copy;
    for (const int n : {node, second}) {
        scale_pads(sys.card(n), true);
    }
    become_controller(sys, node, 0, 2);
    become_controller(sys, second, 1, 2);
}

void merge(System &sys, int node) {
    const int owner = chip_owner(sys, node);
    for (int other = 0; other < node_count; ++other) {
        if (other != node && sys.present(other) && chip_owner(sys, other) == owner) {
            sys.node(other)["present"] = false;
        }
    }
    scale_pads(sys.card(node), false);
    become_controller(sys, node, 0, 1);
}

}  // namespace

void change_virtual_controllers(System &sys, int node, VcChange mode, uint16_t argument) {
    Json::Value logged(Json::objectValue);
    logged["mode"] = static_cast<unsigned>(mode);
    logged["argument"] = argument;
    sys.card(node)["vc_changes"].append(logged);
    if (mode == VcChange::split) {
        split(sys, node);
    } else {
        merge(sys, node);
    }
}

}  // namespace zcdsim::card
