// The dispatcher's view of the state document: the settings it consults at every call
// (faults, the driver swap, clock, /dev/mem mode, log), decoded from the document once per
// revision into plain structures, so that a request costs no JSON lookup while nothing is
// injected.
//
// The document stays the truth that all processes share: taking a fault counts it down in
// the decoded list and writes the list back into the document, which the caller then saves
// under the exclusive lock.
#pragma once

#include <json/value.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "system.hpp"

namespace zcdsim {

// Pseudo codes of the system calls in faults and in the log (see control.h).
constexpr uint32_t op_open = 1;
constexpr uint32_t op_close = 2;
constexpr uint32_t op_mmap = 3;
constexpr uint32_t op_munmap = 4;

enum class DevMem { absent = 0, read_only = 1, window = 2 };

// One entry of the document's "faults" list (see control.h for the meaning of the fields).
struct Fault {
    bool on_path = false;  // a path fault: PATH is a prefix of the opened system paths
    std::string path;
    int node = -1;
    uint32_t code = 0;
    uint32_t skip = 0;
    int32_t count = 1;  // -1: always
    int err = 0;
    int32_t result = 0;
    uint32_t answer_offset = 0;
    std::vector<uint8_t> answer;
};

// What a matching fault asks for.
struct FaultAnswer {
    bool hit = false;
    int err = 0;
    int32_t result = 0;
    uint32_t offset = 0;
    std::vector<uint8_t> bytes;
};

enum class Swap { none, pending, done };

struct Settings {
    std::vector<Fault> faults;
    size_t path_faults = 0;
    Swap swap = Swap::none;
    bool clock_virtual = true;
    DevMem dev_mem = DevMem::absent;
    bool log = false;

    // Nothing injected: no fault waits and no driver swap is pending or done.
    bool plain() const { return faults.empty() && swap == Swap::none; }
};

Settings decode_settings(const Json::Value &doc);

// The state document's form of a fault.
Json::Value fault_json(int node, uint32_t code, uint32_t skip, int32_t count, int err,
                       int32_t result, uint32_t answer_offset, const uint8_t *answer,
                       size_t answer_len);

// The state document's form of a fault on opens of system paths beginning with PREFIX.
Json::Value path_fault_json(const std::string &prefix, int err, int32_t count, uint32_t skip);

// Takes the first path fault of FAULTS that answers an open of PATH (WRITING: for writing).
FaultAnswer take_path_fault(System &sys, std::vector<Fault> &faults, const std::string &path,
                            bool writing, bool &dirty);

// Takes the first fault of FAULTS that answers a call on NODE with CODE, counting down the
// skips and counts of the faults it passes. When any count changed, DIRTY becomes true and
// the document of SYS holds the new list.
FaultAnswer take_fault(System &sys, std::vector<Fault> &faults, int node, uint32_t code,
                       bool &dirty);

}  // namespace zcdsim
