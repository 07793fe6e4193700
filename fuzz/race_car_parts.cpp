// What a race reads of a car's files besides its body: the input, after one byte, as a CAR4 car
// file for the parts block (any size asked), the wing's place and the cockpit bytes; as the
// driver figure set DriverModels builds (its models left pending, as without a GPU); as a
// CHASSIS row for chassis_size; and served as "cars/day/<car>" or, with bit 0 of byte 0,
// "wheel/<wheel>" for race_rim, whose rim then loads as a wheel model. Answers stay within
// the file; sizes are finite and above 0; a refusal is a FormatError.

#include "engine/base/error.h"
#include "engine/car_visuals/wheel_file.h"
#include "game/car/car_file.h"
#include "game/driver/driver_figure.h"
#include "game/race/visuals/car_visual_build.h"
#include "game/race/world/race_world.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <span>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    const std::span<const std::uint8_t> file(data + 1, size - 1);
    std::uint32_t info = 0;
    try {
        info = static_cast<std::uint32_t>(kelv::car::CarFile::parse(file).info);
    } catch (const torv::FormatError&) {
    }
    for (const std::uint64_t want : {std::uint64_t{0}, std::uint64_t{224}, std::uint64_t{data[0]} << 24, ~std::uint64_t{0}}) {
        const std::uint64_t block = kelv::race::car_build::parts_block(file, info, want);
        if (block != 0 && (block > file.size() || want > file.size() - block)) std::abort();
    }
    (void)kelv::race::car_build::read_wing_place(file, info);
    try {
        const kelv::race::CockpitBytes cockpit = kelv::race::read_cockpit_bytes(file);
        if (kelv::race::posture::figure_class(cockpit.kind) > 3) std::abort();
    } catch (const torv::FormatError&) {
    }
    try {
        kelv::race::DriverModels::Pending pending;
        const kelv::race::DriverModels models(nullptr, file, "driver", &pending);
        if (pending.size() > models.parts().size()) std::abort();
        for (const auto& slot : models.gpu_models())
            if (slot) std::abort();
    } catch (const torv::FormatError&) {
    }
    const auto [length, height] = kelv::chassis_size(file);
    if (!(length > 0) || !(height > 0) || !std::isfinite(length) || !std::isfinite(height)) std::abort();

    const bool by_wheel = (data[0] & 1) != 0;
    const std::string served = by_wheel ? "wheel/w1" : "cars/day/car1";
    std::vector<std::string> asked;
    const torv::FileAccess files = [&](const std::string& path) -> std::optional<std::vector<std::uint8_t>> {
        asked.push_back(path);
        if (path != served) return std::nullopt;
        return std::vector<std::uint8_t>(file.begin(), file.end());
    };
    try {
        const auto rim = torv::race_rim(files, "car1", by_wheel ? std::optional<std::string>("w1") : std::nullopt);
        if (asked.empty() || asked.front() != served) std::abort();
        if (rim && torv::is_rim(*rim)) {
            torv::vxm1::Options options;
            (void)torv::load_wheel_model(*rim, options, "wheel");
        }
    } catch (const torv::FormatError&) {
    }
    return 0;
}
