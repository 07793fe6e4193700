#pragma once

// Hand-laid console memory-card images, .psu exports and console icon files for the save
// tests and the fuzz seeds. The card is written field by field from the card's layout (not
// through the reader's or builder's routines), so hostile shapes are easy: any FAT entry, any
// chain, any directory length.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace kelv::test {

// The eight time bytes of a card entry (Japan time).
struct CardClock {
    std::uint8_t seconds = 0, minutes = 0, hours = 0, day = 1, month = 1;
    std::uint16_t year = 2005;
};

// One 512-byte directory entry.
std::vector<std::uint8_t> card_entry(std::uint16_t mode, std::uint32_t length, std::uint32_t cluster,
                                     const std::string& name, CardClock modified = {});

// A formatted card: superblock (allocation offset 41, root at relative 0, indirect list entry
// 0 = cluster 8), cluster 8 naming FAT clusters 9..40, every table entry free, data 0xFF.
class CardImage {
public:
    static constexpr std::uint32_t kOffset = 41;

    explicit CardImage(bool spare = false);

    std::vector<std::uint8_t>& bytes() { return bytes_; }
    std::size_t stride() const { return stride_; }

    // Byte offset in the image of a byte of an absolute cluster's data.
    std::size_t at(std::uint32_t absolute, std::size_t offset) const;
    void put(std::uint32_t absolute, std::size_t offset, std::span<const std::uint8_t> data);
    void put_u32(std::uint32_t absolute, std::size_t offset, std::uint32_t value);
    // Data into relative clusters from `relative` on (consecutive clusters).
    void put_data(std::uint32_t relative, std::span<const std::uint8_t> data);

    void set_fat(std::uint32_t relative, std::uint32_t value);
    // Links the relative clusters in order and ends the chain at the last.
    void chain(const std::vector<std::uint32_t>& clusters);
    // A directory of the entries written over the chain's clusters (entries 2 per cluster).
    void directory(const std::vector<std::uint32_t>& clusters, const std::vector<std::vector<std::uint8_t>>& entries);

private:
    std::vector<std::uint8_t> bytes_;
    std::size_t stride_;
};

// A spare image with its spare areas removed.
std::vector<std::uint8_t> bare_card(std::span<const std::uint8_t> spare);

struct PsuFile {
    std::string name;
    std::vector<std::uint8_t> bytes;
};
// A .psu of the folder: header, ".", "..", each file's entry and bytes padded with `pad` to
// 1,024; the header's length counts the entries.
std::vector<std::uint8_t> psu_image(const std::string& folder, const std::vector<PsuFile>& files,
                                    CardClock modified = {}, std::uint8_t pad = 0);

// A console icon of `shapes` shapes and `vertices` vertices, frames of the given key counts
// and a texture: raw 16-bit pixels, or when `compressed` the run-length code bytes as given.
std::vector<std::uint8_t> icon_file(std::uint32_t shapes, std::uint32_t vertices,
                                    const std::vector<std::uint32_t>& frame_keys, bool compressed,
                                    const std::vector<std::uint8_t>& texture);
// A raw texture of 16,384 pixels of one value.
std::vector<std::uint8_t> flat_texture(std::uint16_t pixel);

} // namespace kelv::test
