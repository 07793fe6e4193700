// What a car visual reads of a car file, over the input as a CAR4 file: the body's program walk,
// the merged far level with the wheel set, the wheel set's mirror marks, the wing's place, the
// lamp lists and the camera mounts. Each answer stays within what the file holds. Then the whole
// car through make_unuploaded without a context: a clear error or a car whose models all wait;
// its model script runs as a display motion whose weights stay within 0 to 1.
#include "engine/base/error.h"
#include "game/car/car_file.h"
#include "game/race/visuals/car_light.h"
#include "game/race/visuals/car_visual.h"
#include "game/race/visuals/car_visual_build.h"
#include "game/race/visuals/view_pose.h"

#include <cstddef>
#include <cstdint>
#include <span>

namespace {

using namespace kelv::race;

template <typename F>
void guarded(F&& step) {
    try {
        step();
    } catch (const torv::FormatError&) {
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::span<const std::uint8_t> file(data, size);
    kelv::car::CarFile parts;
    try {
        parts = kelv::car::CarFile::parse(file);
    } catch (const torv::FormatError&) {
        return 0;
    }
    const auto body = file.subspan(parts.body);
    guarded([&] {
        const car_build::ProgramWalk walk = car_build::walk_program(body);
        for (std::size_t k = 0; k < walk.switches.size(); ++k) {
            if (walk.switches[k].position >= body.size() || walk.switches[k].branches > 255) __builtin_trap();
            if (k > 0 && walk.switches[k - 1].position >= walk.switches[k].position) __builtin_trap();
        }
    });
    if (parts.wheel != 0) {
        const auto wheel = file.subspan(parts.wheel);
        guarded([&] {
            const auto merged = car_build::merged_far_level(body, wheel);
            if (!merged) return;
            // The body, the block, then per object a padded list one entry longer.
            const std::uint64_t objects = body[30] | body[31] << 8;
            const std::uint64_t most =
                body.size() + 16 + wheel.size() + objects * (16 + 4 * (std::uint64_t{merged->old_levels} + 1)) + 16;
            if (merged->bytes.size() % 16 != 0 || merged->bytes.size() > most) __builtin_trap();
        });
        for (std::uint32_t l = 0; l < 4; ++l) guarded([&] { car_build::rim_mirrored(wheel, l); });
    }
    guarded([&] { car_build::read_wing_place(file, parts.info); });
    if (parts.info != 0 && std::uint64_t{parts.info} + 48 <= size)
        for (bool wing : {false, true})
            guarded([&] {
                const car_build::Lamps lamps = car_build::read_lamps(file, parts.info, wing);
                const std::size_t lists[3] = {lamps.set.glow_lamps.size(), lamps.set.halo_lamps.size(),
                                              lamps.set.switched_lamps.size()};
                for (std::size_t i = 0; i < 3; ++i)
                    if (lists[i] > car_build::kMaxLampsPerList || lists[i] * car_build::kLampEntryBytes > size ||
                        lamps.colours[i].size() != lists[i] || lamps.powers[i].size() != lists[i])
                        __builtin_trap();
                if (lamps.flashers.size() != lists[0]) __builtin_trap();
            });
    guarded([&] {
        if (read_camera_mounts(file).size() * 32 > size) __builtin_trap();
    });
    guarded([&] {
        CarVisual::Options options;
        options.with_driver = true;
        auto car = CarVisual::make_unuploaded(nullptr, file, {}, CarSpec{}, options, "F");
        if (car->uploaded() != 0 || car->pending.size() != car->parts() || !car->pending.front().second.name.starts_with("F"))
            __builtin_trap();
        car->upload();
        if (!car->pending.empty()) __builtin_trap();
        // The car's own model script run as its display motion, then drawn from an odd state.
        if (auto motion = car->make_motion()) {
            for (int step = 0; step < 3; ++step)
                car->step_motion(*motion, 1.0f / 60, {static_cast<float>(step), 6000, 0.5f, -1, step == 1});
            if (!car->moving->parts.empty() && motion->matrices.size() != car->moving->parts.size()) __builtin_trap();
            if (motion->weights.size() != car->moving->registers.size()) __builtin_trap();
            for (float w : motion->weights)
                if (!(w >= 0 && w <= 1)) __builtin_trap();
            car->restart_motion(*motion);
        }
        CarState state;
        state.braking = size > 0 ? data[0] : 0;
        for (std::size_t k = 0; k < 4; ++k) state.wheels[k].position = {k % 2 ? 1.0f : -1.0f, 0.3f, k < 2 ? -1.0f : 1.0f};
        std::vector<torv::render::DrawItem> items;
        const LodView view{{0, 0, 1}, 400};
        car->add_items(items, state, {0, 1, -5}, 1.0f / 60, &view, true, nullptr);
        car->add_mirror_items(items, state, {0, 1, -5}, nullptr);
        // Without a context no model exists to draw.
        if (!items.empty()) __builtin_trap();
        for (int wheel = 0; wheel < 4; ++wheel) car->add_loose_wheel(items, wheel, {});
        if (!items.empty()) __builtin_trap();
        // Shadows from the file's shadow sources: at most one item each without a light.
        CarVisual::Shadow shadow;
        shadow.on = true;
        shadow.under = 0.5f;
        shadow.direction = {0.5f, 0, -0.25f};
        car->set_shadow(shadow);
        car->add_shadow_items(items, state, nullptr);
        std::size_t built = 0;
        for (int i = 0; i < 3; ++i) built += car->shadow_built(i) ? 1 : 0;
        if (items.size() != built) __builtin_trap();
        CarLight lamps;
        lamps.lamp_mode = true;
        lamps.shadow_casts = {{1, 0, 0, 0.5f}, {0, 0, 1, 2}};
        items.clear();
        car->add_shadow_items(items, state, &lamps);
        if (items.size() > 4) __builtin_trap();
    });
    return 0;
}
