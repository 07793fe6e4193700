// Load-time reading of a third-game mod car: a full definition (every section, 16 curve
// points, 20 raw edits) and a records file of 4,096 records of 64 bytes with two texts each.
// The car database: loading and decoding a database of 3,000 records (1,000 cars, 1,000
// variants, 500 events, 500 parts) with its labels, and turning an id back into its label.
// A mod car added over a donor in a database of 30,000 part records (a full definition less
// its raw edits of the first 16 bytes). A mod event of ten races read from its text, and built
// as a championship with a tune over a disc of 2,000 events. Each input is read once before
// timing and must give what it holds.

#include "engine/base/log.h"
#include "engine/third_game_data/car_database.h"
#include "engine/third_game_data/car_record_file.h"
#include "engine/third_game_data/mod_car_def.h"
#include "engine/third_game_data/mod_content.h"
#include "engine/third_game_data/mod_event_def.h"
#include "engine/third_game_data/mod_event_rows.h"
#include "tests/support/third_car_database.h"

#include <benchmark/benchmark.h>

#include <stdexcept>
#include <string>

namespace {

// Shared by BM_ParseModCar, which reads all of it, and BM_AddModCar, which cuts the text at
// "[raw.Body]". The two raw sections therefore have to stay last, or that cut would drop other
// sections too.
std::string full_definition() {
    std::string t = "[car]\nlabel = bench_car\nname = Bench Car\ndonor = disc_car\nmaker = Apex\nmodel = body_a\n"
                    "year = 2004\nprice = 0x8000\ncategory = race\nfit_body = yes\ndriver_side = right\n"
                    "[body]\nweight_kg = 1250\nlength_mm = 4500\nwidth_mm = 1800\nheight_mm = 1300\n"
                    "wheelbase_mm = 2600\nfront_track_mm = 1500\nrear_track_mm = 1510\nride_height_mm = 120\n"
                    "front_weight_pct = 52\ncd = 0.31\nfrontal_area_m2 = 2.1\nscale_suspension = no\n"
                    "[powertrain]\ntype = engine\npower_kw = 300\ntorque_nm = 500\nmax_rpm = 8500\nidle_rpm = 900\n"
                    "output_pct = 100\nsound_id = 12\nlayout = V8\naspiration = turbo\ndisplacement = 4.0 L\n";
    for (int line = 0; line < 2; ++line) {
        t += "curve =";
        for (int i = 0; i < 8; ++i) t += " " + std::to_string(1000 + 500 * (8 * line + i)) + ":" + std::to_string(300 + i);
        t += "\n";
    }
    // Mixes the spellings a hand-written file may use: commas and blanks in one list, a note after
    // a semicolon, a tire size with and without spaces, and colours with and without "#".
    // BM_ParseModCar requires that none of them raises a warning.
    t += "[drivetrain]\ndrive = FR\ngears = 3.5, 2.1 1.5 1.2 1.0 0.8\nfinal_drive = 3.42 ; final\nreverse = 3.2\n"
         "[tires]\nsize = 255/35 zr 19\nrear = 275/30R19\ngrip_pct = 101\n"
         "[model]\nfile = a.vxm\nnight = n.vxm\nwheel = w.vxm\nlower_mm = -5\n"
         "[paints]\nred = FF0000\norange = #FF8000 ; bright\nblack = 000000\n"
         "[dealer]\nfor_sale = no\ndescription = A car.\npicture = p.png\nthumb = t.png\nlogo = l.png\n"
         "[arcade]\nclass = s\nrace_variant = 1\nlevel = 7\n"
         "[sound]\nbank = engines\nwhine_order = 2\nwhine_level = 0.5\n[reference]\nsource = a magazine\n";
    t += "[raw.Body]\n";
    // Ten two-byte edits at decimal offsets 0, 4, ... 36 with the values 100 to 109.
    for (int i = 0; i < 10; ++i) t += std::to_string(4 * i) + ":u16 = " + std::to_string(100 + i) + "\n";
    t += "[raw.engine]\n";
    // The decimal digits are pasted behind "0x", so they read as hexadecimal: i = 0 gives 0x10,
    // which is 16, and i = 9 gives 0x19, which is 25. With the ten edits above this makes the 20
    // that BM_ParseModCar counts.
    for (int i = 0; i < 10; ++i) t += "0x" + std::to_string(10 + i) + ":f32 = 1.5\n";
    return t;
}

// Parses once untimed and compares the counts with what full_definition() writes: 2 * 8 curve
// points, 10 + 10 raw edits, 3 paints. A change to that text must be matched here. A mismatch
// throws, and nothing in this file catches it, so no time is reported for input that reads
// wrongly.
void BM_ParseModCar(benchmark::State& state) {
    const std::string text = full_definition();
    std::string error;
    std::vector<std::string> warnings;
    const auto def = torv::data::parse_mod_car(text, &error, &warnings);
    if (!def || !warnings.empty() || def->curve.size() != 16 || def->pokes.size() != 20 || def->paints.size() != 3)
        throw std::runtime_error("the full definition does not read: " + error);
    for (auto _ : state) benchmark::DoNotOptimize(torv::data::parse_mod_car(text, &error, &warnings));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ParseModCar)->Unit(benchmark::kMicrosecond);

void BM_ParseCarRecords(benchmark::State& state) {
    torv::data::CarRecordFile file;
    // The table ids cycle through 0 to 35 and the fill byte is i modulo 256, so neighbouring
    // records differ in table, label and content.
    for (std::uint32_t i = 0; i < 4096; ++i)
        file.records.push_back({static_cast<torv::data::TableId>(i % 36), "record_" + std::to_string(i),
                                std::vector<std::uint8_t>(64, static_cast<std::uint8_t>(i)),
                                {{16, 1, "text one"}, {56, 0, "text two"}}});
    const auto bytes = torv::data::serialize_car_records(file);
    const auto back = torv::data::parse_car_records(bytes);
    // The whole file is compared, not just its record count, so serialize_car_records and
    // parse_car_records must be exact inverses for this input. The null test comes first because
    // the later tests dereference the result.
    if (!back || back->records.size() != 4096 || !(*back == file)) throw std::runtime_error("the records do not read back");
    for (auto _ : state) benchmark::DoNotOptimize(torv::data::parse_car_records(bytes));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(BM_ParseCarRecords)->Unit(benchmark::kMillisecond);

// Builds the input for BM_LoadCarDatabase and BM_IdNamesName: 500 + 1,000 + 1,000 + 500 records.
// Both look for its labels or counts, so the numbers and the "car_" naming must change together
// with their checks.
kelv::test::ThirdFiles database_of_3000() {
    using torv::data::TableId;
    kelv::test::ThirdCarDatabaseBuilder b;
    for (int i = 0; i < 500; ++i) {
        const std::string car = "car_" + std::to_string(i);
        auto part = kelv::test::third_record_bytes(24, static_cast<std::uint32_t>(i));
        // Overwrites bytes 8 to 15 of the 24-byte part with the id of its car, which ties the part
        // to the car by hash. The first 500 cars get such a part, the other 500 none.
        kelv::test::put64(part, 8, torv::db::id_hash(car));
        b.add(TableId::muffler, car + "_muffler", part);
    }
    for (int i = 0; i < 1000; ++i) {
        const std::string car = "car_" + std::to_string(i);
        b.add_car_record({.label = car, .names = {"Car " + std::to_string(i), "Mk " + std::to_string(i % 7)}});
        b.add_variant_record(TableId::car_variant, car + "_r", car, {});
    }
    for (int i = 0; i < 500; ++i) {
        kelv::test::ThirdEventRecord event{.label = "event_" + std::to_string(i), .regulation = "reg"};
        // Steps of 37 give an event 16 different opponents, since 37 * 15 = 555 stays below 1,000.
        // Event 0 names car_0_r, car_37_r up to car_555_r; event 499 wraps round to car_54_r. The
        // result stays within 0 to 999, so each name is a variant added above.
        for (int k = 0; k < 16; ++k) event.opponents.push_back("car_" + std::to_string((i + 37 * k) % 1000) + "_r");
        b.add_event_record(event);
    }
    return b.files();
}

void BM_LoadCarDatabase(benchmark::State& state) {
    const auto read = kelv::test::third_files_reader(database_of_3000());
    // This database serves the check alone; the timed loop does not touch it.
    torv::data::CarDatabase db;
    if (!db.load(read, "_us") || db.cars().size() != 1000 || db.variants().size() != 1000 || db.events().size() != 500 ||
        db.events()[0].opponents.size() != 16)
        throw std::runtime_error("the database does not load: " + db.error());
    for (auto _ : state) {
        // A new object for each pass, so that load starts from an empty database. Its construction
        // and destruction are part of the measured time.
        torv::data::CarDatabase fresh;
        benchmark::DoNotOptimize(fresh.load(read, "_us"));
    }
}
BENCHMARK(BM_LoadCarDatabase)->Unit(benchmark::kMillisecond);

void BM_IdNamesName(benchmark::State& state) {
    const auto read = kelv::test::third_files_reader(database_of_3000());
    torv::data::CarDatabase db;
    if (!db.load(read, "_us")) throw std::runtime_error("the database does not load: " + db.error());
    std::vector<std::uint64_t> ids;
    // The hashes are made before timing, so the loop measures the lookup from id to label and not
    // id_hash.
    for (int i = 0; i < 1000; ++i) ids.push_back(torv::db::id_hash("car_" + std::to_string(i)));
    if (db.names().name(ids[17]) != "car_17") throw std::runtime_error("the label does not come back");
    std::size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(db.names().name(ids[i]));
        // Walks through all 1,000 ids and wraps from 999 to 0, so consecutive lookups ask for
        // different labels.
        i = (i + 1) % ids.size();
    }
}
BENCHMARK(BM_IdNamesName)->Unit(benchmark::kNanosecond);

} // namespace

void BM_AddModCar(benchmark::State& state) {
    using torv::data::TableId;
    kelv::test::ThirdCarDatabaseBuilder b;
    kelv::test::add_donor_third_car(b, 5);
    // Each of the 1,000 filler cars gets 30 parts, spread over the table ids 0 to 21. The running
    // number in the label keeps all 30,000 labels distinct even though the car names repeat.
    for (int i = 0; i < 30000; ++i) {
        const std::string car = "filler_" + std::to_string(i % 1000);
        auto part = kelv::test::third_record_bytes(24, static_cast<std::uint32_t>(i));
        kelv::test::put64(part, 8, torv::db::id_hash(car));
        b.add(static_cast<TableId>(i % 22), car + "_part_" + std::to_string(i), part);
    }
    torv::data::CarDatabase db;
    if (!db.load(kelv::test::third_files_reader(b.files()), std::string("_us")))
        throw std::runtime_error("the database does not load: " + db.error());
    std::string text = full_definition();
    // Keeps the text before the first raw section and adds a single edit at offset 30, beyond the
    // first 16 bytes.
    text = text.substr(0, text.find("[raw.Body]")) + "[raw.engine]\n30:u8 = 7\n";
    auto def = torv::data::parse_mod_car(text);
    if (!def) throw std::runtime_error("the definition does not read");
    // The text names disc_car as donor, so the parsed definition is pointed at car5, the donor
    // this database is set up with. The model name is cleared as well.
    def->donor = "car5";
    def->model.clear();
    std::string error;
    if (!torv::data::add_mod_car(db, *def, &error)) throw std::runtime_error("the car is refused: " + error);
    // The lookup by label below comes after a fresh decode of the records. The decode stays
    // outside the timed loop, which measures add_mod_car alone.
    db.decode();
    if (db.car("bench_car") == nullptr) throw std::runtime_error("the car does not decode");
    // Adds the same definition to the same database each time, with nothing reset in between, so
    // add_mod_car must accept a label it has already added. From the first pass on, bench_car is
    // there.
    for (auto _ : state)
        if (!torv::data::add_mod_car(db, *def, &error)) throw std::runtime_error("the car is refused: " + error);
}
BENCHMARK(BM_AddModCar)->Unit(benchmark::kMillisecond);

namespace {

// A championship of ten races with allowed cars, prize cars and points, and a tuned lineup car
// when asked (else the lineup names car_a twice).
std::string mod_event_text(bool tune) {
    // With the tune, the first opponent reads "tune:fast:2" and must match the section name
    // appended at the end. BM_AddModEvent checks that first opponent, so it has to stay at the
    // front of the list.
    std::string t = "[event]\ntitle = Bench Cup ; ten races\nchampionship = yes\nprizes = 50000, 30000, 20000, 10000, "
                    "5000, 1000\nbonus = 100000\nprize_cars = car_a:1, car_b:2\npoints = 10, 8, 6, 5, 4, 3, 2, 1\n"
                    "[entry]\nlicense = a\ndrivetrain = fr\naspiration = any\ncars = tuned\n"
                    "allowed = car_a, car_b, car_c, car_d\n[field]\nopponents = " +
                    std::string(tune ? "tune:fast" : "car_a") + ":2, car_a, car_b:0x10, car_c, car_d:3\n";
    // Odd races are road, rolling and with tire wear, even ones dirt, standing and without. Laps
    // run from 3 to 12, and races 3, 6 and 9 are professional.
    for (int i = 1; i <= 10; ++i)
        t += "[race" + std::to_string(i) + "]\ncourse = " + (i % 2 ? "road" : "dirt") + "\nlaps = " +
             std::to_string(i + 2) + "\nskill = " + (i % 3 ? "easy" : "professional") + "\nstart = " +
             (i % 2 ? "rolling" : "standing") + "\ntire_wear = " + (i % 2 ? "on" : "off") + "\ncars = 5\n";
    return tune ? t + "[tune:fast]\ncar = car_a\nparts = sus_sports, tir_sports\n" : t;
}

// The callback add_mod_event gets for building a variant's record. The ids of the variant and its
// base car fill bytes 0 to 15, then one 8-byte part id follows per slot. The 272 bytes leave room
// for (272 - 16) / 8 = 32 slots, which parts must not exceed.
std::vector<std::uint8_t> bench_variant(const torv::data::CarDatabase&, const std::string& label,
                                        const std::string& base, const torv::data::Parts& parts) {
    std::vector<std::uint8_t> r(272, 0);
    kelv::test::put64(r, 0, torv::db::id_hash(label));
    kelv::test::put64(r, 8, torv::db::id_hash(base));
    for (std::size_t s = 0; s < parts.size(); ++s) kelv::test::put64(r, 16 + 8 * s, parts[s]);
    return r;
}

void BM_ParseModEvent(benchmark::State& state) {
    const std::string text = mod_event_text(true);
    const auto def = torv::data::parse_mod_event(text, "bench");
    if (!def || def->races.size() != 10 || def->tunes.size() != 1) throw std::runtime_error("the event does not read");
    for (auto _ : state) benchmark::DoNotOptimize(torv::data::parse_mod_event(text, "bench"));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ParseModEvent)->Unit(benchmark::kMicrosecond);

// The ten-race championship over 2,000 events, the disc's own templates and sources last. With
// the tune the time is mostly the database's decode, which makes the new variant known.
void BM_AddModEvent(benchmark::State& state) {
    const bool tune = state.range(0) != 0;
    kelv::test::ThirdCarDatabaseBuilder b;
    // These 1,992 events and those of add_third_event_disc must come to 2,000, which is checked
    // after loading. Starting at 1000 keeps the numbers four digits long, GF_1000 to GF_2991.
    for (int i = 0; i < 1992; ++i) {
        kelv::test::ThirdEventRecord e;
        e.label = "GF_" + std::to_string(1000 + i);
        e.regulation = "reg_disc";
        e.opponents = {"car_a", "car_b"};
        e.course = "road";
        e.bytes = {{445, 9}, {499, 0}};
        b.add_event_record(e);
    }
    kelv::test::add_third_event_disc(b);
    torv::data::CarDatabase db;
    if (!db.load(kelv::test::third_files_reader(b.files()), std::string("_us")))
        throw std::runtime_error("the database does not load: " + db.error());
    if (db.events().size() != 2000) throw std::runtime_error("the disc has not 2,000 events");
    const auto def = torv::data::parse_mod_event(mod_event_text(tune), "bench");
    std::string error;
    // Holds back messages below Error, so that logging does not enter the timed calls. The level
    // is set to Info again after the loop.
    torv::log_set_level(torv::LogLevel::Error);
    if (!def || !torv::data::add_mod_event(db, *def, &error, bench_variant))
        throw std::runtime_error("the event is refused: " + error);
    // Checks the outcome in the database itself: the event is known by its label, has ten race
    // labels and a stored record, and its first opponent is the tuned variant. There "tune:fast"
    // has become Xbench_fast, while without the tune car_a stays as written.
    const torv::data::ModEvent* made = db.mod_event("Xbench_0510");
    if (made == nullptr || made->race_labels.size() != 10 ||
        !db.record(torv::data::TableId::event, torv::db::id_hash("Xbench_0510")) ||
        made->def.opponents.front().label != (tune ? "Xbench_fast" : "car_a"))
        throw std::runtime_error("the event's races are not there");
    // As in BM_AddModCar, the database is not reset, so each pass adds an event that is already
    // there and must still succeed.
    for (auto _ : state)
        if (!torv::data::add_mod_event(db, *def, &error, bench_variant))
            throw std::runtime_error("the event is refused: " + error);
    torv::log_set_level(torv::LogLevel::Info);
}
BENCHMARK(BM_AddModEvent)->ArgName("tune")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

} // namespace
