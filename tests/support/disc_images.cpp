/*
 * Builds the disc image fixtures in two ways. The tool-driven builders write their input files
 * next to `out`, pass a quoted command to xorriso or chdman through `run_tool`, and delete the
 * inputs afterwards. The byte-level builders and patchers instead assemble or edit a whole image
 * in a std::string with the `put_` helpers, which write at fixed offsets into a buffer that must
 * already be large enough, and then save it or return it. ISO fields are mostly stored
 * little-endian and then big-endian, CHD fields big-endian only.
 */
#include "tests/support/disc_images.h"

#include "engine/base/bytes.h"
#include "tests/support/byte_pattern.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>

namespace kelv::test {
namespace {

// Inside single quotes the shell treats only the quote itself specially, so each one closes the
// string, adds an escaped quote and reopens it: a'b becomes 'a'\''b'.
std::string shell_quoted(const std::filesystem::path& path) {
    std::string out = "'";
    for (char c : path.string()) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// Runs a tool with its output kept in a log beside `out`; fails the test with the log.
void run_tool(const std::string& command, const std::filesystem::path& out) {
    std::filesystem::path log = out.string() + ".log";
    // The order of the redirections matters: stderr is pointed at stdout after stdout has gone to
    // the log, so both end up there.
    int status = run_command(command + " >" + shell_quoted(log) + " 2>&1");
    // ADD_FAILURE records the failure without returning, so the log is still removed and the
    // calling builder carries on to its own cleanup.
    if (status != 0) ADD_FAILURE() << command << " exited with " << status << ":\n" << read_file(log);
    std::filesystem::remove(log);
}

// chdman 0.251 now and then writes a small CHD whose map it cannot read back itself; say so
// plainly instead of letting the reader under test take the blame.
void check_chd_readable(const std::filesystem::path& chd) {
    std::filesystem::path log = chd.string() + ".info";
    int status = run_command("chdman info -i " + shell_quoted(chd) + " >" + shell_quoted(log) + " 2>&1");
    if (status != 0) ADD_FAILURE() << "chdman cannot read back the CHD it wrote:\n" << read_file(log);
    std::filesystem::remove(log);
}

// Both views borrow the string's storage, so they are good only until it is resized or destroyed.
std::span<std::uint8_t> bytes_of(std::string& s) { return {reinterpret_cast<std::uint8_t*>(s.data()), s.size()}; }
torv::ByteView view_of(const std::string& s) { return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()}; }

void put_le32(std::string& s, std::size_t at, std::uint32_t v) { torv::put_le32_at(bytes_of(s), at, v); }
void put_be32(std::string& s, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) s[at + i] = static_cast<char>(v >> (8 * (3 - i)));
}
// ISO 9660 both-endian number, eight bytes in all: 18 is stored as 12 00 00 00 00 00 00 12.
void put_both32(std::string& s, std::size_t at, std::uint32_t v) {
    put_le32(s, at, v);
    put_be32(s, at + 4, v);
}
// The four-byte form of the same layout: 2048 becomes 00 08 08 00.
void put_both16(std::string& s, std::size_t at, std::uint16_t v) {
    torv::put_le16_at(bytes_of(s), at, v);
    s[at + 2] = static_cast<char>(v >> 8);
    s[at + 3] = static_cast<char>(v);
}
// The cast to uint8_t keeps a byte of 0x80 or more from sign-extending over the bytes already
// gathered. `at` throws when the field runs past the end.
std::uint64_t get_be(const std::string& s, std::size_t at, int bytes) {
    std::uint64_t v = 0;
    for (int i = 0; i < bytes; ++i) v = (v << 8) | static_cast<std::uint8_t>(s.at(at + i));
    return v;
}

// One decimal digit per nibble, for values up to 99: 59 becomes 0x59.
std::uint8_t bcd(unsigned v) { return static_cast<std::uint8_t>(((v / 10) << 4) | (v % 10)); }

} // namespace

std::filesystem::path make_iso(const std::filesystem::path& out, const std::vector<IsoFile>& files,
                               const std::string& label) {
    require_program("xorriso");
    std::filesystem::path root = out.string() + ".root";
    std::filesystem::remove_all(root);
    std::filesystem::create_directories(root);
    // The path must be relative: joining an absolute one to `root` would discard `root`.
    for (const IsoFile& file : files) write_file(root / file.path, file.bytes);
    run_tool("xorriso -as mkisofs -quiet -V " + shell_quoted(label) + " -o " + shell_quoted(out) + " " + shell_quoted(root), out);
    std::filesystem::remove_all(root);
    return out;
}

std::string pattern_bytes(std::size_t count, std::uint32_t seed) {
    // The multiplication wraps modulo 2^32 and its factor is odd, so different seeds give
    // different starting values; seed 0 starts from the added constant, not from zero.
    return xorshift_bytes(count, seed * 2654435761u + 0x9e3779b9u);
}

// 12 sync bytes and a 4-byte header come before the user bytes in mode 1; mode 2 adds an 8-byte
// subheader, which makes 24.
std::size_t user_offset(CdMode mode) { return mode == CdMode::Mode1Raw ? 16 : 24; }
const char* cue_type(CdMode mode) { return mode == CdMode::Mode1Raw ? "MODE1/2352" : "MODE2/2352"; }

std::string raw_frames(const std::string& sectors, CdMode mode, std::uint32_t pregap) {
    EXPECT_EQ(sectors.size() % kSectorBytes, 0u);
    const std::size_t count = sectors.size() / kSectorBytes + pregap;
    const std::size_t user = user_offset(mode);
    std::string out;
    out.reserve(count * kRawFrameBytes);
    for (std::size_t i = 0; i < count; ++i) {
        // Everything outside the user bytes carries a per-frame filler that no sector has.
        std::string frame(kRawFrameBytes, static_cast<char>(0xA5 ^ (i & 0xFF)));
        frame[0] = 0;
        for (int k = 1; k <= 10; ++k) frame[k] = static_cast<char>(0xFF);
        frame[11] = 0;
        // Header addresses count from two seconds (150 frames) before the first frame, at 75
        // frames a second. Frame 0, the first pregap frame if there is one, is therefore stamped
        // 00:02:00.
        unsigned lba = static_cast<unsigned>(i) + 150;
        frame[12] = static_cast<char>(bcd(lba / (60 * 75)));
        frame[13] = static_cast<char>(bcd(lba / 75 % 60));
        frame[14] = static_cast<char>(bcd(lba % 75));
        frame[15] = mode == CdMode::Mode1Raw ? 1 : 2;
        if (mode == CdMode::Mode2Raw) {
            // The four-byte subheader is stored twice. Its third byte, 8, marks a data sector, and
            // the form 2 bit is clear, so the frame holds 2048 user bytes.
            const char sub[8] = {0, 0, 8, 0, 0, 0, 8, 0};
            frame.replace(16, 8, sub, 8);
        }
        // Pregap frames keep the filler in their user area, and the sectors start at frame
        // `pregap`.
        if (i >= pregap)
            frame.replace(user, kSectorBytes, sectors, (i - pregap) * kSectorBytes, kSectorBytes);
        out += frame;
    }
    return out;
}

std::filesystem::path make_chd_from_cue(const std::filesystem::path& out, const std::string& cue,
                                        const std::string& bin) {
    require_program("chdman");
    std::filesystem::path folder = out.string() + ".cue";
    std::filesystem::create_directories(folder);
    // The cue sheet names the bin without a folder, so the two files must sit side by side.
    write_file(folder / "disc.bin", bin);
    write_file(folder / "disc.cue", cue);
    run_tool("chdman createcd -f -i " + shell_quoted(folder / "disc.cue") + " -o " + shell_quoted(out), out);
    check_chd_readable(out);
    std::filesystem::remove_all(folder);
    return out;
}

std::filesystem::path make_cd_chd(const std::filesystem::path& out, const std::string& sectors, CdMode mode,
                                  std::uint32_t pregap) {
    std::ostringstream cue;
    cue << "FILE \"disc.bin\" BINARY\n  TRACK 01 " << cue_type(mode) << "\n";
    if (pregap > 0) {
        char index[16];
        // Cue times are minutes:seconds:frames at 75 frames a second: a pregap of 150 gives
        // 00:02:00. The time is an offset into the bin, so it has to match the `pregap` frames
        // that `raw_frames` puts in front.
        std::snprintf(index, sizeof index, "%02u:%02u:%02u", pregap / (60 * 75), pregap / 75 % 60, pregap % 75);
        cue << "    INDEX 00 00:00:00\n    INDEX 01 " << index << "\n";
    } else {
        cue << "    INDEX 01 00:00:00\n";
    }
    return make_chd_from_cue(out, cue.str(), raw_frames(sectors, mode, pregap));
}

std::filesystem::path make_dvd_chd(const std::filesystem::path& out, const std::filesystem::path& image,
                                   std::uint32_t hunk_bytes, const std::string& compression) {
    require_program("chdman");
    std::string command = "chdman createraw -f -i " + shell_quoted(image) + " -o " + shell_quoted(out) +
                          " -hs " + std::to_string(hunk_bytes) + " -us 2048";
    if (!compression.empty()) command += " -c " + compression;
    run_tool(command, out);
    check_chd_readable(out);
    return out;
}

std::filesystem::path make_dvd_chd_child(const std::filesystem::path& out, const std::filesystem::path& image,
                                         const std::filesystem::path& parent) {
    require_program("chdman");
    // The hunk size is the default of `make_dvd_chd`, so a parent built with the defaults has
    // hunks of the same size.
    run_tool("chdman createraw -f -i " + shell_quoted(image) + " -o " + shell_quoted(out) + " -op " + shell_quoted(parent) +
                 " -hs 16384 -us 2048",
             out);
    return out;
}

void patch_chd_u32(const std::filesystem::path& chd, std::size_t offset, std::uint32_t value) {
    std::string bytes = read_file(chd);
    // A failed ASSERT returns from this function before the write and leaves the CHD untouched.
    ASSERT_GE(bytes.size(), offset + 4);
    put_be32(bytes, offset, value);
    write_file(chd, bytes);
}

void patch_chd_metadata(const std::filesystem::path& chd, const std::string& tag, const std::string& text) {
    std::string bytes = read_file(chd);
    ASSERT_GE(bytes.size(), 56u);
    ASSERT_EQ(tag.size(), 4u);
    // The header holds the 64-bit offset of the first metadata entry at byte 48, hence the check
    // for 56 bytes above; 0 means there is none.
    std::uint64_t meta = get_be(bytes, 48, 8);
    ASSERT_NE(meta, 0u) << "no metadata in " << chd;
    ASSERT_LE(meta + 16, bytes.size());
    // An entry begins with a 4-byte tag, a flags byte, a 3-byte length and the 8-byte offset of
    // the next entry, 16 bytes before its text.
    std::uint64_t length = get_be(bytes, meta + 5, 3);
    ASSERT_LE(meta + 16 + length, bytes.size());
    ASSERT_LE(text.size(), length) << "replacement longer than the stored track list";
    bytes.replace(meta, 4, tag);
    // The stored length stays as it was, so nothing after the entry moves and the offsets in the
    // file still hold. A 6-byte text over a stored 10 gets 4 NULs.
    std::string data = text + std::string(length - text.size(), '\0');
    bytes.replace(meta + 16, length, data);
    write_file(chd, bytes);
}

std::filesystem::path UncompressedChd::write(const std::filesystem::path& out) const {
    const std::uint64_t logical = logical_bytes != 0 ? logical_bytes : data.size();
    // Rounds up, so a partial last hunk counts: 10000 bytes in 4096-byte hunks make 3.
    const std::uint64_t hunks = hunk_bytes ? (logical + hunk_bytes - 1) / hunk_bytes : 0;
    // Fields not set below stay zero, among them the compressor slots at 16, which marks the hunks
    // as uncompressed.
    std::string file(124, '\0');
    file.replace(0, 8, "MComprHD");
    put_be32(file, 8, 124);
    put_be32(file, 12, 5);
    put_be32(file, 32, static_cast<std::uint32_t>(logical >> 32));
    put_be32(file, 36, static_cast<std::uint32_t>(logical));
    put_be32(file, 44, 124); // the map follows the header, as chdman lays it out
    put_be32(file, 56, hunk_bytes);
    put_be32(file, 60, unit_bytes);
    // Map entries count in hunks from the start of the file; the hunks follow the map.
    const std::uint64_t first = hunk_bytes ? (124 + 4 * hunks + hunk_bytes - 1) / hunk_bytes : 0;
    // With 3 hunks of 4096 bytes, header and map take 124 + 12 = 136 bytes, so `first` is 1 and
    // the entries are 1, 2 and 3.
    for (std::uint64_t h = 0; h < hunks; ++h) {
        std::string entry(4, '\0');
        put_be32(entry, 0, static_cast<std::uint32_t>(first + h));
        file += entry;
    }
    file.resize(first * hunk_bytes, '\0');
    for (std::uint64_t h = 0; h < hunks; ++h) {
        // `logical_bytes` may reach past `data`; hunks beyond it are all zeros, and the test keeps
        // `substr` from throwing on a start past the end.
        std::string hunk = h * hunk_bytes < data.size() ? data.substr(h * hunk_bytes, hunk_bytes) : std::string();
        hunk.resize(hunk_bytes, '\0');
        file += hunk;
    }
    // The offset is known only now that the hunks are in place. Only the low half of the 64-bit
    // field is written, so it must fit in 32 bits.
    if (!metadata.empty()) put_be32(file, 52, static_cast<std::uint32_t>(file.size()));
    for (std::size_t i = 0; i < metadata.size(); ++i) {
        const auto& [tag, text] = metadata[i];
        std::string head(16, '\0');
        head.replace(0, 4, tag.substr(0, 4));
        // The length counts the closing NUL and shares its word with the flags byte on top: a
        // 10-character text gives 0x0100000B.
        put_be32(head, 4, static_cast<std::uint32_t>(text.size() + 1) | 0x01000000u);
        // `file` does not hold this entry yet, so its size is where the entry starts. An entry at
        // 16384 with 10 characters puts the next at 16411; 0 ends the chain.
        std::uint64_t next = i + 1 < metadata.size() ? file.size() + 16 + text.size() + 1 : 0;
        put_be32(head, 12, static_cast<std::uint32_t>(next));
        file += head + text + '\0';
    }
    write_file(out, file);
    return out;
}

std::string iso_dir_record(const std::string& identifier, std::uint32_t sector, std::uint32_t size, bool is_dir) {
    // Records have an even length, so an identifier of even size gets a pad byte: 1 character
    // gives 34 bytes, 10 give 44. The length is stored in one byte, which limits the identifier to
    // 221 characters.
    std::size_t length = 33 + identifier.size() + (identifier.size() % 2 == 0 ? 1 : 0);
    std::string r(length, '\0');
    r[0] = static_cast<char>(length);
    put_both32(r, 2, sector);
    put_both32(r, 10, size);
    r[25] = is_dir ? 2 : 0;
    put_both16(r, 28, 1);
    r[32] = static_cast<char>(identifier.size());
    r.replace(33, identifier.size(), identifier);
    return r;
}

std::string iso_self_and_parent(std::uint32_t sector, std::uint32_t size, std::uint32_t parent_sector,
                                std::uint32_t parent_size) {
    // The identifiers are the single bytes 0 and 1, built by count because a "\0" literal would
    // give an empty string.
    return iso_dir_record(std::string(1, '\0'), sector, size, true) +
           iso_dir_record(std::string(1, '\1'), parent_sector, parent_size, true);
}

std::string iso_primary_descriptor(const std::string& label, std::uint32_t volume_sectors, std::uint32_t root_sector,
                                   std::uint32_t root_size) {
    std::string d(kSectorBytes, '\0');
    d[0] = 1;
    d.replace(1, 5, "CD001");
    d[6] = 1;
    std::string padded = label.substr(0, 32);
    padded.resize(32, ' ');
    d.replace(8, 32, std::string(32, ' '));
    d.replace(40, 32, padded);
    put_both32(d, 80, volume_sectors);
    put_both16(d, 120, 1);
    put_both16(d, 124, 1);
    put_both16(d, 128, kSectorBytes);
    // With its one-byte identifier the root record is 34 bytes, exactly the room the descriptor
    // has for it at 156.
    std::string root = iso_dir_record(std::string(1, '\0'), root_sector, root_size, true);
    d.replace(156, root.size(), root);
    return d;
}

std::string SyntheticIso::build() const {
    // Leaves room for the descriptors at sectors 16 and 17 even when nothing is placed. Below,
    // 3000 bytes at sector 20 take two sectors and move the end to 22.
    std::uint64_t end = 18;
    for (const auto& [sector, bytes] : sectors)
        end = std::max<std::uint64_t>(end, sector + (bytes.size() + kSectorBytes - 1) / kSectorBytes);
    if (total_sectors != 0) end = total_sectors;
    std::string image(end * kSectorBytes, '\0');
    // This number goes only into the descriptor, so a test can make it disagree with the image's
    // real length.
    const std::uint32_t volume = volume_sectors != 0 ? volume_sectors : static_cast<std::uint32_t>(end);
    image.replace(16 * kSectorBytes, kSectorBytes, iso_primary_descriptor(label, volume, root_sector, root_size));
    std::string terminator(kSectorBytes, '\0');
    terminator[0] = static_cast<char>(0xFF);
    terminator.replace(1, 5, "CD001");
    terminator[6] = 1;
    image.replace(17 * kSectorBytes, kSectorBytes, terminator);
    // Placed after the descriptors, so an entry at sector 16 or 17 overwrites them. Bytes past the
    // end are cut off, because `replace` would otherwise lengthen the image.
    for (const auto& [sector, bytes] : sectors) {
        std::uint64_t at = std::uint64_t{sector} * kSectorBytes;
        if (at >= image.size()) continue;
        image.replace(at, std::min<std::uint64_t>(bytes.size(), image.size() - at), bytes, 0,
                      std::min<std::uint64_t>(bytes.size(), image.size() - at));
    }
    return image;
}

std::uint64_t make_two_layer_image(const std::filesystem::path& out, const std::filesystem::path& layer0,
                                   const std::filesystem::path& layer1, int shift) {
    std::string first = read_file(layer0);
    std::string second = read_file(layer1);
    EXPECT_GE(first.size(), 17 * kSectorBytes);
    const std::size_t pvd = 16 * kSectorBytes;
    std::uint64_t volume_bytes = std::uint64_t{view_of(first).u32(pvd + 80)} * view_of(first).u16(pvd + 128);
    // Layer 1's descriptor is at its own sector 16, so the layer starts 16 sectors earlier. For a
    // volume of 1000 sectors of 2048 bytes, shift 0 puts the descriptor at 1000 and the start at
    // 984; shift -16 gives 984 and 968.
    std::uint64_t descriptor = volume_bytes / kSectorBytes + shift;
    std::uint64_t start = descriptor - 16;
    // Cuts or zero-pads layer 0 to exactly `start` sectors, so that appending layer 1 puts it in
    // the right place.
    first.resize(start * kSectorBytes, '\0');
    write_file(out, first + second);
    return start;
}

} // namespace kelv::test
