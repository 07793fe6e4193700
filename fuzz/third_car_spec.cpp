// The third game's host-float car spec over outside bytes: a car database whose part records,
// settings and mod car come from the input, through the three build_car_spec forms and the
// four figures. Each build gives a spec or a message; database records that are too short
// are a FormatError; no read leaves a record (the sanitizers watch) and nothing hangs.

#include "engine/base/error.h"
#include "engine/base/vxdt_table.h"
#include "engine/third_game_exact/car_spec.h"
#include "fuzz/support/fuzz_input.h"
#include "fuzz/support/third_db_input.h"

#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

using torv::data::TableId;

using kelv::fuzz::Take;

constexpr std::size_t kIds = 8;

std::uint64_t id_of(std::size_t n) { return kelv::fuzz::third_id(n); }

void check(bool ok) {
    if (!ok) __builtin_trap();
}

void figures(const torv::sim::CarSpec& spec) {
    check(spec.peak_torque() >= 0);
    (void)spec.peak_power_rpm();
    (void)spec.peak_power_kw();
    (void)torv::sim::showroom_top_speed(spec);
}

void build(const std::function<std::optional<torv::sim::CarSpec>(std::string*)>& make) {
    kelv::fuzz::guarded([&] {
        std::string err;
        auto spec = make(&err);
        check(spec.has_value() != !err.empty());
        if (spec) figures(*spec);
    });
}

void run(Take& in) {
    const std::uint8_t control = in.u8();
    torv::data::Parts parts{};
    for (auto& p : parts) p = id_of(in.u8() % kIds);
    torv::sim::CarSettings settings;
    const auto words = in.span(torv::sim::CarSettings::kCount * 4);
    for (std::size_t i = 0; i * 4 + 4 <= words.size(); ++i) {
        std::int32_t v;
        std::memcpy(&v, words.data() + i * 4, 4);
        settings.at(i) = v;
    }

    torv::data::CarDatabase::Contents contents;
    contents.cars.push_back({"r1", "car", parts});
    torv::data::Parts variant_parts{};
    for (std::size_t i = 0; i < variant_parts.size(); i += 3) variant_parts[i] = id_of(in.u8() % kIds);
    contents.variants.push_back({"v", (control & 1) ? "r1" : "missing", variant_parts, {}});
    contents.arcade_cars.push_back({"a", "r1", variant_parts, {}});
    if (control & 2)
        contents.mod_cars.push_back({"r1", (control & 4) ? torv::data::Powertrain::electric : torv::data::Powertrain::engine});
    while (!in.done()) {
        const std::uint8_t t = in.u8() % 30;
        const std::size_t id = in.u8() % kIds;
        std::size_t length = in.u8();
        if (length & 0x80) length = (length & 0x7F) + 64; // mostly lengths the fields need
        const auto bytes = in.span(length);
        contents.tables[t].push_back({id_of(id), "r" + std::to_string(id), {bytes.begin(), bytes.end()}});
    }
    const torv::data::CarDatabase db(std::move(contents));

    for (const char* label : {"r1", "v", "a", "none"})
        build([&](std::string* err) { return torv::sim::build_car_spec(db, label, err); });
    build([&](std::string* err) { return torv::sim::build_car_spec(db, "r1", parts, err); });
    build([&](std::string* err) { return torv::sim::build_car_spec(db, "r1", parts, settings, err); });
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Take in{kelv::fuzz::bytes(data, size)};
    run(in);
    return 0;
}
