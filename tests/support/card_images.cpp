/*
 * Writes memory-card images, .psu exports and icon files field by field. In CardImage, writes
 * after construction pass through put, which uses at to turn a cluster and offset into an image
 * position and so steps over spare areas. Table entries and data are set separately: set_fat and
 * chain write only the table, put_data only the contents, and directory does both. Relative
 * clusters count from kOffset, absolute ones from the start of the card.
 */
#include "tests/support/card_images.h"

#include "engine/base/bytes.h"

#include <algorithm>
#include <cstring>

namespace kelv::test {
namespace {

void le16(std::uint8_t* p, std::uint16_t v) { torv::put_le16_at({p, 2}, 0, v); }
void le32(std::uint8_t* p, std::uint32_t v) { torv::put_le32_at({p, 4}, 0, v); }
void append32(std::vector<std::uint8_t>& out, std::uint32_t v) { torv::put_u32(out, v); }
void append16(std::vector<std::uint8_t>& out, std::uint16_t v) { torv::put_u16(out, v); }

void put_clock(std::uint8_t* p, const CardClock& c) {
    p[0] = 0;
    p[1] = c.seconds;
    p[2] = c.minutes;
    p[3] = c.hours;
    p[4] = c.day;
    p[5] = c.month;
    le16(p + 6, c.year);
}

} // namespace

// Both time fields, at 8 and 24, get the same clock. A name is cut at 32 bytes, and one that long
// has no zero inside that span.
std::vector<std::uint8_t> card_entry(std::uint16_t mode, std::uint32_t length, std::uint32_t cluster,
                                     const std::string& name, CardClock modified) {
    std::vector<std::uint8_t> e(512, 0);
    le16(e.data(), mode);
    le32(e.data() + 4, length);
    put_clock(e.data() + 8, modified);
    le32(e.data() + 16, cluster);
    put_clock(e.data() + 24, modified);
    std::memcpy(e.data() + 64, name.data(), std::min<std::size_t>(name.size(), 32));
    return e;
}

// Both sizes hold 16,384 pages, two for each of 8,192 clusters; a page takes 528 bytes with its
// spare area and 512 without.
CardImage::CardImage(bool spare) : bytes_(spare ? 8650752 : 8388608, 0xFF), stride_(spare ? 528 : 512) {
    std::vector<std::uint8_t> super(512, 0);
    std::memcpy(super.data(), "Sony PS2 Memory Card Format ", 28);
    std::memcpy(super.data() + 28, "1.2.0.0", 7);
    le16(super.data() + 40, 512);
    le16(super.data() + 42, 2);
    le16(super.data() + 44, 16);
    le32(super.data() + 48, 8192);
    le32(super.data() + 52, kOffset);
    le32(super.data() + 56, 8135);
    le32(super.data() + 60, 0);
    le32(super.data() + 80, 8);
    put(0, 0, super);
    // 32 table clusters of 256 entries cover all 8,192 clusters and end at 40, just before
    // kOffset.
    for (std::uint32_t i = 0; i < 32; ++i) put_u32(8, 4 * i, 9 + i);
    for (std::uint32_t r = 0; r < 8192; ++r) set_fat(r, 0x7FFFFFFF);
}

// Cluster 1, offset 600 on a spare card is page 3, byte 88: 3 * 528 + 88 = 1672.
std::size_t CardImage::at(std::uint32_t absolute, std::size_t offset) const {
    return (2 * std::size_t{absolute} + offset / 512) * stride_ + offset % 512;
}

// Goes byte by byte because neighbouring pages may be split by spare bytes. Data longer than a
// cluster runs on into the next absolute one, and a write past the image throws.
void CardImage::put(std::uint32_t absolute, std::size_t offset, std::span<const std::uint8_t> data) {
    for (std::size_t i = 0; i < data.size(); ++i) {
        const std::size_t in_data = offset + i;
        bytes_.at(at(absolute + static_cast<std::uint32_t>(in_data / 1024), in_data % 1024)) = data[i];
    }
}

void CardImage::put_u32(std::uint32_t absolute, std::size_t offset, std::uint32_t value) {
    std::uint8_t word[4];
    le32(word, value);
    put(absolute, offset, word);
}

void CardImage::put_data(std::uint32_t relative, std::span<const std::uint8_t> data) { put(relative + kOffset, 0, data); }

// Entry 300 lies in cluster 10 at byte 176.
void CardImage::set_fat(std::uint32_t relative, std::uint32_t value) {
    put_u32(9 + relative / 256, 4 * (relative % 256), value);
}

// The top bit marks a linked cluster: {0, 5} sets entry 0 to 0x80000005 and entry 5 to 0xFFFFFFFF.
void CardImage::chain(const std::vector<std::uint32_t>& clusters) {
    for (std::size_t i = 0; i < clusters.size(); ++i)
        set_fat(clusters[i], i + 1 < clusters.size() ? (clusters[i + 1] | 0x80000000u) : 0xFFFFFFFFu);
}

// Entry 3 goes to the second cluster at byte 512; too few clusters for the entries throws. Lengths
// inside the entries are left as the caller made them.
void CardImage::directory(const std::vector<std::uint32_t>& clusters,
                          const std::vector<std::vector<std::uint8_t>>& entries) {
    chain(clusters);
    for (std::size_t i = 0; i < entries.size(); ++i) put(clusters.at(i / 2) + kOffset, (i % 2) * 512, entries[i]);
}

// An incomplete last page is dropped.
std::vector<std::uint8_t> bare_card(std::span<const std::uint8_t> spare) {
    std::vector<std::uint8_t> out;
    out.reserve(spare.size() / 528 * 512);
    for (std::size_t p = 0; p + 528 <= spare.size(); p += 528) out.insert(out.end(), spare.begin() + p, spare.begin() + p + 512);
    return out;
}

std::vector<std::uint8_t> psu_image(const std::string& folder, const std::vector<PsuFile>& files, CardClock modified,
                                    std::uint8_t pad) {
    std::vector<std::uint8_t> out = card_entry(0x8427, static_cast<std::uint32_t>(files.size() + 2), 0, folder, modified);
    const auto dot = card_entry(0x8427, 0, 0, ".", modified);
    const auto dotdot = card_entry(0xA426, 0, 0, "..", modified);
    out.insert(out.end(), dot.begin(), dot.end());
    out.insert(out.end(), dotdot.begin(), dotdot.end());
    for (const PsuFile& f : files) {
        const auto e = card_entry(0x8497, static_cast<std::uint32_t>(f.bytes.size()), 0, f.name, modified);
        out.insert(out.end(), e.begin(), e.end());
        out.insert(out.end(), f.bytes.begin(), f.bytes.end());
        // 1,500 bytes get 548 of padding; the outer remainder keeps an exact multiple of 1,024
        // from gaining a whole extra block.
        out.resize(out.size() + (1024 - f.bytes.size() % 1024) % 1024, pad);
    }
    return out;
}

std::vector<std::uint8_t> icon_file(std::uint32_t shapes, std::uint32_t vertices,
                                    const std::vector<std::uint32_t>& frame_keys, bool compressed,
                                    const std::vector<std::uint8_t>& texture) {
    std::vector<std::uint8_t> out;
    append32(out, 0x00010000);
    append32(out, shapes);
    append32(out, compressed ? 0x0F : 0x07);
    append32(out, 0x3F800000);
    append32(out, vertices);
    // Each vertex takes 8 bytes per shape plus 16 shared ones, so 3 vertices with 2 shapes fill 96
    // bytes.
    out.resize(out.size() + std::size_t{vertices} * (std::size_t{shapes} * 8 + 16), 0x11);
    append32(out, 1);
    append32(out, 0x3F800000);
    append32(out, 0x3F800000);
    append32(out, 0);
    append32(out, static_cast<std::uint32_t>(frame_keys.size()));
    for (std::size_t f = 0; f < frame_keys.size(); ++f) {
        append32(out, static_cast<std::uint32_t>(f));
        append32(out, frame_keys[f]);
        out.resize(out.size() + 8 * std::size_t{frame_keys[f]}, 0x22);
    }
    // Only compressed textures carry a length word in front; raw pixels follow the frames
    // directly.
    if (compressed) append32(out, static_cast<std::uint32_t>(texture.size()));
    out.insert(out.end(), texture.begin(), texture.end());
    return out;
}

std::vector<std::uint8_t> flat_texture(std::uint16_t pixel) {
    std::vector<std::uint8_t> out;
    out.reserve(2 * 16384);
    for (int i = 0; i < 16384; ++i) append16(out, pixel);
    return out;
}

} // namespace kelv::test
