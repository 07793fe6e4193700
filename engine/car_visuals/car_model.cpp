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
