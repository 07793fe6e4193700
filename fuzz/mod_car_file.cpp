// A mod car file as its author wrote it: the definition reader, and the tyre size reader on
// the whole input and on each line's value. A record that reads keeps every limit the reader
// promises, and its body path never leaves the mod folder.

#include "game/mod_cars/mod_car_file.h"
#include "fuzz/support/fuzz_input.h"
#include "fuzz/support/mod_car_label.h"

#include <string>

namespace {

void check_tire(std::string_view text) {
    const auto tire = kelv::db::parse_tire_size(text);
    if (tire && (tire->width < 20 || tire->aspect < 1 || tire->aspect > 20 || tire->rim < 100)) __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text = kelv::fuzz::text(data, size);
    std::string error = "untouched";
    std::vector<std::string> warnings;
    const auto def = kelv::db::parse_mod_car(text, &error, &warnings);
    if (def) {
        if (error != "untouched" || !kelv::fuzz::mod_car_label_ok(def->label) || def->name.empty() ||
            def->donor.empty() || def->donor == def->label)
            __builtin_trap();
        if (def->paints.size() > 64 || def->curve.size() > 24 || def->gears.size() > 11) __builtin_trap();
        for (float g : def->gears)
            if (!(g > 0 && g <= 65)) __builtin_trap();
        if (def->max_rpm && !(*def->max_rpm >= 1000 && *def->max_rpm <= 25500)) __builtin_trap();
        for (const auto& poke : def->pokes)
            if (poke.type != 'b' && poke.type != 'h' && poke.type != 'i' && poke.type != 'f') __builtin_trap();
        kelv::db::ModCarDef placed = *def;
        placed.path = "mods/m/cars/car.ini";
        for (int time = -1; time <= 3; ++time)
            for (bool menu : {false, true}) {
                const std::string path = placed.model_path(menu, time);
                if (!path.empty() && (!path.starts_with("mods/m/") || path.find("..") != std::string::npos)) __builtin_trap();
            }
    } else if (error.empty() || error == "untouched") {
        __builtin_trap();
    }
    // Nothing else errors nor crashes when no output is asked for.
    if (kelv::db::parse_mod_car(text, nullptr, nullptr).has_value() != def.has_value()) __builtin_trap();
    check_tire(text);
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        const std::string_view line = text.substr(start, end - start);
        const std::size_t equals = line.find('=');
        check_tire(equals == std::string_view::npos ? line : line.substr(equals + 1));
        start = end + 1;
    }
    return 0;
}
