// The photo card's readers of outside bytes: the disc's icon template that a photo's save icon
// is made from, and a card folder's "thumbnail" and slide-show list. A made icon reads back
// with the picture in its top-left quarter and bit 15 set on every other texel, packed only
// when that is shorter than 32,768 bytes; the input as "thumbnail" leaves its folder listed
// (with info only at 256 bytes); the input as the slide list loads at most 400 keys, exactly
// the count it holds.

#include "engine/base/bytes.h"
#include "game/save/photo_card.h"
#include "game/save/save_folder.h"
#include "game/save/save_icons.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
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
    Folder() {
        card = fs::temp_directory_path() / ("fuzz-photo-card-" + std::to_string(::getpid()));
        photo = kPrefix + "P" + kelv::save::folder_letters(std::uint64_t{3} << 32 | 1);
        fs::create_directories(card / photo);
        fs::create_directories(card / (kPrefix + "LSTSLIDE"));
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
