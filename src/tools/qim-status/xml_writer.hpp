// The XML form of the status report: the whole model as one document, built in memory with
// TinyXML after the walk is complete and printed once (four-blank indent, "\n" line breaks).
// Only present values appear, each as an element named after its field.
#pragma once

#include <ostream>

#include "status_report.hpp"

class TiXmlElement;

namespace qim {

void write_xml_report(const status_report &report, std::ostream &stream);

// Append one "kivara" element (with its values and VSUs) or one "vsu" element to `parent`.
void add_kiv_xml(const kiv_record &kiv, TiXmlElement &parent);
void add_vsu_xml(const vsu_record &vsu, TiXmlElement &parent);

}  // namespace qim
