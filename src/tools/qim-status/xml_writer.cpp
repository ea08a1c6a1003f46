// The XML writer (see xml_writer.hpp).
#include "xml_writer.hpp"

#include <memory>

#include <tinyxml.h>

#include "field_tables.hpp"

namespace qim {
namespace {

// One child element per present value, in field-table order.
void add_values(TiXmlElement &parent, const char *const *names, std::size_t count,
                char *const *values) {
    for (std::size_t i = 0; i < count; ++i) {
        if (values[i] == nullptr) {
            continue;
        }
        auto *child = new TiXmlElement(names[i]);
        child->LinkEndChild(new TiXmlText(values[i]));
        parent.LinkEndChild(child);
    }
}

TiXmlElement &add_element(TiXmlNode &parent, const char *name) {
    auto *element = new TiXmlElement(name);
    parent.LinkEndChild(element);
    return *element;
}

}  // namespace

void add_vsu_xml(const vsu_record &vsu, TiXmlElement &parent) {
    add_values(add_element(parent, "vsu"), vsu_field_names, vsu_field_count, vsu.values);
}

void add_kiv_xml(const kiv_record &kiv, TiXmlElement &parent) {
    TiXmlElement &element = add_element(parent, "kivara");
    add_values(element, kiv_field_names, kiv_field_count, kiv.values);
    for (std::size_t i = 0; i < kiv.vsu_count; ++i) {
        add_vsu_xml(*kiv.vsus[i], element);
    }
}

void write_xml_report(const status_report &report, std::ostream &stream) {
    TiXmlDocument document;
    document.LinkEndChild(new TiXmlDeclaration("1.0", "", ""));
    TiXmlElement &root = add_element(document, "qim-status");

    TiXmlElement &host = add_element(root, "host");
    add_values(host, host_field_names, host_field_count, report.host_values);
    add_values(add_element(host, "cluster"), cluster_field_names, cluster_field_count,
               report.cluster_values);

    for (std::size_t a = 0; a < report.adapter_count; ++a) {
        const adapter_record &adapter = *report.adapters[a];
        TiXmlElement &element = add_element(root, "adapter");
        add_values(element, adapter_field_names, adapter_field_count, adapter.values);
        for (std::size_t k = 0; k < adapter.kiv_count; ++k) {
            add_kiv_xml(*adapter.kivs[k], element);
        }
    }

    TiXmlPrinter printer;
    printer.SetIndent("    ");
    printer.SetLineBreak("\n");
    document.Accept(&printer);
    stream << printer.Str();
    stream.flush();
}

}  // namespace qim
