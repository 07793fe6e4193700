/*
 * Turns a painted livery folder into one byte archive and, on the receiving side, turns such an
 * archive back into a folder among the mods. Building masks every picture against the car's
 * textures before serialising; receiving goes through parsing, validation and installation, each
 * taking what the step before it accepted. Parsing checks only the archive's form, while
 * validation alone compares it with the car's paints and textures. Pictures are tied to textures
 * by the key in their file names throughout.
 */
#include "engine/third_game_saves/livery_package.h"

#include "engine/base/file.h"
#include "engine/base/png.h"
#include "engine/gs/car_paint.h"
#include "engine/gs/texture_pack.h"
#include "engine/net/message.h"
#include "engine/scene/scene.h"
#include "engine/third_game_cars/car_colors.h"
#include "engine/third_game_data/car_database.h"
#include "engine/third_game_saves/livery_template.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <filesystem>
#include <map>

namespace torv::game {
namespace {

// Hands `result` back so a caller can set the reason and return in one statement; T is deduced
// from it, which is why callers pass a typed empty optional or false.
template <typename T>
T refuse(std::string* error, std::string message, T result) {
    if (error) *error = std::move(message);
    return result;
}

// Line breaks and the characters that end or open an ini value become spaces.
std::string ini_value(std::string text) {
    // Without this a name could add lines of its own to the ini: "X", a line break and "model = Y"
    // come out as "X model   Y" on one line.
    for (char& c : text)
        if (c == '\n' || c == '\r' || c == '#' || c == ';' || c == '=' || c == '[' || c == ']') c = ' ';
    return text;
}

bool ends_png(std::string_view name) {
    if (name.size() < 4) return false;
    const std::string_view ext = name.substr(name.size() - 4);
    // Setting bit 0x20 folds ASCII capitals, so ".PNG" and ".png" both match.
    return ext[0] == '.' && (ext[1] | 0x20) == 'p' && (ext[2] | 0x20) == 'n' && (ext[3] | 0x20) == 'g';
}

// The key must be readable here because validation later dereferences the key of each name
// accepted as a picture.
bool is_picture_name(std::string_view name) { return ends_png(name) && texture_pack::key_in_file_name(name).has_value(); }

// The car's textures for the paint; none when its files cannot be read.
std::map<std::uint64_t, scene::Texture> textures_of(const Vfs& vfs, const data::CarDatabase* database,
                                                    const std::string& model, int paint) {
    // An exception becomes an empty map, which building reports as unreadable textures and
    // validation as a picture that matches no texture.
    try {
        return race::livery_textures(vfs, database, model, paint);
    } catch (const std::exception&) {
        return {};
    }
}

std::span<const std::uint8_t> bytes_of(const std::string& text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

} // namespace

bool safe_livery_file_name(std::string_view name) {
    // The allowed characters include no path separator, and the ban on a leading dot rules out "."
    // and "..", so an accepted name stays a single entry of its folder.
    if (name.empty() || name.size() > kLiveryNameMax || name[0] == '.') return false;
    return std::all_of(name.begin(), name.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
               c == '_';
    });
}

std::optional<std::vector<std::uint8_t>> build_livery_package(const race::CustomPaint& paint, const Vfs& vfs,
                                                              std::string* error, const data::CarDatabase* database) {
    // The livery folder is everything before the last '/', so a paint whose path has none cannot
    // be packed.
    const std::size_t slash = paint.path.rfind('/');
    if (slash == std::string::npos || !paint.textures || paint.textures->size() == 0)
        return refuse(error, "not a livery", std::optional<std::vector<std::uint8_t>>());
    const std::string folder = paint.path.substr(0, slash);
    const auto textures = textures_of(vfs, database, paint.model, paint.paint);
    if (textures.empty()) return refuse(error, paint.model + "'s textures cannot be read", std::optional<std::vector<std::uint8_t>>());

    std::string ini = "[livery]\nname = " + ini_value(paint.name) + "\nauthor = " + ini_value(paint.author) +
                      "\nmodel = " + paint.model + "\npaint = " + std::to_string(paint.paint) + "\n";
    // The colour line is left out when the paint has no colour of its own, so the receiver's
    // parser sees that too.
    if (paint.has_colour) ini += "color = " + race::rgb_text(paint.rgb) + "\n";
    LiveryPackage package;
    package.files.push_back({"livery.ini", {ini.begin(), ini.end()}});
    std::uint64_t total = ini.size();

    // Pictures that match none of the car's textures, cannot be read or do not decode are passed
    // over; they do not stop the build.
    for (const auto& [key, path] : texture_pack::pictures_in(folder)) {
        const auto found = textures.find(key);
        if (found == textures.end()) continue;
        const auto bytes = read_host_file(path);
        if (!bytes) continue;
        PngImage png;
        try {
            png = decode_png(*bytes, kLiveryPictureSideMax);
        } catch (const std::exception&) {
            continue;
        }
        const scene::Texture& tex = found->second;
        texture_pack::Image image{png.width, png.height, std::move(png.pixels)};
        const auto coverage = vxm1::livery_coverage(image, {tex.texels.data(), tex.width, tex.height});
        // A picture that covers nothing would only take up room in the package, so it is dropped.
        if (coverage.empty() || std::all_of(coverage.begin(), coverage.end(), [](std::uint8_t c) { return c == 0; })) continue;
        // Coverage replaces the alpha, and an uncovered texel loses its colour too: 0x80112233
        // becomes 0xFF112233 with coverage 255 and 0 with coverage 0.
        for (std::size_t i = 0; i < coverage.size(); ++i)
            image.texels[i] = coverage[i] == 0 ? 0 : (image.texels[i] & 0xFFFFFFu) | std::uint32_t{coverage[i]} << 24;
        std::vector<std::uint8_t> encoded = encode_png(image.width, image.height, image.texels);
        total += encoded.size();
        // Tested before the file is appended. livery.ini already holds one of the 64 places, so 63
        // pictures fit, and its bytes are counted in the total.
        if (package.files.size() >= kLiveryFilesMax || total > kLiveryDataMax)
            return refuse(error, "more than 16 MB of pictures", std::optional<std::vector<std::uint8_t>>());
        package.files.push_back({"p-" + texture_pack::key_name(key) + ".png", std::move(encoded)});
    }
    // One file means livery.ini alone, with every picture skipped.
    if (package.files.size() == 1) return refuse(error, "nothing painted", std::optional<std::vector<std::uint8_t>>());
    return serialize_livery_package(package);
}

// Lays the files out in their order in the package. A single livery.ini of 50 bytes takes 8 for
// the magic, 2 for the count, 11 for the name, 4 for the size and 50 of data, 75 in all.
std::vector<std::uint8_t> serialize_livery_package(const LiveryPackage& package) {
    net::Writer w;
    w.data.assign(std::begin(kLiveryPackageMagic), std::end(kLiveryPackageMagic));
    w.u16_(static_cast<std::uint16_t>(package.files.size()));
    for (const auto& f : package.files) {
        w.str(f.name);
        w.u32_(static_cast<std::uint32_t>(f.data.size()));
        w.data.insert(w.data.end(), f.data.begin(), f.data.end());
    }
    return std::move(w.data);
}

std::optional<LiveryPackage> parse_livery_package(std::span<const std::uint8_t> bytes, std::string* error) {
    using Result = std::optional<LiveryPackage>;
    // The length test has to come first: ten bytes guarantee that the eight magic bytes and the
    // two of the count are there to read.
    if (bytes.size() < kLiveryPackageMin || bytes.size() > kLiveryPackageMax ||
        std::memcmp(bytes.data(), kLiveryPackageMagic, sizeof kLiveryPackageMagic) != 0)
        return refuse(error, "not a livery package", Result());
    net::Reader r(bytes.subspan(sizeof kLiveryPackageMagic));
    const std::size_t count = r.u16_();
    if (count < 1 || count > kLiveryFilesMax) return refuse(error, "bad file count", Result());
    LiveryPackage package;
    package.files.reserve(count);
    std::uint64_t total = 0;
    for (std::size_t i = 0; i < count && r.ok; ++i) {
        std::string name = r.str();
        // Held in 64 bits so that the sum of up to 64 sizes, each below 4 GiB, cannot wrap past
        // the limit.
        const std::uint64_t size = r.u32_();
        total += size;
        // The announced size is compared with the bytes left and the running total before any data
        // is copied, so a large number alone causes no large allocation.
        if (!r.ok || size > r.size - r.pos || total > kLiveryDataMax)
            return refuse(error, "package truncated or too large", Result());
        if (!safe_livery_file_name(name)) return refuse(error, "bad file name", Result());
        const auto data = r.bytes(static_cast<std::size_t>(size));
        package.files.push_back({std::move(name), {data.begin(), data.end()}});
    }
    // Bytes left over after the last file are refused as well, not just a short archive.
    if (!r.ok || r.pos != r.size) return refuse(error, "package truncated", Result());
    return package;
}

// Goes from cheap checks to dear ones: names, the ini text, the paint number, and only then the
// car's textures and the decoding of pictures.
bool validate_livery_package(const LiveryPackage& package, const Vfs& vfs, const std::string& model,
                             std::string* error, const data::CarDatabase* database) {
    const LiveryPackage::File* text = nullptr;
    std::vector<const LiveryPackage::File*> pictures;
    for (const auto& f : package.files) {
        if (f.name == "livery.ini") {
            if (text) return refuse(error, "two livery.ini files", false);
            text = &f;
        } else if (is_picture_name(f.name)) {
            pictures.push_back(&f);
        } else {
            return refuse(error, f.name + ": only livery.ini and pictures named by a key", false);
        }
    }
    if (!text) return refuse(error, "no livery.ini", false);
    if (pictures.empty()) return refuse(error, "no pictures", false);

    std::string reason;
    const auto paint = race::parse_custom_paint(
        std::string_view(reinterpret_cast<const char*>(text->data.data()), text->data.size()), &reason);
    if (!paint) return refuse(error, "livery.ini: " + reason, false);
    if (!model.empty() && paint->model != model)
        return refuse(error, "livery.ini names " + paint->model + ", not " + model, false);

    // A paint that is not given (-1) is checked as disc paint 0.
    const int index = std::max(paint->paint, 0);
    {
        race::CarColors colors;
        colors.load(vfs);
        if (database) colors.add_mod_cars(*database);
        // Null for a model without colours here. With four paints, indices 0 to 3 pass and 4 is
        // refused.
        const auto* ids = colors.ids(paint->model);
        if (!ids || static_cast<std::size_t>(index) >= ids->size())
            return refuse(error, paint->model + " has no paint " + std::to_string(index) + " here", false);
    }

    const auto textures = textures_of(vfs, database, paint->model, index);
    for (const LiveryPackage::File* f : pictures) {
        if (!textures.contains(*texture_pack::key_in_file_name(f->name)))
            return refuse(error, f->name + ": not one of " + paint->model + "'s textures here", false);
        // The size is read without decoding, so an oversized picture is turned away before its
        // pixels are unpacked.
        const auto size = png_size(f->data);
        if (!size) return refuse(error, f->name + ": not a PNG", false);
        if (size->first == 0 || size->second == 0 || size->first > kLiveryPictureSideMax || size->second > kLiveryPictureSideMax)
            return refuse(error, f->name + ": larger than 4096 pixels a side", false);
        // Decoded only to learn whether it can be; the pixels are discarded, and the exception's
        // text becomes the reason.
        try {
            (void)decode_png(f->data, kLiveryPictureSideMax);
        } catch (const std::exception& e) {
            return refuse(error, f->name + ": " + e.what(), false);
        }
    }
    return true;
}

std::optional<std::string> install_livery_package(const LiveryPackage& package, const std::string& hash,
                                                  const std::string& mods_folder, const std::string& from,
                                                  std::string* error) {
    using Result = std::optional<std::string>;
    // Only the first 12 characters are examined, since only they go into the folder name. Letters
    // and digits keep that name a single path component.
    if (hash.size() < kLiveryHashDigits ||
        !std::all_of(hash.begin(), hash.begin() + kLiveryHashDigits, [](char c) {
            return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        }))
        return refuse(error, "bad package hash", Result());
    const std::string mod = mods_folder + "/" + kDownloadedLiveriesMod;
    const std::string folder = mod + "/liveries/dl-" + hash.substr(0, kLiveryHashDigits);
    if (!host_make_dir(folder) || !host_is_directory(folder)) return refuse(error, "cannot create " + folder, Result());
    const std::string ini_path = mod + "/mod.ini";
    // An existing mod.ini is left as it is, so changes made to it survive later downloads. The
    // folder has to be created before this write.
    if (!host_path_exists(ini_path))
        write_host_file(ini_path, bytes_of("[mod]\nname = Downloaded liveries\ndescription = Liveries other players' cars "
                                           "wore in online battles\npriority = -100\n"));

    for (const auto& f : package.files) {
        if (!safe_livery_file_name(f.name)) return refuse(error, "unsafe name", Result());
        std::vector<std::uint8_t> bytes;
        if (f.name == "livery.ini") {
            bytes = f.data;
            // Without the line break, a file ending in "paint = 3" would run into the added text
            // and read "paint = 3from = ...".
            if (!bytes.empty() && bytes.back() != '\n') bytes.push_back('\n');
            const std::string line = "from = " + ini_value(from) + "\n";
            bytes.insert(bytes.end(), line.begin(), line.end());
        } else {
            try {
                const PngImage png = decode_png(f.data, kLiveryPictureSideMax);
                bytes = encode_png(png.width, png.height, png.pixels);
            } catch (const std::exception& e) {
                return refuse(error, f.name + ": " + e.what(), Result());
            }
        }
        const std::string path = folder + "/" + f.name;
        // A link left in the folder would carry the write outside it.
        std::error_code ec;
        if (std::filesystem::is_symlink(std::filesystem::symlink_status(path, ec)) || !write_host_file(path, bytes))
            return refuse(error, "cannot write " + path, Result());
    }
    return folder;
}

// Has the mod/folder form of a paint's livery id and names the folder that installation creates
// for the same hash. A hash shorter than 12 characters is used whole, where installation would
// refuse it.
std::string downloaded_livery_id(const std::string& hash) {
    return std::string(kDownloadedLiveriesMod) + "/dl-" + hash.substr(0, std::min(hash.size(), kLiveryHashDigits));
}

} // namespace torv::game
