/*
 * Runs the game's menu scripts as a screen, and also offers a browser that draws a project's pages
 * without running them. An update turns pad, pointer and typed input into runtime steps, then
 * after_steps looks at what the scripts ask for: another project, a saves screen, a photo or a
 * race. Rendering draws the open pages and records the boxes and the button rectangle that the
 * next update tests pointer input against. run builds the parts for a session and stop tears them
 * down; both may happen several times in one viewer.
 */
#include "engine/base/log.h"
#include "engine/ui/ui.h"
#include "engine/vfs/vfs.h"
#include "game/app/app.h"
#include "game/app/game_options.h"
#include "game/disc/disc.h"
#include "game/menu/card.h"
#include "game/menu/object.h"
#include "game/menu/project.h"
#include "game/menu/runtime.h"
#include "game/menu_actors/actor_natives.h"
#include "game/menu_game/game_natives.h"
#include "game/menu_game/menu_libraries.h"
#include "game/menu_pages/app_button.h"
#include "game/menu_pages/logger_face.h"
#include "game/menu_pages/menu_cursor.h"
#include "game/menu_pages/menu_demo.h"
#include "game/menu_pages/menu_faces.h"
#include "game/menu_pages/menu_frame.h"
#include "game/menu_pages/menu_handoffs.h"
#include "game/screens/mod_car_picture.h"
#include "game/menu_pages/menu_input.h"
#include "game/menu_pages/menu_pages.h"
#include "game/menu_pages/menu_sound_calls.h"
#include "game/menu_pages/menu_switches.h"
#include "game/menu_pages/menu_typing.h"
#include "game/menu_pages/page_drawer.h"
#include "game/menu_pages/page_pass.h"
#include "game/formats/menu_text.h"
#include "game/menu_widgets/widgets.h"
#include "game/net/lobby.h"
#include "game/menu_online/lan_battle.h"
#include "game/online/online_menus.h"
#include "game/race/flow/race_start.h"
#include "game/race/screen/race_start_screen.h"
#include "game/save/save_library.h"
#include "game/app/row_pointer.h"
#include "game/screens/saves_screens.h"
#include "game/screens/screens.h"
#include "game/script/vm.h"
#include "game/session/game_state.h"
#include "game/menu_widgets/text_measure.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <utility>

namespace kelv {

namespace {

using torv::PadButton;
using torv::pad_bit;

constexpr torv::Color kBlack = 0xFF000000;
// The bytes run alpha, blue, green, red from the top: kOrange 0xFF28C4FF is opaque with red 255,
// green 196 and blue 40.
constexpr torv::Color kRed = 0xFF505AF0;
constexpr torv::Color kOrange = 0xFF28C4FF;
constexpr torv::Color kLight = 0xFFEBE6E6;
constexpr torv::Color kGrey = 0xFF968C8C;
constexpr torv::Color kPanelColor = 0xFF261E1C;
// Page units to screen units: a 640 by 480 page covers 480 by 360, the full height of the screen.
constexpr float kPageScale = 0.75f;

std::string trimmed_folder(std::string folder) {
    while (!folder.empty() && (folder.back() == '/' || folder.back() == '\\')) folder.pop_back();
    return folder;
}

// Two members decide what the viewer is doing. With runtime_ set the menus run; without it, game_
// false means the browser, and game_ true means that the start failed or the session has ended.
class MenuViewer final : public Screen {
public:
    MenuViewer(App& app, bool game, std::string start, bool online)
        : alive_(std::make_shared<int>(0)), start_(std::move(start)), online_(online), game_(game) {
        boot_first_ = game;
        advertising_ = game && !online;
        // The environment is read once and its values are kept in members, because run may come
        // later or more than once. boot and advertise are optional so that leaving them out keeps
        // the defaults set just above.
        if (const char* env = std::getenv("KELV_MENU")) {
            const MenuSwitches s = read_menu_switches(env);
            if (s.boot) boot_first_ = *s.boot;
            if (s.advertise) advertising_ = *s.advertise;
            timing_ = s.timing;
            card_ = s.card;
            credits_ = s.credits;
            photo_ = s.photo;
            car_ = s.car;
            project_switch_ = s.project;
            page_switch_ = s.page;
            run_after_open_ = s.run;
            full_page_ = s.full;
            draw_state_ = s.state;
        }
        // Without a file system projects_ stays empty. browse and open return early in that case,
        // and run falls back to the runtime's own first project.
        if (torv::Vfs* vfs = app.vfs()) {
            const menu::ListFolder list = [vfs](const std::string& folder) { return vfs->list_dir(folder); };
            const std::string language = app.disc() ? app.disc()->disc_info.country : std::string("US");
            for (const std::string& name : menu::list_projects(list))
                projects_.emplace_back(name, project_language(menu::project_languages(list, name), language));
        }
    }

    ~MenuViewer() override {
        stop();
        close();
    }

    void update(App& app, double dt) override;
    void render(App& app, torv::Ui& ui) override;
    void on_event(App&, const SDL_Event& event) override { typing_.event(event); }

    bool follows_aspect() const override { return runtime_ != nullptr || game_; }
    // Counts updates, not seconds: true from the 180th update in a row that finds the arcade
    // project with TopRoot as its first page.
    bool update_prompts() const override { return game_ && prompt_frames_ > 179; }
    // The first page names the place, not the top one, so a page opened over it does not change
    // the text.
    bool presence(App&, net::PresenceText& text) override {
        if (!game_) return false;
        const bool open = runtime_ && runtime_->project() && !runtime_->pages().empty();
        return menu_viewer_presence(open ? runtime_->project_name() : std::string(),
                                    open ? runtime_->pages().front()->name : std::string(), text);
    }
    torv::TouchLayout touch_layout() const override {
        return follows_aspect() ? torv::TouchLayout::Menu : torv::TouchLayout::None;
    }

private:
    void run(App& app, bool from_boot);
    void stop();
    void restart(const std::string& card, const std::string& start);
    void rt_photo(App& app);
    void running_frame(App& app);
    void after_steps(App& app, int steps);
    bool loading_ready() const;
    void bring_up_loading(App& app, bool capture);
    void drive_it(App& app);
    void render_running(App& app, torv::Ui& ui);
    void render_failure(torv::Ui& ui);
    void open(App& app);
    void close();
    int way() const;
    bool select_is_ours() const;
    void use_button(App& app);
    void draw_button(App& app, torv::Ui& ui);
    std::string top_page_name() const;
    void hide_key_table();
    void browse(App& app);
    void render_browsing(App& app, torv::Ui& ui);

    std::int32_t prompt_frames_ = 0;
    // Project name, then the language its pages are read in.
    std::vector<std::pair<std::string, std::string>> projects_;
    std::unique_ptr<menu::Project> browsed_;
    std::unique_ptr<PageDrawer> browse_drawer_;
    std::vector<std::shared_ptr<menu::LiveWidget>> browse_pages_;
    RowPointer rows_;
    std::unique_ptr<menu::Runtime> runtime_;
    // The app's mods generation that the running menus last took in; a different number makes
    // running_frame refresh the mod cars.
    unsigned mods_seen_ = 0;
    // Handed to the saves and transfer screens beside callbacks that capture this. It is made once
    // and not reset by stop, so it stands for the viewer's life and not for one session.
    std::shared_ptr<int> alive_;
    std::unique_ptr<OnlineMenus> online_menus_;
    std::unique_ptr<PageDrawer> drawer_;
    std::unique_ptr<MenuMovies> movies_;
    // Only whether it is empty matters: any text makes the next boot ask for EntryRoot, except
    // when the runtime reports forelap. A successful run clears it.
    std::string start_;
    // The memory card the viewer was (re)started on; empty: the library's current card.
    std::string card_folder_;
    // Set by restart and cleared by the one Start press that it causes.
    bool skip_opening_ = false;
    bool online_ = false;
    std::unique_ptr<MenuCars> cars_;
    std::unique_ptr<MenuModels> models_;
    std::unique_ptr<MenuSlides> slides_;
    std::unique_ptr<MenuLoading> loading_;
    std::unique_ptr<MenuAdvertise> advertise_;
    bool advertising_ = false;
    MenuCursor cursor_;
    MenuFrame frame_;
    MenuTiming timing_log_;
    // Filled while the pages are drawn and read by the next update's pointer handling, so a tap is
    // matched with what was on screen.
    std::vector<menu::DrawnBox> boxes_;
    menu::PointerDrag drag_;
    MenuTyping typing_;
    float page_x0_ = 0;
    std::int32_t selected_project_ = 0;
    std::int32_t selected_page_ = 0;
    std::int32_t draw_state_ = 0;
    bool game_ = false;
    bool full_page_ = false;
    bool run_after_open_ = false;
    bool boot_first_ = false;
    std::string photo_;
    std::string car_;
    // Kept by stop, unlike the other drawing helpers, and used again by the next run.
    std::unique_ptr<PhotoFaces> photo_faces_;
    PhotoFaceSource photo_source_;
    std::string error_;
    std::string card_;
    std::string project_switch_;
    std::string page_switch_;
    double accumulator_ = 0;
    bool timing_ = false;
    std::int64_t credits_ = -1;
    // The race request being worked on. It stays set while the loading page is up or the race
    // waits for Cross, and is cleared just before a race or a photo shoot is handed over.
    std::optional<menu::RaceRequest> held_;
    bool demo_race_ = false;
    // Null until run has built a runtime, which is how stop knows that there is no text input or
    // sound of this viewer's to end.
    App* app_ = nullptr;
    // Where draw_button last placed the button; zero width means that none was drawn and taps are
    // not tested.
    SDL_FRect button_{};
};

// Builds a whole session. With from_boot the runtime's first project or the LAN battle is started,
// otherwise the project selected in the browser. On an exception everything built so far is torn
// down and error_ holds the message to show. The session's callbacks use app, so app must outlive
// it.
void MenuViewer::run(App& app, bool from_boot) {
    try {
        menu::RuntimeConfig config;
        torv::Vfs* vfs = app.vfs();
        if (Disc* disc = app.disc()) {
            config.region = disc->disc_info.region;
            config.card_code = disc->disc_info.save_code;
            config.program_image = [disc] { return disc->program_image(); };
        }
        if (vfs) config.list_folder = [vfs](const std::string& folder) { return vfs->list_dir(folder); };
        config.user_folder = trimmed_folder(app.save_dir());
        config.card_folder = card_folder_;
        // Any value of the card switch turns this on, not just the two that apply_menu_switches
        // knows.
        config.console_card_flow = !card_.empty();
        config.earlier_saves = true;
        config.earlier_data_folder = torv_data_dir();
        config.mods_folder = mod_picture_source(app).mods_folder;
        // The clamp guards the index, and the test for an empty list guards the clamp, whose upper
        // bound would otherwise be -1. From boot the browser's selection still decides the
        // language.
        if (!projects_.empty()) {
            const std::size_t index = static_cast<std::size_t>(
                std::clamp<std::int32_t>(selected_project_, 0, static_cast<std::int32_t>(projects_.size()) - 1));
            config.language = projects_[index].second;
        }
        menu::ReadFile read = [vfs](const std::string& path) -> std::optional<std::vector<std::uint8_t>> {
            if (!vfs) return std::nullopt;
            return vfs->read(path);
        };
        kelv::menu::install_menu_libraries();
        runtime_ = std::make_unique<menu::Runtime>(std::move(read), std::move(config));
        MenuSwitches switches;
        switches.card = card_;
        switches.credits = credits_;
        // Set before boot() so that the card flags, name and money are in place when the boot
        // scripts run.
        apply_menu_switches(switches, runtime_->state());
        app_ = &app;
        online_menus_ = std::make_unique<OnlineMenus>(app, *runtime_);
        const bool forelap = app.disc() && app.disc()->disc_info.game == Game::forelap;
        runtime_->set_on_sound([&app](const menu::SoundCall& call) {
            if (audio::AppSound* sound = app.sound()) serve_menu_sound(sound->menu(), sound->library(), call);
        });
        runtime_->set_music_playing([&app] { return app.sound() && app.sound()->menu().is_playing_stream(); });
        // For forelap the menu music option is held at 1 whatever the settings say; the effect
        // option follows the settings in either case.
        runtime_->set_on_options([&app, forelap](const menu::GameSettings& settings) {
            if (audio::AppSound* sound = app.sound()) {
                sound->menu().set_music_option(forelap ? 1.0f : settings.menu_bgm);
                sound->menu().set_effect_option(settings.menu_se);
            }
        });
        // The callback above acts only when the runtime reports options, so the fixed level is
        // also set here at once.
        if (forelap)
            if (audio::AppSound* sound = app.sound()) sound->menu().set_music_option(1.0f);
        drawer_ = std::make_unique<PageDrawer>(app);
        movies_ = std::make_unique<MenuMovies>(app);
        // The callbacks look runtime_ up when they are called instead of capturing its pointer,
        // because stop destroys it.
        movies_->expanded = [this] { return runtime_ && runtime_->expand_alpha(); };
        movies_->on_event = [this](const menu::LiveWidget& widget, const std::string& function) {
            if (runtime_) runtime_->push_script_event(const_cast<menu::LiveWidget&>(widget), function);
        };
        cars_ = std::make_unique<MenuCars>(app);
        cars_->movies = movies_.get();
        // Has to follow the assignment of movies_->on_event; before it the cars would be given an
        // empty handler.
        cars_->on_event = movies_->on_event;
        models_ = std::make_unique<MenuModels>(app);
        // Widgets that need more than the page drawer are sent to their helpers by class. slides_
        // is used without a test though it is created further down, so nothing may be drawn
        // through this hook until run has finished.
        drawer_->face_hook = [this](const menu::LiveWidget& w, menu::Project& project, const std::string& page,
                                    const menu::Rect& rect, const SDL_FRect& pixels, float opacity) {
            if (w.widget.class_name == "ModelFace" && models_) models_->draw(w, &project, page, rect, pixels, opacity);
            else if (w.widget.class_name == "CarFace" && cars_) cars_->draw(w, &project, page, rect, pixels, opacity);
            else if (w.is("MovieFace")) movies_->draw(w, pixels, opacity);
            else if (w.is("SlideShowFace")) slides_->draw(w, rect, pixels, opacity);
            else if (w.is("PhotoRenderFace") && photo_faces_) photo_faces_->draw(rect, pixels, opacity);
            else if (w.is("LoggerFace")) draw_logger_face(*drawer_, w, rect, opacity);
        };
        loading_ = std::make_unique<MenuLoading>(app);
        // Made only for a boot with advertising on. restart turns advertising off, so changing the
        // card does not show it again.
        if (from_boot && advertising_) advertise_ = std::make_unique<MenuAdvertise>(app);
        slides_ = std::make_unique<MenuSlides>(app);
        slides_->list = [this] { return runtime_ ? menu::slide_folders(*runtime_) : std::vector<std::string>(); };
        slides_->reader = [this](const std::string& name) -> std::optional<std::vector<std::uint8_t>> {
            if (!runtime_) return std::nullopt;
            return menu::slide_photo(*runtime_, name);
        };
        if (!photo_faces_) photo_faces_ = std::make_unique<PhotoFaces>(app);
        photo_faces_->picture = [this]() -> std::optional<PhotoFaces::Picture> {
            return photo_source_.picture(runtime_ ? runtime_->photo_picture() : nullptr);
        };
        PageDrawer* drawer = drawer_.get();
        // text_measure() is shared beyond this viewer and now holds a raw pointer to this drawer,
        // so stop has to clear it before it destroys the drawer.
        menu::text_measure().measure = [drawer](const menu::LiveWidget& w, float& width, float& height) {
            drawer->measure(w, width, height);
        };
        cursor_ = MenuCursor{};
        runtime_->boot();
        // Readable only after boot, since the scripts define it; when it is not a text, the movies
        // keep their own folder.
        if (const script::Value root = runtime_->vm().lookup("MpegRoot"); root.kind == script::Kind::text)
            movies_->folder = root.as_string();
        held_.reset();
        if (from_boot) {
            // Goes between boot and start_project, so that the argument is waiting when the first
            // project opens.
            if (!start_.empty() && !runtime_->is_forelap()) runtime_->state().next_menu_arg = "EntryRoot";
            // When online play is not available the session becomes an ordinary one, and clearing
            // online_ also turns off the early exit in after_steps.
            if (online_ && online_menus_->available()) {
                online_menus_->in_use = true;
                menu::ask_for_lan_battle(*runtime_);
            } else {
                online_ = false;
                runtime_->start_project(runtime_->first_project(), "");
            }
        } else {
            online_ = false;
            runtime_->start_project(projects_.empty() ? runtime_->first_project()
                                                      : projects_[static_cast<std::size_t>(selected_project_)].first,
                                    "");
        }
        start_.clear();
    } catch (const menu::MissingProject& e) {
        // stop leaves error_ alone. With runtime_ gone, the next render shows the message: on the
        // failure screen in the game, in the right panel in the browser.
        stop();
        error_ = "this disc lacks " + e.menus() + ". Open an image of the whole game disc.";
        torv::log_message(torv::LogLevel::Warn, "Menu viewer: %s", e.what());
    } catch (const std::exception& e) {
        stop();
        error_ = e.what();
        torv::log_message(torv::LogLevel::Warn, "Menu viewer: %s", e.what());
    }
}

// Ends the session and may be called again or before any run. online_menus_ was built on the
// runtime and is dropped before it. error_, start_, card_folder_ and photo_faces_ survive. The
// caller must not touch runtime_ afterwards, which is why its callers return or build a new one.
void MenuViewer::stop() {
    boxes_.clear();
    frame_.release();
    if (drawer_) menu::text_measure().measure = nullptr; // a viewer that never ran leaves another's
    movies_.reset();
    cars_.reset();
    models_.reset();
    slides_.reset();
    loading_.reset();
    advertise_.reset();
    drawer_.reset();
    online_menus_.reset();
    runtime_.reset();
    held_.reset();
    if (app_) typing_.stop(*app_);
    if (app_)
        if (audio::AppSound* sound = app_->sound()) sound->stop();
}

// Order of one update: a pending boot, then the project switch, then either the browser, the way
// out or the running menus. Time also gathers in accumulator_ while no menus run; take_menu_steps
// drops that backlog on the first frame that needs it.
void MenuViewer::update(App& app, double dt) {
    accumulator_ += dt;
    if (runtime_ && runtime_->project() && !runtime_->pages().empty() && runtime_->project_name() == "arcade" &&
        runtime_->pages().front()->name == "TopRoot")
        ++prompt_frames_;
    else
        prompt_frames_ = 0;
    // Cleared before run, so a failed boot is not tried again on each update. Booting also
    // discards the project switch, which would otherwise open the browser's project under the
    // running menus.
    if (boot_first_) {
        boot_first_ = false;
        project_switch_.clear();
        run(app, true);
        // The photo switch stands in for the scripts: a photo_shoot request is made up from the
        // course and car codes and handed over at once. photo_ is emptied so that it happens one
        // time.
        if (runtime_ && !photo_.empty() && app.gpu()) {
            menu::RaceRequest request;
            request.sequence = "photo_shoot";
            request.course_code = photo_;
            request.car_code = car_;
            held_ = request;
            photo_.clear();
            rt_photo(app);
            return;
        }
    }
    // A name that matches no project leaves the selection as it is. The page is looked for after
    // open, because open fills browse_pages_ and sets selected_page_ to 0.
    if (!project_switch_.empty()) {
        for (std::size_t i = 0; i < projects_.size(); ++i)
            if (projects_[i].first == project_switch_) selected_project_ = static_cast<std::int32_t>(i);
        project_switch_.clear();
        open(app);
        for (std::size_t i = 0; i < browse_pages_.size(); ++i)
            if (browse_pages_[i]->name == page_switch_) selected_page_ = static_cast<std::int32_t>(i);
        page_switch_.clear();
        // browsed_ is null when open failed, and then nothing is run.
        if (run_after_open_ && browsed_) run(app, false);
        run_after_open_ = false;
    }
    if (!runtime_) {
        if (!game_) {
            browse(app);
            return;
        }
        const std::uint16_t pressed = app.menu_input().pressed;
        // A session that ended without an error leaves the screen by itself. With an error the
        // message stays until Cross or Triangle is pressed.
        if (error_.empty() || (pressed & (pad_bit(PadButton::Cross) | pad_bit(PadButton::Triangle)))) app.pop();
        return;
    }
    running_frame(app);
}

// One frame of the running menus; runtime_ must be set on entry. Buttons that belong to the viewer
// come first, then the pages get input, then the due steps run. Each path that may have called
// stop returns at once.
void MenuViewer::running_frame(App& app) {
    if (app.mods_generation() != mods_seen_) {
        mods_seen_ = app.mods_generation();
        refresh_menu_mod_cars(*runtime_);
    }
    const torv::MenuInput& input = app.menu_input();
    // The way back to the browser exists only outside the game, where Select and Start together
    // are not needed by the player.
    if (!game_ && (input.held & pad_bit(PadButton::Select)) && (input.pressed & pad_bit(PadButton::Start))) {
        stop();
        return;
    }
    // Returns straight after use_button, which may have destroyed the runtime; further taps of
    // this frame are dropped.
    if (button_.w > 0)
        for (const auto& action : app.pointer_actions())
            if (action.kind == torv::PointerInput::Action::Tap && button_.x <= action.x &&
                action.x < button_.x + button_.w && button_.y <= action.y && action.y < button_.y + button_.h) {
                use_button(app);
                return;
            }
    // While an advertising picture is up the scripts stand still, and the picture advances by the
    // same 1/60 s steps that they would have used.
    if (advertise_ && advertise_->has_picture()) {
        advertise_->advance(take_menu_steps(accumulator_) / 60.0);
        return;
    }
    try {
        // online_menus_ gets the input first and may claim the pad for this frame. The visible
        // loading page blocks the pad as well.
        const bool pad_taken = online_menus_ && online_menus_->frame(app, input);
        const bool pad_free = !pad_taken && !(loading_ && loading_->shown);
        if (game_ && pad_free && (input.pressed & pad_bit(PadButton::Select)) && select_is_ours()) {
            use_button(app);
            return;
        }
        // On a controller page Cross opens the viewer's own controls screen, directions are held
        // back, and just Triangle and Square reach the page.
        const bool controller_page = game_ && way() == 2;
        if (controller_page) hide_key_table();
        if (controller_page && pad_free && (input.pressed & pad_bit(PadButton::Cross))) {
            use_button(app);
            return;
        }
        // Comes before pending(), so that the answer fits the page now on top. While a typing key
        // is held or characters wait, pad buttons are not sent, or a key mapped to a button would
        // act twice.
        typing_.follow(app, *runtime_);
        const bool typing = typing_.pending();
        send_menu_directions(*runtime_, input, pad_free && !controller_page);
        if (!typing && pad_free)
            send_menu_buttons(*runtime_, input.pressed,
                              controller_page ? pad_bit(PadButton::Triangle) | pad_bit(PadButton::Square) : 0xffff);
        if (pad_free) {
            typing_.step(*runtime_);
            if (drawer_ && !controller_page)
                menu_pointer_frame(app, *runtime_, boxes_, drag_, page_x0_, kPageScale);
        }
        const int steps = take_menu_steps(accumulator_);
        const auto started = std::chrono::steady_clock::now();
        // Read once a frame: when several steps are due they all see the same pad state.
        torv::PadState pad;
        if (torv::InputManager* manager = app.input()) pad = manager->menu_pad(0);
        // At most kMaxMenuSteps rounds. The cursor steps with the runtime so that both advance at
        // the same rate.
        for (int i = 0; i < steps; ++i) {
            runtime_->set_pad(menu_runtime_pad(pad));
            runtime_->update();
            cursor_.step(*runtime_);
        }
        if (timing_) {
            const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started)
                                  .count();
            // A line is logged only above 20 ms, which is longer than one step of 16.7 ms.
            if (ms > 20) torv::log_message(torv::LogLevel::Info, "Menu timing: the scripts took %.1f ms", ms);
        }
        after_steps(app, steps);
    } catch (const std::exception& e) {
        // The session is kept and the next frame tries again. The test is needed because the
        // exception may come after stop.
        if (runtime_) runtime_->note(std::string("stopped: ") + e.what());
    }
}

// Uses loading_ without a test, so callers check it first.
bool MenuViewer::loading_ready() const { return loading_page_ready(*loading_); }

// Resets the page's clock before showing it; end_time of -1 means that the wait has no end yet.
// Without capture one of two choices is taken from the frame count, changing every 7 frames: frame
// 20 gives 0 and frame 21 gives 1.
void MenuViewer::bring_up_loading(App& app, bool capture) {
    loading_->quick = app.video().quick_loading;
    loading_->load();
    loading_->frames = 0;
    loading_->time = 0;
    loading_->end_time = -1;
    loading_->angle = 0;
    if (!capture) loading_->choice = static_cast<std::int32_t>((runtime_->frame() / 7) % 2);
    loading_->capture = capture;
    loading_->shown = true;
}

// Acts on what the scripts asked for during this frame's steps. The checks run from the most
// urgent to the ordinary, and a branch that hands control elsewhere returns. While the loading
// page is up this is called again each frame, so the code below must cope with being entered
// halfway through a change.
void MenuViewer::after_steps(App& app, int steps) {
    if (loading_ && loading_->shown) {
        loading_->time += steps / 60.0;
        // 720 degrees a second is 12 degrees a step.
        loading_->angle = std::fmod(loading_->angle + steps / 60.0 * 720.0, 360.0);
        // The page stays a quarter of a second past end_time. When the menus advance at 1.2 s, the
        // normal page ends at 2 + 0.5 = 2.5 and goes away by 2.75; the quick one ends at 1.2 and
        // goes away by 1.45.
        if (loading_->end_time >= 0 && loading_->time >= loading_->end_time + 0.25) {
            loading_->shown = false;
            torv::log_message(torv::LogLevel::Info, "Loading page (%s): %.2f s",
                              loading_->quick ? "quick" : "original", loading_->time);
        }
    }
    if (online_menus_ && online_menus_->finished(app)) return;
    // An online session is over once its menus want to return to arcade with no lobby session and
    // no race pending. Progress is saved while the runtime still exists, and the next update
    // leaves the screen, as no error is set.
    if (online_ && !net::lobby().in_session() && runtime_->finished() && !runtime_->race_request() &&
        runtime_->wanted_project() == "arcade") {
        if (const std::string error = menu::autosave(*runtime_); !error.empty())
            torv::log_message(torv::LogLevel::Warn, "Menu viewer: %s", error.c_str());
        stop();
        return;
    }
    // After a restart the player has already seen the opening, so Start is pressed once for them
    // when the movie page comes up.
    if (skip_opening_ && !runtime_->finished() && !runtime_->pages().empty() &&
        runtime_->pages().back()->name == "MovieRoot") {
        skip_opening_ = false;
        runtime_->key(menu::Key::start, false);
    }
    // Fetches the runtime at the time of the call, so a screen that returns after a restart gets
    // the new one, or null.
    const auto current = [this]() -> menu::Runtime* { return runtime_.get(); };
    if (hand_saves_screen(app, *runtime_, alive_, current,
                          [this](const std::string& card, const std::string& start) { restart(card, start); }))
        return;
    if (hand_transfer_choice(app, *runtime_, alive_, current)) return;
    // A request still held here belongs to a race waiting for Cross while the menus already run
    // on.
    if (!runtime_->finished()) {
        if (held_) drive_it(app);
        return;
    }
    // A request held from an earlier frame is not fetched again. With the loading page up it goes
    // on to the capture handling below; otherwise it waits for Cross.
    if (held_) {
        if (!loading_ || !loading_->shown) {
            drive_it(app);
            return;
        }
    } else {
        held_ = runtime_->race_request();
    }
    // Remembered in a member because the race may start several frames later; the exchange below
    // reads it and clears it for the next race.
    if (demonstration_check(*runtime_, held_)) demo_race_ = true;
    // No race is wanted, so the menus move to another project. The page is shown first and advance
    // waits until it is ready, which can take several frames.
    if (!held_) {
        if (loading_) {
            if (!loading_->shown) bring_up_loading(app, false);
            if (!loading_ready()) return;
        }
        if (!runtime_->advance()) runtime_->note("the menus ended and asked for nothing");
        // Set only for the first advance after the page came up, so a further change under the
        // same page does not extend it. The normal page lasts at least 2.5 s and the quick one
        // ends at once.
        if (loading_ && loading_->end_time < 0)
            loading_->end_time = loading_->quick ? loading_->time : std::max(loading_->time, 2.0) + 0.5;
        return;
    }
    const std::string& sequence = held_->sequence;
    if (sequence == "photo_shoot" && app.gpu()) {
        rt_photo(app);
        return;
    }
    // The request stays in held_, render_running shows its details, and Cross starts it through
    // drive_it.
    if (!app.gpu() || !races_at_once(sequence)) return;
    // In capture mode the loading page appears over the picture kept from the last frame. Once it
    // is ready the page and the picture are dropped and the mode is set back, or the page would
    // return after the race.
    if (loading_ && runtime_->state().menu_mode == "capture") {
        if (!loading_->shown) bring_up_loading(app, true);
        if (!loading_ready()) return;
        loading_->capture = false;
        loading_->shown = false;
        loading_->drop_kept();
        runtime_->state().menu_mode = "default";
    }
    RaceStart start = race_start_of(*held_);
    start.menus = race_menus_of(*runtime_, &app);
    start.sequence = sequence;
    start.demo = std::exchange(demo_race_, false);
    // sequence refers into held_, so it must have been copied to start before this. Clearing the
    // request lets the menus ask for a new race when this one is done.
    held_.reset();
    if (audio::AppSound* sound = app.sound()) sound->stop();
    try {
        app.push(make_race_screen(app, start));
    } catch (const std::exception& e) {
        // No race: the menus go on as after one that gave no result.
        torv::log_message(torv::LogLevel::Warn, "Menu viewer: the race: %s", e.what());
        runtime_->note(std::string("the race: ") + e.what());
        start.menus->write_result();
        start.menus->finish();
    }
}

// Starts the menus again on another card. card and start must not refer to text owned by the
// runtime, which stop destroys before they are copied.
void MenuViewer::restart(const std::string& card, const std::string& start) {
    if (!runtime_ || !app_) return;
    // Saved before the library changes its current card, so the old session's progress is written
    // first. A failed save is logged and the restart goes on.
    if (const std::string error = menu::autosave(*runtime_); !error.empty())
        torv::log_message(torv::LogLevel::Warn, "Menu viewer: %s", error.c_str());
    if (!card.empty())
        if (const auto natives = menu::natives_of(*runtime_)) natives->library().set_current(card);
    App& app = *app_;
    stop();
    card_folder_ = card;
    start_ = start;
    advertising_ = false;
    skip_opening_ = true;
    run(app, true);
}

// held_ must be set. The request is moved out and cleared first, so that the shoot is not started
// again when the menus resume.
void MenuViewer::rt_photo(App& app) {
    const menu::RaceRequest request = std::move(*held_);
    held_.reset();
    hand_photo_shoot(app, *runtime_, request);
}

// Starts the held race on Cross. Unlike the race in after_steps it has no link back to the menus,
// so no result is written, and held_ stays set so that the race can be driven again.
void MenuViewer::drive_it(App& app) {
    if (!(app.menu_input().pressed & pad_bit(PadButton::Cross))) return;
    RaceStart start = race_start_of(*held_);
    start.course = test_drive_course(start.course, [&app](const std::string& path) {
        return app.vfs() && app.vfs()->exists(path);
    });
    if (audio::AppSound* sound = app.sound()) sound->stop();
    try {
        app.push(make_race_screen(app, start));
    } catch (const std::exception& e) {
        torv::log_message(torv::LogLevel::Warn, "Menu viewer: the race: %s", e.what());
        runtime_->note(std::string("the race: ") + e.what());
    }
}

void MenuViewer::render(App& app, torv::Ui& ui) {
    const float width = ui.screen_width();
    ui.fill(0, 0, width, 360, kBlack);
    // Centres the 480 wide page: a screen 640 wide gives 80. The value is kept because the next
    // update's pointer handling needs the same offset.
    page_x0_ = (width - 480.0f) / 2.0f;
    if (!runtime_) {
        if (game_)
            render_failure(ui);
        else
            render_browsing(app, ui);
        return;
    }
    render_running(app, ui);
}

void MenuViewer::render_running(App& app, torv::Ui& ui) {
    const float x0 = page_x0_;
    // Emptied first so that a frame which returns early or draws no button leaves nothing to tap.
    button_ = SDL_FRect{};
    const bool controller_page = game_ && way() == 2;
    // Repeated here because the steps run since running_frame hid these parts may have shown them
    // again.
    if (controller_page) hide_key_table();
    if (advertise_ && advertise_->has_picture()) {
        advertise_->draw(x0, kPageScale);
        return;
    }
    if (drawer_) {
        // The movies, slides, cars and models are each opened before the pages are drawn and
        // closed after, since the face hook draws them from inside draw_open_pages.
        movies_->begin_frame();
        slides_->play_frames = slide_play_frames(runtime_->state().option_int("album_slide_play_time", 8));
        slides_->transition_frames =
            slide_transition_frames(runtime_->state().option_int("album_slide_transition_time", 4));
        slides_->effect = runtime_->state().option_int("album_slide_effect", 1) != 0;
        // The count comes from a script and may be missing or negative; it is held at 0 or more.
        slides_->disc_photos = std::max(script::value_int(runtime_->vm().lookup("DemonstrationSlideNum")), 0);
        slides_->begin_frame(runtime_->frame());
        cars_->begin_frame(runtime_->frame());
        models_->begin_frame(runtime_->frame());
        const menu::TransitionPicture picture = menu::transition_picture(runtime_->vm().attribute(runtime_->render_context(), "transition"));
        const menu::Affine transform = page_zoom(picture.page_scale);
        drawer_->frame = runtime_->frame();
        // Pictures are taken while capture mode is on and the menus have not finished, so the last
        // one is ready when after_steps raises the loading page. Once that page is up, capturing
        // stops and the picture is left alone.
        const bool capturing = loading_ && !loading_->shown && runtime_->state().menu_mode == "capture" &&
                               !runtime_->finished();
        const MenuFrame::Pass pass = frame_.begin(app.renderer(), picture, capturing, x0);
        const auto drawing = std::chrono::steady_clock::now();
        draw_open_pages(*drawer_, *runtime_, boxes_, pass.offset, pass.scale, transform, picture.page_alpha);
        const auto drawn = std::chrono::steady_clock::now();
        movies_->end_frame();
        cars_->end_frame();
        models_->end_frame();
        slides_->end_frame();
        frame_.present(app.renderer(), picture, x0);
        // A frame can be kept only when it was drawn into a texture; one drawn straight to the
        // screen is passed over.
        if (capturing && pass.through_texture) loading_->keep(frame_.frame());
        if (!controller_page) cursor_.draw(*runtime_, *drawer_, x0, kPageScale);
        frame_.mosaic(app.renderer(), picture, x0);
        frame_.end(picture);
        if (timing_)
            timing_log_.frame(std::chrono::duration<double, std::milli>(drawn.time_since_epoch()).count(),
                              std::chrono::duration<double, std::milli>(drawn - drawing).count(),
                              runtime_->pages().empty() ? std::string("-") : top_page_name());
        const float cover = runtime_->fade_cover();
        if (cover > 0) {
            // Cover 0.5 becomes alpha 127. The min keeps a cover above 1 from spilling out of the
            // top byte.
            const auto alpha = static_cast<std::uint32_t>(std::min(cover, 1.0f) * 255.0f);
            ui.fill(x0, 0, 480, 360, (kBlack & 0x00FFFFFFu) | alpha << 24);
        }
        // Drawn after the fade, so the loading page and the online menus stay visible when the
        // page is fully black.
        if (loading_) loading_->draw(x0, kPageScale);
        if (online_menus_) online_menus_->render(app, ui, x0, kPageScale);
    }
    if (game_) {
        float y = 2;
        // The game shows just the notes that report failures, wrapped to the margin left of the
        // page; the viewer branch below lists them all.
        for (const std::string& note : failure_notes(runtime_->notes())) {
            for (const std::string& line : torv::Ui::wrap(note, x0 - 4)) {
                ui.text(2, y, line, kRed);
                y += 12;
            }
        }
    } else {
        const std::size_t count = runtime_->notes().size();
        // The newest 26 notes fit: with 30 notes the list starts at index 4 and its last line lies
        // at y 314.
        const std::size_t first = count > 26 ? count - 26 : 0;
        for (std::size_t i = first; i < count; ++i)
            ui.text(2, 14 + 12 * static_cast<float>(i - first), torv::Ui::clip(runtime_->notes()[i], x0 - 4), kGrey);
        ui.text(2, 2, runtime_->project() ? runtime_->project_name() : std::string("-"), kOrange);
        ui.text(x0 + 482, 2, "Select+Start:", kGrey);
        ui.text(x0 + 482, 14, "stop", kGrey);
    }
    if (game_) draw_button(app, ui);
    // Shows the race that drive_it would start. It is hidden under the loading page, where Cross
    // is not taken either.
    if (held_ && !(loading_ && loading_->shown)) {
        const menu::RaceRequest& r = *held_;
        const float x = x0 + 53;
        ui.fill(x0 + 45, 112.5f, 390, 84, kPanelColor);
        ui.text(x, 118.5f, "The menus ask for a race: " + r.sequence, kOrange);
        std::string course = "Course " + r.course_code;
        if (!r.race_code.empty()) course += "   event " + r.race_code;
        ui.text(x, 134.5f, course, kLight);
        ui.text(x, 148.5f,
                "Car " + r.car_code + "   paint " + std::to_string(r.car_color) + "   " + std::to_string(r.max_entry) +
                    " cars",
                kLight);
        ui.text(x, 162.5f, std::string(r.manual != 0 ? "Manual" : "Automatic") + " gears   difficulty " + r.difficulty,
                kLight);
        ui.text(x, 178.5f, "Cross: drive it", kGrey);
    }
}

void MenuViewer::render_failure(torv::Ui& ui) {
    float y = 160;
    for (const std::string& line : torv::Ui::wrap("The game could not start: " + error_, ui.screen_width() - 80)) {
        ui.text_center(y, line, kRed);
        y += 12;
    }
    ui.footer("{Cross}: back");
}

// Takes the page's own title, background and tip out of view so that the viewer's button can stand
// in their place. Parts that a page lacks are skipped.
void MenuViewer::hide_key_table() {
    if (!runtime_ || runtime_->pages().empty()) return;
    const auto hide = [](menu::LiveWidget& w) {
        const script::Value visible = w.get("visible");
        // An unset property counts as visible. The property is written only when it has to change,
        // as this runs twice a frame.
        if (visible.kind == script::Kind::nil || visible.truthy()) w.set_property("visible", script::Value::of_int(0));
    };
    menu::LiveWidget& page = *runtime_->pages().back();
    if (const auto pane = page.child("Pane"))
        for (const char* name : {"Title", "bg"})
            if (const auto child = pane->child(name)) hide(*child);
    if (const auto tip = page.child("ToolTip")) hide(*tip);
}

std::string MenuViewer::top_page_name() const {
    return runtime_ && !runtime_->pages().empty() ? runtime_->pages().back()->name : std::string();
}

// Which button the top page gets: 0 none, 1 the one that leaves the menus, 2 the one that opens
// the controls screen. Callers rely on a result other than 0 meaning that a runtime, a project and
// a page exist.
int MenuViewer::way() const {
    if (!runtime_ || runtime_->pages().empty() || !runtime_->project()) return 0;
    return menu::app_button(runtime_->project_name(), top_page_name());
}

// Tells whether Select may press the button or must be left to the page. In projects other than
// arcade and forelap the button of kind 1 works by pointer alone.
bool MenuViewer::select_is_ours() const {
    const int kind = way();
    if (kind == 2) return true;
    if (kind != 1) return false;
    if (runtime_->project_name() == "arcade") return true;
    if (runtime_->project_name() != "forelap") return false;
    const menu::LiveWidget* page = runtime_->pages().back().get();
    // Walks from the focused widget up to the page: focus anywhere inside Blocks leaves Select to
    // the scripts. With no focus the loop does not run and Select is taken.
    for (const menu::LiveWidget* w = runtime_->focused(); w && w != page; w = w->parent_widget())
        if (w->name == "Blocks") return false;
    return true;
}

// Does what the button stands for. Kind 1 saves and stops, and the next update then closes the
// screen; kind 2 puts the controls screen on top while the session stays alive.
void MenuViewer::use_button(App& app) {
    const int kind = way();
    if (kind == 1) {
        if (const std::string error = menu::autosave(*runtime_); !error.empty())
            torv::log_message(torv::LogLevel::Warn, "Menu viewer: %s", error.c_str());
        stop();
        return;
    }
    if (kind != 2) return;
    const std::string page = top_page_name();
    // Two pages name the controls page outright. On the others the port and peripheral chosen in
    // the key configuration scripts decide both the page and the player.
    ControlsChoice choice;
    if (page == "SteeringRoot")
        choice.page = 3;
    else if (page == "ControllerRoot")
        choice.page = 2;
    else
        choice = keyconfig_controls(runtime_->vm().lookup("OptionProject::KeyconfigRoot::port"),
                                    runtime_->vm().lookup("OptionProject::KeyconfigRoot::peripheral"));
    // Built from the running session's state, so the controls screen works on the options that the
    // menus are using.
    std::shared_ptr<GameOptions> options = running_game_options(runtime_->state());
    app.push(make_controls_screen(app, choice.second_player ? 1 : 0, true, choice.page, std::move(options)));
}

void MenuViewer::draw_button(App& app, torv::Ui& ui) {
    const int kind = way();
    if (kind == 0 || (loading_ && loading_->shown)) return;
    const float x0 = page_x0_;
    // With the cursor hidden or its position unknown nothing is highlighted.
    const auto hovered = [&app](const SDL_FRect& r) {
        const torv::PointerInput& pointer = app.pointer();
        return !app.cursor_hidden() && pointer.hover_known &&
               torv::UiRect{r.x, r.y, r.w, r.h}.contains(pointer.hover_x, pointer.hover_y);
    };
    if (kind == 1) {
        // Stands when the window's size cannot be read. Otherwise the window's corners in render
        // coordinates show how far it reaches past the page area: a left edge at -40 moves left to
        // -40, while a positive one counts as 0.
        float left = 0;
        float bottom = 360;
        int w = 0;
        int h = 0;
        float ox = 0, oy = 0, fx = 0, fy = 0;
        SDL_Renderer* renderer = app.renderer();
        if (renderer && app.window() && SDL_GetWindowSize(app.window(), &w, &h) &&
            SDL_RenderCoordinatesFromWindow(renderer, 0, 0, &ox, &oy) &&
            SDL_RenderCoordinatesFromWindow(renderer, static_cast<float>(w), static_cast<float>(h), &fx, &fy)) {
            left = ox <= 0 ? ox : 0;
            bottom = std::max(fy, 360.0f);
        }
        const SDL_FRect placed = app_button_rect(x0, left, bottom,
                                                 runtime_->project_name() == "vxmode" && top_page_name() == "TopRoot");
        // The touch controls may push the button aside, so the moved rectangle is stored and the
        // tap test uses the place where it is really drawn.
        const torv::TouchRect clear = app.touch().controls.clear_above({placed.x, placed.y, placed.w, placed.h});
        button_ = {clear.x, clear.y, clear.w, clear.h};
        const bool over = hovered(button_);
        // The hint appears only where Select works, by the same test that running_frame applies.
        const bool hint = !app.touch_on() && select_is_ours();
        const SDL_FRect b = button_;
        const auto draw = [&ui, b, over, hint, x0](float dx, float dy) {
            ui.button({b.x + dx, b.y + dy, b.w, b.h}, "KELV menu", over, false, false);
            if (!hint) return;
            // The hint goes under the button when the margin beside the page holds the button and
            // 14 more units fit above 360; otherwise it goes to its right.
            if (x0 >= b.x + b.w && b.y + b.h + 14 <= 360)
                ui.text_center_in(b.x + dx, b.w, b.y + b.h + 3 + dy, "{Select}", kGrey);
            else
                ui.text(b.x + b.w + 5 + dx, b.y + 5 + dy, "{Select}", kGrey);
        };
        // A button that reaches outside the normal 360 high area is drawn through the touch layer,
        // which calls draw with the offset to use.
        if (b.x < 0 || b.y < 0 || b.x + b.w > ui.screen_width() || b.y + b.h > 360)
            app.touch().draw_whole_window(ui, draw);
        else
            draw(0, 0);
        return;
    }
    // Used when the page has no Pane or the pane has no geometry.
    menu::Rect pane{130, 20, 380, 406};
    if (const auto child = runtime_->pages().back()->child("Pane"))
        if (const auto geometry = child->widget.rect("geometry")) pane = *geometry;
    button_ = controller_button_rect(x0, pane.x, pane.y, pane.width, pane.height);
    ui.button({button_.x, button_.y, button_.w, button_.h}, "Controller Settings", true, hovered(button_), true);
}

// The order is the order in which Square goes through them; the numbers are passed to the page
// drawer as they are.
constexpr std::array<std::pair<std::int32_t, const char*>, 4> kDrawStates{
    {{0, "at rest"}, {6, "focused"}, {1, "active"}, {8, "unavailable"}}};

// Loads the selected project for browsing. The pages are built straight from its layout with no
// runtime behind them, so no script runs.
void MenuViewer::open(App& app) {
    if (projects_.empty()) return;
    try {
        selected_project_ = std::clamp<std::int32_t>(selected_project_, 0, static_cast<std::int32_t>(projects_.size()) - 1);
        const auto& [name, language] = projects_[static_cast<std::size_t>(selected_project_)];
        torv::Vfs* vfs = app.vfs();
        menu::ReadFile read = [vfs](const std::string& path) -> std::optional<std::vector<std::uint8_t>> {
            if (!vfs) return std::nullopt;
            return vfs->read(path);
        };
        browsed_ = std::make_unique<menu::Project>(std::move(read), name, language);
        browse_drawer_ = std::make_unique<PageDrawer>(app);
        browse_pages_.clear();
        kelv::menu::install_menu_libraries();
        for (const menu::Widget& page : browsed_->layout.children())
            browse_pages_.push_back(menu::LiveWidget::build(page, nullptr, nullptr));
        selected_page_ = 0;
        error_.clear();
    } catch (const std::exception& e) {
        close();
        // Has to come after close, which clears error_.
        error_ = e.what();
        torv::log_message(torv::LogLevel::Warn, "Menu viewer: %s", e.what());
    }
}

// Drops the pages and the drawer before the project they came from. A running session is not
// touched, and the browser falls back to the list of projects.
void MenuViewer::close() {
    for (const auto& page : browse_pages_) page->clear();
    browse_pages_.clear();
    browse_drawer_.reset();
    browsed_.reset();
    error_.clear();
}

void MenuViewer::browse(App& app) {
    const torv::MenuInput& input = app.menu_input();
    const auto pressed = [&](PadButton b) { return (input.pressed & pad_bit(b)) != 0; };
    // Goes back one level at a time: from the whole screen to the page list, then to the project
    // list, then out of the viewer.
    if (pressed(PadButton::Triangle)) {
        if (full_page_)
            full_page_ = false;
        else if (browsed_)
            close();
        else
            app.pop();
        return;
    }
    if (pressed(PadButton::Square)) {
        std::size_t i = 0;
        while (i < kDrawStates.size() && kDrawStates[i].first != draw_state_) ++i;
        // From "unavailable", index 3, it wraps to "at rest". A state set by the switch but not in
        // the table ends the search at 4 and continues with index 1, "focused".
        draw_state_ = kDrawStates[(i + 1) % kDrawStates.size()].first;
    }
    if (browsed_) {
        if (!browse_pages_.empty()) {
            // The whole-screen view draws no rows, so there is nothing for the pointer to pick.
            if (!full_page_) rows_.pick(app, 0, selected_page_, static_cast<int>(browse_pages_.size()));
            // L1 jumps back 25, one screenful. There is no jump forward here because R1 runs the
            // project; in the project list R1 does move 25 on.
            selected_page_ += input.vertical() - (pressed(PadButton::L1) ? 25 : 0);
            selected_page_ = std::clamp<std::int32_t>(selected_page_, 0, static_cast<std::int32_t>(browse_pages_.size()) - 1);
        }
        if (pressed(PadButton::Cross)) full_page_ = !full_page_;
        if (pressed(PadButton::R1)) run(app, false);
        return;
    }
    if (projects_.empty()) return;
    const bool picked = rows_.pick(app, 0, selected_project_, static_cast<int>(projects_.size()));
    selected_project_ += input.vertical() - (pressed(PadButton::L1) ? 25 : 0) + (pressed(PadButton::R1) ? 25 : 0);
    selected_project_ = std::clamp<std::int32_t>(selected_project_, 0, static_cast<std::int32_t>(projects_.size()) - 1);
    // A row picked by pointer opens at once. Start boots the menus from their beginning, not from
    // the selected project.
    if (picked || pressed(PadButton::Cross))
        open(app);
    else if (pressed(PadButton::Start))
        run(app, true);
}

void MenuViewer::render_browsing(App& app, torv::Ui& ui) {
    // Emptied before the early return below, so rows from an earlier frame cannot be picked under
    // a whole-screen page.
    rows_.clear();
    // Checked on each draw because the selection may be out of step with the pages, as after
    // close.
    const bool page_valid = browsed_ && selected_page_ >= 0 &&
                            selected_page_ < static_cast<std::int32_t>(browse_pages_.size());
    if (full_page_ && page_valid) {
        browse_drawer_->draw(*browsed_, *browse_pages_[static_cast<std::size_t>(selected_page_)],
                             (ui.screen_width() - 480) / 2, 0, kPageScale, draw_state_, menu::Affine{}, 1);
        return;
    }
    ui.header("MENU PAGES", browsed_ ? browsed_->name + "  (" + browsed_->layout.text("name") + ", " + browsed_->language + ")"
                                     : std::string());
    std::vector<std::string> rows;
    if (browsed_)
        for (const auto& page : browse_pages_) rows.push_back(page->name);
    else
        for (const auto& entry : projects_) rows.push_back(entry.first);
    const int count = static_cast<int>(rows.size());
    const int selected = browsed_ ? selected_page_ : selected_project_;
    const int first = torv::Ui::list_window(count, selected, 25);
    // These numbers must match the drawing below: row k starts at y 24 + 12k, where its highlight
    // is filled, and its text sits 2 lower.
    rows_.rows(0, first, std::min(count - first, 25), 4, 24, 200, 12);
    const int hovered = rows_.over(app, 0);
    for (int k = 0; k < 25 && first + k < count; ++k) {
        const float y = 26 + 12.0f * static_cast<float>(k);
        if (first + k == selected)
            ui.fill(4, y - 2, 200, 12, torv::colors::kHighlight);
        else if (first + k == hovered)
            ui.fill(4, y - 2, 200, 12, torv::colors::kPanel);
        ui.text(8, y, torv::Ui::clip(rows[static_cast<std::size_t>(first + k)], 190), kLight);
    }
    if (count >= 26) ui.text_right(200, 330, std::to_string(selected + 1) + "/" + std::to_string(count), kGrey);
    ui.fill(212, 26, 422, 284, kPanelColor);
    if (!error_.empty()) ui.text(218, 32, torv::Ui::clip(error_, 410), kRed);
    if (page_valid) {
        // The preview is 360 by 270, which is a 640 by 480 page at 0.5625.
        ui.fill(243, 26, 360, 270, kBlack);
        browse_drawer_->draw(*browsed_, *browse_pages_[static_cast<std::size_t>(selected_page_)], 243, 26, 0.5625f,
                             draw_state_, menu::Affine{}, 1);
        const char* state = "at rest";
        for (const auto& [value, name] : kDrawStates)
            if (value == draw_state_) state = name;
        ui.text(218, 298, std::to_string(browse_drawer_->widgets_drawn) + " widgets drawn " + state, kGrey);
    } else if (!browsed_ && error_.empty()) { // the introduction would lie under the error
        ui.text(218, 32, "The game's menus, a project each: its pages drawn from the", kGrey);
        ui.text(218, 44, "disc's layout, pictures, text and fonts.", kGrey);
    }
    ui.footer(browsed_ ? "{Up/Down}: page  {Cross}: whole screen  {Square}: state  {R1}: run its script  {Triangle}: back"
                       : "{Up/Down}: select  {Cross}: open  {Start}: run the menus from boot  {Triangle}: back");
}

} // namespace

// Opens in the browser, unless the boot switch asks for the menus at once.
ScreenPtr make_menu_viewer(App& app) { return std::make_unique<MenuViewer>(app, false, std::string{}, false); }

// Boots the menus on the first update. They also end the screen when they stop, as there is no
// browser to return to.
ScreenPtr make_game_screen(App& app, const std::string& start) {
    return std::make_unique<MenuViewer>(app, true, start, false);
}

// Boots into the LAN battle without advertising; when online play is not available, run starts the
// ordinary menus instead.
ScreenPtr make_online_game_screen(App& app) { return std::make_unique<MenuViewer>(app, true, std::string{}, true); }

} // namespace kelv
