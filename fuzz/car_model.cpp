// The car model reports and assembly over the input: as a CAR4 file the body levels report
// gives a clear error or at most three levels in order, level 0 alone without a switch, and no
// negative triangle count; as a third-game car model file every level, or level 0, with and
// without wheels and the menu's brakes, assembles or fails with a clear error, and every mesh
// carries a level below eight; as a car visual it builds or fails with a clear error and leaves
// the bytes unchanged.
#include "engine/car_visuals/car_model.h"
#include "engine/car_visuals/car_model_file.h"
#include "game/race/visuals/body_lods.h"
#include "game/race/visuals/car_visual.h"
#include "fuzz/support/fuzz_input.h"

#include <algorithm>

namespace {

void assemble(std::span<const std::uint8_t> bytes, int lod, bool wheels, bool menu_detail) {
    kelv::fuzz::guarded([&] {
        torv::CarModelOptions o;
        o.lod = lod;
        o.wheels = wheels;
        o.menu_detail = menu_detail;
        const torv::scene::Model m = torv::load_car_model(bytes, o, "car");
        for (const torv::scene::Mesh& mesh : m.meshes) {
            if (mesh.lod < 0 || mesh.lod >= 8) __builtin_trap();
            if (mesh.indices.size() % 3 != 0) __builtin_trap();
        }
    });
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto bytes = kelv::fuzz::bytes(data, size);
    kelv::fuzz::guarded([&] {
        const kelv::race::BodyLods r = kelv::race::body_lods(bytes);
        if (r.level_stats.size() > 3) __builtin_trap();
        if (!r.has_select && r.level_stats.size() != 1) __builtin_trap();
        for (std::size_t i = 0; i < r.level_stats.size(); ++i) {
            const auto& l = r.level_stats[i];
            if (l.level != static_cast<std::int32_t>(i) || l.triangles < 0) __builtin_trap();
            if (l.triangles == 0 && !l.thin) __builtin_trap();
        }
    });
    kelv::fuzz::guarded([&] {
        if (!kelv::race::CarVisual::is_vx3_car(bytes)) return;
        const std::vector<std::uint8_t> before(bytes.begin(), bytes.end());
        const auto car = kelv::race::CarVisual::make_unuploaded(nullptr, bytes, {}, kelv::race::CarSpec{}, {}, "car");
        if (!car->vx3 || !std::equal(before.begin(), before.end(), bytes.begin())) __builtin_trap();
    });
    if (!torv::CarFile::is_car(bytes)) return 0;
    assemble(bytes, -1, false, false);
    assemble(bytes, -1, true, false);
    assemble(bytes, 0, true, true);
    assemble(bytes, 0, true, false);
    return 0;
}
