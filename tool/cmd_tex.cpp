/*
 * Finds the texture sets in one disc file, decodes their textures through an emulated graphics
 * memory and writes each as a PNG, stopping with 1 at the first picture that cannot be written.
 */
#include "engine/base/png.h"
#include "engine/gs/gs_memory.h"
#include "engine/gs/tex1.h"
#include "game/disc/disc.h"
#include "tool/commands.h"
#include "tool/disc_access.h"
#include "tool/output_folder.h"

#include <cstdint>
#include <cstdio>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace kelvtool {

int cmd_tex(kelv::Disc& disc, const Args& args) {
    // Both words are read unchecked, so a caller must pass at least two.
    const std::string& path = args[0];
    const std::string& out = args[1];
    const std::vector<std::uint8_t> bytes = read_disc_file(disc, path);
    const std::vector<std::size_t> sets = torv::find_tex1_sets(bytes);
    std::printf("%zu texture set(s)\n", sets.size());
    for (std::size_t i = 0; i < sets.size(); ++i) {
        const std::span<const std::uint8_t> set = std::span(bytes).subspan(sets[i]);
        const torv::Tex1 tex1 = torv::Tex1::parse(set);
        // Each set gets a fresh memory, so a texture cannot pick up data that an earlier set left
        // there; upload must come before decode.
        auto memory = std::make_unique<torv::GsMemory>();
        tex1.upload(set, *memory);
        for (std::size_t j = 0; j < tex1.textures.size(); ++j) {
            const torv::Tex1::Image image = tex1.decode(*memory, j);
            std::printf("  set %zu @0x%zx tex %zu: %ux%u %s\n", i, sets[i], j, image.width, image.height,
                        torv::psm_name(tex1.textures[j].tex0.psm));
            char name[64];
            std::snprintf(name, sizeof name, "/set%02zu_tex%02zu.png", i, j);
            if (!write_output(out + name, torv::encode_png(image.width, image.height, image.pixels))) return 1;
        }
    }
    return 0;
}

} // namespace kelvtool
