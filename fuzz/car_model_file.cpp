// Car model files of the third game's format and their pieces: the file's blocks, spark
// points, brake records, the model's levels of detail, wheel files and shaped rims loaded as
// models, brake parts files and both brake builds. The same input goes through every reader.
// Whatever a build returns must hold only indices inside its meshes.

#include "engine/car_visuals/brake_parts.h"
#include "engine/car_visuals/car_glass.h"
#include "engine/car_visuals/car_model_file.h"
#include "engine/car_visuals/rim_light.h"
#include "engine/car_visuals/wheel_file.h"
#include "engine/gs/vxm1.h"
#include "fuzz/support/fuzz_input.h"

#include <algorithm>

namespace {

void check(const torv::scene::Model& model) {
    for (const auto& mesh : model.meshes) {
        for (std::uint32_t i : mesh.indices)
            if (i >= mesh.vertices.size()) __builtin_trap();
        // The sum is taken in 64 bits, since a first index of 0xFFFFFFFF plus a count of 2 would
        // wrap to 1 in 32 bits and pass.
        for (const auto& prim : mesh.primitives)
            if (std::uint64_t{prim.first_index} + prim.index_count > mesh.indices.size()) __builtin_trap();
    }
}

// The model-side passes over a loaded rim, when its textures are small.
void passes(torv::scene::Model model) {
    std::uint64_t texels = 0;
    for (const auto& t : model.textures) texels += std::uint64_t{t.width} * t.height;
    // One 1024 by 1024 texture is just within the limit; a single texel more in total skips the
    // passes, which keeps an input's work small.
    if (texels > (1u << 20)) return;
    for (auto& mesh : model.meshes) mesh.name = "body";
    torv::mark_car_glass(model);
    // The glass pass may change the model, so its indices are checked again.
    check(model);
    (void)torv::even_rim_light(model);
    (void)torv::rim_light_one_sidedness(model);
}

// Each reader has its own guarded call, so bytes refused by one still reach the next.
void wheel(std::span<const std::uint8_t> bytes) {
    kelv::fuzz::guarded([&] { (void)torv::WheelFile::parse(bytes); });
    kelv::fuzz::guarded([&] {
        torv::RimShape shape;
        const auto inner = torv::unwrap_rim(bytes, &shape);
        if (inner.size() > bytes.size()) __builtin_trap();
    });
    kelv::fuzz::guarded([&] {
        torv::vxm1::Options options;
        options.textures = 1;
        options.reflections = 1;
        torv::scene::Model model = torv::load_wheel_model(bytes, options, "wheel");
        check(model);
        passes(std::move(model));
    });
}

// Not guarded in here; both callers wrap it.
void info(std::span<const std::uint8_t> bytes) {
    const auto sparks = torv::car_spark_points(bytes);
    if (sparks.size() > torv::kCarMaxSparkPoints) __builtin_trap();
    (void)torv::parse_brake_records(bytes);
}

void model(std::span<const std::uint8_t> bytes) {
    kelv::fuzz::guarded([&] {
        const auto vxm1 = torv::vxm1::Vxm1::parse(bytes);
        // At most four nodes are looked at, each under its own guard so that a failing one leaves
        // the others to run.
        const auto nodes = std::min<std::size_t>(vxm1.nodes.size(), 4);
        for (std::uint32_t n = 0; n < nodes; ++n)
            kelv::fuzz::guarded([&] {
                const int count = torv::vxm1_lod_count(vxm1, n);
                if (count < 1 || count > 8) __builtin_trap();
            });
    });
}

void brakes(std::span<const std::uint8_t> bytes, std::span<const std::uint8_t> records) {
    kelv::fuzz::guarded([&] {
        const auto parts = torv::BrakeParts::parse(bytes);
        const auto [front, rear] = torv::parse_brake_records(records);
        // Three fixed records follow the two read from the input, so the builds also run with
        // plain sizes whatever the input's records hold. Five records on two sides make ten rounds
        // of both builds.
        std::vector<torv::BrakeRecord> tried = {front, rear};
        for (std::int32_t i = 0; i < 3; ++i) tried.push_back({i, i, 0.2f, 0.05f, 0.5f});
        for (const auto& r : tried)
            for (bool right : {false, true}) {
                check(torv::build_brake_parts(parts, r, right, 8.0f));
                check(torv::build_brake_glow(parts, r, right));
            }
    });
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto bytes = kelv::fuzz::bytes(data, size);
    (void)torv::CarFile::is_car(bytes);
    kelv::fuzz::guarded([&] {
        const torv::CarFile car = torv::CarFile::parse(bytes);
        // Each part must be a view into the input itself, not a copy; even an empty part must
        // point inside it.
        for (auto part : {car.info, car.model, car.tyre, car.wheel})
            if (part.data() < data || part.data() + part.size() > data + size) __builtin_trap();
        // Guarded apart, so that an error in the info block does not skip the model, wheel and
        // brakes after it.
        kelv::fuzz::guarded([&] { info(car.info); });
        model(car.model);
        wheel(car.wheel);
        // The whole input serves as the brake parts file here, while the records come from the
        // car's own info block.
        brakes(bytes, car.info);
    });
    kelv::fuzz::guarded([&] { info(bytes); });
    // The raw input goes through the same readers again, so they are reached even when the bytes
    // are no car file.
    model(bytes);
    wheel(bytes);
    brakes(bytes, bytes);
    return 0;
}
