/*
 * Turns a description of entries into the bytes of a ZIP archive in a single pass. Each entry adds
 * its local header and data to the output while its central record collects in a second string,
 * which follows the last entry and is followed in turn by the end records. An override in the spec
 * replaces just a recorded number, so the bytes and the numbers describing them can disagree.
 * Nothing is checked or refused here.
 */
#include "tests/support/zip_builder.h"

#include "engine/base/bytes.h"
#include "tests/support/game_volume.h"

#include <zlib.h>

#include <stdexcept>

namespace kelv::test {
namespace {

// Cuts to the low 16 bits without a check: a name of 65537 bytes is recorded with length 1.
void put16(std::string& out, std::uint64_t v) { torv::put_u16(out, static_cast<std::uint16_t>(v)); }
void put32(std::string& out, std::uint64_t v) { torv::put_u32(out, static_cast<std::uint32_t>(v)); }
void put64(std::string& out, std::uint64_t v) { torv::put_u64(out, v); }

} // namespace

std::uint32_t crc32_of(const std::string& data) {
    return static_cast<std::uint32_t>(
        crc32_z(crc32(0L, Z_NULL, 0), reinterpret_cast<const Bytef*>(data.data()), data.size()));
}

std::string build_zip(const ZipSpec& spec) {
    std::string out;
    std::string directory;
    for (const ZipEntrySpec& e : spec.entries) {
        const std::string stored = e.deflate ? raw_deflate(e.data) : e.data;
        const std::uint16_t method = e.method.value_or(e.deflate ? 8 : 0);
        const std::uint32_t crc = e.crc.value_or(crc32_of(e.data));
        const std::uint64_t size = e.size.value_or(e.data.size());
        // Read before the local header is appended, so out.size() is where this entry's header
        // starts.
        const std::uint64_t offset = e.local_offset.value_or(out.size());
        const std::uint64_t packed = e.compressed_size.value_or(stored.size());

        if (e.local) {
            put32(out, 0x04034B50);
            put16(out, 20);
            put16(out, e.flags);
            put16(out, method);
            put32(out, 0);
            put32(out, crc);
            // The real stored length, whatever compressed_size claims: that override reaches the
            // central record alone, while crc, size and method reach both headers.
            put32(out, stored.size());
            put32(out, size);
            put16(out, e.name.size());
            put16(out, 0);
            out += e.name;
            out += stored;
        }

        std::string extra;
        if (e.zip64) {
            put16(extra, 0x0001);
            // Three 8-byte values, in the order the format fixes; the matching 32-bit fields below
            // then hold 0xFFFFFFFF.
            put16(extra, 24);
            put64(extra, size);
            put64(extra, packed);
            put64(extra, offset);
        }
        put32(directory, 0x02014B50);
        put16(directory, (std::uint32_t{e.host} << 8) | 20);
        put16(directory, 20);
        put16(directory, e.flags);
        put16(directory, method);
        put32(directory, 0);
        put32(directory, crc);
        put32(directory, e.zip64 ? 0xFFFFFFFF : packed);
        put32(directory, e.zip64 ? 0xFFFFFFFF : size);
        put16(directory, e.name.size());
        put16(directory, extra.size());
        put16(directory, 0);
        put16(directory, 0);
        put16(directory, 0);
        put32(directory, e.attributes);
        put32(directory, e.zip64 ? 0xFFFFFFFF : offset);
        directory += e.name;
        directory += extra;
    }
    const std::uint64_t directory_offset = out.size();
    out += directory;
    const std::uint64_t count = spec.entries.size();
    if (spec.zip64_end) {
        const std::uint64_t record = out.size();
        put32(out, 0x06064B50);
        // Counts the record's bytes after this field: 2 + 2 + 4 + 4 + 4 * 8 = 44.
        put64(out, 44);
        put16(out, 45);
        put16(out, 45);
        put32(out, spec.disk);
        put32(out, spec.disk);
        put64(out, spec.zip64_count.value_or(count));
        put64(out, spec.zip64_count.value_or(count));
        put64(out, directory.size());
        put64(out, directory_offset);
        put32(out, 0x07064B50);
        put32(out, 0);
        put64(out, record);
        put32(out, 1);
    }
    put32(out, 0x06054B50);
    put16(out, spec.disk);
    put16(out, spec.disk);
    // The filled fields send a reader to the ZIP64 record for the real values.
    put16(out, spec.zip64_end ? 0xFFFF : count);
    put16(out, spec.zip64_end ? 0xFFFF : count);
    put32(out, spec.zip64_end ? 0xFFFFFFFF : directory.size());
    put32(out, spec.zip64_end ? 0xFFFFFFFF : directory_offset);
    put16(out, spec.comment.size());
    out += spec.comment;
    return out;
}

} // namespace kelv::test
