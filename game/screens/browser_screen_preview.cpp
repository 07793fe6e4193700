/*
 * Turns the raw bytes of one file into a BrowserPreview and words the result for display.
 * preview_bytes reads the magic, then make_textures finds texture sets, picks textures within the
 * caps, decodes those and copies them into SDL textures. Model-set headers and the course test
 * follow, and each step scans the same bytes on its own. preview_text later reads only the
 * finished struct, while size_text stands apart and formats a byte count.
 */
#include "game/screens/browser_screen_preview.h"

#include "engine/base/log.h"
#include "engine/gs/gs_memory.h"
#include "engine/gs/tex1.h"
#include "game/course/course_file.h"

#include <cstdio>
#include <exception>

namespace kelv {

namespace {

bool printable(std::uint8_t c) { return c >= 32 && c <= 126; }

// Whether the caps leave room for a texture of this region; adds it to `pixels` when they do.
bool fits(const torv::Tex1::Region& r, std::uint64_t& pixels) {
    // The side test comes first, so a refused texture uses none of the budget.
    if (r.width < 1 || r.width > BrowserPreview::kMaxSide || r.height < 1 || r.height > BrowserPreview::kMaxSide)
        return false;
    // Widened before multiplying, so the product is formed in 64 bits.
    const std::uint64_t n = std::uint64_t{r.width} * r.height;
    // A 2048x2048 texture takes 4,194,304 texels, so sixteen fill the budget of 67,108,864 exactly
    // and a seventeenth is refused. A refusal leaves `pixels` as it was, so a smaller texture
    // later can still fit.
    if (pixels + n > BrowserPreview::kPixelBudget) return false;
    pixels += n;
    return true;
}

void make_textures(std::span<const std::uint8_t> bytes, SDL_Renderer* renderer, const std::string& path,
                   BrowserPreview& out) {
    std::uint64_t pixels = 0;
    try {
        for (std::size_t offset : torv::find_tex1_sets(bytes)) {
            const std::span<const std::uint8_t> set = bytes.subspan(offset);
            const torv::Tex1 tex1 = torv::Tex1::parse(set);
            out.counted += tex1.textures.size();
            // Later sets are still parsed once the list is full, because `counted` has to include
            // them.
            if (out.textures.size() >= BrowserPreview::kMaxTextures) continue;
            // Which textures the caps let through, before anything is uploaded or decoded.
            std::vector<std::size_t> chosen;
            for (std::size_t j = 0; j < tex1.textures.size(); ++j) {
                if (out.textures.size() + chosen.size() >= BrowserPreview::kMaxTextures) break;
                if (fits(tex1.region(j), pixels)) chosen.push_back(j);
            }
            if (chosen.empty()) continue;
            // Fresh memory for each set, filled once by upload and then shared by the decodes of
            // that set's chosen textures.
            torv::GsMemory memory;
            tex1.upload(set, memory);
            for (std::size_t j : chosen) {
                const torv::Tex1::Image image = tex1.decode(memory, j);
                SDL_Texture* texture =
                    renderer ? SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ABGR8888, SDL_TEXTUREACCESS_STATIC,
                                                 static_cast<int>(image.width), static_cast<int>(image.height))
                             : nullptr;
                // No list entry is made here, but the texels stay charged to the budget.
                if (!texture) continue;
                // Owned before anything below can throw, so an exception still destroys the
                // texture.
                BrowserTexture kept(texture);
                // The pitch is in bytes: four a texel, so 256 texels wide gives 1024.
                SDL_UpdateTexture(texture, nullptr, image.pixels.data(), static_cast<int>(image.width * 4));
                SDL_SetTextureBlendMode(texture, SDL_BLENDMODE_BLEND);
                char label[160];
                std::snprintf(label, sizeof label, "%zu  set @%zx tex %zu/%zu  %ux%u %s", out.textures.size() + 1,
                              offset, j + 1, tex1.textures.size(), image.width, image.height,
                              torv::psm_name(tex1.textures[j].tex0.psm));
                // Both lists grow together, so labels[i] belongs to textures[i].
                out.textures.push_back(std::move(kept));
                out.labels.emplace_back(label);
            }
        }
    } catch (const std::exception& e) {
        torv::log_message(torv::LogLevel::Warn, "Texture decode failed for %s: %s", path.c_str(), e.what());
    }
}

} // namespace

std::string size_text(std::uint64_t n) {
    char text[32];
    // The units are 1024-based and change at ten of each: 10239 gives "10239 bytes", 10240 gives
    // "10.0 KB" and 10485760 gives "10.0 MB".
    if (n >= 10485760)
        std::snprintf(text, sizeof text, "%.1f MB", static_cast<double>(n) / 1048576.0);
    else if (n < 10240)
        std::snprintf(text, sizeof text, "%llu bytes", static_cast<unsigned long long>(n));
    else
        std::snprintf(text, sizeof text, "%.1f KB", static_cast<double>(n) / 1024.0);
    return text;
}

BrowserPreview preview_bytes(std::span<const std::uint8_t> bytes, SDL_Renderer* renderer, const std::string& path) {
    BrowserPreview out;
    if (bytes.size() > 3 && printable(bytes[0]) && printable(bytes[1]) && printable(bytes[2]) && printable(bytes[3]))
        out.magic.assign(reinterpret_cast<const char*>(bytes.data()), 4);
    make_textures(bytes, renderer, path, out);
    for (std::uint64_t offset : mdls::find_model_sets(bytes)) {
        // Caught for each set, so one unreadable header loses only that set.
        try {
            out.model_sets.push_back({offset, mdls::read_header(bytes.subspan(static_cast<std::size_t>(offset)))});
        } catch (const std::exception& e) {
            torv::log_message(torv::LogLevel::Debug, "Model set @%llx of %s left out: %s",
                              static_cast<unsigned long long>(offset), path.c_str(), e.what());
        }
    }
    out.is_course = course::CourseFile::looks_like_course(bytes);
    return out;
}

std::string preview_text(const BrowserPreview& preview) {
    std::string text;
    if (!preview.magic.empty()) text += ", " + preview.magic;
    // A course hides the model-set count, even when sets were found.
    if (preview.is_course)
        text += ", a course";
    else if (!preview.model_sets.empty())
        text += ", " + std::to_string(preview.model_sets.size()) + " model set(s)";
    if (preview.counted != 0) {
        text += ", " + std::to_string(preview.counted) + " texture(s)";
        // With 500 counted and 400 made this reads ", 500 texture(s) (first 400 shown)".
        if (preview.textures.size() < preview.counted)
            text += " (first " + std::to_string(preview.textures.size()) + " shown)";
    }
    return text;
}

} // namespace kelv
