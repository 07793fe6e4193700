#pragma once

// The player's saved photos, films and slide show in one card folder, each photo or film a
// console-style save folder named by the card prefix, a kind letter ("P" photo, "F" film) and
// seven id letters:
//
//   <name>       the JPEG (kind 2) or the film (kind 3), scrambled with key 0
//   "thumbnail"  the 232-byte info record (photo_info.h) scrambled as kind 4: 256 bytes
//   "icon0.ico"  a save icon showing the photo in the top-left quarter of its texture
//   "icon.sys"   titled "PISTARO 4" and the save's title with its number, "[n]"
//
// A folder id holds the portrait flag in bit 0, random bits 1 to 31 and the number (the
// smallest from 0 that no folder of its kind uses, at most 998) from bit 32 on.
//
// The slide show is prefix + "LSTSLIDE" holding a plain file of that name, 3,264 bytes: up
// to 400 folder keys (u64, id in bits 0 to 55, kind letter in 56 to 63), a u16 count at
// 3200 (read as a u32), zeros; with the disc's "icon/VX4_Playlist_slide.ico" and "icon.sys".
//
// Results: no card folder NO_CARD, and a new photo or film under a prefix that is no product
// code NO_CARD too; a name that is no listed folder name of this card
// (the prefix must be a product code, the name the prefix, a letter and seven id letters)
// FILE_NOT_FOUND or no value; a folder or data file that cannot be written DEVICE_ERROR,
// whatever was written before it staying. Damaged files read as absent. The icon files'
// writes are not checked. Nothing throws.
//
// Threads: main thread (the folder ids draw from save_folder.h's `chance`).

#include "game/save/best_lap_save.h"
#include "game/save/photo_info.h"
#include "game/save/save_result.h"

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace kelv::save {

// One listed photo or film folder.
struct PhotoEntry {
    std::string name;
    char kind = 0;
    std::int32_t number = 0;
    bool portrait = false;
    std::int32_t kb = 0;
    std::optional<PhotoInfo> info;
    // Local time of the data file's last change: year, month 1..12, day, hour, minute,
    // second; all zero when it cannot be read.
    std::array<std::int32_t, 6> date{};
};

class PhotoCard {
public:
    // A folder key unpacked.
    struct Listed {
        std::uint64_t id = 0;
        char kind = 0;
    };

    static constexpr std::size_t kMostSlides = 400;
    static constexpr std::size_t kSlideFileSize = 3264;
    static constexpr std::int32_t kMostNumber = 998;

    // Nothing touches the disk. An empty folder means no card; the reader gives the disc's
    // icon templates and may be empty.
    PhotoCard(std::string folder, DiscReader reader, std::string prefix);

    const std::string& card() const { return folder_; }
    const std::string& prefix() const { return prefix_; }

    // The folders of the kind letter, by number and then name.
    std::vector<PhotoEntry> list(char kind) const;
    // The JPEG of a photo folder (at least 4 bytes, beginning 0xFF 0xD8, with the file's zero
    // padding), the film of a film folder, and the picture of a folder's "icon0.ico".
    std::optional<std::vector<std::uint8_t>> picture(const std::string& name) const;
    std::optional<std::vector<std::uint8_t>> film(const std::string& name) const;
    std::optional<std::vector<std::uint32_t>> icon(const std::string& name) const;

    // The save icon of a new photo or film ("icon/VX4_photo_" or "icon/VX4_film_", then
    // "3_to_4_.ico" portrait or "4_to_3_.ico"); empty without the template.
    std::vector<std::uint8_t> make_icon(const std::vector<std::uint16_t>& texels, bool portrait, bool film) const;
    // The kilobytes a new photo or film folder would take.
    std::int32_t needed_kb(std::span<const std::uint8_t> data, const std::vector<std::uint16_t>& texels,
                           bool portrait) const;
    std::int32_t needed_film_kb(std::span<const std::uint8_t> data, const std::vector<std::uint16_t>& texels,
                                bool portrait) const;

    // A new numbered folder; the info's title becomes "P%04d" ("F%04d") of the number. Empty
    // data INVALID_FILE before anything is read or written; a number past 998 DEVICE_ERROR.
    Result save(const PhotoInfo& info, std::span<const std::uint8_t> data, const std::vector<std::uint16_t>& texels,
                const std::string& title);
    Result save_film(const PhotoInfo& info, std::span<const std::uint8_t> data,
                     const std::vector<std::uint16_t>& texels, const std::string& title);
    // Rewrites an existing folder's "thumbnail" through a replacing write.
    Result write_info(const std::string& name, const PhotoInfo& info);
    // The folder with all it holds; OK also when it is not there.
    Result remove(const std::string& name);

    bool has_slides() const;
    // `out` is emptied first. A file shorter than 3,208 bytes or counting past 400 is
    // INVALID_FILE.
    Result load_slides(std::vector<Listed>& out) const;
    // The first 400 keys, through a replacing write.
    Result save_slides(const std::vector<Listed>& list, const std::string& title);
    Result remove_slides();

    // prefix, kind letter, the seven id letters.
    std::string folder(const Listed& listed) const;
    // The folder's "icon.sys" from the disc's template; nothing without it.
    void write_icon_sys(const std::string& folder_path, const std::string& title) const;

private:
    Result save_kind(char kind, const PhotoInfo& info, std::span<const std::uint8_t> data,
                     const std::vector<std::uint16_t>& texels, const std::string& title);
    // card/name for a name this card lists; empty otherwise.
    std::string path_of(const std::string& name) const;
    std::string slides_folder() const;
    std::int32_t kb_for(std::span<const std::uint8_t> data, const std::vector<std::uint8_t>& icon) const;

    std::string folder_;
    DiscReader reader_;
    std::string prefix_;
};

// A save icon made from the template whose 128 x 128 texture shows the first 4,096 texels as
// a 64 x 64 picture in its top-left quarter, every other texel with bit 15 set; the texture
// run-length coded (bit 3 of the texture type set) when that with its count is shorter than
// 32,768 bytes, raw otherwise. Empty for a template that is no readable icon or a picture of
// fewer than 4,096 texels.
std::vector<std::uint8_t> icon_with_picture(std::span<const std::uint8_t> icon_template,
                                            const std::vector<std::uint16_t>& texels);

} // namespace kelv::save
