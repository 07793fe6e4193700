/*
 * Keeps photos and films, one folder each, and one slide-show list in the memory-card folder. A
 * folder's name is the product prefix, a kind letter and an id in letters; the id packs number,
 * random bits and portrait flag, so `list` can order and describe entries from their names. Saving
 * takes the lowest free number from `list`, writes the scrambled info record and then the
 * scrambled picture or film, and adds icons where it can. The methods that open or delete a photo
 * by name get its path from `path_of`, which refuses names of the wrong shape. Icons are disc
 * templates with the picture's texels set into their texture.
 */
#include "game/save/photo_card.h"

#include "engine/base/bytes.h"
#include "engine/base/file.h"
#include "engine/base/log.h"
#include "game/save/edition_codes.h"
#include "game/save/save_folder.h"
#include "game/save/save_icons.h"
#include "game/save/scrambler.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <system_error>
#include <utility>

namespace kelv::save {
namespace {

namespace fs = std::filesystem;

// The kind is passed to both scramble and unscramble, so the writer and the reader of a file have
// to name the same one.
constexpr FileKind kPictureKind = 2;
constexpr FileKind kFilmKind = 3;
constexpr FileKind kInfoKind = 4;
constexpr std::size_t kThumbnailSize = 256;
constexpr std::size_t kMostIconBytes = 1 << 20;
// Keys of eight bytes fill the file from its start, which leaves room for 400 before the count at
// byte 3200.
constexpr std::size_t kSlideCount = 3200;
constexpr std::size_t kSlideLeast = 3208;
// A slide key holds the id in its low 56 bits and the kind letter in the top byte.
constexpr std::uint64_t kIdBits = (std::uint64_t{1} << 56) - 1;

constexpr std::size_t kTexels = 128 * 128;
constexpr std::size_t kPictureTexels = 64 * 64;
// The size of the raw texture: 128 x 128 texels of two bytes. A packed texture has to be smaller
// than this to be used.
constexpr std::size_t kPackedMost = 32768;
constexpr std::uint32_t kCompressed = 1u << 3;
constexpr std::size_t kTextureType = 8;

// Rounds up, so 1,024 bytes are 1 and 1,025 are 2. The cap leaves room to add several results in
// 32 bits, as `kb_for` does.
std::int32_t kb_of(std::uintmax_t bytes) {
    return static_cast<std::int32_t>(std::min<std::uintmax_t>((bytes + 1023) / 1024, INT32_MAX / 8));
}

// Folder size on the card: its files in whole kilobytes, half a kilobyte an entry and one more.
std::int32_t folder_kb(const fs::path& dir) {
    // Files of 256, 50,000 and 20,000 bytes come to 1 + 49 + 20, plus 2 for three entries, plus 1,
    // which is 73. Subfolders and files whose size cannot be read are left out altogether.
    std::int64_t kb = 0;
    std::int64_t files = 0;
    std::error_code ec;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code kind_ec;
        if (!it->is_regular_file(kind_ec)) continue;
        std::error_code size_ec;
        const std::uintmax_t size = it->file_size(size_ec);
        if (size_ec) continue;
        kb += kb_of(size);
        ++files;
    }
    return static_cast<std::int32_t>(std::min<std::int64_t>(kb + (files + 1) / 2 + 1, INT32_MAX / 2));
}

// The time of last writing in the host's local time, as year, month, day, hour, minute and second.
// Six zeros mean that it could not be read.
std::array<std::int32_t, 6> local_date(const fs::path& file) {
    std::array<std::int32_t, 6> date{};
    std::error_code ec;
    const fs::file_time_type written = fs::last_write_time(file, ec);
    if (ec) return date;
    const std::time_t moment = std::chrono::system_clock::to_time_t(std::chrono::file_clock::to_sys(written));
    std::tm t{};
    if (!localtime_r(&moment, &t)) return date;
    return {t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec};
}

std::optional<PhotoInfo> read_info(const fs::path& thumbnail) {
    // Asking for one byte more than the fixed size shows up a longer file, which comes back as 257
    // bytes and is refused without being read whole.
    const auto bytes = torv::read_host_file_start(thumbnail.string(), kThumbnailSize + 1);
    if (!bytes || bytes->size() != kThumbnailSize) return std::nullopt;
    const auto plain = unscramble(*bytes, 0, kInfoKind);
    return plain ? PhotoInfo::decode(*plain) : std::nullopt;
}

bool write_scrambled(const fs::path& path, std::span<const std::uint8_t> data, FileKind kind) {
    return torv::write_host_file(path.string(), scramble(data, 0, chance(), kind));
}

// Low byte first. Bits above the sixteenth are dropped.
void push16(std::vector<std::uint8_t>& out, std::uint32_t v) {
    out.push_back(static_cast<std::uint8_t>(v));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
}

// The length of the run of equal texels that starts at h, at least 1. h must lie inside the
// texture.
std::size_t run_at(std::span<const std::uint16_t> t, std::size_t h) {
    std::size_t r = 1;
    while (h + r < t.size() && t[h + r] == t[h]) ++r;
    return r;
}

// The run-length code of the texture with its leading byte count.
std::vector<std::uint8_t> pack(std::span<const std::uint16_t> t) {
    // A run is its length and one texel; a literal is 0x10000 less its length, then its texels.
    // Lengths go up to 16,384 for a 128 x 128 texture, so run counts stay below 0x8000 and literal
    // counts above it. Texels 5 5 5 9 8 give 3, 5, 0xFFFE, 9, 8. The first four bytes are held for
    // the byte count, known at the end.
    std::vector<std::uint8_t> out(4, 0);
    // Writes the n texels that stop just before `end`.
    const auto literal = [&](std::size_t end, std::size_t n) {
        push16(out, 0x10000u - static_cast<std::uint32_t>(n));
        for (std::size_t i = end - n; i < end; ++i) push16(out, t[i]);
    };
    std::size_t h = 0;
    std::size_t n = 0;
    bool in_literal = false;
    while (h < t.size()) {
        const std::size_t r = run_at(t, h);
        if (!in_literal) {
            // Outside a literal, a run of two already takes no more room than its texels, so it is
            // coded at once. A single texel opens a literal, which is written when it closes.
            if (r >= 2) {
                push16(out, static_cast<std::uint32_t>(r));
                push16(out, t[h]);
                h += r;
            } else {
                in_literal = true;
                n = 1;
                h += 1;
            }
            continue;
        }
        // Inside a literal short runs are kept as texels. A run of three coded apart takes two
        // words and one more to open the next literal, as much as the texels themselves, so it
        // joins when a single texel follows; it also joins at the end of the texture. Thus 1 2 2 3
        // is one literal of four. One texel is taken at a time, and the rest of the run is
        // measured again on the next pass.
        const bool joins = r == 1 || r == 2 || (r == 3 && (h + 3 == t.size() || run_at(t, h + 3) == 1));
        if (joins) {
            ++n;
            ++h;
            continue;
        }
        // The waiting literal ends where this run begins, so it has to be written first.
        literal(h, n);
        push16(out, static_cast<std::uint32_t>(r));
        push16(out, t[h]);
        in_literal = false;
        h += r;
    }
    // A literal still open at the end of the texture has not been written by the loop.
    if (in_literal) literal(h, n);
    // The count leaves out its own four bytes, so the example above stores 10.
    torv::put_le32_at(out, 0, static_cast<std::uint32_t>(out.size() - 4));
    return out;
}

} // namespace

// An empty result means that no icon could be made: too few texels, or a template whose texture
// cannot be read.
std::vector<std::uint8_t> icon_with_picture(std::span<const std::uint8_t> icon_template,
                                            const std::vector<std::uint16_t>& texels) {
    if (texels.size() < kPictureTexels) return {};
    auto texture = icon_texture(icon_template);
    if (!texture) return {};
    std::vector<std::uint16_t>& t = texture->pixels;
    // The top bit is set on the template's texels before the picture goes in, so the picture's own
    // texels keep the bit they came with.
    for (std::uint16_t& texel : t) texel |= 0x8000;
    // The picture fills the top left quarter: its rows are 64 texels long and the texture's 128,
    // so row 3 goes from texel 192 to texel 384.
    for (std::size_t y = 0; y < 64; ++y)
        std::copy_n(texels.begin() + static_cast<std::ptrdiff_t>(y * 64), 64,
                    t.begin() + static_cast<std::ptrdiff_t>(y * 128));
    // Everything before the texture is kept from the template; the texture data is written anew
    // below.
    std::vector<std::uint8_t> out(icon_template.begin(),
                                  icon_template.begin() + static_cast<std::ptrdiff_t>(texture->at));
    // The template's own compression flag is cleared first, so that the type word describes the
    // form written below and not the one read.
    const std::uint32_t type = torv::rd32(out, kTextureType) & ~kCompressed;
    const std::vector<std::uint8_t> packed = pack(t);
    // The packed size includes its leading count. At 32,768 bytes or more the raw texels are
    // written instead, with no count before them.
    if (packed.size() < kPackedMost) {
        torv::put_le32_at(out, kTextureType, type | kCompressed);
        out.insert(out.end(), packed.begin(), packed.end());
    } else {
        torv::put_le32_at(out, kTextureType, type);
        out.reserve(out.size() + 2 * kTexels);
        for (const std::uint16_t texel : t) push16(out, texel);
    }
    return out;
}

PhotoCard::PhotoCard(std::string folder, DiscReader reader, std::string prefix)
    : folder_(std::move(folder)), reader_(std::move(reader)), prefix_(std::move(prefix)) {}

std::vector<PhotoEntry> PhotoCard::list(char kind) const {
    std::vector<PhotoEntry> out;
    if (folder_.empty()) return out;
    std::error_code ec;
    for (fs::directory_iterator it(folder_, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        // After the prefix come the kind letter and seven id letters, hence the 8. The name is
        // tested before the disk is asked whether the entry is a folder.
        if (name.size() != prefix_.size() + 8 || !name.starts_with(prefix_) || name[prefix_.size()] != kind) continue;
        const auto id = folder_id(name.substr(prefix_.size() + 1));
        if (!id) continue;
        std::error_code kind_ec;
        if (!it->is_directory(kind_ec)) continue;
        PhotoEntry e;
        e.name = name;
        e.kind = kind;
        // The number sits in the 17 bits from bit 32 up and the portrait flag in bit 0, so id
        // 0x312345679 is number 3, portrait.
        e.number = static_cast<std::int32_t>((*id >> 32) & 0x1FFFF);
        e.portrait = (*id & 1) != 0;
        e.kb = folder_kb(it->path());
        // A photo whose info record is missing or does not decode is still listed, with an empty
        // `info`.
        e.info = read_info(it->path() / "thumbnail");
        // The date is that of the picture or film file inside the folder, so rewriting the info
        // record does not change it.
        e.date = local_date(it->path() / name);
        out.push_back(std::move(e));
    }
    std::sort(out.begin(), out.end(), [](const PhotoEntry& a, const PhotoEntry& b) {
        // `save_kind` needs rising numbers to find a gap. Entries that share a number go by name,
        // which makes the order independent of the directory's.
        return a.number != b.number ? a.number < b.number : a.name < b.name;
    });
    return out;
}

// An empty result means that the name is refused. `remove` deletes whatever folder this returns,
// so loosening a test here widens what can be deleted.
std::string PhotoCard::path_of(const std::string& name) const {
    if (folder_.empty() || !valid_product_code(prefix_) || !name.starts_with(prefix_) || !is_plain_name(name) ||
        !folder_entry(name, prefix_))
        return {};
    return (fs::path(folder_) / name).string();
}

std::optional<std::vector<std::uint8_t>> PhotoCard::picture(const std::string& name) const {
    const std::string dir = path_of(name);
    if (dir.empty()) return std::nullopt;
    const auto bytes = torv::read_host_file((fs::path(dir) / name).string());
    if (!bytes) return std::nullopt;
    auto plain = unscramble(*bytes, 0, kPictureKind);
    // Unscrambled data must also begin with FF D8, the JPEG start marker, to pass as a picture.
    // `film` has no such test.
    if (!plain || plain->size() < 4 || (*plain)[0] != 0xFF || (*plain)[1] != 0xD8) return std::nullopt;
    return plain;
}

std::optional<std::vector<std::uint8_t>> PhotoCard::film(const std::string& name) const {
    const std::string dir = path_of(name);
    if (dir.empty()) return std::nullopt;
    const auto bytes = torv::read_host_file((fs::path(dir) / name).string());
    if (!bytes) return std::nullopt;
    return unscramble(*bytes, 0, kFilmKind);
}

std::optional<std::vector<std::uint32_t>> PhotoCard::icon(const std::string& name) const {
    const std::string dir = path_of(name);
    if (dir.empty()) return std::nullopt;
    // No more than the first 1,048,576 bytes are read, which bounds the work for a file of any
    // length.
    const auto bytes = torv::read_host_file_start((fs::path(dir) / "icon0.ico").string(), kMostIconBytes);
    if (!bytes) return std::nullopt;
    return icon_picture(*bytes);
}

// A missing reader, a missing template and an exception all give an empty icon. `save_kind` then
// writes no icon0.ico, and `kb_for` counts it as 0.
std::vector<std::uint8_t> PhotoCard::make_icon(const std::vector<std::uint16_t>& texels, bool portrait,
                                               bool film) const {
    if (!reader_) return {};
    const std::string path =
        std::string(film ? "icon/VX4_film_" : "icon/VX4_photo_") + (portrait ? "3_to_4_.ico" : "4_to_3_.ico");
    try {
        const auto templ = reader_(path);
        if (!templ) return {};
        return icon_with_picture(*templ, texels);
    } catch (const std::exception& e) {
        torv::log_message(torv::LogLevel::Warn, "Photo card: no icon template %s: %s", path.c_str(), e.what());
        return {};
    }
}

std::int32_t PhotoCard::kb_for(std::span<const std::uint8_t> data, const std::vector<std::uint8_t>& icon) const {
    // Eight bytes are added and the sum is rounded up to a multiple of 64: 56 bytes take 64 and 57
    // take 128.
    const std::uint64_t scrambled = (std::uint64_t{data.size()} + 71) / 64 * 64;
    return kb_of(scrambled) + kb_of(icon.size()) + 5;
}

std::int32_t PhotoCard::needed_kb(std::span<const std::uint8_t> data, const std::vector<std::uint16_t>& texels,
                                  bool portrait) const {
    // The icon is really built to measure it, because its size depends on how well the picture
    // packs.
    return kb_for(data, make_icon(texels, portrait, false));
}

std::int32_t PhotoCard::needed_film_kb(std::span<const std::uint8_t> data, const std::vector<std::uint16_t>& texels,
                                       bool portrait) const {
    return kb_for(data, make_icon(texels, portrait, true));
}

Result PhotoCard::save(const PhotoInfo& info, std::span<const std::uint8_t> data,
                       const std::vector<std::uint16_t>& texels, const std::string& title) {
    return save_kind('P', info, data, texels, title);
}

Result PhotoCard::save_film(const PhotoInfo& info, std::span<const std::uint8_t> data,
                            const std::vector<std::uint16_t>& texels, const std::string& title) {
    return save_kind('F', info, data, texels, title);
}

Result PhotoCard::save_kind(char kind, const PhotoInfo& info, std::span<const std::uint8_t> data,
                            const std::vector<std::uint16_t>& texels, const std::string& title) {
    // Under a prefix that is no product code a photo could never be read again.
    if (folder_.empty() || !valid_product_code(prefix_)) return Result::NO_CARD;
    if (data.empty()) return Result::INVALID_FILE;
    // Listing one kind gives photos and films separate numbering.
    const std::vector<PhotoEntry> listed = list(kind);
    std::int32_t number = 0;
    // Finds the lowest unused number from the sorted list. Numbers 0, 1, 1, 3 give 2: the second 1
    // is neither equal to nor above 2, so it is passed over, and 3 ends the search.
    for (const PhotoEntry& e : listed)
        if (e.number == number) ++number;
        else if (e.number > number) break;
    if (number > kMostNumber) return Result::DEVICE_ERROR;
    // Bits 1 to 31 are random, so a number used again after a removal is unlikely to bring back
    // the old folder name. Bit 0 is cleared in the random word to make room for the portrait flag.
    const std::uint64_t id =
        (std::uint64_t(number) << 32) + ((chance() & 0xFFFFFFFEu) | (info.portrait ? 1u : 0u));
    const std::string name = prefix_ + kind + folder_letters(id);
    const fs::path dir = fs::path(folder_) / name;
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (ec || !torv::host_is_directory(dir.string())) return Result::DEVICE_ERROR;
    PhotoInfo record = info;
    char numbered[16];
    std::snprintf(numbered, sizeof numbered, "%c%04d", kind, number);
    // The caller's title is replaced in the stored record. Number 3 is stored as P0003, counted
    // from 0, while the icon title below shows [4], counted from 1.
    record.title = numbered;
    if (!write_scrambled(dir / "thumbnail", record.encode(), kInfoKind)) return Result::DEVICE_ERROR;
    if (!write_scrambled(dir / name, data, kind == 'F' ? kFilmKind : kPictureKind)) return Result::DEVICE_ERROR;
    const std::vector<std::uint8_t> icon = make_icon(texels, info.portrait, kind == 'F');
    // From here on nothing changes the result: the photo is on disk and can be listed without its
    // icons.
    if (!icon.empty()) write_file(dir / "icon0.ico", icon);
    write_icon_sys(dir.string(), title + "[" + std::to_string(number + 1) + "]");
    return Result::OK;
}

// Replaces the info record of a photo that already has a folder, and does not create one. The
// title is stored as given, unlike in `save_kind`.
Result PhotoCard::write_info(const std::string& name, const PhotoInfo& info) {
    if (folder_.empty()) return Result::NO_CARD;
    const std::string dir = path_of(name);
    if (dir.empty() || !torv::host_is_directory(dir)) return Result::FILE_NOT_FOUND;
    return write_scrambled(fs::path(dir) / "thumbnail", info.encode(), kInfoKind) ? Result::OK
                                                                                   : Result::DEVICE_ERROR;
}

// A name that `path_of` refuses is FILE_NOT_FOUND, but a well-formed name with no folder answers
// OK, since remove_all finds nothing to fail on.
Result PhotoCard::remove(const std::string& name) {
    if (folder_.empty()) return Result::NO_CARD;
    const std::string dir = path_of(name);
    if (dir.empty()) return Result::FILE_NOT_FOUND;
    std::error_code ec;
    fs::remove_all(dir, ec);
    return ec ? Result::DEVICE_ERROR : Result::OK;
}

// The list file inside has the same name as its folder. An empty path means that there is no card.
std::string PhotoCard::slides_folder() const {
    return folder_.empty() ? std::string() : (fs::path(folder_) / (prefix_ + "LSTSLIDE")).string();
}

bool PhotoCard::has_slides() const {
    const std::string dir = slides_folder();
    std::error_code ec;
    return !dir.empty() && fs::is_regular_file(fs::path(dir) / (prefix_ + "LSTSLIDE"), ec);
}

Result PhotoCard::load_slides(std::vector<Listed>& out) const {
    // Cleared first, so a failed load leaves an empty list and not the previous one.
    out.clear();
    if (folder_.empty()) return Result::NO_CARD;
    if (!has_slides()) return Result::FILE_NOT_FOUND;
    const auto bytes =
        torv::read_host_file_start((fs::path(slides_folder()) / (prefix_ + "LSTSLIDE")).string(), kSlideFileSize);
    if (!bytes || bytes->size() < kSlideLeast) return Result::INVALID_FILE;
    const std::uint32_t count = torv::rd32(*bytes, kSlideCount);
    // This has to come before the reserve and the loop, as the count is read from the file and
    // sets how far both go.
    if (count > kMostSlides) return Result::INVALID_FILE;
    out.reserve(count);
    for (std::uint32_t i = 0; i < count; ++i) {
        std::uint64_t key = 0;
        for (int k = 0; k < 8; ++k) key |= std::uint64_t{(*bytes)[8 * i + static_cast<std::size_t>(k)]} << (8 * k);
        out.push_back({key & kIdBits, static_cast<char>(key >> 56)});
    }
    return Result::OK;
}

Result PhotoCard::save_slides(const std::vector<Listed>& list, const std::string& title) {
    if (folder_.empty()) return Result::NO_CARD;
    const std::string dir = slides_folder();
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (ec || !torv::host_is_directory(dir)) return Result::DEVICE_ERROR;
    std::vector<std::uint8_t> file(kSlideFileSize, 0);
    // Entries past kMostSlides are left out, and the result is still OK.
    const std::size_t count = std::min(list.size(), kMostSlides);
    // The kind goes through an unsigned byte, because a negative char would spread its sign over
    // the id bits. Kind P (0x50) with id 0x312345679 gives 0x5000000312345679.
    for (std::size_t i = 0; i < count; ++i)
        torv::put_le64_at(file, 8 * i,
                          (list[i].id & kIdBits) | std::uint64_t{static_cast<std::uint8_t>(list[i].kind)} << 56);
    // Written as 16 bits but read back as 32. The two agree because the file starts out zeroed.
    torv::put_le16_at(file, kSlideCount, static_cast<std::uint16_t>(count));
    if (!torv::write_host_file((fs::path(dir) / (prefix_ + "LSTSLIDE")).string(), file)) return Result::DEVICE_ERROR;
    // The list is already on disk, so a missing or failing icon is logged at most and the save
    // still answers OK.
    if (reader_) {
        try {
            if (const auto icon = reader_("icon/VX4_Playlist_slide.ico")) write_file(fs::path(dir) / "icon0.ico", *icon);
        } catch (const std::exception& e) {
            torv::log_message(torv::LogLevel::Warn, "Photo card: no slide-show icon: %s", e.what());
        }
    }
    write_icon_sys(dir, title);
    return Result::OK;
}

Result PhotoCard::remove_slides() {
    if (folder_.empty()) return Result::NO_CARD;
    std::error_code ec;
    fs::remove_all(slides_folder(), ec);
    return ec ? Result::DEVICE_ERROR : Result::OK;
}

// Builds the folder name that `list` takes apart, and does not check that such a folder exists.
std::string PhotoCard::folder(const Listed& listed) const { return prefix_ + listed.kind + folder_letters(listed.id); }

// A template that is missing or cannot be read leaves the folder without icon.sys. The exception
// stops here, so the save that called this still succeeds.
void PhotoCard::write_icon_sys(const std::string& folder_path, const std::string& title) const {
    try {
        if (const auto sys = titled_icon_sys(reader_, title)) write_file(fs::path(folder_path) / "icon.sys", *sys);
    } catch (const std::exception& e) {
        torv::log_message(torv::LogLevel::Warn, "Photo card: no icon.sys in %s: %s", folder_path.c_str(), e.what());
    }
}

} // namespace kelv::save
