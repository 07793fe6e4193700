/*
 * Runs the menu in two directions. For input, update cuts the frame time into fixed ticks, and
 * each tick feeds the buttons to the controller and turns its events into a Choice for the caller.
 * For output, draw_requests takes the controller's draw list and writes result rows and named
 * texts over its elements, and draw hands that to the renderer. Both need a successful load first.
 * The item rules sit behind a shared pointer that the controller's hook also holds, so they can
 * change while the menu is open. The race-end functions work on plain values, without the menu.
 */
#include "engine/third_game_overlays/quick_menu.h"

#include "engine/base/log.h"
#include "engine/gs/game_fonts.h"
#include "engine/race/menu_time_text.h"
#include "engine/third_game_menus/flow_layout.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <exception>
#include <utility>

namespace torv::race {

namespace {

using menu::flow::MenuEvent;

// Two names share number 1, so a number does not lead back to one name.
constexpr std::array<std::pair<std::string_view, std::int32_t>, 17> kActions{{
    {"qm_start", 1},        {"qm_try_again", 1},    {"qm_free_run", 2},  {"qm_replay", 3},
    {"qm_demo", 4},         {"qm_save_replay", 5},  {"qm_save_ghost", 6}, {"qm_load_ghost", 7},
    {"qm_records", 8},      {"qm_logger", 9},       {"qm_option", 10},   {"qm_setting", 11},
    {"qm_next_session", 12}, {"qm_save_game", 13},  {"qm_exit", 14},     {"qm_yes", 15},
    {"qm_no", 16},
}};
constexpr std::int32_t kExitAction = 14;
// One millisecond short of 100 hours. Being larger than any time below it, it also sorts entries
// without a time to the end of the practice grid.
constexpr std::uint32_t kNoTime = 359'999'999u;
constexpr std::uint16_t kStyleFilled = 0x0004;

bool any_font(text::GameFonts* fonts) { return fonts && !fonts->names().empty(); }

// The number after `prefix` (digits only up to `suffix`), or 0.
std::int32_t number_after(std::string_view text, std::string_view prefix, std::string_view suffix) {
    // The size test asks for at least one character between prefix and suffix and keeps the two
    // from overlapping: "rank12_name" goes on with "12", while "rank_name" gives 0.
    if (!text.starts_with(prefix) || !text.ends_with(suffix) || text.size() <= prefix.size() + suffix.size()) return 0;
    const std::string_view digits = text.substr(prefix.size(), text.size() - prefix.size() - suffix.size());
    std::int64_t n = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') return 0;
        // Capped after each digit, so a long run of digits stops at 1073741824 instead of
        // overflowing.
        n = std::min<std::int64_t>(n * 10 + (c - '0'), 1 << 30);
    }
    return static_cast<std::int32_t>(n);
}

std::string unsigned16_text(std::uint16_t n) { return std::to_string(static_cast<unsigned>(n)); }

} // namespace

std::int32_t quick_menu_action(std::string_view name) {
    for (const auto& [text, action] : kActions)
        if (text == name) return action;
    return 0;
}

// Takes item names, not the "qm_" action names. A name that no rule mentions is enabled.
bool QuickMenuItems::enabled(std::string_view name) const {
    if (name == "replay" || name == "save_replay") return replays;
    if (name == "save_ghost" || name == "data_logger") return extras;
    if (name == "exit" || name == "save_game") return !no_exit;
    if (name == "setting" || name == "save_setting" || name == "load_setting") return !no_settings;
    if (name == "free_session") return !no_free_session;
    return true;
}

// Kind 2 locks the settings whatever settings_ok says, kinds 0 and 3 lock them unless it is true,
// and other kinds leave them open. Both flags are worked out afresh on each call.
void QuickMenuItems::visit(std::int32_t kind, bool settings_ok, bool free_done) {
    no_settings = kind == 2 ? true : (kind == 0 || kind == 3) ? !settings_ok : false;
    no_free_session = kind == 6 ? free_done : false;
}

// replays is set anew by each call, but extras and no_exit are only ever switched on here: once
// set they last through later runs, until the caller clears them or replaces the struct.
void QuickMenuItems::after_run(std::int32_t kind, bool replay_ok, bool extras_ok, bool lock_exit) {
    replays = kind == 5 ? replay_ok : true;
    if (extras_ok && kind >= 2 && kind <= 5) extras = true;
    if (kind == 7 && lock_exit) no_exit = true;
}

bool pause_exit_finishes(const PauseExitRun& run) {
    if (run.blocked) return false;
    // Progress must be above 1, so a run at exactly 1.0 does not finish.
    if (run.kind == 4) return run.progress > 1 && run.finishes;
    if (run.kind == 3) return run.count > 0;
    return false;
}

double exit_finish_overlay_delay(const PauseExitRun& run) { return run.kind == 4 ? 0.1 : 5.0; }

std::int32_t quick_menu_column(const menu::Element& element, std::int32_t& row) {
    row = -1;
    struct Rule {
        bool by_label;
        std::string_view prefix, suffix;
        std::int32_t column;
    };
    // Tried in order, and the first rule that yields a number of 1 or more wins. "qm_list_time3"
    // gives column 2 and row 2; "rank0_time" matches nothing and leaves the row at -1.
    static constexpr std::array<Rule, 5> kRules{{{true, "qm_list_car_name", "", 1},
                                                 {true, "qm_list_time", "", 2},
                                                 {true, "qm_pt", "", 3},
                                                 {false, "rank", "_name", 1},
                                                 {false, "rank", "_time", 2}}};
    for (const Rule& rule : kRules) {
        if (rule.by_label && !element.text) continue;
        const std::string_view text = rule.by_label ? std::string_view(*element.text) : std::string_view(element.name);
        const std::int32_t n = number_after(text, rule.prefix, rule.suffix);
        if (n >= 1) {
            row = n - 1;
            return rule.column;
        }
    }
    return 0;
}

std::vector<ResultRow> result_menu_list(ResultList list, bool over, std::span<const ResultRow> rows,
                                        const std::vector<ResultRow>* alternative) {
    std::vector<ResultRow> out(rows.begin(), rows.end());
    // Once the run is over the real rows are shown, whichever list was asked for.
    if (over || list == ResultList::rows) return out;
    if (list == ResultList::blank) {
        for (ResultRow& r : out) {
            r.name = "---";
            r.time = menu_time_text(kNoTime);
            r.player = false;
        }
    } else if (list == ResultList::alternative && alternative) {
        out = *alternative;
    }
    // An alternative list that was asked for but not given falls through to the unchanged rows.
    return out;
}

// Entry 0 decides alone: without a time for the player the grid is left as it was, even if
// opponents have times.
bool practice_regrids(std::span<const std::uint32_t> times) { return !times.empty() && times[0] < kNoTime; }

std::vector<std::int32_t> practice_grid(std::span<const std::uint32_t> times) {
    // Stable order by time: an entry's base place is the count of strictly smaller times, and
    // equal times take the next free places in index order, which is exactly a stable sort.
    std::vector<std::int32_t> order(times.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = static_cast<std::int32_t>(i);
    std::stable_sort(order.begin(), order.end(), [&](std::int32_t a, std::int32_t b) {
        return times[static_cast<std::size_t>(a)] < times[static_cast<std::size_t>(b)];
    });
    // Turns the order round, from "who stands at this place" to "which place has this entry".
    // Times 70, 80, 60, 70 give the order 2, 0, 3, 1 and so the grid 1, 3, 0, 2.
    std::vector<std::int32_t> grid(times.size());
    for (std::size_t place = 0; place < order.size(); ++place)
        grid[static_cast<std::size_t>(order[place])] = static_cast<std::int32_t>(place);
    return grid;
}

void practice_list_times(std::span<ResultRow> rows, std::span<const std::uint32_t> times) {
    for (ResultRow& r : rows) {
        // Car -1 reads entry 0, the player's, and car 2 reads entry 3. A car outside the table
        // gets the no-time text.
        const std::int64_t at = std::int64_t{r.car} + 1;
        const std::uint32_t t = at >= 0 && at < static_cast<std::int64_t>(times.size()) ? times[static_cast<std::size_t>(at)] : kNoTime;
        r.time = menu_time_text(t);
    }
}

QuickMenu::~QuickMenu() {
    // The renderers cache textures by scene address: they go before the scenes.
    layout_renderer.reset();
    renderer.reset();
    // The controller was built on the set, which is destroyed after this body with the other
    // members.
    controller.reset();
}

bool QuickMenu::load(VfsReadFn read, SDL_Renderer* sdl_renderer, text::GameFonts* game_fonts,
                     const std::string& file, const std::string& folder) {
    // Everything tied to the previous menu goes first, renderers ahead of the scenes they cache by
    // address. After a failed load there is no controller, and the forwarders answer as for an
    // empty menu. The result rows are kept.
    layout_renderer.reset();
    layout.reset();
    renderer.reset();
    controller.reset();
    texts.clear();
    label_texts.clear();
    sounds.clear();
    // Every button counts as held at first, so one already down when the menu opens does nothing
    // until it has been released.
    held = 0xFFFF;
    step_time = 0;
    // Cuts at the first dot and drops one trailing 1: "quick1.mbl" gives "quick", to which page
    // files add their own number.
    base = file.substr(0, file.find('.'));
    if (base.ends_with('1')) base.pop_back();
    try {
        auto fresh = std::make_unique<menu::flow::MenuSet>(std::move(read), base, folder);
        set = std::move(fresh);
    } catch (const std::exception& e) {
        log_message(LogLevel::Warn, "Quick menu %s: %s", file.c_str(), e.what());
        return false;
    }
    controller = std::make_unique<menu::flow::MenuController>(*set);
    // Empties the rules in place and keeps the pointer. Callers change the rules through it, since
    // the hook below shares the same object; a new pointer put into items would not reach the
    // hook.
    items->reset();
    // Captures the shared pointer and not the menu itself. The rules apply to the root page alone,
    // and while none are set each item passes.
    controller->enabled_hook = [rules = items](const std::string& page_name, const menu::MblItem& item) {
        return !(page_name == "root" && rules->has_value() && !(*rules)->enabled(item.name));
    };
    if (!controller->open("root", "")) {
        controller.reset();
        return false;
    }
    renderer = std::make_unique<menu::MenuRenderer>(sdl_renderer);
    fonts = any_font(game_fonts) ? game_fonts : nullptr;
    if (fonts) renderer->set_text_drawer(menu::make_game_font_drawer(*fonts));
    return true;
}

bool QuickMenu::load(const Vfs& vfs, SDL_Renderer* sdl_renderer, text::GameFonts* game_fonts, const std::string& file,
                     const std::string& folder) {
    return load(menu::flow::vfs_reader(vfs), sdl_renderer, game_fonts, file, folder);
}

bool QuickMenu::add_page_layout(const Vfs& vfs, SDL_Renderer* sdl_renderer, const std::string& page_name,
                                const std::string& folder) {
    if (!set) return false;
    const int index = set->flow.find_page(page_name);
    if (index < 0) return false;
    const std::uint16_t scene = set->flow.pages[static_cast<std::size_t>(index)].scene;
    // Scene 0 stands for a page without a page file.
    if (scene == 0) return false;
    const std::string path = "menu/" + folder + "/" + base + unsigned16_text(scene) + ".pmb";
    try {
        menu::MenuScene fresh = menu::MenuScene::load(vfs, path);
        // The new scene takes the same address inside layout as the old one, so a renderer kept
        // across the move could serve cached textures of the old scene. It is dropped only after
        // the file has loaded, so a failure keeps the previous layout working.
        layout_renderer.reset();
        layout = std::move(fresh);
    } catch (const std::exception& e) {
        log_message(LogLevel::Warn, "Quick menu %s: %s", path.c_str(), e.what());
        return false;
    }
    layout_renderer = std::make_unique<menu::MenuRenderer>(sdl_renderer);
    layout_renderer->set_scene(&*layout);
    if (fonts) layout_renderer->set_text_drawer(menu::make_game_font_drawer(*fonts));
    // Restarts the clock that times the layout's text effects.
    frames = 0;
    return true;
}

QuickMenu::Choice QuickMenu::update(std::uint16_t buttons, double frame_time) {
    // Time short of a whole step carries over: a frame of 0.04 s runs 2 ticks and leaves about
    // 0.0067 s for the next call.
    step_time += std::isfinite(frame_time) ? frame_time : 0.0;
    Choice result;
    int steps = 0;
    while (step_time >= kStep && steps < kMaxSteps) {
        step_time -= kStep;
        frames += 1;
        ++steps;
        Choice choice = tick(buttons);
        // Stops at the first choice so that a later tick cannot replace it; the time left over
        // stays for the next call.
        if (!choice.item.empty()) {
            result = std::move(choice);
            break;
        }
    }
    // Drops the backlog after a long pause: a frame of 1 s runs 8 ticks and the other 52 are
    // forgotten.
    if (steps == kMaxSteps) step_time = 0;
    return result;
}

QuickMenu::Choice QuickMenu::tick(std::uint16_t buttons) {
    Choice choice;
    if (!controller) return choice;
    // held can only lose bits. With 0x0010 down since loading, the controller sees 0; once that
    // button is released its bit is gone, and the next press gets through.
    held &= buttons;
    controller->tick(static_cast<std::uint16_t>(buttons & ~held));
    for (std::string& s : controller->sounds) sounds.push_back(std::move(s));
    controller->sounds.clear();
    // Taken out before the loop, because a Finish event reopens the root page on the same
    // controller while the events are being walked.
    std::vector<MenuEvent> events = std::move(controller->events);
    controller->events.clear();
    for (const MenuEvent& e : events) {
        switch (e.kind) {
        case MenuEvent::Kind::Command:
            // A command on the root page is not a choice; root items answer through Finish. If one
            // tick brings several choices, the last one stands.
            if (e.page == "root" || e.item.empty()) break;
            choice = {e.item, e.page, e.command};
            break;
        case MenuEvent::Kind::Finish:
            if (e.item.empty()) break;
            choice = {e.item, e.page, e.command};
            // Finishing goes back to the root page. The focus returns to the chosen item only if
            // that item was on the root page, as its name means nothing there otherwise.
            if (controller->open("root", "") && e.page == "root") controller->set_focus(e.item);
            break;
        case MenuEvent::Kind::Exit: choice = exit_choice(e.page); break;
        default: break;
        }
    }
    return choice;
}

// Leaves the list empty, so each sound is handed out once.
std::vector<std::string> QuickMenu::take_sounds() { return std::exchange(sounds, {}); }

std::vector<menu::ElementDraw> QuickMenu::draw_requests() const {
    if (!controller) return {};
    std::vector<menu::ElementDraw> list = controller->draw_list();
    const auto player = std::find_if(rows.begin(), rows.end(), [](const ResultRow& r) { return r.player; });
    const std::int64_t player_index = player == rows.end() ? -1 : player - rows.begin();
    const auto is_no6 = [](const menu::Element& e) { return e.name == "no6" && (e.value1 & kStyleFilled) != 0; };
    // The index of the result shown on the sixth line. If the player is further down and the page
    // has a filled "no6" element, that line shows the player instead: at index 8 of 10 rows, r6
    // becomes 8 and the place number reads "9".
    std::int64_t r6 = 5;
    if (rows.size() >= 7 && player_index >= 6 &&
        std::any_of(list.begin(), list.end(), [&](const menu::ElementDraw& d) { return d.element && is_no6(*d.element); }))
        r6 = player_index;
    for (menu::ElementDraw& d : list) {
        if (!d.element || d.effect != 0) continue;
        const menu::Element& e = *d.element;
        if (is_no6(e) && r6 > 5) {
            d.text_override = std::make_shared<const std::string>(std::to_string(r6 + 1));
            continue;
        }
        // The order sets the precedence: a text by element name beats one by label, and both beat
        // the result columns.
        if (const auto it = texts.find(e.name); it != texts.end()) {
            d.text_override = std::make_shared<const std::string>(it->second);
            continue;
        }
        if (e.text && (e.value1 & kStyleFilled) != 0) {
            if (const auto it = label_texts.find(*e.text); it != label_texts.end()) {
                d.text_override = std::make_shared<const std::string>(it->second);
                continue;
            }
        }
        std::int32_t row = -1;
        const std::int32_t column = quick_menu_column(e, row);
        if (column == 0) continue;
        const std::int64_t r = row == 5 ? r6 : row;
        const ResultRow* shown = r >= 0 && r < static_cast<std::int64_t>(rows.size()) ? &rows[static_cast<std::size_t>(r)] : nullptr;
        // The text is copied into the override, so later changes to rows do not reach a list
        // already handed out.
        d.text_override = std::make_shared<const std::string>(
            !shown ? "" : column == 1 ? shown->name : column == 2 ? shown->time : shown->points);
        if (shown && shown->player) {
            d.use_text_color = true;
            d.text_color = {1.0f, 0.45490196f, 0.0f};
        }
    }
    menu::apply_text_inset(list);
    return list;
}

void QuickMenu::draw(SDL_Renderer* sdl_renderer, const SDL_FRect& viewport) {
    (void)sdl_renderer;
    if (!controller || !renderer) return;
    menu::RenderOptions options;
    renderer->draw_elements(draw_requests(), options, viewport);
    // The layout goes on after the menu's own elements, so it lies on top, and only while the root
    // page is the sole level.
    if (!layout || !layout_renderer || !on_root() || layout->file.pages.empty()) return;
    menu::SceneOptions scene_options;
    scene_options.selected = -1;
    scene_options.page_elements = false;
    scene_options.layer_texts = true;
    std::vector<menu::ElementDraw> requests;
    for (const menu::DrawItem& item : layout->draw_list(0, scene_options)) {
        menu::ElementDraw d;
        d.scene = &*layout;
        d.element = item.element;
        d.text = item.text;
        // Effects follow frames, which update advances once a tick, so their speed does not depend
        // on how often the menu is drawn.
        if (item.element && item.element->text_block)
            menu::flow::text_effects(d, *item.element, static_cast<std::uint32_t>(std::max(frames, 0)));
        requests.push_back(std::move(d));
    }
    layout_renderer->draw_elements(requests, options, viewport);
}

bool QuickMenu::tap(float x, float y) { return controller && controller->tap(x, y); }
bool QuickMenu::hover(float x, float y) { return controller && controller->hover(x, y); }

void QuickMenu::focus(const std::string& name) {
    if (controller) controller->set_focus(std::string_view(name));
}

// Returns a copy, so it stays usable after the page changes; without a focused item it is an empty
// one.
menu::MblItem QuickMenu::focused() const {
    const menu::flow::MenuController::ItemState* state = controller ? controller->focused() : nullptr;
    return state && state->item ? *state->item : menu::MblItem{};
}

std::string QuickMenu::page() const { return controller ? controller->page_name() : std::string(); }
// Without a controller this answers true, so callers treat an unloaded menu as being on its root
// page.
bool QuickMenu::on_root() const { return !controller || controller->levels.size() == 1; }
bool QuickMenu::busy() const { return controller && controller->phase != 0; }

void QuickMenu::reopen_root(const std::string& focus_name) {
    if (!controller) return;
    controller->open("root", "");
    if (!focus_name.empty()) controller->set_focus(std::string_view(focus_name));
}

bool QuickMenu::open_page(const std::string& name) {
    if (!controller || !set) return false;
    if (name == "root") {
        // A root page that is already the only level is left alone, which keeps its focus. With
        // other pages above it, it is opened afresh.
        if (!(controller->levels.size() == 1 && controller->page_name() == "root")) controller->open("root", "");
        return true;
    }
    if (set->flow.find_page(name) < 0) return false;
    return controller->popup(name);
}

// Repeats the hook's rule for the page now showing, so it must change together with the hook in
// load.
bool QuickMenu::item_enabled(const std::string& name) const {
    return !(page() == "root" && items->has_value() && !(*items)->enabled(name));
}

// The pointer leads into the set's flow and is good only until the set is replaced. If several
// items share the name, the first is taken.
const menu::MblItem* QuickMenu::open_page_item(const std::string& name) const {
    if (!set || !controller) return nullptr;
    const menu::MblPage* flow_page = controller->page().flow_page;
    if (!flow_page) return nullptr;
    for (const menu::MblItem& item : flow_page->items)
        if (item.name == name) return &item;
    return nullptr;
}

std::string QuickMenu::link(const std::string& name) const {
    const menu::MblItem* item = open_page_item(name);
    return item ? item->link : std::string();
}

std::string QuickMenu::action(const std::string& name) const {
    const menu::MblItem* item = open_page_item(name);
    return item ? item->action : std::string();
}

// Gives leaving a page the same form as picking its exit item: the first item whose action has the
// exit number is reported by its own name. A page without one, or one the flow does not know, gets
// the fixed choice at the end.
QuickMenu::Choice QuickMenu::exit_choice(const std::string& page_name) const {
    if (set) {
        const int index = set->flow.find_page(page_name);
        if (index >= 0)
            for (const menu::MblItem& item : set->flow.pages[static_cast<std::size_t>(index)].items)
                if (quick_menu_action(item.action) == kExitAction) return {item.name, page_name, item.action};
    }
    return {"exit", page_name, "qm_exit"};
}

} // namespace torv::race
