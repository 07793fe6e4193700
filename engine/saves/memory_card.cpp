/*
 * Reads save folders out of a memory card image and builds a new image from such folders. Reading
 * checks the size and magic, then follows cluster chains through the allocation table from the
 * root directory to each folder and its files. Building hands out clusters in order, fills in
 * directories once their contents have been placed, and writes the superblock and table last. The
 * finished data is then spread into pages with spare areas that carry error-correcting codes. Bad
 * input in either direction raises FormatError.
 */
#include "engine/saves/memory_card.h"

#include "engine/base/bytes.h"
#include "engine/base/civil_date.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <string_view>

namespace torv::ps2 {
namespace {

constexpr std::string_view kMagic = "Sony PS2 Memory Card Format ";
constexpr std::uint32_t kFree = 0x7FFFFFFF;
constexpr std::uint32_t kChainEnd = 0xFFFFFFFF;
// 32 indirect entries times 256 times 256 gives 0x200000 reachable clusters, so this is the
// highest index that stays inside the indirect array.
constexpr std::uint32_t kMaxRelative = 0x1FFFFF;
constexpr std::uint32_t kFatPerCluster = 256;
constexpr std::size_t kPages = kCardBareSize / kPageBytes;
constexpr std::size_t kPagesPerBlock = 16;
constexpr std::size_t kClustersPerBlock = 8;
// Everything a card can hold: directories and files together never read more.
constexpr std::uint64_t kReadBudget = std::uint64_t{kAllocClusters} * kClusterBytes;

std::int64_t now_seconds() {
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

void store16(std::uint8_t* p, std::uint16_t v) { put_le16_at({p, 2}, 0, v); }
void store32(std::uint8_t* p, std::uint32_t v) { put_le32_at({p, 4}, 0, v); }

// Eight time bytes: unused 0, seconds, minutes, hours, day, month, u16 year.
void put_time(std::uint8_t* p, std::int64_t unix_seconds) {
    const std::int64_t local = unix_seconds + kCardZone;
    // Division truncates toward zero, so negative times are shifted first to round down. For local
    // time -1 this gives day -1 and a rest of 86399, which is 23:59:59 of the day before.
    const std::int64_t days = (local >= 0 ? local : local - 86399) / 86400;
    const std::int64_t rest = local - days * 86400;
    const CivilDate c = civil_from_days(days);
    p[0] = 0;
    p[1] = static_cast<std::uint8_t>(rest % 60);
    p[2] = static_cast<std::uint8_t>(rest / 60 % 60);
    p[3] = static_cast<std::uint8_t>(rest / 3600);
    p[4] = static_cast<std::uint8_t>(c.day);
    p[5] = static_cast<std::uint8_t>(c.month);
    store16(p + 6, static_cast<std::uint16_t>(c.year));
}

struct EccTables {
    std::array<std::uint8_t, 256> column{};
    std::array<std::uint8_t, 256> parity{};
};

// Built on the first call and shared by all later ones.
const EccTables& ecc_tables() {
    static const EccTables tables = [] {
        EccTables t;
        auto odd = [](unsigned x) { return static_cast<std::uint8_t>(__builtin_popcount(x) & 1); };
        for (unsigned b = 0; b < 256; ++b) {
            t.parity[b] = odd(b);
            // Bits 0 to 2 hold the parity under three masks and bits 4 to 6 the parity under their
            // complements; bits 3 and 7 stay 0. For b = 0x01 the first three are odd, giving 0x07.
            t.column[b] = static_cast<std::uint8_t>(odd(b & 0x55) | odd(b & 0x33) << 1 | odd(b & 0x0F) << 2 |
                                                    odd(b & 0xAA) << 4 | odd(b & 0xCC) << 5 | odd(b & 0xF0) << 6);
        }
        return t;
    }();
    return tables;
}

// The image's clusters and table, as the reader sees them.
class CardView {
public:
    // Needs at least one page of image, which read_card ensures by calling is_card_image first.
    // Any size other than the spare one is taken as pages without spare bytes.
    explicit CardView(std::span<const std::uint8_t> image)
        : image_(image), stride_(image.size() == kCardSpareSize ? kPageBytes + kSpareBytes : kPageBytes),
          clusters_(image.size() / stride_ / 2) {
        const ByteView super(image.first(kPageBytes));
        if (super.u16(40) != kPageBytes || super.u16(42) != 2) throw FormatError("memory card: unsupported page layout");
        // The superblock may not claim more clusters than the image really holds.
        if (clusters_ < super.u32(48)) throw FormatError("memory card: bad superblock");
        alloc_offset_ = super.u32(52);
        root_ = super.u32(60);
        for (std::size_t i = 0; i < indirect_.size(); ++i) indirect_[i] = super.u32(80 + 4 * i);
    }

    std::uint32_t root() const { return root_; }

    // Exactly n bytes of the chain from relative cluster r, counted against the card's budget
    // unless `counted` is false.
    std::vector<std::uint8_t> chain(std::uint32_t r, std::uint64_t n, bool counted = true) {
        std::vector<std::uint8_t> out;
        if (n == 0) return out;
        out.reserve(static_cast<std::size_t>(n));
        for (std::uint64_t step = 0;; ++step) {
            // A chain without a loop cannot visit more clusters than the image has, so going past
            // that number proves a loop.
            if (step > clusters_) throw FormatError("memory card: FAT loop");
            // Links and table lookups use relative numbers, while the data is found by absolute
            // ones.
            const std::uint32_t absolute = r + alloc_offset_;
            append_cluster(out, absolute, n);
            // Leaves before the table is consulted, so the entry of the last cluster needed is not
            // examined.
            if (out.size() >= n) break;
            const std::uint32_t entry = fat_entry(r);
            // A link has its top bit set and the next relative cluster in the low 31 bits. Both a
            // free entry and the end mark mean that the chain stops before n bytes were found.
            if ((entry & 0x80000000u) == 0 || entry == kChainEnd) throw FormatError("memory card: chain ends early");
            r = entry & 0x7FFFFFFFu;
        }
        if (counted) read_ += n;
        // The total runs across calls, so directory entries that share the same clusters are
        // charged each time and cannot multiply the output without limit.
        if (read_ > kReadBudget) throw FormatError("memory card: bad file size");
        return out;
    }

private:
    void check(std::uint32_t cluster) const {
        if (cluster >= clusters_) throw FormatError("memory card: cluster out of range");
    }
    // Appends up to 1,024 bytes of the cluster, never past n in all.
    void append_cluster(std::vector<std::uint8_t>& out, std::uint32_t cluster, std::uint64_t n) const {
        check(cluster);
        // Copied page by page because spare bytes may lie between the two halves of a cluster.
        for (std::size_t page = 0; page < 2 && out.size() < n; ++page) {
            const std::size_t at = (2 * std::size_t{cluster} + page) * stride_;
            const std::size_t take = static_cast<std::size_t>(std::min<std::uint64_t>(kPageBytes, n - out.size()));
            out.insert(out.end(), image_.begin() + static_cast<std::ptrdiff_t>(at),
                       image_.begin() + static_cast<std::ptrdiff_t>(at + take));
        }
    }
    std::uint32_t word(std::uint32_t cluster, std::uint32_t index) const {
        check(cluster);
        const std::size_t in_cluster = std::size_t{index} * 4;
        // Word 200 starts at byte 800 of the cluster, which is byte 288 of its second page; the
        // stride then skips any spare bytes.
        const std::size_t at = (2 * std::size_t{cluster} + in_cluster / kPageBytes) * stride_ + in_cluster % kPageBytes;
        return ByteView(image_).u32(at);
    }
    // Two lookups lead to the entry: the indirect cluster names a table cluster, which holds the
    // link. For r = 70000 that is indirect entry 1, word 17 there, then word 112 of the table
    // cluster.
    std::uint32_t fat_entry(std::uint32_t r) const {
        if (r > kMaxRelative) throw FormatError("memory card: FAT out of range");
        const std::uint32_t indirect = indirect_[r / (kFatPerCluster * kFatPerCluster)];
        const std::uint32_t fat = word(indirect, (r / kFatPerCluster) % kFatPerCluster);
        return word(fat, r % kFatPerCluster);
    }

    // Not owned: the image must outlive the view.
    std::span<const std::uint8_t> image_;
    std::size_t stride_;
    // Counted from the image size and not from the superblock, so range checks hold for the actual
    // buffer.
    std::uint64_t clusters_;
    std::uint32_t alloc_offset_ = 0;
    std::uint32_t root_ = 0;
    std::array<std::uint32_t, 32> indirect_{};
    std::uint64_t read_ = 0;
};

std::span<const std::uint8_t> entry_at(const std::vector<std::uint8_t>& dir, std::size_t index) {
    return std::span<const std::uint8_t>(dir).subspan(index * kEntryBytes, kEntryBytes);
}

bool has_mode(std::span<const std::uint8_t> entry, std::uint16_t bits) {
    // The exists bit is required along with the wanted bits, so an entry that lacks it is skipped
    // whatever its type.
    return (ByteView(entry).u16(0) & (kModeExists | bits)) == (kModeExists | bits);
}

// The builder's plain data area, its table and its next free cluster.
class CardLayout {
public:
    // Table entries past the allocatable clusters are marked as chain ends, not as free.
    CardLayout() : area_(kCardBareSize, 0xFF), fat_(kCardClusters, kFree) {
        std::fill(fat_.begin() + kAllocClusters, fat_.end(), kChainEnd);
    }

    std::uint32_t used() const { return next_; }

    // Takes `count` clusters from the next free one as a chain; the first relative cluster.
    std::uint32_t take(std::uint64_t count) {
        // Written as a subtraction so that a huge count cannot overflow a sum; next_ never passes
        // kAllocClusters, so the difference does not wrap.
        if (count > kAllocClusters - next_) throw FormatError("memory card: saves do not fit");
        const std::uint32_t first = next_;
        const auto n = static_cast<std::uint32_t>(count);
        // With next_ at 5, taking 3 stores 0x80000006, 0x80000007 and the end mark in entries 5 to
        // 7, returns 5 and leaves next_ at 8.
        for (std::uint32_t j = 0; j + 1 < n; ++j) fat_[first + j] = (first + j + 1) | 0x80000000u;
        if (n > 0) fat_[first + n - 1] = kChainEnd;
        next_ += n;
        return first;
    }
    // One straight copy is enough because take hands out neighbouring clusters. The caller must
    // have taken enough of them for the bytes; the unused end of the last one keeps its 0xFF fill.
    void copy_to(std::uint32_t relative, std::span<const std::uint8_t> bytes) {
        std::copy(bytes.begin(), bytes.end(), cluster(relative + kAllocOffset));
    }

    std::vector<std::uint8_t>::iterator cluster(std::size_t absolute) {
        return area_.begin() + static_cast<std::ptrdiff_t>(absolute * kClusterBytes);
    }
    const std::vector<std::uint8_t>& area() const { return area_; }

    // Must run after the last take, since it copies the table as it stands at that moment.
    void write_fixed() {
        std::uint8_t* s = &*cluster(0);
        std::fill_n(s, 380, std::uint8_t{0});
        std::memcpy(s, kMagic.data(), kMagic.size());
        std::memcpy(s + 28, "1.2.0.0", 7);
        store16(s + 40, kPageBytes);
        store16(s + 42, 2);
        store16(s + 44, kPagesPerBlock);
        store16(s + 46, 0xFF00);
        store32(s + 48, kCardClusters);
        store32(s + 52, kAllocOffset);
        store32(s + 56, kAllocClusters);
        store32(s + 60, 0);
        store32(s + 64, 1023);
        store32(s + 68, 1022);
        store32(s + 80, 8);
        for (int i = 0; i < 32; ++i) store32(s + 208 + 4 * i, 0xFFFFFFFF);
        s[336] = 2;
        s[337] = 0x2B;
        store32(s + 340, kClusterBytes);
        store32(s + 344, kFatPerCluster);
        store32(s + 348, kClustersPerBlock);
        store32(s + 352, 0xFFFFFFFF);
        store32(s + 368, 8001);
        std::uint8_t* indirect = &*cluster(8);
        // Table clusters 9 to 40 follow the indirect cluster directly, so the loop below can write
        // all entries in one run.
        for (std::uint32_t i = 0; i < 32; ++i) store32(indirect + 4 * i, 9 + i);
        std::uint8_t* table = &*cluster(9);
        for (std::size_t i = 0; i < fat_.size(); ++i) store32(table + 4 * i, fat_[i]);
    }

private:
    std::vector<std::uint8_t> area_;
    std::vector<std::uint32_t> fat_;
    std::uint32_t next_ = 0;
};

// Rounds up, with at least one cluster even for 0 bytes; 1,025 bytes need 2.
std::uint64_t clusters_for(std::uint64_t bytes) { return std::max<std::uint64_t>((bytes + kClusterBytes - 1) / kClusterBytes, 1); }

} // namespace

bool is_card_image(std::span<const std::uint8_t> bytes) {
    return (bytes.size() == kCardBareSize || bytes.size() == kCardSpareSize) && has_magic(bytes, kMagic);
}

std::vector<McDir> read_card(std::span<const std::uint8_t> image) {
    if (!is_card_image(image)) throw FormatError("memory card: not a formatted 8 MB card image");
    CardView card(image);
    // The directory's own first entry holds its length, so that entry is read ahead. It is not
    // charged to the budget because the full read below covers it again.
    const std::vector<std::uint8_t> head = card.chain(card.root(), kEntryBytes, false);
    const std::uint32_t root_length = ByteView(head).u32(4);
    if (root_length < 2 || root_length > kMaxDirEntries) throw FormatError("memory card: bad root directory");
    const std::vector<std::uint8_t> root = card.chain(card.root(), std::uint64_t{root_length} * kEntryBytes);
    std::vector<McDir> folders;
    // Entries 0 and 1 are the directory itself and its parent, so contents start at 2.
    for (std::size_t i = 2; i < root_length; ++i) {
        const auto entry = entry_at(root, i);
        if (!has_mode(entry, kModeFolder)) continue;
        McDir folder;
        folder.name = entry_name(entry);
        folder.modified = get_time(entry);
        const ByteView fields(entry);
        const std::uint32_t length = fields.u32(4);
        // Checked before the read because chain reserves memory for the whole length up front.
        if (length > kMaxDirEntries) throw FormatError("memory card: bad directory " + folder.name);
        const std::vector<std::uint8_t> dir = card.chain(fields.u32(16), std::uint64_t{length} * kEntryBytes);
        for (std::size_t j = 2; j < length; ++j) {
            const auto file_entry = entry_at(dir, j);
            if (!has_mode(file_entry, kModeFile)) continue;
            const ByteView file_fields(file_entry);
            const std::uint32_t size = file_fields.u32(4);
            // Limits what chain reserves for a file before any link has been followed.
            if (size > image.size()) throw FormatError("memory card: bad file size");
            folder.files.push_back({entry_name(file_entry), card.chain(file_fields.u32(16), size)});
        }
        folders.push_back(std::move(folder));
    }
    return folders;
}

std::vector<std::uint8_t> make_card(const std::vector<McDir>& folders, std::int64_t time) {
    // A time of 0 or less means the current time, taken once so that all folders without their own
    // time share the same stamp.
    const std::int64_t card_time = time > 0 ? time : now_seconds();
    CardLayout layout;
    const std::uint64_t root_bytes = (2 + std::uint64_t{folders.size()}) * kEntryBytes;
    if (root_bytes > std::uint64_t{kAllocClusters} * kClusterBytes) throw FormatError("memory card: saves do not fit");
    std::vector<std::uint8_t> root(static_cast<std::size_t>(root_bytes), 0);
    // The root is the first to take clusters, so it starts at relative cluster 0, the root
    // position that write_fixed stores in the superblock. Taking anything earlier would break that
    // match.
    const std::uint32_t root_cluster = layout.take(clusters_for(root_bytes));
    put_entry(root, 0, kModeDirWritten, static_cast<std::uint32_t>(2 + folders.size()), card_time, root_cluster, 0, ".");
    put_entry(root, kEntryBytes, kModeParentWritten, 0, card_time, root_cluster, 0, "..");
    for (std::size_t i = 0; i < folders.size(); ++i) {
        const McDir& folder = folders[i];
        if (!valid_name(folder.name)) throw FormatError("memory card: bad directory name");
        const std::int64_t stamp = folder.modified > 0 ? folder.modified : card_time;
        const std::uint64_t dir_bytes = (2 + std::uint64_t{folder.files.size()}) * kEntryBytes;
        // Tested before the directory buffer is allocated, so an oversized folder fails without
        // claiming the memory.
        if (dir_bytes > std::uint64_t{kAllocClusters} * kClusterBytes) throw FormatError("memory card: saves do not fit");
        const std::uint32_t first = layout.take(clusters_for(dir_bytes));
        std::vector<std::uint8_t> dir(static_cast<std::size_t>(dir_bytes), 0);
        // A folder's "." entry records its own position in the root directory: the first folder
        // has index 2.
        put_entry(dir, 0, kModeDirWritten, 0, stamp, 0, static_cast<std::uint32_t>(i + 2), ".");
        put_entry(dir, kEntryBytes, kModeParentWritten, 0, stamp, 0, 0, "..");
        for (std::size_t j = 0; j < folder.files.size(); ++j) {
            const McFile& file = folder.files[j];
            if (!valid_name(file.name)) throw FormatError("memory card: bad file name");
            // An empty file takes no cluster. The 0 stored for it is never followed on reading,
            // because chain returns at once for a length of 0.
            std::uint32_t cluster = 0;
            if (!file.bytes.empty()) {
                cluster = layout.take((file.bytes.size() + kClusterBytes - 1) / kClusterBytes);
                layout.copy_to(cluster, file.bytes);
            }
            put_entry(dir, (j + 2) * kEntryBytes, kModeFileWritten, static_cast<std::uint32_t>(file.bytes.size()), stamp,
                      cluster, 0, file.name);
        }
        // The directory's clusters were taken before those of its files, but its bytes are copied
        // only now that each entry knows its first cluster. The root waits for the folders in the
        // same way.
        layout.copy_to(first, dir);
        put_entry(root, (i + 2) * kEntryBytes, kModeDirWritten, static_cast<std::uint32_t>(2 + folder.files.size()),
                  stamp, first, 0, folder.name);
    }
    layout.copy_to(root_cluster, root);
    layout.write_fixed();

    std::vector<std::uint8_t> image(kCardSpareSize, 0xFF);
    const std::vector<std::uint8_t>& area = layout.area();
    // Spreads the plain pages out to the longer stride, leaving a 0xFF gap after each for the
    // spare bytes.
    for (std::size_t p = 0; p < kPages; ++p)
        std::copy_n(area.begin() + static_cast<std::ptrdiff_t>(p * kPageBytes), kPageBytes,
                    image.begin() + static_cast<std::ptrdiff_t>(p * (kPageBytes + kSpareBytes)));
    // Codes are written for whole blocks up to the one with the last used cluster; later pages
    // keep their 0xFF spare bytes. If that cluster is 50, it lies in block 6, so pages 0 to 111
    // get codes.
    const std::size_t last_block = (layout.used() + kAllocOffset - 1) / kClustersPerBlock;
    for (std::size_t p = 0; p < (last_block + 1) * kPagesPerBlock; ++p) {
        std::uint8_t* spare = image.data() + p * (kPageBytes + kSpareBytes) + kPageBytes;
        page_ecc(std::span<const std::uint8_t, kPageBytes>(area.data() + p * kPageBytes, kPageBytes),
                 std::span<std::uint8_t, 12>(spare, 12));
        std::fill_n(spare + 12, 4, std::uint8_t{0});
    }
    return image;
}

std::string entry_name(std::span<const std::uint8_t> entry) { return ByteView(entry).text(64, 32); }

// Reads the second of the two times that put_entry writes and undoes its zone shift. A year before
// 1970 or a zero month or day gives 0, which make_card treats as no time given.
std::int64_t get_time(std::span<const std::uint8_t> entry) {
    const ByteView v(entry);
    v.need(0, 32);
    const std::uint16_t year = v.u16(30);
    const std::uint8_t month = v.u8(29), day = v.u8(28);
    if (year < 1970 || month == 0 || day == 0) return 0;
    // Months past 12 run into the next years, as the C library's conversion takes them.
    const std::int64_t y = year + (month - 1) / 12;
    // Month 14 of 2005 becomes month 2 of 2006.
    const std::int64_t m = (month - 1) % 12 + 1;
    // The day is added to the first of the month, so a day past the month's end runs on: 31 April
    // counts as 1 May.
    const std::int64_t days = days_from_civil(y, m, 1) + day - 1;
    return days * 86400 + v.u8(27) * 3600 + v.u8(26) * 60 + v.u8(25) - kCardZone;
}

// 31 characters leave room for a closing zero in the 32-byte name field. "." and ".." are refused
// because each directory uses them for its first two entries.
bool valid_name(const std::string& name) {
    return !name.empty() && name.size() <= 31 && name != "." && name != ".." && name.find('/') == std::string::npos &&
           name.find('\\') == std::string::npos;
}

void put_entry(std::span<std::uint8_t> buffer, std::size_t offset, std::uint16_t mode, std::uint32_t length,
               std::int64_t time, std::uint32_t cluster, std::uint32_t index, const std::string& name) {
    // The offset is compared first, so the subtraction cannot wrap below zero.
    if (offset > buffer.size() || buffer.size() - offset < kEntryBytes) throw FormatError(kReadPastEnd);
    std::uint8_t* e = buffer.data() + offset;
    // Clearing the whole entry first keeps old bytes out of the unset fields and ends a short name
    // with zeros.
    std::fill_n(e, kEntryBytes, std::uint8_t{0});
    const std::int64_t stamp = time > 0 ? time : now_seconds();
    store16(e, mode);
    store32(e + 4, length);
    put_time(e + 8, stamp);
    store32(e + 16, cluster);
    store32(e + 20, index);
    // Both time fields get the same stamp.
    put_time(e + 24, stamp);
    std::memcpy(e + 64, name.data(), std::min<std::size_t>(name.size(), 31));
}

// Each 128-byte quarter of the page yields three code bytes: one for bit columns and two for byte
// positions. A quarter of zeros gives 0x77, 0x7F, 0x7F.
void page_ecc(std::span<const std::uint8_t, kPageBytes> page, std::span<std::uint8_t, 12> ecc) {
    const EccTables& t = ecc_tables();
    for (std::size_t q = 0; q < 4; ++q) {
        // The first line parity takes ~i where the second takes i: the same XOR of indices,
        // complemented once more for each odd byte.
        std::uint8_t column = 0x77, indices = 0, odd = 0;
        const std::uint8_t* quarter = page.data() + 128 * q;
        for (unsigned i = 0; i < 128; ++i) {
            const std::uint8_t b = quarter[i];
            column ^= t.column[b];
            // The mask is 0xFF for a byte of odd parity and 0 otherwise, so only odd bytes add
            // their index.
            const auto mask = static_cast<std::uint8_t>(0u - t.parity[b]);
            indices ^= static_cast<std::uint8_t>(i) & mask;
            odd ^= t.parity[b];
        }
        const auto line1 = static_cast<std::uint8_t>(0x7F ^ indices);
        // With a single 0x01 at index 5, the column byte is 0x70, line1 is 0x7A, and line0 becomes
        // 0x85, stored as 0x05 once its top bit is dropped.
        const auto line0 = static_cast<std::uint8_t>(line1 ^ (odd ? 0xFF : 0));
        ecc[3 * q] = column;
        ecc[3 * q + 1] = line0 & 0x7F;
        ecc[3 * q + 2] = line1;
    }
}

} // namespace torv::ps2
