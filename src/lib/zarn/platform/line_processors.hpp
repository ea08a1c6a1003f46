/*
 * The parsers of the cluster-manager commands' output, one class per kind of answer. Each
 * writes only through the pointers it was given; the caller's variables outlive the run.
 *
 *   cluster_detection_processor          any line at all: the tool is installed and answers
 *   name_processor, ip_address_processor the quoted value attribute of an XML element
 *                                        whose name attribute is the key
 *   is_cluster_master_processor          the "Current DC: " line: which node is master
 *   is_cluster_manager_master_processor  a line naming this host as one of its fields
 *                                        and holding ONLINE
 *   veritas_name_processor               the first line, without its newline
 */
#ifndef ZARN_PLATFORM_LINE_PROCESSORS_HPP
#define ZARN_PLATFORM_LINE_PROCESSORS_HPP

#include <string>
#include <utility>

#include "zarn/platform/command_processor.hpp"

namespace zarn {

class cluster_detection_processor : public line_processor {
  public:
    explicit cluster_detection_processor(bool *found) : found_(found) {}
    bool process_line(const std::string &line) override;

  private:
    bool *found_;
};

// A line holding name="<key>" gives the text of its value="..." attribute. Such a line
// without a well-formed value attribute throws std::runtime_error "Couldn't find <key>
// value [open quote |close quote ]in '<line>'", the line quoted as it came (newline
// included). Other lines answer false.
class value_processor : public line_processor {
  public:
    value_processor(std::string key, std::string *target) : key_(std::move(key)), target_(target) {}
    bool process_line(const std::string &line) override;

  private:
    std::string key_;
    std::string *target_;
};

class ip_address_processor : public value_processor {
  public:
    explicit ip_address_processor(std::string *target) : value_processor("ip", target) {}
};

class name_processor : public value_processor {
  public:
    explicit name_processor(std::string *target) : value_processor("cluster_name", target) {}
};

// The two master parsers write the caller's "known" and "master" flags for this host.
class master_flag_processor : public line_processor {
  public:
    master_flag_processor(bool *known, bool *master, std::string host)
        : known_(known), master_(master), host_(std::move(host)) {}

  protected:
    void set(bool master) {
        *master_ = master;
        *known_ = true;
    }
    const std::string &host() const { return host_; }

  private:
    bool *known_;
    bool *master_;
    std::string host_;
};

// "Current DC: <node> ...": known becomes true, master tells whether <node> is this host.
// The node name ends at the first blank, tab, CR or LF after it, so a line that ends with
// the name still compares equal. Other lines answer false and set nothing.
class is_cluster_master_processor : public master_flag_processor {
  public:
    using master_flag_processor::master_flag_processor;
    bool process_line(const std::string &line) override;
};

// A line that holds "ONLINE" and has this host's name as one whole field (fields split at
// blanks, tabs, '|', CR and LF) sets known and master and answers true. A host whose name
// merely starts another node's name ("node1" in "node10") is not matched, nor is an empty
// host name; such lines answer false and set nothing.
class is_cluster_manager_master_processor : public master_flag_processor {
  public:
    using master_flag_processor::master_flag_processor;
    bool process_line(const std::string &line) override;
};

// The first non-empty line without its newline; a line of only a newline gives "".
class veritas_name_processor : public line_processor {
  public:
    explicit veritas_name_processor(std::string *target) : target_(target) {}
    bool process_line(const std::string &line) override;

  private:
    std::string *target_;
};

}  // namespace zarn

#endif
