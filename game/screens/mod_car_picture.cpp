/*
 * Finds the picture of a mod car by name, as a PNG from the mods folder or a borrowed disc
 * picture. A source couples the folder with a lookup that gives both paths; the disc picture goes
 * through the caller's reader, the PNG through the file reader and decoder. The disc picture comes
 * first, because it sets the size the PNG is fitted to and stays as the result when the PNG fails.
 */
#include "game/screens/mod_car_picture.h"

#include "engine/base/error.h"
#include "engine/base/log.h"
#include "game/app/app.h"
#include "game/db/spec_db.h"
#include "game/mod_cars/mod_files.h"

#include <algorithm>
#include <exception>
#include <vector>

namespace kelv {

ModPictureSource mod_picture_source(App& app) {
    ModPictureSource source;
    // Joined without a separator, so data_dir must end in one.
    source.mods_folder = app.data_dir() + "mods";
    // Holds the App by reference, so the source must not outlive it. The database is asked for at
    // each lookup, so one that appears later is still found.
    source.lookup = [&app](std::string_view name) -> std::optional<std::pair<std::string, std::string>> {
        db::SpecDb* db = app.db();
        if (!db) return std::nullopt;
        return db->mod_picture(name);
    };
    return source;
}

std::optional<torv::Tex1::Image> mod_car_picture(const ModPictureSource& source, const std::string& name,
                                                 const PictureReader& reader) {
    if (name.find("piece/") == std::string::npos || !source.lookup) return std::nullopt;
    const auto entry = source.lookup(name);
    if (!entry) return std::nullopt;
    std::optional<torv::Tex1::Image> fallback;
    // Read outside the try block: an exception from the reader goes to the caller, while one from
    // the PNG below is logged and leaves this picture as the result.
    if (!entry->first.empty() && reader) fallback = reader(entry->first);
    if (!entry->second.empty()) {
        try {
            const std::vector<std::uint8_t> bytes = db::read_mod_file(source.mods_folder, entry->second);
            const torv::PngImage png = torv::decode_png(bytes, kMaxModPictureSide);
            // A PNG with a zero side is passed over without a log line and the borrowed picture is
            // returned.
            if (png.width != 0 && png.height != 0) {
                if (fallback) return resized(png, fallback->width, fallback->height);
                return resized(png, png.width, png.height);
            }
        } catch (const std::exception& e) {
            torv::log_message(torv::LogLevel::Warn, "Mod car picture %s: %s", entry->second.c_str(), e.what());
        }
    }
    return fallback;
}

std::optional<torv::Tex1::Image> mod_car_picture(App& app, const std::string& name, const PictureReader& reader) {
    // Tested here too, so that other names don't cost the building of a source.
    if (name.find("piece/") == std::string::npos) return std::nullopt;
    return mod_car_picture(mod_picture_source(app), name, reader);
}

torv::Tex1::Image resized(const torv::PngImage& image, std::uint32_t w, std::uint32_t h) {
    torv::Tex1::Image out;
    if (w == 0 || h == 0) return out;
    const std::uint64_t sw = image.width, sh = image.height;
    // Too few pixels for the stated size give an empty image; the loops below index by width and
    // height without further checks.
    if (image.pixels.size() < sw * sh) return out;
    out.width = w;
    out.height = h;
    out.pixels.assign(std::uint64_t{w} * h, 0);
    // Per target row, the channel sums of each source column over the row's block of source
    // rows, read in memory order; then the columns of each target pixel's block are added.
    // Blocks of up to 256 rows sum two channels a word (16-bit fields cannot overflow).
    std::vector<std::uint32_t> even(static_cast<std::size_t>(sw)), odd(static_cast<std::size_t>(sw));
    std::vector<std::uint64_t> wide;
    for (std::uint64_t i = 0; i < h; ++i) {
        // Target row i averages source rows y0 up to but not including y1. Shrinking 5 rows to 2
        // gives 0-2 and 2-5; enlarging 2 rows to 4 would give empty blocks, so y1 is at least y0 +
        // 1 and source rows repeat.
        const std::uint64_t y0 = i * sh / h;
        const std::uint64_t y1 = std::min(std::max((i + 1) * sh / h, y0 + 1), sh);
        const bool packed = y1 - y0 <= 256;
        if (packed) {
            std::fill(even.begin(), even.end(), 0u);
            std::fill(odd.begin(), odd.end(), 0u);
            for (std::uint64_t y = y0; y < y1; ++y) {
                const std::uint32_t* row = image.pixels.data() + y * sw;
                for (std::uint64_t x = 0; x < sw; ++x) {
                    // Bytes 0 and 2 of a pixel go to even, bytes 1 and 3 to odd. 256 rows of 255
                    // sum to 65280, which still fits a 16-bit half.
                    even[x] += row[x] & 0x00FF00FFu;
                    odd[x] += (row[x] >> 8) & 0x00FF00FFu;
                }
            }
        } else {
            wide.assign(static_cast<std::size_t>(sw * 4), 0);
            for (std::uint64_t y = y0; y < y1; ++y)
                for (std::uint64_t x = 0; x < sw; ++x)
                    for (std::uint64_t k = 0; k < 4; ++k) wide[4 * x + k] += (image.pixels[y * sw + x] >> (8 * k)) & 0xFF;
        }
        for (std::uint64_t j = 0; j < w; ++j) {
            const std::uint64_t x0 = j * sw / w;
            const std::uint64_t x1 = std::min(std::max((j + 1) * sw / w, x0 + 1), sw);
            const std::uint64_t count = (y1 > y0 && x1 > x0) ? (y1 - y0) * (x1 - x0) : 0;
            if (count == 0) continue; // an empty block is transparent black
            std::uint64_t sum[4] = {0, 0, 0, 0};
            for (std::uint64_t x = x0; x < x1; ++x) {
                if (packed) {
                    sum[0] += even[x] & 0xFFFF;
                    sum[2] += even[x] >> 16;
                    sum[1] += odd[x] & 0xFFFF;
                    sum[3] += odd[x] >> 16;
                } else {
                    for (std::uint64_t k = 0; k < 4; ++k) sum[k] += wide[4 * x + k];
                }
            }
            std::uint32_t word = 0;
            // The division drops the fraction: 255 and 254 average to 254. No average exceeds 255,
            // so each stays within its byte.
            for (int k = 0; k < 4; ++k) word |= static_cast<std::uint32_t>(sum[k] / count) << (8 * k);
            out.pixels[i * w + j] = word;
        }
    }
    return out;
}

} // namespace kelv
