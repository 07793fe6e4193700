/*
 * Converts one card folder between its McDir form and the bytes of a .psu file. Both directions
 * walk the file with a running offset that steps 512 bytes per entry and then over the file's data
 * rounded up to 1,024, so the two roundings must stay the same. Entry fields are read and written
 * with the memory card helpers.
 */
#include "engine/saves/psu.h"

#include "engine/base/bytes.h"
#include "engine/base/error.h"

#include <algorithm>

namespace torv::ps2 {

McDir read_psu(std::span<const std::uint8_t> bytes) {
    constexpr std::size_t kLeast = 3 * kEntryBytes;
    if (bytes.size() < kLeast) throw FormatError("psu: too short");
    const ByteView file(bytes);
    const std::span<const std::uint8_t> header = file.sub(0, kEntryBytes);
    if ((file.u16(0) & (kModeExists | kModeFolder)) != (kModeExists | kModeFolder))
        throw FormatError("psu: not a save directory");
    McDir folder;
    folder.name = entry_name(header);
    folder.modified = get_time(header);
    if (!valid_name(folder.name)) throw FormatError("psu: bad directory name");
    // The count includes "." and "..", which the loop reads like other entries and skips.
    const std::uint32_t count = file.u32(4);
    // 64 bits wide, so adding a 32-bit file length cannot wrap it.
    std::uint64_t at = kEntryBytes;
    for (std::uint32_t i = 0; i < count; ++i) {
        if (!file.has(at, kEntryBytes)) throw FormatError("psu: truncated");
        const std::span<const std::uint8_t> entry = file.sub(at, kEntryBytes);
        const std::string name = entry_name(entry);
        at += kEntryBytes;
        // The dot names must be skipped before valid_name, which rejects them. A skipped entry
        // moves the offset by its 512 bytes only, whatever length it states.
        if (name == "." || name == ".." || (ByteView(entry).u16(0) & kModeFile) == 0) continue;
        const std::uint64_t length = ByteView(entry).u32(4);
        // Only the unpadded length has to be present, so the last file may lack its padding.
        if (!file.has(at, length)) throw FormatError("psu: truncated file " + name);
        if (!valid_name(name)) throw FormatError("psu: bad file name");
        const std::span<const std::uint8_t> data = file.sub(at, length);
        folder.files.push_back({name, std::vector<std::uint8_t>(data.begin(), data.end())});
        // A length of 1,025 moves on by 2,048, 1,024 by 1,024 and 0 by nothing.
        at += (length + kClusterBytes - 1) / kClusterBytes * kClusterBytes;
    }
    return folder;
}

std::vector<std::uint8_t> write_psu(const McDir& folder) {
    if (!valid_name(folder.name)) throw FormatError("psu: bad directory name");
    // Sized in full before writing: files of 100 and 1,024 bytes give 1,536 + (512 + 1,024) + (512
    // + 1,024) = 4,608.
    std::size_t size = 3 * kEntryBytes;
    for (const McFile& f : folder.files) {
        if (!valid_name(f.name)) throw FormatError("psu: bad file name");
        if (f.bytes.size() > 0xFFFFFFFFu) throw FormatError("psu: file too large");
        size += kEntryBytes + (f.bytes.size() + kClusterBytes - 1) / kClusterBytes * kClusterBytes;
    }
    // The zero fill supplies the padding after each file.
    std::vector<std::uint8_t> out(size, 0);
    const std::int64_t time = folder.modified;
    const auto count = static_cast<std::uint32_t>(folder.files.size() + 2);
    put_entry(out, 0, kModeDirWritten, count, time, 0, 0, folder.name);
    put_entry(out, kEntryBytes, kModeDirWritten, 0, time, 0, 0, ".");
    put_entry(out, 2 * kEntryBytes, kModeParentWritten, 0, time, 0, 0, "..");
    std::size_t at = 3 * kEntryBytes;
    for (const McFile& f : folder.files) {
        put_entry(out, at, kModeFileWritten, static_cast<std::uint32_t>(f.bytes.size()), time, 0, 0, f.name);
        at += kEntryBytes;
        std::copy(f.bytes.begin(), f.bytes.end(), out.begin() + static_cast<std::ptrdiff_t>(at));
        at += (f.bytes.size() + kClusterBytes - 1) / kClusterBytes * kClusterBytes;
    }
    return out;
}

} // namespace torv::ps2
