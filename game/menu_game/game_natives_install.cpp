/*
 * Sets up the native side of the "menu" script module. The first install for a Runtime creates its
 * natives, wraps the file reader, hooks script loading and loads the database; later installs
 * reuse those natives and only define the classes again in the module they are given. Class
 * constructors share ownership of the natives, while the load hook uses a plain pointer and relies
 * on the Runtime keeping them alive.
 */
#include "game/menu/card.h"
#include "game/menu/object.h"
#include "game/menu/script_args.h"
#include "game/menu_cars/car_object.h"
#include "game/menu_cars/mod_cars.h"
#include "game/menu_game/game_classes.h"
#include "game/menu_game/game_natives.h"
#include "game/menu_game/native_helpers.h"
#include "game/menu_online/network_object.h"
#include "game/menu_race/race_natives.h"
#include "game/script/vm.h"

#include <algorithm>

namespace kelv::menu {

namespace {

using script::Value;
using Args = std::span<const Value>;

constexpr std::int32_t kMaxArray = 1'048'576;

// A mod's own file path reaches the previous reader only when it stays inside the
// namespace: not absolute, no ".." component, no backslash.
bool inside_namespace(std::string_view path) {
    // An empty path is refused too, so front() is reached only with at least one character.
    if (path.empty() || path.front() == '/' || path.find('\\') != std::string_view::npos) return false;
    std::size_t start = 0;
    while (start <= path.size()) {
        const std::size_t end = std::min(path.find('/', start), path.size());
        // Compares whole components, so "a/../b" is refused at its second component while "a..b"
        // passes.
        if (path.substr(start, end - start) == "..") return false;
        start = end + 1;
    }
    return true;
}

void wrap_file_reader(Runtime& runtime, const std::shared_ptr<Database>& database) {
    // Takes the reader in place at this moment as the fallback. Wrapping happens once per set of
    // natives; doing it at each install would nest one wrapper inside another.
    runtime.set_read_file([previous = runtime.read_file(),
                         database](const std::string& path) -> std::optional<std::vector<std::uint8_t>> {
        if (!previous) return std::nullopt;
        // Files the previous reader finds win, so a mod picture only fills a gap. The database is
        // looked at during the call, which lets the reader be wrapped before the database is
        // loaded.
        if (auto bytes = previous(path)) return bytes;
        if (path.size() < 6 || path.find("piece/") == std::string::npos || !database->db) return std::nullopt;
        std::optional<db::ModPicture> picture;
        try {
            picture = database->db->mod_picture(path);
        } catch (const std::exception&) {
            // A failed lookup counts as a missing file, so the caller gets the same empty answer
            // as for any absent picture.
            return std::nullopt;
        }
        if (!picture || picture->second.empty() || !inside_namespace(picture->second)) return std::nullopt;
        // Goes to the previous reader and not the wrapped one, so a missing mod picture cannot
        // start another lookup.
        return previous(picture->second);
    });
}

// The class with a native constructor (none when empty).
std::shared_ptr<script::Module> define_class(script::Module& module, const std::string& name,
                                             script::Constructor constructor = {}) {
    auto cls = make_class(module, name);
    cls->constructor = std::move(constructor);
    return cls;
}

} // namespace

void field(Object& object, const std::string& name, std::string* value) {
    // Both closures hold the caller's pointer, so the value must outlive the object. Writing nil
    // stores the empty text.
    object.property(
        name, [value] { return Value::string(*value); },
        [value](const Value& v) { *value = v.kind == script::Kind::nil ? std::string() : v.to_string(); });
}

void field(Object& object, const std::string& name, int* value) {
    object.property(
        name, [value] { return Value::of_int(*value); },
        [value](const Value& v) {
            // Numbers are stored as integers, with 0 for one that has no integer form. Anything
            // else stores only its truth as 1 or 0, so text is not parsed as a number.
            if (v.kind == script::Kind::integer || v.kind == script::Kind::floating)
                *value = args::integer_of(v).value_or(0);
            else
                *value = v.truthy() ? 1 : 0;
        });
}

void units_for_release(Runtime& runtime, const Database& database) {
    const sim::Program& program = database.program;
    if (!program.full_game || !program.release_known || program.release != sim::Release::japan) return;
    GameState& game = runtime.state();
    const std::string& language = runtime.config().language;
    // A configured language without a language number falls back to "JP".
    game.unit_language = language_number(language) >= 0 ? language : "JP";
    // Fills the option only when it names no known language, so a valid earlier choice stays and
    // is the one applied below.
    if (language_number(game.option_text("language_for_unit")) < 0) game.options["language_for_unit"] = game.unit_language;
    game.units_by_language(game.option_text("language_for_unit"));
}

ModPictureSize mod_picture_size(Runtime& runtime, const std::string& path) {
    const std::shared_ptr<GameNatives> natives = natives_of(runtime);
    return natives ? mod_picture_size(*natives, path) : ModPictureSize{};
}

std::vector<std::string> refresh_mod_cars(Runtime& runtime) {
    const std::shared_ptr<GameNatives> natives = natives_of(runtime);
    return natives ? refresh_mod_cars(static_cast<CarServices&>(*natives)) : std::vector<std::string>{};
}

namespace {

// The Runtime's natives with the database loaded, the reader wrapped and the load hook set.
std::shared_ptr<GameNatives> create_natives(Runtime& runtime) {
    RuntimeConfig config = runtime.config();
    auto database = std::make_shared<Database>();
    // The database must point at its Runtime before the load further down.
    database->runtime = &runtime;
    auto natives = std::make_shared<GameNatives>(runtime, std::move(config), database);
    register_natives(runtime, natives);
    // The registry can hold expired entries, so registration alone does not own the natives. This
    // share keeps them alive for the raw pointer in the load hook.
    runtime.keep_alive(natives);
    GameNatives* n = natives.get();

    wrap_file_reader(runtime, database);
    runtime.vm().load_hook = [n](script::Vm&, const std::string& path, const std::shared_ptr<script::Module>& loaded) {
        // Only scripts whose path ends in "_carlist" get the mod cars, but the mod makers' pass
        // runs after every load, since any script may have changed the menus.
        if (path.ends_with("_carlist")) add_mod_cars_to_lists(*n, loaded);
        ++n->mod_maker_passes;
        add_mod_makers_to_menus(*n);
    };
    // Loads with the natives' own copy of the configuration, as the local one was moved into them.
    // The unit choice below reads the program details of this database, so it comes after the
    // load.
    database->get(n->config);
    units_for_release(runtime, *database);
    return natives;
}

} // namespace

void install_game_natives(Runtime& runtime, const std::shared_ptr<script::Module>& module) {
    // Every script that requires "menu" runs the installer again: the classes go into its
    // module, while the player's natives (their cached objects, saves and database) stay.
    std::shared_ptr<GameNatives> natives = natives_of(runtime);
    if (!natives) natives = create_natives(runtime);
    GameNatives* n = natives.get();

    script::Vm& vm = runtime.vm();
    script::Module& m = *module;
    const std::shared_ptr<GameNatives> keep = natives;
    Runtime* rt = &runtime;

    // Constructors keep a share of the natives, so the classes keep them alive.
    const auto make = [keep](script::Value (*maker)(GameNatives&, Args)) -> script::Constructor {
        return [keep, maker](script::Vm&, Args args) { return maker(*keep, args); };
    };
    auto game = define_class(m, "MGame", [keep](script::Vm&, Args) { return keep->make_game(); });
    static_fn(vm, *game, "getConfigScriptFile", [rt](script::Vm&, const Value&, Args) {
        const auto present = [rt](const char* path) {
            try {
                // A reader that throws counts as an absent file, so the probe moves on to the next
                // name.
                return rt->read_file() && rt->read_file()(path).has_value();
            } catch (const std::exception&) {
                return false;
            }
        };
        // "config-main" wins when both files are there and is also the answer when neither is.
        if (present("config/config-main.adc")) return Value::string("config-main");
        if (present("config/config-forelap.adc")) return Value::string("config-forelap");
        return Value::string("config-main");
    });
    define_class(m, "MSound", [keep](script::Vm&, Args) { return keep->make_sound(); });
    define_class(m, "MOption", [keep](script::Vm&, Args) { return keep->make_option(); });
    define_class(m, "MShell", make(make_shell));
    define_class(m, "MNetwork", [rt](script::Vm&, Args) { return make_network(*rt); });
    define_class(m, "MGamePort", make(make_game_port));
    install_system_natives(*n, *define_class(m, "MSystem"));
    install_locale_natives(*n, *define_class(m, "MLocale"));
    install_unit_natives(*n, *define_class(m, "MUnit"));
    install_utility_natives(*n, *define_class(m, "MUtility"));
    auto random = define_class(m, "MRandom");
    install_random_natives(*n, *random);
    random->constructor = make(make_random);
    auto cards = define_class(m, "MMemoryCardManager",
                              [keep](script::Vm&, Args args) { return keep->make_card_manager(args); });
    install_card_flag_natives(*n, *cards);
    install_photo_lists(*n, module);
    // Reads the list at call time, so a print list replaced later is the one returned.
    static_fn(vm, *cards, "getPrintList", [keep](script::Vm&, const Value&, Args) { return keep->print_list; });
    install_card_action_natives(*n, *cards);
    install_car_data_natives(*n, *define_class(m, "MCarData"));
    install_course_data_natives(*n, *define_class(m, "MCourseData"));
    install_car_class(*n, m);
    install_database_natives(*n, *define_class(m, "MDatabase"));
    install_race_classes(runtime, module);

    vm.root->define("Array", vm.native("Array", [](script::Vm&, const Value&, Args args) {
        std::int32_t count = args.empty() ? 0 : args::integer_of(args[0]).value_or(0);
        // Clamps before the cast to an unsigned size: -5 gives an empty array and 2,000,000 gives
        // 1,048,576 elements. A missing or non-integer count gives 0.
        count = std::clamp(count, 0, kMaxArray);
        return Value::array(std::vector<Value>(static_cast<std::size_t>(count)));
    }));
    for (const char* name : {"MemoryDebug_address", "MemoryDebug_size", "MemoryDebug_count"})
        if (!vm.root->find(name)) vm.root->define(name, Value::of_int(0));

    m.define("Version", Value::of_int(0));
    auto color = define_class(m, "MColorObject", make(make_color));
    install_color_natives(*n, *color);
    define_class(m, "MProgress", make(make_progress));
    define_class(m, "MGpb", make(make_gpb));
}

} // namespace kelv::menu
