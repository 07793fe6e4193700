/*
 * Gives scripts a career calendar and ranking lookups on top of the game state. Calendar natives
 * pack their arguments into a DayEvent and hand it to the state through Calendar::book;
 * Calendar::event later unpacks those same bytes by event kind, so a booking and its case there
 * must agree on what a field holds. Ranking natives go from a label to a unit number, then to a
 * byte position, and check that the unit fits before making an object over it. Natives fetch the
 * state on each call through a shared services pointer. install_records attaches the objects.
 */
#include "game/menu_race/records.h"

#include "game/menu/object.h"
#include "game/menu/runtime.h"
#include "game/menu/script_args.h"
#include "game/menu/script_class.h"
#include "game/menu_cars/car_object.h"
#include "game/menu_cars/menu_database.h"
#include "game/menu_cars/services_registry.h"
#include "game/menu_race/forelap_license.h"
#include "game/menu_race/record_numbers.h"
#include "game/menu_race/record_objects.h"
#include "game/script/module.h"
#include "game/script/vm.h"
#include "game/session/game_state.h"

#include <algorithm>
#include <array>
#include <limits>
#include <string>

namespace kelv::menu {

namespace {

using script::Kind;
using script::Value;
using Args = std::span<const Value>;

// A name's position is the number kept in DayEvent::kind, so the order must stay in step with
// EventType below.
constexpr std::array<std::string_view, 9> kEventTypes = {"NO_EVENT",    "GET_CAR",     "SELL_CAR",
                                                         "RUN_RACE",    "RUN_LICENSE", "RUN_MISSION",
                                                         "BUY_WHEEL",   "BUY_WING",    "RUN_COURSE"};
// These positions are stored in day events too: reordering a table would change what events
// already booked read back as.
constexpr std::array<std::string_view, 5> kGetKinds = {"NONE", "BUY_NEW", "BUY_USED", "BUY_TRADE", "GET_PRESENT"};
constexpr std::array<std::string_view, 5> kWheelKinds = {"NONE", "NORMAL", "RACING", "DIRT", "SNOW"};
constexpr std::array<std::string_view, 8> kRunKinds = {"NONE",  "FREERUN", "EVENT",        "PRACTICE",
                                                       "PHOTO", "TRAVEL",  "MACHINE_TEST", "TIME_TRIAL"};

enum EventType : std::uint8_t {
    kNoEvent = 0,
    kGetCar = 1,
    kSellCar = 2,
    kRunRace = 3,
    kRunLicense = 4,
    kRunMission = 5,
    kBuyWheel = 6,
    kBuyWing = 7,
    kRunCourse = 8,
};

constexpr std::int64_t kKindWheel = 29;
constexpr std::int64_t kKindWing = 30;
// Unsigned, so that the elapsed-day subtraction in make_calendar wraps instead of overflowing.
constexpr std::uint32_t kFirstDay = static_cast<std::uint32_t>(kNewGameDay);

// The machine-test units: 0 the 400-metre, 1 the 1,000-metre, 2 the top-speed (ranked
// larger first) and 3 the Las Vegas test.
constexpr std::array<std::string_view, 4> kMachineTests = {"0_400", "0_1000", "MAXSPEED", "LASVEGAS"};
// The position of "MAXSPEED" in kMachineTests; the two must move together.
constexpr std::size_t kSpeedTest = 2;

// Makes a missing argument look like an explicit nil, so both end in the same default, such as
// result 15 or note 14 in fill_run.
Value nil_or(const Args a, std::size_t i) { return i < a.size() ? a[i] : Value(); }

// The text form of a value; nil gives the empty text.
std::string text_form(const Value& v) { return v.kind == Kind::nil ? std::string() : v.to_string(); }

// Takes 64 bits so that callers can add or subtract first and clamp afterwards, with no 32-bit
// overflow in between.
std::int32_t saturate32(std::int64_t v) {
    return static_cast<std::int32_t>(
        std::clamp<std::int64_t>(v, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
}

Value date_array(std::uint32_t number) {
    const CalendarDate d = day_to_date(number);
    return Value::array({Value::of_int(d.year), Value::of_int(d.month), Value::of_int(d.day)});
}

// The remainder of a count by the optional divisor, when that is a number of at least 1.
std::int32_t remainder_by(std::int32_t count, Args a) {
    // A divisor below 1 is ignored, which also keeps the % from dividing by zero: a count of 10
    // gives 3 for divisor 7 and stays 10 for divisor 0.
    const auto n = a.empty() ? std::nullopt : args::integer_of(a[0]);
    return n && *n >= 1 ? count % *n : count;
}

// A small field from a number argument or, for any other kind, a name looked up in a table.
template <std::size_t N>
std::uint8_t kind_field(const Value& v, const std::array<std::string_view, N>& names) {
    // A number keeps its low 8 bits and is not checked against the table; event() gives the empty
    // text for one beyond it. An unknown name or nil becomes 0, which is "NONE" in both tables
    // used here.
    if (v.kind == Kind::integer) return static_cast<std::uint8_t>(v.integer);
    return static_cast<std::uint8_t>(name_index(names, text_form(v)).value_or(0));
}

Value name_value(std::string_view name) { return Value::string(std::string(name)); }

// The calendar's natives over the services.
class Calendar {
public:
    explicit Calendar(CarServices& services) : services_(&services) {}

    GameState& game() const { return services_->runtime->state(); }

    // Runs get with the configuration before the lookup. Without a database the answer is -1, the
    // value that event() and course_record_unit treat as no code.
    std::int64_t code(std::int64_t kind, const std::string& label) const {
        Database* database = services_->database.get();
        if (!database) return -1;
        database->get(services_->config);
        return database->code(kind, label);
    }
    std::string label(std::int64_t code) const {
        Database* database = services_->database.get();
        return database ? database->label(code) : std::string();
    }

    // The one way into the day log for all bookings. event() counts back from today to find an
    // entry, so it depends on the log holding one entry per day, the newest for yesterday.
    void book(const DayEvent& event) const { game().put_day(event); }

    // `get_kind` is a position in kGetKinds and travels in the result field, where event() turns
    // it back into a name.
    void book_car(Args a, std::uint8_t get_kind) const {
        DayEvent e;
        e.kind = kGetCar;
        e.sub_kind = static_cast<std::uint8_t>(args::integer(a, 1));
        e.result = get_kind;
        e.code = code(kKindCar, args::text(a, 0));
        book(e);
    }

    void book_sale(Args a) const {
        DayEvent e;
        e.kind = kSellCar;
        e.code = code(kKindCar, args::text(a, 0));
        if (a.size() >= 2) e.sub_kind = static_cast<std::uint8_t>(args::integer(a, 1));
        if (a.size() >= 3) {
            // The amount is split over two byte fields, hence the limit of 65,535. 50,000 is
            // stored as result 80 and detail 195, and event() joins them again as 195 * 256 + 80.
            const std::int32_t amount = std::clamp(args::integer(a, 2), 0, 65'535);
            e.result = static_cast<std::uint8_t>(amount);
            e.detail = static_cast<std::uint8_t>(amount >> 8);
        }
        book(e);
    }

    // A run's result, note and time from the arguments at `first` on.
    static void fill_run(DayEvent& e, Args a, std::size_t first) {
        // The names are shifted by one here: the run's result goes into sub_kind, and its note
        // into the result field. Both end up as bytes, so an integer note of 300 would be kept as
        // 44.
        e.sub_kind = static_cast<std::uint8_t>(result_number(nil_or(a, first)));
        e.result = static_cast<std::uint8_t>(name_number(nil_or(a, first + 1)));
        e.time = args::integer(a, first + 2, static_cast<std::int32_t>(kNoTime));
    }

    // Races, licence tests and missions differ just in the event kind; their labels are all looked
    // up as kKindRace.
    void book_run(Args a, std::uint8_t kind) const {
        DayEvent e;
        e.kind = kind;
        e.code = code(kKindRace, args::text(a, 0));
        fill_run(e, a, 1);
        book(e);
    }

    void book_wheel(Args a) const {
        DayEvent e;
        e.kind = kBuyWheel;
        e.code = code(kKindWheel, args::text(a, 0));
        // The wheel kind may come as a number or as a name from kWheelKinds; event() answers it as
        // a name either way.
        e.sub_kind = kind_field(nil_or(a, 1), kWheelKinds);
        e.result = static_cast<std::uint8_t>(args::integer(a, 2));
        book(e);
    }

    // A label without a code is still booked, with -1, and event() then answers nil in place of
    // the label.
    void book_wing(Args a) const {
        DayEvent e;
        e.kind = kBuyWing;
        e.code = code(kKindWing, args::text(a, 0));
        book(e);
    }

    void book_course(Args a, bool free_run) const {
        DayEvent e;
        e.kind = kRunCourse;
        e.code = code(kKindCourse, args::text(a, 0));
        // The run kind has to go into detail because fill_run takes sub_kind and result. A free
        // run has no kind argument: it is fixed at 1, "FREERUN", and its result, note and time
        // start one argument earlier.
        e.detail = free_run ? 1 : kind_field(nil_or(a, 1), kRunKinds);
        fill_run(e, a, free_run ? 1 : 2);
        book(e);
    }

    // Answers an array that starts with the event's name, followed by fields that depend on the
    // kind. Today, later days and days before the log begins give nil.
    Value event(Args a) const {
        const GameState& g = game();
        const std::int64_t target = day_number(args::integer(a, 0), args::integer(a, 1), args::integer(a, 2));
        // Counts the days back from today, widened to 64 bits so that the difference cannot
        // overflow. With today at 100 and 10 entries, day 97 is 3 back and sits at index 10 - 3 =
        // 7. The range check must come before the index is formed.
        const std::int64_t back = static_cast<std::int64_t>(static_cast<std::uint32_t>(g.day)) - target;
        const auto count = static_cast<std::int64_t>(g.calendar.size());
        if (back < 1 || back > count) return {};
        const DayEvent& e = g.calendar[static_cast<std::size_t>(count - back)];
        // A kind outside the table gives the empty text here and reaches the default case, so the
        // array then holds that one element.
        std::vector<Value> out{name_value(name_at(kEventTypes, e.kind))};
        // Captures the event by reference, which is fine because the lambda is called only within
        // this function.
        const auto time = [&e] { return Value::string(time_text(static_cast<std::uint32_t>(e.time))); };
        switch (e.kind) {
        case kGetCar:
            out.insert(out.end(), {Value::string(label(e.code)), Value::of_int(e.sub_kind),
                                   name_value(name_at(kGetKinds, e.result))});
            break;
        case kSellCar:
            // Rebuilds the amount that book_sale split; the shift binds tighter than the |, so no
            // parentheses are needed.
            out.insert(out.end(), {Value::string(label(e.code)), Value::of_int(e.sub_kind),
                                   Value::of_int(e.result | e.detail << 8)});
            break;
        case kRunRace:
        case kRunLicense:
        case kRunMission:
            // The mask keeps the index inside the 16 names of kResults, as this is a direct array
            // access; the note goes through name_at, which checks its own range.
            out.insert(out.end(), {Value::string(label(e.code)), name_value(kResults[e.sub_kind & 15u]),
                                   name_value(name_at(kNotes, e.result)), time()});
            break;
        case kBuyWheel:
            out.insert(out.end(), {Value::string(label(e.code)), name_value(name_at(kWheelKinds, e.sub_kind)),
                                   Value::of_int(e.result)});
            break;
        // Tells a wing booked without a code, shown as nil, from one that has a label.
        case kBuyWing: out.push_back(e.code == -1 ? Value() : Value::string(label(e.code))); break;
        case kRunCourse:
            out.insert(out.end(), {Value::string(label(e.code)), name_value(name_at(kRunKinds, e.detail)),
                                   name_value(kResults[e.sub_kind & 15u]), name_value(name_at(kNotes, e.result)),
                                   time()});
            break;
        default: break;
        }
        return Value::array(std::move(out));
    }

private:
    CarServices* services_;
};

// A native that books through the calendar and returns nil.
template <typename F>
script::NativeFunction booking(const Calendar& calendar, F f) {
    // Calendar and callable are captured by value, since the native is called long after
    // make_calendar's local Calendar is gone. The copy is cheap: it holds one pointer.
    return [calendar, f](script::Vm&, const Value&, Args a) {
        f(calendar, a);
        return Value();
    };
}

void install_calendar_class(script::Vm& vm, script::Module& menu, const std::shared_ptr<Object>& calendar) {
    auto cls = make_class(menu, "MCalendar");
    // The constructor hands out the one existing calendar rather than a new object, and its
    // captured shared pointer keeps that calendar alive as long as the class.
    cls->constructor = [calendar](script::Vm&, Args) { return calendar->as_value(); };
    static_fn(vm, *cls, "dateToDay", [](script::Vm&, const Value&, Args a) {
        return Value::of_int(static_cast<std::int32_t>(
            date_to_day(args::integer(a, 0), args::integer(a, 1), args::integer(a, 2))));
    });
    static_fn(vm, *cls, "dayToDate", [](script::Vm&, const Value&, Args a) {
        return date_array(static_cast<std::uint32_t>(args::integer(a, 0)));
    });
    static_fn(vm, *cls, "dayToWeekDay", [](script::Vm&, const Value&, Args a) {
        // Day 5 is weekday 0. In C++ the remainder of a negative number is negative, so day 4
        // gives -1 and needs the added 7 to become 6. The 64-bit step keeps the subtraction from
        // overflowing at the lowest integer.
        const std::int64_t w = (static_cast<std::int64_t>(args::integer(a, 0)) - 5) % 7;
        return Value::of_int(static_cast<std::int32_t>(w < 0 ? w + 7 : w));
    });
    // Game days count from kNewGameDay, which is game day 0. Results outside the 32-bit range stop
    // at its ends, here and in the reverse conversion below.
    static_fn(vm, *cls, "dayToGameDay", [](script::Vm&, const Value&, Args a) {
        return Value::of_int(saturate32(static_cast<std::int64_t>(args::integer(a, 0)) - kNewGameDay));
    });
    static_fn(vm, *cls, "gameDayToDay", [](script::Vm&, const Value&, Args a) {
        return Value::of_int(saturate32(static_cast<std::int64_t>(args::integer(a, 0)) + kNewGameDay));
    });
}

std::shared_ptr<Object> make_license_record(CarServices& services) {
    auto object = std::make_shared<Object>("MLicenseRecord");
    CarServices* s = &services;
    object->method("getUnit", [s](script::Vm&, const Value&, Args a) -> Value {
        std::vector<std::uint8_t>& block = s->runtime->state().course_records;
        const auto unit = records::license_unit_index(args::text(a, 0));
        if (!unit) return {};
        // Unit 2, for example, starts at byte 1,008. The label alone does not prove that the block
        // reaches that far, so the fit is checked before an object is made.
        const std::size_t place = *unit * kLicenseUnitSize;
        if (!records::unit_fits(block.size(), place, kLicenseUnitSize)) return {};
        return records::make_license_unit(*s, block, place)->as_value();
    });
    return object;
}

std::shared_ptr<Object> make_course_record(CarServices& services) {
    auto object = std::make_shared<Object>("MCourseRecord");
    CarServices* s = &services;
    // Both methods look units up with creation on, so getUnit can add a unit to the game state as
    // well. The database's get comes first because course_record_unit does not call it.
    const auto unit_of = [s](Args a) -> std::int32_t {
        if (!s->database) return -1;
        s->database->get(s->config);
        return course_record_unit(*s->database, s->runtime->state(), args::text(a, 0), true);
    };
    object->method("getUnit", [s, unit_of](script::Vm&, const Value&, Args a) -> Value {
        // The unit is resolved before the block's size is read: the lookup may create the unit,
        // and the fit check must see the block as it is afterwards.
        const std::int32_t unit = unit_of(a);
        std::vector<std::uint8_t>& block = s->runtime->state().course_units;
        if (unit < 0) return {};
        const std::size_t place = static_cast<std::size_t>(unit) * kCourseUnitSize;
        if (!records::unit_fits(block.size(), place, kCourseUnitSize)) return {};
        return records::make_course_unit(*s, block, place, false)->as_value();
    });
    object->method("create", [unit_of](script::Vm&, const Value&, Args a) { return args::of_bool(unit_of(a) >= 0); });
    return object;
}

// Shares its class name with the course record and uses the same unit layout, but reads a separate
// block in which a test's position in kMachineTests is its unit number.
std::shared_ptr<Object> make_machine_record(CarServices& services) {
    auto object = std::make_shared<Object>("MCourseRecord");
    CarServices* s = &services;
    object->method("getMTUnit", [s](script::Vm&, const Value&, Args a) -> Value {
        const auto test = name_index(kMachineTests, args::text(a, 0));
        std::vector<std::uint8_t>& block = s->runtime->state().extra_course_units;
        if (!test) return {};
        const std::size_t place = *test * kCourseUnitSize;
        if (!records::unit_fits(block.size(), place, kCourseUnitSize)) return {};
        // Only the top-speed test passes true, which makes the unit object use 0 as its empty
        // score.
        return records::make_course_unit(*s, block, place, *test == kSpeedTest)->as_value();
    });
    return object;
}

} // namespace

namespace records {

std::shared_ptr<Object> make_calendar(CarServices& services) {
    auto object = std::make_shared<Object>("MCalendar");
    Object& o = *object;
    const Calendar c(services);
    o.property("today", [c] { return date_array(static_cast<std::uint32_t>(c.game().day)); });
    // Days since the new-game day, which itself counts as 0. The subtraction is done unsigned and
    // then read as signed, so an earlier day comes out negative.
    const auto elapsed = [c] { return static_cast<std::int32_t>(static_cast<std::uint32_t>(c.game().day) - kFirstDay); };
    o.method("getElapsedDate", [elapsed](script::Vm&, const Value&, Args a) {
        return Value::of_int(remainder_by(elapsed(), a));
    });
    o.method("getElapsedWeek", [elapsed](script::Vm&, const Value&, Args a) {
        // Whole weeks are formed before the divisor applies: 40 days are 5 weeks, and a divisor of
        // 4 leaves 1.
        return Value::of_int(remainder_by(elapsed() / 7, a));
    });
    // Ignores its arguments and books a default event, so a day on which nothing happened goes
    // through put_day like the others.
    o.method("incDate", booking(c, [](const Calendar& k, Args) { k.book(DayEvent{}); }));
    // The numbers 1 to 4 are positions in kGetKinds; this native and the next both store 1,
    // "BUY_NEW".
    o.method("putBuyCarEvent", booking(c, [](const Calendar& k, Args a) { k.book_car(a, 1); }));
    o.method("putBuyNewCarEvent", booking(c, [](const Calendar& k, Args a) { k.book_car(a, 1); }));
    o.method("putBuyUsedCarEvent", booking(c, [](const Calendar& k, Args a) { k.book_car(a, 2); }));
    o.method("putBuyTradeCarEvent", booking(c, [](const Calendar& k, Args a) { k.book_car(a, 3); }));
    o.method("putPresentCarEvent", booking(c, [](const Calendar& k, Args a) { k.book_car(a, 4); }));
    o.method("putSellCarEvent", booking(c, [](const Calendar& k, Args a) { k.book_sale(a); }));
    o.method("putRunRaceEvent", booking(c, [](const Calendar& k, Args a) { k.book_run(a, kRunRace); }));
    o.method("putRunLicenseEvent", booking(c, [](const Calendar& k, Args a) { k.book_run(a, kRunLicense); }));
    o.method("putRunMissionEvent", booking(c, [](const Calendar& k, Args a) { k.book_run(a, kRunMission); }));
    o.method("putBuyWheelEvent", booking(c, [](const Calendar& k, Args a) { k.book_wheel(a); }));
    o.method("putBuyWingEvent", booking(c, [](const Calendar& k, Args a) { k.book_wing(a); }));
    o.method("putRunCourseEvent", booking(c, [](const Calendar& k, Args a) { k.book_course(a, false); }));
    o.method("putRunFreeRunEvent", booking(c, [](const Calendar& k, Args a) { k.book_course(a, true); }));
    o.method("getEvent", [c](script::Vm&, const Value&, Args a) { return c.event(a); });
    return object;
}

// Reads a label as the letter l, a two-character group and a test number. "l0a0012" has group "0a"
// and number 12, which gives unit 15 + 12 = 27. The region prefix is dropped by length alone,
// without looking at its letters.
std::optional<std::size_t> license_unit_index(std::string_view label) {
    if (label.size() >= 8) label.remove_prefix(2);
    if (label.size() < 4 || label[0] != 'l') return std::nullopt;
    std::int64_t n = 0;
    // Reads digits up to the first other character. The cap stops a long run of digits from
    // overflowing, and stays far above the 125 units, so such a label is still refused below.
    for (std::size_t i = 3; i < label.size() && label[i] >= '0' && label[i] <= '9'; ++i)
        n = std::min<std::int64_t>(n * 10 + (label[i] - '0'), 1'000'000);
    // Each number is one less than the group's first unit, because tests count from 1: "0b" test 1
    // is unit 0 and "0m" test 40 is unit 124. The groups lie one after another in the block, so
    // changing a number here would point labels at other tests' records.
    static constexpr std::pair<std::string_view, std::int64_t> kGroups[] = {
        {"0b", -1}, {"0a", 15}, {"ib", 31}, {"ia", 47}, {"0s", 63}, {"0c", 79}, {"0m", 84}};
    const std::string_view group = label.substr(1, 2);
    for (const auto& [name, first] : kGroups) {
        if (name != group) continue;
        const std::int64_t unit = first + n;
        // Catches both ends, such as test 0 of "0b", which would be unit -1, and "0m" tests above
        // 40.
        if (unit < 0 || unit >= static_cast<std::int64_t>(kLicenseUnits)) return std::nullopt;
        return static_cast<std::size_t>(unit);
    }
    return std::nullopt;
}

} // namespace records

std::int32_t course_record_unit(Database& database, GameState& game, std::string_view course, bool create) {
    const std::int64_t code = database.code(kKindCourse, course);
    // Must come before the cast below, which would turn -1 into the largest unsigned code.
    if (code == -1) return -1;
    return game.course_unit(static_cast<std::uint64_t>(code), create);
}

void install_records(Runtime& runtime, Object& game, const std::shared_ptr<script::Module>& module) {
    // The objects made below take the services' address and no share in their ownership, so this
    // local pointer does not extend their life.
    const std::shared_ptr<CarServices> services = services_of(runtime);
    if (!services) return;
    CarServices& s = *services;
    GameState& state = runtime.state();
    const std::shared_ptr<Object> calendar = records::make_calendar(s);
    game.set("calendar", calendar->as_value());
    // Passes the same calendar that was just set on the game object, so scripts reach one calendar
    // by either route.
    if (module) install_calendar_class(runtime.vm(), *module, calendar);
    game.set("race_record", records::make_race_record(s)->as_value());
    game.set("license_record", make_license_record(s)->as_value());
    game.set("course_record", make_course_record(s)->as_value());
    game.set("machine_record", make_machine_record(s)->as_value());
    game.set("present", records::make_present(s)->as_value());
    game.set("used_car", records::make_used_car(s)->as_value());
    // The favourites are bound directly to their lists by reference, so those lists must stay in
    // place inside the game state.
    game.set("favorite_car", records::make_favorite(state.favorite_cars)->as_value());
    game.set("favorite_course", records::make_favorite(state.favorite_courses)->as_value());
}

// Supplies the program's routines to the three-argument overload, which does the work.
void install_forelap_license(Object& game, const RuntimeConfig& config) {
    install_forelap_license(game, config, sim::ForelapProgram::kRoutines);
}

} // namespace kelv::menu
