// Common code of the card model: section values, field tables, sensor words, geometry.
#include "card_model.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <map>
#include <utility>

namespace zcdsim::card {

namespace {

// The size bits of the request code (0x0f0 = 240) match channel_info_size, so the two constants
// have to change together.
constexpr uint32_t channel_info_request = 0xc0f06801;
constexpr size_t channel_info_size = 240;
// Offsets of the channel information answer that the other records derive from.
constexpr size_t ci_erase_blocks = 8, ci_planes = 12, ci_banks = 24, ci_total_pads = 36,
                 ci_block_bytes = 64, ci_default_sector_bytes = 128;

// Fallbacks for cards whose state document gives no layout: leb_layout uses the LEB count,
// factory_size the percentage and the rounding unit.
constexpr uint32_t default_metadata_lebs = 16;
constexpr uint64_t default_reserve_pct = 20;
constexpr uint64_t size_unit = 4096;

// Sensor words: the reading is the upper ten bits of the 16-bit word.
constexpr int reading_shift = 6;
// Readings are ten bits wide, yet the scale divides by 1024, so full scale itself (1024 steps)
// can't be stored and becomes 1023. One step is 503.975 / 1024, about 0.49 degrees, or 3.0 / 1024,
// about 2.9 mV.
constexpr double reading_max = 1023;
constexpr double kelvin = 273.15;
constexpr double temperature_span = 503.975;
constexpr double voltage_span = 3.0;
constexpr double reading_steps = 1024;

// Rounds to the nearest step and clamps before the shift, so a value off either end sticks at 0 or
// 1023 instead of spilling over the 16-bit word.
uint16_t word_of_reading(double reading) {
    const double r = std::round(reading);
    const double clamped = r < 0 ? 0 : (r > reading_max ? reading_max : r);
    return static_cast<uint16_t>(static_cast<unsigned>(clamped) << reading_shift);
}

}  // namespace

// Merges one level deep: a member the card has replaces the default of that name whole, nested
// objects included. With no such section, or one that isn't an object, the defaults come back as
// passed.
Json::Value section(const Json::Value &card, const char *name, Json::Value defaults) {
    const Json::Value &own = card[name];
    if (own.isObject()) {
        for (const std::string &key : own.getMemberNames()) {
            defaults[key] = own[key];
        }
    }
    return defaults;
}

// Runs MAKE at most once per node, name and state revision. The key holds only a view of WHAT, so
// its characters must outlive the cache, as a literal's do. The reference returned dies when the
// first call after a revision change clears the map, so don't keep it across state changes.
const Json::Value &kept(const System &sys, int node, std::string_view what,
                        const std::function<Json::Value()> &make) {
    static uint64_t revision = 0;
    // std::map: references to its values survive later insertions.
    static std::map<std::pair<int, std::string_view>, Json::Value> values;
    if (revision != sys.revision()) {
        values.clear();
        revision = sys.revision();
    }
    const auto key = std::make_pair(node, what);
    auto it = values.find(key);
    if (it == values.end()) {
        it = values.emplace(key, make()).first;
    }
    return it->second;
}

// Null means the key is absent or OBJ is no object. A key that is present with a JSON null still
// gives a pointer, a difference the *_over functions depend on.
const Json::Value *member(const Json::Value &obj, const char *key) {
    // One lookup, where asking whether it is there and then for it would take two.
    return obj.isObject() ? obj.find(key, key + std::strlen(key)) : nullptr;
}

// Refers to the card's own section without copying or merging. The null value stands in for a
// missing one, and the readers below then take every key as absent.
const Json::Value &section_of(const Json::Value &card, const char *name) {
    const Json::Value *own = member(card, name);
    return own != nullptr && own->isObject() ? *own : Json::Value::nullSingleton();
}

namespace {

// Negative integers wrap to their two's complement (-1 becomes 2^64 - 1), which s64 turns back by
// casting. Fractions are cut towards zero, so 2.9 gives 2. Strings, arrays, objects and null give
// the fallback.
uint64_t number_of(const Json::Value &v, uint64_t fallback) {
    if (v.isBool()) {
        return v.asBool() ? 1 : 0;
    }
    if (v.isUInt64()) {
        return v.asUInt64();
    }
    if (v.isInt64()) {
        return static_cast<uint64_t>(v.asInt64());
    }
    if (v.isDouble()) {
        return static_cast<uint64_t>(static_cast<int64_t>(v.asDouble()));
    }
    return fallback;
}

// The view points into the JSON value's own storage, so it lasts only as long as that value is
// neither changed nor destroyed.
std::string_view view_of(const Json::Value &v, std::string_view fallback) {
    const char *begin = nullptr;
    const char *end = nullptr;
    if (!v.isString() || !v.getString(&begin, &end)) {
        return fallback;
    }
    return {begin, static_cast<size_t>(end - begin)};
}

double real_of(const Json::Value &v, double fallback) {
    return v.isNumeric() ? v.asDouble() : fallback;
}

}  // namespace

uint64_t u64(const Json::Value &obj, const char *key, uint64_t fallback) {
    const Json::Value *v = member(obj, key);
    return v ? number_of(*v, fallback) : fallback;
}

// The type is tested first, so number_of never has to use its fallback here and a negative
// fallback is returned directly.
int64_t s64(const Json::Value &obj, const char *key, int64_t fallback) {
    const Json::Value *v = member(obj, key);
    if (!v || !(v->isNumeric() || v->isBool())) {
        return fallback;
    }
    return static_cast<int64_t>(number_of(*v, static_cast<uint64_t>(fallback)));
}

double real(const Json::Value &obj, const char *key, double fallback) {
    const Json::Value *v = member(obj, key);
    return v ? real_of(*v, fallback) : fallback;
}

std::string text(const Json::Value &obj, const char *key, const std::string &fallback) {
    const Json::Value *v = member(obj, key);
    return v && v->isString() ? v->asString() : fallback;
}

std::string_view text_view(const Json::Value &obj, const char *key, std::string_view fallback) {
    const Json::Value *v = member(obj, key);
    return v ? view_of(*v, fallback) : fallback;
}

// Unlike u64, the default applies only when the key is absent; a present value that isn't a number
// counts as 0. With "abc" stored and a default of 16, u64 answers 16 and this answers 0. That
// equals merging with section() and then reading with fallback 0, without the copy.
uint64_t u64_over(const Json::Value &sec, const char *key, uint64_t dflt) {
    const Json::Value *v = member(sec, key);
    return v ? number_of(*v, 0) : dflt;
}

// Presence decides, not readability: a non-numeric value in SEC still hides a good one in UNDER
// and gives 0.
uint64_t u64_over(const Json::Value &sec, const Json::Value &under, const char *key,
                  uint64_t dflt) {
    const Json::Value *v = member(sec, key);
    if (v == nullptr) {
        v = member(under, key);
    }
    return v ? number_of(*v, 0) : dflt;
}

double real_over(const Json::Value &sec, const char *key, double dflt) {
    const Json::Value *v = member(sec, key);
    return v ? real_of(*v, 0) : dflt;
}

std::string_view text_over(const Json::Value &sec, const char *key, std::string_view dflt) {
    const Json::Value *v = member(sec, key);
    return v ? view_of(*v, {}) : dflt;
}

// Fills many lookups in one walk over the section. FOUND must be initialised by the caller:
// entries without a match keep what they held, so calls for several sections can be layered, the
// later one winning. The pointers lead into SEC.
void find_members(const Json::Value &sec, const std::string_view *keys, size_t count,
                  const Json::Value **found) {
    if (!sec.isObject()) {
        return;
    }
    const Json::Value::const_iterator end = sec.end();
    for (Json::Value::const_iterator it = sec.begin(); it != end; ++it) {
        const char *name_end = nullptr;
        const char *name = it.memberName(&name_end);
        const std::string_view key(name, static_cast<size_t>(name_end - name));
        for (size_t i = 0; i < count; ++i) {
            if (keys[i] == key) {
                found[i] = &*it;
            }
        }
    }
}

// Same rule as u64_over for a member already looked up: null gives the default, a non-number gives
// 0.
uint64_t u64_or(const Json::Value *member, uint64_t dflt) {
    return member ? number_of(*member, 0) : dflt;
}

double real_or(const Json::Value *member, double dflt) {
    return member ? real_of(*member, 0) : dflt;
}

void put_fields(Record &rec, const Json::Value &values, const Field *fields, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        put_width(rec, fields[i].offset, fields[i].width, u64(values, fields[i].key, 0));
    }
}

// Each field comes from SEC, else UNDER, else the table's own default. Both paths below must keep
// giving the same bytes.
void put_fields(Record &rec, const Json::Value &sec, const Json::Value &under,
                const DefaultField *fields, size_t count) {
    constexpr size_t most = 32;  // fields of the largest table
    // Tables that don't fit the stack arrays take one lookup per field and section instead of
    // overrunning them.
    if (count > most) {
        for (size_t i = 0; i < count; ++i) {
            const DefaultField &f = fields[i];
            put_width(rec, f.offset, f.width, u64_over(sec, under, f.key, f.value));
        }
        return;
    }
    std::string_view keys[most];
    const Json::Value *found[most] = {};
    for (size_t i = 0; i < count; ++i) {
        keys[i] = fields[i].key;
    }
    // The order matters: SEC is searched second so that its members overwrite those found in
    // UNDER.
    find_members(under, keys, count, found);
    find_members(sec, keys, count, found);
    for (size_t i = 0; i < count; ++i) {
        put_width(rec, fields[i].offset, fields[i].width, u64_or(found[i], fields[i].value));
    }
}

namespace {

bool scan_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool scan_digit(char c) {
    return c >= '0' && c <= '9';
}

// One number as "%u" reads it at P (moved past it); false when none is there. The value is
// strtoul's, in the width of an unsigned long, then narrowed as the conversion stores it.
bool scan_number(std::string_view text, size_t &p, unsigned &out) {
    while (p < text.size() && scan_space(text[p])) {
        ++p;
    }
    bool negative = false;
    if (p < text.size() && (text[p] == '+' || text[p] == '-')) {
        negative = text[p] == '-';
        ++p;
    }
    if (p >= text.size() || !scan_digit(text[p])) {
        return false;
    }
    constexpr unsigned long most = ~0ul;
    unsigned long v = 0;
    bool overflow = false;
    for (; p < text.size() && scan_digit(text[p]); ++p) {
        const auto d = static_cast<unsigned long>(text[p] - '0');
        // True exactly when v * 10 + d would exceed the maximum, tested without overflowing. With
        // 64 bits and v = 1844674407370955161, a digit 5 still fits and a 6 doesn't. The loop goes
        // on after an overflow so that P ends up behind the whole number.
        if (v > (most - d) / 10) {
            overflow = true;
        } else {
            v = v * 10 + d;
        }
    }
    // Overflow wins over the sign, and a minus negates modulo the word size, so "-1" ends as
    // 4294967295.
    if (overflow) {
        v = most;
    } else if (negative) {
        v = 0ul - v;
    }
    // Keeps the low bits only: "4294967296" gives 0 where unsigned long has 64 bits, but
    // 4294967295 where it has 32, because it overflowed there.
    out = static_cast<unsigned>(v);
    return true;
}

}  // namespace

// Answers how many parts were read; the remaining entries of PARTS stay untouched, so callers
// preset them or check the count. "2.3.x" with COUNT 4 gives 2. Space is accepted before a number
// but not before a dot, and text after the last wanted part is ignored.
size_t scan_version(std::string_view text, unsigned *parts, size_t count) {
    size_t p = 0;
    for (size_t i = 0; i < count; ++i) {
        if (i > 0) {
            if (p >= text.size() || text[p] != '.') {
                return i;
            }
            ++p;
        }
        if (!scan_number(text, p, parts[i])) {
            return i;
        }
    }
    return count;
}

// The test keeps the length from wrapping when FROM lies past the end of a short record.
void clear_from(Record &rec, size_t from) {
    if (from < rec.size()) {
        rec.zero(from, rec.size() - from);
    }
}

// The scale starts at absolute zero. 25 degrees is 298.15 * 1024 / 503.975 = 605.8, so reading 606
// and word 38784; temperature_of turns that back into about 25.1.
uint16_t temperature_word(double celsius) {
    return word_of_reading((celsius + kelvin) * reading_steps / temperature_span);
}

// 1.5 V gives reading 512 and word 32768; 3.0 V is clamped to 1023 and reads back as about 2.997.
uint16_t voltage_word(double volts) {
    return word_of_reading(volts * reading_steps / voltage_span);
}

// Drops the low six bits, which carry no part of the reading.
double temperature_of(uint16_t word) {
    return (word >> reading_shift) * temperature_span / reading_steps - kelvin;
}

double voltage_of(uint16_t word) {
    return (word >> reading_shift) * voltage_span / reading_steps;
}

const Json::Value &adapter_of(const System &sys, const Json::Value &card) {
    static const Json::Value none;
    // Most information requests look up the card's adapter; the ids are indexed once per
    // state revision (the first adapter of an id wins, as a search in order would find).
    static uint64_t revision = 0;
    static const Json::Value *indexed = nullptr;
    static Json::ArrayIndex indexed_size = 0;
    static std::map<uint64_t, const Json::Value *> by_id;
    const Json::Value &adapters = sys.doc()["adapters"];
    if (!adapters.isArray() || !card.isMember("adapter")) {
        return none;
    }
    // The index holds pointers into the array, so a different array or size also forces a rebuild,
    // not just a new revision.
    if (revision != sys.revision() || indexed != &adapters || indexed_size != adapters.size()) {
        by_id.clear();
        for (const Json::Value &a : adapters) {
            by_id.emplace(u64(a, "id", ~uint64_t{0}), &a);
        }
        revision = sys.revision();
        indexed = &adapters;
        indexed_size = adapters.size();
    }
    // An adapter reference that isn't a number is looked up as id 0; an id nobody has gives the
    // null value.
    const auto it = by_id.find(u64(card, "adapter", 0));
    return it == by_id.end() ? none : *it->second;
}

namespace {

// Null means not looked up yet in this revision. A card without an adapter gets a pointer to the
// shared null value, so that result is remembered too.
struct NodeView {
    const Json::Value *card = nullptr;
    const Json::Value *adapter = nullptr;
};

// The views of REQ's node for the current revision (REQ's node must be valid).
NodeView &node_view(const Request &req) {
    static uint64_t revision = 0;
    static NodeView views[node_count];
    // Pointers from an earlier revision may lead into replaced parts of the document, so all nodes
    // are reset before one is handed out.
    if (revision != req.sys.revision()) {
        std::fill(std::begin(views), std::end(views), NodeView{});
        revision = req.sys.revision();
    }
    return views[req.node];
}

}  // namespace

const Json::Value &card_of(const Request &req) {
    const System &sys = req.sys;
    // Nodes out of range have no slot in the views and must not reach node_view, which indexes
    // without a check.
    if (!System::valid_node(req.node)) {
        return sys.card(req.node);
    }
    NodeView &view = node_view(req);
    if (view.card == nullptr) {
        view.card = &sys.card(req.node);
    }
    return *view.card;
}

const Json::Value &adapter_of(const Request &req) {
    if (!System::valid_node(req.node)) {
        return adapter_of(req.sys, card_of(req));
    }
    NodeView &view = node_view(req);
    if (view.adapter == nullptr) {
        view.adapter = &adapter_of(req.sys, card_of(req));
    }
    return *view.adapter;
}

std::string device_name(const Json::Value &card, int node) {
    return text(card["info"], "name", "zcd" + std::to_string(node));
}

namespace {

// Calls the request's registered handler directly on a zeroed local record, so the geometry
// follows the same answer a caller of that request gets. Without a handler, or when it fails, the
// result is a default Geometry.
Geometry asked_geometry(Request &req) {
    uint8_t bytes[channel_info_size] = {};
    Request ask{req.sys, req.node, channel_info_request, Record(bytes, sizeof bytes),
                req.pid, req.fd};
    Geometry g;
    const HandlerEntry *h = find_request(channel_info_request);
    if (h == nullptr || h->handler(ask) != 0) {
        return g;
    }
    g.erase_blocks = ask.rec.u32(ci_erase_blocks);
    g.block_bytes = ask.rec.u32(ci_block_bytes);
    g.default_sector_bytes = ask.rec.u32(ci_default_sector_bytes);
    g.planes = ask.rec.u32(ci_planes);
    g.banks = ask.rec.u32(ci_banks);
    g.total_pads = ask.rec.u32(ci_total_pads);
    return g;
}

}  // namespace

// The channel information handler must not call this for its own node: the entry becomes valid
// only after the handler returns, so it would recurse without end. A failed query is kept like a
// good one until the revision changes.
Geometry geometry(Request &req) {
    // Most size answers derive from the geometry, several times per request; the channel
    // information answers from the document alone, so it is asked once per node and state
    // revision.
    static uint64_t revision = 0;
    static Geometry known[node_count];
    static bool valid[node_count] = {};
    if (revision != req.sys.revision()) {
        std::fill(std::begin(valid), std::end(valid), false);
        revision = req.sys.revision();
    }
    const bool kept_node = System::valid_node(req.node);
    if (kept_node && valid[req.node]) {
        return known[req.node];
    }
    const Geometry g = asked_geometry(req);
    if (kept_node) {
        known[req.node] = g;
        valid[req.node] = true;
    }
    return g;
}

// Each value can be set in the card's "lebs" section, and the later defaults build on the earlier
// results. With 1000 erase blocks and nothing set, metadata takes LEBs 0 to 15 and data the 984
// from 16 on.
LebLayout leb_layout(Request &req) {
    const Geometry g = geometry(req);
    const Json::Value &card = req.card();
    const Json::Value &lebs = card["lebs"];
    LebLayout l;
    // Small cards give half their blocks to metadata: 20 blocks split into 10 and 10, since 16
    // would leave too little for data.
    const uint32_t meta_default =
        g.erase_blocks > 2 * default_metadata_lebs ? default_metadata_lebs : g.erase_blocks / 2;
    l.first_metadata = static_cast<uint32_t>(u64(lebs, "first_metadata", 0));
    l.metadata_count = static_cast<uint32_t>(u64(lebs, "metadata_count", meta_default));
    l.first_data =
        static_cast<uint32_t>(u64(lebs, "first_data", l.first_metadata + l.metadata_count));
    // Guards the unsigned subtraction: a first data LEB at or past the end gives 0 data LEBs, not
    // a huge count.
    const uint32_t data_default = g.erase_blocks > l.first_data ? g.erase_blocks - l.first_data : 0;
    l.data_count = static_cast<uint32_t>(u64(lebs, "data_count", data_default));
    return l;
}

// Takes one off COUNT for each listed bad LEB inside [first, first + count), never going below 0.
// The list has to name each LEB once, as a repeated entry is subtracted again.
uint32_t good_lebs(const Json::Value &card, uint32_t first, uint32_t count) {
    const Json::Value &bad = card["lebs"]["bad"];
    uint32_t good = count;
    if (!bad.isArray()) {
        return good;
    }
    // Added in 64 bits so that a range near the top of the 32-bit numbers doesn't wrap and miss
    // its bad LEBs.
    const uint64_t end = uint64_t{first} + count;
    for (const Json::Value &b : bad) {
        if (b.isUInt() && b.asUInt() >= first && b.asUInt() < end && good > 0) {
            --good;
        }
    }
    return good;
}

// A size set in the card's "format" section is returned as it stands, neither reduced by the
// reserve nor rounded.
uint64_t factory_size(Request &req) {
    const Json::Value &card = req.card();
    const Json::Value &format = card["format"];
    if (format.isObject() && format.isMember("factory_size")) {
        return u64(format, "factory_size");
    }
    const Geometry g = geometry(req);
    const LebLayout l = leb_layout(req);
    uint64_t reserve = u64(format, "reserve_pct", default_reserve_pct);
    // Above 100 the unsigned 100 - reserve would wrap to an enormous factor.
    reserve = reserve > 100 ? 100 : reserve;
    // Dividing before multiplying keeps the product small at the cost of a remainder under 100
    // bytes. For 984 LEBs of 4194304 bytes and 20 percent: 4127195136 / 100 = 41271951, times 80 =
    // 3301756080, rounded down to a multiple of 4096 = 3301752832.
    const uint64_t bytes = uint64_t{l.data_count} * g.block_bytes / 100 * (100 - reserve);
    return bytes / size_unit * size_unit;
}

}  // namespace zcdsim::card
