/*
 * Runs a disc's menus without a window and prints what they do, and lists name tables and database
 * strings. cmd_menu_run takes a project, then option words, then steps: it checks the steps, boots
 * a Runtime, starts the project and plays the steps in order, with print_tree, print_state and
 * report showing the result. The runtime carries its state from step to step, so the order of the
 * words matters. The other two commands read their tables straight from the disc and need no
 * Runtime.
 */
#include "game/db/spec_db.h"
#include "game/menu/live_widget.h"
#include "game/program/name_lists.h"
#include "game/menu/project.h"
#include "game/menu/runtime.h"
#include "game/menu_game/menu_libraries.h"
#include "game/session/game_state.h"
#include "game/script/vm.h"
#include "tool/command_table.h"
#include "tool/commands.h"
#include "tool/disc_access.h"
#include "tool/number_words.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <utility>
#include <vector>
#include <memory>
#include <string>
#include <string_view>

namespace kelvtool {

using namespace kelv;

namespace {

constexpr std::int32_t kSettleFrames = 600;

// One live widget line and its live children; nothing for a widget laid out invisible.
void print_tree(const kelv::menu::LiveWidget& widget, int depth) {
    const kelv::menu::Widget& layout = widget.widget;
    // A widget with no "visible" entry counts as shown. Returning here also leaves out the
    // children, whatever their own layout says.
    if (layout.find("visible") && layout.number("visible", 1) == 0) return;
    std::string line(static_cast<std::size_t>(depth) * 2, ' ');
    line += layout.class_name + " " + widget.name;
    // Holds formatted numbers only. Names and texts of any length go into `line`, so the fixed
    // size can't cut them short.
    char text[160];
    const kelv::menu::Rect box = widget.screen_rect();
    std::snprintf(text, sizeof text, "  [%g %g %g %g]", box.x, box.y, box.width, box.height);
    line += text;
    if (widget.state != 0) line += " state " + std::to_string(widget.state);
    const double opacity = layout.number("opacity", 1);
    if (opacity != 1) {
        std::snprintf(text, sizeof text, " opacity %.2f", opacity);
        line += text;
    }
    for (const char* name : {"text", "key", "image_path"}) {
        const std::string value = layout.text(name);
        if (!value.empty()) line += std::string(" ") + name + "=\"" + value + "\"";
    }
    std::printf("   %s\n", line.c_str());
    for (const auto& child : widget.children) print_tree(*child, depth + 1);
}

// Prints the notes, the page stack and the focus after a step. The notes are cleared once printed,
// so each report shows just those added since the one before.
void report(kelv::menu::Runtime& runtime, const std::string& label) {
    std::printf("-- %s\n", label.c_str());
    for (const std::string& note : runtime.notes()) std::printf("   %s\n", note.c_str());
    runtime.clear_notes();
    std::string pages;
    // Joined in stack order, with the page that focus_path searches last: "main > options" means
    // options is on top.
    for (const auto& page : runtime.pages()) pages += (pages.empty() ? "" : " > ") + page->name;
    const kelv::menu::LiveWidget* focus = runtime.focused();
    // "finished" takes precedence; a waiting script is mentioned only when the runtime is neither
    // finished nor idle.
    const char* tail = runtime.finished() ? "; finished" : !runtime.idle() ? "; a script waits" : "";
    std::printf("   pages: %s; focus: %s%s\n", pages.empty() ? "(none)" : pages.c_str(),
                focus ? focus->path().c_str() : "(none)", tail);
}

// The first live widget below `from` (not `from` itself) with that name, depth first.
kelv::menu::LiveWidget* find_below(kelv::menu::LiveWidget& from, std::string_view name) {
    for (const auto& child : from.children) {
        if (child->name == name) return child.get();
        if (kelv::menu::LiveWidget* found = find_below(*child, name)) return found;
    }
    return nullptr;
}

// Moves the focus to a widget on the top page. Each part of the path is looked up at any depth
// below the previous match, so "list/ok" finds an ok anywhere under the first list. There is no
// going back to try a second list, and a part that isn't found leaves the focus as it was.
void focus_path(kelv::menu::Runtime& runtime, std::string_view path) {
    if (runtime.pages().empty()) return;
    kelv::menu::LiveWidget& page = *runtime.pages().back();
    kelv::menu::LiveWidget* at = &page;
    std::size_t start = 0;
    // "a/b" has length 3: the parts start at 0 and 2, then start becomes 4 and the loop ends.
    while (start <= path.size()) {
        // find gives npos for the last part; the minimum turns that into the end of the path.
        const std::size_t end = std::min(path.find('/', start), path.size());
        at = find_below(*at, path.substr(start, end - start));
        if (!at) return;
        start = end + 1;
    }
    runtime.set_focus(page, at->self());
}

void print_state(const kelv::menu::GameState& game) {
    std::printf("   cars available %zu, courses available %zu%s; garage %zu; credits %lld; menu stack %zu\n",
                game.available_cars.size(), game.available_courses.size(), game.all_available ? " (all)" : "",
                game.garage.size(), static_cast<long long>(game.money), game.menu_stack.size());
    std::printf("   sequence last \"%s\" next \"%s\"; project last \"%s\" next \"%s\" (%s); major \"%s\" page \"%s\"\n",
                game.last_sequence.c_str(), game.next_sequence.c_str(), game.last_menu_project.c_str(),
                game.next_menu_project.c_str(), game.next_menu_arg.c_str(), game.major_menu_project.c_str(),
                game.major_menu_page.c_str());
    const kelv::menu::RaceRequest& race = game.race_request;
    std::printf("   race: course \"%s\" car \"%s\" paint %d laps %d difficulty %s entries %d race \"%s\"\n",
                race.course_code.c_str(), race.car_code.c_str(), race.car_color, race.laps, race.difficulty.c_str(),
                race.max_entry, race.race_code.c_str());
}

// Applies one option word; false when the word is not an option.
bool apply_option(kelv::menu::GameState& game, const std::string& word) {
    if (word == "all") {
        game.all_available = 1;
    } else if (word == "card=empty") {
        game.card_present = true;
        game.saved_game = false;
    } else if (word == "card=saved") {
        game.card_present = true;
        game.saved_game = true;
    } else if (word == "card=none") {
        game.card_present = false;
    } else if (word.rfind("credits=", 0) == 0) {
        // Skips the 8 characters of "credits=", so "credits=5000" sets the money to 5000. Text
        // that doesn't begin with a number gives 0.
        game.money = std::strtoll(word.c_str() + 8, nullptr, 10);
    } else {
        return false;
    }
    return true;
}

// The steps from `first` on, checked before the menus run: 0, or the usage's status 2.
int check_steps(const Args& args, std::size_t first) {
    for (std::size_t i = first; i < args.size(); ++i) {
        const std::string& step = args[i];
        if (step == "wait") {
            if (i + 1 >= args.size()) return usage_error("menu-run", args, "wait needs a number of frames after it");
            // The value is dropped here and read again when the step runs. Advancing i keeps the
            // number from being taken for a step itself.
            int_word(args, ++i, "frames", 1);
            continue;
        }
        // This list has to match the branches in cmd_menu_run: a word accepted here without a
        // branch there would do nothing.
        if (step == "tree" || step == "stubs" || step == "state" || step == "settle" || step == "next" ||
            step.rfind("focus=", 0) == 0 || kelv::menu::key_by_name(step))
            continue;
        std::string keys;
        // Runs up to triangle, so a key numbered after it would be accepted above but missing from
        // the message.
        for (int k = 0; k <= static_cast<int>(kelv::menu::Key::triangle); ++k)
            keys += " " + kelv::menu::key_name(static_cast<kelv::menu::Key>(k));
        return usage_error("menu-run", args,
                           "no step named " + step + "; the steps are tree, stubs, state, settle, wait <frames>, "
                           "next, focus=<widget path> and the keys" + keys);
    }
    return 0;
}

} // namespace

int cmd_menu_run(kelv::Disc& disc, const Args& args) {
    const std::string& project = args[0];
    {
        // A scratch state that is thrown away: applying the options to it just finds where the
        // steps begin. For "boot all credits=500 tree", first stops at 3. A wrong step is thus
        // refused before the menus are started.
        kelv::menu::GameState options;
        std::size_t first = 1;
        for (; first < args.size() && apply_option(options, args[first]); ++first) {
        }
        if (const int status = check_steps(args, first)) return status;
    }
    kelv::menu::RuntimeConfig config;
    config.region = "us";
    config.list_folder = disc_lister(disc);
    const std::vector<std::string> languages = kelv::menu::project_languages(config.list_folder, project);
    // "US" stands in when the project lists no languages.
    config.language = languages.empty() ? std::string("US") : languages.front();
    // Captures the disc by reference, so the disc must outlive the runtime; here it belongs to the
    // caller.
    config.read_program = [&disc] { return disc.read_program(); };
    config.no_saving = true;
    config.card_code = disc.disc_info.save_code;
    if (const char* folder = std::getenv("KELV_DATA_DIR")) config.user_folder = folder;
    kelv::menu::install_menu_libraries();
    kelv::menu::Runtime runtime(disc_reader(disc), config);
    if (std::getenv("KELV_MENU_TRACE")) runtime.set_trace_calls(true);

    std::size_t next = 1;
    // The same scan again, now on the runtime's own state and before boot, so the menus start with
    // the options in place. It stops at the same word as the scan above, so each step that follows
    // has been checked.
    for (; next < args.size() && apply_option(runtime.state(), args[next]); ++next) {
    }
    runtime.boot();
    runtime.start_project(project, "");
    runtime.settle(kSettleFrames);
    report(runtime, "start " + project);

    for (; next < args.size(); ++next) {
        const std::string& step = args[next];
        if (step == "tree") {
            for (const auto& page : runtime.pages()) print_tree(*page, 0);
        } else if (step == "stubs") {
            // How often each stub was called, as counted by the script machine.
            for (const auto& [name, count] : runtime.vm().stub_counts) std::printf("   %5u  %s\n", count, name.c_str());
        } else if (step == "state") {
            print_state(runtime.state());
        } else if (step.rfind("focus=", 0) == 0) {
            focus_path(runtime, std::string_view(step).substr(6));
            runtime.settle(kSettleFrames);
            report(runtime, step);
        } else if (step == "settle") {
            runtime.settle(kSettleFrames);
            report(runtime, step);
        } else if (step == "wait") {
            // The number is the word after "wait"; the floor of 1 makes sure that at least one
            // update runs.
            const int frames = std::max(1, int_word(args, next + 1, "frames", 1));
            for (int i = 0; i < frames; ++i) runtime.update();
            // Moves on to the number, and the loop's own increment then reaches the next step.
            report(runtime, step + " " + args[++next]);
        } else if (step == "next") {
            // A race request is only printed: no race is run and the menus don't advance. Without
            // one, advance() goes on to what the menus asked for, and false means that nothing was
            // asked for.
            if (const std::optional<kelv::menu::RaceRequest> race = runtime.race_request()) {
                std::printf("   race asked for: %s  course %s  car %s  paint %d  laps %d  difficulty %s  entries %d  "
                            "race \"%s\"\n",
                            race->sequence.c_str(), race->course_code.c_str(), race->car_code.c_str(), race->car_color,
                            race->laps, race->difficulty.c_str(), race->max_entry, race->race_code.c_str());
            } else if (!runtime.advance()) {
                std::printf("   nothing asked for next\n");
            } else {
                runtime.settle(kSettleFrames);
                report(runtime, step);
            }
        } else if (const std::optional<kelv::menu::Key> key = kelv::menu::key_by_name(step)) {
            runtime.key(*key, false);
            runtime.settle(kSettleFrames);
            report(runtime, step);
        }
    }
    return 0;
}

int cmd_menu_names(kelv::Disc& disc, const Args&) {
    const std::vector<std::uint8_t> program = disc.read_program();
    const kelv::menu::ProgramTables tables = kelv::menu::ProgramTables::from_core(program);
    // Points into `tables` to avoid copying the maps, so `tables` must stay alive through the
    // loop. Being maps, they print in ascending number order.
    const std::pair<const char*, const std::map<int, std::string>*> lists[] = {
        {"makers", &tables.makers}, {"tuners", &tables.tuners}, {"countries", &tables.countries},
        {"categories", &tables.categories}};
    for (const auto& [name, entries] : lists) {
        std::printf("%s (%zu):", name, entries->size());
        for (const auto& [number, text] : *entries) std::printf(" %d=%s", number, text.c_str());
        std::printf("\n");
    }
    return 0;
}

int cmd_db_strings(kelv::Disc& disc, const Args& args) {
    std::vector<std::uint32_t> indexes;
    // Converted before the database is opened. Word 0 is the pool name, so indexes[k] belongs to
    // args[k + 1].
    for (std::size_t i = 1; i < args.size(); ++i) indexes.push_back(static_cast<std::uint32_t>(whole_word(args, i, "index", 0, 0)));
    // Opened with no mod builders, since the string pools are all that is read here.
    kelv::db::SpecDb db = open_disc_db(disc, db_lister(disc), "american", kelv::db::ModBuilders{});
    const kelv::db::Strings* pool = db.strings(args[0]);
    if (!pool) {
        std::string folder = db.folder();
        // The lister is given the folder with a closing slash, added only when it isn't there yet.
        if (!folder.empty() && folder.back() != '/') folder += '/';
        std::string names;
        for (const std::string& name : disc_lister(disc)(folder))
            if (name.size() > 4 && name.ends_with(".sdb")) names += " " + name.substr(0, name.size() - 4);
        if (names.empty()) names = " (none: the disc has no car database string pools)";
        return fail("no string pool named " + args[0] + "; the pools are" + names);
    }
    // The pool name alone prints the whole pool, with each text's index in front.
    if (args.size() == 1) {
        for (std::size_t i = 0; i < pool->texts.size(); ++i) std::printf("%6zu  %s\n", i, pool->texts[i].c_str());
        return 0;
    }
    // Shows the index as it was typed beside its text, in the order asked for, repeats included.
    for (std::size_t i = 1; i < args.size(); ++i) std::printf("%6s  %s\n", args[i].c_str(), pool->text(indexes[i - 1]).c_str());
    return 0;
}

} // namespace kelvtool
