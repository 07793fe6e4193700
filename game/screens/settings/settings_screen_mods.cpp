// The settings screen's Mods page: the mods list, one mod's own page with its switch, load
// order, folder, removal, makers and cars.

#include "game/screens/settings/settings_screen.h"

#include "engine/base/file.h"
#include "engine/ui/ui.h"
#include "engine/vfs/vfs.h"
#include "game/app/app.h"
#include "game/db/spec_db.h"

#include <SDL3/SDL_dialog.h>

#include <algorithm>
#include <utility>

namespace kelv {

namespace {

// Static because SDL reads the filters while the dialog is open, after the call that showed it has
// returned. The count given to open_file must match these entries.
const SDL_DialogFileFilter kZipFilters[] = {
    {"Mods (.zip)", "zip"},
    {"All files", "*"},
};
// The index is the meaning: 0 is off and 1 is on, as the rows' `enabled ? 1 : 0` and `index == 1`
// rely on.
const std::vector<std::string> kUse = {"Not used", "Used"};
// Counts the warnings after the first, which shares the status's own row.
constexpr std::size_t kMoreWarnings = 3;

std::string titled(const torv::ModInfo& mod) {
    return mod.version.empty() ? mod.name : mod.name + "  " + mod.version;
}

std::string joined(const std::vector<std::string>& texts) {
    std::string out;
    for (const std::string& t : texts) out += (out.empty() ? "" : ", ") + t;
    return out;
}

// The result points into `mods`, so it is good only while the caller holds that list; null when no
// mod has the id.
const torv::ModInfo* find_mod(const std::vector<torv::ModInfo>& mods, std::string_view id) {
    const auto it = std::find_if(mods.begin(), mods.end(), [&](const torv::ModInfo& m) { return m.id == id; });
    return it == mods.end() ? nullptr : &*it;
}

// One row per status of the mod: its label and its error, its replacement or how it is in the
// game, then up to three more warnings as rows of their own. `named` gives a status's label
// and the mod whose definition replaced it (empty for none).
template <class Status, class Named>
void status_rows(PageRows& rows, const std::vector<Status>& statuses, const std::string& mod, const Named& named) {
    for (const Status& s : statuses) {
        if (s.mod != mod) continue;
        auto [label, replaced_by] = named(s);
        // The first that applies wins: an error hides a replacement, and a replacement hides the
        // plain "in the game".
        std::string value = !s.error.empty()        ? s.error
                            : !replaced_by.empty()  ? "replaced by " + replaced_by + "'s"
                            : s.warnings.empty()    ? std::string("in the game")
                                                    : "in the game; " + s.warnings.front();
        rows.info(std::move(label), std::move(value));
        // Starts at 1 because the front warning belongs to the row above. Of five warnings,
        // numbers 1 to 3 get rows here and number 4 is dropped.
        if (s.error.empty())
            for (std::size_t k = 1; k < s.warnings.size() && k <= kMoreWarnings; ++k) rows.info("", s.warnings[k]);
    }
}

} // namespace

// Kinds with a count of zero are left out, so a mod with files and cars but no makers or textures
// lists two parts with one comma.
std::string SettingsScreen::contents(const torv::ModInfo& mod) {
    std::string out;
    const auto add = [&out](std::size_t n, std::string_view singular, std::string_view plural) {
        if (n == 0) return;
        out += (out.empty() ? "" : ", ") + count_text(n, singular, plural);
    };
    add(mod.files.size(), "file", "files");
    add(mod.makers.size(), "maker", "makers");
    add(mod.cars.size(), "car", "cars");
    add(mod.textures.size(), "texture", "textures");
    return out.empty() ? "nothing this game reads" : out;
}

// Takes in mods that are switched off or meant for another disc too, so their places are kept when
// the order changes. Empty without a file system or a list.
std::vector<settings::ModPlace> SettingsScreen::places(App& app) const {
    std::vector<settings::ModPlace> out;
    if (torv::Vfs* vfs = app.vfs())
        if (const auto list = vfs->mods()) {
            out.reserve(list->size());
            for (const torv::ModInfo& m : *list) out.push_back({m.id, m.priority});
        }
    settings::sort_places(out);
    return out;
}

void SettingsScreen::mods(App& app) {
    rows_.action("Install a mod", ".zip, or drop it on the window", "choose the file",
                 [this, &app] { archive_window_.open_file(app, kZipFilters, 2); });
    const std::string folder = app.data_dir() + "mods";
    rows_.action("Mods folder", folder, "open it", [this, &app, folder] { show(app, folder); });
    rows_.choice("Texture packs", {"The game's own textures", "The mods' textures"}, app.video().texture_packs ? 1 : 0,
                 [&app](std::size_t index) {
                     // The whole settings are copied and handed back with one field changed, so
                     // the other video settings stay as they are.
                     settings::Video video = app.video();
                     video.texture_packs = index == 1;
                     app.set_video(video);
                 });
    rows_.action("Save the game's textures", "for making a pack", "save them", [this, &app] { ask_dump(app); });

    torv::Vfs* vfs = app.vfs();
    const auto list = vfs ? vfs->mods() : nullptr;
    if (!list || list->empty()) return;
    rows_.heading("The upper one wins where two change the same file");
    const std::vector<settings::ModPlace> order = places(app);
    for (std::size_t k = 0; k < order.size(); ++k) {
        // The file system lists the mods in load order, the page from the last loaded: the
        // mod at the mirrored place is nearly always the one.
        const std::size_t mirrored = list->size() - 1 - std::min(k, list->size() - 1);
        // The search by id runs only when the mirrored guess misses, as it can when mods share a
        // priority.
        const torv::ModInfo* found =
            (*list)[mirrored].id == order[k].id ? &(*list)[mirrored] : find_mod(*list, order[k].id);
        if (!found) continue;
        const torv::ModInfo& m = *found;
        // The row's callbacks run after this list may have been replaced, so they carry their own
        // copy of the id instead of a reference into it.
        const std::string id = m.id;
        PageRow& row = rows_.choice(titled(m), kUse, m.enabled ? 1 : 0,
                                    [&app, id](std::size_t index) { app.set_mod_enabled(id, index == 1); });
        row.value = (m.for_this_disc ? row.value : std::string("For another disc")) + "   " + contents(m);
        // A mod for another disc cannot be switched here; opening and removing it still work.
        if (!m.for_this_disc) row.step = nullptr;
        row.cross_hint = "open";
        row.on_cross = [this, id] { open_mod(id); };
        row.square_hint = "remove";
        row.on_square = [this, &app, id] { ask_remove(app, id); };
    }
}

// Changes state only: mod() builds the page from selected_mod_ afterwards. The list's focus and
// scroll are kept in saved_cursor_ before the rows change.
void SettingsScreen::open_mod(const std::string& id) {
    selected_mod_ = id;
    message_.clear();
    saved_cursor_ = {rows_.focus, rows_.top};
    first_row_ = true;
}

void SettingsScreen::mod(App& app) {
    torv::Vfs* vfs = app.vfs();
    const auto list = vfs ? vfs->mods() : nullptr;
    const torv::ModInfo* found = list ? find_mod(*list, selected_mod_) : nullptr;
    // The chosen mod can vanish through a removal or a rescan; the list page is then built in the
    // same call, so no empty page appears.
    if (!found) {
        selected_mod_.clear();
        mods(app);
        return;
    }
    const torv::ModInfo& m = *found;
    const std::string id = m.id;
    rows_.heading(titled(m));
    if (m.for_this_disc)
        rows_.choice("In the game", kUse, m.enabled ? 1 : 0,
                     [&app, id](std::size_t index) { app.set_mod_enabled(id, index == 1); });
    else
        rows_.info("For the discs", joined(m.discs));

    const std::vector<settings::ModPlace> order = places(app);
    const auto at = std::find_if(order.begin(), order.end(), [&](const settings::ModPlace& p) { return p.id == id; });
    // Means a row only when `at` is not the end, which is tested before `i` is used.
    const std::size_t i = static_cast<std::size_t>(at - order.begin());
    const auto name_of = [&](const std::string& other) {
        const torv::ModInfo* neighbour = find_mod(*list, other);
        return neighbour ? neighbour->name : other;
    };
    if (at != order.end()) {
        // The first place has no "Move up" and the last no "Move down". The callbacks hold a copy
        // of `order`, so a move applies to the order whose neighbours the row named.
        if (i > 0)
            rows_.action("Move up", "over " + name_of(order[i - 1].id), "move",
                         [this, &app, order, i] { reorder(app, order, i, -1); });
        if (i + 1 < order.size())
            rows_.action("Move down", "under " + name_of(order[i + 1].id), "move",
                         [this, &app, order, i] { reorder(app, order, i, +1); });
    }
    const std::string folder = m.folder;
    rows_.action("Its folder", folder, "open it", [this, &app, folder] { show(app, folder); });
    rows_.action("Remove", "", "remove it", [this, &app, id] { ask_remove(app, id); });
    rows_.info("Holds", contents(m));
    if (!m.author.empty()) rows_.info("By", m.author);
    if (!m.description.empty())
        for (std::string& line : torv::Ui::wrap(m.description, 560)) rows_.info(std::move(line), "");
    // Only then can the car database hold statuses for this mod; otherwise definition_rows gives
    // just the count.
    const bool in_game = m.enabled && m.for_this_disc;
    if (!m.makers.empty()) {
        rows_.heading("Its makers");
        definition_rows(app, m, in_game, true);
    }
    if (!m.cars.empty()) {
        rows_.heading("Its cars");
        definition_rows(app, m, in_game, false);
    }
    if (!m.events.empty() || !m.liveries.empty())
        rows_.info("Events and liveries of mods are not read by this game yet", "");
}

// Serves both headings, with `makers` choosing between them. A single count row with the reason
// appears when the mod is not in the game, the database is absent or the disc is Forelap;
// otherwise there is a block of rows per status.
void SettingsScreen::definition_rows(App& app, const torv::ModInfo& m, bool in_game, bool makers) {
    const std::string count =
        makers ? count_text(m.makers.size(), "maker", "makers") : count_text(m.cars.size(), "car", "cars");
    db::SpecDb* db = in_game ? app.db() : nullptr;
    if (!db) {
        rows_.info(count, in_game ? "the disc's car database is not read" : "not used");
        return;
    }
    if (db->forelap()) {
        rows_.info(count, makers ? "Pistaro 4 Forelap takes no mod makers" : "Pistaro 4 Forelap takes no mod cars");
        return;
    }
    if (makers) {
        if (const db::ModMakers* set = db->mod_makers())
            status_rows(rows_, set->statuses, m.id, [set](const db::ModMakers::Status& s) {
                // The key leads to the definition in force. If its path is not this status's path,
                // another definition took the key, and that one's mod is named as the replacement.
                const db::ModMakerDef* def = set->by_key(s.key);
                return std::pair(s.name.empty() ? s.key : s.name, def && def->path != s.path ? def->mod : std::string());
            });
    } else if (const db::ModCars* set = db->mod_cars()) {
        // Cars report no replacement, so their rows show an error, warnings or "in the game".
        status_rows(rows_, set->statuses, m.id, [](const db::ModCarStatus& s) {
            return std::pair(s.name.empty() ? s.label : s.name, std::string());
        });
    }
}

// Writes the new priorities into the mod.ini of each place move_mod returns. A file that cannot be
// read counts as empty text, and with_priority then starts from nothing.
void SettingsScreen::reorder(App& app, const std::vector<settings::ModPlace>& order, std::size_t index,
                             int direction) {
    for (const settings::ModPlace& place : settings::move_mod(order, index, direction)) {
        const std::string path = app.data_dir() + "mods/" + place.id + "/mod.ini";
        const std::optional<std::vector<std::uint8_t>> bytes = torv::read_host_file(path);
        const std::string text = bytes ? std::string(bytes->begin(), bytes->end()) : std::string();
        const std::string next = settings::with_priority(text, place.priority);
        // The span only views `next`, which has to live until the write returns. A failed write
        // ends the loop: files written before it keep their new priority, and no rescan follows.
        if (!torv::write_host_file(path, std::span(reinterpret_cast<const std::uint8_t*>(next.data()), next.size()))) {
            say("It could not be written: " + path, true);
            return;
        }
    }
    // Once, after the last write, so the scan does not meet a half-changed order.
    app.rescan_mods();
}

void SettingsScreen::ask_remove(App& app, const std::string& id) {
    torv::Vfs* vfs = app.vfs();
    const auto list = vfs ? vfs->mods() : nullptr;
    // Looked up for the name and folder in the question only. The answer comes later, when this
    // pointer may be stale, so the callback goes by its copied id.
    const torv::ModInfo* m = list ? find_mod(*list, id) : nullptr;
    if (!m) return;
    question_.ask("Remove " + m->name + "?",
                  {"Its folder and everything in it is deleted:", torv::Ui::elide(m->folder, 340)}, "Remove", "Keep",
                  [this, &app, id] {
                      std::string error;
                      if (torv::remove_mod_folder(app.data_dir() + "mods", id, &error)) say("Removed.", false);
                      else say(error, true);
                      // Done after a failure as well, so the page leaves the mod and the list is
                      // read again from what is now on the disk.
                      selected_mod_.clear();
                      app.rescan_mods();
                  });
}

} // namespace kelv
