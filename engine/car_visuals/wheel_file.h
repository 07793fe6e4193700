#pragma once

// Rim files of cars of the third game's format and of mod wheels:
// - a wheel model file: "VXTW", 8 unread bytes, u32 end of the model block at 12, the header
//   word at 16, 8 unread bytes, u32 offset of the model block (a VXM1 container) at 28;
// - a binary glTF file ("glTF");
// - either of them behind a shape header (rim_shape.h), applied after the inner file is built.
// The rim and tyre lookups take the blocks of car model files (car_model_file.h) through a
// caller's file access.
//
// Errors (FormatError): "not a VXTW wheel model", "VXTW model offset out of range",
// "rim shape out of range", "reshaped rim too short", "shaped rims nested too deeply" (more
// than kMaxRimShapes shape headers), and those of the car model file, the glTF import and the
// VXM1 build. Pure functions; any thread.

#include "engine/car_visuals/rim_shape.h"
#include "engine/gs/vxm1_model.h"
#include "engine/scene/scene.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace torv {

inline constexpr std::size_t kWheelFileHeaderBytes = 32;
inline constexpr int kMaxRimShapes = 8;

struct WheelFile {
    std::uint32_t header = 0;             // the word at 16, kept as read
    std::span<const std::uint8_t> model;  // borrowed VXM1 block

    static bool is_wheel(std::span<const std::uint8_t> bytes);
    static WheelFile parse(std::span<const std::uint8_t> bytes);
};

bool is_glb_rim(std::span<const std::uint8_t> bytes);
bool is_shaped_rim(std::span<const std::uint8_t> bytes);
// A wheel model or glTF file, with or without one shape header.
bool is_rim(std::span<const std::uint8_t> bytes);

// The rim file behind a shape header, or the bytes unchanged; `shape` (when given) is set to
// the neutral shape, then to the header's.
std::span<const std::uint8_t> unwrap_rim(std::span<const std::uint8_t> bytes, RimShape* shape = nullptr);

// Scales the rim along the axle by depth, moves its centre by dish and widens or narrows the
// outer ring by lip; recomputes the bounds. The neutral shape changes nothing.
void apply_rim_shape(scene::Model& model, const RimShape& shape);

// Any accepted rim file as a scene model whose meshes are named `name`; glTF rims load with
// textures up to 8192 and the options' reflection switch, their pictures replaced by the
// options' texture pack.
scene::Model load_wheel_model(std::span<const std::uint8_t> bytes, const vxm1::Options& options, const std::string& name);

// The bytes of a file by path, or nothing when it does not exist.
using FileAccess = std::function<std::optional<std::vector<std::uint8_t>>(const std::string& path)>;

// With a wheel name, the file "wheel/<wheel>"; without, the wheel block of "cars/day/<car>".
std::optional<std::vector<std::uint8_t>> race_rim(const FileAccess& files, const std::string& car,
                                                  const std::optional<std::string>& wheel);
// As race_rim with "menu/wheel/" and "menu/cars/".
std::optional<std::vector<std::uint8_t>> menu_rim(const FileAccess& files, const std::string& car,
                                                  const std::optional<std::string>& wheel);
// The tyre block of "cars/day/<car>" or "menu/cars/<car>".
std::optional<std::vector<std::uint8_t>> race_tyre(const FileAccess& files, const std::string& car);
std::optional<std::vector<std::uint8_t>> menu_tyre(const FileAccess& files, const std::string& car);

} // namespace torv
