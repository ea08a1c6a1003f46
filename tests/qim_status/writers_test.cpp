// The XML and JSON forms of the report, on hand-built models: whole texts only for the empty
// report (the layout belongs to the two libraries' printers); otherwise the structure as a
// standard parser reads it back: names, order, nesting, escaping.
#include <gtest/gtest.h>

#include <json/json.h>
#include <tinyxml.h>

#include <cstdint>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "golden.hpp"
#include "json_writer.hpp"
#include "model_fixture.hpp"
#include "xml_writer.hpp"

namespace {

using qim::test::model;

// The element tree as "name(child,child(...))", text children left out.
std::string outline(const TiXmlElement &element) {
    // Value() of an element is its tag name. A leaf returns the bare name and a parent wraps its
    // children in brackets, so a host that holds only a cluster gives "host(cluster)", never
    // "cluster()".
    std::string text = element.Value();
    std::vector<std::string> children;
    // Walking by element siblings skips text nodes, so the outline checks names, order and
    // nesting, while values need checks of their own.
    for (const TiXmlElement *child = element.FirstChildElement(); child != nullptr;
         child = child->NextSiblingElement()) {
        children.push_back(outline(*child));
    }
    if (!children.empty()) {
        text += "(";
        for (std::size_t i = 0; i < children.size(); ++i) {
            // The comma goes before each child but the first, so three children a, b and c give
            // "(a,b,c)" with no trailing comma to allow for in the expected strings.
            text += (i > 0 ? "," : "") + children[i];
        }
        text += ")";
    }
    return text;
}

// Returns the exact bytes the writer streamed. Tests can therefore check the raw text, such as
// escapes and indentation, as well as the tree a parser makes of it.
std::string xml_of(const qim::status_report &report) {
    std::ostringstream out;
    qim::write_xml_report(report, out);
    return out.str();
}

std::string json_of(const qim::status_report &report) {
    std::ostringstream out;
    qim::write_json_report(report, out);
    return out.str();
}

// A parse failure is recorded with the reader's message but does not stop the caller: gtest's
// fatal assertions need a void function, and this one returns the root. After a failure the caller
// goes on with whatever was read.
Json::Value parse_json(const std::string &text) {
    Json::CharReaderBuilder builder;
    // newCharReader hands over ownership of a raw pointer, so it is wrapped at once.
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    Json::Value root;
    std::string errors;
    EXPECT_TRUE(reader->parse(text.data(), text.data() + text.size(), &root, &errors)) << errors;
    return root;
}

// Two adapters: one with two devices (the first with two VSUs), one no-adapter record. The
// values are chosen so that field-table order and byte order differ.
void fill_sample(model &m) {
    // Here is_cluster_master comes after trelvan_trim_running, as in the XML. Sorted by bytes it
    // would come before, which is what the JSON test expects.
    m.host({{"driver_loaded", "1"},
            {"trelvan_trim_running", "Unavailable."},
            {"is_cluster_master", "Unavailable."}});
    // The reference is last used before the second adapter is added, and k0 before the second kiv,
    // so the sample does not depend on references surviving later additions. Keep that order when
    // extending it.
    qim::adapter_record &a = m.adapter({{"board_name", "Valdrum Duo"},
                                        {"product_name", "Kivara & <Duo> \"440\""},
                                        {"serial_number", "AD1"}});
    // The values are given out of table order on purpose to the XML test: current_errors is last
    // here and first in the expected outline. Its empty string is a present value, which both
    // writers must tell apart from an absent one.
    qim::kiv_record &k0 = m.kiv(a, {{"device_name", "zcd0"},
                                    {"qim_serial_number", "Q0"},
                                    {"first_use_ts", "7"},
                                    {"current_errors", ""}});
    m.vsu(k0, {{"device_name", "zcda"}, {"size_bytes", "1000"}});
    m.vsu(k0, {{"device_name", "zcdb"}});
    m.kiv(a, {{"device_name", "zcd1"}});
    // This record has no values of its own, so the writers must still produce an adapter entry
    // just to hold its one kiv.
    qim::adapter_record &lonely = m.adapter({}, true);
    m.kiv(lonely, {{"device_name", "zcd2"}});
}

TEST(StatusXml, EmptyReportGolden) {
    model m;
    m.host({{"driver_loaded", "1"}});
    // The comparison is byte for byte, so even a change of indentation or line ends fails here.
    EXPECT_EQ(xml_of(m.report()), qim::test::expected_output("empty.xml"));
}

TEST(StatusXml, AReportWithoutAnyValueStillHasHostAndCluster) {
    model m;
    TiXmlDocument document;
    document.Parse(xml_of(m.report()).c_str());
    // This has to be fatal: after a failed parse there may be no root element, and the next line
    // dereferences it.
    ASSERT_FALSE(document.Error()) << document.ErrorDesc();
    EXPECT_EQ(outline(*document.RootElement()), "qim-status(host(cluster))");
}

TEST(StatusXml, StructureOrderAndEscaping) {
    model m;
    fill_sample(m);
    const std::string text = xml_of(m.report());
    TiXmlDocument document;
    document.Parse(text.c_str());
    ASSERT_FALSE(document.Error()) << document.ErrorDesc();
    // The outline fixes several orders at once: fields in table order, cluster last within host
    // even though it has no values, kivara elements after the adapter's own fields, and vsu
    // elements after those of their kivara.
    EXPECT_EQ(outline(*document.RootElement()),
              "qim-status("
              "host(driver_loaded,trelvan_trim_running,is_cluster_master,cluster),"
              "adapter(board_name,product_name,serial_number,"
              "kivara(current_errors,device_name,qim_serial_number,first_use_ts,"
              "vsu(device_name,size_bytes),vsu(device_name)),"
              "kivara(device_name)),"
              "adapter(kivara(device_name)))");

    const TiXmlElement *product =
        document.RootElement()->FirstChildElement("adapter")->FirstChildElement("product_name");
    ASSERT_NE(product, nullptr);
    // The parser undoes the escaping, so equality here shows that the value survives the round
    // trip unchanged.
    EXPECT_STREQ(product->GetText(), "Kivara & <Duo> \"440\"");
    // The raw text shows that the markup characters were really written as entities. The searched
    // part stops before the quotation marks, because element text may carry those either plain or
    // escaped.
    EXPECT_NE(text.find("Kivara &amp; &lt;Duo&gt;"), std::string::npos) << text;
    // A present empty value is written as an element.
    const TiXmlElement *errors = document.RootElement()
                                     ->FirstChildElement("adapter")
                                     ->FirstChildElement("kivara")
                                     ->FirstChildElement("current_errors");
    ASSERT_NE(errors, nullptr);
    // GetText gives null when an element has no text child. Together with the check above, this
    // tells an empty element from a missing one.
    EXPECT_EQ(errors->GetText(), nullptr);
    // The declaration carries only the version.
    EXPECT_EQ(text.rfind("<?xml version=\"1.0\" ?>\n<qim-status>\n    <host>\n", 0), 0u);
}

// Where a text breaks XML 1.0: a byte that is no UTF-8, a character outside the Char
// production, or a character reference to one. Empty when the text is well-formed in that
// respect.
std::string xml_char_fault(const std::string &text) {
    // What this turns down: control characters other than tab, line feed and carriage return, the
    // surrogates 0xD800 to 0xDFFF, the values 0xFFFE and 0xFFFF, and anything above 0x10FFFF.
    auto is_char = [](std::uint32_t c) {
        return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) ||
               (c >= 0xE000 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0x10FFFF);
    };
    for (std::size_t i = 0; i < text.size();) {
        // Plain char may be signed; without the cast a byte such as 0xC3 would be negative and
        // pass for ASCII in the comparison below.
        const auto lead = static_cast<unsigned char>(text[i]);
        // The tests run from the highest lead down, so each needs only a lower bound. Bytes 0x80
        // to 0xC1 end up with length 0: continuation bytes cannot start a character, and 0xC0 and
        // 0xC1 could only start an overlong form.
        const int length = lead < 0x80    ? 1
                           : lead >= 0xF0 ? 4
                           : lead >= 0xE0 ? 3
                           : lead >= 0xC2 ? 2
                                          : 0;
        // The shift strips the length bits from the lead. For 0xC3 the length is 2, the mask 0x7F
        // >> 2 is 0x1F and c starts as 3; a following 0xA9 adds its low six bits, giving 3 << 6 |
        // 0x29 = 0xE9.
        std::uint32_t c = length == 1 ? lead : lead & (0x7Fu >> length);
        for (int k = 1; k < length; ++k) {
            const std::size_t at = i + static_cast<std::size_t>(k);
            // The bounds test comes first so that a sequence cut off by the end of the text is
            // reported, not read past. A lone 0xC3 has length 2, needs index 1 in a text of size
            // 1, and is reported at byte 0, where its lead stands.
            if (at >= text.size() || (static_cast<unsigned char>(text[at]) & 0xC0) != 0x80) {
                return "broken UTF-8 at byte " + std::to_string(i);
            }
            c = c << 6 | (static_cast<unsigned char>(text[at]) & 0x3Fu);
        }
        // A length of 0 must leave the function here, since the advance below would otherwise add
        // nothing and the loop would never end.
        if (length == 0 || !is_char(c)) {
            return "no XML character at byte " + std::to_string(i);
        }
        i += static_cast<std::size_t>(length);
    }
    // The byte pass sees a reference such as "&#1;" as four harmless ASCII characters, so the
    // characters that references stand for need this second pass.
    for (std::size_t at = text.find("&#"); at != std::string::npos; at = text.find("&#", at + 2)) {
        const bool hex = text.compare(at + 2, 1, "x") == 0;
        // The digits start after "&#" or "&#x", and stoul stops by itself at the semicolon.
        // "&#x9;" is read in base 16 as 9 and accepted; "&#1;" is read in base 10 as 1 and
        // reported.
        const std::uint32_t c = static_cast<std::uint32_t>(
            std::stoul(text.substr(at + (hex ? 3 : 2)), nullptr, hex ? 16 : 10));
        if (!is_char(c)) {
            return "reference to no XML character at byte " + std::to_string(at);
        }
    }
    return "";
}

// A card's texts are its own bytes; the document stays well-formed whatever they hold, and
// a text that is well-formed UTF-8 passes unchanged.
TEST(StatusXml, TextsThatXmlCannotCarryAreReplaced) {
    // EF BF BD is U+FFFD, the replacement character. Each rejected byte gets one of its own, so
    // the two-byte overlong form yields two and the three-byte surrogate three. Some literals are
    // split because B is a hex digit and would otherwise be read as part of the \x escape before
    // it.
    const struct {
        const char *value, *read_back;
    } cases[] = {
        {"K\x01"
         "B",
         "K\xEF\xBF\xBD"
         "B"},
        {"K\xFF"
         "B",
         "K\xEF\xBF\xBD"
         "B"},
        {"\xC3", "\xEF\xBF\xBD"},                                  // cut short by the end
        {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},                  // overlong
        {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // a surrogate
        {"\xEF\xBF\xBE", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // U+FFFE
        {"caf\xC3\xA9 \xF0\x9F\x98\x80\ttab", "caf\xC3\xA9 \xF0\x9F\x98\x80\ttab"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.read_back);
        model m;
        m.adapter({{"product_name", c.value}});
        const std::string text = xml_of(m.report());
        // Checked on the raw text, so the result does not depend on how strictly TinyXML treats
        // bad characters.
        EXPECT_EQ(xml_char_fault(text), "") << text;
        TiXmlDocument document;
        document.Parse(text.c_str());
        ASSERT_FALSE(document.Error()) << document.ErrorDesc();
        const TiXmlElement *product =
            document.RootElement()->FirstChildElement("adapter")->FirstChildElement("product_name");
        ASSERT_NE(product, nullptr);
        EXPECT_STREQ(product->GetText(), c.read_back);
    }
}

TEST(StatusJson, EmptyReportGolden) {
    model m;
    m.host({{"driver_loaded", "1"}});
    const std::string text = json_of(m.report());
    EXPECT_EQ(text, qim::test::expected_output("empty.json"));
    // The root is const, so looking up a missing name yields a null value and does not add the
    // member, which keeps the later checks from altering what they inspect.
    const Json::Value root = parse_json(text);
    EXPECT_FALSE(root.isMember("adapter"));
    EXPECT_EQ(root["version"].asString(), "1.0");
    ASSERT_TRUE(root["host"].isArray());
    ASSERT_EQ(root["host"].size(), 1u);
    EXPECT_TRUE(root["host"][0]["cluster"][0].isNull());
}

TEST(StatusJson, AReportWithoutAnyValueHasAHostArray) {
    model m;
    const Json::Value root = parse_json(json_of(m.report()));
    // getMemberNames returns names sorted, whatever their order in the text, so this checks which
    // members exist. Order in the text is checked with find in the last test.
    EXPECT_EQ(root.getMemberNames(), (std::vector<std::string>{"host", "version"}));
    EXPECT_EQ(root["host"][0].getMemberNames(), (std::vector<std::string>{"cluster"}));
}

TEST(StatusJson, StructureOrderAndEscaping) {
    model m;
    fill_sample(m);
    // A cluster value is added on top of the sample so that the cluster entry holds an object with
    // something to read back.
    m.cluster({{"cluster_name", "c1"}});
    const std::string text = json_of(m.report());
    const Json::Value root = parse_json(text);

    EXPECT_EQ(root.getMemberNames(), (std::vector<std::string>{"adapter", "host", "version"}));
    const Json::Value &host = root["host"][0];
    EXPECT_EQ(host.getMemberNames(),
              (std::vector<std::string>{"cluster", "driver_loaded", "is_cluster_master",
                                        "trelvan_trim_running"}));
    EXPECT_EQ(host["cluster"][0]["cluster_name"].asString(), "c1");

    ASSERT_EQ(root["adapter"].size(), 2u);
    const Json::Value &first = root["adapter"][0];
    EXPECT_EQ(first["product_name"].asString(), "Kivara & <Duo> \"440\"");
    ASSERT_EQ(first["kivara"].size(), 2u);
    const Json::Value &k0 = first["kivara"][0];
    EXPECT_EQ(k0.getMemberNames(),
              (std::vector<std::string>{"current_errors", "device_name", "first_use_ts",
                                        "qim_serial_number", "vsu"}));
    // A missing member would read as null, so isString shows that the empty value was written as
    // "".
    EXPECT_TRUE(k0["current_errors"].isString());
    ASSERT_EQ(k0["vsu"].size(), 2u);
    EXPECT_EQ(k0["vsu"][0]["size_bytes"].asString(), "1000");
    EXPECT_EQ(k0["vsu"][1]["device_name"].asString(), "zcdb");
    // A kiv without VSUs has no vsu member at all, in contrast to the host, whose cluster member
    // is there even without values.
    EXPECT_FALSE(first["kivara"][1].isMember("vsu"));
    EXPECT_EQ(root["adapter"][1].getMemberNames(), (std::vector<std::string>{"kivara"}));

    // Members are written in key order, values as JSON strings with JSON escapes.
    EXPECT_LT(text.find("\"board_name\""), text.find("\"kivara\""));
    // Sorting by key puts the nested kivara array between two plain fields of the adapter, whereas
    // the XML puts kivara elements after all of them.
    EXPECT_LT(text.find("\"kivara\""), text.find("\"product_name\""));
    // JSON needs no escape for the ampersand or angle brackets, so they stay as they are and only
    // the quotation marks gain backslashes.
    EXPECT_NE(text.find("\"Kivara & <Duo> \\\"440\\\"\""), std::string::npos) << text;
    EXPECT_NE(text.find("\"first_use_ts\" : \"7\""), std::string::npos);
}

}  // namespace
