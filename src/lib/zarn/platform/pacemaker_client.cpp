// The Pacemaker client: detection and queries through cibadmin and crm_mon.
#include "zarn/platform/cluster_client.hpp"
#include "zarn/platform/command_processor.hpp"
#include "zarn/platform/line_processors.hpp"

namespace zarn {

namespace {

constexpr const char *detect_command = "cibadmin -Q";
constexpr const char *name_command =
    "cibadmin --query --xpath \"//crm_config//nvpair[@name='cluster_name']\"";
constexpr const char *address_command =
    "cibadmin --query --xpath "
    "\"//primitive[@id='res_IPaddr2_cluster_ip'][@type='IPaddr2']/instance_attributes/"
    "nvpair[@name='ip']\"";
constexpr const char *master_command = "crm_mon -1";

}  // namespace

pacemaker_client::pacemaker_client() {
    detect(detect_command);
}

void pacemaker_client::fetch_cluster_name() {
    name_processor parser(&cached_name_);
    fetch_text(name_command, parser, cached_name_);
}

void pacemaker_client::fetch_ip_address() {
    ip_address_processor parser(&cached_address_);
    fetch_text(address_command, parser, cached_address_);
}

void pacemaker_client::fetch_is_master() {
    is_cluster_master_processor parser(&master_known_, &master_, host_name());
    // A failed run is an answer ("not master"); a run without a DC line asks again next time.
    if (command_processor(master_command).run(parser) != 0) {
        master_known_ = true;
        master_ = false;
    }
}

}  // namespace zarn
