#include "engine/car_visuals/car_model.h"

#include <utility>

namespace torv {

std::mutex g_resolver_mutex;
std::shared_ptr<const PaintResolver> g_resolver;

void set_paint_resolver(PaintResolver resolver) {
    std::shared_ptr<const PaintResolver> next;
    if (resolver) next = std::make_shared<const PaintResolver>(std::move(resolver));
    std::shared_ptr<const PaintResolver> old;
    {
        const std::lock_guard lock(g_resolver_mutex);
        old = std::exchange(g_resolver, std::move(next));
    }
    // `old` is released here, outside the lock; a running resolution holds its own copy.
}

vxm1::Options car_level_build_options(const CarModelOptions& options, int level,
                                      std::vector<vxm1::ClutSet>* clut_sets, vxm1::MorphDraws* morph_draws) {
    vxm1::Options o;
    o.lod = level;
    o.car = &vxm1::kCarCallbackDefaults;
    o.node = (options.keep_all_meshes || (options.wheels && options.menu_detail) || options.with_node6) ? -1 : 0;
    o.reflections = options.reflections ? 1 : 0;
    o.textures = 1;
    o.paint = options.paint;
    o.computed_paint = options.computed_paint ? &*options.computed_paint : nullptr;
    o.livery_pack = options.livery_pack.get();
    o.alpha_test_cuts = 1;
    o.write_mask_mode = 1;
    o.base_level_only = 1;
    o.use_draw_colour = 1;
    o.clut_sets = clut_sets;
    o.morph_draws = morph_draws;
    o.expand_branches = morph_draws ? 1 : 0;
    return o;
}

std::optional<ResolvedPaint> resolve_paint(const std::string& car, int paint) {
    std::shared_ptr<const PaintResolver> resolver;
    {
        const std::lock_guard lock(g_resolver_mutex);
        resolver = g_resolver;
    }
    if (!resolver || car.empty()) return std::nullopt;
    return (*resolver)(car, paint);
}

} // namespace torv
