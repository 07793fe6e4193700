/*
 * Builds the Parts and Settings pages of one garage slot. Both read a list from the `GarageEngine`
 * and turn it into rows whose callbacks hold copies of the ids and limits and a reference to the
 * engine, which must therefore outlive the rows. Callbacks set directly on a row, and those of the
 * popups they open, call `edited()` after a change, while the ones passed to `choice` do not.
 */
#include "game/screens/save_editor/editor_sheet.h"
#include "game/screens/save_editor/garage_tabs.h"

#include <algorithm>

namespace kelv {

namespace {

using Editor = menu::SaveEditor;

// Works on a copy with another value, so the limits in a row's hint are written by the same rules
// as its current value.
std::string setting_at(const Editor::Setting& setting, std::int32_t value) {
    Editor::Setting s = setting;
    s.value = value;
    return Editor::setting_text(s);
}

// `names` and `ids` run in parallel: a row or popup answers with a position, and `ids` turns it
// into the option's number, which need not equal the position.
void part_row(EditorSheet& screen, GarageEngine& g, int slot, const Editor::PartKind& kind) {
    std::vector<std::string> names;
    std::vector<std::int32_t> ids;
    names.reserve(kind.options.size());
    ids.reserve(kind.options.size());
    std::size_t owned = 0;
    for (const Editor::PartOption& o : kind.options) {
        names.push_back(o.label);
        ids.push_back(o.option);
        if (o.owned) ++owned;
    }
    const std::int32_t k = kind.kind;
    const std::string hint = kind.staged ? std::string()
                                         : "A part that is fitted is in stock from then on. In stock: " +
                                               std::to_string(owned) + " of " + std::to_string(ids.size()) + ".";
    EditorSheet* s = &screen;
    Row& r = screen.choice(
        kind.label, names, kind.fitted_index,
        [&g, slot, k, ids](int i) { g.fit_part(slot, k, ids[static_cast<std::size_t>(i)]); }, hint);
    std::vector<ChoicePopup::Item> items;
    items.reserve(kind.options.size());
    for (const Editor::PartOption& o : kind.options) {
        // A fitted option is noted as such even when it is also owned. Staged kinds show no stock,
        // because stock is not offered for them.
        const char* note = o.fitted ? (kind.staged ? "now" : "fitted")
                                    : kind.staged ? ""
                                    : o.owned     ? "in stock"
                                                  : "not in stock";
        items.push_back({.label = o.label, .note = note, .marked = o.fitted});
    }
    // `items` is passed on without a move, so the row can open its popup again with a full list.
    r.open = [s, &g, slot, k, ids, items = std::move(items), title = kind.label, at = kind.fitted_index]() mutable {
        s->choice_popup.open(title, items, at, [s, &g, slot, k, ids](int i) {
            if (i < 0 || static_cast<std::size_t>(i) >= ids.size()) return;
            g.fit_part(slot, k, ids[static_cast<std::size_t>(i)]);
            s->edited();
        });
    };
    // Staged kinds stop here and get no Square action.
    if (kind.staged) return;
    const bool all = owned == ids.size();
    // Square switches between two states. If one option or more is missing, every id is put in
    // stock; if all are owned, those above 0 are taken out again. With ids 0, 1 and 2 all owned, 1
    // and 2 go and 0 is left alone.
    r.extra = [s, &g, slot, k, ids, all] {
        for (const std::int32_t id : ids)
            if (!all || id > 0) g.own_part(slot, k, id, !all);
        s->edited();
    };
    r.extra_hint = all ? "{Square}: have only the fitted one" : "{Square}: have them all";
}

void setting_row(EditorSheet& screen, GarageEngine& g, int slot, const Editor::Setting& setting) {
    const long long lo = setting.min;
    // Keeps the upper limit from falling below the lower one, which `std::clamp` requires. Limits
    // of 5 and 3 pin the setting at 5.
    const long long hi = std::max<long long>(setting.min, setting.max);
    Row& r = screen.info(setting.label, Editor::setting_text(setting),
                         setting_at(setting, setting.min) + " to " + setting_at(setting, setting.max));
    r.kind = RowKind::number;
    EditorSheet* s = &screen;
    // A range of 0 to 400 moves by 1, a range of 0 to 1,000 by 10.
    const long long step = hi - lo <= 400 ? 1 : 10;
    r.adjust = [s, &g, slot, setting, lo, hi, step](int d) {
        // The last step is cut short at the limit: 995 in a range up to 1,000 goes to 1,000, not
        // 1,005.
        const long long next = std::clamp<long long>(setting.value + static_cast<long long>(d) * step, lo, hi);
        // At a limit nothing changes, so the save is not marked as changed.
        if (next == setting.value) return;
        g.set_setting(slot, setting, static_cast<std::int32_t>(next));
        s->edited();
    };
    const long long offset = setting.offset;
    // Settings with decimals, or whose lowest shown number is negative, can only be stepped. A
    // minimum of -10 with an offset of 10 starts at 0 and still gets the popup.
    if (setting.decimals != 0 || lo + offset < 0) return;
    r.open = [s, &g, slot, setting, lo, hi, offset] {
        NumberPopup& p = s->number_popup;
        p.title = setting.label;
        p.min = lo + offset;
        p.max = hi + offset;
        p.value = setting.value + offset;
        p.time = false;
        p.cursor = NumberPopup::kOk;
        // The popup is shared by the screen's rows, so digits left from an earlier use are
        // dropped.
        p.typed.clear();
        p.on_done = [s, &g, slot, setting, lo, hi, offset](long long v) {
            // The popup works in shown numbers and the engine in stored ones: with an offset of
            // 10, a typed 25 is stored as 15.
            const long long stored = std::clamp(v - offset, lo, hi);
            if (stored == setting.value) return;
            g.set_setting(slot, setting, static_cast<std::int32_t>(stored));
            s->edited();
        };
        p.shown = true;
    };
}

} // namespace

void build_parts(EditorSheet& screen, int slot) {
    GarageEngine& g = garage_of(screen);
    EditorSheet* s = &screen;
    Row& all = screen.link("Have every part", "",
                           "Every part this car can take is in stock. Work on the engine and the body is not done by it.",
                           [s, &g, slot] {
                               g.own_all_parts(slot);
                               s->edited();
                           });
    all.verb = "choose";
    bool work = false;
    for (const Editor::PartKind& kind : g.parts(slot)) {
        // The heading appears once, before the first staged kind. Kinds keep the engine's order,
        // so whatever follows stands under it.
        if (kind.staged && !work) {
            screen.heading("Work that is not undone in the game");
            work = true;
        }
        part_row(screen, g, slot, kind);
    }
}

void build_settings(EditorSheet& screen, int slot) {
    GarageEngine& g = garage_of(screen);
    const std::vector<Editor::Setting> list = g.settings(slot);
    if (list.empty()) {
        screen.info("The fitted parts have nothing to set", "", "");
        return;
    }
    std::string group;
    for (const Editor::Setting& setting : list) {
        // Headings follow changes of the label, so the settings of a group have to be adjacent in
        // the list to share one. Settings with an empty label at the start get none.
        if (setting.group_label != group) {
            group = setting.group_label;
            screen.heading(group);
        }
        setting_row(screen, g, slot, setting);
    }
}

} // namespace kelv
