// The Forelap parameter conversion over a fuzzed core spec, conversion data, event bytes and
// base: every section runs, the image is packed, and the engine routines are asked at fuzzed
// speeds. The conversion reads and writes only inside its arrays and never fails.
//
// Input: 994 core-spec bytes, 44 event bytes, 4 kind bytes, 4 base bytes, 288 globals bytes,
// 696 rows bytes, 8 aux bytes, the suspension, scale and torque bytes, eight speeds and torques
// as console floats, then the air scale, the rolling-resistance count, its eight speeds and
// eight coefficients and the surface factor (missing bytes are 0). What follows builds a car
// from it: the build switches, layout and tyre bytes, a spec, a car id, then a database of
// three files (a label list and two tables, each a 16-bit length and its bytes) and a name for
// the grip tyres; the build writes only the parameter block and never fails, the grip tyres
// change the equipment only when they answer true.

#include "engine/base/error.h"
#include "engine/base/program_image.h"
#include "game/db/spec_db.h"
#include "game/program/program.h"
#include "game/sim/record/equipment.h"
#include "game/sim/forelap/convert.h"
#include "game/sim/forelap/forelap.h"
#include "game/sim/record/spec.h"

#include <map>
#include <memory>
#include <string>

#include <cstring>

namespace {

namespace fl = kelv::sim::forelap;

void check(bool ok) {
    if (!ok) __builtin_trap();
}

struct Input {
    const std::uint8_t* data;
    std::size_t size;
    std::size_t at = 0;
    void take(void* out, std::size_t n) {
        if (n == 0) return;
        std::memset(out, 0, n);
        const std::size_t k = at < size ? std::min(n, size - at) : 0;
        if (k) std::memcpy(out, data + at, k);
        at += n;
    }
    std::vector<std::uint8_t> file() {
        std::uint8_t n[2];
        take(n, 2);
        std::vector<std::uint8_t> bytes(static_cast<std::size_t>(n[0] | n[1] << 8) % 4096);
        take(bytes.data(), bytes.size());
        return bytes;
    }
    std::uint32_t u32() {
        std::uint8_t b[4];
        take(b, 4);
        return b[0] | b[1] << 8 | b[2] << 16 | std::uint32_t{b[3]} << 24;
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Input in{data, size};
    fl::CoreSpec core;
    in.take(core.data(), core.size());
    fl::ConvertIn ci;
    in.take(ci.rules.data(), ci.rules.size());
    ci.kind = static_cast<std::int32_t>(in.u32());
    const std::uint32_t base = in.u32();
    fl::ConvertData cd;
    in.take(cd.globals.data(), cd.globals.size());
    in.take(cd.rows.data(), cd.rows.size());
    in.take(cd.aux.data(), cd.aux.size());
    in.take(&cd.susp_byte, 1);
    in.take(&cd.diff_scale, 1);
    in.take(&cd.diff_torque, 1);

    std::uint32_t probes[16];
    for (auto& p : probes) p = in.u32();
    cd.scale0 = fl::F{in.u32()};
    cd.rr_count = in.u32();
    for (auto& v : cd.rr_speed) v = fl::F{in.u32()};
    for (auto& v : cd.rr_coef) v = fl::F{in.u32()};
    cd.surface_factor0 = fl::F{in.u32()};

    fl::Image image{};
    fl::convert(core, cd, ci, base, image);
    check(core[178] <= 4);
    const auto packed = fl::engine_image(image, base);
    check(packed.size() == fl::kEngineImageSize);
    // Every record's count stays within its arrays.
    for (std::uint32_t b = 0; b < 6; ++b) {
        const std::uint32_t T = 920 + 440 * b;
        check(fl::curve_record(image, T + 72).count <= 8 && fl::curve_record(image, T + 152).count <= 6);
        check(fl::curve_record(image, T + 212).count <= 11 && fl::curve_record(image, T + 392).count <= 4);
    }
    for (std::uint32_t r : {92u, 152u, 212u}) check(fl::curve_record(image, r).count <= 6);
    for (std::uint32_t r : {832u, 844u}) check(fl::curve_record(image, r).count <= 4);

    fl::Ctx ctx{&core, image, &cd, &ci, base};
    for (int k = 0; k < 8; ++k) {
        const fl::F w{probes[2 * k]}, t{probes[2 * k + 1]};
        const fl::F torque = fl::torque_at(ctx, w);
        (void)fl::capped_torque(ctx, torque, w);
        (void)fl::capped_torque(ctx, t, w);
        (void)fl::boost(ctx, static_cast<std::int32_t>(w.bits));
    }

    fl::Tables tables;
    std::uint8_t switches[4];
    in.take(switches, 4);
    tables.located = switches[2] & 1;
    tables.keep_flag = switches[3];
    in.take(tables.tire_bytes.data(), tables.tire_bytes.size());
    for (auto& row : tables.wheel_layouts) in.take(row.data(), row.size());
    tables.convert = cd;
    tables.surface_steer.mode = in.u32() % 4;
    kelv::sim::Spec spec;
    in.take(spec.bytes.data(), spec.bytes.size());
    kelv::sim::Equipment equipment;
    equipment.set_part(kelv::sim::place::car, static_cast<std::int64_t>(in.u32()));

    std::map<std::string, std::vector<std::uint8_t>> files;
    const std::string folder = switches[2] & 2 ? "specdb/VX4_FORELAP1000/" : "specdb/DB/";
    files[folder + "GENERIC_CAR.idi"] = in.file();
    files[folder + "ENEMY_CARS.idi"] = in.file();
    files[folder + "ENEMY_CARS.dbt"] = in.file();
    files[folder + "DEFAULT_PARTS.dbt"] = in.file();
    std::string name(64, '\0');
    in.take(name.data(), name.size());
    try {
        kelv::db::SpecDb db(
            [&](const std::string& path) -> std::optional<std::vector<std::uint8_t>> {
                const auto it = files.find(path);
                if (it == files.end()) return std::nullopt;
                return it->second;
            },
            [&](const std::string& dir) {
                std::vector<std::string> names;
                if (dir == "specdb") names.push_back(folder.substr(7));
                else
                    for (const auto& [path, bytes] : files) names.push_back(path.substr(folder.size()));
                return names;
            },
            "american", kelv::db::ModBuilders{});
        auto car = std::make_unique<torv::sim::exact::Car>();
        std::memset(static_cast<void*>(&car->dt), 0xA5, sizeof car->dt);
        fl::Image out{};
        const fl::CarPart part = fl::build_car(db, spec, equipment, switches[0] & 2, switches[0] & 1, switches[1] & 1,
                                               tables, base, *car, switches[1] & 2 ? &out : nullptr, ci);
        check(car->dt.bits == 0xA5A5A5A5u);
        check(part.mileage_countdown == 30);
        // The grip tyres over a program holding the name where the pointer words lead.
        auto image = std::make_shared<torv::CoreImage>();
        image->entry = image->load = 0x500000;
        image->memory.assign(0x80000, 0);
        for (std::uint32_t k = 0; k < 4; ++k) image->memory[0x529C + k] = static_cast<std::uint8_t>(0x560000u >> (8 * k));
        std::memcpy(image->memory.data() + 0x60000, name.data(), name.size());
        image->size = static_cast<std::uint32_t>(image->memory.size());
        const kelv::sim::Program program = kelv::sim::Program::from_core(image, true);
        kelv::sim::Equipment fitted = equipment;
        if (!fl::fit_grip_tires(db, program, switches[3] & 1 ? "high" : "low", fitted))
            check(fitted.bytes == equipment.bytes);
    } catch (const torv::FormatError&) {
        // A database file that does not parse: refused before anything is built.
    }
    return 0;
}
