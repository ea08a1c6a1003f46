// The /proc/trelvan entries of attached cards and the end of a state change (see
// req_attach_proc.hpp).
#include "req_attach_proc.hpp"

#include <sys/stat.h>

#include <cstdio>
#include <string>
#include <vector>

#include "card_model.hpp"
#include "card_state.hpp"
#include "request.hpp"

namespace zcdsim::card {

namespace {

// A "list" member decides alone, even when empty: such a card has no names and gets no default
// one. Entries without a name are skipped.
std::vector<std::string> vsu_names(const Json::Value &card, int node) {
    std::vector<std::string> names;
    const Json::Value &vsus = card["vsus"];
    if (vsus.isObject() && vsus.isMember("list")) {
        for (const Json::Value &v : vsus["list"]) {
            const std::string name = text(v, "name");
            if (!name.empty()) {
                names.push_back(name);
            }
        }
        return names;
    }
    // A missing "formatted" counts as formatted. The letter wraps after 26 nodes, so node 27 gets
    // 'b' like node 1.
    if (u64(card["format"], "formatted", 1) != 0) {
        names.push_back(std::string("qimkiv") + static_cast<char>('a' + node % 26));
    }
    return names;
}

// mkdir -p of every directory above PATH that lies below BASE.
void make_parents(const std::string &base, const std::string &path) {
    // The search starts past the slash that follows BASE, so BASE itself is not created and must
    // exist. For BASE/proc/trelvan/x it makes proc, then trelvan; x has no slash after it and is
    // left for fopen. A directory that already exists just makes mkdir fail, which is ignored.
    for (size_t slash = path.find('/', base.size() + 1); slash != std::string::npos;
         slash = path.find('/', slash + 1)) {
        ::mkdir(path.substr(0, slash).c_str(), 0755);
    }
}

void write_text(const std::string &base, const std::string &path, const std::string &content) {
    make_parents(base, path);
    if (std::FILE *f = std::fopen(path.c_str(), "w")) {
        std::fputs(content.c_str(), f);
        std::fclose(f);
    }
}

}  // namespace

void write_block_device_entries(const System &sys, int node, bool attached) {
    if (sys.dir().empty()) {
        return;
    }
    const std::string base = sys.dir() + "/root";
    const std::string proc = base + "/proc/trelvan";
    const std::string control = "zcd" + std::to_string(node);
    const std::vector<std::string> names = vsu_names(sys.card(node), node);
    for (const std::string &name : names) {
        const std::string entry = proc + "/qim/" + name + "/data_device";
        if (attached) {
            write_text(base, entry, control + ":0\n");
        } else {
            // The file goes first because rmdir removes only an empty directory.
            std::remove(entry.c_str());
            ::rmdir((proc + "/qim/" + name).c_str());
        }
    }
    // An attached card without VSU names, such as an unformatted one, also shows "<NULL>".
    const std::string client = attached && !names.empty() ? names.front() : "<NULL>";
    write_text(base, proc + "/" + control + "/channels/0/client", client + "\n");
}

}  // namespace zcdsim::card

// A new state directory shows the block devices of the cards that start attached.
ZCDSIM_STATE_INIT(block_device_entries) {
    // Detached cards are passed too, so that their client entry exists and reads "<NULL>".
    for (int n = 0; n < zcdsim::node_count; ++n) {
        if (sys.present(n)) {
            zcdsim::card::write_block_device_entries(sys, n, zcdsim::card::attached(sys.card(n)));
        }
    }
    return 0;
}
