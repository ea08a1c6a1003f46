// The cluster-manager client base, the process-wide client and the cluster reader.
#include "zarn/platform/cluster_client.hpp"

#include <unistd.h>

#include <cerrno>
#include <memory>
#include <new>
#include <system_error>

#include "zarn/handles/fini_registry.hpp"
#include "zarn/platform/command_processor.hpp"
#include "zarn/platform/line_processors.hpp"

namespace zarn {

namespace {

// Finds the host's cluster manager by running its commands and keeps one client for the whole
// process. A cluster_reader makes sure that client exists and passes its questions on to it. The
// client runs a command when a question is first asked and answers from its cache afterwards.
constexpr std::size_t host_name_buffer = 128;

// The process-wide client: detected on the first question, released by zarn_fini.
bool client_created = false;
cluster_client *process_client = nullptr;

// Detects again if the client was released in the meantime, so the pointer is set whenever this
// returns.
cluster_client &client() {
    cluster_client_instance();
    return *process_client;
}

// Only "not configured" moves on to the second client; any other exception leaves at once.
std::unique_ptr<cluster_client> detect_client() {
    try {
        return std::make_unique<pacemaker_client>();
    } catch (const ClusterClientNotConfigured &) {
    }
    try {
        return std::make_unique<veritas_client>();
    } catch (const ClusterClientNotConfigured &) {
        throw std::runtime_error("Linux clustering not installed or configured");
    }
}

}  // namespace

cluster_client::~cluster_client() = default;

// An empty cache means not fetched yet, so a fetch that found nothing is repeated on the next
// call.
const std::string &cluster_client::cluster_name() {
    if (cached_name_.empty()) {
        fetch_cluster_name();
    }
    return cached_name_;
}

const std::string &cluster_client::ip_address() {
    if (cached_address_.empty()) {
        fetch_ip_address();
    }
    return cached_address_;
}

bool cluster_client::is_master() {
    // Needs its own flag, because false is a valid answer and cannot mark a missing one.
    if (!master_known_) {
        fetch_is_master();
    }
    return master_;
}

std::string cluster_client::host_name() {
    char buffer[host_name_buffer] = {};
    if (::gethostname(buffer, sizeof buffer) != 0) {
        throw std::runtime_error(std::generic_category().message(errno));
    }
    // A name that filled the buffer may come without its terminator.
    buffer[sizeof buffer - 1] = '\0';
    return buffer;
}

void cluster_client::detect(const char *command) {
    bool found = false;
    cluster_detection_processor parser(&found);
    // The command's result is ignored; only what the parser saw in the output decides.
    command_processor(command).run(parser);
    if (!found) {
        throw ClusterClientNotConfigured();
    }
}

void cluster_client::fetch_text(const char *command, line_processor &parser, std::string &target) {
    // A failed command leaves the target empty, so the cached questions ask again.
    if (command_processor(command).run(parser) != 0) {
        target.clear();
    }
}

void cluster_client_instance() {
    if (client_created) {
        return;
    }
    client_created = true;
    try {
        std::unique_ptr<cluster_client> made = detect_client();
        // Registered while the unique_ptr still owns the client, so a failed registration frees
        // it.
        if (!add_fini_function(release_cluster_client)) {
            throw std::bad_alloc();
        }
        process_client = made.release();
    } catch (...) {
        // Undoes the early mark, so a later call can retry detection.
        client_created = false;
        process_client = nullptr;
        throw;
    }
}

// Resetting the flag lets the next question detect afresh.
void release_cluster_client() {
    delete process_client;
    process_client = nullptr;
    client_created = false;
}

cluster_reader::cluster_reader() {
    cluster_client_instance();
}

cluster_reader::~cluster_reader() = default;

const std::string &cluster_reader::cluster_name() {
    return client().cluster_name();
}

const std::string &cluster_reader::ip_address() {
    return client().ip_address();
}

bool cluster_reader::is_cluster_master() {
    return client().is_master();
}

}  // namespace zarn
