#pragma once

// The settings of the assembly of a third-game car model file into one drawable model, the
// wheels' placement and tyre sizes, and the process-wide paint resolver it may ask.
//
// Threads: the resolver is exchanged and copied under `g_resolver_mutex` and called after the
// lock is released, so several resolutions may run at once and a replacement never waits for a
// running one (that one keeps the resolver it took).

#include "engine/car_visuals/body_mod.h"
#include "engine/gs/car_paint.h"
#include "engine/gs/texture_pack.h"
#include "engine/gs/vxm1_animation.h"
#include "engine/gs/vxm1_model.h"
#include "engine/scene/scene.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace torv {

// Metres; index 0 of a pair is the front axle.
struct WheelSpec {
    float wheelbase = 0;
    std::array<float, 2> track{};
    std::array<float, 2> width{};
    std::array<float, 2> radius{};
    std::array<float, 2> sidewall{};
};

struct ResolvedPaint {
    int paint = 0;
    std::optional<vxm1::ComputedPaint> computed_paint;
    std::shared_ptr<const texture_pack::Pack> livery_pack;
};

struct CarModelOptions {
    int lod = 0;                  // negative: every level into one model
    bool keep_all_meshes = false;
    bool with_node6 = false;
    bool reflections = false;
    int paint = 0;
    std::optional<vxm1::ComputedPaint> computed_paint;
    std::shared_ptr<const texture_pack::Pack> livery_pack;
    bool resolve_paint = false;
    bool wheels = false;
    bool menu_detail = false;
    std::span<const std::uint8_t> wheel_model;
    std::span<const std::uint8_t> wheel_car;
    std::span<const std::uint8_t> rim;
    std::function<std::optional<std::vector<std::uint8_t>>()> rim_source;
    std::function<std::optional<std::vector<std::uint8_t>>()> tyre_block_source;
    bool even_rim_light = false;
    std::optional<WheelSpec> wheel_spec;
    bool builder_switch2 = false;
    CarBodyMod body_mod;
    std::vector<vxm1::MorphDraws>* morph_draws_out = nullptr;
    std::vector<vxm1::ClutSet>* clut_sets_out = nullptr;
    std::shared_ptr<const texture_pack::Pack> texture_pack; // the pictures that replace every level's, wheel's and tyre's textures
};

// The VXM1 build options of one level L: node -1 when every mesh, the brake nodes or node 6 are
// wanted, else 0; the options' paint, computed paint, livery pack, texture pack, `reflections`
// and `builder_switch2`; the car
// callback defaults; textures decoded; alpha-tested textures cut, alpha-writing draws emulated,
// base-level sampling and the draws' colours on; branch expansion with the morph list. The
// pointers point into `options` and at the given lists, which must outlive the build.
vxm1::Options car_level_build_options(const CarModelOptions& options, int level,
                                      std::vector<vxm1::ClutSet>* clut_sets, vxm1::MorphDraws* morph_draws);

// Every level (or the one asked) of a car model file as one model; each mesh carries its
// level. Errors (FormatError): those of the car model file, the VXM1 build, the body
// modification, and of the first wheel load when no wheel source yields a mesh.
scene::Model load_car_model(std::span<const std::uint8_t> bytes, const CarModelOptions& options, const std::string& name);

using PaintResolver = std::function<std::optional<ResolvedPaint>(const std::string& car, int paint)>;

extern std::mutex g_resolver_mutex;
extern std::shared_ptr<const PaintResolver> g_resolver; // guarded by g_resolver_mutex

// Replaces the resolver; an empty callable leaves none.
void set_paint_resolver(PaintResolver resolver);
// The resolver's answer; none without a resolver or for an empty name.
std::optional<ResolvedPaint> resolve_paint(const std::string& car, int paint);

} // namespace torv
