// The XML writer (see xml_writer.hpp).
#include "xml_writer.hpp"

#include <cstdint>
#include <memory>
#include <string>

#include <tinyxml.h>

#include "field_tables.hpp"

namespace qim {
namespace {

// A card's texts are bytes the card chose. XML 1.0 cannot carry control characters other
// than tab, newline and carriage return, not even as references, and the document is UTF-8:
// each byte that is not part of a well-formed sequence of an allowed character becomes
// U+FFFD, so the report stays well-formed.
std::string xml_text(const char *value) {
    static constexpr char replacement[] = "\xEF\xBF\xBD";
    // Plain char may be signed; a byte such as 0xE2 would then be negative and pass the ASCII test
    // below.
    const auto *bytes = reinterpret_cast<const unsigned char *>(value);
    std::string text;
    for (std::size_t i = 0; bytes[i] != 0;) {
        const unsigned char lead = bytes[i];
        // Stays 0 for bytes that cannot start a sequence, 0x80 to 0xC1 and 0xF5 to 0xFF, and so
        // marks them as not whole.
        int length = 0;
        std::uint32_t code = 0;
        if (lead < 0x80) {
            length = 1;
            code = lead;
        } else if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
            code = lead & 0x1Fu;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            code = lead & 0x0Fu;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            code = lead & 0x07u;
        }
        bool whole = length > 0;
        for (int k = 1; whole && k < length; ++k) {
            const unsigned char next = bytes[i + static_cast<std::size_t>(k)];
            whole = (next & 0xC0u) == 0x80u;  // also stops at the terminating zero
            // Each continuation byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC.
            code = code << 6 | (next & 0x3Fu);
        }
        // The smallest code that needs each length, indexed by length. It rejects overlong forms:
        // E0 80 AF decodes to 0x2F, below the 0x800 that three bytes require.
        static constexpr std::uint32_t shortest[] = {0, 0, 0x80, 0x800, 0x10000};
        // The gaps in these ranges leave out the surrogates, 0xFFFE and 0xFFFF.
        const bool allowed =
            code == 0x9 || code == 0xA || code == 0xD || (code >= 0x20 && code <= 0xD7FF) ||
            (code >= 0xE000 && code <= 0xFFFD) || (code >= 0x10000 && code <= 0x10FFFF);
        if (whole && code >= shortest[length] && allowed) {
            text.append(value + i, static_cast<std::size_t>(length));
            i += static_cast<std::size_t>(length);
        } else {
            text += replacement;
            // Skips one byte only, so that a valid character after a broken sequence survives: E2
            // 82 followed by 'A' becomes two replacements and 'A'.
            ++i;
        }
    }
    return text;
}

// One child element per present value, in field-table order.
void add_values(TiXmlElement &parent, const char *const *names, std::size_t count,
                char *const *values) {
    for (std::size_t i = 0; i < count; ++i) {
        // A null slot is an absent value and gets no element, while an empty text still gets one.
        if (values[i] == nullptr) {
            continue;
        }
        auto *child = new TiXmlElement(names[i]);
        // LinkEndChild passes ownership to the parent node, so nothing allocated here is deleted
        // by hand.
        child->LinkEndChild(new TiXmlText(xml_text(values[i])));
        parent.LinkEndChild(child);
    }
}

// The returned reference is owned by the parent and lives only as long as that tree.
TiXmlElement &add_element(TiXmlNode &parent, const char *name) {
    auto *element = new TiXmlElement(name);
    parent.LinkEndChild(element);
    return *element;
}

}  // namespace

void add_vsu_xml(const vsu_record &vsu, TiXmlElement &parent) {
    add_values(add_element(parent, "vsu"), vsu_field_names, vsu_field_count, vsu.values);
}

// Writes the device's own values before its VSUs, which become nested siblings after them.
void add_kiv_xml(const kiv_record &kiv, TiXmlElement &parent) {
    TiXmlElement &element = add_element(parent, "kivara");
    add_values(element, kiv_field_names, kiv_field_count, kiv.values);
    for (std::size_t i = 0; i < kiv.vsu_count; ++i) {
        add_vsu_xml(*kiv.vsus[i], element);
    }
}

// Builds the whole tree before touching the stream, so an exception while building leaves no
// partial document behind.
void write_xml_report(const status_report &report, std::ostream &stream) {
    TiXmlDocument document;
    document.LinkEndChild(new TiXmlDeclaration("1.0", "", ""));
    TiXmlElement &root = add_element(document, "qim-status");

    TiXmlElement &host = add_element(root, "host");
    add_values(host, host_field_names, host_field_count, report.host_values);
    // The cluster element sits inside host, after the host's own values.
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
    // Walks the tree and collects the text inside the printer; the indent and line break must be
    // set before this.
    document.Accept(&printer);
    stream << printer.Str();
    stream.flush();
}

}  // namespace qim
