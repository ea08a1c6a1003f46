// The Veritas client: detection and queries through hasys, haclus and hagrp.
#include "zarn/platform/cluster_client.hpp"
#include "zarn/platform/command_processor.hpp"
#include "zarn/platform/line_processors.hpp"

namespace zarn {

namespace {

constexpr const char *detect_command = "hasys -display";
constexpr const char *name_command = "haclus -value ClusterName";
constexpr const char *address_command = "haclus -value ClusterAddress";
constexpr const char *master_command = "hagrp -display ClusterService -attribute State";

}  // namespace

veritas_client::veritas_client() {
    detect(detect_command);
}

// Both values are the first output line of their command.
void veritas_client::fetch_cluster_name() {
    veritas_name_processor parser(&cached_name_);
    fetch_text(name_command, parser, cached_name_);
}

void veritas_client::fetch_ip_address() {
    veritas_name_processor parser(&cached_address_);
    fetch_text(address_command, parser, cached_address_);
}

void veritas_client::fetch_is_master() {
    // The status is not looked at: without this host's ONLINE line nothing is cached.
    is_cluster_manager_master_processor parser(&master_known_, &master_, host_name());
    command_processor(master_command).run(parser);
}

}  // namespace zarn
