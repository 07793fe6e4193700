// "MQuickWork": the quick menu's view of the game state's quick-menu record.

#include "game/menu/object.h"
#include "game/menu/menu_services.h"
#include "game/menu/runtime.h"
#include "game/menu/script_args.h"
#include "game/menu/script_class.h"
#include "game/menu_race/quick_car.h"
#include "game/menu_race/race_natives.h"
#include "game/menu_race/table_places.h"
#include "game/script/module.h"
#include "game/script/vm.h"
#include "game/session/game_state.h"
#include "game/session/quick_work.h"

#include <algorithm>
#include <cstdio>
#include <optional>
#include <span>
#include <string_view>

namespace kelv::menu {

namespace {

using script::Kind;
using script::Value;
using Args = std::span<const Value>;

// The no-time value in the signed form that script integers and row times use.
constexpr std::int32_t kNone = static_cast<std::int32_t>(kNoTime);
constexpr std::size_t kRaceLabelChars = 63;

// The medal times' text: the Forelap edition's lap-time text, else minutes (and hours from
// one hour on) or nine placeholder bytes for no time.
std::string time_of(Runtime& runtime, std::int32_t t) {
    // A negative time is mapped to the no-time value before the cast, so it isn't shown as a huge
    // unsigned one.
    if (runtime.is_forelap()) return forelap_time_text(static_cast<std::uint32_t>(t < 0 ? kNone : t));
    if (t < 0 || t == kNone) return "\x7F\x7F'\x7F\x7F.\x7F\x7F\x7F";
    char text[40];
    // Minutes are not padded below one hour: 83456 gives 1'23.456. From one hour on they take two
    // digits: 3723004 gives 1:02'03.004. The largest time, 596 hours, fits the buffer easily.
    if (t < 3'600'000)
        std::snprintf(text, sizeof text, "%d'%02d.%03d", t / 60'000, t / 1'000 % 60, t % 1'000);
    else
        std::snprintf(text, sizeof text, "%d:%02d'%02d.%03d", t / 3'600'000, t / 60'000 % 60, t / 1'000 % 60,
                      t % 1'000);
    return text;
}

// An integer as written: integers unchanged, floats truncated toward zero, any other kind by
// its truth.
std::int32_t written_integer(const Value& v) {
    if (const auto n = args::integer_of(v)) return *n;
    return v.truthy() ? 1 : 0;
}

// Read and write access to the quick-menu record for the script methods below. It stores no record
// of its own but asks the game state each time, so a record that replaces the old one is picked up
// by the next call.
class QuickView {
public:
    explicit QuickView(Runtime& runtime) : rt_(runtime) {}

    // The reference is meant for immediate use. Don't keep it across a call into script, which may
    // replace the record it belongs to.
    QuickWork& work() const { return *quick_work(rt_.state()); }
    Runtime& runtime() const { return rt_; }

    // The row a row argument names (integers unchanged, floats truncated, anything else
    // none), copied: the car objects' calls may change the record.
    std::optional<QuickRow> row(Args a) const {
        // A missing or unusable argument becomes -1, which row_at turns into no row.
        const std::int32_t n = a.empty() ? -1 : args::integer_of(a[0]).value_or(-1);
        return row_at(n);
    }
    std::optional<QuickRow> row_at(std::int32_t n) const {
        const std::vector<QuickRow>& rows = work().rows;
        // The sign is tested before the cast, since a negative number would turn into a very large
        // index.
        if (n < 0 || static_cast<std::size_t>(n) >= rows.size()) return std::nullopt;
        return rows[static_cast<std::size_t>(n)];
    }

    Value car_name(const std::optional<QuickRow>& r, const char* member) const {
        return Value::string(r ? car_text(rt_, r->name, r->paint, member) : std::string());
    }

    Value chips(const std::optional<QuickRow>& r) const {
        // Four zeros stand in for the colours at each early exit, so the script gets an array in
        // those cases too.
        const Value none = Value::array({Value::of_int(0), Value::of_int(0), Value::of_int(0), Value::of_int(0)});
        if (!r || r->name.empty()) return none;
        const Value car = menu_services().make_car_object(rt_, r->name, r->paint);
        if (car.kind == Kind::nil) return none;
        script::Vm& vm = rt_.vm();
        const Value colors = vm.call(vm.attribute(car, "getColors"));
        const auto* list = colors.kind == Kind::array ? colors.items() : nullptr;
        // The paint number is the index into the car's colour list, so it needs a check at both
        // ends before use.
        if (!list || r->paint < 0 || static_cast<std::size_t>(r->paint) >= list->size()) return none;
        const Value chip = vm.attribute((*list)[static_cast<std::size_t>(r->paint)], "chip");
        return chip.kind == Kind::array ? chip : none;
    }

    // The row's own figure when it holds one, else the database's for its car.
    std::int32_t figure(const std::optional<QuickRow>& r, std::int32_t QuickRow::*own, std::int32_t StockFigures::*stock) const {
        if (!r) return 0;
        // Zero counts as a figure of the row's own; a negative value sends the lookup to the stock
        // figures. With no row, or a row without a car name, the result is 0.
        if ((*r).*own >= 0) return (*r).*own;
        return r->name.empty() ? 0 : stock_figures(rt_, r->name).*stock;
    }

    // The player car's own method, called with the script's arguments.
    Value player_car(const char* method, Args a) const {
        // Copied, because building the car object or calling its method may change the record
        // while the label is still needed.
        const std::string label = work().entry_car;
        if (label.empty()) return Value::string("----");
        const Value car = menu_services().make_car_object(rt_, label, 0);
        if (car.kind == Kind::nil) return Value::string("----");
        script::Vm& vm = rt_.vm();
        return vm.call(vm.attribute(car, method), a);
    }

private:
    Runtime& rt_;
};

std::shared_ptr<Object> make_quick_work(Runtime& runtime) {
    auto object = std::make_shared<Object>("MQuickWork");
    Object& o = *object;
    // One view is shared by all the lambdas below and lives as long as one of them does. It refers
    // to the runtime, which has to outlive the object.
    const auto view = std::make_shared<const QuickView>(runtime);

    for (const QuickValue& v : QuickWork::defaults()) {
        // Each lambda captures its own copy of the name, so none depends on the loop variable.
        const std::string name = v.name;
        // The medal times are given as formatted text and have no setter, while the other values
        // read and write as integers.
        if (name == "goldTime" || name == "silverTime" || name == "bronzeTime") {
            o.property(name, [view, name] { return Value::string(time_of(view->runtime(), view->work().get(name))); });
            continue;
        }
        o.property(
            name, [view, name] { return Value::of_int(view->work().get(name)); },
            [view, name](const Value& value) { view->work().set(name, written_integer(value)); });
    }
    o.property(
        "selectedCommand", [view] { return Value::string(view->work().command); },
        [view](const Value& value) {
            // Nil is treated as an empty text here, so it goes through the same test as an unknown
            // name and selects COMMAND_NOTHING unless the list holds an empty name.
            const std::string text = value.kind == Kind::nil ? std::string() : value.to_string();
            const std::vector<std::string>& names = QuickWork::command_names();
            const bool known = std::find(names.begin(), names.end(), text) != names.end();
            view->work().command = known ? text : std::string("COMMAND_NOTHING");
        });
    o.property(
        "raceLabel", [view] { return Value::string(view->work().event); },
        [view](const Value& value) {
            // A bounded copy: a text keeps its first 63 characters without being copied whole.
            view->work().event = value.kind == Kind::text ? value.as_string().substr(0, kRaceLabelChars)
                                                          : value.to_string().substr(0, kRaceLabelChars);
        });
    o.property("courseLabel", [view] { return Value::string(view->work().course); });
    // Script names count from 1 and rows from 0, so grid1CarName reads row 0. A grid place beyond
    // the rows gives an empty text.
    for (std::int32_t n = 1; n <= 6; ++n)
        o.property("grid" + std::to_string(n) + "CarName",
                   [view, n] { return view->car_name(view->row_at(n - 1), "short_name_no_year"); });
    o.property("licenseCarName", [view] {
        const std::vector<QuickRow>& rows = view->work().rows;
        // This is the first row's stored label itself, not a name looked up through a car object.
        return Value::string(rows.empty() ? std::string() : rows.front().name);
    });

    o.method("getGridCarName",
             [view](script::Vm&, const Value&, Args a) { return view->car_name(view->row(a), "short_name"); });
    o.method("getColorChipInfo", [view](script::Vm&, const Value&, Args a) { return view->chips(view->row(a)); });
    o.method("getPower", [view](script::Vm&, const Value&, Args a) {
        // The power comes from the row's `standing` field, which championship booking also fills
        // with a car's points total. The weight below shares `value` with the points of one race
        // in the same way.
        return Value::of_int(view->figure(view->row(a), &QuickRow::standing, &StockFigures::power));
    });
    o.method("getWeight", [view](script::Vm&, const Value&, Args a) {
        return Value::of_int(view->figure(view->row(a), &QuickRow::value, &StockFigures::weight));
    });
    o.method("getTireType", [view](script::Vm&, const Value&, Args a) {
        // The returned copy is a temporary, and binding it to a const reference keeps it alive to
        // the end of the lambda.
        const std::optional<QuickRow>& r = view->row(a);
        return Value::of_int(r ? r->tire : 0);
    });
    o.method("getGridTime", [view](script::Vm&, const Value&, Args a) {
        const std::optional<QuickRow>& r = view->row(a);
        // No row yields the no-time value rather than 0, which would read as a real time.
        return Value::of_int(r ? r->time : kNone);
    });
    o.method("getCatPs", [view](script::Vm&, const Value&, Args a) { return view->player_car("getCatPs", a); });
    o.method("getCatTq", [view](script::Vm&, const Value&, Args a) { return view->player_car("getCatTq", a); });
    return object;
}

} // namespace

void install_race_natives(Runtime& runtime, const std::shared_ptr<script::Module>& module) {
    const std::shared_ptr<script::Module> cls = make_class(*module, "MQuickWork");
    Runtime* rt = &runtime;
    // Each construction in script makes a new object, yet all of them reach the same record
    // through the runtime.
    cls->constructor = [rt](script::Vm&, Args) { return make_quick_work(*rt)->as_value(); };
}

} // namespace kelv::menu
