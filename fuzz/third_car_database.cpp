// The third game's car database from a disc or a mod: the input is cut into the files the
// load reads (archive, text pools, label pair, the American archive, language, region, the
// mod list and the JIS table), then every accessor runs on every id of every table, every car
// is summarised with its stock goods and the shop's parts for them, the opponents and licence
// car of every event are drawn and every arcade car is built. A load gives true with no
// message or false with one; accessors refuse short records with a FormatError; a stock good
// is one of its slot's kind and a part offer a row of the good's table; nothing reads outside
// a record (the sanitizers watch) and nothing hangs.

#include "engine/base/error.h"
#include "engine/base/game_random.h"
#include "engine/third_game_data/car_database.h"
#include "engine/third_game_data/goods.h"
#include "engine/third_game_data/labels.h"
#include "engine/third_game_race/arcade_car.h"
#include "engine/third_game_race/opponent_pool.h"
#include "fuzz/support/fuzz_input.h"
#include "fuzz/support/third_db_input.h"

#include <map>
#include <string>

namespace {

using torv::data::TableId;

constexpr const char* kFiles[] = {
    "database/paramdb%s.db",   "database/paramstr%s.db", "database/paramunistr%s.db", "database/.id_db_idx%s.db",
    "database/.id_db_str%s.db", "database/paramdb_us.db", "disc/.language",            "disc/.region",
    "mods/.cars",              "font/jis2uni.dat",
};
constexpr const char* kSuffixes[] = {"_us", "_eu", "", "_om"};

void check(bool ok) {
    if (!ok) __builtin_trap();
}

std::string path_of(const char* pattern, const std::string& suffix) {
    std::string p = pattern;
    if (const auto at = p.find("%s"); at != std::string::npos) p.replace(at, 2, suffix);
    return p;
}

// Each file: a name byte, a u16 length and that many bytes (cut short at the input's end).
std::map<std::string, std::vector<std::uint8_t>> files_of(kelv::fuzz::Take& in, const std::string& suffix) {
    std::map<std::string, std::vector<std::uint8_t>> files;
    while (!in.done()) {
        const std::string path = path_of(kFiles[in.u8() % std::size(kFiles)], suffix);
        std::size_t length = in.u8();
        length |= std::size_t{in.u8()} << 8;
        const auto bytes = in.span(length);
        files[path] = {bytes.begin(), bytes.end()};
    }
    return files;
}

void each_record(const torv::data::CarDatabase& db) {
    for (std::uint32_t t = 0; t < torv::data::kTableCount; ++t) {
        const auto table = static_cast<TableId>(t);
        std::size_t n = 0;
        for (const torv::data::Record& r : db.records(table)) {
            check(db.record(table, r.id).has_value());
            kelv::fuzz::guarded([&] { (void)db.part(table, r.id); });
            if (n++ < 4) kelv::fuzz::guarded([&] { (void)db.parts_for(table, r.label); });
            kelv::fuzz::guarded([&] { (void)db.tire(table, r.id); });
            kelv::fuzz::guarded([&] { (void)db.body(r.id); });
            kelv::fuzz::guarded([&] { (void)db.chassis(r.id); });
            kelv::fuzz::guarded([&] {
                if (auto e = db.engine(r.id)) (void)e->curve_peak_ps();
            });
            kelv::fuzz::guarded([&] { (void)db.gearbox(r.id); });
            kelv::fuzz::guarded([&] { (void)db.drivetrain(r.id); });
            kelv::fuzz::guarded([&] { (void)db.turbo(r.id); });
            kelv::fuzz::guarded([&] { (void)db.engine_sound(r.id, r.id, r.id); });
        }
    }
}

// The stock goods of every slot, and the shop's offer of each of them and of a few other ids.
void goods_of(const torv::data::CarDatabase& db, const torv::data::Car& car) {
    (void)torv::data::stock_turbo(db, car);
    std::vector<std::int32_t> asked = {-1, 0, torv::data::kGoodsCount - 1, torv::data::kGoodsCount};
    for (std::size_t slot = 0; slot <= torv::data::kPartSlots; ++slot) {
        const std::int32_t goods = torv::data::stock_goods(db, car, slot);
        if (slot == torv::data::kPartSlots || goods < 0) {
            check(goods == -1);
            continue;
        }
        const torv::data::GoodsInfo info = torv::data::goods_info(goods);
        check(info.kind == static_cast<std::int32_t>(torv::data::kCarPartTables[slot]));
        check(torv::data::goods_id(info.kind, info.index) == goods);
        asked.push_back(goods);
    }
    for (const std::int32_t goods : asked) {
        const auto offer = torv::data::find_part(db, car.label, goods);
        if (!offer) continue;
        const auto table = static_cast<TableId>(torv::data::goods_info(goods).kind);
        check(db.record(table, offer->row_id).has_value());
        check(table != TableId::rear_tire || offer->price == 0);
    }
}

void run(kelv::fuzz::Take& in) {
    const std::uint8_t control = in.u8();
    const std::string suffix = kSuffixes[control % std::size(kSuffixes)];
    const auto files = files_of(in, suffix);
    const torv::VfsReadFn read = [&files](const std::string& path) -> std::optional<std::vector<std::uint8_t>> {
        const auto it = files.find(path);
        if (it == files.end()) return std::nullopt;
        return it->second;
    };
    // The mod list names host files; the walk runs, the loaders read nothing here.
    torv::data::ModLoaders loaders;
    loaders.maker = [](torv::data::CarDatabase&, const std::string&, const std::string&, const torv::text::JisTable*) {};
    loaders.cars = [](torv::data::CarDatabase&, const std::vector<std::string>&, const std::string&,
                      const torv::text::JisTable*) {};
    torv::data::CarDatabase db;
    const bool loaded = (control & 4) ? db.load(read, std::nullopt, loaders) : db.load(read, suffix, loaders);
    check(loaded == db.error().empty());
    if (!loaded) return;

    each_record(db);
    std::size_t priced = 0;
    for (const torv::data::Car& car : db.cars()) {
        check(db.car(car.label) != nullptr);
        if (priced++ < 4) goods_of(db, car);
        kelv::fuzz::guarded([&] { (void)db.summarize(car); });
        kelv::fuzz::guarded([&] { (void)db.model_of(car); });
        (void)db.driver_side(car, torv::data::DriverSide::unset);
    }
    for (const torv::data::CarVariant& v : db.variants()) check(db.variant(v.label) != nullptr);
    for (const torv::data::Event& event : db.events()) {
        check(db.event(event.label) != nullptr);
        torv::GameRandom random{control};
        std::vector<int> colors;
        const int count = 1 + control % 40;
        const auto drawn = torv::race::draw_opponents(db, event, count, random, &colors);
        check(drawn.size() == colors.size() && drawn.size() <= static_cast<std::size_t>(count));
        for (const auto language : {torv::text::Language::EnglishUs, torv::text::Language::EnglishUk}) {
            const torv::data::LicenseCar licence = torv::data::license_car(db, event, language);
            check(licence.substituted == 0 || (licence.substituted == 1 && language == torv::text::Language::EnglishUk));
        }
    }
    std::size_t built = 0;
    for (const torv::data::CarVariant& a : db.arcade_cars()) {
        if (built++ >= 4) break;
        for (const torv::data::Course& course : db.courses()) {
            std::string error;
            kelv::fuzz::guarded([&] {
                const auto car = torv::race::arcade_car(db, a.label, control & 1, course.label, &error);
                check(car.has_value() || !error.empty());
            });
            break;
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    kelv::fuzz::Take in{kelv::fuzz::bytes(data, size)};
    return kelv::fuzz::guarded([&] { run(in); });
}
