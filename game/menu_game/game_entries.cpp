/*
 * Binds the game object's members for race entries, the music list, the battle settings and the
 * options. Entry cars live in the state's race request: setEntryCarCode sends the code through
 * translate, which splits an enemy label into a plain car and the label itself, and
 * getEntryCarCode prefers the label, so scripts read back what they set. The settings members
 * answer arrays whose positions carry the meaning, so their order has to stay fixed for the
 * scripts. The closures hold raw pointers to the natives and the state, which must outlive the
 * game object.
 */
#include "engine/base/bytes.h"
#include "game/menu/object.h"
#include "game/menu/runtime.h"
#include "game/menu/script_args.h"
#include "game/menu_game/game_natives.h"
#include "game/menu_game/game_object.h"
#include "game/menu_game/option_object.h"
#include "game/menu_online/battle_rules.h"
#include "game/session/game_settings.h"
#include "game/session/game_state.h"
#include "game/sound/music_index.h"


namespace kelv::menu {

namespace {

using script::Kind;
using script::Value;
using Args = std::span<const Value>;

// An ENEMY_CARS label stands for the GENERIC_CAR label its row starts with; answers the code
// to store and the label it was given as (empty for a plain car).
std::pair<std::string, std::string> translate(GameNatives& natives, std::string code) {
    Database& database = *natives.database;
    if (code.empty() || !database.get(natives.config)) return {std::move(code), {}};
    const db::Labels* cars = database.labels_of(kKindCar);
    // Plain cars are tested first, so a code found under both kinds is taken as a plain car and
    // gets no enemy label.
    if (cars && cars->id(code)) return {std::move(code), {}};
    const db::Labels* enemies = database.labels_of(kKindEnemyCars);
    if (!enemies || !enemies->id(code) || !cars) return {std::move(code), {}};
    const auto row = database.row("ENEMY_CARS", code);
    // The next step reads a 32-bit number from the start of the row, so a shorter row leaves the
    // code untranslated.
    if (!row || row->size() < 4) return {std::move(code), {}};
    const std::string* base = cars->label(torv::ByteView(*row).u32(0));
    if (!base) return {std::move(code), {}};
    // For an enemy code E whose row starts with the id of car C, this answers C as the code to
    // store and E as the label.
    return {*base, std::move(code)};
}

// Rows (title, artist, further text, n) of the "racing" group of the first index that
// serves.
Value music_list(GameNatives& natives) {
    std::vector<Value> rows;
    Runtime& rt = *natives.runtime;
    const int racing = sound::stream_group("racing");
    // The region's own index is tried first and the "us" one after it. A file that is absent,
    // cannot be read or parsed, or has too few groups passes the turn on; if neither serves, the
    // list is empty.
    for (const std::string& path : {"bgm/" + natives.config.region + "/ads.inf", std::string("bgm/us/ads.inf")}) {
        std::optional<std::vector<std::uint8_t>> bytes;
        try {
            if (rt.read_file()) bytes = rt.read_file()(path);
        } catch (const std::exception&) {
            continue;
        }
        if (!bytes) continue;
        sound::MusicIndex index;
        try {
            index = sound::MusicIndex::parse(*bytes);
        } catch (const std::exception&) {
            continue;
        }
        // A negative group number turns into a huge one in the cast, so this test refuses it along
        // with numbers past the end.
        if (static_cast<std::size_t>(racing) >= index.groups.size()) continue;
        auto& group = index.groups[static_cast<std::size_t>(racing)];
        rows.reserve(group.size());
        for (sound::MusicRecord& record : group) {
            // Taken before the row is added, so it is the row's own position, counted from 0.
            const auto n = static_cast<std::int32_t>(rows.size());
            // Moved in, not copied from an initializer list: no reference count traffic.
            std::vector<Value> row;
            row.reserve(4);
            row.push_back(Value::string(std::move(record.text3)));
            row.push_back(Value::string(std::move(record.text4)));
            row.push_back(Value::string(std::move(record.text5)));
            row.push_back(Value::of_int(n));
            rows.push_back(Value::array(std::move(row)));
        }
        // The first index with the group ends the search, even when that group is empty, so rows
        // of two files are never mixed.
        break;
    }
    return Value::array(std::move(rows));
}

} // namespace

void bind_entry_cars(GameNatives& natives, Object& game) {
    RaceRequest* r = &natives.runtime->state().race_request;
    GameNatives* n = &natives;
    game.method("getEntryCarCode", [r](script::Vm&, const Value&, Args a) {
        // The answer for a bad index or an empty slot has the same two-part shape as a real one,
        // so scripts can take it apart without a test.
        const Value none = Value::array({Value(), Value::of_int(0)});
        const std::optional<std::int32_t> index = a.empty() ? std::nullopt : args::integer_of(a[0]);
        if (!index || *index < 0) return none;
        const auto i = static_cast<std::size_t>(*index);
        // Entry 0 is the player's: its car and colour come from car_code and car_color, and only
        // the enemy label is looked up in the entry lists.
        if (i == 0) {
            const bool enemy = !r->entry_enemies.empty() && !r->entry_enemies[0].empty();
            return Value::array(
                {Value::string(enemy ? r->entry_enemies[0] : r->car_code), Value::of_int(r->car_color)});
        }
        if (i >= r->entry_cars.size() || r->entry_cars[i].empty()) return none;
        // The enemy and colour lists may be shorter than the car list, so each is checked by its
        // own size; a missing label means a plain car and a missing colour reads as 0.
        const bool enemy = i < r->entry_enemies.size() && !r->entry_enemies[i].empty();
        const std::int32_t color = i < r->entry_colors.size() ? r->entry_colors[i] : 0;
        return Value::array({Value::string(enemy ? r->entry_enemies[i] : r->entry_cars[i]), Value::of_int(color)});
    });
    game.method("setEntryCarCode", [r, n](script::Vm&, const Value&, Args a) {
        const std::optional<std::int32_t> index = a.empty() ? std::nullopt : args::integer_of(a[0]);
        // The upper bound keeps a script's index within the entries that set_entry is meant to
        // hold; a call outside it changes nothing.
        if (!index || *index < 0 || *index > kMaxEntryIndex) return Value();
        // A missing or nil code becomes empty text, which translate hands back unchanged with no
        // enemy label.
        std::string code = a.size() < 2 || a[1].kind == Kind::nil ? std::string() : a[1].to_string();
        auto [stored, enemy] = translate(*n, std::move(code));
        r->set_entry(*index, stored, args::integer(a, 2, 0), enemy);
        return Value();
    });
}

void bind_music_and_options(GameNatives& natives, Object& game) {
    GameNatives* n = &natives;
    GameState* s = &natives.runtime->state();
    game.method("getAllMusicList", [n](script::Vm&, const Value&, Args) { return music_list(*n); });
    game.method("getBattleSettingRace", [s](script::Vm&, const Value&, Args) {
        const BattleRules rules = rules_from_options(*s);
        return Value::array({Value::of_int(rules.laps), Value::of_int(rules.handicap), Value::of_int(rules.boost),
                             Value::of_int(rules.tire_damage), Value::of_int(rules.heavy),
                             Value::of_int(rules.penalty)});
    });
    game.method("getBattleSettingEntry", [s](script::Vm&, const Value&, Args) {
        const GameSettings settings = settings_from(s->options);
        const RaceRequest& r = s->race_request;
        const std::int32_t view = settings.view_type == "OVERLOOK" ? 2 : settings.view_type == "BONNET" ? 1 : 0;
        // Mixes two sources: the view, steering and map values come from the option texts, the
        // others from the race request. The first value is manual turned round, so 1 stands for
        // manual being 0.
        return Value::array({Value::of_int(r.manual == 0 ? 1 : 0), Value::of_int(r.assist_asm),
                             Value::of_int(r.assist_tcs), Value::of_int(r.vibration),
                             Value::of_int(settings.active_steering ? 1 : 0), Value::of_int(r.tire_idx),
                             Value::of_int(view), Value::of_int(settings.display_map ? 1 : 0)});
    });
    // No setter is given, and each read runs make_option again. Scripts hand options back through
    // setOption, which does nothing when called without an argument.
    game.property("option", [n] { return n->make_option(); });
    game.method("getOption", [n](script::Vm&, const Value&, Args) { return copy_option(*n); });
    game.method("setOption", [n](script::Vm&, const Value&, Args a) {
        if (!a.empty()) commit_option(*n, a[0]);
        return Value();
    });
}

} // namespace kelv::menu
