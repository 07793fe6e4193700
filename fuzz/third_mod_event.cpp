// A third-game mod event definition as a player wrote it: what the reader accepts keeps its
// limits, its written text reads back and writes the same, and building it over a synthetic
// disc (with a stand-in variant builder) keeps every record it writes whole.

#include "engine/base/bytes.h"
#include "engine/base/ini.h"
#include "engine/base/log.h"
#include "engine/third_game_data/car_database.h"
#include "engine/third_game_data/mod_event_def.h"
#include "engine/third_game_data/mod_event_rows.h"
#include "fuzz/support/fuzz_input.h"
#include "fuzz/support/third_mod_discs.h"
#include "tests/support/third_car_database.h"

#include <string>

namespace {

using torv::data::ModEventDef;

// Texts the ini writer can keep, and a prize car label that reads back whole.
bool writable(const ModEventDef& d) {
    // Every text is tested, down to race lineups and tune parts, since a single one the ini form
    // cannot hold is enough to skip the round-trip comparison.
    const auto ok = [](const std::string& t) { return torv::ini_text_ok(t); };
    for (const std::string* t : {&d.title, &d.description, &d.picture, &d.icon, &d.league, &d.base})
        if (!ok(*t)) return false;
    for (const auto& p : d.prize_cars)
        if (!ok(p.label) || p.label.find_first_of(",:") != std::string::npos) return false;
    for (const std::string& a : d.allowed)
        if (!ok(a)) return false;
    for (const auto& c : d.opponents)
        if (!ok(c.label)) return false;
    for (const auto& r : d.races) {
        if (!ok(r.course)) return false;
        for (const auto& c : r.opponents)
            if (!ok(c.label)) return false;
    }
    for (const auto& t : d.tunes) {
        if (!ok(t.name) || !ok(t.car)) return false;
        for (const std::string& p : t.parts)
            if (!ok(p)) return false;
    }
    return true;
}

bool within(std::int32_t v, std::int32_t low, std::int32_t high) { return v >= low && v <= high; }

// Traps on the first limit an accepted definition breaks. The number of opponents is not bounded
// here; it is checked on the stored event after the build.
void check_limits(const ModEventDef& d) {
    if (d.races.empty() || d.races.size() > 10 || d.title.empty() || d.prize_cars.size() > 4 || d.points.size() > 32)
        __builtin_trap();
    for (std::int32_t p : d.points)
        if (!within(p, 0, 999)) __builtin_trap();
    if (!within(d.license, 0, 6) || !within(d.drivetrain, 0, 5) || !within(d.aspiration, 0, 2) ||
        !within(d.car_class, 0, 3))
        __builtin_trap();
    // Laps start at 1, but cars may be 0, and skill, start and tire wear may be -1.
    for (const auto& r : d.races)
        if (r.course.empty() || !within(r.laps, 1, 99) || !within(r.cars, 0, 31) || !within(r.skill, -1, 3) ||
            !within(r.start, -1, 1) || !within(r.tire_wear, -1, 1))
            __builtin_trap();
    for (const auto& t : d.tunes)
        if (t.name.empty() || t.car.empty()) __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const torv::data::CarDatabase& base = kelv::fuzz::event_database();
    const std::string_view text = kelv::fuzz::text(data, size);
    std::string error = "untouched";
    std::vector<std::string> warnings;
    const auto def = torv::data::parse_mod_event(text, "cup", &error, &warnings);
    if (!def) {
        // Only two refusals are allowed: no races at all, or a race without a course, such as
        // "[race2] has no course". Any other message traps, so other mistakes in the text must not
        // refuse the file.
        if (error != "no races ([race1] with a course)" &&
            !(error.starts_with("[race") && error.ends_with("] has no course")))
            __builtin_trap();
        return 0;
    }
    if (error != "untouched") __builtin_trap();
    check_limits(*def);

    // The comparison below is between two written texts, not two definitions, so a field the
    // writer leaves out cannot fail it.
    const std::string written = torv::data::format_mod_event(*def);
    const auto back = torv::data::parse_mod_event(written, "cup");
    // Texts only: a single event's points and bonus and a championship's race lineups are not written.
    if (writable(*def) && (!back || torv::data::format_mod_event(*back) != written))
        __builtin_trap();

    // Works on a copy, because the base database is held by reference and adding an event writes
    // rows.
    torv::data::CarDatabase db = base;
    const std::size_t events = db.records(torv::data::TableId::event).size();
    std::string add_error;
    const bool added = torv::data::add_mod_event(db, *def, &add_error, kelv::fuzz::stand_in_variant);
    if (added) {
        const std::string series = torv::data::mod_event_series("", "cup");
        // The label's ending depends on the kind of event: "_0501" for a championship, "_0001" for
        // a single event.
        const torv::data::ModEvent* m = db.mod_event(series + (def->championship ? "_0501" : "_0001"));
        if (m == nullptr || m->race_labels.size() != def->races.size()) __builtin_trap();
        // Each race adds exactly one event row, so three races must raise the count by three.
        if (db.records(torv::data::TableId::event).size() != events + def->races.size()) __builtin_trap();
        for (const std::string& label : m->race_labels) {
            const auto r = db.record(torv::data::TableId::event, torv::db::id_hash(label));
            // Each race label must lead, through its hash, to a row of the full 504 bytes.
            if (!r || r->size() != 504) __builtin_trap();
        }
        if (m->def.opponents.size() > 32 || m->def.prize_cars.size() > 4) __builtin_trap();
        // Decoding reads the finished rows back, so it runs only after a successful add; its
        // result does not change what this run returns.
        kelv::fuzz::guarded([&] { db.decode(); });
    } else if (add_error.empty()) {
        // A refused build must give a reason.
        __builtin_trap();
    }
    return 0;
}
