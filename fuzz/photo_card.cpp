// The photo card's readers of outside bytes: the disc's icon template that a photo's save icon
// is made from, and a card folder's "thumbnail" and slide-show list. A made icon reads back
// with the picture in its top-left quarter and bit 15 set on every other texel, packed only
// when that is shorter than 32,768 bytes; the input as "thumbnail" leaves its folder listed
// (with info only at 256 bytes); the input as the slide list loads at most 400 keys, exactly
// the count it holds. The input as a photo's or film's data file reads back as its
// unscrambling (a picture only when that is a JPEG start), scrambled first it reads back with
// its padding, and as "icon0.ico" it gives the icon's picture; a name the card does not list
// reads nothing. The input as the replay play list loads the keys the play list coder reads
// of its first 3,264 bytes, or nothing; loaded keys saved and loaded again are the same.

#include "engine/base/bytes.h"
#include "game/save/photo_card.h"
#include "game/save/play_list.h"
#include "game/save/replay_list.h"
#include "game/save/save_folder.h"
#include "game/save/save_icons.h"
#include "game/save/scrambler.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <unistd.h>
#include <span>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

const std::string kPrefix = "BAQXZV-20417";

struct Folder {
    fs::path card;
    std::string photo;
    std::string film;
    Folder() {
        card = fs::temp_directory_path() / ("fuzz-photo-card-" + std::to_string(::getpid()));
        photo = kPrefix + "P" + kelv::save::folder_letters(std::uint64_t{3} << 32 | 1);
        film = kPrefix + "F" + kelv::save::folder_letters(std::uint64_t{4} << 32);
        fs::create_directories(card / photo);
        fs::create_directories(card / film);
        fs::create_directories(card / (kPrefix + "LSTSLIDE"));
        fs::create_directories(card / (kPrefix + "LSTRPLAY"));
    }
    ~Folder() {
        std::error_code ec;
        fs::remove_all(card, ec);
    }
};

// A plain write: the harness's own files need no replacing write.
void put(const fs::path& path, std::span<const std::uint8_t> bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out) std::abort();
}

std::vector<std::uint16_t> picture() {
    std::vector<std::uint16_t> p(4096);
    for (std::size_t i = 0; i < p.size(); ++i) p[i] = static_cast<std::uint16_t>(i * 40503u);
    return p;
}

bool starts_with(const std::vector<std::uint8_t>& whole, std::span<const std::uint8_t> part) {
    return whole.size() >= part.size() && std::equal(part.begin(), part.end(), whole.begin());
}

// The data files and "icon0.ico" of a photo and a film folder.
void check_files(const kelv::save::PhotoCard& card, const Folder& folder, std::span<const std::uint8_t> bytes) {
    using kelv::save::unscramble;
    put(folder.card / folder.photo / folder.photo, bytes);
    put(folder.card / folder.film / folder.film, bytes);
    const auto as_picture = unscramble(bytes, 0, 2);
    const bool jpeg = as_picture && as_picture->size() >= 4 && (*as_picture)[0] == 0xFF && (*as_picture)[1] == 0xD8;
    if (card.picture(folder.photo) != (jpeg ? as_picture : std::nullopt)) std::abort();
    if (card.film(folder.film) != unscramble(bytes, 0, 3)) std::abort();

    const auto salt = static_cast<std::uint32_t>(bytes.size() * 2654435761u);
    put(folder.card / folder.photo / folder.photo, kelv::save::scramble(bytes, 0, salt, 2));
    put(folder.card / folder.film / folder.film, kelv::save::scramble(bytes, 0, salt, 3));
    const auto picture = card.picture(folder.photo);
    const bool starts_jpeg = bytes.size() >= 4 && bytes[0] == 0xFF && bytes[1] == 0xD8;
    if (picture.has_value() != starts_jpeg || (picture && !starts_with(*picture, bytes))) std::abort();
    const auto film = card.film(folder.film);
    if (!film || !starts_with(*film, bytes)) std::abort();

    put(folder.card / folder.photo / "icon0.ico", bytes);
    if (card.icon(folder.photo) != kelv::save::icon_picture(bytes)) std::abort();
    for (const std::string& name : {folder.photo + "/..", std::string("..") + "/" + folder.photo, kPrefix + "Pabc",
                                    folder.photo.substr(0, folder.photo.size() - 1)})
        if (card.picture(name) || card.film(name) || card.icon(name)) std::abort();
}

void check_replay_list(const Folder& folder, std::span<const std::uint8_t> bytes) {
    const kelv::save::ReplayList list(folder.card.string(), {}, kPrefix);
    put(folder.card / (kPrefix + "LSTRPLAY") / (kPrefix + "LSTRPLAY"), bytes);
    std::vector<std::uint64_t> keys = {7};
    const kelv::save::Result r = list.load(keys);
    const auto want = kelv::save::decode_play_list(bytes.first(std::min(bytes.size(), kelv::save::kPlayListSize)));
    if (!want) {
        if (r != kelv::save::Result::INVALID_FILE || !keys.empty()) std::abort();
        return;
    }
    if (r != kelv::save::Result::OK || keys != *want) std::abort();
    if (list.save(keys, "Fuzz") != kelv::save::Result::OK) std::abort();
    std::vector<std::uint64_t> again;
    if (list.load(again) != kelv::save::Result::OK || again != keys) std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const Folder folder;
    static const std::vector<std::uint16_t> texels = picture();
    const std::span<const std::uint8_t> bytes(data, size);

    const std::vector<std::uint8_t> icon = kelv::save::icon_with_picture(bytes, texels);
    const auto templ = kelv::save::icon_texture(bytes);
    if (icon.empty() != !templ) std::abort();
    if (!icon.empty()) {
        const auto made = kelv::save::icon_texture(icon);
        if (!made || made->at != templ->at) std::abort();
        for (std::size_t i = 0; i < 16384; ++i) {
            const std::size_t x = i % 128, y = i / 128;
            const std::uint16_t want = x < 64 && y < 64 ? texels[y * 64 + x] : (templ->pixels[i] | 0x8000);
            if (made->pixels[i] != want) std::abort();
        }
        const bool packed = (torv::rd32(icon, 8) & 8) != 0;
        const std::size_t texture = icon.size() - made->at;
        if (packed ? texture >= 32768 : texture != 32768) std::abort();
    }

    const kelv::save::PhotoCard card(folder.card.string(), {}, kPrefix);
    check_files(card, folder, bytes);
    check_replay_list(folder, bytes);
    put(folder.card / folder.photo / "thumbnail", bytes);
    const auto listed = card.list('P');
    if (listed.size() != 1 || listed[0].name != folder.photo || listed[0].number != 3 || !listed[0].portrait)
        std::abort();
    if (listed[0].info && size != 256) std::abort();

    const fs::path slides = folder.card / (kPrefix + "LSTSLIDE") / (kPrefix + "LSTSLIDE");
    put(slides, bytes);
    std::vector<kelv::save::PhotoCard::Listed> keys;
    const kelv::save::Result r = card.load_slides(keys);
    if (r == kelv::save::Result::OK) {
        if (size < 3208 || keys.size() > 400 || keys.size() != torv::rd32(bytes, 3200)) std::abort();
        for (std::size_t i = 0; i < keys.size(); ++i)
            if (static_cast<std::uint8_t>(keys[i].kind) != data[8 * i + 7] ||
                keys[i].id != (torv::ByteView(bytes).u64(8 * i) & ((std::uint64_t{1} << 56) - 1)))
                std::abort();
    } else if (r != kelv::save::Result::INVALID_FILE || !keys.empty()) {
        std::abort();
    }
    return 0;
}
