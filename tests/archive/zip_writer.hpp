/*
 * A small zip writer for the archive tests: local headers, members stored (method 0) or
 * raw-deflated (method 8), the central directory and the end record; no zip64, no
 * encryption, no directories. It records where each member's headers lie, so that a test
 * can damage exactly one field of a written archive.
 */
#pragma once

#include <zlib.h>

#include <cstdint>
#include <fstream>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace archive_test {

struct zip_member {
    std::string name;
    std::string bytes;
    int method = 8;
};

struct written_zip {
    std::string bytes;
    std::map<std::string, std::size_t> local_header;    // offset of each local header
    std::map<std::string, std::size_t> central_header;  // offset of each directory entry

    // Offset of the member's first data byte.
    std::size_t data_offset(const std::string &name) const {
        return local_header.at(name) + 30 + name.size();
    }
    // Overwrites the uncompressed size that the central directory gives for the member.
    void claim_size(const std::string &name, std::uint32_t size) {
        put32(central_header.at(name) + 24, size);
    }
    void save(const std::string &path) const {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        if (!out) {
            throw std::runtime_error("cannot write " + path);
        }
    }

    void put16(std::size_t at, std::uint32_t v) {
        bytes[at] = static_cast<char>(v & 0xFF);
        bytes[at + 1] = static_cast<char>((v >> 8) & 0xFF);
    }
    void put32(std::size_t at, std::uint32_t v) {
        put16(at, v & 0xFFFF);
        put16(at + 2, v >> 16);
    }
};

inline std::string raw_deflate(const std::string &in) {
    z_stream z{};
    if (deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
        throw std::runtime_error("deflateInit2");
    }
    std::string out(deflateBound(&z, static_cast<uLong>(in.size())), '\0');
    z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(in.data()));
    z.avail_in = static_cast<uInt>(in.size());
    z.next_out = reinterpret_cast<Bytef *>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    const int done = deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    if (done != Z_STREAM_END) {
        throw std::runtime_error("deflate");
    }
    return out;
}

inline written_zip write_zip(const std::vector<zip_member> &members) {
    written_zip zip;
    std::string &b = zip.bytes;
    auto append16 = [&](std::string &s, std::uint32_t v) {
        s += static_cast<char>(v & 0xFF);
        s += static_cast<char>((v >> 8) & 0xFF);
    };
    auto append32 = [&](std::string &s, std::uint32_t v) {
        append16(s, v & 0xFFFF);
        append16(s, v >> 16);
    };
    std::string directory;
    for (const auto &m : members) {
        const std::string data = m.method == 8 ? raw_deflate(m.bytes) : m.bytes;
        const auto crc = static_cast<std::uint32_t>(crc32(
            0, reinterpret_cast<const Bytef *>(m.bytes.data()), static_cast<uInt>(m.bytes.size())));
        const auto local = static_cast<std::uint32_t>(b.size());
        zip.local_header[m.name] = local;
        auto header = [&](std::string &s, bool central) {
            append32(s, central ? 0x02014b50 : 0x04034b50);
            if (central) {
                append16(s, 20);  // made by
            }
            append16(s, 20);  // needed to extract
            append16(s, 0);   // flags
            append16(s, static_cast<std::uint32_t>(m.method));
            append16(s, 0);     // time
            append16(s, 0x21);  // date: 1980-01-01
            append32(s, crc);
            append32(s, static_cast<std::uint32_t>(data.size()));
            append32(s, static_cast<std::uint32_t>(m.bytes.size()));
            append16(s, static_cast<std::uint32_t>(m.name.size()));
            append16(s, 0);  // extra length
            if (central) {
                append16(s, 0);  // comment length
                append16(s, 0);  // disk
                append16(s, 0);  // internal attributes
                append32(s, 0);  // external attributes
                append32(s, local);
            }
            s += m.name;
        };
        header(b, false);
        b += data;
        zip.central_header[m.name] = directory.size();  // relative until the end is known
        header(directory, true);
    }
    const auto directory_offset = static_cast<std::uint32_t>(b.size());
    for (auto &entry : zip.central_header) {
        entry.second += directory_offset;
    }
    b += directory;
    append32(b, 0x06054b50);
    append16(b, 0);
    append16(b, 0);
    append16(b, static_cast<std::uint32_t>(members.size()));
    append16(b, static_cast<std::uint32_t>(members.size()));
    append32(b, static_cast<std::uint32_t>(directory.size()));
    append32(b, directory_offset);
    append16(b, 0);
    return zip;
}

}  // namespace archive_test
