/*
 * Finds files in an ISO 9660 image by reading the volume descriptor once and then directory
 * extents on demand. The constructor takes the root extent from the descriptor; find walks down
 * from it with one read_dir per path part, and list and read turn the result into entries or
 * bytes. Sector numbers count from the file system's own start, so the same code serves a second
 * layer, which iso_layers looks for around the end of the first volume. The last functions word
 * the message for an image shorter than expected.
 */
#include "engine/base/iso9660.h"

#include "engine/base/bytes.h"
#include "engine/base/text.h"

#include <cstdio>
#include <limits>

namespace torv {
namespace {

constexpr std::uint64_t kRecordMin = 34; // fixed part plus one identifier byte
constexpr std::uint64_t kDescriptorOffset = Iso9660::kDescriptorSector * Iso9660::kSectorBytes;
// With n at least 33 the lowest probe, n - 16, still gives a start of n - 32 = 1 or more, so the
// subtractions cannot wrap or land on sector 0 again.
constexpr std::uint32_t kFirstProbeVolume = 33; // smaller volumes are not probed for a second layer

bool is_primary_descriptor(std::span<const std::uint8_t> bytes) {
    static constexpr std::uint8_t kMagic[6] = {1, 'C', 'D', '0', '0', '1'};
    if (bytes.size() < 6) return false;
    for (int i = 0; i < 6; ++i)
        if (bytes[i] != kMagic[i]) return false;
    return true;
}

bool same_ignoring_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (to_lower(a[i]) != to_lower(b[i])) return false;
    return true;
}

// Names that would step out of a folder, or hold a separator, once written on a host.
bool is_unsafe_name(std::string_view name) {
    if (name == "." || name == "..") return true;
    // The length 3 is given so that the zero byte belongs to the set; without it the view would
    // end there.
    return name.find_first_of(std::string_view("/\\\0", 3)) != std::string_view::npos;
}

// Byte offset of a sector, or nothing when it does not fit in 64 bits.
std::optional<std::uint64_t> sector_offset(std::uint64_t start, std::uint64_t sector) {
    // The limit is tested by subtraction because start + sector could itself wrap; start is
    // checked first so that kMax - start cannot.
    constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max() / Iso9660::kSectorBytes;
    if (start > kMax || sector > kMax - start) return std::nullopt;
    return (start + sector) * Iso9660::kSectorBytes;
}

} // namespace

Iso9660::Iso9660(Reader& reader, std::uint64_t start) : reader_(reader), start_(start) {
    auto base = sector_offset(start, 0);
    constexpr std::uint64_t kNeeded = kDescriptorOffset + kSectorBytes;
    // The descriptor sector must be wholly present: 32,768 + 2,048 = 34,816 bytes from the start.
    // The middle test keeps the subtraction from wrapping.
    if (!base || *base > reader.size() || reader.size() - *base < kNeeded)
        throw FormatError("image too small to be ISO9660");
    std::vector<std::uint8_t> sector = reader.read_at(*base + kDescriptorOffset, kSectorBytes);
    if (!is_primary_descriptor(sector)) throw FormatError("no ISO9660 primary volume descriptor");

    ByteView pvd(sector);
    volume_label_ = std::string(trim(pvd.text(40, 32)));
    // Widened before multiplying: 2,295,104 blocks of 2,048 bytes are 4,700,372,992, more than 32
    // bits hold.
    volume_bytes_ = std::uint64_t{pvd.u32(80)} * pvd.u16(128);
    // The root's directory record begins at byte 156, so these are its fields +2 and +10, as in
    // read_dir.
    root_.sector = pvd.u32(158);
    root_.size = pvd.u32(166);
    root_.is_dir = true;
}

std::vector<Iso9660::Entry> Iso9660::read_dir(std::uint32_t sector, std::uint64_t size) const {
    std::vector<Entry> entries;
    if (size > kMaxDirectoryBytes) throw FormatError("ISO9660 directory too large in " + reader_.path());
    auto offset = sector_offset(start_, sector);
    if (!offset) throw FormatError("read past end of " + reader_.path());
    std::vector<std::uint8_t> data = reader_.read_at(*offset, static_cast<std::size_t>(size));
    ByteView view(data);

    std::uint64_t at = 0;
    while (at < data.size()) {
        std::uint64_t length = data[at];
        if (length == 0) {
            // A record does not cross a sector boundary. From 2,000 this goes to 2,048, and from
            // 2,048 to 4,096, so the loop moves on even through an empty sector.
            at = (at / kSectorBytes + 1) * kSectorBytes; // padding to the end of the block
            continue;
        }
        // 34 bytes put the identifier length at +32 inside the record, and has() puts the record
        // inside the data.
        if (length < kRecordMin || !view.has(at, length)) break;
        std::uint64_t id_length = view.u8(at + 32);
        if (33 + id_length > length) break;
        auto id = view.sub(at + 33, id_length);
        bool self_or_parent = id_length == 1 && (id[0] == 0 || id[0] == 1);
        if (!self_or_parent) {
            std::string_view stored(reinterpret_cast<const char*>(id.data()), id.size());
            std::string_view name = stored.substr(0, stored.find(';'));
            if (!is_unsafe_name(name)) {
                Entry entry;
                entry.name = std::string(name);
                entry.sector = view.u32(at + 2);
                entry.size = view.u32(at + 10);
                entry.is_dir = (view.u8(at + 25) & 2) != 0;
                entries.push_back(std::move(entry));
            }
        }
        at += length;
    }
    return entries;
}

std::optional<Iso9660::Entry> Iso9660::find(std::string_view path) const {
    Entry current = root_;
    for (std::string_view part : split(path, '/')) {
        if (part.empty()) continue;
        // Tested when a further part remains, so a file in mid-path finds nothing, while a file as
        // the last part is returned.
        if (!current.is_dir) return std::nullopt;
        bool found = false;
        for (Entry& entry : read_dir(current.sector, current.size)) {
            if (same_ignoring_case(entry.name, part)) {
                current = std::move(entry);
                found = true;
                break;
            }
        }
        if (!found) return std::nullopt;
    }
    return current;
}

std::vector<Iso9660::Entry> Iso9660::list(std::string_view path) const {
    if (path.empty()) return read_dir(root_.sector, root_.size);
    auto entry = find(path);
    if (!entry || !entry->is_dir) return {};
    return read_dir(entry->sector, entry->size);
}

std::vector<std::uint8_t> Iso9660::read(const Entry& entry) const {
    // The entry must come from this file system: its sector is counted from start_, so another
    // layer's entry would read the wrong place.
    auto offset = sector_offset(start_, entry.sector);
    if (!offset) throw FormatError("read past end of " + reader_.path());
    return reader_.read_at(*offset, static_cast<std::size_t>(entry.size));
}

std::vector<std::unique_ptr<Iso9660>> iso_layers(Reader& reader) {
    std::vector<std::unique_ptr<Iso9660>> layers;
    layers.push_back(std::make_unique<Iso9660>(reader, 0));
    std::uint64_t n = layers.front()->volume_bytes() / Iso9660::kSectorBytes;
    if (n < kFirstProbeVolume) return layers;

    const std::uint64_t size = reader.size();
    // Each probe is where a descriptor may sit, 16 sectors into its file system. For n = 1,000 the
    // probes 1,000, 1,016 and 984 give starts of 984, 1,000 and 968; the first match wins.
    for (std::uint64_t probe : {n, n + Iso9660::kDescriptorSector, n - Iso9660::kDescriptorSector}) {
        auto offset = sector_offset(probe, 0);
        if (!offset || *offset > size || size - *offset < Iso9660::kSectorBytes) continue;
        if (!is_primary_descriptor(reader.read_at(*offset, 6))) continue;
        layers.push_back(std::make_unique<Iso9660>(reader, probe - Iso9660::kDescriptorSector));
        break;
    }
    return layers;
}

namespace {

// A size in the unit that shows its figures: bytes, KB, MB or GB (of 1,000).
std::string size_text(std::uint64_t bytes) {
    char text[48];
    const double b = static_cast<double>(bytes);
    // The limits sit where rounding would reach the next unit: 999,949 bytes print as "999.9 KB"
    // and 999,950 as "1.0 MB", and 999,950,000 bytes print as "1.00 GB".
    if (bytes < 1000)
        std::snprintf(text, sizeof text, "%llu %s", static_cast<unsigned long long>(bytes), bytes == 1 ? "byte" : "bytes");
    else if (bytes < 999950) // below what rounds to 1000.0 KB
        std::snprintf(text, sizeof text, "%.1f KB", b / 1e3);
    else if (bytes < 999950000)
        std::snprintf(text, sizeof text, "%.1f MB", b / 1e6);
    else
        std::snprintf(text, sizeof text, "%.2f GB", b / 1e9);
    return text;
}

std::string incomplete_text(const char* what, std::uint64_t actual, std::uint64_t expected, bool exact) {
    if (actual >= expected) return {};
    return std::string("This ") + what + " image is incomplete (" + size_text(actual) + " of " +
           (exact ? "" : "at least ") + size_text(expected) + "). Make the image again from your disc.";
}

} // namespace

std::string incomplete_image(std::uint64_t actual, std::uint64_t expected) {
    return incomplete_text("disc", actual, expected, true);
}

std::string incomplete_chd(std::uint64_t actual, std::uint64_t expected, bool exact) {
    return incomplete_text("CHD", actual, expected, exact);
}

} // namespace torv
