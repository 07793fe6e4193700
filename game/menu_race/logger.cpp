#include "game/menu_race/logger.h"

#include "game/menu_widgets/widgets.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace kelv::menu {

float Logger::speed_at(int run, float distance) const {
    if (run < 0 || run > 1) return 0;
    const auto& samples = runs[static_cast<std::size_t>(run)].samples;
    if (samples.empty() || !std::isfinite(distance)) return 0;
    double index = sample_spacing > 0 && std::isfinite(sample_spacing) ? std::floor(distance / sample_spacing) : 0.0;
    if (!std::isfinite(index) || index < 0) index = 0;
    const std::size_t at = index >= static_cast<double>(samples.size() - 1) ? samples.size() - 1
                                                                              : static_cast<std::size_t>(index);
    return static_cast<float>((samples[at].speed >> 3) / 40.0);
}

std::string logger_tenths(int tenths) {
    const long long v = tenths;
    const long long magnitude = std::llabs(v);
    char text[32];
    std::snprintf(text, sizeof text, "%s%lld.%lld", v < 0 ? "-" : "", magnitude / 10, magnitude % 10);
    return text;
}

Logger* logger_of_face(const LiveWidget& widget) {
    const auto it = widget.stored.find("control");
    if (it == widget.stored.end() || !it->second) return nullptr;
    auto* control = dynamic_cast<LoggerControl*>(it->second->value.heap.get());
    return control ? &control->logger : nullptr;
}

} // namespace kelv::menu
