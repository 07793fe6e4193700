// The quick race texts: a config.ini text (up to the first zero byte) through the
// "quickrace" section, the custom race and the saved races, and the rest as a KELV_QUICKRACE
// value through the switches. Laps stay in range, at most 63 opponents are read, and what is
// written reads back the same.

#include "engine/base/ini.h"
#include "engine/base/text.h"
#include "fuzz/support/fuzz_input.h"
#include "game/race_setup/quick_race_screen.h"

#include <string>

namespace {

// Opponents are compared by index, so the same cars in another order count as different. The size
// test comes first because the loop uses a's indices on b.
bool same(const kelv::CustomRace& a, const kelv::CustomRace& b) {
    if (a.name != b.name || a.course != b.course || a.laps != b.laps || a.place != b.place || a.car.car != b.car.car ||
        a.car.paint != b.car.paint || a.opponents.size() != b.opponents.size())
        return false;
    for (std::size_t i = 0; i < a.opponents.size(); ++i)
        if (a.opponents[i].car != b.opponents[i].car || a.opponents[i].paint != b.opponents[i].paint) return false;
    return true;
}

// Tells whether every label passes ini_text_ok; check() demands an exact round trip only from such
// races.
bool writable(const kelv::CustomRace& r) {
    if (!torv::ini_text_ok(r.name) || !torv::ini_text_ok(r.course) || !torv::ini_text_ok(r.car.car)) return false;
    for (const kelv::PickedCar& car : r.opponents)
        if (!torv::ini_text_ok(car.car)) return false;
    return true;
}

// Traps when a race breaks its ranges, then writes it to a section and reads it back. The range
// tests hold for any race, the comparison only for labels that the text form can carry.
void check(const kelv::CustomRace& race) {
    if (race.laps < 1 || race.laps > 99 || race.opponents.size() > 63 || race.car.paint < 0) __builtin_trap();
    for (const kelv::PickedCar& car : race.opponents)
        if (car.paint < 0) __builtin_trap();
    // Labels holding ":" do not come back whole: compare only the writable, colon-free ones.
    bool colons = race.car.car.find(':') != std::string::npos;
    for (const kelv::PickedCar& car : race.opponents) colons = colons || car.car.find(':') != std::string::npos;
    torv::IniDocument doc;
    race.write(doc, "s");
    kelv::CustomRace back;
    // Going through serialize and parse puts the text form itself under test, not just the values
    // held in doc.
    back.read(torv::IniDocument::parse(doc.serialize()), "s");
    // Names, courses and the player's car label with outer blanks are left out of the comparison,
    // since trimming would change them.
    if (writable(race) && !colons && torv::trim(race.name) == race.name && torv::trim(race.course) == race.course &&
        torv::trim(race.car.car) == race.car.car && !same(race, back))
        __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view all = kelv::fuzz::text(data, size);
    const std::size_t zero = all.find('\0');
    const std::string_view config = all.substr(0, zero);
    // Without a zero byte the config is the whole input. The npos case needs its own branch: npos
    // + 1 wraps to 0 and would pass the whole input as switches too. With "ab", a zero byte and
    // "cd", zero is 2 and the switches start at 3.
    const std::string_view switches = zero == std::string_view::npos ? std::string_view() : all.substr(zero + 1);
    return kelv::fuzz::guarded([&] {
        const torv::IniDocument doc = torv::IniDocument::parse(config);
        for (const char* key : {"laps", "paint", "level", "mt"}) {
            const std::string value = doc.get("quickrace", key).value_or("");
            const std::int32_t laps = kelv::quick_laps(value);
            // Zero is allowed here, while a race in check() needs at least 1 lap.
            if (laps < 0 || laps > 99) __builtin_trap();
            (void)kelv::leading_int(value);
        }
        kelv::CustomRace custom;
        custom.read(doc, "quickrace_custom");
        // This also runs when the config has no such section, so a race read from nothing must
        // keep the ranges too.
        check(custom);
        const std::vector<kelv::CustomRace> saved = kelv::read_saved_races(doc);
        if (saved.size() > 999) __builtin_trap();
        for (const kelv::CustomRace& race : saved) {
            // A saved race must have a name; the custom race above may lack one.
            if (race.name.empty()) __builtin_trap();
            check(race);
        }
        for (const kelv::QuickSwitch& s : kelv::quick_switches(switches)) {
            if (s.name != torv::trim(s.name) || s.value != torv::trim(s.value)) __builtin_trap();
            // Every value is tried as a lap count, whatever the switch is called.
            const std::int32_t laps = kelv::quick_laps(s.value);
            if (laps < 0 || laps > 99) __builtin_trap();
            if (s.name == "grid")
                for (const kelv::PickedCar& car : kelv::grid_entries(s.value))
                    if (car.paint < 0) __builtin_trap();
        }
    });
}
