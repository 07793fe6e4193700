/*
 * Replaces the contents of one file inside a memory card image, in a copy, without moving or
 * resizing anything. The superblock gives the layout, the root directory leads to the folder, the
 * folder to the file, and the file's cluster chain to the pages to overwrite. Lookups go through a
 * bounds-checked reader over the original image, so damaged numbers end in a refusal with a
 * reason. Because the new bytes must have the old length, directory entries and the allocation
 * table stay as they are.
 */
#include "game/save/card_rewrite.h"

#include "engine/base/bytes.h"
#include "engine/saves/memory_card.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstring>

namespace kelv::save {

namespace ps2 = torv::ps2;

namespace {

// Returns false so that callers can write `return refuse(...), std::nullopt`: the comma runs the
// call first and then yields the empty answer.
bool refuse(std::string* why, std::string text) {
    if (why) *why = std::move(text);
    return false;
}

void page_ecc(std::span<const std::uint8_t, ps2::kPageBytes> page, std::span<std::uint8_t, 12> ecc) {
    ps2::page_ecc(page, ecc);
}

// The image's pages and clusters, read without throwing: every read is checked against the
// image and a miss answers nothing.
class Card {
public:
    // Keeps a view of the image and no copy, so the image must outlive the object. The stride is
    // the distance between page starts, spare bytes included; a partial page at the end is not
    // counted.
    Card(std::span<const std::uint8_t> image, std::size_t stride)
        : image_(image), stride_(stride), pages_(image.size() / stride) {}

    std::size_t page_at(std::size_t page) const { return page * stride_; }
    bool has_page(std::uint64_t page) const { return page < pages_; }

    std::optional<std::uint32_t> u32(std::uint64_t page, std::size_t offset) const {
        // Also refuses a word that would cross the page end, where spare bytes or the next page
        // would be read as data.
        if (!has_page(page) || offset + 4 > ps2::kPageBytes) return std::nullopt;
        return torv::ByteView(image_).u32(page * stride_ + offset);
    }
    // A u32 at byte offset o of cluster c (pages 2c and 2c + 1).
    std::optional<std::uint32_t> cluster_u32(std::uint64_t cluster, std::size_t o) const {
        // The offset picks the page within the cluster: with 512-byte pages, offset 516 is byte 4
        // of the second page.
        return u32(2 * cluster + o / ps2::kPageBytes, o % ps2::kPageBytes);
    }
    std::uint32_t clusters() const { return static_cast<std::uint32_t>(pages_ / 2); }

    // The chain from relative cluster r, as absolute clusters, until it covers n bytes; it
    // stops early at anything out of range.
    std::vector<std::uint32_t> chain(std::uint32_t r, std::uint64_t n, std::uint32_t alloc,
                                     std::span<const std::uint32_t, 32> indirect) const {
        std::vector<std::uint32_t> list;
        if (n == 0) return list;
        const std::uint64_t count = clusters();
        for (;;) {
            // Added in 64 bits, so a large r cannot wrap round to a small, valid-looking cluster.
            const std::uint64_t a = std::uint64_t{r} + alloc;
            if (a >= count) break;
            list.push_back(static_cast<std::uint32_t>(a));
            // 0x1FFFFF / 65536 is 31, the last slot of the 32 in `indirect`; anything larger would
            // index past it.
            if (r > 0x1FFFFF) break;
            const std::uint64_t i = indirect[r / 65536];
            if (i >= count) break;
            // The table is reached in two steps. For r = 70000, indirect[1] names a cluster, its
            // word 17 (70000 / 256 = 273, less 256) names a table cluster, and word 112 there
            // (70000 % 256) is the entry for r.
            const auto f = cluster_u32(i, (r / 256 % 256) * 4);
            if (!f || *f >= count) break;
            if (list.size() * ps2::kClusterBytes >= n) break;
            const auto e = cluster_u32(*f, (r % 256) * 4);
            // An entry leads on when its top bit is set and it is not all ones; the low 31 bits
            // are then the next relative cluster.
            if (!e || !(*e & 0x80000000u) || *e == 0xFFFFFFFFu) break;
            r = *e & 0x7FFFFFFFu;
            // A chain longer than the card has clusters must repeat itself, so this ends a loop
            // that a large n would keep going.
            if (list.size() > count) break;
        }
        return list;
    }

    struct Found {
        std::uint32_t cluster = 0;
        std::uint32_t length = 0;
    };
    // The entry named `name` with the mode bit among the m entries of the directory whose
    // cluster list is `list`.
    std::optional<Found> find(const std::vector<std::uint32_t>& list, std::uint32_t m, const std::string& name,
                              std::uint16_t bit) const {
        for (std::uint32_t i = 0; i < m; ++i) {
            // Each page holds one entry and each cluster two: entry 5 is in the second page of
            // list[2]. A list cut short ends the search instead of reading past it.
            if (i / 2 >= list.size()) break;
            const std::uint64_t page = 2 * std::uint64_t{list[i / 2]} + i % 2;
            if (!has_page(page)) break;
            const auto entry = image_.subspan(page * stride_, ps2::kEntryBytes);
            const std::uint16_t mode = torv::ByteView(entry).u16(0);
            // Entries without the exists bit are passed over even if their name matches, and the
            // first match wins.
            if (!(mode & ps2::kModeExists) || !(mode & bit)) continue;
            if (ps2::entry_name(entry) != name) continue;
            return Found{torv::ByteView(entry).u32(16), torv::ByteView(entry).u32(4)};
        }
        return std::nullopt;
    }

private:
    std::span<const std::uint8_t> image_;
    std::size_t stride_;
    std::size_t pages_;
};

} // namespace

std::optional<std::vector<std::uint8_t>> replace_in_card(std::span<const std::uint8_t> image, const std::string& folder,
                                                         const std::string& file, std::span<const std::uint8_t> bytes,
                                                         std::string* why) {
    if (!ps2::is_card_image(image)) return refuse(why, "not a memory card image"), std::nullopt;
    const std::size_t stride = image.size() == ps2::kCardSpareSize ? ps2::kPageBytes + ps2::kSpareBytes : ps2::kPageBytes;
    const torv::ByteView super(image.first(ps2::kPageBytes));
    // The page arithmetic here is built on two pages to a cluster, so any other layout is refused
    // before a cluster is looked up.
    if (super.u16(40) != ps2::kPageBytes || super.u16(42) != 2) return refuse(why, "a card of another layout"), std::nullopt;
    const Card card(image, stride);
    const std::uint32_t alloc = super.u32(52);
    const std::uint32_t root_cluster = super.u32(60);
    std::array<std::uint32_t, 32> indirect{};
    for (std::size_t i = 0; i < indirect.size(); ++i) indirect[i] = super.u32(80 + 4 * i);

    // The root's length is not known yet. Asking for one entry's worth gives its first cluster,
    // whose first entry holds the length; the chain is then walked again for the full directory.
    const auto root = card.chain(root_cluster, ps2::kEntryBytes, alloc, indirect);
    if (root.empty()) return refuse(why, "the card's directory does not read"), std::nullopt;
    const auto root_length = card.u32(2 * std::uint64_t{root[0]}, 4);
    const std::string no_folder = "the card holds no " + folder;
    // The length comes from the image, so it is limited before it sizes the walk and the search.
    if (!root_length || *root_length > ps2::kMaxDirEntries) return refuse(why, no_folder), std::nullopt;
    const auto root_list = card.chain(root_cluster, std::uint64_t{*root_length} * ps2::kEntryBytes, alloc, indirect);
    const auto dir = card.find(root_list, *root_length, folder, ps2::kModeFolder);
    if (!dir || dir->length > ps2::kMaxDirEntries) return refuse(why, no_folder), std::nullopt;
    const auto dir_list = card.chain(dir->cluster, std::uint64_t{dir->length} * ps2::kEntryBytes, alloc, indirect);
    const auto entry = card.find(dir_list, dir->length, file, ps2::kModeFile);
    if (!entry) return refuse(why, folder + " holds no " + file), std::nullopt;
    // Equal length is what lets the data go into the file's present clusters.
    if (entry->length != bytes.size()) return refuse(why, file + " has another length on the card"), std::nullopt;
    const auto list = card.chain(entry->cluster, entry->length, alloc, indirect);
    // Rounds up to whole clusters: 2500 bytes need (2500 + 1023) / 1024 = 3. The loop below
    // indexes the list unchecked and depends on this test. An empty file needs none and gives back
    // a plain copy.
    if (list.size() < (std::uint64_t{entry->length} + ps2::kClusterBytes - 1) / ps2::kClusterBytes)
        return refuse(why, "the card's list of " + file + " ends early"), std::nullopt;

    std::vector<std::uint8_t> out(image.begin(), image.end());
    for (std::size_t o = 0; o < bytes.size(); o += ps2::kPageBytes) {
        // For o = 1536 this is the second page of list[1]: 1536 / 1024 = 1 and 1536 / 512 = 3,
        // which is odd.
        const std::uint64_t page = 2 * std::uint64_t{list[o / ps2::kClusterBytes]} + (o / ps2::kPageBytes) % 2;
        const std::size_t piece = std::min(ps2::kPageBytes, bytes.size() - o);
        std::uint8_t* data = out.data() + page * stride;
        // A page whose bytes already match is left alone, including its spare bytes.
        if (std::memcmp(data, bytes.data() + o, piece) == 0) continue;
        std::memcpy(data, bytes.data() + o, piece);
        // The code covers the whole page, so it is computed after the copy; when the last piece is
        // short, the old bytes behind it count too. Images without spare bytes have no place for
        // it.
        if (stride != ps2::kPageBytes)
            page_ecc(std::span<const std::uint8_t, ps2::kPageBytes>(data, ps2::kPageBytes),
                     std::span<std::uint8_t, 12>(data + ps2::kPageBytes, 12));
    }
    return out;
}

} // namespace kelv::save
