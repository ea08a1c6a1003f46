/*
 * The firmware archives of the tests, written at test time. Each image member's content
 * is its own name, so a test sees which member was read. fixture_dir writes them into a
 * fresh temporary directory and removes it again.
 */
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "zip_writer.hpp"

namespace archive_test {

// "[PN-V]" with every part of the first five; listed and opened in most tests.
inline const std::vector<std::string> parts_info = {
    "[PN-V]",
    "file = fw_2.1.0.bin",
    "version = 107",
    "format = BIN",
    "optrom = 1E00000",
    "avrfile = smp.img",
    "avrversion = 66051",
    "avrbasefile = smpbase.img",
    "avrbaseversion = 1.08.3",
    "cntrpdifile = ctrl_1.2.3.4.hex",
    "cntrpdiversion = 9.9.9",
    "optromfile = uefi.rom",
    "optromversion = 4.0.1.107",
};
inline const std::vector<std::string> parts_members = {"fw_2.1.0.bin", "smp.img", "smpbase.img",
                                                       "ctrl_1.2.3.4.hex", "uefi.rom"};

struct fixture {
    std::string name;
    std::vector<std::string> info;  // manifest lines
    std::vector<std::string> members;
    const char *info_member = "INFO";  // null: no manifest member
    const char *line_end = "\n";
    int method = 8;
};

inline std::string joined(const std::vector<std::string> &lines, const char *end) {
    std::string text;
    for (const auto &l : lines) {
        text += l + end;
    }
    return text;
}

inline written_zip build(const fixture &f) {
    std::vector<zip_member> members;
    if (f.info_member != nullptr) {
        members.push_back({f.info_member, joined(f.info, f.line_end), f.method});
    }
    for (const auto &m : f.members) {
        members.push_back({m, m, f.method});
    }
    return write_zip(members);
}

inline const std::vector<fixture> &fixtures() {
    static const std::vector<fixture> all = {
        {"select",
         {"[general]", "description = selection fixture", "[ABC]", "file = abc.bin", "[ABC-1]",
          "file = abc1.bin", "[abc-..3]", "file = abc3.bin", "[ABC-1234567]", "file = long.bin"},
         {"abc.bin", "abc1.bin", "abc3.bin", "long.bin"}},
        {"select2",
         {"[general]", "description = selection fixture", "[ABC]", "file = abc.bin", "[ABC-1]",
          "file = abc1.bin", "[ABC-1234567]", "file = long.bin"},
         {"abc.bin", "abc1.bin", "long.bin"}},
        {"tie", {"[AB.-1]", "file = t1.bin", "[ABC-1]", "file = t2.bin"}, {"t1.bin", "t2.bin"}},
        {"parts", parts_info, parts_members},
        {"ecc",
         {"[PN-E1]", "file = e1.bin", "ecc = 40", "[PN-E2]", "file = e2.bin", "ecc = abc",
          "optrom = zz", "[PN-E3]", "file = e3.bin", "format = xsvf"},
         {"e1.bin", "e2.bin", "e3.bin"}},
        {"list",
         {"[General]", "file = g.bin", "[PN-A]", "file = a.bin", "optromfile = a.rom", "[PN-B]",
          "avrfile = missing.img ; not in the zip", "[PN-C:X]", "file = c.bin"},
         {"g.bin", "a.bin", "a.rom", "c.bin"}},
        {"general", {"[general]", "version = 1"}, {}},
        {"bad-info", {"[PN-A]", "file = a.bin", "this line is wrong"}, {"a.bin"}},
        {"recover", {"[PN-A]", "bad line", "file = a.bin"}, {"a.bin"}},
        {"crlf", parts_info, parts_members, "INFO", "\r\n"},
        {"no-info", {}, {"a.bin"}, nullptr},
        {"lower-info", parts_info, parts_members, "info"},
        {"stored", {"[PN-A]", "file = a.bin"}, {"a.bin"}, "INFO", "\n", 0},
        {"long-line", {"[PN-A]", std::string(2000, 'k') + " = 1"}, {}},
    };
    return all;
}

inline const fixture &fixture_named(const std::string &name) {
    for (const auto &f : fixtures()) {
        if (f.name == name) {
            return f;
        }
    }
    throw std::runtime_error("no fixture " + name);
}

// A temporary directory for archives; removed with everything in it.
class fixture_dir {
  public:
    fixture_dir() {
        char name[] = "/tmp/zarn_archive_XXXXXX";
        if (mkdtemp(name) == nullptr) {
            throw std::runtime_error("mkdtemp");
        }
        dir_ = name;
    }
    ~fixture_dir() {
        std::error_code ignored;
        std::filesystem::remove_all(dir_, ignored);
    }
    fixture_dir(const fixture_dir &) = delete;
    fixture_dir &operator=(const fixture_dir &) = delete;

    std::string path(const std::string &file) const { return dir_ + "/" + file; }

    // Writes the named fixture (as <name>.tpk) and answers its path.
    std::string write(const std::string &name) const {
        return write(name, build(fixture_named(name)));
    }
    std::string write(const std::string &name, const written_zip &zip) const {
        const std::string p = path(name + ".tpk");
        zip.save(p);
        return p;
    }
    // The "crc" fixture: a stored member with one data byte changed after its checksum was
    // taken; `damaged` false writes the same archive intact.
    std::string write_crc(bool damaged) const {
        written_zip zip = build(fixture_named("stored"));
        if (damaged) {
            zip.bytes[zip.data_offset("a.bin")] ^= 0x01;
        }
        return write(damaged ? "crc" : "crc-intact", zip);
    }
    // The "huge" fixture: INFO's directory entry claims 0xFFFFFFFF bytes.
    std::string write_huge() const {
        written_zip zip = build(fixture_named("stored"));
        zip.claim_size("INFO", 0xFFFFFFFFU);
        return write("huge", zip);
    }

  private:
    std::string dir_;
};

}  // namespace archive_test
