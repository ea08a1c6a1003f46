// A small XSVF assembler and decoder for the tests: commands written as calls become the
// stream's bytes, and a stream decodes back into one text line per command, so that every
// fixture reads as the commands it holds.
//
//   Xsvf x;
//   x.repeat(3).runtest(4000).sdrsize(8).tdomask({0xff}).sdrtdo({0x00}, {0xff}).complete();
//
// Operands of the shift commands are either byte lists (exactly the current XSDRSIZE in
// bytes: the builder refuses others) or numbers, written in that many big-endian bytes.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <vector>

namespace zarn::test {

using bytes_t = std::vector<std::uint8_t>;

// VALUE as ceil(N/8) big-endian bytes.
inline bytes_t bits(std::uint32_t n, std::uint64_t value) {
    bytes_t out((n + 7) / 8);
    for (std::size_t i = out.size(); i-- > 0; value >>= 8) {
        out[i] = static_cast<std::uint8_t>(value);
    }
    return out;
}

// BYTES in lower-case hex, two digits each.
inline std::string hex(const bytes_t &bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string s;
    for (std::uint8_t v : bytes) {
        s += digits[v >> 4];
        s += digits[v & 15];
    }
    return s;
}

// A shift operand: bytes as given, or a number sized by the current XSDRSIZE.
struct operand {
    operand(std::initializer_list<std::uint8_t> list) : bytes(list), given(true) {}
    operand(bytes_t b) : bytes(std::move(b)), given(true) {}  // NOLINT: implicit on purpose
    template <class T, std::enable_if_t<std::is_integral_v<T>, int> = 0>
    operand(T v) : number(static_cast<std::uint64_t>(v)) {}  // NOLINT: implicit on purpose
    bytes_t bytes;
    std::uint64_t number = 0;
    bool given = false;
};

enum xsvf_op : std::uint8_t {
    XCOMPLETE = 0,
    XTDOMASK,
    XSIR,
    XSDR,
    XRUNTEST,
    XRESERVED_5,
    XRESERVED_6,
    XREPEAT,
    XSDRSIZE,
    XSDRTDO,
    XSETSDRMASKS,
    XSDRINC,
    XSDRB,
    XSDRC,
    XSDRE,
    XSDRTDOB,
    XSDRTDOC,
    XSDRTDOE,
    XSTATE,
    XENDIR,
    XENDDR,
    XSIR2,
    XCOMMENT,
    XWAIT,
};

class Xsvf {
  public:
    Xsvf &complete() { return op(XCOMPLETE); }
    Xsvf &tdomask(const operand &mask) { return op(XTDOMASK).shift_operand(mask); }
    Xsvf &sir(std::uint8_t length, std::uint64_t value) {
        return op(XSIR).u8(length).append(bits(length, value));
    }
    Xsvf &sir2(std::uint16_t length, const bytes_t &value) {
        if (value.size() != (length + 7u) / 8) {
            throw std::logic_error("XSIR2 value of the wrong length");
        }
        return op(XSIR2).number(length, 2).append(value);
    }
    Xsvf &sdr(const operand &tdi) { return op(XSDR).shift_operand(tdi); }
    Xsvf &runtest(std::uint32_t us) { return op(XRUNTEST).number(us, 4); }
    Xsvf &repeat(std::uint8_t n) { return op(XREPEAT).u8(n); }
    Xsvf &sdrsize(std::uint32_t n) {
        size_ = n;
        return op(XSDRSIZE).number(n, 4);
    }
    Xsvf &sdrtdo(const operand &tdi, const operand &tdo) {
        return op(XSDRTDO).shift_operand(tdi).shift_operand(tdo);
    }
    Xsvf &setsdrmasks(const operand &address, const operand &data) {
        data_mask_bits_ = 0;
        const bytes_t d = sized(data);
        for (std::uint8_t b : d) {
            data_mask_bits_ += __builtin_popcount(b);
        }
        return op(XSETSDRMASKS).shift_operand(address).append(d);
    }
    // Each item holds ceil(set bits of the data mask / 8) bytes.
    Xsvf &sdrinc(const operand &start, const std::vector<bytes_t> &items) {
        op(XSDRINC).shift_operand(start).u8(static_cast<std::uint8_t>(items.size()));
        for (const bytes_t &item : items) {
            if (item.size() != (data_mask_bits_ + 7u) / 8) {
                throw std::logic_error("XSDRINC item of the wrong length");
            }
            append(item);
        }
        return *this;
    }
    Xsvf &sdrb(const operand &tdi) { return op(XSDRB).shift_operand(tdi); }
    Xsvf &sdrc(const operand &tdi) { return op(XSDRC).shift_operand(tdi); }
    Xsvf &sdre(const operand &tdi) { return op(XSDRE).shift_operand(tdi); }
    Xsvf &sdrtdob(const operand &tdi, const operand &tdo) {
        return op(XSDRTDOB).shift_operand(tdi).shift_operand(tdo);
    }
    Xsvf &sdrtdoc(const operand &tdi, const operand &tdo) {
        return op(XSDRTDOC).shift_operand(tdi).shift_operand(tdo);
    }
    Xsvf &sdrtdoe(const operand &tdi, const operand &tdo) {
        return op(XSDRTDOE).shift_operand(tdi).shift_operand(tdo);
    }
    Xsvf &state(std::uint8_t s) { return op(XSTATE).u8(s); }
    Xsvf &endir(std::uint8_t e) { return op(XENDIR).u8(e); }
    Xsvf &enddr(std::uint8_t e) { return op(XENDDR).u8(e); }
    Xsvf &wait(std::uint8_t wait_state, std::uint8_t end_state, std::uint32_t us) {
        return op(XWAIT).u8(wait_state).u8(end_state).number(us, 4);
    }
    Xsvf &comment(const std::string &text) {
        op(XCOMMENT).append(bytes_t(text.begin(), text.end()));
        return u8(0);
    }
    // Anything, for malformed streams.
    Xsvf &raw(const bytes_t &b) { return append(b); }

    const bytes_t &bytes() const { return bytes_; }

  private:
    Xsvf &op(xsvf_op code) { return u8(code); }
    Xsvf &u8(std::uint8_t v) {
        bytes_.push_back(v);
        return *this;
    }
    Xsvf &number(std::uint32_t v, int width) {
        for (int i = width - 1; i >= 0; --i) {
            bytes_.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
        }
        return *this;
    }
    Xsvf &append(const bytes_t &b) {
        bytes_.insert(bytes_.end(), b.begin(), b.end());
        return *this;
    }
    bytes_t sized(const operand &o) const {
        if (!o.given) {
            return bits(size_, o.number);
        }
        if (o.bytes.size() != (size_ + 7) / 8) {
            throw std::logic_error("shift operand does not match XSDRSIZE");
        }
        return o.bytes;
    }
    Xsvf &shift_operand(const operand &o) { return append(sized(o)); }

    bytes_t bytes_;
    std::uint32_t size_ = 0;
    std::uint32_t data_mask_bits_ = 0;
};

// One line per command: its name and operands, numbers in decimal and values in hex
// ("XSIR 26 0003a3ff", "XSDRTDO 0006 0000"). A stream that ends inside a command ends the
// list with "<truncated>"; an unknown byte is "<byte N>" and ends the list.
inline std::vector<std::string> decode(const bytes_t &stream) {
    static const char *const names[] = {
        "XCOMPLETE",   "XTDOMASK", "XSIR",     "XSDR",     "XRUNTEST",     "XRESERVED_5",
        "XRESERVED_6", "XREPEAT",  "XSDRSIZE", "XSDRTDO",  "XSETSDRMASKS", "XSDRINC",
        "XSDRB",       "XSDRC",    "XSDRE",    "XSDRTDOB", "XSDRTDOC",     "XSDRTDOE",
        "XSTATE",      "XENDIR",   "XENDDR",   "XSIR2",    "XCOMMENT",     "XWAIT"};
    std::vector<std::string> out;
    std::size_t at = 0;
    std::uint32_t size_bytes = 0;
    std::uint32_t data_mask_bits = 0;
    bytes_t data_mask;
    struct truncated {};
    const auto take = [&](std::size_t n) {
        if (stream.size() - at < n) {
            throw truncated{};
        }
        bytes_t b(stream.begin() + static_cast<long>(at),
                  stream.begin() + static_cast<long>(at + n));
        at += n;
        return b;
    };
    const auto num = [&](std::size_t n) {
        std::uint32_t v = 0;
        for (std::uint8_t b : take(n)) {
            v = v << 8 | b;
        }
        return v;
    };
    try {
        while (at < stream.size()) {
            const std::uint8_t code = stream[at++];
            if (code >= sizeof names / sizeof names[0]) {
                out.push_back("<byte " + std::to_string(code) + ">");
                return out;
            }
            std::string line = names[code];
            const auto value = [&] { line += " " + hex(take(size_bytes)); };
            switch (code) {
                case XTDOMASK:
                case XSDR:
                case XSDRB:
                case XSDRC:
                case XSDRE:
                    value();
                    break;
                case XSDRTDO:
                case XSDRTDOB:
                case XSDRTDOC:
                case XSDRTDOE:
                    value();
                    value();
                    break;
                case XSETSDRMASKS: {
                    value();
                    data_mask = take(size_bytes);
                    line += " " + hex(data_mask);
                    data_mask_bits = 0;
                    for (std::uint8_t b : data_mask) {
                        data_mask_bits += static_cast<std::uint32_t>(__builtin_popcount(b));
                    }
                    break;
                }
                case XSDRINC: {
                    value();
                    const std::uint32_t n = num(1);
                    line += " " + std::to_string(n);
                    for (std::uint32_t i = 0; i < n; ++i) {
                        line += " " + hex(take((data_mask_bits + 7) / 8));
                    }
                    break;
                }
                case XSIR: {
                    const std::uint32_t n = num(1);
                    line += " " + std::to_string(n) + " " + hex(take((n + 7) / 8));
                    break;
                }
                case XSIR2: {
                    const std::uint32_t n = num(2);
                    line += " " + std::to_string(n) + " " + hex(take((n + 7) / 8));
                    break;
                }
                case XRUNTEST:
                    line += " " + std::to_string(num(4));
                    break;
                case XSDRSIZE: {
                    const std::uint32_t n = num(4);
                    size_bytes = (n + 7) / 8;
                    line += " " + std::to_string(n);
                    break;
                }
                case XREPEAT:
                case XSTATE:
                case XENDIR:
                case XENDDR:
                    line += " " + std::to_string(num(1));
                    break;
                case XWAIT: {
                    const std::uint32_t w = num(1);
                    const std::uint32_t e = num(1);
                    line += " " + std::to_string(w) + " " + std::to_string(e) + " " +
                            std::to_string(num(4));
                    break;
                }
                case XCOMMENT: {
                    std::string text;
                    for (std::uint8_t c; (c = take(1)[0]) != 0;) {
                        text += static_cast<char>(c);
                    }
                    line += " \"" + text + "\"";
                    break;
                }
                default:
                    break;
            }
            out.push_back(line);
        }
    } catch (const truncated &) {
        out.push_back("<truncated>");
    }
    return out;
}

}  // namespace zarn::test
