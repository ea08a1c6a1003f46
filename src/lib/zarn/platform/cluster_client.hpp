/*
 * The cluster-manager clients and the cluster reader.
 *
 * A host may belong to a cluster run by one of two managers: Pacemaker (tools cibadmin and
 * crm_mon) or Veritas (hasys, haclus, hagrp). The first question detects which one is
 * configured (Pacemaker first) and keeps one process-wide client for it until zarn_fini
 * (release_cluster_client is registered as a fini function). A client caches its answers:
 * a non-empty name or address is fetched once, a known master flag once; an empty answer is
 * fetched again at the next question.
 *
 * Failures are exceptions: std::runtime_error with a text ("Linux clustering not installed
 * or configured", the runner's "Couldn't execute ...", a parser's "Couldn't find ...", the
 * system's text when the host name cannot be read). The back ends turn them into codes.
 *
 * Nothing here is locked: the questions run on the caller's thread, one at a time.
 */
#ifndef ZARN_PLATFORM_CLUSTER_CLIENT_HPP
#define ZARN_PLATFORM_CLUSTER_CLIENT_HPP

#include <stdexcept>
#include <string>

namespace zarn {

class line_processor;

// Thrown by a client's constructor when its manager is not detected.
class ClusterClientNotConfigured : public std::runtime_error {
  public:
    ClusterClientNotConfigured() : std::runtime_error("ClusterClientNotConfigured") {}
};

class cluster_client {
  public:
    cluster_client() = default;
    cluster_client(const cluster_client &) = delete;
    cluster_client &operator=(const cluster_client &) = delete;
    virtual ~cluster_client();

    // The cached answers, fetched first when not known yet.
    virtual const std::string &cluster_name();
    virtual const std::string &ip_address();
    virtual bool is_master();

    // This host's name (at most 127 characters); the system's error text on failure.
    virtual std::string host_name();

  protected:
    // For the constructors: ClusterClientNotConfigured unless `command` prints a line (its
    // status is not looked at).
    static void detect(const char *command);
    // Runs `command` with `parser`, which writes `target`; a failed run leaves "".
    static void fetch_text(const char *command, line_processor &parser, std::string &target);

    // Per manager: fill the cache from the manager's commands.
    virtual void fetch_cluster_name() = 0;
    virtual void fetch_ip_address() = 0;
    virtual void fetch_is_master() = 0;

    std::string cached_name_;
    std::string cached_address_;
    bool master_known_ = false;
    bool master_ = false;
};

class pacemaker_client : public cluster_client {
  public:
    // Detects the manager: ClusterClientNotConfigured when "cibadmin -Q" prints nothing.
    pacemaker_client();

  protected:
    void fetch_cluster_name() override;
    void fetch_ip_address() override;
    void fetch_is_master() override;
};

class veritas_client : public cluster_client {
  public:
    // Detects the manager: ClusterClientNotConfigured when "hasys -display" prints nothing.
    veritas_client();

  protected:
    void fetch_cluster_name() override;
    void fetch_ip_address() override;
    void fetch_is_master() override;
};

// Makes sure the process-wide client exists; throws when no manager is configured (the
// next call detects again) or the detection failed.
void cluster_client_instance();

// Deletes the process-wide client, so that the next question detects again.
void release_cluster_client();

// The front through which the host and cluster back ends ask. Constructing one makes sure
// the client exists; the references stay valid until the client is released.
class cluster_reader {
  public:
    cluster_reader();
    cluster_reader(const cluster_reader &) = delete;
    cluster_reader &operator=(const cluster_reader &) = delete;
    virtual ~cluster_reader();

    const std::string &cluster_name();
    const std::string &ip_address();
    bool is_cluster_master();
};

}  // namespace zarn

#endif
