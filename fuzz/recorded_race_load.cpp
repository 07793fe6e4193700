// Recorded races into the race setup, over an App on a synthetic disc made once by xorriso
// (tests/support's race disc: cars "a" and "b", course "c1"). An input whose first byte is
// odd is handed whole to load_recorded_race: the full edition's reader takes it or it throws
// the path-led format error, the setup untouched. Any other input fills a demonstration field
// by field: its kind, race block, times, up to nine entries (car codes known or taken from
// the input, paints, grid places, condition blocks) and car 0's pad records at 50 or 60 a
// second, with a skip up to 2^31 - 1; the rewrite either gives one car per entry or throws
// for no entries, the setup untouched. The Forelap entry's byte table runs on the input too.
// With bit 1 of the first byte set the same two roads run over a second App whose disc holds
// the Forelap edition's database (cars "a" and "b", course "c1", race "event_1"): the whole
// input as a Forelap run file, or a run file built field by field (mode name, race block,
// keys, times, up to nine entries of known or fuzzed car codes and fuzzed bytes, pad records).

#include "engine/base/error.h"
#include "engine/base/log.h"
#include "game/app/app.h"
#include "game/db/spec_db.h"
#include "game/race/screen/race_recorded_load.h"
#include "game/race/flow/race_setup.h"
#include "fuzz/support/served_disc.h"
#include "tests/support/game_volume.h"
#include "tests/support/race_world_disc.h"
#include "tests/support/recorded_race_disc.h"

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

namespace {

namespace fs = std::filesystem;

// An App over a disc of the program and the volume, in a scratch folder of this process that
// goes at exit.
kelv::App* open_app(const std::string& tag, const std::string& program, const std::string& volume) {
    torv::log_set_level(torv::LogLevel::Error);
    const fs::path root = kelv::fuzz::scratch_folder("recorded_load_" + tag);
    fs::create_directories(root / "data");
    const fs::path iso = kelv::fuzz::make_iso_of_volume(root, program, volume);
    auto* a = new kelv::App();
    a->use_data_dir((root / "data").string() + "/");
    if (!a->open_disc(iso.string()).empty() || !a->db()) std::abort();
    return a;
}

kelv::App& forelap_app() {
    static kelv::App* made = [] {
        kelv::test::ForelapDbSpec db;
        db.cars = {{"a", 1}, {"b", 2}};
        db.courses = {{"c1", 1}};
        db.races = {{"event_1", 1}};
        kelv::App* a = open_app("forelap", kelv::test::forelap_program_file(),
                                kelv::test::front_volume(kelv::test::forelap_db_files(db)));
        if (!a->db()->forelap()) std::abort();
        return a;
    }();
    return *made;
}

kelv::App& app() {
    static kelv::App* made = [] {
        kelv::test::RaceDiscSpec spec;
        spec.cars = {{"a", "Car A", "m1"}, {"b", "Car B", "m1"}};
        return open_app("full", kelv::test::race_program(),
                        kelv::test::paged_volume(kelv::test::race_disc_files(spec)));
    }();
    return *made;
}

struct Input {
    const std::uint8_t* data;
    std::size_t size;
    std::size_t at = 0;
    std::uint8_t byte() { return at < size ? data[at++] : 0; }
    void fill(std::uint8_t* out, std::size_t n) {
        for (std::size_t i = 0; i < n; ++i) out[i] = byte();
    }
};

bool same(const kelv::Setup& a, const kelv::Setup& b) {
    return a.course == b.course && a.car == b.car && a.cars == b.cars && a.skip == b.skip &&
           a.skipped == b.skipped && a.opponents == b.opponents && a.paints == b.paints &&
           a.sequence == b.sequence && a.recording == b.recording && a.laps == b.laps;
}

// The Forelap edition's road: a run file built field by field from the input.
int forelap_fields(Input& in, kelv::Setup& setup, const kelv::Setup& before) {
    kelv::App& a = forelap_app();
    static const char* const kinds[] = {"RaceArcadeSingle", "RaceFreeRun", "RaceLicense",
                                        "RaceTraining",     "RaceSolitaire", ""};
    kelv::test::ForelapRunSpec run;
    run.name = kinds[in.byte() % 6];
    in.fill(run.race.data(), run.race.size());
    std::int32_t skip = 0;
    in.fill(reinterpret_cast<std::uint8_t*>(&skip), 4);
    setup.skip = skip & 0x7FFFFFFF;
    const kelv::Setup start = setup;
    in.fill(reinterpret_cast<std::uint8_t*>(&run.run_ms), 4);
    in.fill(reinterpret_cast<std::uint8_t*>(&run.best_lap_ms), 4);
    if (in.byte() & 1) run.event_key = std::uint64_t{35} << 32 | 1;
    else in.fill(reinterpret_cast<std::uint8_t*>(&run.event_key), 8);
    if (in.byte() & 1) run.course_key = std::uint64_t{18} << 32 | 1;
    else in.fill(reinterpret_cast<std::uint8_t*>(&run.course_key), 8);
    const std::size_t count = in.byte() % 10;
    bool known = true;
    for (std::size_t i = 0; i < count; ++i) {
        std::uint64_t code = 0;
        if (in.byte() & 1) {
            code = std::uint64_t{34} << 32 | (1 + in.byte() % 2);
        } else {
            in.fill(reinterpret_cast<std::uint8_t*>(&code), 8);
            if (i < 8 && static_cast<std::uint32_t>(code) != 1 && static_cast<std::uint32_t>(code) != 2) known = false;
        }
        std::array<std::uint8_t, 365> entry = kelv::test::forelap_run_entry(code, in.byte());
        const std::size_t fuzzed = in.byte() % 64;
        for (std::size_t k = 0; k < fuzzed; ++k) {
            const std::size_t at = 8 + in.byte() * 357u / 256u;
            entry[at] = in.byte();
        }
        run.entries.push_back(entry);
    }
    while (in.at + 12 <= in.size && run.pads.size() < 512) {
        kelv::replay::PadRecord r;
        in.fill(reinterpret_cast<std::uint8_t*>(&r.steering), 2);
        in.fill(reinterpret_cast<std::uint8_t*>(&r.throttle), 2);
        in.fill(reinterpret_cast<std::uint8_t*>(&r.brake), 2);
        in.fill(reinterpret_cast<std::uint8_t*>(&r.analog_4), 2);
        in.fill(reinterpret_cast<std::uint8_t*>(&r.analog_5), 2);
        r.button_signed = static_cast<std::int8_t>(in.byte());
        in.byte();
        // Halved, so that every change from the record before fits the delta codes' range.
        for (std::int16_t* v : {&r.steering, &r.throttle, &r.brake, &r.analog_4, &r.analog_5})
            *v = static_cast<std::int16_t>(*v / 2);
        run.pads.push_back(r);
    }
    const std::size_t kept = std::min<std::size_t>(count, 8);
    try {
        if (!kelv::load_recorded_race(a, setup, kelv::test::forelap_run_file(run)) || !setup.recording) std::abort();
        const std::string& kind = setup.recording->demonstration().kind;
        const bool license = kind == "RaceLicense" || kind == "RaceTraining";
        if (kept == 0 || !known || kind != run.name || setup.cars != static_cast<std::int32_t>(kept) ||
            setup.opponents.size() + 1 != kept || setup.paints.size() != kept || setup.skip != 0 ||
            setup.skipped != start.skip || setup.recording->rate() != 60 ||
            setup.recording->pads().size() != run.pads.size() || (setup.sequence == "license") != license)
            std::abort();
        for (std::size_t i = 0; i < run.pads.size(); ++i)
            if (setup.recording->pads()[i].throttle != run.pads[i].throttle) std::abort();
    } catch (const torv::FormatError& e) {
        const std::string text = e.what();
        if (text.rfind("replay/fuzz\\run: ", 0) != 0 || !same(setup, start)) std::abort();
        if (kept != 0 && known) std::abort();
        if (kept == 0 && text != "replay/fuzz\\run: no entries") std::abort();
    }
    (void)before;
    return 0;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    kelv::App& a = app();
    if (size < 1) return 0;
    kelv::Setup setup;
    setup.replay_file = "replay/fuzz\\run";
    setup.course = "c1";
    setup.car = "a";
    const kelv::Setup before = setup;

    if (size >= kelv::kRunEntryBytes + 1) {
        kelv::sim::Equipment equipment{};
        std::copy_n(data, std::min(size, equipment.bytes.size()), equipment.bytes.begin());
        const auto entry = kelv::forelap_demo_entry(
            std::span<const std::uint8_t, kelv::kRunEntryBytes>(data + 1, kelv::kRunEntryBytes), equipment);
        for (std::size_t i = 436; i < 440; ++i)
            if (entry[i] != 0) std::abort();
    }

    if ((data[0] & 3) == 2) {
        Input in{data, size, 1};
        return forelap_fields(in, setup, before);
    }
    if ((data[0] & 1) != 0) {
        kelv::App& reader = (data[0] & 2) != 0 ? forelap_app() : a;
        try {
            const bool loaded = kelv::load_recorded_race(reader, setup, std::vector<std::uint8_t>(data + 1, data + size));
            if (loaded && !setup.recording) std::abort();
        } catch (const torv::FormatError& e) {
            if (std::string(e.what()).rfind("replay/fuzz\\run: ", 0) != 0 || !same(setup, before)) std::abort();
        }
        return 0;
    }

    Input in{data, size, 1};
    static const char* const kinds[] = {"RaceArcadeSingle", "RaceFreeRun", "RaceLicense",
                                        "RaceTraining",     "RaceSolitaire", ""};
    kelv::replay::Demonstration d;
    d.kind = kinds[in.byte() % 6];
    d.mode = in.byte();
    in.fill(d.race.data(), d.race.size());
    std::int32_t skip = 0;
    in.fill(reinterpret_cast<std::uint8_t*>(&skip), 4);
    setup.skip = skip & 0x7FFFFFFF;
    in.fill(reinterpret_cast<std::uint8_t*>(&d.run_ms), 4);
    in.fill(reinterpret_cast<std::uint8_t*>(&d.best_lap_ms), 4);
    const kelv::db::Labels* cars = a.db()->labels("GENERIC_CAR");
    const kelv::db::Labels* races = a.db()->labels("RACE");
    if (races && !races->entries.empty() && (in.byte() & 1))
        d.event_key = (std::uint64_t{races->table_id} << 32) | races->entries[in.byte() % races->entries.size()].second;
    const std::size_t count = in.byte() % 10;
    for (std::size_t i = 0; i < count; ++i) {
        kelv::replay::DemoEntry e;
        std::uint64_t code = 0;
        if (cars && !cars->entries.empty() && (in.byte() & 1))
            code = (std::uint64_t{cars->table_id} << 32) | cars->entries[in.byte() % cars->entries.size()].second;
        else
            in.fill(reinterpret_cast<std::uint8_t*>(&code), 8);
        std::memcpy(e.equipment.bytes.data(), &code, 8);
        e.equipment.bytes[24] = in.byte();
        in.fill(reinterpret_cast<std::uint8_t*>(&e.grid), 4);
        in.fill(e.block.data(), e.block.size());
        d.entries.push_back(e);
    }
    const int rate = (in.byte() & 1) ? 50 : 60;
    if (in.byte() & 1) {
        kelv::replay::ControlStream stream;
        while (in.at + 32 <= size && stream.pads.size() < 512) {
            kelv::replay::PadRecord r;
            std::memcpy(&r, data + in.at, 32);
            in.at += 32;
            stream.pads.push_back(r);
        }
        d.recorders.push_back(stream);
    }
    const kelv::Setup unchanged = setup;
    try {
        kelv::setup_from_recording(a, setup, kelv::sim::ai::DemoRun::from_demonstration("fuzz", d, rate));
        if (d.entries.empty()) std::abort();
        if (setup.cars != static_cast<std::int32_t>(count) || setup.opponents.size() + 1 != count ||
            setup.paints.size() != count || setup.grid_places.size() != count || setup.skip != 0 ||
            setup.skipped != (skip & 0x7FFFFFFF) || !setup.recording)
            std::abort();
    } catch (const torv::FormatError&) {
        if (!d.entries.empty() || !same(setup, unchanged)) std::abort();
    }
    return 0;
}
