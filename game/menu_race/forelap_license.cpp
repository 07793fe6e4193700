/*
 * Keeps licence test results in fixed-size byte units and offers them to scripts as the game's
 * "license" object. install_forelap_license reads names, a blank pass code and a coder from a
 * recognized program, empties the units and adds the script members. getUnit hands out objects
 * that work directly on the record's bytes, and recordResult books a run into a unit's table of
 * ten, fastest first. forelap_license_units and forelap_license_load copy those same bytes out and
 * in, so the field places below are also the stored layout. forelap_license_points stands apart
 * and rates a time from a row of reference times.
 */
#include "game/menu_race/forelap_license.h"

#include "engine/base/log.h"
#include "game/menu/runtime.h"
#include "game/menu/script_args.h"
#include "game/menu_cars/day_time.h"
#include "game/menu_race/table_places.h"
#include "game/script/vm.h"
#include "game/session/game_state.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <limits>

namespace kelv::menu {

namespace {

using script::Kind;
using script::Value;
using Args = std::span<const Value>;
using Unit = std::array<std::uint8_t, kForelapLicenseUnitSize>;

constexpr std::uint32_t kCategoryCount = 13;
constexpr std::uint32_t kDetailCount = 4;
// The last index of the four details; category_passed compares with it as a minimum.
constexpr std::uint32_t kCompletePass = 3;
constexpr std::size_t kEntries = 10;
constexpr std::size_t kEntrySize = 72;
// Entries follow a 16-byte head: entry 0 starts at 16, entry 1 at 88, and entry 9 ends at 736.
constexpr std::size_t kFirstEntry = 16;
constexpr std::size_t kNameBytes = 16;
constexpr std::size_t kCodeBytes = 32;
// One byte less than the field, so a booked code always leaves a zero at its end.
constexpr std::size_t kBookedCode = 31;
constexpr std::size_t kGroupSize = 8;
// kNoTime marks an empty entry, so no run may be booked with that value.
constexpr std::uint32_t kLastTime = kNoTime - 1;
constexpr std::uint32_t kTestKind = 11; // the first field of a licence test's pass code
constexpr std::int64_t kUnixDay = 2'440'587; // day_number(1970, 1, 1)

// Field places in a unit and in an entry.
enum : std::size_t { kCategory = 0, kDetail = 4, kBestPoints = 8 };
// Bytes 20 to 23 and 68 to 71 of an entry belong to no field; the date fills eight bytes from 24
// and the code 32 from 36.
enum : std::size_t { kName = 0, kTime = 16, kDate = 24, kPoints = 32, kCode = 36 };

// Copying the bytes avoids an unaligned or wrongly typed access to the array. The value is in the
// machine's own byte order, and so are the stored units.
std::uint32_t get32(const Unit& u, std::size_t at) {
    std::uint32_t v;
    std::memcpy(&v, u.data() + at, sizeof v);
    return v;
}
std::uint64_t get64(const Unit& u, std::size_t at) {
    std::uint64_t v;
    std::memcpy(&v, u.data() + at, sizeof v);
    return v;
}
template <typename T>
void put(Unit& u, std::size_t at, T v) {
    // The type of v decides how many bytes are written, so a field must be given exactly its own
    // width: four bytes for a time, eight for a date.
    std::memcpy(u.data() + at, &v, sizeof v);
}
constexpr std::size_t entry_at(std::size_t k) { return kFirstEntry + kEntrySize * k; }

// At most `limit` bytes from `at`, up to the first zero.
std::string field_text(const Unit& u, std::size_t at, std::size_t limit) {
    const auto* begin = u.data() + at;
    // A name of the full 16 bytes has no zero after it; the limit stops the search from running
    // into the time field.
    return std::string(reinterpret_cast<const char*>(begin), std::find(begin, begin + limit, 0) - begin);
}
void put_text(Unit& u, std::size_t at, std::string_view text, std::size_t limit) {
    // Longer text is cut and no zero is added. Bytes after a shorter text keep their old values,
    // so the target must be cleared first.
    std::memcpy(u.data() + at, text.data(), std::min(text.size(), limit));
}

void empty_unit(Unit& u, std::string_view blank) {
    u.fill(0);
    for (std::size_t k = 0; k < kEntries; ++k) {
        // Zero bytes alone would read as a held time of 0 that no run could beat, so each entry
        // needs the empty mark.
        put<std::uint32_t>(u, entry_at(k) + kTime, kNoTime);
        put_text(u, entry_at(k) + kCode, blank, kGroupSize);
    }
}

// The index of the first equal name, or nothing.
std::optional<std::uint32_t> first_named(const std::vector<std::string>& names, const std::string& text) {
    for (std::size_t i = 0; i < names.size(); ++i)
        if (names[i] == text) return static_cast<std::uint32_t>(i);
    return std::nullopt;
}
Value name_at(const std::vector<std::string>& names, std::uint32_t index) {
    // The index comes from unit bytes that may have been loaded without a check, and the list may
    // be empty, so an index past the end gives empty text.
    return Value::string(index < names.size() ? names[index] : std::string());
}

// The rank argument: a number (floats truncated), 0 for anything else; none out of 0 to 9.
std::optional<std::size_t> rank_arg(Args a) {
    const std::int32_t r = args::integer(a, 0);
    if (r < 0 || r >= static_cast<std::int32_t>(kEntries)) return std::nullopt;
    return static_cast<std::size_t>(r);
}

// The first entry that is empty or slower than the time; none when all ten are not slower.
std::optional<std::size_t> rank_of(const Unit& u, std::uint32_t time) {
    for (std::size_t k = 0; k < kEntries; ++k) {
        const std::uint32_t held = get32(u, entry_at(k) + kTime);
        // An equal time ranks behind the one already held. With 60000 and 61000 booked, 60500
        // gives 1, while 61000 gives 2, the first empty entry.
        if (held == kNoTime || held > time) return k;
    }
    return std::nullopt;
}

// A ranking number: a number (floats truncated), -1 for anything else.
std::uint32_t ranking_number(Args a, std::size_t i) {
    return static_cast<std::uint32_t>(args::integer(a, i, -1));
}

// The number after a unit text's first three characters, as the console's atoi reads it.
std::uint32_t unit_text_number(const std::string& text) {
    // Starting at 3 relies on the caller passing at least four characters. "ABC07" gives 7.
    std::size_t i = 3;
    while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    // The running value stops at 2^31, which keeps long digit strings from overflowing and still
    // lets a minus sign reach the lowest 32-bit number.
    std::int64_t n = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
        n = std::min<std::int64_t>(n * 10 + (text[i] - '0'), std::int64_t{1} << 31);
    n = negative ? -n : n;
    n = std::clamp<std::int64_t>(n, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max());
    // A negative number wraps: "ABC-2" gives 4294967294.
    return static_cast<std::uint32_t>(static_cast<std::int32_t>(n));
}

using Record = std::shared_ptr<LicenseRecord>;
using WeakRecord = std::weak_ptr<LicenseRecord>;

// The test a unit argument names: 0 to 47, or a text that "forelap::getLicenseID" maps there.
std::optional<std::size_t> unit_index(script::Vm& vm, Args a) {
    if (a.empty()) return std::nullopt;
    std::int32_t index = -1;
    if (a[0].kind == Kind::integer) {
        // A number is taken as it is and checked below, together with the script's answer. Empty
        // text and other kinds leave -1 and so name no test.
        index = a[0].integer;
    } else if (a[0].kind == Kind::text && !a[0].as_string().empty()) {
        const Value function = vm.lookup("forelap::getLicenseID");
        if (function.kind != Kind::function) return std::nullopt;
        const Value id = vm.call(function, a.subspan(0, 1));
        if (id.kind != Kind::integer) return std::nullopt;
        index = id.integer;
    }
    if (index < 0 || index >= static_cast<std::int32_t>(kForelapLicenseUnits)) return std::nullopt;
    return static_cast<std::size_t>(index);
}

// A unit member over its bytes; the unit object keeps the record.
template <typename F>
script::NativeFunction over_unit(const Record& record, std::size_t index, F f) {
    // The strong reference keeps the unit's bytes valid for a script that still holds the unit
    // after the game has dropped the record.
    return [record, index, f](script::Vm&, const Value&, Args a) -> Value { return f(*record, record->units[index], a); };
}

std::shared_ptr<Object> make_unit(const Record& record, std::size_t index) {
    auto o = std::make_shared<Object>("MLicenseUnit");
    // The property functions capture this reference together with the record, so the units must
    // stay in place while a unit object lives.
    Unit& u = record->units[index];
    o->property(
        "category", [record, &u] { return name_at(record->categories, get32(u, kCategory)); },
        [record, &u](const Value& v) {
            // A name that is not in the list stores index 0; a value that is not text changes
            // nothing.
            if (v.kind == Kind::text) put(u, kCategory, first_named(record->categories, v.as_string()).value_or(0));
        });
    o->property(
        "detail", [record, &u] { return name_at(record->details, get32(u, kDetail)); },
        [record, &u](const Value& v) {
            // This sets the detail in either direction, whereas recordResult only raises it.
            if (v.kind == Kind::text) put(u, kDetail, first_named(record->details, v.as_string()).value_or(0));
        });
    o->method("isPassed", over_unit(record, index, [](LicenseRecord&, Unit& u, Args) {
                  return args::of_bool(get32(u, kDetail) != 0);
              }));
    o->method("isCompletePassed", over_unit(record, index, [](LicenseRecord&, Unit& u, Args) {
                  return args::of_bool(get32(u, kDetail) == kCompletePass);
              }));
    o->method("getRankNum", over_unit(record, index, [](LicenseRecord&, Unit& u, Args) {
                  std::int32_t n = 0;
                  // An entry is in use when its time is not the empty mark; the other fields are
                  // not looked at.
                  for (std::size_t k = 0; k < kEntries; ++k) n += get32(u, entry_at(k) + kTime) != kNoTime ? 1 : 0;
                  return Value::of_int(n);
              }));
    o->method("getBestTime", over_unit(record, index, [](LicenseRecord&, Unit& u, Args a) {
                  const auto r = rank_arg(a);
                  // A rank out of range shows the same text as an empty entry.
                  return Value::string(forelap_time_text(r ? get32(u, entry_at(*r) + kTime) : kNoTime));
              }));
    o->method("getDate", over_unit(record, index, [](LicenseRecord&, Unit& u, Args a) {
                  const auto r = rank_arg(a);
                  return Value::string(license_date_text(r ? get64(u, entry_at(*r) + kDate) : 0));
              }));
    // One function serves both getEntryName and getRankName, so the two always agree.
    const auto entry_name = over_unit(record, index, [](LicenseRecord&, Unit& u, Args a) {
        const auto r = rank_arg(a);
        return Value::string(r ? field_text(u, entry_at(*r) + kName, kNameBytes) : std::string());
    });
    o->method("getEntryName", entry_name);
    o->method("getPoint", over_unit(record, index, [](LicenseRecord&, Unit& u, Args a) {
                  const auto r = rank_arg(a);
                  return Value::of_int(r ? static_cast<std::int32_t>(get32(u, entry_at(*r) + kPoints)) : 0);
              }));
    o->method("getMaxPoint", over_unit(record, index, [](LicenseRecord&, Unit& u, Args) {
                  return Value::of_int(static_cast<std::int32_t>(get32(u, kBestPoints)));
              }));
    o->method("getPassCode", over_unit(record, index, [](LicenseRecord&, Unit& u, Args a) {
                  const auto r = rank_arg(a);
                  if (!r) return Value::string({});
                  const std::size_t at = entry_at(*r) + kCode;
                  // Without a second argument the whole code is returned. With one, it picks a
                  // group of eight: part 2 starts 16 bytes into the code, and part 5 is clamped to
                  // 3, which starts at 24.
                  if (a.size() < 2) return Value::string(field_text(u, at, kCodeBytes));
                  const std::int32_t part = std::clamp(args::integer(a, 1), 0, 3);
                  return Value::string(field_text(u, at + kGroupSize * static_cast<std::size_t>(part), kGroupSize));
              }));
    o->method("getRankOf", over_unit(record, index, [](LicenseRecord&, Unit& u, Args a) {
                  if (a.empty() || a[0].kind != Kind::integer) return Value::of_int(-1);
                  const auto k = rank_of(u, static_cast<std::uint32_t>(a[0].integer));
                  return Value::of_int(k ? static_cast<std::int32_t>(*k) : -1);
              }));
    o->method("getRankTime", over_unit(record, index, [](LicenseRecord&, Unit& u, Args a) {
                  const auto r = rank_arg(a);
                  return Value::of_int(static_cast<std::int32_t>(r ? get32(u, entry_at(*r) + kTime) : kNoTime));
              }));
    o->method("getRankName", entry_name);
    return o;
}

// The unit's object, made on first use and kept while anything holds it.
std::shared_ptr<Object> unit_object(const Record& record, std::size_t index) {
    // The slot is weak because the unit object holds the record strongly; a strong slot would tie
    // the two together and neither would ever be freed.
    std::weak_ptr<Object>& slot = record->unit_objects[index];
    std::shared_ptr<Object> o = slot.lock();
    if (!o) {
        o = make_unit(record, index);
        slot = o;
    }
    return o;
}

// The pass code of a booked run.
std::string booked_code(const LicenseRecord& record, Args a, std::uint32_t time) {
    // A test named by number still books its time, but with the blank code, since the number for
    // the code comes from the unit text.
    if (a.size() < 7 || !record.coder || a[0].kind != Kind::text || a[0].as_string().size() < 4)
        return record.blank_pass_code;
    // The braces zero the whole set, so fields not assigned below go to the coder as 0.
    PassFields fields{};
    fields[0] = kTestKind;
    fields[1] = ranking_number(a, 5);
    fields[2] = ranking_number(a, 6);
    fields[4] = unit_text_number(a[0].as_string());
    fields[7] = time;
    return record.coder->encode(fields, 0);
}

Value record_result(script::Vm& vm, const Record& record, Args a) {
    // Nil means that nothing was booked because arguments are missing or no test matches. From
    // here on the answer is 1, even when the time does not enter the table.
    if (a.size() < 4) return {};
    const auto index = unit_index(vm, a);
    if (!index) return {};
    const std::shared_ptr<Object> keep = unit_object(record, *index);
    Unit& u = record->units[*index];
    // The detail only rises: with index 2 held, the name at 1 changes nothing and the name at 3
    // stores 3. Unknown names, and the one at index 0, are passed over.
    if (a[1].kind == Kind::text)
        for (std::size_t i = 1; i < record->details.size(); ++i)
            if (record->details[i] == a[1].as_string() && get32(u, kDetail) < i)
                put(u, kDetail, static_cast<std::uint32_t>(i));
    // This check comes after the detail, so a result without a usable time can still raise the
    // pass, but it leaves points and table alone.
    if (a[2].kind != Kind::integer || a[2].integer < 1 || static_cast<std::uint32_t>(a[2].integer) > kLastTime)
        return Value::of_int(1);
    const std::uint32_t time = static_cast<std::uint32_t>(a[2].integer);
    const std::uint32_t points = static_cast<std::uint32_t>(args::integer(a, 3));
    // The best points are kept apart from the table, so a run too slow for the ten entries can
    // still raise them.
    if (get32(u, kBestPoints) < points) put(u, kBestPoints, points);
    const auto n = rank_of(u, time);
    if (!n) return Value::of_int(1);
    const std::size_t at = entry_at(*n);
    // The slower entries move down one and the last drops out. For n = 7, two entries (144 bytes)
    // move from 7 and 8 to 8 and 9; for n = 9 nothing moves. The ranges overlap, hence memmove.
    std::memmove(u.data() + entry_at(*n + 1), u.data() + at, kEntrySize * (kEntries - 1 - *n));
    // The slot still holds the entry that was moved down, and a shorter name or code would leave
    // its tail visible.
    std::memset(u.data() + at, 0, kEntrySize);
    if (a.size() > 4 && a[4].kind == Kind::text) put_text(u, at + kName, a[4].as_string(), kNameBytes);
    put(u, at + kTime, time);
    // A clock set in the record replaces the system time.
    put(u, at + kDate, license_date(record->clock ? record->clock() : std::time(nullptr)));
    put(u, at + kPoints, points);
    put_text(u, at + kCode, booked_code(*record, a, time), kBookedCode);
    return Value::of_int(1);
}

// The category's units all have a detail of at least `least`.
bool category_passed(const LicenseRecord& record, Args a, std::uint32_t least) {
    if (a.empty() || a[0].kind != Kind::text) return false;
    // An unknown name counts as category 0, as in the unit's category setter. A category that no
    // unit belongs to passes, since nothing fails the test.
    const std::uint32_t category = first_named(record.categories, a[0].as_string()).value_or(0);
    for (const Unit& u : record.units)
        if (get32(u, kCategory) == category && get32(u, kDetail) < least) return false;
    return true;
}

// A member of the record: answers nil once the record is gone.
template <typename F>
script::NativeFunction over_record(const WeakRecord& weak, F f) {
    // These functions are stored in the record itself, so a strong reference here would keep the
    // record alive for ever.
    return [weak, f](script::Vm& vm, const Value&, Args a) -> Value {
        const Record record = weak.lock();
        return record ? f(vm, record, a) : Value();
    };
}

void add_record_members(const Record& record) {
    const WeakRecord weak = record;
    LicenseRecord& o = *record;
    o.method("getUnit", over_record(weak, [](script::Vm& vm, const Record& r, Args a) {
                 const auto index = unit_index(vm, a);
                 return index ? unit_object(r, *index)->as_value() : Value();
             }));
    o.method("isPassedCategory", over_record(weak, [](script::Vm&, const Record& r, Args a) {
                 return args::of_bool(category_passed(*r, a, 1));
             }));
    o.method("isCompletePassedCategory", over_record(weak, [](script::Vm&, const Record& r, Args a) {
                 return args::of_bool(category_passed(*r, a, kCompletePass));
             }));
    o.method("getDetailCount", over_record(weak, [](script::Vm&, const Record& r, Args a) {
                 const std::string name = a.empty() ? std::string() : a[0].as_string();
                 // -1 stands for an unknown name and gives a count of 0. If a name occurs twice,
                 // the last index wins, unlike in first_named.
                 std::int64_t detail = -1;
                 for (std::size_t i = 0; i < r->details.size(); ++i)
                     if (r->details[i] == name) detail = static_cast<std::int64_t>(i);
                 std::int32_t n = 0;
                 for (const Unit& u : r->units) n += detail >= 0 && get32(u, kDetail) == detail ? 1 : 0;
                 return Value::of_int(n);
             }));
    o.method("getTotalPoint", over_record(weak, [](script::Vm&, const Record& r, Args) {
                 // The sum is unsigned, so large stored values wrap instead of overflowing a
                 // signed number.
                 std::uint32_t sum = 0;
                 for (const Unit& u : r->units) sum += get32(u, kBestPoints);
                 return Value::of_int(static_cast<std::int32_t>(sum));
             }));
    o.method("forcePassedAll", [](script::Vm&, const Value&, Args) { return Value(); });
    o.method("getDefaultName", over_record(weak, [](script::Vm&, const Record& r, Args) {
                 return Value::string(r->default_name);
             }));
    o.method("setDefaultName", over_record(weak, [](script::Vm&, const Record& r, Args a) {
                 if (!a.empty() && a[0].kind == Kind::text) r->default_name = a[0].as_string();
                 return Value();
             }));
    o.method("recordResult", over_record(weak, [](script::Vm& vm, const Record& r, Args a) {
                 return record_result(vm, r, a);
             }));
}

// The names, the blank pass code and the coder of an accepted program.
void read_program(LicenseRecord& record, std::span<const std::uint8_t> image, std::uint32_t base) {
    // Either list comes back empty when its table does not fit in the image; the units then show
    // empty names.
    record.categories = program_names(image, base, kForelapCategoryNames, kCategoryCount);
    record.details = program_names(image, base, kForelapDetailNames, kDetailCount);
    record.blank_pass_code = program_text(image, base, kForelapBlankPassCode);
    record.coder = PassCoder::from_program(image, base);
}

} // namespace

LicenseRecord* license_record_of(const Object& game) {
    // The cast gives null when "license" holds some other object, and the callers in this file
    // test for that.
    return dynamic_cast<LicenseRecord*>(object_of(game.get("license")));
}

void install_forelap_license(Object& game, const RuntimeConfig& config,
                             std::span<const sim::ForelapProgram::Routine> routines) {
    // A second call keeps the existing record with its results.
    if (game.members.contains("license")) return;
    const Record record = std::make_shared<LicenseRecord>();
    if (config.program_image || config.read_program) {
        // A program that cannot be read costs only the names and codes: the error is logged, and
        // the record is still installed and can book times.
        try {
            const std::shared_ptr<const torv::CoreImage> image = config.image();
            // The table addresses are fixed, so they are used only with an image that locate
            // recognizes.
            if (image && sim::ForelapProgram::locate(image->memory, image->load, routines).recognized)
                read_program(*record, image->memory, image->load);
        } catch (const std::exception& e) {
            torv::log_message(torv::LogLevel::Warn, "Forelap licences: the program gives no names (%s)", e.what());
        }
    }
    // This must follow read_program, because the blank pass code is copied into each entry.
    for (Unit& u : record->units) empty_unit(u, record->blank_pass_code);
    add_record_members(record);
    game.set("license", record->as_value());
}

std::vector<std::uint8_t> forelap_license_units(const Object& game) {
    const LicenseRecord* record = license_record_of(game);
    if (!record) return {};
    std::vector<std::uint8_t> out(kForelapLicenseBytes, 0);
    for (std::size_t i = 0; i < kForelapLicenseUnits; ++i)
        std::copy(record->units[i].begin(), record->units[i].end(), out.begin() + i * kForelapLicenseUnitSize);
    return out;
}

bool forelap_license_load(Object& game, std::span<const std::uint8_t> bytes) {
    LicenseRecord* record = license_record_of(game);
    // Anything but the exact size is refused before a byte is changed, so a failed load leaves the
    // results whole.
    if (!record || bytes.size() != kForelapLicenseBytes) return false;
    for (std::size_t i = 0; i < kForelapLicenseUnits; ++i) {
        const auto slice = bytes.subspan(i * kForelapLicenseUnitSize, kForelapLicenseUnitSize);
        // The bytes are replaced in place, so unit objects that scripts already hold show the
        // loaded results at once.
        std::copy(slice.begin(), slice.end(), record->units[i].begin());
    }
    return true;
}

std::uint32_t forelap_license_points(std::span<const std::uint8_t> row, const std::string& medal, std::uint32_t time) {
    // The highest byte read below is 123, the seconds of the bronze time.
    if (row.size() < 124) return 0;
    std::uint32_t full = 0;
    if (medal == "gold") full = 100;
    else if (medal == "silver") full = 50;
    else if (medal == "bronze") full = 10;
    else return 0;
    const auto reference = [&](std::size_t minutes, std::size_t ms) {
        // Minutes and seconds are single bytes and the milliseconds two, low byte first: 1, 2 and
        // F4 01 give 60000 + 2000 + 500 = 62500.
        return std::uint32_t{row[minutes]} * 60'000 + std::uint32_t{row[minutes + 1]} * 1'000 +
               (std::uint32_t{row[ms]} | std::uint32_t{row[ms + 1]} << 8);
    };
    std::uint32_t gold = reference(118, 26);
    std::uint32_t silver = reference(120, 28);
    const std::uint32_t bronze = reference(122, 30);
    if (gold == 0) gold = kNoTime;
    if (silver == 0) silver = kNoTime;
    // Mode 1 pays the medal's full points whatever the time. Mode 0 scales gold and silver by
    // time. Mode 2, possible only without a bronze time, scales gold but pays silver a flat 50. A
    // row with byte 62 above 3 and no bronze time goes to mode 2 only if byte 115 is set.
    int mode = row[62] > 3 ? 1 : 0;
    if (bronze == 0 && (row[115] != 0 || mode == 0)) mode = 2;
    if (mode == 1) return full;
    // Points falling from `full` at `best` to 0 at `zero`; the divisor wraps as the console's.
    const auto share = [time](std::uint32_t zero, std::uint32_t best, std::uint32_t full_points) -> std::uint32_t {
        // Equal times would divide by zero, and a time slower than the zero point would wrap in
        // the subtraction below.
        if (zero == best || time > zero) return 0;
        // With best 60000, zero 62000 and 100 points, a time of 61000 gives 1000 × 100 / 2000 =
        // 50. A time faster than best earns more than the full points: 59000 gives 150.
        const std::uint64_t points = std::uint64_t{zero - time} * full_points / std::uint32_t(zero - best);
        return static_cast<std::uint32_t>(std::min<std::uint64_t>(points, std::numeric_limits<std::uint32_t>::max()));
    };
    // Each medal runs down to the next one's time: gold reaches 0 at the silver time and silver at
    // the bronze time. Bronze has nothing below it and pays a flat 10.
    if (full == 100) return share(silver, gold, 100);
    if (full == 50) return mode == 0 ? share(bronze, silver, 50) : 50;
    return 10;
}

std::vector<std::string> program_names(std::span<const std::uint8_t> image, std::uint32_t base, std::uint32_t table,
                                       std::uint32_t count) {
    if (count == 0 || table < base) return {};
    std::vector<std::string> names;
    for (std::uint32_t i = 0; i < count; ++i) {
        // The offset is 64 bits wide so that it cannot wrap: with base 0x1000 and table 0x1010,
        // name 2 has its pointer at 0x18.
        const std::uint64_t at = std::uint64_t{table - base} + 4ull * i;
        // A table that runs past the image gives no names at all, while a single bad pointer gives
        // an empty name and leaves the later indexes in step.
        if (at > image.size() || image.size() - at < 4) return {};
        std::uint32_t pointer;
        std::memcpy(&pointer, image.data() + at, sizeof pointer);
        names.push_back(program_text(image, base, pointer));
    }
    return names;
}

std::string program_text(std::span<const std::uint8_t> image, std::uint32_t base, std::uint32_t address) {
    // The first test keeps the subtraction from wrapping for an address below the base.
    if (address < base || address - base >= image.size()) return {};
    const auto begin = image.begin() + (address - base);
    // Text without a closing zero ends with the image.
    return std::string(begin, std::find(begin, image.end(), 0));
}

std::uint64_t license_date(std::time_t now) {
    std::tm local{};
    // A failed clock or conversion gives 0, which license_date_text shows as dashes.
    if (now == static_cast<std::time_t>(-1) || !localtime_r(&now, &local)) return 0;
    // The date counts local wall-clock time: 2 January 1970, 01:00:00 local time gives 86400 +
    // 3600 = 90000 seconds, to which the epoch offset is added.
    const std::int64_t days = day_number(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday) - kUnixDay;
    const std::int64_t seconds = days * 86'400 + local.tm_hour * 3'600 + local.tm_min * 60 + local.tm_sec;
    return kJulianEpochSeconds + static_cast<std::uint64_t>(seconds);
}

std::string license_date_text(std::uint64_t date) {
    if (date == 0) return "--/--/-- --:--'--\"";
    // Any stored value gives a date: the difference wraps to 64 bits and the day to 32.
    const std::int64_t seconds = static_cast<std::int64_t>(date - kJulianEpochSeconds);
    std::int64_t days = seconds / 86'400;
    std::int64_t of_day = seconds % 86'400;
    // Division rounds towards zero, so a time before 1970 leaves a negative remainder. One second
    // before gives day 0 and -1, corrected to day -1 and 86399, which is 23:59:59.
    if (of_day < 0) {
        of_day += 86'400;
        --days;
    }
    const CalendarDate d = day_to_date(static_cast<std::uint32_t>(static_cast<std::uint64_t>(days + kUnixDay)));
    char text[64];
    // The double remainder keeps the two year digits from going negative: 2005 gives 05 and -1
    // gives 99.
    std::snprintf(text, sizeof text, "'%02d/%02d/%02d %02d:%02d'%02d\"", ((d.year % 100) + 100) % 100, d.month, d.day,
                  static_cast<int>(of_day / 3'600), static_cast<int>(of_day / 60 % 60), static_cast<int>(of_day % 60));
    return text;
}

} // namespace kelv::menu
