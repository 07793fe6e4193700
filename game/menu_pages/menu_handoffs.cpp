/*
 * Connects the running menus with the screens and races they lead to. Some functions push a saves,
 * transfer or photo screen onto the App, the first two with callbacks that look the menus up again
 * later; others turn a menu request into race start values or presence text. RuntimeRaceMenus is
 * the adapter through which a race uses a menu runtime, either the caller's from race_menus_of or
 * a fresh one that make_own_race_menus boots and hands over. Several of its calls catch script
 * failures and turn them into notes, default answers or a stored exception.
 */
#include "game/menu_pages/menu_handoffs.h"

#include "engine/base/log.h"
#include "game/app/app.h"
#include "game/menu/card.h"
#include "game/menu/runtime.h"
#include "game/menu/live_widget.h"
#include "game/menu/transfer.h"
#include "game/menu_game/game_natives.h"
#include "game/menu_game/menu_libraries.h"
#include "game/menu_pages/guide_pages.h"
#include "game/menu_pages/menu_input.h"
#include "game/menu_pages/menu_painter.h"
#include "game/menu_pages/menu_photo.h"
#include "game/menu_race/license_order.h"
#include "game/menu_race/quick_car.h"
#include "game/menu_race/race_natives.h"
#include "game/session/quick_project.h"
#include "game/net/lobby.h"
#include "game/net/menu_presence.h"
#include "game/race/photo/photo_shoot.h"
#include "game/script/vm.h"
#include "game/race/photo_screen/photo_screen.h"
#include "game/screens/saves_screens.h"
#include "game/session/game_state.h"

#include "engine/vfs/vfs.h"

#include <algorithm>
#include <bit>

namespace kelv {

// The hooks may be called after the menus are gone, so each one locks alive first. save_now asks
// for the runtime at call time instead of capturing it, so it uses whichever runtime is current
// then.
SavesHooks menu_saves_hooks(const std::weak_ptr<int>& alive, std::function<menu::Runtime*()> runtime_of,
                            MenuRestart restart) {
    SavesHooks hooks;
    hooks.save_now = [alive, runtime_of]() -> std::string {
        menu::Runtime* now = alive.lock() ? runtime_of() : nullptr;
        return now ? menu::save_game_now(*now) : std::string("The menus are no longer running.");
    };
    hooks.load_card = [alive, restart](const std::string& card) {
        if (alive.lock()) restart(card, std::string());
    };
    hooks.start_from = [alive, restart](const std::string& card) {
        if (alive.lock()) restart(card, std::string());
    };
    return hooks;
}

bool hand_saves_screen(App& app, menu::Runtime& runtime, const std::weak_ptr<int>& alive,
                       std::function<menu::Runtime*()> runtime_of, MenuRestart restart) {
    if (!runtime.take_card_request()) return false;
    app.push(make_saves_screen(app, menu_saves_hooks(alive, std::move(runtime_of), std::move(restart))));
    return true;
}

std::vector<std::string> failure_notes(const std::deque<std::string>& notes) {
    std::vector<std::string> shown;
    // Only the last six notes are looked at and then filtered, so the result can hold fewer or
    // none. Ten notes start at index 4; the size test keeps the unsigned subtraction from wrapping
    // for a short list.
    for (std::size_t i = notes.size() > 6 ? notes.size() - 6 : 0; i < notes.size(); ++i)
        if (notes[i].find("stopped:") != std::string::npos || notes[i].find("script error") != std::string::npos)
            shown.push_back(notes[i]);
    return shown;
}

bool hand_transfer_choice(App& app, menu::Runtime& runtime, const std::weak_ptr<int>& alive,
                          std::function<menu::Runtime*()> runtime_of) {
    std::optional<menu::TransferChoice> choice = menu::take_transfer_choice(runtime);
    if (!choice) return false;
    app.push(make_earlier_saves_screen(
        std::move(*choice), [alive, runtime_of = std::move(runtime_of)](std::optional<save::EarlierGame> game) {
            // The answer arrives later, from the pushed screen, so both the owner and the runtime
            // are checked again; if either is gone the choice is dropped.
            if (!alive.lock()) return;
            if (menu::Runtime* now = runtime_of()) menu::answer_transfer_choice(*now, std::move(game));
        }));
    return true;
}

void hand_photo_shoot(App& app, menu::Runtime& runtime, const menu::RaceRequest& request) {
    if (audio::AppSound* sound = app.sound()) sound->stop();
    app.push(make_photo_screen(app, photo_menus_of(app, runtime), request));
}

// Names with a quick project count without being listed here, so a new one needs no change in this
// function.
bool races_at_once(const std::string& sequence) {
    return !menu::quick_project(sequence).empty() || sequence == "replay" || sequence == "race_view" ||
           sequence == "split_battle" || sequence == "photo_develop";
}

RaceStart race_start_of(const menu::RaceRequest& request) {
    RaceStart start;
    start.course = request.course_code;
    start.car = request.car_code;
    start.paint = request.car_color;
    // An entry count of 0 or less becomes 1 car, and a lap count of 0 or less becomes 3. The copy
    // in start.request keeps the values as they came, so the two can differ.
    start.cars = std::max(request.max_entry, 1);
    start.laps = request.laps > 0 ? request.laps : 3;
    start.request = request;
    return start;
}

namespace {

// A member read as a number: an integer, a console float, else 0.
float number_of(const script::Value& value) {
    if (value.kind == script::Kind::integer) return static_cast<float>(value.integer);
    // The script value holds a float as its bit pattern, so it is reinterpreted, not converted:
    // bits 0x3F800000 give 1.0.
    if (value.kind == script::Kind::floating) return std::bit_cast<float>(value.float_bits);
    return 0.0f;
}

// Borrows or owns a runtime; the methods use runtime_ either way, and a borrowed one must outlive
// this object. app_ may be null, and then no painter is made, so nothing is drawn and pointer
// input is skipped.
class RuntimeRaceMenus final : public RaceMenus {
public:
    RuntimeRaceMenus(menu::Runtime& runtime, App* app) : runtime_(runtime), app_(app) {}
    RuntimeRaceMenus(std::unique_ptr<menu::Runtime> owned, App* app)
        : owned_(std::move(owned)), runtime_(*owned_), app_(app) {}

    void write_result() override { runtime_.state().next_sequence.clear(); }
    void finish_project() override { runtime_.finish(); }
    menu::GameState& state() override { return runtime_.state(); }
    void finish() override { runtime_.finish(); }
    bool finished() const override { return runtime_.finished(); }
    bool is_forelap() override { return runtime_.is_forelap(); }
    void start_quick_work(menu::RaceRequest& request) override { menu::start_quick_work(runtime_, request); }
    void draw_pages(torv::Ui&, float x, float scale) override {
        // Made on the first draw, so frame passes on no pointer input before then. The callback
        // captures this, which holds because the painter is owned here and goes with the object.
        if (!painter_ && app_) {
            painter_ = make_menu_painter(*app_);
            painter_->course_map_drawer = [this](const menu::LiveWidget& widget, const SDL_FRect& pixels, float scale,
                                                 float opacity) { draw_map(widget, pixels, scale, opacity); };
        }
        if (painter_) painter_->draw(runtime_, x, scale);
    }
    void set_map_hook(MapHook hook) override { hook_ = std::move(hook); }
    std::optional<std::string> frame(const torv::MenuInput& input, const torv::PadState& pad) override {
        try {
            // Keys, pointer and pad go in before update, so the pages react to this frame's input.
            // An exception from one of these calls ends the frame, is kept for failure and comes
            // back as text; nullopt means the frame ran through.
            send_menu_keys(runtime_, input);
            if (painter_ && app_) painter_->pointer(*app_, runtime_);
            runtime_.set_pad(menu_runtime_pad(pad));
            runtime_.update();
        } catch (const std::exception& e) {
            failure_ = std::current_exception();
            return std::string(e.what());
        }
        return std::nullopt;
    }
    void note(const std::string& text) override { runtime_.note(text); }
    bool project_finished() const override { return runtime_.finished(); }
    void start_project(const std::string& name) override {
        try {
            runtime_.start_project(name, "");
        } catch (const std::exception&) {
            // Kept for failure as in frame, but also rethrown, so the caller has to handle it.
            failure_ = std::current_exception();
            throw;
        }
    }
    std::exception_ptr failure() const override { return failure_; }
    // The request's photo, with its film and labels, becomes the pending photo the save reads;
    // nothing else of the request is kept, so dropping it leaves nothing to do.
    void set_film_request(std::shared_ptr<const FilmRequest> request) override {
        if (!request || !request->picture) return;
        // Film and labels are written into a copy, because the request is shared and const.
        auto pending = std::make_shared<menu::PhotoPicture>(*request->picture);
        pending->film = request->film;
        pending->course_label = request->course;
        pending->car_label = request->car;
        runtime_.set_photo_picture(std::move(pending));
    }
    void drop_film_request() override {}
    // Quick menu over the race.
    void fill_player_car(menu::QuickWork& work, const std::string& label) override {
        menu::fill_player_car(runtime_, work, label);
    }
    void hide_guide_buttons() override { kelv::hide_guide_buttons(runtime_); }
    bool end_guide() override { return kelv::end_guide(runtime_); }
    // Drawing over the race.
    float fade_cover() override { return runtime_.fade_cover(); }
    // Results: the run booked into the player's game; a script error of the booking is noted
    // and pays nothing.
    std::int64_t race_finished(const menu::RaceResult& result) override {
        try {
            return runtime_.race_finished(result);
        } catch (const std::exception& e) {
            runtime_.note(std::string("the race's booking: ") + e.what());
            return 0;
        }
    }
    std::vector<std::string> notes() const override {
        return std::vector<std::string>(runtime_.notes().begin(), runtime_.notes().end());
    }
    std::int32_t points_for_place(std::int32_t place) override { return runtime_.points_for_place(place); }
    void play_list_next(bool leaving, bool stop) override { menu::play_list_next(runtime_, leaving, stop); }
    // Results menus and the next race.
    std::string next_license_test(const std::string& code) override { return menu::next_license_test(code); }
    void complete_race_request(menu::RaceRequest& request) override {
        try {
            menu::complete_race_request(runtime_, request);
        } catch (const std::exception& e) {
            // The error goes no further than this note, so the caller can't tell from the call
            // that the request may be incomplete.
            runtime_.note(std::string("the next race's request: ") + e.what());
        }
    }
    std::vector<std::int32_t>
    championship_grid_places(const std::vector<std::pair<std::string, std::optional<sim::Equipment>>>& entries) override {
        return menu::championship_grid_places(runtime_, entries);
    }
    std::string license_default_name() override {
        try {
            const script::Value f = license_member("getDefaultName");
            // license_member gives nil when a part is missing from the script, which fails this
            // test and yields an empty name. A result that isn't text gives an empty name too.
            if (f.kind != script::Kind::function) return {};
            const script::Value name = runtime_.vm().call(f);
            return name.kind == script::Kind::text ? name.as_string() : std::string();
        } catch (const std::exception& e) {
            runtime_.note(std::string("the licence's default name: ") + e.what());
            return {};
        }
    }
    void set_license_default_name(const std::string& name) override {
        try {
            const script::Value f = license_member("setDefaultName");
            if (f.kind != script::Kind::function) return;
            const script::Value arg[] = {script::Value::string(name)};
            runtime_.vm().call(f, arg);
        } catch (const std::exception& e) {
            runtime_.note(std::string("the licence's default name: ") + e.what());
        }
    }
    // Calls getUnit of the licence object with the current race code, then the named method of
    // that unit with value. A missing part, a script error or a result that isn't an integer gives
    // -1, so a floating 2.0 is -1 as well.
    std::int32_t license_rank(const std::string& method, std::int32_t value) override {
        try {
            const script::Value get_unit = license_member("getUnit");
            if (get_unit.kind != script::Kind::function) return -1;
            const script::Value label[] = {script::Value::string(runtime_.state().race_request.race_code)};
            const script::Value unit = runtime_.vm().call(get_unit, label);
            if (unit.kind != script::Kind::object && unit.kind != script::Kind::module) return -1;
            const script::Value f = runtime_.vm().attribute(unit, method);
            if (f.kind != script::Kind::function) return -1;
            const script::Value arg[] = {script::Value::of_int(value)};
            const script::Value rank = runtime_.vm().call(f, arg);
            return rank.kind == script::Kind::integer ? rank.integer : -1;
        } catch (const std::exception& e) {
            runtime_.note(std::string("the licence's rank: ") + e.what());
            return -1;
        }
    }

    // What a course map widget hands the race.
    void draw_map(const menu::LiveWidget& widget, const SDL_FRect& pixels, float scale, float opacity) {
        if (hook_) hook_(race_map_marks(widget), MapRect{pixels.x, pixels.y, pixels.w, pixels.h}, scale, opacity);
    }

private:
    // A member of the script global "game"'s "license" object; nil when either is missing.
    script::Value license_member(const char* name) {
        // Each level is checked before the next attribute is read. Exceptions pass through to the
        // callers, which call this inside their try blocks.
        const script::Value game = runtime_.vm().lookup("game");
        if (game.kind != script::Kind::object && game.kind != script::Kind::module) return {};
        const script::Value license = runtime_.vm().attribute(game, "license");
        if (license.kind != script::Kind::object && license.kind != script::Kind::module) return {};
        return runtime_.vm().attribute(license, name);
    }

    // Must stay declared before runtime_: members are initialised in this order, and the owning
    // constructor binds runtime_ to *owned_. It is also destroyed after the painter, so an owned
    // runtime is still there while the painter goes.
    std::unique_ptr<menu::Runtime> owned_;
    menu::Runtime& runtime_;
    App* app_ = nullptr;
    std::unique_ptr<MenuPainter> painter_;
    MapHook hook_;
    std::exception_ptr failure_;
};

} // namespace

std::vector<MapMark> race_map_marks(const menu::LiveWidget& widget) {
    std::vector<MapMark> marks;
    // A false display_main_point hides both marks, whatever the two loggers say.
    if (!widget.get("display_main_point").truthy()) return marks;
    for (const char* name : {"logger_a", "logger_b"}) {
        if (!widget.get(name).truthy()) continue;
        const std::string base(name);
        // The coordinates sit in properties named by adding a letter: logger_b is read from
        // logger_bx and logger_bz, and its mark has the last member true.
        marks.push_back({number_of(widget.get(base + "x")), number_of(widget.get(base + "z")), base == "logger_b"});
    }
    return marks;
}

std::shared_ptr<RaceMenus> race_menus_of(menu::Runtime& runtime, App* app) {
    return std::make_shared<RuntimeRaceMenus>(runtime, app);
}

std::shared_ptr<RaceMenus> make_own_race_menus(App& app) {
    menu::RuntimeConfig config;
    // Values for running without a disc; the disc block below overwrites them.
    config.region = "us";
    config.language = "US";
    torv::Vfs* vfs = app.vfs();
    // The lambdas keep plain pointers to the App's file system and disc, so both must outlive the
    // runtime. Without a file system list_folder stays unset and each read answers nullopt.
    if (vfs) config.list_folder = [vfs](const std::string& folder) { return vfs->list_dir(folder); };
    // Trailing slashes are cut next, so /save// becomes /save, while a lone / is kept.
    config.user_folder = app.save_dir();
    while (config.user_folder.size() > 1 && config.user_folder.back() == '/') config.user_folder.pop_back();
    if (Disc* disc = app.disc()) {
        config.program_image = [disc] { return disc->program_image(); };
        config.region = disc->disc_info.region;
        config.language = disc->disc_info.country;
        config.card_code = disc->disc_info.save_code;
    }
    menu::ReadFile read = [vfs](const std::string& path) -> std::optional<std::vector<std::uint8_t>> {
        if (!vfs) return std::nullopt;
        return vfs->read(path);
    };
    // Keep this ahead of the runtime's construction and boot, so the libraries are in place when
    // its scripts start.
    menu::install_menu_libraries();
    auto runtime = std::make_unique<menu::Runtime>(std::move(read), std::move(config));
    runtime->boot();
    return std::make_shared<RuntimeRaceMenus>(std::move(runtime), &app);
}

std::string test_drive_course(const std::string& course, const std::function<bool(const std::string&)>& exists) {
    // r_abc turns into abc only when crs/r_abc is missing; whether crs/abc exists is not checked.
    if (course.starts_with("r_") && !exists("crs/" + course)) return course.substr(2);
    return course;
}

bool menu_viewer_presence(const std::string& project, const std::string& page, net::PresenceText& text) {
    text = net::menu_presence(project, page);
    const net::Lobby& lobby = net::lobby();
    // A lobby session replaces the page's own details, so the answer is then true even for a page
    // that has none.
    if (lobby.in_session()) {
        text.details = "Multi-LAN Race";
        text.state = lobby.is_host() ? "Hosting a lobby" : "In a lobby";
        text.party_size = lobby.roster_size();
        text.party_max = 6;
    }
    return !text.details.empty();
}

void refresh_menu_mod_cars(menu::Runtime& runtime) {
    const std::vector<std::string> added = menu::refresh_mod_cars(runtime);
    // The test also guards added[0], which an empty list doesn't have.
    if (!added.empty())
        torv::log_message(torv::LogLevel::Info, "Menus: %zu mod cars added (%s ...)", added.size(), added[0].c_str());
}

} // namespace kelv
