/*
 * Exposes a game state's options to scripts as an object whose properties read and write the
 * state's option map directly. The same builder serves the live state and a detached working copy;
 * the copy's edits reach the live state only through commit_option. Applying on the live object
 * refreshes the monitor block, saves and notifies, while applying on a copy just reports its
 * settings. Play lists hang off the same object and take their track count from a data file on
 * first use.
 */
#include "game/menu_game/option_object.h"

#include "engine/base/bytes.h"
#include "engine/base/saturate.h"
#include "game/menu/script_args.h"
#include "game/menu_game/game_natives.h"
#include "game/session/game_settings.h"
#include "game/session/game_state.h"

#include <algorithm>

namespace kelv::menu {

namespace {

using script::Value;
using Args = std::span<const Value>;
using PlayList = GameState::PlayList;

constexpr const char* kVolumes[] = {"menu_bgm_volume",   "menu_se_volume",   "race_bgm_volume", "race_se_volume",
                                    "replay_bgm_volume", "replay_se_volume", "slide_bgm_volume"};
// Each count used to index a list's entries passes through this limit.
constexpr std::uint32_t kMaxTracks = 128;
// Offsets into the program data, in the order default, wide mode, special monitor size. They lie
// 48 bytes apart, of which apply_monitor copies 44.
constexpr std::uint32_t kDisplayRows[] = {0x6A6188, 0x6A61B8, 0x6A61E8};
constexpr std::size_t kDisplayBlockSize = 44;

Value option_value(const OptionValue& v) {
    if (const auto* i = std::get_if<std::int32_t>(&v)) return Value::of_int(*i);
    if (const auto* f = std::get_if<float>(&v)) return args::of_float(*f);
    return Value::string(std::get<std::string>(v));
}

// Kinds other than integer, float and text are stored as 1 or 0 by their truth value, so nil
// becomes 0.
OptionValue value_option(const Value& v) {
    switch (v.kind) {
    case script::Kind::integer: return v.integer;
    case script::Kind::floating: return args::number_of(v).value_or(0.0f);
    case script::Kind::text: return v.as_string();
    default: return v.truthy() ? 1 : 0;
    }
}

// Host float times a factor, truncated toward zero and saturated; NaN gives 0.
std::int32_t scaled(float value, float factor) {
    return torv::saturate_cast<std::int32_t>(static_cast<double>(value) * factor);
}

// Text counts as 0, so a volume whose raw option holds text reads as silent.
float raw_number(const OptionValue& v) {
    if (const auto* i = std::get_if<std::int32_t>(&v)) return static_cast<float>(*i);
    if (const auto* f = std::get_if<float>(&v)) return *f;
    return 0.0f;
}

// Caches the count in the list. Zero means not read yet, so a missing file or one with no tracks
// is looked at again on the next call. A stored count of 200 is returned as 128.
std::uint32_t read_track_count(Runtime& runtime, PlayList& list) {
    if (list.count != 0) return std::min(list.count, kMaxTracks);
    // Turns a missing reader, an exception, an absent file and a malformed one into the same empty
    // result, so that the caller can go on to the fallback path.
    const auto usable = [&](const std::string& path) -> std::optional<std::vector<std::uint8_t>> {
        if (!runtime.read_file()) return std::nullopt;
        std::optional<std::vector<std::uint8_t>> bytes;
        try {
            bytes = runtime.read_file()(path);
        } catch (const std::exception&) {
            return std::nullopt;
        }
        if (!bytes || !ads_track_count(*bytes)) return std::nullopt;
        return bytes;
    };
    auto bytes = usable("bgm/" + runtime.config().region + "/ads.inf");
    if (!bytes) bytes = usable("bgm/us/ads.inf");
    if (!bytes) return 0;
    // Dereferenced without a test because usable() returns only bytes that already parsed.
    list.count = *ads_track_count(*bytes);
    return list.count;
}

// The list pointer points into the target's own play lists. Each closure also captures target,
// which keeps a working copy alive for as long as a script holds this object.
std::shared_ptr<Object> make_play_list(Runtime& runtime, const std::shared_ptr<GameState>& target, std::size_t which) {
    auto object = std::make_shared<Object>("MPlayList");
    Runtime* rt = &runtime;
    PlayList* list = &target->play_lists[which];
    object->property(
        "play_data",
        [rt, target, list] {
            const std::uint32_t count = read_track_count(*rt, *list);
            std::vector<Value> tracks;
            tracks.reserve(count);
            for (std::uint32_t i = 0; i < count; ++i) {
                const PlayList::Entry& e = list->entries[i];
                tracks.push_back(Value::array({Value::of_int(e.order), Value::of_int(e.played), Value::of_int(e.on),
                                               Value::of_int(e.extra)}));
            }
            return Value::array(std::move(tracks));
        },
        [rt, target, list](const Value& v) {
            // Accepts a partial list: surplus tracks are ignored, a track with fewer than four
            // values is skipped, and entries not supplied keep their values.
            const auto* items = v.items();
            if (!items) return;
            const std::uint32_t count = read_track_count(*rt, *list);
            const std::size_t n = std::min<std::size_t>(count, items->size());
            for (std::size_t i = 0; i < n; ++i) {
                const auto* track = (*items)[i].items();
                if (!track || track->size() < 4) continue;
                const auto number = [](const Value& x) { return args::number_of(x); };
                PlayList::Entry& e = list->entries[i];
                e.order = static_cast<std::int8_t>(args::integer_of((*track)[0]).value_or(0));
                e.played = number((*track)[1]).value_or(0.0f) != 0.0f ? 1 : 0;
                e.on = number((*track)[2]).value_or(0.0f) != 0.0f ? 1 : 0;
                e.extra = static_cast<std::int8_t>(args::integer_of((*track)[3]).value_or(0));
            }
            // Comes out as 1 only if no track is switched on, whatever the played marks say.
            list->all_played = 1;
            for (std::uint32_t i = 0; i < count; ++i)
                if (list->entries[i].on) list->all_played = 0;
        });
    // Marks switched-off tracks as played and switched-on ones as unplayed, then returns to the
    // start. On marks 1, 0, 1 give played marks 0, 1, 0 and leave all_played at 0.
    object->method("initShuffle", [rt, target, list](script::Vm&, const Value&, Args) {
        const std::uint32_t count = read_track_count(*rt, *list);
        list->all_played = 1;
        for (std::uint32_t i = 0; i < count; ++i) {
            PlayList::Entry& e = list->entries[i];
            e.played = e.on ? 0 : 1;
            if (e.on) list->all_played = 0;
        }
        list->position = 0;
        return Value();
    });
    object->property(
        "shuffle", [target, list] { return Value::of_int(list->shuffle); },
        [target, list](const Value& v) { list->shuffle = v.truthy() ? 1 : 0; });
    return object;
}

// A working copy reports settings made from its own options; the live state announces a change
// instead.
void tell_options(Runtime& runtime, bool working, const GameState& target) {
    if (working) {
        runtime.report_options(settings_from(target.options));
    } else {
        runtime.options_changed();
    }
}

// Inverse of region_of_zone for the four known regions; an unknown region counts as "JP".
std::string region_zone(const std::string& region) {
    if (region == "us") return "US";
    if (region == "uk") return "EU";
    if (region == "kr") return "KR";
    return "JP";
}

} // namespace

// The 44-byte test covers both reads, since the count at offset 40 ends at byte 44. Shorter data,
// or a value below 3 at offset 12, gives no count at all, which differs from a count of 0.
std::optional<std::uint32_t> ads_track_count(std::span<const std::uint8_t> bytes) {
    const torv::ByteView view(bytes);
    if (!view.has(0, 44) || view.u32(12) < 3) return std::nullopt;
    return std::min(view.u32(40), kMaxTracks);
}

std::string region_of_zone(const std::string& zone) {
    if (zone == "US") return "us";
    if (zone == "EU") return "uk";
    if (zone == "KR") return "kr";
    return "jp";
}

// Copies the display row chosen by the live options into the game state. If the program is not
// identified, the existing block is left untouched. The monitor size test comes first, so it wins
// over wide mode.
void apply_monitor(GameNatives& natives) {
    Database& database = *natives.database;
    database.get(natives.config);
    if (!database.program_identified()) return;
    GameState& game = natives.runtime->state();
    std::uint32_t row = kDisplayRows[0];
    if (game.option_text("monitor_size") == "subaru") row = kDisplayRows[2];
    else if (game.option_int("wide_mode", 0) != 0) row = kDisplayRows[1];
    game.monitor_block.resize(kDisplayBlockSize);
    for (std::uint32_t i = 0; i < kDisplayBlockSize; ++i) game.monitor_block[i] = database.program.b(row + i);
}

// A null working copy means the object edits state itself; otherwise it edits the copy and state
// is not used.
std::shared_ptr<OptionObject> build_option(GameNatives& natives, GameState& state, std::shared_ptr<GameState> working) {
    auto object = std::make_shared<OptionObject>();
    object->working = working;
    const bool is_copy = working != nullptr;
    // Shares the copy's ownership, or owns nothing for the game's own state.
    const std::shared_ptr<GameState> target = is_copy ? working : std::shared_ptr<GameState>(std::shared_ptr<GameState>(), &state);
    // A plain pointer suffices for the option closures: object->working owns the copy, and the
    // live state must outlive its object.
    GameState* t = target.get();
    Runtime* rt = natives.runtime;
    GameNatives* n = &natives;

    for (const auto& [name, value] : t->options) {
        // Only a target with a unit language shows this one (below): never a working copy.
        if (name == "language_for_unit") continue;
        // Each closure keeps its own copy of the name and looks it up on every access, because
        // commit_option can replace the whole map. An option that has since vanished reads as nil.
        object->property(
            name,
            [t, name = name] {
                const auto it = t->options.find(name);
                return it == t->options.end() ? Value() : option_value(it->second);
            },
            [t, name = name](const Value& v) { t->options.insert_or_assign(name, value_option(v)); });
    }
    for (const char* volume : kVolumes) {
        const std::string raw = std::string(volume) + "_raw";
        object->property(
            volume,
            [target, raw] {
                // Volumes are kept as integers in units of 1/128, so a raw 96 reads as 0.75.
                // Reading a volume that has no raw option yet creates it with 0.
                const auto [it, added] = target->options.try_emplace(raw, 0);
                return args::of_float(raw_number(it->second) * 0.0078125f);
            },
            [target, raw](const Value& v) {
                const float number = args::number_of(v).value_or(0.0f);
                // The fraction is cut off, not rounded: 0.75 stores 96, while 0.999 gives 127.87
                // and stores 127.
                target->options.insert_or_assign(raw, scaled(number, 128.0f));
            });
    }
    // Stored as one text but shown to scripts as four integers. An assigned list shorter than four
    // is ignored, and a value that is not an integer becomes 0.
    for (const char* name : {"race_color_correction", "replay_color_correction"}) {
        object->property(
            name,
            [target, name] {
                const PictureNumbers p = picture_from_text(target->option_text(name), {0, 0, 0, 0});
                return Value::array({Value::of_int(p[0]), Value::of_int(p[1]), Value::of_int(p[2]), Value::of_int(p[3])});
            },
            [target, name](const Value& v) {
                const auto* items = v.items();
                if (!items || items->size() < 4) return;
                PictureNumbers p{};
                for (std::size_t i = 0; i < 4; ++i) p[i] = args::integer_of((*items)[i]).value_or(0);
                target->options.insert_or_assign(name, picture_text(p));
            });
    }
    if (!t->unit_language.empty()) {
        object->property(
            "language_for_unit", [target] { return Value::string(target->option_text("language_for_unit")); },
            [target](const Value& v) {
                std::string code = v.to_string();
                // An unknown language code is dropped and the previous one stays.
                if (language_number(code) >= 0) target->options.insert_or_assign("language_for_unit", std::move(code));
            });
    }
    // Units are derived from the chosen language first, so what is reported or saved next already
    // includes them. On the live state the monitor block is refreshed and the options saved before
    // the change is announced.
    const auto apply = [target, rt, n, is_copy](script::Vm&, const Value&, Args) {
        if (!target->unit_language.empty()) target->units_by_language(target->option_text("language_for_unit"));
        if (is_copy) {
            tell_options(*rt, true, *target);
        } else {
            apply_monitor(*n);
            rt->save_options();
            rt->options_changed();
        }
        return Value::of_int(1);
    };
    object->method("apply", apply);
    object->method("save", apply);
    object->method("load", [](script::Vm&, const Value&, Args) { return Value::of_int(1); });
    object->method("setDefault", [target, rt, is_copy](script::Vm&, const Value&, Args) {
        // The zone and both controller texts are read before option_defaults runs, since they are
        // needed afterwards: the zone picks the region whose defaults apply, and the ports go to
        // reset_controllers.
        const std::string zone = target->option_text("game_zone");
        const std::array<std::string, 2> ports{target->option_text("controllers_1p"), target->option_text("controllers_2p")};
        target->option_defaults(zone.empty() ? rt->config().region : region_of_zone(zone));
        reset_controllers(*target, ports);
        tell_options(*rt, is_copy, *target);
        return Value();
    });
    object->method("setGameZoneDefault", [target, rt](script::Vm&, const Value&, Args) {
        target->options.insert_or_assign("game_zone", region_zone(rt->config().region));
        return Value();
    });
    object->method("applyRaceDisplayMode", [](script::Vm&, const Value&, Args) { return Value(); });
    object->method("applyMenuDisplayMode", [](script::Vm&, const Value&, Args) { return Value(); });
    install_controllers(target, *object);
    object->set("bgm_playlist", make_play_list(*rt, target, 0)->as_value());
    object->set("slide_playlist", make_play_list(*rt, target, 1)->as_value());
    return object;
}

// The live object is built once and kept, so scripts that ask again share the same one.
script::Value GameNatives::make_option() {
    if (!option) option = build_option(*this, runtime->state(), nullptr);
    return option->as_value();
}

// Copies just the options, play lists and monitor block. The unit language is left out, so the
// copy's object has no "language_for_unit" property.
script::Value copy_option(GameNatives& natives) {
    const GameState& live = natives.runtime->state();
    auto copy = std::make_shared<GameState>();
    copy->options = live.options;
    copy->play_lists = live.play_lists;
    copy->monitor_block = live.monitor_block;
    return build_option(natives, *copy, copy)->as_value();
}

// Ignores a value that is not an option object, and also the live object, which has no working
// copy to take over.
void commit_option(GameNatives& natives, const script::Value& value) {
    auto* object = dynamic_cast<OptionObject*>(value.kind == script::Kind::object ? value.heap.get() : nullptr);
    if (!object || !object->working) return;
    GameState& live = natives.runtime->state();
    if (&live.options != &object->working->options) live.options = object->working->options;
    live.play_lists = object->working->play_lists;
    // Runs after the live options are replaced because it reads them. The block is worked out
    // afresh here and not taken from the copy.
    apply_monitor(natives);
    natives.runtime->save_options();
    natives.runtime->options_changed();
}

} // namespace kelv::menu
