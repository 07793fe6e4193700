#include "engine/render/uniform_blocks.h"

#include <algorithm>
#include <cmath>

namespace torv::render {

float specular_exponent(float shininess) {
    if (shininess < 6.0f) return 4.0f;
    if (shininess < 12.0f) return 8.0f;
    return 16.0f;
}

std::int32_t picture_multiplier(float brightness) {
    if (brightness == 1.0f) return 128;
    float scaled = std::floor(brightness * 128.0f);
    // NaN and values below 129 both end at 128.
    if (!(scaled >= 129.0f)) return 128;
    return scaled >= 255.0f ? 255 : static_cast<std::int32_t>(scaled);
}

std::array<float, 2> picture_term(std::int32_t x, std::int32_t w, bool additive) {
    w = std::clamp(w, 0, 255);
    if (x == 255 && w == 127) return {additive ? 0.9921875f : 1.0f, additive ? 0.0f : 3.0f / 255.0f};
    if (x == 128 && w == 127) return {0.0f, additive ? 0.0f : 1.0f / 255.0f};
    if (x == 255 && w == 128 && !additive) return {1.0f, 1.0f / 255.0f};
    return {static_cast<float>(x) * static_cast<float>(w) / 16384.0f - 1.0f, 0.0f};
}

std::uint32_t sheen_vertex_bytes(const scene::Material& material, Vec3 light_dir,
                                 std::array<float, 3> light_specular, Vec3 eye, Vec3 position, Vec3 normal) {
    float length = std::sqrt(light_dir.x * light_dir.x + light_dir.y * light_dir.y + light_dir.z * light_dir.z);
    if (length > 0.0f) light_dir = {light_dir.x / length, light_dir.y / length, light_dir.z / length};
    Vec3 d{position.x - eye.x, position.y - eye.y, position.z - eye.z};
    float dn = d.x * normal.x + d.y * normal.y + d.z * normal.z;
    Vec3 r{d.x - 2.0f * dn * normal.x, d.y - 2.0f * dn * normal.y, d.z - 2.0f * dn * normal.z};
    float distance = std::max(std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z), 0.000001f);
    float c = std::max((light_dir.x * r.x + light_dir.y * r.y + light_dir.z * r.z) / distance, 0.0f);
    float power = std::pow(c, specular_exponent(material.shininess));
    std::uint32_t bytes = 0;
    for (std::size_t i = 0; i < 3; ++i) {
        double v = std::floor(static_cast<double>(light_specular[i] * material.specular[i] * 128.0f *
                                                  material.lighting_scale * power));
        double wrapped = std::isfinite(v) ? std::fmod(v, 256.0) : 0.0;
        auto channel = static_cast<std::int32_t>(wrapped);
        bytes |= (static_cast<std::uint32_t>(channel) & 0xFFu) << (8 * i);
    }
    return bytes;
}

} // namespace torv::render
