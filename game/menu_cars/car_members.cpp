// The script car object's 129 members in registration order: identity, names and paints,
// catalogue and current figures, flags, the parts list, owned parts, fitting with the settings
// a part brings, wheels, wings and tuners, upkeep and used cars, the setting families, gear
// ranges and the showroom's charts.

#include "engine/base/bytes.h"
#include "engine/base/ee_constants.h"
#include "game/menu_cars/car_object.h"

#include "engine/base/ee_float.h"
#include "engine/base/error.h"
#include "engine/base/saturate.h"
#include "game/db/parts.h"
#include "game/menu/script_args.h"
#include "game/menu_cars/menu_database.h"
#include "game/menu_cars/program_random.h"
#include "game/script/vm.h"
#include "game/session/game_state.h"
#include "game/sim/record/equipment.h"
#include "game/sim/fittings.h"
#include "game/sim/engine_figures.h"
#include "game/sim/gears.h"
#include "game/program/program.h"
#include "game/sim/showroom.h"
#include "game/sim/record/spec.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstring>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>

namespace kelv::menu {

namespace {

using script::Kind;
using script::Value;
using Args = std::span<const Value>;
using Sheet = std::array<std::uint8_t, CarRecord::kSheetSize>;

// The id with all bits set marks an empty place. It has to be tested before the id is split into
// table and row, since its halves would otherwise pass for a table and row number.
constexpr std::int64_t kNone = -1;
// Part types are numbered 1 to 31, and the same number is the table half of a part id, which is
// how the parts list is searched by type. These three types get special treatment in the members
// below.
constexpr std::int32_t kTireSizeType = 31;
constexpr std::int32_t kLightweight = 8;
constexpr std::int32_t kMuffler = 20;
// These places are byte offsets into a sheet, at each of which an 8-byte part id starts. The
// exception is kTireSizeByte, which is a single byte and holds no id.
constexpr std::size_t kFrontTirePlace = 96;
constexpr std::size_t kWheelPlace = 240;
constexpr std::size_t kWingPlace = 256;
constexpr std::size_t kGearPlace = 72;
constexpr std::size_t kTurboPlace = 176;
constexpr std::size_t kSuperchargerPlace = 264;
constexpr std::size_t kTireSizeByte = 360;
constexpr std::int64_t kWheelTable = 29;
constexpr std::int64_t kWingTable = 30;
// Ownership is one bit per part variant, 96 bits in 12 bytes of the record. Bits outside that
// range read as not owned and are not written.
constexpr std::int64_t kOwnedBits = 96;

// The sheet is a plain byte array, so the id is copied out with memcpy instead of being read
// through a cast pointer, which would break the aliasing rules.
std::int64_t part_at(const Sheet& sheet, std::size_t place) {
    std::int64_t id;
    std::memcpy(&id, sheet.data() + place, 8);
    return id;
}

void put_part(Sheet& sheet, std::size_t place, std::int64_t id) { std::memcpy(sheet.data() + place, &id, 8); }

// An id carries its table in the upper 32 bits and its row in the lower 32. For instance
// 0x0000000300000010 is row 16 of table 3.
std::uint32_t table_of(std::int64_t id) { return static_cast<std::uint32_t>(static_cast<std::uint64_t>(id) >> 32); }

bool owned_bit(const CarRecord& record, std::int64_t bit) {
    if (bit < 0 || bit >= kOwnedBits) return false;
    // Bit 10, for example, lies in byte 1 under mask 0x04.
    return (record.parts[static_cast<std::size_t>(bit / 8)] >> (bit % 8)) & 1;
}

// One call of a member: the services, the handle and the arguments.
struct Call {
    CarServices& services;
    CarHandle& car;
    // Null while a property is read or written, because accessors are handed no machine. Code
    // reached from a property can therefore call no script, and `formatted` answers the empty
    // text.
    script::Vm* vm;
    Args args;

    // Gives the Database without loading it. A body that goes on to read tables, labels or the
    // program calls db() first, directly or through a helper such as row().
    Database& data() { return *services.database; }
    // Loads the Database first; null without a car database.
    db::SpecDb* db() { return data().get(services.config); }
    CarRecord& record() { return *car.record(); }
    // The record holds several sheets, and the member functions read the one that active()
    // selects. What must hold for the car in whichever sheet is chosen, such as its wing, is
    // written to each sheet in a loop instead.
    Sheet& sheet() {
        CarRecord& r = record();
        return r.sheets[r.active()];
    }
    bool has(std::size_t i) const { return i < args.size(); }
    std::int32_t integer(std::size_t i, std::int32_t fallback = 0) const { return args::integer(args, i, fallback); }
    std::string text(std::size_t i) const { return args::text(args, i); }
    bool number(std::size_t i) const { return has(i) && args::integer_of(args[i]).has_value(); }
    // Where a type's ownership bits start and how many there are depends on the release, so the
    // members on owned parts use this table. Sheet places, flags and price columns are taken from
    // kTypes whatever the release.
    const PartTypes& release() {
        const sim::Program& p = data().program;
        return p.full_game && p.release == sim::Release::japan ? kTypesJapan : kTypes;
    }
    // The car's row of a table, empty when missing.
    std::span<const std::uint8_t> row(const std::string& table) {
        if (!db()) return {};
        const auto r = data().row(table, car.label);
        return r ? *r : std::span<const std::uint8_t>();
    }
    // The format applied to the values; the empty text when the format raises.
    Value formatted(const Value& format, std::vector<Value> values) {
        if (!vm) return Value::string("");
        try {
            return format_with(*vm, format, std::move(values));
        } catch (const script::ScriptError&) {
            return Value::string("");
        }
    }
};

using Body = Value (*)(Call&);
using Write = void (*)(Call&, const Value&);

// Type 0 is not a part type, so the check starts at 1 and must come before of_type, which indexes
// without a check of its own.
bool in_types(std::int32_t type, std::int32_t last = 31) { return type >= 1 && type <= last; }
const PartType& of_type(const PartTypes& table, std::int32_t type) { return table[static_cast<std::size_t>(type)]; }

// Finds which variant of its type a part is by reading the type's variant column from the part's
// own row. An empty place, an unmarked table, a missing database and a short row all give no
// value, which callers must keep apart from variant 0.
std::optional<std::int32_t> variant_of(Call& c, std::int64_t id) {
    if (id == kNone) return std::nullopt;
    const std::uint32_t t = table_of(id);
    if (!marked_table(t)) return std::nullopt;
    db::SpecDb* db = c.db();
    if (!db) return std::nullopt;
    const auto row = db::part_row(*db, t, static_cast<std::uint32_t>(id));
    const auto column = static_cast<std::size_t>(kTypes[t].variant_column);
    if (row.size() <= column) return std::nullopt;
    // Table 3 stores its variant as a signed byte, so 0xFF there means -1, while in the other
    // tables it would read as 255.
    return t == 3 ? static_cast<std::int32_t>(static_cast<std::int8_t>(row[column])) : std::int32_t{row[column]};
}

std::span<const std::uint8_t> part_row_of(Call& c, std::int64_t id) {
    db::SpecDb* db = c.db();
    if (!db || id == kNone) return {};
    return db::part_row(*db, table_of(id), static_cast<std::uint32_t>(id));
}

// The parts list's entries: the id at 0 and the variant at 8.
std::int64_t entry_id(const std::array<std::uint8_t, 16>& e) {
    std::int64_t id;
    std::memcpy(&id, e.data(), 8);
    return id;
}
std::int32_t entry_variant(const std::array<std::uint8_t, 16>& e) { return e[8]; }

// Fills the handle's parts list for its label. The list is kept until the label changes, so
// members can call this freely before searching it; after the first call it costs one string
// comparison.
void load_parts(Call& c) {
    CarHandle& h = c.car;
    if (h.parts_label == h.label) return;
    h.parts_cache.clear();
    // The label is noted before the early returns. A car without a database or a code is thus
    // remembered as having an empty list, and isn't looked up again at the next call.
    h.parts_label = h.label;
    db::SpecDb* db = c.db();
    if (!db || h.label.empty()) return;
    const std::int64_t code = c.data().code(kKindCar, h.label);
    if (code == kNone) return;
    // The Database's own runtime takes precedence over the one in the services. With neither, the
    // reader stays empty and is passed on like that.
    Runtime* owner = c.data().runtime ? c.data().runtime : c.services.runtime;
    const sim::FileRead read = owner ? sim::FileRead(owner->read_file()) : sim::FileRead();
    for (const sim::FittingPart& p : sim::fitting_parts(read, *db, code)) {
        // The entry starts zeroed, so the bytes after the variant have a fixed value.
        std::array<std::uint8_t, 16> e{};
        std::memcpy(e.data(), &p.part, 8);
        e[8] = p.kind;
        h.parts_cache.push_back(e);
    }
}

// Searches the list as it stands, so load_parts must have run for this car. The pointer leads into
// parts_cache and becomes invalid when the list is refilled for another label.
const std::array<std::uint8_t, 16>* listed(Call& c, std::int32_t type, std::int32_t variant) {
    for (const auto& e : c.car.parts_cache) {
        const std::int64_t id = entry_id(e);
        if (id != kNone && table_of(id) == static_cast<std::uint32_t>(type) && entry_variant(e) == variant) return &e;
    }
    return nullptr;
}

// Tyre category of a script value: "RACING" 1, "DIRT" 2, "SNOW" 3, other texts 0; an
// integer clamped to 0 to 3; other kinds 0.
std::size_t category_of(const Value& v) {
    if (v.kind == Kind::text) {
        const std::string t = v.as_string();
        return t == "RACING" ? 1 : t == "DIRT" ? 2 : t == "SNOW" ? 3 : 0;
    }
    if (v.kind == Kind::integer) return static_cast<std::size_t>(std::clamp(v.integer, 0, 3));
    return 0;
}

// Sorts the front tyre's variant into the same four categories that category_of uses, so the
// result can index the record's wheels. Variants below 6 and unknown tyres give 0, 6 to 10 give 1,
// 11 gives 2 and higher ones 3.
std::size_t front_category(Call& c, const Sheet& sheet) {
    const auto v = variant_of(c, part_at(sheet, kFrontTirePlace));
    if (!v || *v < 6) return 0;
    return *v <= 10 ? 1 : *v == 11 ? 2 : 3;
}

// A missing or nil argument stands for no wing, so setWing without arguments clears the place and
// haveWing without arguments asks whether it is clear.
std::int64_t wing_of(Call& c) {
    if (!c.has(0) || c.args[0].kind == Kind::nil) return kNone;
    c.db();
    return c.data().code(kWingTable, c.text(0));
}

// The settings a newly fitted part brings, from its row; bytes past the row's end read 0.
void reset_settings(Sheet& s, std::int32_t type, std::span<const std::uint8_t> r) {
    const auto b = [&](std::size_t a) -> std::uint8_t { return a < r.size() ? r[a] : 0; };
    // A 16-bit field counts as present when both of its bytes lie inside the row; one cut in half
    // reads 0.
    const auto h = [&](std::size_t a) -> std::uint16_t {
        return a + 2 <= r.size() ? torv::ByteView(r).u16(a) : 0;
    };
    // Holds the starting value between the row's low and high bounds: 1, 10 and 15 give 10. If the
    // bounds are crossed the low one wins, a case in which std::clamp would have no defined
    // result.
    const auto triple = [&](std::size_t lo, std::size_t hi, std::size_t start) {
        return std::max(b(lo), std::min(b(hi), b(start)));
    };
    const auto triple16 = [&](std::size_t lo, std::size_t hi, std::size_t start) {
        return std::max(h(lo), std::min(h(hi), h(start)));
    };
    // Caps the starting step at the number of steps and keeps it at 1 or more, so a count of 5
    // with start 0 gives 1, and so does a row of zeros.
    const auto pair = [&](std::size_t count, std::size_t start) {
        return std::max<std::uint8_t>(std::min(b(count), b(start)), 1);
    };
    const auto put16 = [&](std::size_t at, std::uint16_t v) { torv::put_le16_at(s, at, v); };
    // The sheet bytes written here are the ones the setting families further down read and write,
    // so a place moved in one must be moved in the other. Types without a case bring no settings
    // and leave the sheet's bytes as they were.
    switch (type) {
    case 2:
        s[303] = pair(3, 6);
        s[304] = pair(7, 10);
        break;
    case 3: {
        s[313] = triple(15, 16, 17);
        s[314] = triple(18, 19, 20);
        put16(316, triple16(0, 2, 4));
        put16(318, triple16(6, 8, 10));
        s[320] = b(41);
        s[321] = b(44);
        s[322] = triple(52, 53, 54);
        s[323] = triple(55, 56, 57);
        s[324] = b(58);
        s[325] = b(59);
        // Each pair names the row place of a step count and that of the starting step, in the
        // order of sheet bytes 326 to 335. A count may serve twice: the one at 72 bounds the
        // starts at 75 and 78.
        constexpr std::size_t kPairs[10][2] = {{72, 75}, {72, 78}, {79, 82}, {79, 85},  {86, 89},
                                               {86, 92}, {93, 96}, {93, 99}, {102, 105}, {106, 109}};
        for (std::size_t i = 0; i < 10; ++i) s[326 + i] = pair(kPairs[i][0], kPairs[i][1]);
        break;
    }
    case 4: {
        constexpr std::size_t kPairs[4][2] = {{4, 7}, {10, 13}, {15, 18}, {21, 24}};
        for (std::size_t i = 0; i < 4; ++i) s[343 + i] = pair(kPairs[i][0], kPairs[i][1]);
        break;
    }
    case 5:
        s[342] = pair(6, 9);
        break;
    case 10:
        s[302] = triple(18, 19, 20);
        break;
    case 11: {
        // Entry 0 of the gear table comes from row bytes 22 and 23, while row bytes 0 to 13 supply
        // entries 1 to 7. Together they fill the eight 16-bit values at 272 to 287 that the gear
        // settings address.
        s[272] = b(22);
        s[273] = b(23);
        for (std::size_t i = 0; i < 14; ++i) s[274 + i] = b(i);
        const std::uint16_t final_drive = triple16(24, 26, 28);
        // The value goes to 296 and 300 alike, so the two start out equal. They can differ later,
        // when a script sets one of them, and setGearAuto copies the first over the second again.
        put16(296, final_drive);
        put16(300, final_drive);
        s[298] = triple(38, 39, 40);
        break;
    }
    case 14:
        for (std::size_t i = 0; i < 6; ++i) s[307 + i] = b(10 + i);
        break;
    case 24: {
        // The row holds two groups of three triples, at 4, 8, 12 and at 16, 20, 24. Taking them
        // alternately puts the first group on sheet bytes 336, 338 and 340 and the second on 337,
        // 339 and 341.
        constexpr std::size_t kTriples[6] = {4, 16, 8, 20, 12, 24};
        for (std::size_t i = 0; i < 6; ++i) s[336 + i] = triple(kTriples[i], kTriples[i] + 1, kTriples[i] + 2);
        break;
    }
    case 27:
        s[359] = b(5);
        break;
    default:
        break;
    }
}

// Fits the part given by type and variant, provided the car's parts list contains it, and
// overwrites the settings that belong to it. Requests it can't meet change nothing and answer nil
// like the others, so a script has to ask afterwards with getEquipedParts.
Value set_parts(Call& c) {
    const std::int32_t type = c.integer(0);
    if (!in_types(type)) return {};
    load_parts(c);
    CarRecord& record = c.record();
    if (type == kTireSizeType) {
        // Tyre size has no part id or list entry. Fitting it sets one byte in the sheets,
        // whichever variant was asked for.
        for (Sheet& s : record.sheets) s[kTireSizeByte] = 1;
        return {};
    }
    const PartType& T = of_type(kTypes, type);
    const auto place = static_cast<std::size_t>(T.sheet_place);
    const auto* entry = listed(c, type, c.integer(1));
    if (!entry) {
        // Variant 0 of a removable type may be absent from the list, and asking for it then means
        // taking the part off. This touches the sheet in force alone and leaves the old part's
        // setting bytes in place.
        if (c.integer(1) == 0 && T.type_flags[2] == 1) put_part(c.sheet(), place, kNone);
        return {};
    }
    // These types can be listed, but fitting them through this member has no effect.
    if (type == 6 || type == 7 || type == 9 || type == 12) return {};
    const std::int64_t id = entry_id(*entry);
    // Types with flag 1 set may differ from sheet to sheet, so they go into the sheet in force.
    // The others are changes to the car itself and go into each sheet, as do types 29 and 30
    // despite their flag.
    const bool in_force_only = T.type_flags[1] == 1 && type != 29 && type != 30;
    db::SpecDb* db = c.db();
    const auto row = part_row_of(c, id);
    const auto fit = [&](Sheet& s) {
        put_part(s, place, id);
        // The id is stored even when its row can't be found; in that case the settings of the
        // previous part stay.
        if (!db || row.empty()) return;
        reset_settings(s, type, row);
        if (type != 11) return;
        sim::Equipment e;
        std::memcpy(e.bytes.data(), s.data(), s.size());
        // The gears are worked out on a copy of the sheet and copied back when that succeeds.
        // Otherwise the sheet keeps the values reset_settings has just taken from the row, which
        // is why that call comes first.
        if (sim::computed_gears(*db, c.data().program, e)) std::memcpy(s.data(), e.bytes.data(), s.size());
    };
    if (in_force_only) {
        fit(c.sheet());
    } else {
        for (Sheet& s : record.sheets) fit(s);
    }
    return {};
}

Value sync_wheels(Call& c) {
    CarRecord& record = c.record();
    // The category is worked out for each sheet on its own, so a sheet with racing tyres and one
    // with ordinary tyres can carry different wheels of the same car.
    for (Sheet& s : record.sheets) put_part(s, kWheelPlace, record.wheels[front_category(c, s)]);
    return {};
}

Value colors(Call& c, bool all) {
    std::vector<Value> out;
    if (!c.db()) return Value::array(std::move(out));
    const auto& paints = c.data().spec(c.car.label).paints;
    const auto generic = c.row("GENERIC_CAR");
    // Bit 1 of the car's byte 18 holds back the last paint of the list. getColors leaves it out
    // and getAllColors includes it, while a car with a single paint keeps that paint in both.
    const bool held = generic.size() >= 19 && (generic[18] & 2);
    std::size_t n = paints.size();
    if (!all && n >= 2 && held) --n;
    for (std::size_t i = 0; i < n; ++i) {
        const Database::Paint& p = paints[i];
        auto paint = std::make_shared<Object>("MColorObject");
        const char* names[] = {"r", "g", "b"};
        for (std::size_t k = 0; k < 3; ++k) {
            float v = static_cast<float>(p.rgb[k]);
            v = v / 255.0f;
            // Colours are brightened by 1.35 and capped at full: a channel of 100 becomes 0.529,
            // and one of 200 would reach 1.059 and is cut to 1.0.
            v = v * 1.35f;
            v = std::min(v, 1.0f);
            paint->set(names[k], args::of_float(v));
        }
        paint->set("a", args::of_float(1.0f));
        std::vector<Value> chip;
        // The first 16 bytes of the paint's block go to the script as four signed 32-bit integers,
        // unchanged.
        for (std::size_t w = 0; w < 4; ++w) {
            std::int32_t word;
            std::memcpy(&word, p.block.data() + 4 * w, 4);
            chip.push_back(Value::of_int(word));
        }
        paint->set("chip", Value::array(std::move(chip)));
        out.push_back(paint->as_value());
    }
    return Value::array(std::move(out));
}

// Follows the label to its row number, that row to the CAR_NAME table of the current language, and
// the 32-bit index at `column` to the text in that language's string pool. A failure at a step
// before the pool gives the empty text.
std::string car_name(Call& c, std::size_t column) {
    if (!c.db()) return {};
    Database& d = c.data();
    const db::Labels* labels = d.labels_of(kKindCar);
    const auto id = labels ? labels->id(c.car.label) : std::nullopt;
    if (!id) return {};
    const db::Table* names = d.table_of("CAR_NAME_" + d.language);
    if (!names) return {};
    const auto row = names->row(*id);
    if (row.size() < column + 4) return {};
    std::uint32_t index;
    std::memcpy(&index, row.data() + column, 4);
    return d.pool_text((d.language + "_StrDB").c_str(), index);
}

bool turbo(Call& c) {
    const auto row = part_row_of(c, part_at(c.sheet(), kTurboPlace));
    // A part alone doesn't make the car turbocharged: byte 9 of its row must be non-zero. An empty
    // place gives an empty row and thus false.
    return row.size() >= 10 && row[9] != 0;
}

// True for a car whose own row says so, whatever is fitted, and otherwise when the fitted part is
// variant 1. An unknown variant holds no value and compares unequal to 1.
bool supercharged(Call& c) {
    const auto generic = c.row("GENERIC_CAR");
    if (generic.size() >= 24 && generic[23] != 0) return true;
    return variant_of(c, part_at(c.sheet(), kSuperchargerPlace)) == 1;
}

// The car's own tuner from its GENERIC_CAR row comes first, followed by those in TUNER_LIST up to
// the first 0. Numbers without a known name are dropped at the end, so the result can be shorter
// than the list.
std::vector<std::string> tuner_names(Call& c) {
    std::vector<std::string> out;
    if (!c.db()) return out;
    std::vector<std::uint8_t> numbers;
    const auto generic = c.row("GENERIC_CAR");
    if (generic.size() >= 17) numbers.push_back(generic[16]);
    if (const db::Table* list = c.data().table_of("TUNER_LIST")) {
        const std::int64_t code = c.data().code(kKindCar, c.car.label);
        for (const std::uint8_t n : list->row(static_cast<std::uint32_t>(code))) {
            if (n == 0) break;
            numbers.push_back(n);
        }
    }
    const auto& tuners = c.data().tables.tuners;
    for (const std::uint8_t n : numbers)
        if (const auto it = tuners.find(n); it != tuners.end()) out.push_back(it->second);
    return out;
}

std::string drivetrain(Call& c) {
    if (!c.db() || !c.data().car(c.car.label)) return "--";
    return drivetrain_name(c.data().spec(c.car.label).drivetrain);
}

// The type's flag byte `k` in the layout table; 0 outside 1 to 31.
template <std::size_t k>
Value flag_byte(Call& c) {
    const std::int32_t type = c.integer(0);
    return Value::of_int(type >= 1 && type <= 31 ? kTypes[static_cast<std::size_t>(type)].type_flags[k] : 0);
}

// Switches the handle to another car. The record still describes the old one until set_car has
// filled own_record, so both callers do that next, and the db() call here makes sure set_car gets
// a loaded Database.
void write_code(Call& c, const std::string& code) {
    c.car.label = code;
    c.car.kind = 0;
    c.db();
}

// Upkeep: the record's conditions as console floats, the program's limits and tables.
namespace ee = torv::ee;

using torv::ee::constants::kOne;
using torv::ee::constants::kTwo;
using torv::ee::constants::kThree;
using torv::ee::constants::kHalf;
using torv::ee::constants::kQuarter;
using torv::ee::constants::kThousand;
constexpr ee::F kMostDirt{0x3F4CCCCCu};
// These are positions in the program's image, read through sim::Program, so the Database must be
// loaded before they are used.
constexpr std::uint32_t kBodyLow = 0x620AF4;
constexpr std::uint32_t kBodyHigh = 0x620AF6;
// Rows here are 8 bytes long: a 32-bit upper bound, followed by the bits of a float factor.
constexpr std::uint32_t kUsedPrices = 0x6A6988;
// The program's used-price table holds nine rows.
constexpr std::uint32_t kUsedPriceRows = 9;
// A non-zero byte here freezes the car's wear: the oil and body setters then do nothing, and both
// life rates answer 0.
constexpr std::size_t kNoWearByte = 20;

Value F(ee::F f) { return args::of_float(ee::to_host(f)); }
// Flips the sign bit directly, so the size of the number is untouched and zero becomes negative
// zero.
ee::F negated(ee::F f) { return ee::F{f.bits ^ 0x80000000u}; }

bool no_wear(Call& c) { return c.record().condition_block[kNoWearByte] != 0; }
ee::F condition(Call& c, std::uint32_t index) { return ee::from_host(c.record().condition(index)); }
void set_condition(Call& c, std::uint32_t index, ee::F value) { c.record().set_condition(index, ee::to_host(value)); }
sim::ConditionLimits limits(Call& c) {
    c.db();
    return sim::condition_limits(c.data().program);
}
// A setter's number: integers widened, floats as they are, anything else 0.0.
ee::F number_of(const Value& v) { return ee::from_host(args::number_of(v).value_or(0.0f)); }

// Reads a little-endian signed 16-bit number of thousands. The bytes 0x2C and 0x01, for example,
// make 300 and so a threshold of 300000.
ee::F body_threshold(Call& c, std::uint32_t at) {
    c.db();
    const sim::Program& p = c.data().program;
    const auto value = static_cast<std::int16_t>(p.b(at) | p.b(at + 1) << 8);
    return ee::mul(ee::from_int(value), kThousand);
}

// The table is indexed by the full year, so this base lies well before its first used row: 1990
// adds 15920 bytes and lands at 0x6A6910. The row for 2004 ends at 0x6A6988, where the used-price
// table starts, so a year must be clamped before it is used here.
constexpr std::uint32_t kMileages = 0x6A2AE0;
constexpr std::int32_t kFirstMileageYear = 1990;
constexpr std::int32_t kLastMileageYear = 2004;

// A used-car argument: an integer, a float truncated, a text read as a decimal integer (its
// low 32 bits), else the fallback.
std::int32_t used_argument(Call& c, std::size_t i, std::int32_t fallback) {
    if (!c.has(i)) return fallback;
    const Value& v = c.args[i];
    // A value that isn't text and has no integer reading gives the fallback. A text without digits
    // gives 0 instead, so an empty text is not the same as a missing argument.
    if (v.kind != Kind::text) return args::integer_of(v).value_or(fallback);
    const std::string& t = v.as_string();
    std::size_t at = 0;
    while (at < t.size() && (t[at] == ' ' || (t[at] >= '\t' && t[at] <= '\r'))) ++at;
    bool negative = false;
    if (at < t.size() && (t[at] == '+' || t[at] == '-')) negative = t[at++] == '-';
    std::uint32_t n = 0;
    // Reading stops at the first character that isn't a digit, so " -12km" gives -12. The sum is
    // unsigned, which makes an overlong number wrap instead of overflowing: 4294967297 becomes 1.
    for (; at < t.size() && t[at] >= '0' && t[at] <= '9'; ++at) n = n * 10u + static_cast<std::uint32_t>(t[at] - '0');
    return static_cast<std::int32_t>(negative ? 0u - n : n);
}

// Multiplies the catalogue price by a factor that depends on the distance driven.
std::int32_t used_price(Call& c) {
    c.db();
    const sim::Program& p = c.data().program;
    // The factor starts at zero and stays there for a program that isn't the full game, or for an
    // odometer beyond the last row. The price is then 0, which getUsedSellPrice passes on.
    ee::F factor{};
    if (p.full_game) {
        // The odometer counts 100 to the kilometre, so this is the distance in steps of 10,000 km.
        // A reading of 2,500,000 is 25,000 km and gives 2, which selects the first row whose bound
        // is above 2.
        const std::uint32_t k = record_odometer(c.record()) / 1'000'000u;
        for (std::uint32_t i = 0; i < kUsedPriceRows; ++i)
            if (p.u32(kUsedPrices + 8 * i) > k) {
                factor = ee::F{p.u32(kUsedPrices + 8 * i + 4)};
                break;
            }
    }
    const auto generic = c.row("GENERIC_CAR");
    std::int32_t price = 0;
    if (generic.size() >= 12) std::memcpy(&price, generic.data() + 8, 4);
    return ee::to_int(ee::mul(ee::from_int(price), factor));
}

// Settings: each family's byte places in the sheet (16-bit and signed ones marked), and the
// row places of the fitted part that bound them.
struct Place {
    std::uint16_t at;
    std::uint8_t width = 1;
    bool is_signed = false;
    bool pair = false; // the value is written to this byte and the next
};

// The position in `places` is the index scripts pass to the getter and setter, and the order of
// `range` is the order of the numbers they receive. Reordering either changes what scripts see.
struct Family {
    std::vector<Place> places;
    std::size_t part_place; // of the fitted part in the sheet
    std::vector<std::pair<std::uint8_t, std::uint8_t>> range; // row place, width
};

std::vector<std::pair<std::uint8_t, std::uint8_t>> bytes_at(std::initializer_list<std::uint8_t> at) {
    std::vector<std::pair<std::uint8_t, std::uint8_t>> out;
    for (const std::uint8_t a : at) out.push_back({a, 1});
    return out;
}

// The values index the vector that families() builds, so a new name needs an entry there and a
// larger vector.
enum FamilyName : std::size_t { kBrake, kDrive, kRacing, kLsdFamily, kSuspensionFamily, kTcsc, kAscc, kBallast, kNos, kGear };

const std::vector<Family>& families() {
    // Built once, on first use, and shared by all cars. It is a constant description and holds
    // nothing about a particular car.
    static const std::vector<Family> table = [] {
        std::vector<Family> f(10);
        f[kBrake] = {{{303}, {304}}, 40, bytes_at({3, 4, 5, 7, 8, 9})};
        f[kDrive] = {{{302}}, 64, bytes_at({18, 19})};
        f[kRacing] = {{{305}, {306}}, 128, bytes_at({13, 14, 16, 17})};
        // Indices 0 to 2 address the even sheet bytes and 3 to 5 the odd ones, which undoes the
        // alternation in which reset_settings stores them.
        f[kLsdFamily] = {{{336}, {338}, {340}, {337}, {339}, {341}},
                         88,
                         bytes_at({4, 5, 8, 9, 12, 13, 16, 17, 20, 21, 24, 25, 6, 10, 14, 18, 22, 26})};
        Family& sus = f[kSuspensionFamily];
        for (std::uint16_t i = 0; i < 8; ++i) sus.places.push_back({static_cast<std::uint16_t>(326 + i)});
        // These continue the index after the eight bytes from 326 on, so index 8 is place 313 and
        // index 12 is the 16-bit value at 316. The places are listed in script order, not in sheet
        // order.
        for (const std::uint16_t at : {313, 314, 320, 321, 316, 318, 322, 323, 334, 335})
            sus.places.push_back({at, static_cast<std::uint8_t>(at == 316 || at == 318 ? 2 : 1)});
        sus.part_place = 80;
        sus.range = {{0, 2}, {2, 2}, {6, 2}, {8, 2}};
        for (const std::uint8_t at : {15, 16, 18, 19, 39, 40, 42, 43, 52, 53, 55, 56, 72, 73, 74, 76, 77, 79, 80,
                                      81, 83, 84, 86, 87, 88, 90, 91, 93, 94, 95, 97, 98, 102, 103, 104, 106, 107, 108})
            sus.range.push_back({at, 1});
        f[kTcsc] = {{{342}}, 232, bytes_at({6, 7, 8})};
        // One index covers two neighbouring bytes: index 0 writes 343 and 344 and reads 343 back,
        // index 1 does the same with 345 and 346.
        f[kAscc] = {{{343, 1, false, true}, {345, 1, false, true}},
                    224,
                    bytes_at({4, 5, 6, 10, 11, 12, 15, 16, 17, 21, 22, 23})};
        // Ballast belongs to no fitted part, so it has no row to take a range from; its range
        // member answers fixed numbers. The second value is signed and can go below zero.
        f[kBallast] = {{{347}, {348, 1, true}}, 0, {}};
        f[kNos] = {{{359}}, 248, bytes_at({5, 6, 7})};
        Family& gear = f[kGear];
        // Indices 0 to 7 are the 16-bit gear values, and 8, 9 and 10 are the places 296, 298 and
        // 300. No range is given here because gear_range works its own out from the fitted
        // gearbox.
        for (std::uint16_t i = 0; i < 8; ++i) gear.places.push_back({static_cast<std::uint16_t>(272 + 2 * i), 2});
        gear.places.push_back({296, 2});
        gear.places.push_back({298, 1});
        gear.places.push_back({300, 2});
        gear.part_place = 72;
        return f;
    }();
    return table;
}

// A row byte or 16-bit value, 0 past the row's end.
std::int32_t row_value(std::span<const std::uint8_t> row, std::size_t at, std::size_t width) {
    if (at + width > row.size()) return 0;
    return width == 2 ? torv::ByteView(row).u16(at) : row[at];
}

// Answers -1 for an index the family doesn't have. The signed ballast byte can hold -1 as a real
// setting, so for that one the answer alone doesn't show a bad index.
Value setting(Call& c, FamilyName name) {
    const Family& f = families()[name];
    const std::int32_t index = c.integer(0);
    if (index < 0 || static_cast<std::size_t>(index) >= f.places.size()) return Value::of_int(-1);
    const Place& p = f.places[static_cast<std::size_t>(index)];
    const Sheet& s = c.sheet();
    if (p.width == 2) return Value::of_int(torv::ByteView(s).u16(p.at));
    return Value::of_int(p.is_signed ? static_cast<std::int8_t>(s[p.at]) : s[p.at]);
}

// Stores the low 8 or 16 bits of the value without comparing it with the part's range, which
// scripts get from setting_range. An index outside the family changes nothing.
Value set_setting(Call& c, FamilyName name) {
    const Family& f = families()[name];
    const std::int32_t index = c.integer(0);
    if (index < 0 || static_cast<std::size_t>(index) >= f.places.size()) return {};
    const Place& p = f.places[static_cast<std::size_t>(index)];
    const auto value = static_cast<std::uint32_t>(c.integer(1));
    Sheet& s = c.sheet();
    s[p.at] = static_cast<std::uint8_t>(value);
    // A 16-bit value goes in low byte first: 3500 is 0x0DAC, so 0xAC is followed by 0x0D. A paired
    // place gets the same byte twice instead.
    if (p.width == 2 || p.pair) s[p.at + 1u] = static_cast<std::uint8_t>(p.pair ? value : value >> 8);
    return {};
}

// Lists the bounding bytes of the part now fitted. With no part the row is empty and the answer
// has the same length filled with zeros, so scripts can index it either way.
Value setting_range(Call& c, FamilyName name) {
    const Family& f = families()[name];
    const auto row = part_row_of(c, part_at(c.sheet(), f.part_place));
    std::vector<Value> out;
    for (const auto& [at, width] : f.range) out.push_back(Value::of_int(row_value(row, at, width)));
    if (name == kRacing) {
        const auto wing = part_row_of(c, part_at(c.sheet(), kWingPlace));
        // A fitted wing shifts the first four bounds: its byte 3 is added to numbers 0 and 2, its
        // byte 4 to numbers 1 and 3. Bounds of 5 and 20 with wing bytes 2 and 3 become 7 and 23. A
        // shorter row leaves them alone.
        if (wing.size() >= 5)
            for (std::size_t i = 0; i < 4; ++i) out[i] = Value::of_int(out[i].integer + wing[i % 2 == 0 ? 3 : 4]);
    }
    return Value::array(std::move(out));
}

Value gear_range(Call& c) {
    const auto row = part_row_of(c, part_at(c.sheet(), kGearPlace));
    // The answer has a fixed layout of 23 integers: four bounds from the row, the gear count, two
    // that stay 0, then a low and a high bound for entries 0 to n starting at index 7.
    std::array<std::int32_t, 23> v{};
    v[0] = row_value(row, 24, 2);
    v[1] = row_value(row, 26, 2);
    v[2] = row_value(row, 38, 1);
    v[3] = row_value(row, 39, 1);
    // Seven is the most the layout can hold: entry 7 ends at index 8 + 14 = 22, the last of the
    // 23.
    const std::int32_t n = std::min(row_value(row, 36, 1), 7);
    v[4] = n;
    db::SpecDb* db = c.db();
    if (n > 0 && db) {
        // The gears are computed on a copy, so asking for the range leaves the car's sheet as it
        // is.
        sim::Equipment e;
        std::memcpy(e.bytes.data(), c.sheet().data(), CarRecord::kSheetSize);
        sim::computed_gears(*db, c.data().program, e);
        const auto r = [&](std::int32_t i) {
            return static_cast<std::int32_t>(torv::ByteView(e.bytes).i16(272 + 2 * i));
        };
        std::array<std::int32_t, 8> lo{}, hi{};
        // Entry 0 may move by an eighth either way, as may the upper end of gear 1 and the lower
        // end of the last gear, which have no neighbour on that side. A value of 800 gives 700 to
        // 900.
        lo[0] = r(0) * 7 / 8;
        hi[0] = r(0) * 9 / 8;
        hi[1] = r(1) * 9 / 8;
        for (std::int32_t k = 1; k < n; ++k) {
            // Between neighbours the gap is cut in thirds and the middle third belongs to neither.
            // Gears at 3000 and 2100 give the first a low bound of 2700 and the second a high
            // bound of 2400, so settings within the ranges keep the gears in order.
            lo[static_cast<std::size_t>(k)] = (2 * r(k) + r(k + 1)) / 3;
            hi[static_cast<std::size_t>(k + 1)] = (r(k) + 2 * r(k + 1)) / 3;
        }
        lo[static_cast<std::size_t>(n)] = r(n) * 7 / 8;
        for (std::int32_t i = 0; i <= n; ++i) {
            v[static_cast<std::size_t>(7 + 2 * i)] = lo[static_cast<std::size_t>(i)];
            v[static_cast<std::size_t>(8 + 2 * i)] = hi[static_cast<std::size_t>(i)];
        }
    }
    std::vector<Value> out;
    for (const std::int32_t x : v) out.push_back(Value::of_int(x));
    return Value::array(std::move(out));
}

Value set_gear_auto(Call& c) {
    Sheet& s = c.sheet();
    // The two bytes at 296 are copied over those at 300 before the gears are computed from the
    // sheet. This copy stays even if there is no database or the computation fails.
    s[300] = s[296];
    s[301] = s[297];
    if (db::SpecDb* db = c.db()) {
        sim::Equipment e;
        std::memcpy(e.bytes.data(), s.data(), s.size());
        if (sim::computed_gears(*db, c.data().program, e)) std::memcpy(s.data(), e.bytes.data(), s.size());
    }
    return {};
}

// The built car Spec's limit byte at `place` (hundreds of rpm), formatted with "rpm".
Value limit_text(Call& c, std::uint32_t place) {
    db::SpecDb* db = c.db();
    if (!db) return Value::string("");
    sim::Equipment e;
    std::memcpy(e.bytes.data(), c.sheet().data(), CarRecord::kSheetSize);
    auto spec = std::make_unique<sim::Spec>();
    sim::build_spec(*db, c.data().program, e, 0, *spec);
    const Value format = c.has(0) ? c.args[0] : Value::string("%d%s");
    return c.formatted(format, {Value::of_int(spec->u8(place) * 100), Value::string("rpm")});
}

// Figures: the catalogue's and the current ones in the player's units.
using torv::ee::constants::kHundred;
using torv::ee::constants::kHalf;

// Null without a database or when the label has no valid Spec, so callers test one pointer for
// both cases.
const Database::Spec* catalogue(Call& c) {
    if (!c.db()) return nullptr;
    const Database::Spec& s = c.data().spec(c.car.label);
    return s.valid ? &s : nullptr;
}

// Without a runtime there is no player to ask for a preference, and the unit helpers fall back to
// a factor of 1 with PS and kgf.m.
GameState* player(Call& c) { return c.services.runtime ? &c.services.runtime->state() : nullptr; }
std::pair<float, std::string> power_unit(Call& c) {
    GameState* g = player(c);
    return g ? g->power_unit() : std::pair<float, std::string>{1.0f, "PS"};
}
std::pair<float, std::string> torque_unit(Call& c) {
    GameState* g = player(c);
    return g ? g->torque_unit() : std::pair<float, std::string>{1.0f, "kgf.m"};
}

// Many figure members work this way: without an argument they answer a bare number, and with one
// they use it as a format for the number, its unit and sometimes the engine speed.
Value formatted_or(Call& c, Value bare, std::vector<Value> values) {
    return c.has(0) ? c.formatted(c.args[0], std::move(values)) : bare;
}

// A part row's unsigned 16-bit value at `at` for a dimension; 0 when missing.
std::int32_t dimension(Call& c, std::size_t place, std::size_t at) {
    const auto row = part_row_of(c, part_at(c.sheet(), place));
    return row_value(row, at, 2);
}

// Charts of the sheet in force from the showroom; none without one.
std::optional<sim::Charts> charts_of(Call& c, int setting) {
    c.db();
    sim::Showroom* showroom = c.data().showroom();
    if (!showroom) return std::nullopt;
    sim::Equipment e;
    std::memcpy(e.bytes.data(), c.sheet().data(), CarRecord::kSheetSize);
    const CarRecord& r = c.record();
    // The engine's condition is worked out from conditions 1 and 2 and the no-wear byte, so the
    // charts show the engine as it is now and not as it was when new.
    const ee::F condition = sim::engine_condition(c.data().program, ee::from_host(r.condition(1)),
                                                  ee::from_host(r.condition(2)), r.condition_block[kNoWearByte] != 0);
    return showroom->charts(e, condition, setting);
}

Value point(ee::F x, ee::F y) { return Value::array({args::of_float(ee::to_host(x)), args::of_float(ee::to_host(y))}); }

Value gear_ratio_data(Call& c) {
    // No argument passes -1 to the showroom, while an argument without an integer reading counts
    // as 0.
    const int setting = !c.has(0) ? -1 : args::integer_of(c.args[0]).value_or(0);
    const auto charts = charts_of(c, setting);
    if (!charts) return {};
    const sim::GearChart& g = charts->gears;
    const std::uint32_t m = std::min<std::uint32_t>(g.gears, 9);
    // Starting at 1 keeps the divisions below from dividing by zero when the chart has no positive
    // end speed. Otherwise `top` becomes the highest end rpm, and the rpm values come out as
    // shares of it.
    ee::F top = kOne;
    for (std::uint32_t k = 1; k <= m; ++k)
        if (ee::compare(ee::from_int(g.to_rpm[k]), top) > 0) top = ee::from_int(g.to_rpm[k]);
    std::vector<Value> out;
    for (std::uint32_t k = 1; k <= m; ++k) {
        // Each gear adds two points, its start and its end, so gear k sits at positions 2k - 2 and
        // 2k - 1 of the array. Gears are counted from 1 in the chart.
        out.push_back(point(ee::div(g.from_speed[k], kHundred), ee::div(ee::from_int(g.from_rpm[k]), top)));
        out.push_back(point(ee::div(g.to_speed[k], kHundred), ee::div(ee::from_int(g.to_rpm[k]), top)));
    }
    return Value::array(std::move(out));
}

Value engine_curve_data(Call& c) {
    const auto charts = charts_of(c, -1);
    if (!charts) return {};
    const sim::EngineFigures& f = charts->engine;
    // Without an argument the curves are scaled to their own peaks. A first argument of 0, or one
    // that isn't a number, selects fixed scales taken from the second and third arguments.
    const bool normalise = !c.has(0) || (args::integer_of(c.args[0]).has_value() && args::number_of(c.args[0]) != 0.0f);
    const auto scale = [&](std::size_t i, float fallback) {
        return ee::from_host(c.args.size() <= i ? fallback : args::number_of(c.args[i]).value_or(0.0f));
    };
    // The scale is never smaller than the peak, so a strong engine still fits the chart. With a
    // scale of 1000 and a peak of 500 the curve tops out at 0.5; with a peak of 1200 it is divided
    // by 1200.
    const ee::F dp = normalise ? f.max_power : ee::max(scale(1, 1000.0f), f.max_power);
    const ee::F dt = normalise ? f.max_torque : ee::max(scale(2, 200.0f), f.max_torque);
    const std::int32_t low = f.curve_rpms.empty() ? 0 : f.curve_rpms.front();
    const std::int32_t high = f.rev_limit;
    const ee::F span = ee::from_int(high - low);
    std::vector<Value> power, torque;
    for (std::size_t i = 0; i < f.curve_rpms.size(); ++i) {
        // The horizontal axis runs from 0 at the first rpm of the curve to 1 at the rev limit.
        const ee::F x = ee::div(ee::from_int(f.curve_rpms[i] - low), span);
        // If the power or torque list is shorter than the rpm list, the missing points are drawn
        // at zero, which keeps both curves the same length.
        const ee::F p = i < f.curve_power.size() ? f.curve_power[i] : ee::F{};
        const ee::F t = i < f.curve_torque.size() ? f.curve_torque[i] : ee::F{};
        power.push_back(point(x, ee::div(p, dp)));
        torque.push_back(point(x, ee::div(t, dt)));
    }
    // Scripts read this by position: the power curve, the torque curve, the two peaks, then the
    // lowest rpm and the rev limit. The peaks are unscaled, so the script can label the axes.
    return Value::array({Value::array(std::move(power)), Value::array(std::move(torque)),
                         args::of_float(ee::to_host(f.max_power)), args::of_float(ee::to_host(f.max_torque)),
                         args::of_float(static_cast<float>(low)), args::of_float(static_cast<float>(high))});
}

// A member's answer for a missing row, a vacant car or services that are gone.
enum class Missing : std::uint8_t { nil, zero, one, minus_one, text, dashes, dash, no_drivetrain, float_zero, array };

Value missing_value(Missing m) {
    switch (m) {
    case Missing::nil: return {};
    case Missing::zero: return Value::of_int(0);
    case Missing::one: return Value::of_int(1);
    case Missing::minus_one: return Value::of_int(-1);
    case Missing::text: return Value::string("");
    case Missing::dashes: return Value::string("----");
    case Missing::dash: return Value::string("-");
    case Missing::no_drivetrain: return Value::string("--");
    case Missing::float_zero: return args::of_float(0.0f);
    case Missing::array: return Value::array({});
    }
    return {};
}

// What every member closure holds: the services weakly, the handle strongly.
struct Held {
    // Holding the services weakly means a car kept by a script doesn't keep them alive; once they
    // go, its members answer their missing values. The handle is held strongly, so a method taken
    // off its object still finds its car.
    std::weak_ptr<CarServices> services;
    std::shared_ptr<CarHandle> handle;
};

// A method's own part of what its native reads: the closure holds only a pointer to it, so
// the closure sits inside the function without an allocation of its own.
struct MethodSlot {
    // A plain pointer suffices because the group that contains the slot also owns the Held it
    // points to.
    const Held* held = nullptr;
    Missing missing = Missing::nil;
    Body body = nullptr;
};

// Counted at compile time from the member table, so that done() can check the number of methods
// without a count kept by hand.
constexpr std::size_t kMethodCount = static_cast<std::size_t>(
    std::count_if(std::begin(kCarMembers), std::end(kCarMembers), [](const CarMember& m) { return !m.property; }));

// Methods' functions and their variables are made several to an allocation, each handed out
// through a pointer sharing its group's ownership. A group stays under the allocator's large
// request size (1 KiB), which would first merge every small free block.
constexpr std::size_t kGroupBytes = 960;

// A group of method functions with the slots their closures point to, so a slot lives as long
// as its function. Native functions are never copied (only script methods are bound by copy).
struct FunctionGroup {
    // As many slot and function pairs as fit beside the shared pointer in kGroupBytes, and at
    // least one, because the registrar takes the remainder by this size.
    static constexpr std::size_t kSize =
        std::max<std::size_t>(1, (kGroupBytes - sizeof(std::shared_ptr<const Held>)) /
                                     (sizeof(MethodSlot) + sizeof(script::Function)));
    // Members are destroyed in reverse order, so the functions go first, then the slots their
    // closures point to, and the Held last.
    std::shared_ptr<const Held> held;
    std::array<MethodSlot, kSize> slots;
    std::array<script::Function, kSize> functions;
};

// A group of the variables holding methods, apart from the functions (a variable holds its
// function, so one block holding both would keep itself alive). A member assigned later gets
// a variable of its own; a group goes once the last of its variables goes.
struct CellGroup {
    static constexpr std::size_t kSize = std::max<std::size_t>(1, kGroupBytes / sizeof(script::Variable));
    std::array<script::Variable, kSize> cells;
};

// Runs a method's body after checking that everything it relies on still exists. A table that
// turns out malformed gives the member's missing value; other exceptions, such as a script error,
// pass through to the machine.
Value call_method(const MethodSlot& slot, script::Vm& vm, Args args) {
    const Held& held = *slot.held;
    // The lock lasts for the whole call, so the services can't disappear while the body uses the
    // references in `c`.
    const auto s = held.services.lock();
    if (!s || !s->database || !held.handle || !slot.body) return missing_value(slot.missing);
    Call c{*s, *held.handle, &vm, args};
    try {
        return slot.body(c);
    } catch (const torv::FormatError&) {
        return missing_value(slot.missing);
    }
}

// A property's part of what its getter and setter read, kept as a method's slot is.
struct PropertySlot {
    const Held* held = nullptr;
    Missing missing = Missing::nil;
    Body get = nullptr;
    Write set = nullptr;
};

// A group of property accessors with their slots, made as the method groups are.
struct PropertyGroup {
    static constexpr std::size_t kSize =
        std::max<std::size_t>(1, (kGroupBytes - sizeof(std::shared_ptr<const Held>)) /
                                     (sizeof(PropertySlot) + sizeof(std::optional<Accessor>)));
    std::shared_ptr<const Held> held;
    std::array<PropertySlot, kSize> slots;
    std::array<std::optional<Accessor>, kSize> accessors;
};

Value read_property(const PropertySlot& slot) {
    const Held& held = *slot.held;
    const auto s = held.services.lock();
    if (!s || !s->database || !held.handle || !slot.get) return missing_value(slot.missing);
    // A getter gets no machine and no arguments, so a body shared with a method would see has(0)
    // as false.
    Call c{*s, *held.handle, nullptr, {}};
    try {
        return slot.get(c);
    } catch (const torv::FormatError&) {
        return missing_value(slot.missing);
    }
}

// Writing to a car whose services are gone does nothing. The slot's `set` needs no check because
// the registrar installs a setter only when it was given one. A malformed table ends the write
// silently, and what was stored before that point stays.
void write_property(const PropertySlot& slot, const Value& v) {
    const Held& held = *slot.held;
    const auto s = held.services.lock();
    if (!s || !s->database || !held.handle) return;
    Call c{*s, *held.handle, nullptr, {}};
    try {
        slot.set(c, v);
    } catch (const torv::FormatError&) {
    }
}

class Registrar {
public:
    Registrar(CarObject& object, std::weak_ptr<CarServices> services, std::shared_ptr<CarHandle> handle)
        : object_(object), held_(std::make_shared<const Held>(Held{std::move(services), std::move(handle)})) {}

    // A null body answers the missing value until the member is filled.
    void method(const char* name, Missing missing, Body body) {
        // Must come first: it checks the name against the table and advances next_, and the line
        // that stores the result relies on next_ - 1 being this member's position.
        next(name, false);
        const std::size_t k = methods_ % FunctionGroup::kSize;
        if (k == 0) {
            // The storage isn't zeroed first, but member initialisers and constructors still run.
            // The slot handed out is assigned in full before its function can be called.
            functions_ = std::make_shared_for_overwrite<FunctionGroup>();
            functions_->held = held_;
        }
        // Functions and variables fill groups of different sizes, so each has its own remainder,
        // though both are driven by the one counter.
        const std::size_t j = methods_ % CellGroup::kSize;
        if (j == 0) cells_ = std::make_shared_for_overwrite<CellGroup>();
        ++methods_;
        MethodSlot& slot = functions_->slots[k];
        slot = MethodSlot{held_.get(), missing, body};
        script::Function& f = functions_->functions[k];
        const std::string_view member(name);
        f.name.reserve(object_.class_name.size() + 1 + member.size());
        f.name.append(object_.class_name).append(1, '.').append(member);
        // The closure is a single pointer into the group. The function itself lives in that group
        // too, so the slot can't go before the function does.
        f.native = [at = &slot](script::Vm& vm, const Value&, Args args) { return call_method(*at, vm, args); };
        script::Variable& cell = cells_->cells[j];
        // The shared pointer names one function but shares ownership of its whole group, so a
        // single method kept by a script keeps its neighbours in memory as well.
        cell.value = Value::holding(Kind::function, std::shared_ptr<script::Function>(functions_, &f));
        made_[next_ - 1] = std::shared_ptr<script::Reference>(cells_, &cell);
    }
    void pending(const char* name, Missing missing) { method(name, missing, nullptr); }

    void property(const char* name, Missing missing, Body get, Write set = nullptr) {
        next(name, true);
        const std::size_t k = properties_ % PropertyGroup::kSize;
        if (k == 0) {
            properties_group_ = std::make_shared_for_overwrite<PropertyGroup>();
            properties_group_->held = held_;
        }
        ++properties_;
        PropertySlot& slot = properties_group_->slots[k];
        slot = PropertySlot{held_.get(), missing, get, set};
        Accessor::Setter setter;
        // A property registered without a write function passes an empty setter, which is what
        // makes it read-only.
        if (set) setter = [at = &slot](const Value& v) { write_property(*at, v); };
        Accessor& accessor =
            properties_group_->accessors[k].emplace([at = &slot] { return read_property(*at); }, std::move(setter));
        made_[next_ - 1] = std::shared_ptr<script::Reference>(properties_group_, &accessor);
    }

    // Every member of the table was registered: they join the object's empty table in name
    // order, each placed at its end without a search.
    void done() {
        // A member left out would shift the positions in made_ against the names, so an incomplete
        // registration throws before the object's table is touched.
        if (next_ != std::size(kCarMembers) || methods_ != kMethodCount)
            throw std::logic_error("car object: members missing");
        if (!object_.members.empty()) throw std::logic_error("car object: members already set");
        // Set after a complete registration with matching names, so a failed first attempt leaves
        // the name check switched on.
        s_order_checked.store(true, std::memory_order_release);
        // The order depends on the constant member table alone, so it is worked out once and
        // reused for later cars.
        static const NameOrder order = name_order();
        for (std::size_t k = 0; k < order.count; ++k) {
            const std::size_t i = order.at[k];
            // The names arrive in ascending order, so the end is the correct hint each time and
            // the insertion needs no search. The references are moved out, which means done() can
            // be called once per registrar.
            object_.members.emplace_hint(object_.members.end(), std::piecewise_construct,
                                         std::forward_as_tuple(order.names[i]), std::forward_as_tuple(std::move(made_[i])));
        }
    }

private:
    struct NameOrder {
        std::array<std::size_t, std::size(kCarMembers)> at{};
        std::size_t count = 0;
        std::array<std::string_view, std::size(kCarMembers)> names{};
    };

    // The member table's positions sorted by the object table's key order; of equal names only
    // the last registered, which a table filled in registration order would keep.
    static NameOrder name_order() {
        NameOrder order;
        for (std::size_t i = 0; i < std::size(kCarMembers); ++i) order.names[i] = kCarMembers[i].name;
        std::array<std::size_t, std::size(kCarMembers)> sorted{};
        for (std::size_t i = 0; i < sorted.size(); ++i) sorted[i] = i;
        // A stable sort leaves equal names in registration order, so the last of a run of equals
        // is the one registered last. The loop below keeps that one by skipping a name whose
        // successor is the same.
        std::stable_sort(sorted.begin(), sorted.end(),
                         [&](std::size_t a, std::size_t b) { return order.names[a] < order.names[b]; });
        for (std::size_t k = 0; k < sorted.size(); ++k)
            if (k + 1 == sorted.size() || order.names[sorted[k]] != order.names[sorted[k + 1]])
                order.at[order.count++] = sorted[k];
        return order;
    }

    // Registration follows the member table; the names are compared until one object was made
    // (registration runs the same code each time).
    void next(const char* name, bool property) {
        // The count and the method or property kind are compared each time, while the name
        // comparison is the part that is skipped after the first completed object.
        if (next_ >= std::size(kCarMembers) || property != kCarMembers[next_].property ||
            (!order_checked_ && std::strcmp(name, kCarMembers[next_].name) != 0))
            throw std::logic_error(std::string("car object: member out of order: ") + name);
        ++next_;
    }

    static inline std::atomic<bool> s_order_checked{false};
    // Read once per registrar, so one registration is checked throughout or not at all, even if
    // another thread completes its first object in between.
    const bool order_checked_ = s_order_checked.load(std::memory_order_acquire);

    CarObject& object_;
    std::shared_ptr<const Held> held_;
    std::shared_ptr<FunctionGroup> functions_;
    std::shared_ptr<CellGroup> cells_;
    std::shared_ptr<PropertyGroup> properties_group_;
    std::size_t next_ = 0;
    std::size_t methods_ = 0;
    std::size_t properties_ = 0;
    // Indexed by position in the member table, not by name, until done() moves the entries into
    // the object.
    std::array<std::shared_ptr<script::Reference>, std::size(kCarMembers)> made_;
};

// Narrows to 32 bits, the size of a script integer.
Value I(std::int64_t v) { return Value::of_int(static_cast<std::int32_t>(v)); }
Value B(bool v) { return args::of_bool(v); }
Value S(std::string t) { return Value::string(std::move(t)); }

// The car, its names and its paints.
void add_name_members(Registrar& r) {

    // Assigning a code replaces the whole car: the label changes and the record is filled afresh
    // for it. setCarCode does the same and also answers set_car's result.
    r.property(
        "car_code", Missing::text, [](Call& c) { return S(c.car.label); },
        [](Call& c, const Value& v) {
            write_code(c, v.to_string());
            set_car(c.data(), c.car.own_record, c.car.label, 0);
        });
    r.method("getCarCode", Missing::text, [](Call& c) { return S(c.car.label); });
    r.method("getCarLabel", Missing::text, [](Call& c) { return S(c.car.label); });
    r.method("setCarCode", Missing::zero, [](Call& c) {
        write_code(c, c.text(0));
        return I(set_car(c.data(), c.car.own_record, c.car.label, 0));
    });
    r.method("isVacant", Missing::one, [](Call& c) { return B(c.car.label.empty()); });
    // The name table's row holds the index of the full name at byte 0 and that of the short name
    // at byte 8.
    r.property("name", Missing::text, [](Call& c) { return S(car_name(c, 0)); });
    r.property("short_name", Missing::text, [](Call& c) { return S(car_name(c, 8)); });
    // Cuts the name at its last backtick if two digits follow, then drops the spaces before it:
    // "Coupe `99" becomes "Coupe". A backtick followed by fewer digits leaves the name whole.
    r.property("short_name_no_year", Missing::text, [](Call& c) {
        std::string name = car_name(c, 8);
        const auto mark = name.rfind('`');
        const auto digit = [&](std::size_t i) { return i < name.size() && name[i] >= '0' && name[i] <= '9'; };
        if (mark == std::string::npos || !digit(mark + 1) || !digit(mark + 2)) return S(name);
        name.resize(mark);
        while (!name.empty() && name.back() == ' ') name.pop_back();
        return S(name);
    });
    r.method("getColorNum", Missing::one, [](Call& c) {
        if (!c.db()) return I(1);
        const auto n = static_cast<std::int64_t>(c.data().spec(c.car.label).paints.size());
        const auto generic = c.row("GENERIC_CAR");
        const std::int64_t held = generic.size() >= 19 && (generic[18] & 2) ? 1 : 0;
        // Matches the paints getColors offers but never goes below 1: a single held-back paint
        // gives 1 - 1 = 0 and is reported as 1, as is a car with no paints.
        return I(n - held > 1 ? n - held : 1);
    });
    r.method("getColors", Missing::array, [](Call& c) { return colors(c, false); });
    r.method("getAllColors", Missing::array, [](Call& c) { return colors(c, true); });
    r.method("getColorName", Missing::text, [](Call& c) {
        // Without an argument the car's present paint is used. It is a signed byte, so 0xFF
        // becomes -1 and gives the empty text below.
        const std::int32_t paint = c.has(0) ? c.integer(0)
                                            : static_cast<std::int8_t>(c.sheet()[sim::place::paint]);
        if (paint < 0 || !c.db()) return S("");
        const auto& paints = c.data().spec(c.car.label).paints;
        return S(static_cast<std::size_t>(paint) < paints.size() ? paints[static_cast<std::size_t>(paint)].name : "");
    });
    r.method("getColorIndex", Missing::minus_one,
             [](Call& c) { return I(static_cast<std::int8_t>(c.sheet()[sim::place::paint])); });
}

// The catalogue figures: drivetrain, power, torque, engine and dimensions.
void add_catalogue_members(Registrar& r) {
    r.method("getDTrainType", Missing::no_drivetrain, [](Call& c) { return S(drivetrain(c)); });
    r.method("getDTrain", Missing::no_drivetrain, [](Call& c) {
        const std::string name = drivetrain(c);
        return c.has(0) ? c.formatted(c.args[0], {S(name)}) : S(name);
    });
    r.method("getCatPs", Missing::dashes, [](Call& c) {
        const Database::Spec* s = catalogue(c);
        // Without a displayable engine speed the power counts as unknown, even when the bare
        // number was asked for. The torque member below applies this test only when a format is
        // given.
        if (!s || !shown_speed(s->power_text)) return S("----");
        const auto [factor, unit] = power_unit(c);
        const std::int32_t v = catalogue_power(*s, factor);
        return formatted_or(c, I(v), {I(v), S(unit), S(s->power_text), S("rpm")});
    });
    r.method("getCatTq", Missing::dashes, [](Call& c) {
        const Database::Spec* s = catalogue(c);
        if (!s || (c.has(0) && !shown_speed(s->torque_text))) return S("----");
        const auto [factor, unit] = torque_unit(c);
        const std::int32_t v = catalogue_torque(*s, factor);
        // The torque is in hundredths: 3950 is answered as 39.5 without a format, while a format
        // receives the whole number 3950 and has to place the point itself.
        return formatted_or(c, args::of_float(static_cast<float>(v) / 100.0f),
                            {I(v), S(unit), S(s->torque_text), S("rpm")});
    });
    r.method("getCatMs", Missing::dashes, [](Call& c) {
        const Database::Spec* s = catalogue(c);
        if (!s || s->mass == 0) return S("----");
        return formatted_or(c, I(s->mass), {I(s->mass), S("kg")});
    });
    r.method("getCatDisplacement", Missing::text, [](Call& c) {
        const Database::Spec* s = catalogue(c);
        return S(s ? s->displacement_text : "");
    });
    r.method("getCatEngineType", Missing::text, [](Call& c) {
        const Database::Spec* s = catalogue(c);
        return S(s ? s->engine_type_text : "");
    });
    r.method("getCatEngineCam", Missing::text, [](Call& c) {
        const Database::Spec* s = catalogue(c);
        return S(s ? s->valve_text : "");
    });
    r.method("getLength", Missing::dash, [](Call& c) { return S(std::to_string(dimension(c, 48, 0))); });
    r.method("getHeight", Missing::dash, [](Call& c) { return S(std::to_string(dimension(c, 48, 2))); });
    r.method("getWheelBase", Missing::dash, [](Call& c) { return S(std::to_string(dimension(c, 48, 4))); });
    r.method("getWidth", Missing::dash, [](Call& c) { return S(std::to_string(dimension(c, 128, 6))); });
    // These differ from the four members above in how they treat zero: a dimension of 0 or a
    // missing row gives "-" here, whereas the others print "0".
    const Body catalogue_dimension[] = {
        [](Call& c) { const auto v = dimension(c, 48, 8); return S(v ? std::to_string(v) : "-"); },
        [](Call& c) { const auto v = dimension(c, 48, 10); return S(v ? std::to_string(v) : "-"); },
        [](Call& c) { const auto v = dimension(c, 128, 8); return S(v ? std::to_string(v) : "-"); }};
    r.method("getCatLength", Missing::dash, catalogue_dimension[0]);
    r.method("getCatHeight", Missing::dash, catalogue_dimension[1]);
    r.method("getCatWidth", Missing::dash, catalogue_dimension[2]);
}

// The figures as the car stands, its odometer and its place in the garage.
void add_status_members(Registrar& r) {
    // Refreshes the shown power, torque and weight from the record. The getCurrent members and the
    // sort functions read those stored numbers, and fitting a part doesn't update them, so scripts
    // must call this after changing parts.
    r.method("updateCurrentStatus", Missing::nil, [](Call& c) {
        c.db();
        car_figures(c.data(), c.record(), c.car.shown_power, c.car.shown_torque, c.car.shown_weight);
        return Value{};
    });
    r.method("getCurrentPower", Missing::zero, [](Call& c) {
        // Shown power is in hundredths, and adding a half before converting rounds it: 15049 gives
        // 150 and 15050 gives 151.
        const ee::F x = ee::div(ee::from_int(c.car.shown_power), kHundred);
        return I(ee::to_int(ee::add(x, kHalf)));
    });
    r.method("getCurrentWeight", Missing::zero, [](Call& c) { return I(c.car.shown_weight); });
    r.method("getCurrentPs", Missing::float_zero, [](Call& c) {
        const auto [factor, unit] = power_unit(c);
        const ee::F x = ee::div(ee::from_host(static_cast<float>(c.car.shown_power)), kHundred);
        const ee::F y = ee::mul(x, ee::from_host(factor));
        const std::int32_t r = ee::to_int(ee::add(y, kHalf));
        // The bare number is available for any car. With a format the catalogue's engine speed is
        // needed too, so a car without one gets dashes instead.
        if (!c.has(0)) return I(r);
        const Database::Spec* s = catalogue(c);
        if (!s || !shown_speed(s->power_text)) return S("----");
        return c.formatted(c.args[0], {I(r), S(unit), S(s->power_text), S("rpm")});
    });
    r.method("getCurrentTq", Missing::float_zero, [](Call& c) {
        const auto [factor, unit] = torque_unit(c);
        const ee::F x = ee::div(ee::from_host(static_cast<float>(c.car.shown_torque)), kHundred);
        // Multiplying by 100 again rounds the torque at two decimals in the player's unit, and the
        // bare answer divides that whole number back. With a factor of 1, a shown torque of 3925
        // gives 39.25.
        const ee::F y = ee::mul(ee::mul(x, ee::from_host(factor)), kHundred);
        const std::int32_t r = ee::to_int(ee::add(y, kHalf));
        if (!c.has(0)) return args::of_float(static_cast<float>(r) / 100.0f);
        const Database::Spec* s = catalogue(c);
        return c.formatted(c.args[0], {I(r), S(unit), S(s ? s->torque_text : ""), S("rpm")});
    });
    r.method("getCurrentMs", Missing::dashes, [](Call& c) {
        const std::int32_t w = c.car.shown_weight;
        if (w <= 0) return S("----");
        return formatted_or(c, I(w), {I(w), S("kg")});
    });
    r.method("getCurrentPWR", Missing::dashes, [](Call& c) {
        const std::int32_t w = c.car.shown_weight;
        const std::int32_t p = c.car.shown_power;
        // Also keeps the power from being a zero divisor.
        if (w <= 0 || p <= 0) return S("----");
        const float a = static_cast<float>(w);
        const float b = static_cast<float>(p) / 100.0f;
        const float ratio = a / b;
        // The ratio is given in thousandths and rounded: weight 1200 and power 30000 make 1200 /
        // 300 = 4.0, answered as 4000. The fused multiply-add rounds once, so separate operations
        // could differ in the last digit.
        const std::int32_t r = torv::saturate_cast<std::int32_t>(std::fma(ratio, 1000.0f, 0.5f));
        return formatted_or(c, I(r), {I(r)});
    });
    r.method("getOdometer", Missing::zero, [](Call& c) {
        const bool miles = c.services.runtime && c.services.runtime->state().option_text("unit_velocity") == "MPH";
        std::uint32_t odometer;
        std::memcpy(&odometer, c.record().condition_block.data(), 4);
        // The counter holds hundredths of a kilometre and a mile is taken as 160 of them. A
        // reading of 160000 is 1600 km or 1000 miles, and the remainder is dropped.
        const std::uint32_t distance = odometer / (miles ? 160u : 100u);
        if (!c.has(0)) return I(distance);
        return c.formatted(c.args[0], {I(distance), S(miles ? "miles" : "km")});
    });
    r.method("getDate", Missing::zero, [](Call& c) { return I(c.car.obtained_day); });
    r.method("getGarageIndex", Missing::minus_one, [](Call& c) { return I(c.car.index); });
    r.property("rideHistory", Missing::zero, [](Call& c) { return I(c.car.ride_order); });
    r.method("dump", Missing::nil, [](Call&) { return Value{}; });
}

// Copying, and what the body and engine allow.
void add_body_members(Registrar& r) {
    r.method("copyFrom", Missing::nil, [](Call& c) {
        CarHandle* from = c.has(0) ? car_handle(c.args[0]) : nullptr;
        if (!from) return Value{};
        // The record is copied in full before the target is written, because source and target may
        // be the same handle.
        const CarRecord record = *from->record();
        CarHandle& to = c.car;
        to.own_record = record;
        to.kind = 0;
        if (from != &to) {
            to.label = from->label;
            // The parts list travels with the label it was loaded for. Copying one without the
            // other would make load_parts keep a list that belongs to a different car.
            to.parts_cache = from->parts_cache;
            to.parts_label = from->parts_label;
        }
        to.obtained_day = from->obtained_day;
        to.shown_weight = from->shown_weight;
        to.shown_power = from->shown_power;
        to.shown_torque = from->shown_torque;
        to.ride_order = from->ride_order;
        to.index = from->index;
        return Value{};
    });
    r.method("isStrange", Missing::zero, [](Call& c) {
        const auto row = c.row("GENERIC_CAR");
        return B(row.size() >= 18 && row[17] > 99);
    });
    r.method("isOpenCar", Missing::zero, [](Call& c) {
        const auto row = c.row("GENERIC_CAR");
        // Byte 18 holds several flags: this one is 0x10, and 0x02 is the held-back paint.
        return B(row.size() >= 19 && (row[18] & 0x10) != 0);
    });
    r.method("isChangeWheelDisabled", Missing::zero, [](Call& c) {
        const auto row = c.row("GENERIC_CAR");
        return B(row.size() >= 22 && row[21] != 0);
    });
    r.method("isChangeWingDisabled", Missing::zero, [](Call& c) {
        const auto row = c.row("GENERIC_CAR");
        return B(row.size() >= 23 && row[22] != 0);
    });
    r.method("isAutomaticOnly", Missing::zero, [](Call& c) {
        const auto row = part_row_of(c, part_at(c.sheet(), kGearPlace));
        return B(row.size() >= 36 && (row[35] == 1 || row[35] == 3));
    });
    r.method("isTireSelectable", Missing::zero, [](Call& c) {
        const auto row = c.row("ARCADEINFO_NORMAL");
        return B(row.size() >= 65 && row[64] != 0);
    });
    r.method("isTurbo", Missing::zero, [](Call& c) { return B(turbo(c)); });
    r.method("isSuperCharger", Missing::zero, [](Call& c) { return B(supercharged(c)); });
    r.method("isNAtune", Missing::zero, [](Call& c) { return B(!turbo(c) && !supercharged(c)); });
    // Turbo is tested first, so a car with both answers 1. The number is also what
    // sortByAspiration orders by.
    r.method("getAspiration", Missing::zero, [](Call& c) { return I(turbo(c) ? 1 : supercharged(c) ? 2 : 0); });
}

// The parts: those held, those fitted, tuners, wheels and wing.
void add_parts_members(Registrar& r) {
    const Body load = [](Call& c) {
        load_parts(c);
        return Value{};
    };
    r.method("loadPartsInfo", Missing::nil, load);
    r.method("setupPartsBuffer", Missing::nil, [](Call&) { return Value{}; });
    r.method("beginSetting", Missing::nil, load);
    // Ending a setting session brings the fitted wheels in line with the tyres, since changing the
    // tyres alone doesn't move the wheels.
    const Body sync = sync_wheels;
    r.method("endSetting", Missing::nil, sync);
    r.method("syncWheel", Missing::nil, sync);
    r.method("getPartsTypeCount", Missing::zero, [](Call& c) {
        load_parts(c);
        const std::int32_t type = c.integer(0);
        std::int32_t n = 0;
        for (const auto& e : c.car.parts_cache)
            n += entry_id(e) != kNone && table_of(entry_id(e)) == static_cast<std::uint32_t>(type);
        return I(n);
    });
    r.method("getPartsTypeMax", Missing::zero, [](Call& c) {
        const std::int32_t type = c.integer(0);
        return I(in_types(type) ? of_type(c.release(), type).owned_count : 0);
    });
    r.method("isExistPartsType", Missing::zero, [](Call& c) {
        load_parts(c);
        const std::int32_t type = c.integer(0);
        std::int32_t n = 0, last = 0;
        for (const auto& e : c.car.parts_cache)
            if (entry_id(e) != kNone && table_of(entry_id(e)) == static_cast<std::uint32_t>(type)) {
                ++n;
                last = entry_variant(e);
            }
        // A single entry with variant 0 doesn't count, so a type is reported when the car has a
        // choice of parts or its one part is another variant.
        return B(n > 1 || (n == 1 && last != 0));
    });
    r.method("isExistParts", Missing::zero, [](Call& c) {
        if (c.integer(0) == kTireSizeType) return I(1);
        load_parts(c);
        return B(listed(c, c.integer(0), c.integer(1)) != nullptr);
    });
    r.method("getPartsPrice", Missing::minus_one, [](Call& c) {
        const std::int32_t type = c.integer(0);
        // Tyre size has a fixed price because it has no row to read one from.
        if (type == kTireSizeType) return I(30000);
        load_parts(c);
        const auto* entry = listed(c, type, c.integer(1));
        if (!entry || !in_types(type) || !c.db()) return I(-1);
        const PartType& T = of_type(kTypes, type);
        if (T.price_column < 0) return I(-1);
        const auto row = part_row_of(c, entry_id(*entry));
        const auto at = static_cast<std::size_t>(T.price_column);
        const std::size_t width = T.price_width == 4 ? 4 : 2;
        // A row too short for the price answers 0, whereas -1 stands for a part that isn't listed
        // or a type without a price column.
        if (row.size() < at + width) return I(0);
        std::uint32_t price = 0;
        // The price may be 2 or 4 bytes wide. The variable starts at zero, so on a little-endian
        // host the bytes not copied count as zero.
        std::memcpy(&price, row.data() + at, width);
        return I(static_cast<std::int32_t>(price));
    });
    r.method("getEquipedParts", Missing::minus_one, [](Call& c) {
        if (!c.number(0)) return I(-1);
        const std::int32_t type = c.integer(0);
        if (type == kTireSizeType) return B(c.sheet()[kTireSizeByte] != 0);
        if (!in_types(type)) return I(-1);
        const PartType& T = of_type(kTypes, type);
        const std::int64_t id = part_at(c.sheet(), static_cast<std::size_t>(T.sheet_place));
        // An empty place answers 0 for types with flag 0 set, where having nothing is a state of
        // its own, and -1 for the rest.
        if (id == kNone) return I(T.type_flags[0] == 1 ? 0 : -1);
        return I(variant_of(c, id).value_or(-1));
    });
    // Marks a part as owned without fitting it. With a base of 20, variant 3 is bit 23, which is
    // mask 0x80 of byte 2. A negative base means the type has no ownership bits, and bits past the
    // 96 are ignored.
    r.method("getParts", Missing::nil, [](Call& c) {
        const std::int32_t type = c.integer(0);
        if (!in_types(type)) return Value{};
        const std::int64_t base = of_type(c.release(), type).owned_base;
        const std::int64_t bit = base + c.integer(1);
        if (base >= 0 && bit >= 0 && bit < kOwnedBits)
            c.record().parts[static_cast<std::size_t>(bit / 8)] |= static_cast<std::uint8_t>(1u << (bit % 8));
        return Value{};
    });
    r.method("isHavingParts", Missing::zero, [](Call& c) {
        const std::int32_t type = c.integer(0);
        if (!in_types(type)) return I(0);
        const PartType& T = of_type(c.release(), type);
        if (T.owned_base < 0) return I(0);
        const std::int32_t variant = c.integer(1);
        // Variant 0 of a removable type means no part fitted, so it counts as owned without a bit,
        // unless flag 0 is set for the type.
        if (variant == 0 && T.type_flags[2] == 1 && (T.type_flags[0] & 1) == 0) return I(1);
        return B(owned_bit(c.record(), std::int64_t{T.owned_base} + variant));
    });
    r.method("isHavingStiffnessParts", Missing::zero, [](Call&) { return I(0); });
    r.method("isAllowedParts", Missing::one, [](Call& c) {
        const std::int32_t variant = c.integer(1);
        // Only lightweight stages from 2 up are restricted; everything else is allowed, as is a
        // call without a numeric variant.
        if (c.integer(0) != kLightweight || !c.number(1) || variant < 2) return I(1);
        const std::int64_t base = of_type(c.release(), kLightweight).owned_base;
        // Stage n asks for the bit of stage n - 1, so stage 3 tests base + 2. The bound is on base
        // + variant because the bit tested is one lower.
        if (base + variant <= kOwnedBits && owned_bit(c.record(), base + variant - 1)) return I(1);
        load_parts(c);
        // If the previous stage isn't offered for this car it can't be a requirement, so the stage
        // is allowed. An empty parts list allows it as well.
        return B(c.car.parts_cache.empty() || !listed(c, kLightweight, variant - 1));
    });
    r.method("isReversibilityType", Missing::zero, flag_byte<1>);
    r.method("isRemovableType", Missing::zero, flag_byte<2>);
    r.method("isRemovedNormalType", Missing::zero, [](Call& c) {
        const std::int32_t type = c.integer(0);
        return B(c.has(0) && (type == 20 || type == 22));
    });
    r.method("isDefaultNoParts", Missing::zero, [](Call& c) {
        db::SpecDb* db = c.db();
        if (!c.has(0) || c.integer(0) != kMuffler || !db) return I(0);
        return B(!db->default_part(c.car.label, kMuffler));
    });
    const Body fit = set_parts;
    r.method("setParts", Missing::nil, fit);
    r.method("changeParts", Missing::nil, fit);
    r.method("removeParts", Missing::nil, [](Call& c) {
        const std::int32_t type = c.integer(0);
        // Takes the part out of the sheet in force and leaves the other sheets and the setting
        // bytes alone. Type 31 is excluded because tyre size is a flag byte and not an id.
        if (in_types(type, 30)) put_part(c.sheet(), static_cast<std::size_t>(of_type(kTypes, type).sheet_place), kNone);
        return Value{};
    });
    r.property(
        "slot", Missing::zero, [](Call& c) { return I(static_cast<std::int64_t>(c.record().active())); },
        [](Call& c, const Value& v) { c.record().selector = args::integer_of(v).value_or(0); });
    r.method("canTune", Missing::zero, [](Call& c) {
        const std::string name = c.text(0);
        const auto names = tuner_names(c);
        return B(std::find(names.begin(), names.end(), name) != names.end());
    });
    r.method("getTunerList", Missing::array, [](Call& c) {
        std::vector<Value> out;
        for (std::string& name : tuner_names(c)) out.push_back(S(std::move(name)));
        return Value::array(std::move(out));
    });
    r.method("haveTireCategoryWheel", Missing::zero, [](Call& c) {
        if (c.args.size() < 2) return I(0);
        c.db();
        return B(c.record().wheels[category_of(c.args[0])] == c.data().code(kWheelTable, c.text(1)));
    });
    r.method("setTireCategoryWheel", Missing::nil, [](Call& c) {
        if (c.args.size() < 2) return Value{};
        c.db();
        // Changes the record's choice for the category. The sheets keep their old wheel until
        // syncWheel or endSetting runs.
        c.record().wheels[category_of(c.args[0])] = c.data().code(kWheelTable, c.text(1));
        return Value{};
    });
    r.method("getCurrentWheel", Missing::text, [](Call& c) {
        const std::int64_t id = c.record().wheels[c.has(0) ? category_of(c.args[0]) : 0];
        if (id == kNone) return S("");
        c.db();
        return S(c.data().label(id));
    });
    r.method("haveWing", Missing::zero, [](Call& c) { return B(part_at(c.sheet(), kWingPlace) == wing_of(c)); });
    r.method("setWing", Missing::nil, [](Call& c) {
        const std::int64_t id = wing_of(c);
        // The wing belongs to the car and not to one setup, so each sheet gets it, an empty id
        // included.
        for (Sheet& s : c.record().sheets) put_part(s, kWingPlace, id);
        return Value{};
    });
    r.method("getCurrentWing", Missing::text, [](Call& c) {
        const std::int64_t id = part_at(c.sheet(), kWingPlace);
        if (id == kNone) return S("");
        c.db();
        return S(c.data().label(id));
    });
}

// Oil, body and engine condition, used cars and their prices.
void add_condition_members(Registrar& r) {
    r.method("getOilLifeRate", Missing::float_zero, [](Call& c) {
        if (no_wear(c)) return F(ee::F{});
        const sim::ConditionLimits L = limits(c);
        const ee::F b = ee::mul(kThree, L.fresh_oil);
        // A limit of zero can't be divided by, so the rate is then reported as full.
        if (ee::is_zero(L.old_oil_full)) return F(kOne);
        const ee::F oil = condition(c, 2);
        const ee::F u = ee::compare(oil, ee::F{}) >= 0 ? oil : ee::add(oil, negated(b));
        const ee::F r = ee::div(u, L.old_oil_full);
        return F(ee::compare(r, kOne) > 0 ? kOne : r);
    });
    r.property(
        "oil", Missing::float_zero, [](Call& c) { return F(condition(c, 2)); },
        [](Call& c, const Value& v) {
            if (no_wear(c)) return;
            // Only the upper end is limited; a negative value is stored as given.
            set_condition(c, 2, ee::min(number_of(v), limits(c).old_oil_full));
        });
    r.method("replaceOil", Missing::nil, [](Call& c) {
        if (no_wear(c)) return Value{};
        const sim::ConditionLimits L = limits(c);
        // New oil is three times fresh_oil, unless that would exceed the limit the setter also
        // applies.
        set_condition(c, 2, ee::min(ee::mul(kThree, L.fresh_oil), L.old_oil_full));
        return Value{};
    });
    r.property(
        "dirtiness", Missing::float_zero, [](Call& c) { return F(condition(c, 3)); },
        [](Call& c, const Value& v) {
            const ee::F d = number_of(v);
            set_condition(c, 3, ee::compare(d, kMostDirt) > 0 ? kMostDirt : d);
        });
    // Gives the body's wear as a share between two thresholds: 0 up to the low one, 1 from the
    // high one and a straight line between. With thresholds of 100000 and 300000, a value of
    // 150000 gives 0.25.
    r.method("getBodyLifeRate", Missing::float_zero, [](Call& c) {
        if (no_wear(c)) return F(ee::F{});
        const ee::F lo = body_threshold(c, kBodyLow);
        const ee::F hi = body_threshold(c, kBodyHigh);
        const ee::F e = condition(c, 4);
        if (ee::compare(e, lo) <= 0) return F(ee::F{});
        if (ee::compare(e, hi) >= 0) return F(ee::mul(kTwo, kHalf));
        // The doubling and the later halving cancel out in exact arithmetic, and the result is the
        // plain share of the span. Returning early at both ends keeps it strictly inside the
        // thresholds here.
        const ee::F twice = ee::mul(kTwo, ee::sub(e, lo));
        const ee::F share = ee::div(twice, ee::sub(hi, lo));
        return F(ee::mul(share, kHalf));
    });
    r.property(
        "bodyLife", Missing::float_zero, [](Call& c) { return F(condition(c, 4)); },
        [](Call& c, const Value& v) {
            if (no_wear(c)) return;
            set_condition(c, 4, ee::min(number_of(v), body_threshold(c, kBodyHigh)));
        });
    r.method("refreshBody", Missing::nil, [](Call& c) {
        if (!no_wear(c)) set_condition(c, 4, ee::F{});
        return Value{};
    });
    r.property(
        "odometer", Missing::zero, [](Call& c) { return I(static_cast<std::int32_t>(record_odometer(c.record()))); },
        [](Call& c, const Value& v) {
            const std::int32_t n = args::integer_of(v).value_or(0);
            // Negative numbers become 0 and large ones stop at kMaxOdometer. Unlike oil and body
            // life, the odometer can be set on a car whose wear is frozen.
            const std::uint32_t odometer = n < 0 ? 0u : std::min(static_cast<std::uint32_t>(n), kMaxOdometer);
            std::memcpy(c.record().condition_block.data(), &odometer, 4);
        });
    r.method("makeUsed", Missing::nil, [](Call& c) {
        ProgramRandom g;
        // The first argument seeds the generator, so the same arguments give the same used car
        // again. Paint is drawn before distance, so passing a paint skips one draw and changes the
        // distance that follows.
        g.state = static_cast<std::uint32_t>(used_argument(c, 0, 0));
        const auto draw = [&](ee::F a, ee::F b) {
            const ee::F r = ee::from_host(g.next01());
            return ee::add(ee::mul(ee::sub(b, a), r), a);
        };
        std::int32_t paint = used_argument(c, 1, -1);
        std::int32_t distance = used_argument(c, 2, -1);
        c.db();
        Database& d = c.data();
        const auto n = static_cast<std::int32_t>(d.spec(c.car.label).paints.size());
        if (paint < 0) paint = ee::to_int(draw(ee::F{}, ee::from_int(n)));
        CarRecord& record = c.record();
        // Rejects a given paint the car doesn't have, and also a draw that rounds up to n. The old
        // paint then stays.
        if (paint >= 0 && paint < n)
            for (Sheet& s : record.sheets) s[sim::place::paint] = static_cast<std::uint8_t>(paint);
        if (distance < 0 && d.program.full_game) {
            const auto generic = c.row("GENERIC_CAR");
            std::int32_t year = 0;
            if (generic.size() >= 14) year = torv::ByteView(generic).i16(12);
            // The clamp keeps the row inside the table; a missing row leaves the year at 0, which
            // becomes 1990.
            year = std::clamp(year, kFirstMileageYear, kLastMileageYear);
            // A row is two 32-bit numbers, the lowest and highest distance for the year, in steps
            // of 10,000 km. A word of 5 becomes 5,000,000 on the odometer, or 50,000 km.
            const std::uint32_t at = kMileages + 8 * static_cast<std::uint32_t>(year);
            const auto scaled = [&](std::uint32_t word) {
                return ee::from_int(static_cast<std::int32_t>(d.program.u32(word) * 1'000'000u));
            };
            distance = ee::to_int(draw(scaled(at), scaled(at + 4)));
        }
        make_used_condition(d, record, static_cast<std::uint32_t>(distance));
        return Value{};
    });
    r.method("getUsedPrice", Missing::zero, [](Call& c) { return I(used_price(c)); });
    r.method("getUsedSellPrice", Missing::zero, [](Call& c) {
        const std::int32_t x = used_price(c);
        // A car sells for a quarter of its used price; a price of 10000 brings 2500.
        return I(x == 0 ? 0 : ee::to_int(ee::mul(ee::from_int(x), kQuarter)));
    });
}

// The settings of the fitted parts and the gearbox and engine charts.
void add_setting_members(Registrar& r) {
    // The setting members share three functions and differ only in the family they name. A range
    // member answers an array, a getter -1 for a bad index, and a setter nil whether or not it
    // stored something.
    r.method("getBrakeControllerRange", Missing::array, [](Call& c) { return setting_range(c, kBrake); });
    r.method("getBrakeControllerSetting", Missing::minus_one, [](Call& c) { return setting(c, kBrake); });
    r.method("setBrakeControllerSetting", Missing::nil, [](Call& c) { return set_setting(c, kBrake); });
    r.method("getDriveTrainRange", Missing::array, [](Call& c) { return setting_range(c, kDrive); });
    r.method("getDriveTrainSetting", Missing::minus_one, [](Call& c) { return setting(c, kDrive); });
    r.method("setDriveTrainSetting", Missing::nil, [](Call& c) { return set_setting(c, kDrive); });
    r.method("getRacingModifyRange", Missing::array, [](Call& c) { return setting_range(c, kRacing); });
    r.method("getRacingModifySetting", Missing::minus_one, [](Call& c) { return setting(c, kRacing); });
    r.method("setRacingModifySetting", Missing::nil, [](Call& c) { return set_setting(c, kRacing); });
    r.method("getLSDRange", Missing::array, [](Call& c) { return setting_range(c, kLsdFamily); });
    r.method("getLSDSetting", Missing::minus_one, [](Call& c) { return setting(c, kLsdFamily); });
    r.method("setLSDSetting", Missing::nil, [](Call& c) { return set_setting(c, kLsdFamily); });
    r.method("getSuspensionRange", Missing::array, [](Call& c) { return setting_range(c, kSuspensionFamily); });
    r.method("getSuspensionSetting", Missing::minus_one, [](Call& c) { return setting(c, kSuspensionFamily); });
    r.method("setSuspensionSetting", Missing::nil, [](Call& c) { return set_setting(c, kSuspensionFamily); });
    r.method("getTCSCRange", Missing::array, [](Call& c) { return setting_range(c, kTcsc); });
    r.method("getTCSCSetting", Missing::minus_one, [](Call& c) { return setting(c, kTcsc); });
    r.method("setTCSCSetting", Missing::nil, [](Call& c) { return set_setting(c, kTcsc); });
    r.method("getASCCRange", Missing::array, [](Call& c) { return setting_range(c, kAscc); });
    r.method("getASCCSetting", Missing::minus_one, [](Call& c) { return setting(c, kAscc); });
    r.method("setASCCSetting", Missing::nil, [](Call& c) { return set_setting(c, kAscc); });
    // The first two numbers bound the unsigned ballast byte at 347 and the last two the signed
    // byte at 348.
    r.method("getBallastRange", Missing::array, [](Call&) { return Value::array({I(0), I(200), I(-50), I(50)}); });
    r.method("getBallastSetting", Missing::minus_one, [](Call& c) { return setting(c, kBallast); });
    r.method("setBallastSetting", Missing::nil, [](Call& c) { return set_setting(c, kBallast); });
    r.method("getNOSRange", Missing::array, [](Call& c) { return setting_range(c, kNos); });
    r.method("getNOSSetting", Missing::minus_one, [](Call& c) { return setting(c, kNos); });
    r.method("setNOSSetting", Missing::nil, [](Call& c) { return set_setting(c, kNos); });
    r.method("getGearSetting", Missing::minus_one, [](Call& c) { return setting(c, kGear); });
    r.method("setGearSetting", Missing::nil, [](Call& c) { return set_setting(c, kGear); });
    r.method("getGearRange", Missing::array, gear_range);
    r.method("setGearAuto", Missing::nil, set_gear_auto);
    // Without a showroom both chart members answer nil, the same as when the services are gone, so
    // a script needs a single test.
    r.method("buildGearRatioData", Missing::nil, gear_ratio_data);
    r.method("buildEngineCurveData", Missing::nil, engine_curve_data);
    r.method("getRevLimit", Missing::text, [](Call& c) { return limit_text(c, 189); });
    r.method("getShiftLimit", Missing::text, [](Call& c) { return limit_text(c, 190); });
    r.method("getRedLine", Missing::text, [](Call& c) { return limit_text(c, 272); });
}

} // namespace

// Makes the script object for a handle by registering its members in the order of kCarMembers. The
// calls below follow that order, and moving one of them, or a member within them, throws when the
// first car is made.
script::Value make_car_value(CarServices& natives, std::shared_ptr<CarHandle> handle) {
    // The object takes its own share of the handle here, before the next line moves the parameter
    // into the registrar. Swapping the two would give the object an empty handle.
    auto car = std::make_shared<CarObject>(handle);
    Registrar r(*car, natives.weak_from_this(), std::move(handle));

    add_name_members(r);
    add_catalogue_members(r);
    add_status_members(r);
    add_body_members(r);
    add_parts_members(r);
    add_condition_members(r);
    add_setting_members(r);
    r.done();
    return car->as_value();
}

// Null for a value that isn't a car object, which the sort keys and copyFrom rely on. The pointer
// is borrowed from the object, so it may be used only while something still holds the handle.
CarHandle* car_handle(const script::Value& value) {
    auto* car = dynamic_cast<CarObject*>(object_of(value));
    return car ? car->handle.get() : nullptr;
}

} // namespace kelv::menu
