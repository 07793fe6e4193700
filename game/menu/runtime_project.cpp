/*
 * Takes a menu project through its life, from building its widget tree and loading its scripts to
 * choosing what follows it. start_project queues the onLoad handlers and the first page, and the
 * pump runs them. finish closes the pages and turns what the scripts left in the game state into a
 * race request or the name of a next project; advance starts that project when no race request is
 * pending. run and run_chain make tasks of handlers, and the pump returns their results through
 * the done callbacks.
 */
#include "game/menu/card.h"
#include "game/menu/live_widget.h"
#include "game/menu/menu_services.h"
#include "game/menu/object.h"
#include "game/menu/runtime.h"
#include "game/race/photo/film.h"
#include "game/script/vm.h"
#include "game/session/game_state.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace kelv::menu {

using script::Kind;
using script::Value;

namespace {

// Read once and kept, so a change of the variable while the program runs has no effect. Only the
// exact value calls turns it on.
bool trace_all_calls() {
    static const bool on = [] {
        const char* v = std::getenv("KELV_MENU_LOG");
        return v && std::strcmp(v, "calls") == 0;
    }();
    return on;
}

// Tells whether a handler took the event, which ends a chain. The float test looks at the exponent
// bits alone, so 0, -0 and denormal numbers do not count, while 1.0 (0x3F800000) does. Values of
// other kinds do not count.
bool handled(const Value& v) {
    return (v.kind == Kind::integer && v.integer != 0) ||
           (v.kind == Kind::floating && (v.float_bits & 0x7F800000u) != 0);
}

} // namespace

// Replaces the current project; an empty language keeps the configured one. next_menu_arg in the
// game state is the argument for the first page, so a caller sets it beforehand and clears it
// afterwards, as advance does.
void Runtime::start_project(const std::string& name, const std::string& language) {
    boot();
    std::string target = name;
    GameState& game = *state_;
    // After the project is built, so a failure it tells reaches the new project's dialog.
    bool load_now = false;
    // With the console card flow off, memcard is replaced by an ordinary project. save_game and
    // load_game raise a card request, an empty argument loads the saved game, and any other
    // argument does neither.
    if (name == "memcard" && !config_.console_card_flow && is_forelap()) {
        if (game.next_menu_arg == "save_game" || game.next_menu_arg == "load_game") requests_.card_request = true;
        else if (game.next_menu_arg.empty()) load_now = true;
        target = "forelap";
        if (const auto top = vm_->root->find("TopProject"))
            if (top->value.kind == Kind::text && !top->value.as_string().empty()) target = top->value.as_string();
        // The argument was meant for memcard. Left in place, save_game would reach getStartPage of
        // the project started instead.
        game.next_menu_arg.clear();
        game.last_menu_project = "memcard";
        if (requests_.sequence == "boot") {
            game.last_sequence = "boot";
            requests_.sequence = "menu";
        }
    }
    // The old tree has to leave the script root before the new one is built there. This also
    // resets finished, without which the pump would not dispatch the events queued below.
    unload_project();
    if (!language.empty()) config_.language = language;
    view_.project = load_project_files(target, config_.language);
    view_.project_name = target;
    // Built before the project's script is required, so the widgets are already in the script root
    // when that script runs.
    view_.root = LiveWidget::build(view_.project->layout, vm_->root, this);
    note("project " + target + " (" + view_.root->name + ")");
    reset_steps(kRunStepLimit);
    vm_->require("/projects/" + target + "/" + target);
    answer_photo_destination(*view_.root);
    if (target == "arcade" && lobby_) menu_services().adapt_lan_pages(*this);
    if (Object* context = object_of(pump_.render_context)) {
        context->set("transition", Value{});
        context->set("cursor_visible", Value::of_int(1));
    }
    // Queued and not called, with the first page behind them. Events leave the queue in order and
    // a waiting task holds the pump, so an onLoad that calls sync ends before the first page
    // opens.
    for_each_widget(*view_.root, [&](LiveWidget& w) { queue_call(w, "onLoad", {pump_.update_context}); });
    // Copied because the queued function may run in a later pump, after advance has cleared
    // next_menu_arg.
    const std::string start_page = game.next_menu_arg;
    queue_function(vm_->native("first page",
                              [this, start_page](script::Vm&, const Value&, std::span<const Value>) {
                                  open_first_page(start_page);
                                  return Value{};
                              }),
                   {}, "the first page");
    if (load_now) load_saved_game(*this);
    pump();
}

// Tries the RootWindow that the root's getStartPage returns, then the root's first RootWindow
// child. Does nothing if a page is already open, for example because an onLoad handler opened one.
void Runtime::open_first_page(const std::string& start_page) {
    if (!view_.pages.empty() || requests_.finished || !view_.root) return;
    const Value answer = call_now(*view_.root, "getStartPage", {Value::string(start_page)});
    if (LiveWidget* page = live_widget_of(answer); page && page->is("RootWindow")) open_page(page->self(), true);
    // Asked again because getStartPage is script code, which may itself have opened a page or
    // finished the project.
    if (!view_.pages.empty() || requests_.finished || !view_.root) return;
    for (const auto& child : view_.root->children)
        if (child->is("RootWindow")) {
            open_page(child, false);
            return;
        }
}

// Drops the project without calling onFinalize or onUnload itself; that is the work of finish. The
// common project stays, and so do the tracked actors, whose weak entries step_frame_objects clears
// away once they expire.
void Runtime::unload_project() {
    tasks_.running.clear();
    pump_.events.clear();
    view_.pages.clear();
    tasks_.watchers.clear();
    tasks_.fired_watchers.clear();
    if (view_.root) {
        // The name is removed only while it still refers to this tree, so something else bound to
        // it is kept.
        if (const auto it = vm_->root->members.find(view_.root->name);
            it != vm_->root->members.end() && it->second && it->second->value.heap == view_.root)
            vm_->root->members.erase(it);
        view_.root->clear();
    }
    view_.root.reset();
    // Modules the scripts declared for widgets the layout lacks went with the tree.
    vm_->cut_detached();
    view_.project.reset();
    requests_.finished = false;
}

// Shows a bare layout: no project files, no script module, no queued onLoad and no first page.
// view_.project stays null, so loadGpb and existGpbBinary answer 0.
std::shared_ptr<LiveWidget> Runtime::start_layout(const Widget& widget) {
    boot();
    unload_project();
    view_.project_name = widget.text("name");
    view_.root = LiveWidget::build(widget, vm_->root, this);
    note("project " + view_.root->name);
    if (Object* context = object_of(pump_.render_context)) {
        context->set("transition", Value{});
        context->set("cursor_visible", Value::of_int(1));
    }
    return view_.root;
}

// Pages get onFinalize first, then the widgets get onUnload. Watchers and events are dropped after
// that, which also discards whatever those handlers queued.
void Runtime::finish() {
    if (requests_.finished) return;
    while (!view_.pages.empty()) {
        const std::size_t before = view_.pages.size();
        close_page(view_.pages.back());
        if (view_.pages.size() >= before) view_.pages.pop_back(); // a handler that reopened it cannot hold the loop
    }
    if (view_.root) for_each_widget(*view_.root, [&](LiveWidget& w) { call_now(w, "onUnload", {pump_.update_context}); });
    tasks_.watchers.clear();
    tasks_.fired_watchers.clear();
    pump_.events.clear();
    // Must be set before race_request is asked below, since it answers nothing for an unfinished
    // project.
    requests_.finished = true;
    save_options();
    GameState& game = *state_;
    // Applies only when no successor has been chosen yet. The next project is set even if a replay
    // follows, so advance has somewhere to go afterwards.
    if (requests_.sequence == "load_replay" && game.next_sequence.empty() && game.next_menu_project.empty()) {
        // The replay chosen on the theatre's pages, else the card's play list.
        if (!game.request_text.empty()) game.next_sequence = "replay";
        else if (game.menu_result == "list") play_list_next(*this, true, false);
        game.next_menu_project = "labomode";
        game.next_menu_arg = "ReplayTheaterRoot";
        game.pending_replay.reset();
    }
    if (requests_.sequence == "photo_labo" && game.next_sequence.empty() && game.next_menu_project.empty() &&
        game.menu_result == "develop" && !game.film.empty()) {
        // A film that does not decode or has no cars leaves next_sequence empty, so the block
        // below leads back to labomode. A good one fills the request from its first car, and that
        // block is skipped.
        if (const auto film = photo::film::Film::decode(game.film); film && !film->cars.empty()) {
            game.next_sequence = "photo_develop";
            RaceRequest& r = game.race_request;
            r.course_code = film->course;
            r.car_code = film->cars[0].label;
            r.car_color = film->cars[0].color;
            r.max_entry = static_cast<std::int32_t>(std::min<std::size_t>(film->cars.size(), INT32_MAX));
            r.laps = 0;
            r.race_code.clear();
        }
    }
    if (requests_.sequence == "photo_labo" && game.next_sequence.empty() && game.next_menu_project.empty() &&
        game.menu_result != "exit") {
        game.next_menu_project = game.menu_result == "print" ? "print" : "labomode";
        game.next_menu_arg.clear();
    }
    if (auto request = race_request()) {
        // With the flag set, the previous race sequence is ended and its records reset; without it
        // they carry on. Both branches clear the flag, so it counts for one finish.
        if (game.next_sequence_set) {
            game.end_race_sequence();
            game.best_rank = 15;
            game.sequence_name = request->sequence;
            game.pending_day = request->sequence == "license" ? 1 : 0;
            game.pending_event = {};
            game.pending_best_time = 359'999'999;
            game.pending_trial = 0;
            game.pending_trial_course = 0;
            menu_services().start_quick_work(*this, *request);
            // request is a copy made by race_request, so these completed values have to be carried
            // back into the game state by hand.
            game.race_request.garage_slot = request->garage_slot;
            game.race_request.bvex_experience = request->bvex_experience;
            game.race_request.course_unit_value = request->course_unit_value;
            game.race_request.has_course_unit_value = request->has_course_unit_value;
        }
        game.next_sequence_set = 0;
        note("the project finished; the scripts ask for " + request->sequence + ": " + request->car_code + " at " +
             request->course_code);
    } else {
        game.next_sequence_set = 0;
        note("the project finished; next: " + (game.next_menu_project.empty() ? "(none)" : game.next_menu_project));
    }
}

// Returns true if a next project was started. A pending race request blocks it until next_sequence
// no longer asks for a race.
bool Runtime::advance() {
    if (!requests_.finished || race_request()) return false;
    GameState& game = *state_;
    if (!game.sequence_name.empty()) game.end_race_sequence();
    if (game.next_sequence == "load_replay") {
        game.next_menu_project = "labomode";
        game.next_menu_arg = "ReplayTheaterRoot";
        game.pending_replay.reset();
        // A visit to the theatre plays only the replay chosen in it.
        game.request_text.clear();
    }
    if (game.next_sequence == "photo_labo") {
        game.next_menu_project = "labomode";
        game.next_menu_arg.clear();
        game.menu_result.clear();
    }
    // Copied because the field is cleared before start_project, whose pump may run scripts that
    // name a next project of their own.
    const std::string next = game.next_menu_project;
    if (next.empty()) return false;
    game.last_menu_project = view_.project_name;
    game.last_menu_arg = game.next_menu_arg;
    // A chosen next_sequence wins. Otherwise only leaving boot changes the sequence: boot to
    // arcade gives menu, and a later move from arcade to another project keeps it.
    if (!game.next_sequence.empty()) {
        game.last_sequence = requests_.sequence;
        requests_.sequence = game.next_sequence;
    } else if (requests_.sequence == "boot" && next != "boot") {
        game.last_sequence = "boot";
        requests_.sequence = "menu";
    }
    game.next_sequence.clear();
    game.next_menu_project.clear();
    start_project(next, "");
    // Cleared last because start_project reads it for the first page.
    game.next_menu_arg.clear();
    return true;
}

std::string Runtime::wanted_project() const { return state_->next_menu_project; }

void Runtime::close_page(const std::shared_ptr<LiveWidget>& page) {
    if (!page || std::find(view_.pages.begin(), view_.pages.end(), page) == view_.pages.end()) return;
    // page may refer to an element of view_.pages, as when finish passes back(). The copy keeps
    // the widget reachable through the handler and the erase.
    const auto keep = page;
    call_now(*keep, "onFinalize", {pump_.render_context});
    // Searched again because onFinalize may have changed the list or closed this very page.
    if (const auto it = std::find(view_.pages.begin(), view_.pages.end(), keep); it != view_.pages.end()) view_.pages.erase(it);
    // Only a wish: update saves once no task is running and no event is queued.
    requests_.autosave_wanted = true;
    note("page " + keep->name + " closed");
}

// Starts function as a task on top of the running ones. The pump calls done with the result when
// the task ends, but not after a script error, so a chain stops at a failing handler.
void Runtime::run(const Value& function, std::vector<Value> arguments, std::string label,
                  std::function<void(const Value&)> done) {
    reset_steps(kRunStepLimit);
    if (pump_.trace_calls || trace_all_calls()) note("call " + label);
    // The record goes in before the task starts because enter_event_loop, called from inside the
    // function, marks the last record.
    tasks_.running.push_back(Running{nullptr, std::move(done), std::move(label), false});
    const std::size_t index = tasks_.running.size() - 1;
    auto task = vm_->start(function, arguments);
    // A native of the task may have started runs or dropped them: find the record by index.
    if (index < tasks_.running.size() && !tasks_.running[index].task) tasks_.running[index].task = std::move(task);
}

// Offers an event to the widgets from index on until one handles it. With button, box and page,
// where box and page have the handler, box runs at 1, and if it returns 0 the search goes on at 2.
// done gets 1 when the event was handled and an empty Value when the chain runs out.
void Runtime::run_chain(std::vector<std::shared_ptr<LiveWidget>> chain, std::size_t index, const std::string& name,
                        std::vector<Value> arguments, std::function<void(const Value&)> done) {
    std::size_t at = index;
    Value function;
    for (; at < chain.size(); ++at) {
        if (!chain[at]) continue;
        const auto it = chain[at]->members.find(name);
        if (it != chain[at]->members.end() && it->second && it->second->value.kind == Kind::function) {
            function = it->second->value;
            break;
        }
    }
    if (at >= chain.size()) {
        if (done) done(Value{});
        return;
    }
    LiveWidget& widget = *chain[at];
    std::string label = widget.path() + "::" + name;
    // Here the Save widget raises a card request in place of its script. It counts as handled, so
    // its parents are not asked.
    if (!config_.console_card_flow && name == "onActivate" && view_.project_name == "arcade" && widget.name == "Save" &&
        !view_.pages.empty() && view_.pages.back()->name == "TopRoot") {
        requests_.card_request = true;
        if (done) done(Value::of_int(1));
        return;
    }
    // The widget is added to a copy, so a handler gets itself as last argument while the next one
    // starts from the original list.
    std::vector<Value> call_args = arguments;
    if (name == "onCancel" || name == "onActivate") call_args.push_back(widget.as_value());
    // The callback owns the chain, which keeps its widgets alive while the task waits, perhaps
    // over many frames.
    run(function, std::move(call_args), std::move(label),
        [this, chain = std::move(chain), at, name, arguments = std::move(arguments), done](const Value& result) mutable {
            if (handled(result)) {
                if (done) done(Value::of_int(1));
                return;
            }
            run_chain(std::move(chain), at + 1, name, std::move(arguments), std::move(done));
        });
}

// A widget at or below the common root belongs to the common project; any other counts as part of
// the current one.
std::shared_ptr<Project> Runtime::project_of(const LiveWidget& widget) const {
    for (const LiveWidget* w = &widget; w; w = w->parent_widget())
        if (view_.common_root && w == view_.common_root.get()) return view_.common_project;
    return view_.project;
}

// The common root goes first, so its child hides one of the same name in the current project. Null
// when neither has it.
std::shared_ptr<LiveWidget> Runtime::common_page(const std::string& name) const {
    if (view_.common_root)
        if (auto c = view_.common_root->child(name)) return c;
    if (view_.root) return view_.root->child(name);
    return nullptr;
}

bool Runtime::cursor_visible() { return vm_->attribute(pump_.render_context, "cursor_visible").truthy(); }

float Runtime::fade_cover() { return menu_services().transition_cover(vm_->attribute(pump_.render_context, "transition")); }

// Returns key itself when no text is found. The tables in view_.texts come first, then the project
// owning the context's page, the current project and the common one, so a common page finds its
// own wording before the current project's.
std::string Runtime::translate(const Value& context, const std::string& table, const std::string& key) const {
    if (!table.empty())
        if (const auto t = view_.texts.find(table); t != view_.texts.end())
            if (const auto k = t->second.find(key); k != t->second.end()) return k->second;
    const script::Module* module = context.kind == Kind::module ? script::heap_as<script::Module>(context) : nullptr;
    std::shared_ptr<Project> owner = view_.project;
    if (auto* live = live_widget_of(context)) {
        if (LiveWidget* page = live->page()) owner = project_of(*page);
        else owner = live == view_.common_root.get() ? view_.common_project : view_.project;
    }
    const std::string module_path = module ? module->path() : std::string();
    for (const Project* p : {owner.get(), view_.project.get(), view_.common_project.get()}) {
        if (!p) continue;
        // For table msg and module path root::top the names tried are msg, then root::top::msg.
        // Without a table only the module path is tried, so a context that is no module gives the
        // key back.
        if (!table.empty()) {
            if (const auto found = p->texts.find(table, key)) return *found;
            if (module)
                if (const auto found = p->texts.find(module_path + "::" + table, key)) return *found;
        } else if (module) {
            if (const auto found = p->texts.find(module_path, key)) return *found;
        }
    }
    return key;
}

// Gives a request only when the project has finished and its next sequence is not one of the menu
// ones listed below. It completes a new copy at each call and leaves sequence in the stored
// request as it was.
std::optional<RaceRequest> Runtime::race_request() const {
    if (!requests_.finished) return std::nullopt;
    const std::string& next = state_->next_sequence;
    if (next.empty() || next == "load_replay" || next == "photo_labo" || next == "menu" || next == "boot")
        return std::nullopt;
    RaceRequest request = state_->race_request;
    request.sequence = next;
    menu_services().complete_race_request(const_cast<Runtime&>(*this), request);
    return request;
}

std::int32_t Runtime::points_for_place(std::int32_t place) { return menu_services().points_for_place(*this, place); }

std::int64_t Runtime::race_finished(const RaceResult& result) { return menu_services().race_finished(*this, result); }

} // namespace kelv::menu
