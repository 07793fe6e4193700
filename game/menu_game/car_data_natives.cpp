// The statics of "MCarData", "MCourseData" and "MDatabase": car and course facts read from
// the menu database, and the opponent pick "PickUpEnemyCars".

#include "engine/base/bytes.h"
#include "engine/base/ee_constants.h"
#include "engine/base/ee_float.h"
#include "game/menu/script_args.h"
#include "game/menu_cars/car_object.h"
#include "game/menu_game/game_classes.h"
#include "game/menu_game/game_natives.h"
#include "game/menu_game/native_helpers.h"
#include "game/menu_race/opponents.h"
#include "game/script/vm.h"

#include <algorithm>
#include <climits>
#include <cstdlib>

namespace kelv::menu {

namespace {

using script::Kind;
using script::Value;
using Args = std::span<const Value>;
using Row = std::optional<std::span<const std::uint8_t>>;

// Marks an empty arcade slot; slot_label() treats it as no label.
constexpr std::uint32_t kNone = 0xFFFFFFFFu;
// Slots are 8 bytes wide, so slot 6 starts at byte 48 and slot 7 at byte 56 of an
// ARCADEINFO_NORMAL row.
constexpr std::size_t kDirtSlot = 6;
constexpr std::size_t kSnowSlot = 7;
using torv::ee::constants::kOne;

// A static whose body gets the natives with the database loaded.
using Body = Value (*)(GameNatives&, Database&, Args);

// Registers one static under the given name. Body is a plain function pointer, so the lambdas
// passed in cannot capture anything and must take what they need from their parameters.
void define(GameNatives& natives, script::Module& cls, const std::string& name, Body body) {
    // The registered function holds shared ownership, so the natives live as long as it does and
    // the reference passed in here need not outlast this call.
    std::shared_ptr<GameNatives> keep = natives_of(*natives.runtime);
    static_fn(natives.runtime->vm(), cls, name, [keep, body](script::Vm&, const Value&, Args args) -> Value {
        if (!keep) return {};
        // Runs on each call, before the body, so that bodies can use the database without loading
        // it themselves.
        keep->database->get(keep->config);
        return body(*keep, *keep->database, args);
    });
}

// Returns a reference, so a missing argument needs the static empty string; a local one would be
// gone on return.
const std::string& code_arg(Args args, std::size_t index) {
    static const std::string empty;
    return index < args.size() ? args[index].as_string() : empty;
}

// A missing row counts as 0 bytes, so a single size comparison covers both a missing and a short
// row.
std::size_t size_of(const Row& row) { return row ? row->size() : 0; }

// Callers check the length first: reading at 8 needs a row of at least 12 bytes.
std::uint32_t word(std::span<const std::uint8_t> row, std::size_t at) { return torv::ByteView(row).u32(at); }

// The GENERIC_CAR row's byte, when the row is longer than its position.
std::optional<std::uint8_t> car_byte(Database& database, const std::string& code, std::size_t at) {
    const Row row = database.car_row(code);
    if (size_of(row) <= at) return std::nullopt;
    return (*row)[at];
}

// Tests one bit of byte 18. A byte of 0x24 has bits 2 and 5 set, so RaceForbidden and IsTestCar
// are true and NotForSell is false. An unknown car gives false for each flag.
Value car_flag(Database& database, Args args, int bit) {
    const auto flags = car_byte(database, code_arg(args, 0), 18);
    return args::of_bool(flags && (*flags >> bit & 1));
}

// Turns one byte of the car's row into a name. The fallback is used both when the byte cannot be
// read and when the table lacks the key. A modulus of 0 means the byte is the key as it stands.
Value table_name(Database& database, Args args, std::size_t at, const std::map<int, std::string>& table,
                 const char* fallback, int modulus = 0) {
    auto number = car_byte(database, code_arg(args, 0), at);
    if (!number) return Value::string(fallback);
    // With modulus 100, bytes 3 and 103 both use key 3.
    const int key = modulus ? *number % modulus : *number;
    const auto it = table.find(key);
    return Value::string(it == table.end() ? std::string(fallback) : it->second);
}

// An empty code is turned away before any lookup.
Row arcade_row(Database& database, const std::string& code) {
    if (code.empty()) return std::nullopt;
    return database.row("ARCADEINFO_NORMAL", code);
}

// The label of the id in the first 32 bits of an arcade slot, when the row holds them.
std::optional<std::string> slot_label(Database& database, const std::string& code, std::size_t slot,
                                      std::int64_t kind) {
    // The kind chooses which label list the id belongs to: race slots use kKindRace, the dirt and
    // snow slots kKindEnemyCars.
    const db::Labels* list = database.labels_of(kind);
    if (!list) return std::nullopt;
    const Row row = arcade_row(database, code);
    // Only the id half of the slot has to be present: slot 6 needs 6 * 8 + 4 = 52 bytes.
    if (size_of(row) < slot * 8 + 4) return std::nullopt;
    const std::uint32_t id = word(*row, slot * 8);
    if (id == kNone) return std::nullopt;
    const std::string* label = list->label(id);
    if (!label) return std::nullopt;
    return *label;
}

// A car without a usable entry in the slot is its own variant, so the caller gets the given code
// back instead of nil. Nil is returned only when there is no argument.
Value variant_code(Database& database, Args args, std::size_t slot) {
    if (args.empty()) return {};
    if (auto label = slot_label(database, code_arg(args, 0), slot, kKindEnemyCars)) return Value::string(*label);
    return Value::string(args[0].to_string());
}

// Shared by the car and course lists, whose entries both have a label. A missing, non-numeric or
// out-of-range index gives an empty text, so scripts always receive a string.
template <typename Entries>
Value entry_label(const Entries& entries, Args args) {
    if (args.empty()) return Value::string("");
    const auto index = args::integer_of(args[0]);
    // The test for a negative index comes before the cast, which would turn it into a huge
    // unsigned number.
    if (!index || *index < 0 || static_cast<std::size_t>(*index) >= entries.size()) return Value::string("");
    return Value::string(entries[static_cast<std::size_t>(*index)].label);
}

// Capped before narrowing, so a huge count cannot turn negative.
Value count_of(std::size_t n) { return Value::of_int(static_cast<std::int32_t>(std::min<std::size_t>(n, INT32_MAX))); }

// The choice argument of "GetRaceCode": a number truncated, a text read by strtol with
// base 0; saturated, then kept to 0..2.
std::int32_t race_choice(Args args) {
    // The third argument is optional, and leaving it out means choice 0.
    if (args.size() < 3) return 0;
    const Value& v = args[2];
    long long choice = 0;
    if (v.kind == Kind::text) {
        // Base 0 accepts prefixes, so "0x1" gives 1, and text that does not start with a number
        // gives 0.
        choice = std::strtoll(v.as_string().c_str(), nullptr, 0);
    } else if (const auto n = args::integer_of(v)) {
        choice = *n;
    }
    // Values outside the range move to its nearest end: 9 becomes 2 and -1 becomes 0. GetRaceCode
    // relies on this to stay within its slots.
    return static_cast<std::int32_t>(std::clamp<long long>(choice, 0, 2));
}

// Byte 16 of the COURSE row indexes kTypes, so the order of the names matters; ShiftCarCode tests
// the same byte for 2 and 3. A missing or short row, or a byte above 3, gives "unknown".
Value course_type(Database& database, Args args) {
    static constexpr const char* kTypes[] = {"dry", "wet", "dirt", "snow"};
    const Row row = database.row("COURSE", code_arg(args, 0));
    if (size_of(row) <= 16 || (*row)[16] > 3) return Value::string("unknown");
    return Value::string(kTypes[(*row)[16]]);
}

// Missing figures count as an evaluation of 0, for the player's car and for candidates alike.
torv::ee::F evaluation_of(const std::optional<sim::ShowroomFigures>& figures) {
    return figures ? figures->evaluation : torv::ee::F(0);
}

// A script number as a console float: integers converted, floats as they are, else 0.
torv::ee::F console_number(const Value& v) {
    // A script float already carries its bits in the console's form, so they are taken over
    // without conversion.
    if (v.kind == Kind::floating) return torv::ee::F(v.float_bits);
    if (v.kind == Kind::integer) return torv::ee::F(torv::ee::from_host(static_cast<float>(v.integer)));
    return torv::ee::F(0);
}

// Collects the player's car, the candidate codes and the optional race arguments into a PickInput,
// adds callbacks for facts about candidates, and hands it to opponents::pick(). The result is an
// array of [code, value] pairs. Fewer than two arguments give nil; a first argument that is not a
// car, or a missing database, gives an empty array.
Value pick_up_enemy_cars(GameNatives& natives, Database& database, Args args) {
    if (args.size() < 2) return {};
    CarHandle* car = car_handle(args[0]);
    if (!car || !database.db) return Value::array({});
    opponents::PickInput input;
    input.player_code = car->label;
    // This is the raw category byte, not reduced by 100 as in GetCategory; category_of below
    // passes the raw byte too, so the two can be compared.
    input.player_category = car_byte(database, car->label, 17).value_or(0);
    // Without a showroom the evaluation keeps the default of PickInput.
    if (sim::Showroom* showroom = database.showroom())
        input.player_evaluation = evaluation_of(showroom->figures(record_equipment(*car->record()), kOne));
    // If the second argument has no items, the candidate list stays empty.
    if (const auto* items = args[1].items())
        for (const Value& item : *items) input.candidates.push_back(item.to_string());
    // From here on each argument is optional, and one that is left out keeps the default of
    // PickInput.
    if (args.size() >= 3) input.first_tuning = console_number(args[2]);
    if (args.size() >= 4) input.second_tuning = console_number(args[3]);
    if (args.size() >= 5) input.count = args::integer_of(args[4]).value_or(0);
    if (args.size() >= 6) input.dirt_race = args::integer_of(args[5]).value_or(0) != 0;

    // The callbacks capture this shared pointer, so the database stays alive as long as they do.
    const std::shared_ptr<Database> shared = natives.database;
    // Returns false and leaves `out` untouched when the car's row has no category byte.
    input.category_of = [shared](const std::string& code, std::int32_t& out) {
        const auto byte = car_byte(*shared, code, 17);
        if (byte) out = *byte;
        return byte.has_value();
    };
    input.stock_evaluation_of = [shared](const std::string& code) {
        return evaluation_of(shared->stock_showroom(code));
    };
    // Three answers: 1 when the dirt slot holds something, 0 when it is blank, and -1 when the car
    // or its arcade row cannot be read. IsDirtRunnable makes the same byte test but reports the
    // unknown case as false.
    input.dirt_ability_of = [shared](const std::string& code) -> std::int32_t {
        const db::Labels* cars = shared->labels_of(kKindCar);
        const db::Table* arcade = shared->table_of("ARCADEINFO_NORMAL");
        const auto id = cars ? cars->id(code) : std::nullopt;
        if (!id || !arcade) return -1;
        const auto row = arcade->row(*id);
        if (row.size() < 56) return -1;
        // Bytes 48 to 55 are the whole of slot 6; one byte other than 0xFF is enough to count as
        // filled.
        return std::any_of(row.begin() + 48, row.begin() + 56, [](std::uint8_t b) { return b != 0xFF; }) ? 1 : 0;
    };
    input.paint_count_of = [shared](const std::string& code) {
        std::int32_t n = static_cast<std::int32_t>(std::min<std::size_t>(shared->spec(code).paints.size(), INT32_MAX));
        const auto flags = car_byte(*shared, code, 18);
        // Bit 1 of the flag byte takes one paint off the count, so a car with three paints then
        // reports 2.
        if (flags && (*flags & 2)) --n;
        return n;
    };

    std::vector<Value> picked;
    for (const auto& opponent : opponents::pick(input, natives.random))
        picked.push_back(Value::array({Value::string(opponent.code), Value::of_int(opponent.value)}));
    return Value::array(std::move(picked));
}

} // namespace

// Adds the car statics to the class. Facts are read from a GENERIC_CAR or arcade row at fixed byte
// positions, each after a length check, so an unknown code gives a neutral answer such as 0, false
// or a fallback name.
void install_car_data_natives(GameNatives& natives, script::Module& cls) {
    define(natives, cls, "IsExist", [](GameNatives&, Database& d, Args a) {
        return args::of_bool(d.car_index.count(code_arg(a, 0)) > 0);
    });
    // Only echoes its argument as text, so it is registered without define() and does not touch
    // the database; GetDescriptionID does the same.
    static_fn(natives.runtime->vm(), cls, "GetCarLabel", [](script::Vm&, const Value&, Args a) {
        return Value::string(a.empty() ? std::string() : a[0].to_string());
    });
    define(natives, cls, "GetCarLabelCount", [](GameNatives&, Database& d, Args) { return count_of(d.cars.size()); });
    define(natives, cls, "GetCarLabelByIndex", [](GameNatives&, Database& d, Args a) { return entry_label(d.cars, a); });
    // One body serves both name functions, so the short name equals the full one. A code that is
    // not in the database comes back unchanged, and an argument that is not text gives an empty
    // string.
    const Body name = [](GameNatives&, Database& d, Args a) {
        if (a.empty() || a[0].kind != Kind::text) return Value::string("");
        const db::CarEntry* car = d.car(a[0].as_string());
        return Value::string(car ? car->name : a[0].as_string());
    };
    define(natives, cls, "GetCarName", name);
    define(natives, cls, "GetShortCarName", name);
    // The price is the 32-bit number at byte 8, and a row too short to hold it gives 0.
    define(natives, cls, "GetPrice", [](GameNatives&, Database& d, Args a) {
        const Row row = d.car_row(code_arg(a, 0));
        return Value::of_int(size_of(row) >= 12 ? static_cast<std::int32_t>(word(*row, 8)) : 0);
    });
    // The year is a signed 16-bit number at byte 12, hence the 14-byte minimum.
    define(natives, cls, "GetModelYear", [](GameNatives&, Database& d, Args a) {
        const Row row = d.car_row(code_arg(a, 0));
        return Value::of_int(size_of(row) >= 14 ? torv::ByteView(*row).i16(12) : 0);
    });
    define(natives, cls, "GetMaker",
           [](GameNatives&, Database& d, Args a) { return table_name(d, a, 15, d.tables.makers, "none"); });
    define(natives, cls, "GetTuner",
           [](GameNatives&, Database& d, Args a) { return table_name(d, a, 16, d.tables.tuners, "none"); });
    define(natives, cls, "GetCountry",
           [](GameNatives&, Database& d, Args a) { return table_name(d, a, 14, d.tables.countries, "none"); });
    // The category is the remainder by 100, so 103 is named like 3; IsStrange reports whether the
    // byte was above 99.
    define(natives, cls, "GetCategory", [](GameNatives&, Database& d, Args a) {
        return table_name(d, a, 17, d.tables.categories, "no categorised", 100);
    });
    // Reads the same byte and table as GetTuner, so both give the same text.
    define(natives, cls, "GetCarLogoName",
           [](GameNatives&, Database& d, Args a) { return table_name(d, a, 16, d.tables.tuners, "none"); });
    define(natives, cls, "IsStrange", [](GameNatives&, Database& d, Args a) {
        const auto category = car_byte(d, code_arg(a, 0), 17);
        return args::of_bool(category && *category > 99);
    });
    define(natives, cls, "GetOpenModelType", [](GameNatives&, Database& d, Args a) {
        return Value::of_int(car_byte(d, code_arg(a, 0), 20).value_or(0));
    });
    define(natives, cls, "NotForSell", [](GameNatives&, Database& d, Args a) { return car_flag(d, a, 0); });
    define(natives, cls, "RaceForbidden", [](GameNatives&, Database& d, Args a) { return car_flag(d, a, 2); });
    define(natives, cls, "IsTestCar", [](GameNatives&, Database& d, Args a) { return car_flag(d, a, 5); });
    // Byte 64 comes right after the eight 8-byte slots, so the row must have at least 65 bytes.
    define(natives, cls, "IsTireNormal", [](GameNatives&, Database& d, Args a) {
        const Row row = arcade_row(d, code_arg(a, 0));
        return args::of_bool(size_of(row) > 64 && (*row)[64] != 0);
    });
    define(natives, cls, "IsDirtRunnable", [](GameNatives&, Database& d, Args a) {
        const Row row = arcade_row(d, code_arg(a, 0));
        return args::of_bool(size_of(row) >= 56 &&
                             std::any_of(row->begin() + 48, row->begin() + 56, [](std::uint8_t b) { return b != 0xFF; }));
    });
    // The second argument picks a block of three slots and the third a slot within it. Set 1 with
    // choice 2 gives slot 5, bytes 40 to 43; slots 6 and 7 are never reached because the choice is
    // at most 2. An empty slot gives nil.
    define(natives, cls, "GetRaceCode", [](GameNatives&, Database& d, Args a) -> Value {
        if (a.size() < 2) return {};
        const std::int32_t set = args::integer_of(a[1]).value_or(0);
        const std::int32_t choice = race_choice(a);
        const std::size_t slot = static_cast<std::size_t>(set != 0 ? choice + 3 : choice);
        if (auto label = slot_label(d, code_arg(a, 0), slot, kKindRace)) return Value::string(*label);
        return {};
    });
    // An unknown car gives -1; otherwise the low 32 bits of the code are returned.
    define(natives, cls, "GetCarNumericCode", [](GameNatives&, Database& d, Args a) {
        const std::int64_t code = d.code(kKindCar, code_arg(a, 0));
        return Value::of_int(code < 0 ? -1 : static_cast<std::int32_t>(static_cast<std::uint32_t>(code)));
    });
    // Looks up the id that GetCarNumericCode returns and gives the car's label, not the display
    // name that GetCarName gives. The cast to unsigned restores ids that became negative as script
    // integers.
    define(natives, cls, "GetCarNameByNumericCode", [](GameNatives&, Database& d, Args a) {
        const db::Labels* list = d.labels_of(kKindCar);
        const auto id = a.empty() ? std::nullopt : args::integer_of(a[0]);
        const std::string* label = list && id ? list->label(static_cast<std::uint32_t>(*id)) : nullptr;
        return Value::string(label ? *label : std::string());
    });
    // A quarter of the price, rounded down: 10003 gives 2500. The shift is done while the number
    // is still unsigned, so the top bit is not taken for a sign.
    define(natives, cls, "GetSellPrice", [](GameNatives&, Database& d, Args a) {
        const Row row = d.car_row(code_arg(a, 0));
        return Value::of_int(size_of(row) >= 12 ? static_cast<std::int32_t>(word(*row, 8) >> 2) : 0);
    });
    define(natives, cls, "GetDirtCarCode", [](GameNatives&, Database& d, Args a) { return variant_code(d, a, kDirtSlot); });
    define(natives, cls, "GetSnowCarCode", [](GameNatives&, Database& d, Args a) { return variant_code(d, a, kSnowSlot); });
    // Adapts a car code to the course in the second argument: surface 2 takes the dirt variant and
    // 3 the snow variant. For other surfaces, or a course that is not found, the code comes back
    // as it was given.
    define(natives, cls, "ShiftCarCode", [](GameNatives&, Database& d, Args a) -> Value {
        if (a.size() < 2) return {};
        const Row row = d.row("COURSE", code_arg(a, 1));
        if (size_of(row) > 16 && (*row)[16] == 2) return variant_code(d, a, kDirtSlot);
        if (size_of(row) > 16 && (*row)[16] == 3) return variant_code(d, a, kSnowSlot);
        return Value::string(a[0].to_string());
    });
    static_fn(natives.runtime->vm(), cls, "GetDescriptionID", [](script::Vm&, const Value&, Args a) {
        return Value::string(a.empty() ? std::string() : a[0].to_string());
    });
    define(natives, cls, "PickUpEnemyCars", pick_up_enemy_cars);
}

// Adds the course statics, which work like the car ones but read the COURSE table.
void install_course_data_natives(GameNatives& natives, script::Module& cls) {
    // Byte 17 of the row, or 0 when the course is unknown or its row is too short.
    define(natives, cls, "GetMaxCarNum", [](GameNatives&, Database& d, Args a) {
        const Row row = d.row("COURSE", code_arg(a, 0));
        return Value::of_int(size_of(row) > 17 ? (*row)[17] : 0);
    });
    define(natives, cls, "GetType", [](GameNatives&, Database& d, Args a) { return course_type(d, a); });
    // Checks that the database is really there before asking for the attribute, and gives an empty
    // string otherwise.
    define(natives, cls, "GetAttrString", [](GameNatives&, Database& d, Args a) {
        return Value::string(d.db ? course_attribute(d, code_arg(a, 0)) : std::string());
    });
    // Same conversion as GetCarNumericCode, with -1 for an unknown course.
    define(natives, cls, "GetID", [](GameNatives&, Database& d, Args a) {
        const std::int64_t code = d.code(kKindCourse, code_arg(a, 0));
        return Value::of_int(code < 0 ? -1 : static_cast<std::int32_t>(static_cast<std::uint32_t>(code)));
    });
}

// Adds the counting and listing statics. The car pair reads the same list as GetCarLabelCount and
// GetCarLabelByIndex, so an index means the same car in both classes; valid indexes run from 0 to
// the count minus 1.
void install_database_natives(GameNatives& natives, script::Module& cls) {
    define(natives, cls, "getCarLabelCount", [](GameNatives&, Database& d, Args) { return count_of(d.cars.size()); });
    define(natives, cls, "getCarLabelByIndex", [](GameNatives&, Database& d, Args a) { return entry_label(d.cars, a); });
    define(natives, cls, "getCourseLabelCount",
           [](GameNatives&, Database& d, Args) { return count_of(d.courses.size()); });
    define(natives, cls, "getCourseLabelByIndex",
           [](GameNatives&, Database& d, Args a) { return entry_label(d.courses, a); });
}

} // namespace kelv::menu
