// Fake cluster-manager tools for the cluster tests: one /bin/sh script per tool in a fresh
// directory put first on PATH (followed by /usr/bin:/bin for sh and cat). Each script
// matches its whole argument vector against the cases a test gave it, prints the canned
// output, exits with the canned status and appends one line to an invocation log:
//   <tool> {<arg1>} {<arg2>} ...
// so a test sees how the shell split the command and how often each one ran. A tool that
// was given no case has no script: the shell's "not found" goes to the discarded stderr.
//
// The process-wide cluster client outlives a handle, so the fixture ends with zarn_fini.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <zarn/lifecycle.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace zarn::test {

// Argument vectors of the commands, as the shell hands them to the tools.
inline const std::string pacemaker_name_args =
    "--query --xpath //crm_config//nvpair[@name='cluster_name']";
inline const std::string pacemaker_address_args =
    "--query --xpath //primitive[@id='res_IPaddr2_cluster_ip'][@type='IPaddr2']/"
    "instance_attributes/nvpair[@name='ip']";
inline const std::string veritas_master_args = "-display ClusterService -attribute State";

// This host's name as the library reads it.
inline std::string this_host() {
    char name[256] = {};
    gethostname(name, sizeof name - 1);
    return name;
}

class fake_cluster_tools {
  public:
    fake_cluster_tools() {
        char tmpl[] = "/tmp/zarn-cluster-tools.XXXXXX";
        if (::mkdtemp(tmpl) == nullptr) {
            throw std::runtime_error("fake_cluster_tools: no temporary directory");
        }
        dir_ = tmpl;
        const char *path = ::getenv("PATH");
        saved_path_ = path != nullptr ? path : "";
        ::setenv("PATH", (dir_ + ":/usr/bin:/bin").c_str(), 1);
    }
    fake_cluster_tools(const fake_cluster_tools &) = delete;
    fake_cluster_tools &operator=(const fake_cluster_tools &) = delete;
    ~fake_cluster_tools() {
        ::setenv("PATH", saved_path_.c_str(), 1);
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }

    // `tool` called with exactly `args` (joined by blanks) prints `output` and exits `status`.
    // A later case for the same arguments replaces the earlier one.
    void answer(const std::string &tool, const std::string &args, const std::string &output,
                int status = 0) {
        cases_[tool][args] = {output, status};
        write_script(tool);
    }

    // Pacemaker configured with this host as DC, cluster "alpha" at 192.0.2.10.
    void configure_pacemaker() {
        answer("cibadmin", "-Q", "<cib crm_feature_set=\"3.0\" epoch=\"1\">\n");
        answer("cibadmin", pacemaker_name_args,
               "<nvpair id=\"cib-bootstrap-options-cluster-name\" name=\"cluster_name\" "
               "value=\"alpha\"/>\n");
        answer("cibadmin", pacemaker_address_args,
               "<nvpair id=\"res-ip\" name=\"ip\" value=\"192.0.2.10\"/>\n");
        answer("crm_mon", "-1",
               "Stack: corosync\nCurrent DC: " + this_host() +
                   " (version 2.0.5) - partition with quorum\n");
    }

    // Veritas configured with this host ONLINE, cluster "vcs_alpha" at 192.0.2.20.
    void configure_veritas() {
        answer("hasys", "-display",
               "#System Attribute Value\n" + this_host() + " SysState RUNNING\n");
        answer("haclus", "-value ClusterName", "vcs_alpha\n");
        answer("haclus", "-value ClusterAddress", "192.0.2.20\n");
        answer(
            "hagrp", veritas_master_args,
            "#Group Attribute System Value\nClusterService State " + this_host() + " |ONLINE|\n");
    }

    // The log lines so far, e.g. "cibadmin {-Q}".
    std::vector<std::string> runs() const {
        std::vector<std::string> lines;
        std::ifstream log(dir_ + "/invocations.log");
        for (std::string line; std::getline(log, line);) {
            lines.push_back(line);
        }
        return lines;
    }

    // How often `tool` ran with `args`.
    int count(const std::string &tool, const std::string &args) const {
        const std::string wanted = log_line(tool, args);
        int n = 0;
        for (const std::string &line : runs()) {
            n += line == wanted ? 1 : 0;
        }
        return n;
    }

    void clear_runs() { std::filesystem::remove(dir_ + "/invocations.log"); }

    // The log line of one run.
    static std::string log_line(const std::string &tool, const std::string &args) {
        std::string line = tool;
        std::istringstream words(args);
        for (std::string word; words >> word;) {
            line += " {" + word + "}";
        }
        return line;
    }

    // True when a real tool of that name would be found behind the fake directory, so that
    // a test relying on its absence must be skipped.
    static bool installed_elsewhere(const std::string &tool) {
        return std::filesystem::exists("/usr/bin/" + tool) ||
               std::filesystem::exists("/bin/" + tool);
    }

  private:
    struct canned {
        std::string output;
        int status;
    };

    void write_script(const std::string &tool) {
        const std::string script_path = dir_ + "/" + tool;
        std::ofstream script(script_path);
        script << "#!/bin/sh\n"
               << "{ printf '%s' '" << tool << "'; for a in \"$@\"; do printf ' {%s}' \"$a\"; "
               << "done; printf '\\n'; } >> '" << dir_ << "/invocations.log'\n";
        int n = 0;
        for (const auto &[args, answer] : cases_[tool]) {
            const std::string base = dir_ + "/" + tool + "." + std::to_string(n++);
            std::ofstream(base + ".args") << args;
            std::ofstream(base + ".out", std::ios::binary) << answer.output;
            script << "if [ \"$*\" = \"$(cat '" << base << ".args')\" ]; then cat '" << base
                   << ".out'; exit " << answer.status << "; fi\n";
        }
        script << "exit 2\n";
        script.close();
        std::filesystem::permissions(script_path, std::filesystem::perms::owner_all);
    }

    std::string dir_;
    std::string saved_path_;
    std::map<std::string, std::map<std::string, canned>> cases_;
};

// Every cluster scenario starts and ends without a process-wide client.
class ClusterToolsTest : public ::testing::Test {
  protected:
    void SetUp() override { zarn_fini(); }
    void TearDown() override { zarn_fini(); }

    fake_cluster_tools tools;
};

}  // namespace zarn::test
