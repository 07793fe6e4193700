/*
 * Turns a file of per-frame camera and light values into a ModelStream and writes a chosen frame
 * into a face view. A caller reads the file once, asks frame_at for the index at the movie's time
 * and hands that index to apply. The header holds what stays fixed about the two lights, and each
 * frame adds their strengths.
 */
#include "game/menu/model_stream.h"

#include "engine/base/bytes.h"
#include "engine/base/saturate.h"

#include <algorithm>

namespace kelv::menu {

namespace {

// Strength scales the three colour groups and the fourth shadow word; the position and the first
// three shadow words are taken as they are.
void set_light(FaceLight& light, const float* h, float strength) {
    light.enabled = true;
    light.position = {h[0], h[1], h[2], h[3]};
    light.ambient = {strength * h[12], strength * h[13], strength * h[14]};
    light.diffuse = {strength * h[8], strength * h[9], strength * h[10]};
    light.specular = {strength * h[16], strength * h[17], strength * h[18]};
    light.shadow = {h[4], h[5], h[6], strength * h[7]};
}

} // namespace

std::optional<ModelStream> read_model_stream(std::span<const std::uint8_t> file) {
    const torv::ByteView view(file);
    if (file.size() < kModelStreamHeader || !torv::has_magic(file, "LMOV")) return std::nullopt;
    if (view.u32(12) != kModelStreamVersion) return std::nullopt;
    const std::uint32_t count = view.u32(16);
    const std::uint32_t offset = view.u32(20);
    // Dividing the bytes left, rather than multiplying the count by 48, cannot overflow, and it
    // bounds the resize below. A file of 240 bytes with offset 192 has room for one frame, so a
    // count of 2 is refused.
    if (offset > file.size() || (file.size() - offset) / kModelStreamFrame < count) return std::nullopt;
    ModelStream stream;
    for (std::size_t i = 0; i < stream.header.size(); ++i) stream.header[i] = view.f32(32 + 4 * i);
    stream.frames.resize(count);
    for (std::size_t f = 0; f < count; ++f)
        for (std::size_t i = 0; i < 9; ++i) stream.frames[f][i] = view.f32(offset + f * kModelStreamFrame + 4 * i);
    return stream;
}

std::string model_stream_path(const std::string& folder, const std::string& name) {
    return "mpeg/" + folder + "/" + name + ".lmv";
}

std::size_t ModelStream::frame_at(double seconds) const {
    if (frames.empty()) return 0;
    // Negative times become 0 before the cast to unsigned; 1.99 s gives 119.4 and so frame 119.
    const std::uint64_t frame = torv::saturate_cast<std::uint64_t>(std::max(seconds, 0.0) * 60.0);
    return static_cast<std::size_t>(std::min<std::uint64_t>(frame, frames.size() - 1));
}

void ModelStream::apply(std::size_t frame, FaceView& view) const {
    if (frame >= frames.size()) return;
    const std::array<float, 9>& f = frames[frame];
    view.camera_trans = {f[0], f[1], f[2]};
    view.camera_rotate = {f[3], f[4], f[5]};
    view.world_ambient = {0.0f, 0.0f, 0.0f};
    view.view_angle = f[6];
    view.perfect_dark = false;
    set_light(view.lights[0], header.data(), f[7]);
    set_light(view.lights[1], header.data() + 20, f[8]);
    view.lights[2].enabled = false;
}

} // namespace kelv::menu
