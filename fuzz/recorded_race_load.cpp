// Recorded races into the race setup, over an App on a synthetic disc made once by xorriso
// (tests/support's race disc: cars "a" and "b", course "c1"). An input whose first byte is
// odd is handed whole to load_recorded_race: the full edition's reader takes it or it throws
// the path-led format error, the setup untouched. Any other input fills a demonstration field
// by field: its kind, race block, times, up to nine entries (car codes known or taken from
// the input, paints, grid places, condition blocks) and car 0's pad records at 50 or 60 a
// second, with a skip up to 2^31 - 1; the rewrite either gives one car per entry or throws
// for no entries, the setup untouched. The Forelap entry's byte table runs on the input too.

#include "engine/base/error.h"
#include "engine/base/log.h"
#include "game/app/app.h"
#include "game/db/spec_db.h"
#include "game/race/race_recorded_load.h"
#include "game/race/race_setup.h"
#include "tests/support/game_volume.h"
#include "tests/support/race_world_disc.h"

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

void write(const fs::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

kelv::App& app() {
    static kelv::App* made = [] {
        torv::log_set_level(torv::LogLevel::Error);
        const fs::path root = fs::temp_directory_path() / ("kelv_fuzz_recorded_load_" + std::to_string(getpid()));
        fs::create_directories(root / "files");
        fs::create_directories(root / "data");
        kelv::test::RaceDiscSpec spec;
        spec.cars = {{"a", "Car A", "m1"}, {"b", "Car B", "m1"}};
        write(root / "files" / "SYSTEM.CNF", "BOOT2 = cdrom0:\\ABCD_123.45;1\nVER = 1.01\nVMODE = NTSC\n");
        write(root / "files" / "CORE.VX4", kelv::test::race_program());
        write(root / "files" / "VX4.VOL", kelv::test::paged_volume(kelv::test::race_disc_files(spec)));
        const fs::path iso = root / "game.iso";
        const std::string command = "xorriso -as mkisofs -quiet -V PISTARO4 -o '" + iso.string() + "' '" +
                                    (root / "files").string() + "' >/dev/null 2>&1";
        if (std::system(command.c_str()) != 0) std::abort();
        auto* a = new kelv::App();
        a->use_data_dir((root / "data").string() + "/");
        if (!a->open_disc(iso.string()).empty() || !a->db()) std::abort();
        return a;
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

    if ((data[0] & 1) != 0) {
        try {
            const bool loaded = kelv::load_recorded_race(a, setup, std::vector<std::uint8_t>(data + 1, data + size));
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
