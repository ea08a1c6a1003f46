// Writes the plain-text public headers that are derived from the library's tables: the
// declaration of every generated accessor (from <zarn/catalogue.def> and <zarn/kinds.def>),
// the names of the coded values beside the attributes that carry them
// (<zarn/coded_values.def>) and the names of the error codes (the message table).
//
// The tables stay the one source; the headers exist so that a reader and grep meet every
// function by name. Usage:
//   zarn-header-gen --write DIR   write the headers into DIR
//   zarn-header-gen --check DIR   exit 1, naming each header of DIR that differs
#include <zarn/handle_types.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace {

struct field_row {
    unsigned id;
    const char *prefix;
    const char *name;
    const char *type;
    bool restricted;
    const char *scope;
    bool getter;
    bool setter;
};

struct shared_set_row {
    const char *scope;
    std::uint32_t kinds;
};

struct kind_row {
    unsigned id;
    const char *name;
};

struct error_row {
    unsigned code;
    const char *name;
    const char *text;
};

struct coded_value_row {
    const char *attribute;
    const char *name;
    unsigned value;
    const char *text;
};

const field_row fields[] = {
#define ZARN_FIELD(id, ENUM, prefix, name, text, type, restricted, scope, getter, setter) \
    {id, #prefix, #name, #type, restricted != 0, #scope, getter != 0, setter != 0},
#include <zarn/catalogue.def>
};

const shared_set_row shared_sets[] = {
#define ZARN_SHARED_SET(scope, kinds) {#scope, kinds},
#include <zarn/catalogue.def>
};

const kind_row kinds[] = {
#define ZARN_KIND(id, NAME, name, base) {id, #name},
#include <zarn/kinds.def>
};

const error_row errors[] = {
#define ZARN_ERROR_ENTRY(code, name, text) {code, #name, text},
#include "zarn/core/error_messages.inc"
#undef ZARN_ERROR_ENTRY
};

const coded_value_row coded_values[] = {
#define ZARN_CODED_VALUE(attribute, NAME, value, text) {#attribute, #NAME, value, text},
#include <zarn/coded_values.def>
};

// One generated header: which rows it declares and how their values read in C.
struct header_plan {
    const char *file;
    const char *guard;
    const char *about;                // the header's opening comment, one paragraph
    std::vector<std::string> scopes;  // empty: the shared sets, in table order
    bool setters;                     // whether the rows' setters are declared here
    std::map<std::string, std::string> ctypes;
    // The setters' value types where they differ from the getters' (none: the same).
    std::map<std::string, std::string> setter_ctypes = {};
};

const std::map<std::string, std::string> wide_ctypes = {
    {"U8", "uint8_t"},        {"U16", "uint16_t"}, {"U32", "uint32_t"},        {"U64", "uint64_t"},
    {"TIMESTAMP", "int64_t"}, {"FLOAT", "float"},  {"STRING", "const char *"},
};

std::map<std::string, std::string> with_bool_flags() {
    std::map<std::string, std::string> types = wide_ctypes;
    types["U8"] = "bool";
    return types;
}

std::string upper(std::string_view text) {
    std::string out(text);
    for (char &c : out) {
        if (c >= 'a' && c <= 'z') {
            c = static_cast<char>(c - 'a' + 'A');
        }
    }
    return out;
}

std::string kinds_of_bits(std::uint32_t bits) {
    std::string out;
    for (const kind_row &kind : kinds) {
        if ((bits >> kind.id) & 1U) {
            out += out.empty() ? "" : ", ";
            out += kind.name;
        }
    }
    return out;
}

bool is_shared_scope(std::string_view scope) {
    for (const shared_set_row &set : shared_sets) {
        if (scope == set.scope) {
            return true;
        }
    }
    return false;
}

std::string kinds_of_scope(std::string_view scope) {
    for (const shared_set_row &set : shared_sets) {
        if (scope == set.scope) {
            return kinds_of_bits(set.kinds);
        }
    }
    return std::string(scope);
}

const char *default_of(std::string_view ctype) {
    if (ctype == "bool") {
        return "false";
    }
    if (ctype == "const char *") {
        return "\"\"";
    }
    if (ctype == "float") {
        return "0.0";
    }
    return "0";
}

std::string declaration(const std::string &ctype, const std::string &rest) {
    const bool pointer = !ctype.empty() && ctype.back() == '*';
    return "ZARN_EXPORT " + ctype + (pointer ? "" : " ") + rest + "\n";
}

// The named coded values of one attribute, as an enumeration placed before its accessors.
void write_coded_values(std::ostream &out, std::string_view attribute) {
    bool any = false;
    for (const coded_value_row &row : coded_values) {
        if (attribute != row.attribute) {
            continue;
        }
        if (!any) {
            out << "/* Values of " << attribute << ". */\n";
            out << "enum zarn_" << attribute << " {\n";
            any = true;
        }
        out << "    ZARN_" << upper(attribute) << '_' << row.name << " = " << row.value << ", /* "
            << row.text << " */\n";
    }
    if (any) {
        out << "};\n";
    }
}

void write_accessors(std::ostream &out, const field_row &row, const header_plan &plan) {
    const std::string ctype = plan.ctypes.at(row.type);
    const bool shared = is_shared_scope(row.scope);
    const std::string full = std::string(row.prefix) + row.name;
    const std::string kinds_text = kinds_of_scope(row.scope);
    // The per-kind accessors apply the restricted rule; the shared ones do not.
    const bool enforced = row.restricted && !shared;
    std::string what = std::string(row.name) + " (id " + std::to_string(row.id) + ", " + ctype +
                       (enforced ? ", restricted" : "") + ")";
    const std::string refusals =
        std::string("1 null handle, 20 other kind") + (enforced ? ", 17 while locked" : "");

    write_coded_values(out, row.name);
    if (row.getter) {
        out << "/* " << what << " of " << kinds_text << ": the value, or " << default_of(ctype)
            << " with " << refusals << ", the group's load failure. */\n";
        out << declaration(ctype, "zarn_" + full + "(zarn_handle_t *handle, qim_error_t *err);");
        out << "/* Whether " << row.name << " has a value: false with 17 when not, " << refusals
            << " or the load failure; true keeps the record. */\n";
        out << declaration("bool", "zarn_" + std::string(row.prefix) + "has_" + row.name +
                                       "(zarn_handle_t *handle, qim_error_t *err);");
    }
    if (row.setter && plan.setters) {
        const auto narrowed = plan.setter_ctypes.find(row.type);
        const std::string value_type =
            narrowed != plan.setter_ctypes.end() ? narrowed->second : ctype;
        out << "/* Sets " << what << " of " << kinds_text << ": 0, or " << refusals
            << ", the store's failure. */\n";
        out << declaration("qim_error_code_t",
                           "zarn_" + std::string(row.prefix) + "set_" + row.name +
                               "(zarn_handle_t *handle, " + value_type +
                               (value_type.back() == '*' ? "" : " ") + "value, qim_error_t *err);");
    }
}

void write_prologue(std::ostream &out, const char *about, const char *guard) {
    out << "/*\n * " << about << "\n *\n"
        << " * Generated by src/gen/public_headers.cpp from the library's tables; do not edit.\n"
        << " * After changing a table, build the target zarn_update_public_headers and commit.\n"
        << " */\n"
        << "#ifndef " << guard << "\n#define " << guard << "\n\n";
}

std::string accessor_header(const header_plan &plan) {
    std::ostringstream out;
    write_prologue(out, plan.about, plan.guard);
    out << "#include <stdbool.h>\n#include <stdint.h>\n\n"
        << "#include <zarn/error.h>\n#include <zarn/export.h>\n#include <zarn/handle.h>\n\n"
        << "ZARN_BEGIN_DECLS\n\n/* clang-format off */\n";
    std::vector<std::string> scopes = plan.scopes;
    if (scopes.empty()) {
        for (const shared_set_row &set : shared_sets) {
            scopes.emplace_back(set.scope);
        }
    }
    for (const std::string &scope : scopes) {
        if (scopes.size() != 1) {
            out << "\n/* ---- " << scope << ": " << kinds_of_scope(scope) << " ---- */\n";
        }
        for (const field_row &row : fields) {
            if (scope != row.scope || !(row.getter || (row.setter && plan.setters))) {
                continue;
            }
            out << '\n';
            write_accessors(out, row, plan);
        }
    }
    out << "\n/* clang-format on */\n\nZARN_END_DECLS\n\n#endif\n";
    return out.str();
}

std::string error_codes_header() {
    std::ostringstream out;
    write_prologue(out,
                   "The names of the library's own error codes, 0 to 102, each with its message "
                   "(a printf-style\n * format where it holds conversions). Compare a record's "
                   "code with these names, not with numbers.",
                   "ZARN_ERROR_CODES_H");
    out << "/* clang-format off */\nenum zarn_error_code {\n";
    for (const error_row &row : errors) {
        out << "    ZARN_ERR_" << upper(row.name) << " = " << row.code << ", /* \"" << row.text
            << "\" */\n";
    }
    out << "};\n/* clang-format on */\n\n#endif\n";
    return out.str();
}

std::vector<header_plan> accessor_specs() {
    return {
        {"shared_accessors.h",
         "ZARN_SHARED_ACCESSORS_H",
         "The accessors that several handle kinds share (see <zarn/accessors.h> for their "
         "contract),\n * grouped by the set of kinds each accepts.",
         {},
         false,
         wide_ctypes},
        {"kiv_accessors.h",
         "ZARN_KIV_ACCESSORS_H",
         "The accessors of the attributes that only the device kind carries (see <zarn/kiv.h>).",
         {"kiv"},
         true,
         wide_ctypes},
        {"vsu_accessors.h",
         "ZARN_VSU_ACCESSORS_H",
         "The accessors of the attributes that only the VSU kind carries (see <zarn/vsu.h>).",
         {"vsu"},
         false,
         wide_ctypes},
        {"adapter_accessors.h",
         "ZARN_ADAPTER_ACCESSORS_H",
         "The accessors of the adapter kind's own power settings (see <zarn/adapter.h>).",
         {"adapter"},
         false,
         wide_ctypes},
        {"host_accessors.h",
         "ZARN_HOST_ACCESSORS_H",
         "The accessors of the host kind's attributes (see <zarn/host.h>).",
         {"host"},
         false,
         with_bool_flags()},
        {"kiv_format_accessors.h",
         "ZARN_KIV_FORMAT_ACCESSORS_H",
         "The getters and availability tests of the format kind (see <zarn/format.h>, which also\n"
         " * declares its setters).",
         {"kiv_format"},
         false,
         wide_ctypes},
        {"kiv_sure_erase_accessors.h",
         "ZARN_KIV_SURE_ERASE_ACCESSORS_H",
         "The option getters, availability tests and setters of the sure-erase kind (see\n"
         " * <zarn/sure_erase.h>).",
         {"kiv_sure_erase"},
         true,
         wide_ctypes},
        {"kiv_ioctl_lock_accessors.h",
         "ZARN_KIV_IOCTL_LOCK_ACCESSORS_H",
         "The getter and availability test of the driver ioctl lock kind's owner_pid (see\n"
         " * <zarn/kiv_ioctl_lock.h>, which declares the lock's operations).",
         {"kiv_ioctl_lock"},
         false,
         wide_ctypes},
        {"storage_accessors.h",
         "ZARN_STORAGE_ACCESSORS_H",
         "The kind-specific accessors of disks, extents, file systems and RAID volumes (see\n"
         " * <zarn/storage.h>).",
         {"disk", "extent", "file_system", "raid"},
         false,
         with_bool_flags()},
        {"fw_archive_accessors.h",
         "ZARN_FW_ARCHIVE_ACCESSORS_H",
         "The accessors of firmware archives and their entries (see <zarn/fw_archive.h>).",
         {"fw_archive", "fw_archive_entry"},
         false,
         wide_ctypes},
        {"update_accessors.h",
         "ZARN_UPDATE_ACCESSORS_H",
         "The accessors and option setters of the firmware update (see <zarn/update.h>). The\n"
         " * enumeration options (bypass_check, optrom_arch) take a 32-bit value, widened to 64 "
         "bits.",
         {"kiv_update"},
         true,
         wide_ctypes,
         {{"U64", "uint32_t"}}},
    };
}

// Every coded value must name an attribute that some generated header declares.
bool coded_values_placed(const std::vector<header_plan> &plans) {
    bool ok = true;
    for (const coded_value_row &value : coded_values) {
        bool found = false;
        for (const field_row &row : fields) {
            if (std::string_view(row.name) != value.attribute || !row.getter) {
                continue;
            }
            for (const header_plan &plan : plans) {
                found = found ||
                        (plan.scopes.empty() ? is_shared_scope(row.scope)
                                             : std::find(plan.scopes.begin(), plan.scopes.end(),
                                                         row.scope) != plan.scopes.end());
            }
        }
        if (!found) {
            std::cerr << "coded value " << value.name << ": no accessor of " << value.attribute
                      << " is generated\n";
            ok = false;
        }
    }
    return ok;
}

std::string read_file(const std::string &path, bool &exists) {
    std::ifstream in(path, std::ios::binary);
    exists = static_cast<bool>(in);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace

int main(int argc, char **argv) {
    if (argc != 3 ||
        (std::string_view(argv[1]) != "--write" && std::string_view(argv[1]) != "--check")) {
        std::cerr << "usage: " << argv[0] << " --write|--check DIR\n";
        return 2;
    }
    const bool write = std::string_view(argv[1]) == "--write";
    const std::string dir = argv[2];
    const std::vector<header_plan> plans = accessor_specs();
    if (!coded_values_placed(plans)) {
        return 1;
    }
    std::vector<std::pair<std::string, std::string>> headers;
    for (const header_plan &plan : plans) {
        headers.emplace_back(plan.file, accessor_header(plan));
    }
    headers.emplace_back("error_codes.h", error_codes_header());

    int stale = 0;
    for (const auto &[file, text] : headers) {
        const std::string path = dir + "/" + file;
        bool exists = false;
        const bool same = read_file(path, exists) == text && exists;
        if (write) {
            if (!same) {
                std::ofstream(path, std::ios::binary) << text;
            }
        } else if (!same) {
            std::cerr << path
                      << " differs from what the tables give; build the target "
                         "zarn_update_public_headers and commit the result\n";
            ++stale;
        }
    }
    return stale == 0 ? 0 : 1;
}
