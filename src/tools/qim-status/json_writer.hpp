// The JSON form of the status report: the whole model as one value tree, built in memory
// with JsonCpp after the walk is complete and written once with the styled stream writer
// (four-blank indent). Every value is a string member named after its field; members come
// out in key order, as JsonCpp keeps them.
#pragma once

#include <ostream>

#include "status_report.hpp"

namespace Json {
class Value;
}

namespace qim {

void write_json_report(const status_report &report, std::ostream &stream);

// Append one device object to `parent["kivara"]`, or one VSU object to `parent["vsu"]`.
void add_kiv_json(const kiv_record &kiv, Json::Value &parent);
void add_vsu_json(const vsu_record &vsu, Json::Value &parent);

}  // namespace qim
