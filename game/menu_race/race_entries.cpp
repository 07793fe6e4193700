/*
 * Gives menu scripts read access to a race: its RACE row, its list of cars and the cars it allows.
 * A script-built object keeps the code it was given and a label resolved once at construction, and
 * its accessors look the row up again on each call, so nothing read from the row is cached.
 * Missing services, rows or fields turn into zeros, empty strings, empty lists or null rather than
 * errors. The car list comes from a separate binary race file, which native code can also read
 * through race_entries.
 */
#include "engine/base/bytes.h"
#include "game/db/forelap.h"
#include "game/db/race_labels.h"
#include "game/menu/object.h"
#include "game/menu/runtime.h"
#include "game/menu/script_args.h"
#include "game/menu/script_class.h"
#include "game/menu_cars/car_object.h"
#include "game/menu_cars/day_time.h"
#include "game/menu_cars/menu_database.h"
#include "game/menu_cars/services_registry.h"
#include "game/menu_race/championships.h"
#include "game/menu_race/race_natives.h"
#include "game/script/module.h"
#include "game/script/vm.h"

#include <climits>
#include <exception>
#include <span>

namespace kelv::menu {

namespace {

using script::Kind;
using script::Value;
using Args = std::span<const Value>;
using Row = std::span<const std::uint8_t>;

// Ends an allowed-car list early: a row of ALLOW_ENTRY may have unused slots after its last car.
constexpr std::uint32_t kEndOfList = 0xFFFFFFFFu;

// The race file's bytes: the full edition's through the database, the Forelap edition's by
// its own name through the Runtime's reader.
std::optional<std::vector<std::uint8_t>> race_file(Database& database, std::uint32_t id) {
    // An empty optional and an exception are both possible here; race_entries turns either into an
    // empty list.
    if (!database.db->forelap()) return database.db->race_file(id);
    if (!database.runtime || !database.runtime->read_file()) return std::nullopt;
    return database.runtime->read_file()(database.db->folder() + db::forelap::races_file(id));
}

// Little-endian fields of a row; a field that the row does not hold whole reads as 0.
std::uint32_t byte_of(Row row, std::size_t at) { return at < row.size() ? row[at] : 0; }
std::uint32_t u16_of(Row row, std::size_t at) {
    // The size is tested before the view is built, so a short or empty row never reaches the
    // reader.
    return at + 2 <= row.size() ? static_cast<std::uint32_t>(torv::ByteView(row).u16(at)) : 0;
}
// The narrowing to 16 bits restores the sign: a stored 0xFFFF reads as -1, not 65535.
std::int32_t i16_of(Row row, std::size_t at) { return static_cast<std::int16_t>(u16_of(row, at)); }

// A medal time from its minute and second bytes and its millisecond field, in milliseconds;
// no time when all are 0.
std::string medal_text(Row row, std::size_t minute, std::size_t second, std::size_t ms) {
    // For example, bytes 1 and 23 with a field of 456 give 60000 + 23000 + 456 = 83456 ms.
    const std::uint32_t t = byte_of(row, minute) * 60'000 + byte_of(row, second) * 1'000 + u16_of(row, ms);
    return time_text(t == 0 ? 359'999'999u : t);
}

// Numbers 1 to 6 give one country and 7 expands to the eight European codes; 0 and anything above
// 7 give an empty list.
std::vector<Value> countries(std::uint32_t number) {
    static constexpr const char* kSingle[] = {"JP", "US", "GB", "IT", "FR", "DE"};
    static constexpr const char* kEurope[] = {"DE", "BE", "SE", "FR", "IT", "GB", "NL", "ES"};
    std::vector<Value> out;
    if (number >= 1 && number <= 6) out.push_back(Value::string(kSingle[number - 1]));
    if (number == 7)
        for (const char* code : kEurope) out.push_back(Value::string(code));
    return out;
}

// What the members of one object share: the services, through which they reach the
// database, the code as given and the code resolved with the region prefixes.
struct RaceData {
    // May be null, or hold no database; database() covers both cases for the other members.
    std::shared_ptr<CarServices> services;
    std::string given;
    std::string resolved;

    // The database made current; null without services.
    Database* database() const {
        // The get call comes before the pointer is handed out, so each accessor works on the
        // database for the present configuration. The pointer is meant for use within one call and
        // is not kept.
        if (!services || !services->database) return nullptr;
        services->database->get(services->config);
        return services->database.get();
    }
    Row row() const {
        Database* db = database();
        if (!db) return {};
        return db->row("RACE", resolved).value_or(Row{});
    }
};

// A missing or non-integer argument counts as index 0, so a call without arguments asks for the
// first item.
std::int32_t index_argument(Args a) { return a.empty() ? 0 : args::integer_of(a[0]).value_or(0); }

// The first label candidate that the RACE list holds, else the code itself.
std::string resolve(const RaceData& data) {
    // Runs once, from make_race_data, after the services and the given code are in place.
    // Candidate order decides which label wins when several exist.
    Database* db = data.database();
    if (!db || data.given.empty()) return data.given;
    for (const std::string& candidate : db::race_labels(data.given, data.services->config.region))
        if (db->code(kKindRace, candidate) != -1) return candidate;
    return data.given;
}

// Null and an empty array differ for the script: null means a short row or a list number of -1,
// while an array, even an empty one, means the race names a list.
Value allowed_cars(const RaceData& data) {
    const Row row = data.row();
    if (row.size() < 16) return Value();
    const std::int32_t list = static_cast<std::int32_t>(torv::ByteView(row).u32(8));
    if (list == -1) return Value();
    Database* db = data.database();
    const db::Table* table = db && db->db ? db->table_of("ALLOW_ENTRY") : nullptr;
    const Row cars = table ? table->row(static_cast<std::uint32_t>(list)) : Row{};
    std::vector<Value> out;
    const torv::ByteView view(cars);
    // Entries are 8 bytes apart and only the first 4 are read, as the car's id. The bound leaves
    // out a trailing partial entry: a row of 20 bytes yields at most two cars.
    for (std::size_t at = 0; at + 8 <= cars.size(); at += 8) {
        const std::uint32_t id = view.u32(at);
        if (id == kEndOfList) break;
        out.push_back(Value::string(db->label(static_cast<std::int64_t>(id))));
    }
    return Value::array(std::move(out));
}

std::shared_ptr<Object> make_race_data(std::shared_ptr<CarServices> services, std::string code) {
    auto data = std::make_shared<RaceData>();
    data->services = std::move(services);
    data->given = std::move(code);
    // Must follow the two assignments above, since resolve reads both the services and the given
    // code.
    data->resolved = resolve(*data);
    auto object = std::make_shared<Object>("MRaceData");
    Object& o = *object;
    // Each closure below holds its own share of this constant data, so the accessors stay valid
    // for as long as the script keeps the object or one of its methods.
    const std::shared_ptr<const RaceData> d = data;

    o.set("race_code", Value::string(d->given));
    static constexpr struct {
        const char* name;
        std::size_t minute, second, ms;
    } kMedals[] = {{"gold_time", 118, 119, 26}, {"silver_time", 120, 121, 28}, {"bronze_time", 122, 123, 30}};
    for (const auto& m : kMedals)
        o.property(m.name, [d, m] { return Value::string(medal_text(d->row(), m.minute, m.second, m.ms)); });
    // This count is byte 62 of the RACE row; it is not taken from the race file, so it need not
    // equal the number of cars that car_code can return.
    o.property("entry_num", [d] { return Value::of_int(static_cast<std::int32_t>(byte_of(d->row(), 62))); });
    o.property("course_code", [d] {
        const Row row = d->row();
        // A row of at least 8 bytes also proves that the database exists, which is why the next
        // line uses the pointer without a test.
        if (row.size() < 8) return Value::string("");
        return Value::string(d->database()->label(torv::ByteView(row).i64(0)));
    });
    o.method("car_code", [d](script::Vm&, const Value&, Args a) {
        Database* db = d->database();
        const std::int32_t i = index_argument(a);
        if (!db || i < 0) return Value();
        // The race file is read and parsed anew on each call, so a loop over all cars repeats that
        // work per index.
        const std::vector<RaceEntry> entries = race_entries(*db, d->given);
        if (static_cast<std::size_t>(i) >= entries.size()) return Value();
        return Value::string(entries[static_cast<std::size_t>(i)].car);
    });
    // Single-byte fields with the factor that turns the stored byte into the script's unit: a byte
    // of 25 at offset 147 gives a price of 250000. A missing row gives 0 for all of them.
    static constexpr struct {
        const char* name;
        std::size_t at;
        std::int32_t factor;
    } kBytes[] = {{"getNeedLicense", 69, 1},     {"getNeedDrivetrain", 70, 1}, {"getNeedAspiration", 72, 1},
                  {"getNeedCarType", 73, 1},     {"getNeedTire", 74, 1},       {"getNeedPs", 146, 10},
                  {"getNeedPrice", 147, 10'000}, {"getLimitedWeight", 148, 10}, {"getLimitedLength", 149, 100},
                  {"getNeedCountryID", 150, 1},  {"getNumberOfLaps", 67, 1}};
    for (const auto& b : kBytes)
        o.method(b.name, [d, b](script::Vm&, const Value&, Args) {
            return Value::of_int(static_cast<std::int32_t>(byte_of(d->row(), b.at)) * b.factor);
        });
    o.method("getLimitTime", [d](script::Vm&, const Value&, Args) {
        return Value::of_int(static_cast<std::int32_t>(u16_of(d->row(), 24)));
    });
    o.method("getNeedCountry", [d](script::Vm&, const Value&, Args) {
        const Row row = d->row();
        return Value::array(row.size() > 150 ? countries(row[150]) : std::vector<Value>{});
    });
    o.method("getNeedYearRange", [d](script::Vm&, const Value&, Args) {
        const Row row = d->row();
        return Value::array({Value::of_int(i16_of(row, 56)), Value::of_int(i16_of(row, 58))});
    });
    o.method("getPrize", [d](script::Vm&, const Value&, Args a) {
        const std::int32_t place = index_argument(a);
        // Places count from 0, and the bound keeps the offset within 32 to 42; place 6 would read
        // offset 44, which is the value getPrizeGC returns. A stored 150 at offset 34 makes place
        // 1 pay 15000.
        if (place < 0 || place > 5) return Value::of_int(0);
        return Value::of_int(static_cast<std::int32_t>(u16_of(d->row(), 32 + 2 * static_cast<std::size_t>(place)) * 100));
    });
    o.method("getPrizeGC", [d](script::Vm&, const Value&, Args) {
        return Value::of_int(static_cast<std::int32_t>(u16_of(d->row(), 44) * 100));
    });
    o.method("getAdditionalDriversPoints", [d](script::Vm&, const Value&, Args a) {
        Database* db = d->database();
        return Value::of_int(db ? championship_points(*db, index_argument(a)) : 0);
    });
    o.method("getAllowedCarList", [d](script::Vm&, const Value&, Args) { return allowed_cars(*d); });
    return object;
}

} // namespace

// The file is an 8-byte header that starts with the count, then 16-byte records: car id, table id,
// a number and a signed field. An unknown race or an unreadable file gives an empty list, and a
// read error is also noted.
std::vector<RaceEntry> race_entries(Database& database, const std::string& race) {
    std::vector<RaceEntry> entries;
    const std::int64_t code = database.code(kKindRace, race);
    if (code == -1 || !database.db) return entries;
    std::optional<std::vector<std::uint8_t>> file;
    try {
        file = race_file(database, static_cast<std::uint32_t>(code));
    } catch (const std::exception& e) {
        if (database.runtime) database.runtime->note("the race file of " + race + ": " + e.what());
        return entries;
    }
    if (!file || file->size() < 8) return entries;
    const torv::ByteView view(*file);
    // Held in 64 bits so that 16 * i cannot wrap even for the largest 32-bit count in a damaged
    // file.
    const std::uint64_t count = view.u32(0);
    const bool forelap = database.db->forelap();
    // The test asks for the whole record: record 0 needs 24 bytes and record 1 needs 40, so a
    // cut-off file yields just its complete records.
    for (std::uint64_t i = 0; i < count && 24 + 16 * i <= file->size(); ++i) {
        const std::uint64_t at = 8 + 16 * i;
        const std::uint32_t id = view.u32(at);
        // The Forelap edition numbers its tables differently, so the id is translated before it
        // becomes part of the car key.
        const std::uint32_t list = forelap ? db::forelap::table_id(view.u32(at + 4)) : view.u32(at + 4);
        const std::int32_t number = view.i32(at + 8);
        // The stored number is one above the paint index, so 3 becomes 2 and 0 becomes -1. The
        // lowest integer is kept as it is because subtracting 1 would overflow. A negative last
        // field overrides the result with -1.
        const std::int32_t paint = number == INT32_MIN ? INT32_MIN : number - 1;
        // A database key has the table in the high 32 bits and the row id in the low 32: table 2
        // with id 5 is 0x0000000200000005.
        const std::uint64_t car = std::uint64_t{list} << 32 | id;
        entries.push_back({database.label(static_cast<std::int64_t>(car)),
                           view.i32(at + 12) < 0 ? -1 : paint});
    }
    return entries;
}

void install_race_classes(Runtime& runtime, const std::shared_ptr<script::Module>& module) {
    const std::shared_ptr<CarServices> services = services_of(runtime);
    const std::shared_ptr<script::Module> cls = make_class(*module, "MRaceData");
    // Answers without building an object. The tests run before the database is made current, so an
    // empty code or absent services give 0.
    static_fn(runtime.vm(), *cls, "available", [services](script::Vm&, const Value&, Args a) {
        const std::string code = args::text(a, 0);
        if (!services || !services->database || code.empty()) return Value::of_int(0);
        Database& db = *services->database;
        db.get(services->config);
        return Value::of_int(db.code(kKindRace, code) != -1 ? 1 : 0);
    });
    cls->constructor = [services](script::Vm&, Args a) {
        return make_race_data(services, args::text(a, 0))->as_value();
    };
}

} // namespace kelv::menu
