/*
 * Builds the Garage tab and carries out the adding and removing of cars. Adding runs through a
 * chain of popups, from `pick_maker` to `pick_car` to `pick_paint`, and the game changes only in
 * `add` at its end, so leaving earlier alters nothing. Removing asks a question first. The
 * callbacks keep the screen's address with a slot number, a car code or a list of codes, not a
 * reference to a garage entry, because the garage can change before they run.
 */
#include "game/screens/save_editor/editor_sheet.h"
#include "game/screens/save_editor/garage_tabs.h"
#include "game/session/game_state.h"

#include <algorithm>
#include <map>

namespace kelv {

namespace {

using Editor = menu::SaveEditor;

// The sign is tested before the cast and the size before the index, so a slot of -1 or one past
// the end gives false instead of a read outside the garage.
bool in_use(const menu::GameState& game, int slot) {
    return slot >= 0 && static_cast<std::size_t>(slot) < game.garage.size() &&
           game.garage[static_cast<std::size_t>(slot)].used == 1;
}

// A free or impossible slot gives an empty code, which spares `open_car` and `remove_car` a check
// of their own.
std::string slot_code(const menu::GameState& game, int slot) {
    return in_use(game, slot) ? game.garage[static_cast<std::size_t>(slot)].label : std::string();
}

// The position inside `count` paints, or -1.
int paint_in(std::int32_t position, std::size_t count) {
    // With 3 paints, position 2 stays 2, while 3 and -1 both become -1.
    return position >= 0 && static_cast<std::size_t>(position) < count ? position : -1;
}

// Indexes the garage without a check, so callers must have made sure that the slot exists and is
// used.
void car_row(EditorSheet& screen, GarageEngine& g, const menu::GameState& game, int slot) {
    const menu::GarageEntry& entry = game.garage[static_cast<std::size_t>(slot)];
    const std::vector<Editor::Paint> paints = g.paints(entry.label);
    // A stored paint outside the car's list gives -1, and the row then has neither a paint name
    // nor a swatch.
    const int paint = paint_in(g.car_paint(slot), paints.size());
    std::string hint;
    if (paint >= 0) hint = paints[static_cast<std::size_t>(paint)].name + ". ";
    // The day is stored as an absolute number: 2,453,462 less `kDayZero` is shown as Day 1.
    // Widening to `long long` first keeps the subtraction from overflowing.
    hint += with_commas(g.odometer(slot)) + " " + g.distance_unit() + ". Got on day " +
            with_commas(static_cast<long long>(entry.obtained_day) - kDayZero) + ".";
    EditorSheet* s = &screen;
    Row& r = screen.link(g.car_name(entry.label), car_figures(screen, slot), std::move(hint),
                         [s, slot] { open_car(*s, slot); });
    if (paint >= 0) {
        const Editor::Paint& p = paints[static_cast<std::size_t>(paint)];
        r.has_swatch = true;
        r.swatch = {p.red, p.green, p.blue};
    }
    r.picture = entry.label;
    // Only opens the question; the car goes when that is answered with "Remove it".
    r.extra = [s, slot] { remove_car(*s, slot); };
    r.extra_hint = "{Square}: remove";
}

void add(EditorSheet& screen, const std::string& code, int paint) {
    const std::int32_t slot = garage_of(screen).add_car(code, paint);
    // Nothing was changed in this case, so `edited()` is skipped and the save is not marked as
    // changed.
    if (slot < 0) {
        screen.status = "The garage is full.";
        screen.status_is_error = true;
        return;
    }
    // The change is reported before the new car's page is pushed on top of the page the picker was
    // opened from.
    screen.edited();
    open_car(screen, slot);
}

} // namespace

// A figure of zero is left out along with its unit. Power 280 in "hp" and weight 1260 give "280
// hp, 1,260 kg"; with power 0 the text is just "1,260 kg".
std::string car_figures(EditorSheet& screen, int slot) {
    const Editor::Figures f = garage_of(screen).figures(slot);
    std::string text;
    if (f.power != 0) text = std::to_string(f.power) + " " + f.power_unit;
    if (f.weight != 0) text += (text.empty() ? "" : ", ") + with_commas(f.weight) + " kg";
    return text;
}

void build_garage(EditorSheet& screen) {
    GarageEngine& g = garage_of(screen);
    const menu::GameState& game = game_of(screen);
    EditorSheet* s = &screen;
    const std::int32_t count = game.garage_count();
    Row& add_row = screen.link("Add a car", times(count, "car", "cars") + " of 1,000",
                               "Any car of the game, new, in the paint you choose. It can also be driven in Arcade mode.",
                               [s] { pick_maker(*s); });
    // At 1,000 cars the row is greyed; `add` still handles a refusal by the engine.
    add_row.enabled = count < kGarageSlots;
    const std::int32_t riding = game.current_car;
    // A negative `current_car` means that no car is being driven, and the heading is then left
    // out.
    if (riding >= 0) {
        screen.heading("Your car now");
        if (in_use(game, riding)) car_row(screen, g, game, riding);
    }
    screen.heading("The garage");
    if (count == 0) screen.info("No cars", "", "This saved game has no cars yet. Add one above.");
    // Capped at the largest `int`, so that the loop counter below cannot overflow.
    const int n = static_cast<int>(std::min<std::size_t>(game.garage.size(), 0x7fffffff));
    // The current car already has its row above and is skipped here, as are free slots.
    for (int slot = 0; slot < n; ++slot)
        if (slot != riding && game.garage[static_cast<std::size_t>(slot)].used == 1) car_row(screen, g, game, slot);
}

void pick_maker(EditorSheet& screen) {
    const std::vector<Editor::CarKind>& kinds = garage_of(screen).car_kinds();
    // The map both counts the cars of each maker and puts the makers in alphabetical order.
    std::map<std::string, long long> makers;
    for (const Editor::CarKind& k : kinds) ++makers[k.maker];
    std::vector<ChoicePopup::Item> items;
    std::vector<std::string> keys;
    items.reserve(makers.size() + 1);
    keys.reserve(makers.size() + 1);
    items.push_back({.label = "Every maker", .note = with_commas(static_cast<long long>(kinds.size()))});
    // The empty key stands beside "Every maker", and `pick_car` reads it as no filter. `items` and
    // `keys` must be filled in step, since the popup answers with a position.
    keys.emplace_back();
    for (const auto& [maker, n] : makers) {
        items.push_back({.label = maker, .note = with_commas(n)});
        keys.push_back(maker);
    }
    EditorSheet* s = &screen;
    screen.choice_popup.open("Add a car: whose?", std::move(items), 0, [s, keys = std::move(keys)](int i) {
        if (i >= 0 && static_cast<std::size_t>(i) < keys.size()) pick_car(*s, keys[static_cast<std::size_t>(i)]);
    });
}

void pick_car(EditorSheet& screen, const std::string& maker) {
    const std::vector<Editor::CarKind>& kinds = garage_of(screen).car_kinds();
    // Pointers into the engine's list, used only until this function returns; the popup's callback
    // gets copies of the codes instead.
    std::vector<const Editor::CarKind*> picked;
    picked.reserve(kinds.size());
    for (const Editor::CarKind& k : kinds)
        if (maker.empty() || k.maker == maker) picked.push_back(&k);
    // Orders by maker, then year, then name. The sort is stable, so cars equal in all three keep
    // the engine's order.
    std::stable_sort(picked.begin(), picked.end(), [](const Editor::CarKind* a, const Editor::CarKind* b) {
        if (int c = a->maker.compare(b->maker); c != 0) return c < 0;
        if (a->year != b->year) return a->year < b->year;
        return a->name < b->name;
    });
    std::vector<ChoicePopup::Item> items;
    std::vector<std::string> codes;
    items.reserve(picked.size());
    codes.reserve(picked.size());
    for (const Editor::CarKind* k : picked) {
        // A price of 0 leaves the note empty rather than showing a price of nothing.
        items.push_back({.label = k->name,
                         .note = k->price != 0 ? credits(static_cast<long long>(k->price)) : std::string(),
                         .picture = k->code});
        codes.push_back(k->code);
    }
    EditorSheet* s = &screen;
    screen.choice_popup.open("Add a car: which?", std::move(items), 0, [s, codes = std::move(codes)](int i) {
        if (i < 0 || static_cast<std::size_t>(i) >= codes.size()) return;
        // Copied out because `pick_paint` reopens the same `choice_popup`, which may replace this
        // callback and the `codes` it holds while the code is still needed.
        const std::string code = codes[static_cast<std::size_t>(i)];
        pick_paint(*s, code, 0, "Add it in which paint?", [s, code](int paint) { add(*s, code, paint); });
    });
}

void pick_paint(EditorSheet& screen, const std::string& code, int selected, const std::string& title,
                std::function<void(int)> chosen) {
    const std::vector<Editor::Paint> paints = garage_of(screen).paints(code);
    // There is nothing to choose between with one paint or none, so position 0 is taken and the
    // car is added straight away.
    if (paints.size() < 2) {
        if (chosen) chosen(0);
        return;
    }
    std::vector<ChoicePopup::Item> items;
    items.reserve(paints.size());
    for (const Editor::Paint& p : paints)
        items.push_back({.label = p.name.empty() ? std::string("Paint") : p.name,
                         .swatch = true,
                         .color = {p.red, p.green, p.blue},
                         .picture = code});
    // An unknown current paint marks no item, and the popup then starts at the first one.
    const int at = paint_in(selected, paints.size());
    if (at >= 0) items[static_cast<std::size_t>(at)].marked = true;
    screen.choice_popup.open(title, std::move(items), std::max(at, 0), std::move(chosen));
}

void open_car(EditorSheet& screen, int slot) {
    const std::string code = slot_code(game_of(screen), slot);
    const std::string name = garage_of(screen).car_name(code);
    EditorSheet* s = &screen;
    // The page keeps just the slot, so each rebuild reads the car afresh.
    screen.push(name, [s, slot] { build_car(*s, slot); });
    // `back()` is the page just pushed, so this has to come after `push`.
    screen.pages.back().picture = code;
}

void remove_car(EditorSheet& screen, int slot) {
    const menu::GameState& game = game_of(screen);
    std::string text = "Remove the " + garage_of(screen).car_name(slot_code(game, slot)) + " from the garage?";
    if (slot == game.current_car) text += " It is your car now.";
    EditorSheet* s = &screen;
    QuestionPopup& q = screen.question_popup;
    q.text = std::move(text);
    q.buttons = {{"Remove it",
                  [s, slot] {
                      garage_of(*s).remove_car(slot);
                      // Asked from the car's own page there are two pages or more, and that page
                      // goes because its car is gone. Asked from the garage list there is one
                      // page, which stays. The pop comes before `edited()`, so that the page
                      // rebuilt is not the removed car's.
                      if (s->pages.size() >= 2) s->pages.pop_back();
                      s->edited();
                  }},
                 {"Keep it", {}}};
    q.selected = 0;
    q.shown = true;
}

} // namespace kelv
