/*
 * Keeps the ten-place ranking lists of licence tests and courses inside raw record blocks, and
 * offers them to scripts as unit objects. Each method call takes a fresh view of its unit through
 * a length check, so a block that has become too short gives a default answer. An insertion finds
 * its place, moves the lower entries down and fills the cleared gap; a removal moves them up and
 * then writes the empty pattern into the last place. Time lists put the smallest score first and
 * speed lists the largest, with speeds stored as float bits in the same four bytes.
 */
#include "engine/base/bytes.h"
#include "game/menu/object.h"
#include "game/menu/runtime.h"
#include "game/menu/script_args.h"
#include "game/menu_cars/car_object.h"
#include "game/menu_cars/menu_database.h"
#include "game/menu_race/record_numbers.h"
#include "game/menu_race/record_objects.h"
#include "game/menu_race/records.h"
#include "game/session/float_int.h"
#include "game/session/game_state.h"

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstring>
#include <optional>

namespace kelv::menu {

namespace {

using script::Kind;
using script::Value;
using Args = std::span<const Value>;

constexpr char kNoPassCode[] = "--------";
// A pass code is read by scripts in four groups of eight characters, which together make up its 32
// bytes.
constexpr std::size_t kGroupSize = 8;
constexpr std::size_t kGroups = 4;

// Where a unit's entries lie and what an entry holds after its date: a licence entry its
// result byte and pass code at 9, a course entry its car's code and pass code at 16.
struct Layout {
    std::size_t unit_size;
    // The offset of entry 0 from the start of the unit. It is 0 for a licence unit, whereas a
    // course unit has other data, such as its best score, outside the entries.
    std::size_t first;
    std::size_t stride;
    std::size_t pass_code;
};
constexpr Layout kLicense{kLicenseUnitSize, 0, kLicenseEntrySize, 9};
constexpr Layout kCourse{kCourseUnitSize, kCourseEntries, kCourseEntrySize, 16};
// Both offsets follow the part common to the two layouts: four bytes of score, two of year, one of
// month and one of day.
constexpr std::size_t kResultByte = 8;
constexpr std::size_t kCarCode = 8;

// One unit's bytes, taken whole from its block after a length check; every offset used
// below is a constant of the layouts, inside the unit.
class UnitBytes {
public:
    // When the unit does not fit, the view stays empty. The readers and the moving methods rely on
    // fits() having been asked first.
    UnitBytes(std::span<std::uint8_t> block, std::size_t place, const Layout& layout) : layout_(&layout) {
        if (records::unit_fits(block.size(), place, layout.unit_size)) bytes_ = block.subspan(place, layout.unit_size);
    }
    UnitBytes(std::vector<std::uint8_t>& block, std::size_t place, const Layout& layout)
        : UnitBytes(std::span<std::uint8_t>(block), place, layout) {}

    bool fits() const { return !bytes_.empty(); }
    std::size_t entry(std::size_t k) const { return layout_->first + layout_->stride * k; }

    std::uint8_t u8(std::size_t at) const { return torv::ByteView(bytes_).u8(at); }
    std::uint16_t u16(std::size_t at) const { return torv::ByteView(bytes_).u16(at); }
    std::uint32_t u32(std::size_t at) const { return torv::ByteView(bytes_).u32(at); }
    std::uint64_t u64(std::size_t at) const { return torv::ByteView(bytes_).u64(at); }
    void put(std::size_t at, const void* data, std::size_t size) {
        // Comparing with the space left, after the test on the offset, avoids an overflow in at +
        // size. A write that would pass the end is dropped whole.
        if (at <= bytes_.size() && bytes_.size() - at >= size) std::memcpy(bytes_.data() + at, data, size);
    }
    template <typename T>
    void put(std::size_t at, T value) {
        // The template type sets how many bytes are written, which is why callers name it: a plain
        // int would spread over the fields next to a one-byte month. Bytes go out in the host's
        // order, which has to agree with the order ByteView reads.
        put(at, &value, sizeof value);
    }

    std::uint32_t score(std::size_t k) const { return u32(entry(k)); }

    // The first entry that the score beats, best first; none when it beats none.
    std::optional<std::size_t> place_of(std::uint32_t score, bool larger_first) const {
        for (std::size_t k = 0; k < kRankEntries; ++k) {
            const std::uint32_t held = this->score(k);
            const bool beaten = larger_first ? std::bit_cast<float>(held) < std::bit_cast<float>(score)
                                             : held == kNoTime || held > score;
            if (beaten) return k;
        }
        return std::nullopt;
    }

    // Entries k to 8 move down one place, dropping entry 9; entry k is cleared.
    void open(std::size_t k) {
        std::memmove(bytes_.data() + entry(k + 1), bytes_.data() + entry(k), layout_->stride * (kRankEntries - 1 - k));
        std::memset(bytes_.data() + entry(k), 0, layout_->stride);
    }
    // Entries k + 1 to 9 move up one place; the last entry is cleared.
    void close(std::size_t k) {
        std::memmove(bytes_.data() + entry(k), bytes_.data() + entry(k + 1), layout_->stride * (kRankEntries - 1 - k));
        std::memset(bytes_.data() + entry(kRankEntries - 1), 0, layout_->stride);
    }

    void put_date(std::size_t k, const CalendarDate& date) {
        // Clamped to the width of the stored field, so an odd date cannot wrap round to another
        // one.
        put<std::uint16_t>(entry(k) + 4, static_cast<std::uint16_t>(std::clamp(date.year, 0, 65'535)));
        put<std::uint8_t>(entry(k) + 6, static_cast<std::uint8_t>(std::clamp(date.month, 0, 255)));
        put<std::uint8_t>(entry(k) + 7, static_cast<std::uint8_t>(std::clamp(date.day, 0, 255)));
    }
    // At most 32 bytes; the rest stays as it is (zero in a cleared entry).
    void put_pass_code(std::size_t k, std::string_view code) {
        put(entry(k) + layout_->pass_code, code.data(), std::min(code.size(), kPassCodeBytes));
    }

    std::string date_text(std::size_t k) const {
        const std::uint16_t year = u16(entry(k) + 4);
        // Year 0 marks an entry without a date, as clearing leaves it. Numbers are not padded, so
        // a date reads like 2004/3/9.
        if (year == 0) return "-/-/-";
        char text[32];
        std::snprintf(text, sizeof text, "%d/%d/%d", year, u8(entry(k) + 6), u8(entry(k) + 7));
        return text;
    }
    // Group j (0 to 3) of the pass code: at most 8 characters, up to the first zero byte.
    std::string pass_group(std::size_t k, std::size_t j) const {
        // Group 2 of a course entry starts 16 + 8 * 2 = 32 bytes into that entry.
        const std::size_t at = entry(k) + layout_->pass_code + kGroupSize * j;
        std::string text;
        for (std::size_t i = 0; i < kGroupSize; ++i) {
            const std::uint8_t c = u8(at + i);
            if (c == 0) break;
            text += static_cast<char>(c);
        }
        return text;
    }
    std::int32_t ranked(std::uint32_t empty) const {
        std::int32_t n = 0;
        // Counts the scores that differ from the list's empty value, wherever they stand. That
        // value is kNoTime for times and 0 for speeds, so the caller has to pass the right one.
        for (std::size_t k = 0; k < kRankEntries; ++k) n += score(k) != empty ? 1 : 0;
        return n;
    }

private:
    const Layout* layout_;
    std::span<std::uint8_t> bytes_;
};

// The index rule of the unit methods: a number (floats truncated), 0 otherwise, clamped.
std::size_t index_arg(Args a, std::size_t i, std::int32_t last) {
    // The last index is included in the range: for entries 12 becomes 9 and -1 becomes 0, which
    // keeps the offsets inside the unit.
    return static_cast<std::size_t>(std::clamp(args::integer(a, i), 0, last));
}
std::size_t entry_arg(Args a) { return index_arg(a, 0, kRankEntries - 1); }
std::size_t group_arg(Args a) { return index_arg(a, 1, kGroups - 1); }

// The entry to remove: only a number whose truncation is 0 to 9.
std::optional<std::size_t> removal_arg(Args a) {
    const auto i = a.empty() ? std::nullopt : args::integer_of(a[0]);
    // Indices are refused here instead of clamped, so a wrong number does not delete the first or
    // last entry by accident.
    if (!i || *i < 0 || *i >= static_cast<std::int32_t>(kRankEntries)) return std::nullopt;
    return static_cast<std::size_t>(*i);
}

// A time value: a number (floats truncated), the empty time otherwise.
std::uint32_t time_arg(Args a) {
    // The empty time passes through a signed integer and back with its bits unchanged.
    return static_cast<std::uint32_t>(args::integer(a, 0, static_cast<std::int32_t>(kNoTime)));
}
// A text argument, or `fallback` for any other kind.
std::string text_arg(Args a, std::size_t i, const std::string& fallback) { return args::text(a, i, fallback); }

Value text_value(std::string text) { return Value::string(std::move(text)); }

// The unit of a method: its block and place, checked at every call.
struct UnitPlace {
    // Points to the vector itself and not to its bytes, so a block that is resized between calls
    // is measured again. The vector has to outlive the script object.
    std::vector<std::uint8_t>* block;
    std::size_t place;
    UnitBytes bytes(const Layout& layout) const { return UnitBytes(*block, place, layout); }
};

// A method over the unit's bytes, answering `missing` when the unit no longer fits.
template <typename F>
script::NativeFunction unit_method(UnitPlace unit, const Layout& layout, Value missing, F f) {
    // The layout is captured by reference, which holds because the two layouts are constants of
    // the namespace. The length check runs before the body, so the bodies can read without checks
    // of their own.
    return [unit, &layout, missing, f](script::Vm&, const Value&, Args a) -> Value {
        UnitBytes u = unit.bytes(layout);
        if (!u.fits()) return missing;
        return f(u, a);
    };
}

// "getDate" and "getPassCode", the same on both units.
void add_entry_texts(Object& o, const UnitPlace& unit, const Layout& l) {
    const Value empty = Value::string({});
    o.method("getDate", unit_method(unit, l, empty, [](UnitBytes& u, Args a) { return text_value(u.date_text(entry_arg(a))); }));
    o.method("getPassCode", unit_method(unit, l, empty, [](UnitBytes& u, Args a) {
                 return text_value(u.pass_group(entry_arg(a), group_arg(a)));
             }));
}

// Expects an entry that has just been cleared: the date stays zero and shows as "-/-/-". The
// dashes fill the first pass code group, and the other three read as empty texts.
void empty_license_entry(UnitBytes& u, std::size_t k) {
    u.put<std::uint32_t>(u.entry(k), kNoTime);
    u.put<std::uint8_t>(u.entry(k) + kResultByte, static_cast<std::uint8_t>(kNoResult));
    u.put(u.entry(k) + kLicense.pass_code, kNoPassCode, kGroupSize);
}

void empty_course_entry(UnitBytes& u, std::size_t k, std::uint32_t empty) {
    u.put<std::uint32_t>(u.entry(k), empty);
    // Sets all bits of the car code, which getCarName reads as -1.
    u.put<std::uint64_t>(u.entry(k) + kCarCode, ~std::uint64_t{0});
    u.put(u.entry(k) + kCourse.pass_code, kNoPassCode, kGroupSize);
}

bool rank_course(Database& database, UnitBytes& u, bool larger_first, std::uint32_t score, std::string_view car,
                 std::string_view pass_code, const CalendarDate& date) {
    // The place is found before anything moves, so a score that ranks nowhere leaves the unit
    // unchanged. Opening has to come before the writes, as it would otherwise shift or clear them.
    const auto k = u.place_of(score, larger_first);
    if (!k) return false;
    u.open(*k);
    u.put<std::uint32_t>(u.entry(*k), score);
    u.put_date(*k, date);
    u.put<std::int64_t>(u.entry(*k) + kCarCode, database.code(kKindCar, car));
    u.put_pass_code(*k, pass_code);
    return true;
}

} // namespace

bool ranking_insert(Database& database, std::span<std::uint8_t> block, std::size_t place, bool larger_first,
                    std::uint32_t score, std::string_view car, std::string_view pass_code, const CalendarDate& date) {
    UnitBytes u(block, place, kCourse);
    // The length check has to stand first: rank_course reads the scores without one.
    return u.fits() && rank_course(database, u, larger_first, score, car, pass_code, date);
}

namespace records {

std::shared_ptr<Object> make_license_unit(CarServices& services, std::vector<std::uint8_t>& block,
                                          std::size_t place) {
    auto object = std::make_shared<Object>("MLicenseRecordUnit");
    Object& o = *object;
    const UnitPlace unit{&block, place};
    const Layout& l = kLicense;
    const Value zero = Value::of_int(0);
    const Value empty = Value::string({});
    CarServices* s = &services;
    o.method("getRankNum", unit_method(unit, l, zero, [](UnitBytes& u, Args) { return Value::of_int(u.ranked(kNoTime)); }));
    o.method("getBestTime", unit_method(unit, l, empty, [](UnitBytes& u, Args a) {
                 // An index above 9 shows the empty time here instead of the clamped last entry; a
                 // negative one still gives entry 0.
                 if (args::integer(a, 0) > static_cast<std::int32_t>(kRankEntries - 1)) return text_value(time_text(kNoTime));
                 return text_value(time_text(u.score(entry_arg(a))));
             }));
    add_entry_texts(o, unit, l);
    o.method("getResult", unit_method(unit, l, empty, [](UnitBytes& u, Args a) {
                 // The mask keeps the stored byte within the sixteen result names, whatever the
                 // block holds.
                 return text_value(std::string(kResults[u.u8(u.entry(entry_arg(a)) + kResultByte) & 15u]));
             }));
    // Takes the time, the result and the pass code, and answers 1 when the time entered the list.
    // A pass code that is no text is stored as dashes.
    o.method("insertEntry", unit_method(unit, l, zero, [s](UnitBytes& u, Args a) {
                 const std::uint32_t score = time_arg(a);
                 const auto k = u.place_of(score, false);
                 if (!k) return Value::of_int(0);
                 u.open(*k);
                 u.put<std::uint32_t>(u.entry(*k), score);
                 u.put_date(*k, s->today());
                 u.put<std::uint8_t>(u.entry(*k) + kResultByte,
                                     static_cast<std::uint8_t>(result_number(a.size() > 1 ? a[1] : Value())));
                 u.put_pass_code(*k, text_arg(a, 2, kNoPassCode));
                 return Value::of_int(1);
             }));
    o.method("deleteEntry", unit_method(unit, l, Value(), [](UnitBytes& u, Args a) {
                 if (const auto k = removal_arg(a)) {
                     u.close(*k);
                     // Writes the empty time over the zero that closing left, so that the place is
                     // not counted as ranked.
                     empty_license_entry(u, kRankEntries - 1);
                 }
                 return Value();
             }));
    return object;
}

std::shared_ptr<Object> make_course_unit(CarServices& services, std::vector<std::uint8_t>& block,
                                         std::size_t place, bool speed) {
    auto object = std::make_shared<Object>("MCourseRecordUnit");
    Object& o = *object;
    const UnitPlace unit{&block, place};
    const Layout& l = kCourse;
    const Value zero = Value::of_int(0);
    const Value empty = Value::string({});
    // Decides just what the two counting methods take as empty. The unit carries the methods for
    // times and for speeds either way, and the script has to call those that fit its list.
    const std::uint32_t no_score = speed ? 0 : kNoTime;
    CarServices* s = &services;
    const auto count = [no_score](UnitBytes& u, Args) { return Value::of_int(u.ranked(no_score)); };
    o.method("getRankNum", unit_method(unit, l, zero, count));
    o.method("getRankNumMaxSpeed", unit_method(unit, l, zero, count));
    o.method("getBestTime", unit_method(unit, l, empty, [](UnitBytes& u, Args a) {
                 return text_value(time_text(u.score(entry_arg(a))));
             }));
    o.method("getBestSpeed", unit_method(unit, l, empty, [s](UnitBytes& u, Args a) {
                 const float x = std::bit_cast<float>(u.score(entry_arg(a)));
                 const auto [factor, name] = s->runtime->state().velocity_unit();
                 // Written as a negated comparison so that a NaN is caught along with zero and
                 // negative speeds.
                 if (!(x > 0)) return text_value("--" + name);
                 // The stored speed is in metres per second: 50 becomes 180 km/h, which the factor
                 // then converts to the unit of the game state.
                 const float kmh = x * 3.6f;
                 const float shown = kmh * factor;
                 return text_value(std::to_string(args::to_int(shown)) + name);
             }));
    add_entry_texts(o, unit, l);
    o.method("getCarName", unit_method(unit, l, empty, [s](UnitBytes& u, Args a) {
                 Database* database = s->database.get();
                 // Each step of the lookup may fail, from the database to the car of the label,
                 // and the name is then an empty text.
                 if (!database) return text_value({});
                 database->get(s->config);
                 const std::string label = database->label(static_cast<std::int64_t>(u.u64(u.entry(entry_arg(a)) + kCarCode)));
                 const db::CarEntry* car = database->car(label);
                 return text_value(car ? car->name : std::string());
             }));
    const auto insert = [s](bool larger_first) {
        return [s, larger_first](UnitBytes& u, Args a) {
            std::uint32_t score = time_arg(a);
            if (larger_first) {
                // A speed is taken as a number with its fraction and kept as float bits, replacing
                // the truncated value read above. A missing argument gives 0, which does not beat
                // an empty place.
                const float speed = a.empty() ? 0.0f : args::number_of(a[0]).value_or(0.0f);
                score = std::bit_cast<std::uint32_t>(speed);
            }
            Database* database = s->database.get();
            // Without a database the car's code cannot be found, so nothing is inserted.
            if (!database) return Value::of_int(0);
            database->get(s->config);
            return args::of_bool(
                rank_course(*database, u, larger_first, score, text_arg(a, 1, {}), text_arg(a, 2, kNoPassCode), s->today()));
        };
    };
    o.method("insertEntry", unit_method(unit, l, zero, insert(false)));
    o.method("insertEntryMaxSpeed", unit_method(unit, l, zero, insert(true)));
    // The value for the freed place differs by list: kNoTime for times and 0 for speeds. With the
    // wrong one the place would count as a ranked entry.
    const auto remove = [](std::uint32_t freed) {
        return [freed](UnitBytes& u, Args a) {
            if (const auto k = removal_arg(a)) {
                u.close(*k);
                empty_course_entry(u, kRankEntries - 1, freed);
            }
            return Value();
        };
    };
    o.method("deleteEntry", unit_method(unit, l, Value(), remove(kNoTime)));
    o.method("deleteEntryMaxSpeed", unit_method(unit, l, Value(), remove(0)));
    // A property does not go through unit_method, so the length check is made here and a unit that
    // does not fit answers 0.
    o.property("best_score", [unit] {
        const UnitBytes u = unit.bytes(kCourse);
        return Value::of_int(u.fits() ? u.u8(kBestScore) : 0);
    });
    o.method("updateBestScore", unit_method(unit, l, Value(), [](UnitBytes& u, Args a) {
                 const auto score = a.empty() ? std::nullopt : args::integer_of(a[0]);
                 // Comparing with the stored byte also turns away negative scores. The limit of
                 // 255 keeps a larger score from wrapping to a small one: 300 cut to eight bits
                 // would be 44.
                 if (score && *score > u.u8(kBestScore))
                     u.put<std::uint8_t>(kBestScore, static_cast<std::uint8_t>(std::min(*score, 255)));
                 return Value();
             }));
    return object;
}

} // namespace records

} // namespace kelv::menu
