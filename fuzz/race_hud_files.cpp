// The race HUD's own files, end to end through a HUD over a small software renderer and a file
// system over an in-memory volume: byte 0 % 4 picks the file the rest serves as, the
// language's text table ("rtext/raceUS.rt2", read by read_text_table; its words asked), the
// display pack ("race_display/vx4/US/display.gpb"; each "image/<name>.png" it lists asked as a
// picture, which decode_picture and first_texture decode), the course's logo (a Tex1 set
// through set_course_logo), or the pack and text table of a language switched to ("GB").
// Nothing throws out of the HUD; a picture with a texture has its size above 0.

#include "fuzz/support/bytes_reader.h"
#include "fuzz/support/software_canvas.h"
#include "engine/base/volume.h"
#include "engine/vfs/vfs.h"
#include "game/formats/image_pack.h"
#include "game/race/hud/race_hud.h"

#include <SDL3/SDL.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace {

void check(const kelv::RaceHud::Picture& p) {
    if (p.texture && (p.width <= 0 || p.height <= 0)) std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static kelv::fuzz::SoftwareCanvas target;
    if (!target.renderer) std::abort();
    if (size < 1) return 0;
    const int kind = data[0] % 4;
    const std::span<const std::uint8_t> file(data + 1, size - 1);
    const std::string bytes(file.begin(), file.end());
    std::vector<kelv::test::GameFile> files;
    const auto add = [&](const std::string& path) { files.push_back({path, bytes}); };
    if (kind == 0) add("rtext/raceUS.rt2");
    if (kind == 1) add("race_display/vx4/US/display.gpb");
    if (kind == 3) {
        add("race_display/vx4/GB/display.gpb");
        add("rtext/raceGB.rt2");
    }
    if (files.empty()) add("none");
    kelv::test::MemoryReader reader(kelv::fuzz::volume_part(files), "hud files");
    const torv::Volume volume(reader, 0, reader.size(), "hud");
    const torv::Vfs vfs(&volume);
    kelv::RaceHud::Sources sources;
    sources.renderer = target.renderer;
    sources.vfs = &vfs;
    kelv::RaceHud hud(sources, {});
    if (kind == 2) {
        hud.set_course_logo(file);
        check(hud.course_logo());
    }
    if (kind == 3) hud.set_language(&vfs, "GB");
    for (const char* key : {"Lap", "Laps", "Tire_03", "DoFeed", ""})
        (void)hud.word(key);
    if (kind == 1 || kind == 3) {
        std::vector<std::string> names = {"speed", "rev", "gear"};
        if (kelv::menu::ImagePack::is_pack(file)) {
            try {
                const auto pack = kelv::menu::ImagePack::parse(file);
                for (std::size_t i = 0; i < pack.entries.size() && i < 16; ++i) {
                    const std::string_view name = pack.entries[i].name;
                    if (name.size() > 10 && name.substr(0, 6) == "image/" && name.substr(name.size() - 4) == ".png")
                        names.emplace_back(name.substr(6, name.size() - 10));
                }
            } catch (const torv::FormatError&) {
            }
        }
        for (const std::string& name : names) check(hud.picture(name));
    }
    SDL_FlushRenderer(target.renderer);
    return 0;
}
