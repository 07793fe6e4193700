/*
 * Splits a car model buffer into four borrowed blocks, reads spark positions out of the info block
 * and counts a model node's levels of detail. parse leans on is_car for the header and magic
 * checks, so it only has to prove that the offsets ascend. car_spark_points takes the info span
 * that parse yields, while vxm1_lod_count runs an already built VXM1 model.
 */
#include "engine/car_visuals/car_model_file.h"

#include "engine/base/bytes.h"

namespace torv {

namespace {

constexpr char kBlockMagics[4][5] = {"VXCI", "VXM1", "VXTR", "VXTW"};

} // namespace

bool CarFile::is_car(std::span<const std::uint8_t> bytes) {
    const ByteView view(bytes);
    if (bytes.size() < kCarFileHeaderBytes || view.u32(0) != 0) return false;
    for (int i = 0; i < 4; ++i) {
        // Word i lies at 4 + 4 * i, so the words at 4, 8, 12 and 16 pair with the magics in array
        // order.
        const std::uint64_t at = view.u32(4 + 4 * static_cast<std::uint64_t>(i));
        if (!view.has(at, 4) || !has_magic(bytes.subspan(at), kBlockMagics[i])) return false;
    }
    return true;
}

CarFile CarFile::parse(std::span<const std::uint8_t> bytes) {
    if (!is_car(bytes)) throw FormatError("not a car model file");
    const ByteView view(bytes);
    const std::uint64_t info = view.u32(4);
    const std::uint64_t model = view.u32(8);
    const std::uint64_t tyre = view.u32(12);
    const std::uint64_t wheel = view.u32(16);
    const std::uint64_t end_word = view.u32(20);
    // An end word of zero or beyond the buffer falls back to the buffer's size, which keeps the
    // wheel block inside it.
    const std::uint64_t end = end_word != 0 && end_word <= bytes.size() ? end_word : bytes.size();
    if (model < info || tyre < model || wheel < tyre || end < wheel) throw FormatError("car model sections out of order");
    CarFile car;
    car.info = view.sub(info, model - info);
    car.model = view.sub(model, tyre - model);
    car.tyre = view.sub(tyre, wheel - tyre);
    car.wheel = view.sub(wheel, end - wheel);
    return car;
}

std::vector<std::array<float, 3>> car_spark_points(std::span<const std::uint8_t> info) {
    std::vector<std::array<float, 3>> points;
    const ByteView view(info);
    if (info.size() < kCarInfoSparkMinBytes || !has_magic(info, kBlockMagics[0])) return points;
    const std::uint32_t count = view.u32(88);
    const std::uint64_t offset = view.u32(92);
    if (count == 0 || count > kCarMaxSparkPoints) return points;
    // With offset 96 and 2 entries the block must hold at least 96 + 32 = 128 bytes.
    if (info.size() < offset + std::uint64_t{kCarSparkEntryBytes} * count) return points;
    points.reserve(count);
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint64_t at = offset + std::uint64_t{kCarSparkEntryBytes} * i;
        points.push_back({view.f32(at), view.f32(at + 4), view.f32(at + 8)});
    }
    return points;
}

int vxm1_lod_count(const vxm1::Vxm1& model, std::uint32_t node) {
    vxm1::RunParams params;
    params.default_branch = 0;
    params.lod = 0;
    std::vector<vxm1::Draw> previous = model.run(node, params);
    for (int level = 1; level < 8; ++level) {
        params.lod = level;
        std::vector<vxm1::Draw> draws = model.run(node, params);
        bool same = draws.size() == previous.size();
        // Levels match when their chunks agree in order; if level 2 repeats level 1, the answer is
        // 2.
        for (std::size_t i = 0; same && i < draws.size(); ++i) same = draws[i].chunk == previous[i].chunk;
        if (same) return level;
        previous = std::move(draws);
    }
    return 8;
}

} // namespace torv
