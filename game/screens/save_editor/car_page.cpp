/*
 * Builds the page of one garage car as rows on an EditorSheet, reading from the garage engine and
 * the open save. Each row carries a callback that writes its value back by slot number, so the
 * callbacks hold good only while that slot still means the same car. Number and choice callbacks
 * just write, while paint, wheel, wing and "Drive this one" also call edited() after the write.
 * Parts and settings are pages of their own, pushed from here and built by their own functions.
 */
#include "game/screens/save_editor/editor_sheet.h"
#include "game/screens/save_editor/garage_tabs.h"
#include "game/session/game_state.h"

#include <algorithm>

namespace kelv {

namespace {

using Editor = menu::SaveEditor;

std::string condition(long long v, const char* zero, const char* after) {
    return v == 0 ? std::string(zero) : std::to_string(v) + " %" + after;
}

// The picture is set on pages.back(), so it has to follow the push directly; before it, the page
// underneath would get the picture.
void push_with_picture(EditorSheet& screen, std::string title, std::function<void()> build,
                       const std::string& code) {
    screen.push(std::move(title), std::move(build));
    screen.pages.back().picture = code;
}

} // namespace

// An empty code means nothing is fitted and gives `none`. A code that is not in the list is
// returned as it is, so the row still shows what the save holds.
std::string extra_name(const std::vector<Editor::Extra>& list, const std::string& code, const char* none) {
    if (code.empty()) return none;
    for (const Editor::Extra& e : list)
        if (e.label == code) return e.name;
    return code;
}

// Opens a popup with `none` as row 0 and the list after it. `items` and `codes` grow in step, so
// the popup's index finds the code directly: row 0 hands an empty string to `chosen`, row 3 the
// label of list[2]. edited() follows the callback, so callers need not call it.
void pick_extra(EditorSheet& screen, const std::string& title, const std::vector<Editor::Extra>& list,
                const std::string& current, const char* none, std::function<void(const std::string&)> chosen) {
    std::vector<ChoicePopup::Item> items;
    std::vector<std::string> codes;
    items.reserve(list.size() + 1);
    codes.reserve(list.size() + 1);
    items.push_back({.label = none});
    codes.emplace_back();
    int selected = 0;
    for (const Editor::Extra& e : list) {
        // Taken before the push, items.size() is the index this entry is about to get: a match on
        // the second entry gives 2. The test for 0 keeps the first match if labels repeat; without
        // a match row 0 stays selected.
        if (selected == 0 && !current.empty() && e.label == current) selected = static_cast<int>(items.size());
        items.push_back({.label = e.name});
        codes.push_back(e.label);
    }
    items[static_cast<std::size_t>(selected)].marked = true;
    EditorSheet* s = &screen;
    screen.choice_popup.open(title, std::move(items), selected,
                             [s, codes = std::move(codes), chosen = std::move(chosen)](int i) {
                                 if (i < 0 || static_cast<std::size_t>(i) >= codes.size()) return;
                                 if (chosen) chosen(codes[static_cast<std::size_t>(i)]);
                                 s->edited();
                             });
}

// Adds no rows at all for a slot outside the garage or one not in use. The range test must come
// first, since the entry is read right after it.
void build_car(EditorSheet& screen, int slot) {
    GarageEngine& g = garage_of(screen);
    const menu::GameState& game = game_of(screen);
    if (slot < 0 || static_cast<std::size_t>(slot) >= game.garage.size()) return;
    const menu::GarageEntry& entry = game.garage[static_cast<std::size_t>(slot)];
    if (entry.used != 1) return;
    const std::string code = entry.label;
    EditorSheet* s = &screen;

    screen.info(g.car_name(code), car_figures(screen, slot), "");
    if (slot == game.current_car) {
        screen.info("Your car now", "This one", "");
    } else {
        Row& r = screen.link("Your car now", "Drive this one", "It becomes the car you are driving.", [s, &g, slot] {
            g.set_active(slot);
            s->edited();
        });
        r.verb = "choose";
    }
    const std::vector<Editor::Paint> paints = g.paints(code);
    if (!paints.empty()) {
        // The index can lie outside the paints of this car. The row then shows "-" without a
        // swatch, but can still be changed.
        const std::int32_t at = g.car_paint(slot);
        const bool inside = at >= 0 && static_cast<std::size_t>(at) < paints.size();
        Row& r = screen.info("Paint", inside ? paints[static_cast<std::size_t>(at)].name : std::string("-"), "");
        // Starts as an information row and is turned into a choice by hand, because it needs both:
        // Left/Right through `adjust` and a list through `open`. With a single paint it is
        // disabled.
        r.kind = RowKind::choice;
        if (inside) {
            const Editor::Paint& p = paints[static_cast<std::size_t>(at)];
            r.has_swatch = true;
            r.swatch = {p.red, p.green, p.blue};
        }
        r.enabled = paints.size() >= 2;
        const long long n = static_cast<long long>(paints.size());
        // `at` is the paint from when the page was built, so each step counts from that one. With
        // 5 paints, a step of -1 from paint 0 gives -1, then 4 after adding n; the second
        // remainder brings sums of n or more back into range.
        r.adjust = [s, &g, slot, at, n](int d) {
            // The engine wraps too; this keeps the sum inside the int range.
            const long long next = ((static_cast<long long>(at) % n + d) % n + n) % n;
            g.set_car_paint(slot, static_cast<std::int32_t>(next));
            s->edited();
        };
        r.open = [s, &g, slot, at, code] {
            pick_paint(*s, code, at, "Paint", [s, &g, slot](int p) {
                g.set_car_paint(slot, p);
                s->edited();
            });
        };
    }
    const std::string unit = g.distance_unit();
    screen.number(
        "Odometer", g.odometer(slot), 0, g.max_odometer(), 1'000,
        [&g, slot](long long v) { g.set_odometer(slot, static_cast<std::uint32_t>(v)); }, "",
        [unit](long long v) { return with_commas(v) + " " + unit; });
    // A save whose current day lies before the first day gets a row that cannot change.
    const long long today = std::max<long long>(static_cast<long long>(game.day) - kDayZero, 1);
    // The row counts days from 1 while the setter counts from 0, hence v - 1: day 1 is passed as
    // 0.
    screen.number(
        "Got on day", static_cast<long long>(entry.obtained_day) - kDayZero, 1, today, 1,
        [&g, slot](long long v) { g.set_got_on_day(slot, static_cast<std::int32_t>(v - 1)); }, "");

    screen.heading("Condition");
    if (g.no_wear(slot)) {
        screen.info("This car does not wear", "", "");
    } else {
        // The position is cast straight to Editor::Engine and back, so the texts must stay in the
        // order of its enumerators.
        screen.choice("Engine", {"New, not run in", "Run in", "Worn out"}, static_cast<int>(g.engine(slot)),
                      [&g, slot](int pos) { g.set_engine(slot, static_cast<Editor::Engine>(pos)); }, "");
        screen.number(
            "Oil", g.oil_used(slot), 0, 100, 5,
            [&g, slot](long long v) { g.set_oil_used(slot, static_cast<std::int32_t>(v)); }, "",
            [](long long v) { return condition(v, "Fresh", " used"); });
        screen.number(
            "Body stiffness", g.body_worn(slot), 0, 100, 5,
            [&g, slot](long long v) { g.set_body_worn(slot, static_cast<std::int32_t>(v)); }, "",
            [](long long v) { return condition(v, "As new", " worn"); });
    }
    screen.number(
        "Dirt", g.dirt(slot), 0, 100, 10, [&g, slot](long long v) { g.set_dirt(slot, static_cast<std::int32_t>(v)); },
        "", [](long long v) { return condition(v, "Clean", " dirty"); });

    screen.heading("Parts and settings");
    screen.choice("Settings sheet", {"Set A", "Set B", "Set C"}, g.sheet(slot),
                  [&g, slot](int pos) { g.set_sheet(slot, pos); },
                  "The parts fitted and the settings below are this sheet's.");
    screen.link("Parts", "", "What is fitted and what the car has in stock.",
                [s, slot, code] { push_with_picture(*s, "Parts", [s, slot] { build_parts(*s, slot); }, code); });
    screen.link("Settings", "", "What the fitted parts let you set.",
                [s, slot, code] { push_with_picture(*s, "Settings", [s, slot] { build_settings(*s, slot); }, code); });
    if (g.wheels_allowed(slot)) {
        // Each wheel has its own code, so the four can differ. `n`, `label` and `current` are
        // captured by value because the callbacks run after the loop has ended.
        for (int n = 0; n < 4; ++n) {
            const char* label = kTires[static_cast<std::size_t>(n)];
            const std::string current = g.wheel(slot, n);
            screen.link(label, extra_name(g.wheels(), current, "The car's own"), "", [s, &g, slot, n, label, current] {
                pick_extra(*s, label, g.wheels(), current, "The car's own",
                           [&g, slot, n](const std::string& c) { g.set_wheel(slot, n, c); });
            });
        }
    }
    if (g.wing_allowed(slot)) {
        const std::string current = g.wing(slot);
        screen.link("Wing", extra_name(g.wings(), current, "None, or the car's own"), "", [s, &g, slot, current] {
            pick_extra(*s, "Wing", g.wings(), current, "None, or the car's own",
                       [&g, slot](const std::string& c) { g.set_wing(slot, c); });
        });
    }
    screen.heading("");
    Row& r = screen.link("Remove this car", "", "", [s, slot] { remove_car(*s, slot); });
    r.verb = "choose";
}

} // namespace kelv
