/*
 * Turns rim bytes into a scene model and fetches rim and tyre bytes through the caller's file
 * access. The lookups build a path, then hand back a wheel file whole or one block copied out of a
 * car file. load_wheel_model takes rim bytes, peels off shape headers with unwrap_rim, decodes the
 * glTF or VXTW file inside and bends the finished meshes with apply_rim_shape. No state is kept
 * between calls.
 */
#include "engine/car_visuals/wheel_file.h"

#include "engine/base/bytes.h"
#include "engine/car_visuals/car_model_file.h"
#include "engine/car_visuals/glb.h"

#include <algorithm>
#include <cmath>
#include <string_view>

namespace torv {

namespace {

bool has_shape_header(std::span<const std::uint8_t> bytes) {
    return bytes.size() >= kRimShapeHeaderBytes && has_magic(bytes, std::string_view(kRimShapeMagic, sizeof kRimShapeMagic));
}

enum class Block { Wheel, Tyre };

std::optional<std::vector<std::uint8_t>> car_block(const FileAccess& files, const std::string& path, Block block) {
    const auto file = files(path);
    if (!file || !CarFile::is_car(*file)) return std::nullopt;
    const CarFile car = CarFile::parse(*file);
    const auto part = block == Block::Wheel ? car.wheel : car.tyre;
    // Copied out because `file` ends with this call. An empty block still gives a value, an empty
    // vector, while a missing file or one that is no car file gives nothing.
    return std::vector<std::uint8_t>(part.begin(), part.end());
}

std::optional<std::vector<std::uint8_t>> rim_at(const FileAccess& files, const std::string& wheel_folder,
                                                const std::string& car_folder, const std::string& car,
                                                const std::optional<std::string>& wheel) {
    // A wheel name decides alone: if that file is absent, the car's own wheel block is not tried.
    if (wheel) return files(wheel_folder + *wheel);
    return car_block(files, car_folder + car, Block::Wheel);
}

} // namespace

bool WheelFile::is_wheel(std::span<const std::uint8_t> bytes) {
    return bytes.size() >= kWheelFileHeaderBytes && has_magic(bytes, "VXTW");
}

WheelFile WheelFile::parse(std::span<const std::uint8_t> bytes) {
    if (!is_wheel(bytes)) throw FormatError("not a VXTW wheel model");
    const ByteView view(bytes);
    // A declared end past the data is cut to the size: with 1000 bytes, an end of 1200 and an
    // offset of 64, the block has 936 bytes. The offset test below keeps it from being empty.
    const std::uint64_t end = std::min<std::uint64_t>(view.u32(12), bytes.size());
    const std::uint64_t offset = view.u32(28);
    if (offset >= end) throw FormatError("VXTW model offset out of range");
    WheelFile wheel;
    wheel.header = view.u32(16);
    wheel.model = view.sub(offset, end - offset);
    return wheel;
}

bool is_glb_rim(std::span<const std::uint8_t> bytes) { return bytes.size() >= 12 && has_magic(bytes, "glTF"); }

bool is_shaped_rim(std::span<const std::uint8_t> bytes) { return has_shape_header(bytes); }

bool is_rim(std::span<const std::uint8_t> bytes) {
    // Only the outermost header is stepped over and its three values are not checked, so
    // unwrap_rim may still throw on bytes accepted here.
    const auto inner = has_shape_header(bytes) ? bytes.subspan(kRimShapeHeaderBytes) : bytes;
    return WheelFile::is_wheel(inner) || is_glb_rim(inner);
}

std::span<const std::uint8_t> unwrap_rim(std::span<const std::uint8_t> bytes, RimShape* shape) {
    if (shape) *shape = RimShape{};
    if (has_shape_header(bytes)) {
        const ByteView view(bytes);
        const RimShape read{view.f32(8), view.f32(12), view.f32(16)};
        if (!valid_rim_shape(read)) throw FormatError("rim shape out of range");
        if (shape) *shape = read;
        return bytes.subspan(kRimShapeHeaderBytes);
    }
    if (bytes.size() < sizeof kRimShapeMagic) return bytes;
    // Reached only without a complete header. Bytes that begin like one are refused here instead
    // of being passed on as a rim file.
    if (has_magic(bytes, std::string_view(kRimShapeMagic, 7))) throw FormatError("reshaped rim too short");
    return bytes;
}

void apply_rim_shape(scene::Model& model, const RimShape& shape) {
    if (is_identity(shape) || model.meshes.empty()) return;
    float c = 0;
    for (const auto& mesh : model.meshes)
        for (const auto& v : mesh.vertices) c = std::max(c, std::hypot(v.position[1], v.position[2]));
    if (!(c > 0)) return;
    const float e = 0.85f * c;
    const float b = c - shape.lip * (c - e);
    // Radii are remapped in two straight pieces that meet at e, where the new radius is f; the
    // outermost radius c stays put. With c = 1 and lip = 2, e is 0.85 and f is 0.7: radius 0.425
    // becomes 0.35, and 0.925 becomes 0.85. The clamp keeps a large lip from giving negative
    // radii.
    const float f = std::max(b, 0.0f);
    const float g = f / e;
    for (auto& mesh : model.meshes) {
        for (auto& v : mesh.vertices) {
            const float l = std::hypot(v.position[1], v.position[2]);
            const float o = l <= e ? g * l : f + (c - f) * (l - e) / (c - e);
            if (l > 0) {
                v.position[1] *= o / l;
                v.position[2] *= o / l;
            }
            // The dish shift is full at the axle and fades to nothing at the new radius b. For b =
            // 0.7, a vertex now at 0.35 moves by half of it.
            v.position[0] = v.position[0] * shape.depth + (b > 0 ? std::max(1.0f - o / b, 0.0f) * shape.dish : 0.0f);
            // Normals scale inversely to the stretch along the axle, then need their unit length
            // restored.
            v.normal[0] /= shape.depth;
            const float len = std::sqrt(v.normal[0] * v.normal[0] + v.normal[1] * v.normal[1] + v.normal[2] * v.normal[2]);
            if (len > 0)
                for (float& n : v.normal) n /= len;
        }
    }
    model.compute_bounds();
}

scene::Model load_wheel_model(std::span<const std::uint8_t> bytes, const vxm1::Options& options, const std::string& name) {
    // Shapes from the outermost in; applied innermost first, as one call per header would.
    std::vector<RimShape> shapes;
    std::span<const std::uint8_t> rim = bytes;
    for (;;) {
        RimShape shape;
        const auto inner = unwrap_rim(rim, &shape);
        rim = inner;
        // Both bytes without a header and a header holding the neutral shape end the loop; `rim`
        // already points past the latter.
        if (is_identity(shape)) break;
        // Tested before the push, so eight shapes are accepted and a ninth throws.
        if (shapes.size() == kMaxRimShapes) throw FormatError("shaped rims nested too deeply");
        shapes.push_back(shape);
    }
    scene::Model model;
    if (is_glb_rim(rim)) {
        GlbOptions glb;
        glb.max_texture_size = 8192;
        glb.reflections = options.reflections != 0;
        model = load_glb(rim, glb, name);
        replace_glb_textures(model, options.texture_pack);
        for (auto& mesh : model.meshes) mesh.name = name;
    } else {
        const WheelFile wheel = WheelFile::parse(rim);
        model = vxm1::decode_vxm1(wheel.model, options, name);
    }
    for (auto it = shapes.rbegin(); it != shapes.rend(); ++it) apply_rim_shape(model, *it);
    return model;
}

std::optional<std::vector<std::uint8_t>> race_rim(const FileAccess& files, const std::string& car,
                                                  const std::optional<std::string>& wheel) {
    return rim_at(files, "wheel/", "cars/day/", car, wheel);
}

std::optional<std::vector<std::uint8_t>> menu_rim(const FileAccess& files, const std::string& car,
                                                  const std::optional<std::string>& wheel) {
    return rim_at(files, "menu/wheel/", "menu/cars/", car, wheel);
}

std::optional<std::vector<std::uint8_t>> race_tyre(const FileAccess& files, const std::string& car) {
    return car_block(files, "cars/day/" + car, Block::Tyre);
}

std::optional<std::vector<std::uint8_t>> menu_tyre(const FileAccess& files, const std::string& car) {
    return car_block(files, "menu/cars/" + car, Block::Tyre);
}

} // namespace torv
