// A third-game mod car definition as a player wrote it: every definition the reader accepts
// keeps the limits it promises, and the curve and model choices made from it stay bounded.

#include "engine/third_game_data/mod_car_def.h"
#include "fuzz/support/fuzz_input.h"
#include "fuzz/support/mod_car_label.h"

#include <string>

namespace {

// Feeds one text to the mod car reader and traps as soon as an accepted definition breaks a limit.
// The accepted definition then goes on to the electric curve and the model file choice, whose
// results are checked too. The same text is finally read without message outputs and as a bare
// tire size, where an absent size passes.
bool tire_ok(const std::optional<torv::data::ModCarDef::TireSize>& t) {
    return !t || (t->width >= 20 && t->aspect >= 1 && t->aspect <= 20 && t->rim >= 10 && t->rim <= 30);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text = kelv::fuzz::text(data, size);
    // A marker: success must leave it alone, and a refusal must replace it with a non-empty
    // message.
    std::string error = "untouched";
    std::vector<std::string> warnings;
    const auto def = torv::data::parse_mod_car(text, &error, &warnings);
    if (def) {
        if (error != "untouched" || !kelv::fuzz::mod_car_label_ok(def->label) || def->name.empty() ||
            (def->donor.empty() && def->records.empty()))
            __builtin_trap();
        if (def->curve.size() > 16 || def->gears.size() > 7) __builtin_trap();
        for (float g : def->gears)
            if (!(g > 0)) __builtin_trap();
        if (def->max_rpm && !(*def->max_rpm <= 25500)) __builtin_trap();
        if (def->electric && def->gears.size() > 1) __builtin_trap();
        if (!tire_ok(def->front_tire) || !tire_ok(def->rear_tire)) __builtin_trap();
        if (def->arcade_level < 0 || def->arcade_level > 12 || def->race_variant < -1 || def->race_variant > 1)
            __builtin_trap();
        for (const auto& p : def->paints)
            if (!(p.r >= 0 && p.r <= 1 && p.g >= 0 && p.g <= 1 && p.b >= 0 && p.b <= 1)) __builtin_trap();
        for (const auto& poke : def->pokes)
            if ((poke.kind != 'b' && poke.kind != 'h' && poke.kind != 'i' && poke.kind != 'f') ||
                static_cast<std::uint32_t>(poke.table) >= torv::data::kTableCount)
                __builtin_trap();
        const auto curve = torv::data::electric_curve(def->torque_nm.value_or(0), def->power_kw.value_or(0),
                                                      def->max_rpm.value_or(0), def->base_rpm.value_or(0));
        if (curve.size() > 16) __builtin_trap();
        // Speeds must rise strictly and no later point may exceed the first one's torque. An empty
        // or one-point curve skips the loop.
        for (std::size_t i = 1; i < curve.size(); ++i)
            if (!(curve[i].rpm > curve[i - 1].rpm) || curve[i].torque_nm > curve[0].torque_nm) __builtin_trap();
        const auto models = torv::data::resolve_model_files(*def);
        if (torv::data::model_files_of(*def).empty() != models.menu.empty()) __builtin_trap();
    } else if (error.empty() || error == "untouched") {
        __builtin_trap();
    }
    // Leaving out the message and warning outputs must not change whether the text is accepted.
    if (torv::data::parse_mod_car(text, nullptr, nullptr).has_value() != def.has_value()) __builtin_trap();
    const auto tire = torv::data::parse_tire_size(text);
    if (!tire_ok(tire)) __builtin_trap();
    return 0;
}
