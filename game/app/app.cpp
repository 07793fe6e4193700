/*
 * Runs the program from start to exit: it reads the arguments and settings, opens SDL, the window,
 * the drawing, input and sound, then shows one frame for each call of iterate() and takes
 * everything down in shutdown(). Screens form a stack whose top one gets the input and is drawn;
 * pushes and pops are queued and take effect at fixed points of the frame, so a screen can ask for
 * a change while its own code runs. The renderer comes either from the GPU context, which then
 * owns it, or from SDL directly, and teardown depends on which. Scripted runs share this path,
 * with real input filtered out and script events handed over by direct call.
 */
#include "game/app/app.h"

#include "engine/base/file.h"
#include "engine/base/log.h"
#include "engine/base/png.h"
#include "engine/base/text.h"
#include "engine/platform/crash_handlers.h"
#include "engine/platform/services.h"
#include "engine/saves/data_folder.h"
#include "engine/ui/button_prompts.h"
#include "game/app/app_icon.h"
#include "game/app/presence.h"
#include "game/app/updates.h"
#include "game/app/version.h"
#include "game/input/input_hooks.h"

#include <SDL3/SDL.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <unistd.h>

namespace kelv {

namespace {

// An unset variable gives nullopt and one set to nothing gives an empty string, so callers that
// care must test for both. The value is copied, so later changes to the environment do not reach
// it.
std::optional<std::string> env(const char* name) {
    const char* v = SDL_getenv(name);
    if (!v) return std::nullopt;
    return std::string(v);
}

// Real input of unattended runs never reaches the App; key scripts hand their events over
// directly.
bool SDLCALL drop_real_input(void*, SDL_Event* e) {
    // SDL drops an event when its filter returns false. The range tests below rely on the numeric
    // order of SDL's event types. Quit and the remaining window events, such as resizing, still
    // pass.
    const Uint32 t = e->type;
    if (t >= SDL_EVENT_DROP_FILE && t <= SDL_EVENT_DROP_POSITION) return false;
    if (t == SDL_EVENT_WINDOW_MOUSE_ENTER || t == SDL_EVENT_WINDOW_MOUSE_LEAVE || t == SDL_EVENT_WINDOW_FOCUS_GAINED ||
        t == SDL_EVENT_WINDOW_FOCUS_LOST)
        return false;
    // This one range spans keyboard, mouse, joystick, gamepad, finger and clipboard events; pen
    // events are numbered after the drop events and need their own test.
    if (t >= SDL_EVENT_KEY_DOWN && t <= SDL_EVENT_CLIPBOARD_UPDATE) return false;
    if (t >= SDL_EVENT_PEN_PROXIMITY_IN && t <= SDL_EVENT_PEN_AXIS) return false;
    return true;
}

// An icon that cannot be decoded or wrapped costs a warning and nothing more: the exception ends
// here and start-up goes on.
void set_window_icon(SDL_Window* window) {
    try {
        torv::PngImage image = torv::decode_png(app_icon_png(), 4096);
        // The surface borrows the image's pixels instead of copying them, so the image has to
        // outlive it. The last argument is the row length in bytes, four per pixel.
        SDL_Surface* surface = SDL_CreateSurfaceFrom(static_cast<int>(image.width), static_cast<int>(image.height),
                                                     SDL_PIXELFORMAT_ABGR8888, image.pixels.data(),
                                                     static_cast<int>(image.width * 4));
        if (!surface) throw std::runtime_error(SDL_GetError());
        SDL_Surface* scaled = SDL_ScaleSurface(surface, 256, 256, SDL_SCALEMODE_LINEAR);
        // SDL keeps its own copy of the icon, which is why both surfaces can be destroyed straight
        // after. If scaling failed, the image goes in at its own size.
        SDL_SetWindowIcon(window, scaled ? scaled : surface);
        if (scaled) SDL_DestroySurface(scaled);
        SDL_DestroySurface(surface);
    } catch (const std::exception& e) {
        torv::log_message(torv::LogLevel::Warn, "The application icon could not be read: %s", e.what());
    }
}

// Platforms without a command line take further arguments from args.txt in the user data
// folder; "--env NAME=VALUE" pairs there set run variables, and only the program's own and
// SDL's: nothing else of the process's environment is for a file to change.
void read_args_file(const std::string& dir, std::vector<std::string>& args) {
    // The name is appended as it is, so the folder must end in a separator. A file that cannot be
    // read leaves the arguments unchanged.
    auto bytes = torv::read_host_file(dir + "args.txt");
    if (!bytes) return;
    std::size_t added = 0;
    for (std::string_view line : torv::split(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()), '\n')) {
        line = torv::trim(line);
        if (line.empty()) continue;
        args.emplace_back(line);
        ++added;
    }
    // The scan starts at 1 because entry 0 stands for the program name. It covers arguments that
    // were there before the file as well as the added ones, and it leaves the pairs in the list
    // for the parser.
    for (std::size_t i = 1; i < args.size();) {
        if (args[i] == "--env" && i + 1 < args.size() && args[i + 1].find('=') != std::string::npos) {
            const std::string& pair = args[i + 1];
            // The split is at the first equals sign, so SDL_X=a=b gives the name SDL_X and the
            // value a=b.
            const std::string name = pair.substr(0, pair.find('='));
            const std::string value = pair.substr(pair.find('=') + 1);
            if (name.rfind("KELV_", 0) == 0 || name.rfind("TORV_", 0) == 0 || name.rfind("SDL_", 0) == 0) {
                // Two environments are kept in step: the process's own, which getenv reads, and
                // SDL's copy, which SDL_getenv reads. Setting just the first would leave env()
                // with the old value.
                SDL_setenv_unsafe(name.c_str(), value.c_str(), 1);
                SDL_SetEnvironmentVariable(SDL_GetEnvironment(), name.c_str(), value.c_str(), true);
            } else {
                torv::log_message(torv::LogLevel::Warn, "args.txt: --env may not set %s", name.c_str());
            }
            i += 2;
        } else {
            ++i;
        }
    }
    torv::log_message(torv::LogLevel::Info, "args.txt: %zu arguments", added);
}

} // namespace

std::string user_data_dir() {
    return torv::game::data_folder("KELV_DATA_DIR", kProductName, kProductName, torv::game::sdl_folder_sources());
}

// Modes 1 and 2 ask for GLES, and mode 2 alone turns off the use of its own library. Mode 3 is not
// handled here, as init() creates no GPU context for it. A windowless run goes without vsync
// whatever the setting says.
torv::render::GpuOptions gpu_options_for(const settings::Video& video, bool windowless, const std::string& data_dir) {
    torv::render::GpuOptions options;
    options.msaa = static_cast<std::uint32_t>(video.msaa);
    options.vsync = video.vsync && !windowless;
    options.render_scale = 1.0f;
    options.anisotropy = video.anisotropy;
    options.gles = video.gpu_mode == 1 || video.gpu_mode == 2;
    options.gles_own_library = video.gpu_mode != 2;
    options.driver = "auto";
    options.pipeline_cache = data_dir + "vulkan_pipelines.cache";
    return options;
}

App::App() = default;

App::~App() {
    // The recorder is finished while the renderer and audio still exist. shutdown() returns at
    // once if it has run before, so an earlier explicit call is fine.
    recorder_.reset();
    shutdown();
}

// An unknown name gives a null screen, which push() ignores, so a mistyped name adds nothing to
// the stack.
ScreenPtr App::make_screen(std::string_view name, const ScreenArgs& args) {
    auto it = screen_table_.find(name);
    if (it == screen_table_.end()) return nullptr;
    return it->second(*this, args);
}

// Paths are built by plain joining here and elsewhere in the class, so the folder has to end in a
// separator.
void App::use_data_dir(const std::string& dir) {
    data_dir_ = dir;
    config_path_ = dir + "config.ini";
}

bool App::init(int argc, char** argv) {
    std::vector<std::string> args;
    // The program name is skipped, and a null argument becomes an empty string, since building a
    // std::string from null is undefined.
    for (int i = 1; i < argc; ++i) args.emplace_back(argv[i] ? argv[i] : "");
    return init(settings::CommandLine::parse(args));
}

// Returns false when SDL, the window or the 2D renderer cannot be had; a missing GPU context is
// not a failure. The order matters: arguments and variables settle the run mode, the run mode
// decides hints and subsystems, and both must be set before SDL_Init. Settings are loaded before
// the window, whose flags depend on them.
bool App::init(settings::CommandLine command_line) {
    const std::string version = kelv::version();
    SDL_SetAppMetadata(kProductName, version.c_str(), "org.kelvara.kelv");

    torv::set_app_identity({kProductName, version, "kelv"});
    std::string dir = user_data_dir();
    if (!dir.empty()) SDL_CreateDirectory(dir.c_str());
    torv::platform::register_crash_handlers();
    // The terminal is SDL's own output; a caller's output (a test's capture) hears everything.
    SDL_LogOutputFunction before_log = nullptr;
    void* before_log_data = nullptr;
    SDL_GetLogOutputFunction(&before_log, &before_log_data);
    // The comparison is made before the log file opens, so it describes the output function that
    // the caller left in place.
    const bool terminal = before_log == SDL_GetDefaultLogOutputFunction();
    torv::log_file::open(dir);

    if (auto crash = env("KELV_CRASH_TEST"); crash && !crash->empty()) torv::platform::crash_test(crash->c_str());

    if (torv::platform::is_mobile()) {
        // The first entry is a placeholder for the program name that read_args_file() skips, and
        // it is dropped again before parsing. This has to come before the run mode is worked out,
        // because the file may set variables that the run mode looks up through env().
        std::vector<std::string> args = {"kelv"};
        args.insert(args.end(), command_line.args.begin(), command_line.args.end());
        read_args_file(dir, args);
        command_line = settings::CommandLine::parse(std::vector<std::string>(args.begin() + 1, args.end()));
    }

    run_mode_ = settings::RunMode::of(command_line, env);
    SDL_InitFlags devices = SDL_INIT_GAMEPAD | SDL_INIT_JOYSTICK;
    if (run_mode_.windowless) {
        // SDL reads these hints while its subsystems start, so they are set ahead of SDL_Init.
        SDL_SetHint(SDL_HINT_MAC_BACKGROUND_APP, "1");
        SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
        SDL_SetHint(SDL_HINT_AUDIO_DRIVER, "dummy");
        // Nothing is shown: without a display to connect to, draw off screen.
        if (!SDL_getenv("DISPLAY") && !SDL_getenv("WAYLAND_DISPLAY") && !SDL_getenv("SDL_VIDEO_DRIVER") &&
            !SDL_getenv("SDL_VIDEODRIVER"))
            SDL_SetHint(SDL_HINT_VIDEO_DRIVER, "offscreen");
        torv::log_message(torv::LogLevel::Info, "No window, no sound, no real input (--visible shows a scripted run)");
    }
    SDL_InitFlags flags = SDL_INIT_VIDEO;
    // A recording run never starts SDL's audio subsystem; the recorder is handed the mixer itself
    // on each frame. An unattended run likewise leaves out gamepads and joysticks.
    if (!run_mode_.record) flags |= SDL_INIT_AUDIO;
    if (!run_mode_.unattended) flags |= devices;
    if (!SDL_Init(flags)) {
        torv::log_message(torv::LogLevel::Error, "SDL_Init failed: %s", SDL_GetError());
        return false;
    }
    unattended_ = run_mode_.unattended;
    if (unattended_) SDL_SetEventFilter(drop_real_input, nullptr);

    use_data_dir(user_data_dir());
    if (!data_dir_.empty()) SDL_CreateDirectory(data_dir_.c_str());
    SDL_CreateDirectory((data_dir_ + "mods").c_str());
    read_config();
    torv::log_message(torv::LogLevel::Info, "%s %s (engine %s); user data: %s", kProductName, version.c_str(),
                      engine_version(), data_dir_.c_str());
    // A run that shows nothing and plays nothing has said what it does: the probes for a window,
    // a GPU and sound, and all that follows, reach the terminal only as errors; the log keeps all.
    if (run_mode_.windowless && terminal) torv::log_file::set_terminal_level(torv::LogLevel::Error);

    load_settings();
    if (unattended_) SDL_SetHint(SDL_HINT_WINDOW_ACTIVATE_WHEN_SHOWN, "0");

    int width = 1280, height = 720;
    if (auto size = env("KELV_WINDOW")) {
        int w = 0, h = 0;
        // Both numbers must parse, or the default 1280 by 720 stands: "800x" changes nothing. The
        // size is clamped at window creation, so "100x100" opens as 320 by 180.
        if (std::sscanf(size->c_str(), "%dx%d", &w, &h) == 2) {
            width = w;
            height = h;
        }
    }
    SDL_SetHint(SDL_HINT_VIDEO_MAC_FULLSCREEN_MENU_VISIBILITY, "1");
    SDL_SetHint(SDL_HINT_ORIENTATIONS, "LandscapeLeft LandscapeRight");

    // The branches below are in order of precedence: a windowless run is hidden, a visible
    // unattended one merely refuses focus, and the fullscreen setting counts only when neither
    // applies.
    SDL_WindowFlags window_flags = SDL_WINDOW_RESIZABLE | SDL_WINDOW_HIGH_PIXEL_DENSITY;
    if (run_mode_.windowless)
        window_flags |= SDL_WINDOW_HIDDEN | SDL_WINDOW_NOT_FOCUSABLE;
    else if (unattended_)
        window_flags |= SDL_WINDOW_NOT_FOCUSABLE;
    else if (video_.fullscreen)
        window_flags |= SDL_WINDOW_FULLSCREEN;
    window_ = SDL_CreateWindow(kProductName, std::clamp(width, 320, 8192), std::clamp(height, 180, 8192), window_flags);
    if (!window_) {
        torv::log_message(torv::LogLevel::Error, "Window creation failed: %s", SDL_GetError());
        return false;
    }
    if (!run_mode_.windowless) set_window_icon(window_);

    const torv::render::GpuOptions gpu_options = gpu_options_for(video_, run_mode_.windowless, data_dir_);
    if (video_.gpu_mode != 3 && !command_line.no_gpu) {
        gpu_ = torv::render::GpuContext::create(window_, gpu_options);
        if (gpu_) {
            // This renderer belongs to the GPU context and must not be destroyed on its own.
            renderer_ = gpu_->renderer();
            gpu_->warm_pipelines();
            start_warmer();
            if (!run_mode_.windowless) torv::platform::keep_composited(window_);
        } else {
            torv::log_message(torv::LogLevel::Warn, "3D drawing is not available; continuing with the 2D screens only");
        }
    }
    // Reached both when the GPU was turned off and when creating it failed. This renderer is the
    // App's own, and shutdown() destroys it.
    if (!gpu_) {
        renderer_ = SDL_CreateRenderer(window_, nullptr);
        if (!renderer_) {
            torv::log_message(torv::LogLevel::Error, "Renderer creation failed: %s", SDL_GetError());
            return false;
        }
        torv::render::set_vsync(renderer_, gpu_options.vsync);
    }

    ui_ = std::make_unique<torv::Ui>(renderer_);
    layout_ui(false, false);
    reset_dynamic_scale();
    apply_frame_limit();

    // The game's extra controls exist before the manager builds its presets; the manager reads
    // the engine's words, while config.ini keeps the game's.
    kelv::input::register_extra_controls();
    input_ = std::make_unique<torv::InputManager>();
    torv::IniDocument input_settings = settings_;
    kelv::input::translate_config(input_settings);
    input_->load(input_settings);

    // The variable counts when its first character is 1; on a desktop this is the sole way to turn
    // the touch controls on.
    if (torv::platform::is_mobile() || (SDL_getenv("KELV_TOUCH") && SDL_getenv("KELV_TOUCH")[0] == '1')) {
        touch_on_ = true;
        touch_.load(settings_);
        place_touch_top(false);
        if (!torv::platform::is_mobile()) touch_.controls.touched = true;
    }

    audio_ = std::make_unique<torv::AudioEngine>(sound_settings_.device);
    apply_sound();
    if (command_line.record) {
        // Without this reset the new recorder would be built while the old one was still alive,
        // because an assignment destroys the old object last.
        recorder_.reset(); // an earlier recorder finishes first
        recorder_ = std::make_unique<VideoRecorder>(*command_line.record);
        record_frames_ = command_line.record_frames;
        apply_sound(); // the music goes quiet while recording
    }

    // Filled in after the recorder is made, since two of the options depend on whether there is
    // one.
    FrameDriver::Options frame;
    frame.pace = run_mode_.pace;
    frame.fixed_step = run_mode_.fixed_step;
    frame.shot_path = command_line.shot.value_or("");
    frame.shot_frame = command_line.shot_frame;
    frame.hold_shot_pace = !command_line.fast;
    frame.recording = recorder_ != nullptr;
    frame.recorder_paces = recorder_ && recorder_->realtime;
    frame.stats_path = command_line.stats.value_or("");
    frame.windowless = run_mode_.windowless;
    driver_.configure(std::move(frame));
    for (const std::string& keys : command_line.keys) script_.load(keys);

    // A disc named on the command line wins over the one in the settings. Failure to open it does
    // not end start-up: the message is kept, and first_screens() falls back to setup when there is
    // no disc. That is why the disc is opened first.
    std::string disc = command_line.disc;
    if (disc.empty()) disc = settings_.get("game", "disc").value_or("");
    if (!disc.empty()) disc_error_ = open_disc(disc);

    first_screens(command_line);
    {
        // Attended runs pass true here; an unattended one does so only if the variable begins with
        // 1. The next block follows the same rule.
        const char* check = SDL_getenv("KELV_UPDATE_CHECK");
        updates().startup(*this, !unattended_ || (check && check[0] == '1'));
    }
    {
        const char* discord = SDL_getenv("KELV_DISCORD");
        discord_status().startup(*this, !unattended_ || (discord && discord[0] == '1'));
    }

    driver_.start();
    return true;
}

// Queues the opening stack from the bottom up, so the last push ends on top; nothing appears until
// iterate() applies the queue. With a disc, a sweep comes before browsing, browsing before a named
// screen, and that before the start setting.
void App::first_screens(const settings::CommandLine& cl) {
    if (!disc()) {
        push(make_screen("setup"));
        // Saves can be edited without a disc: over the setup screen.
        if (cl.screen == "saveeditor") push(make_screen("saveeditor"));
        return;
    }
    push(make_screen("hub"));
    const std::string& name = cl.screen;
    if (cl.sweep && !cl.sweep->empty()) {
        push(make_screen("sweep", {.path = *cl.sweep, .out = cl.sweep_out.empty() ? "sweep" : cl.sweep_out}));
    } else if (!cl.browse.empty()) {
        push(make_screen("browser", {.path = cl.browse}));
    } else if (name == "cars" || name == "courses") {
        push(make_screen("hub", {.flag = true}));
        // The menu is driven by key presses placed next in the script: one confirm for cars, one
        // step down and a confirm for courses.
        script_.insert_next(name == "cars" ? std::vector<std::string>{"cross"} : std::vector<std::string>{"down", "cross"});
    } else if (!name.empty()) {
        // The stack's own screens are not --screen choices.
        if (name != "hub" && name != "setup" && name != "browser" && name != "sweep") push(make_screen(name));
    } else if (torv::to_lower(settings_.get("game", "start").value_or("game")) != "hub") {
        // With no screen named, the game opens unless the start setting reads "hub" in upper or
        // lower case; a missing setting counts as "game".
        push(make_screen("game"));
    }
}

// The screen waits in a queue, so pushing from inside a screen's update neither moves the stack
// nor destroys the caller.
void App::push(ScreenPtr screen) {
    if (screen) pending_screens_.push_back(std::move(screen));
}

void App::apply_screen_changes() {
    // Pops go before pushes, so a screen that asks for both in one frame is replaced by the new
    // one. Pops beyond the bottom of the stack are discarded: three pops on two screens leave none
    // over for the next frame.
    while (pops_ > 0 && !screens_.empty()) {
        // The asker is kept as a raw pointer, so it must be cleared before its screen is
        // destroyed, or a later dialog error would be credited to a dead object.
        forget_asker(screens_.back().get());
        screens_.pop_back();
        --pops_;
    }
    pops_ = 0;
    for (auto& s : pending_screens_) screens_.push_back(std::move(s));
    pending_screens_.clear();
}

void App::forget_asker(const Screen* going) {
    if (going != dialog_asker_) return;
    dialog_asker_ = nullptr;
    dialog_error_.clear();
}

void App::clear_stack() {
    // Passing the asker itself makes the comparison inside come out equal, so the pointer and its
    // error are cleared whichever screen asked. The screens then go one at a time from the top
    // down, an order that vector::clear does not promise.
    forget_asker(dialog_asker_);
    while (!screens_.empty()) screens_.pop_back();
    while (!pending_screens_.empty()) pending_screens_.pop_back();
    pops_ = 0;
}

bool App::save_config() {
    if (config_path_.empty()) return false;
    // When the config is marked as not writable, the short circuit leaves the file untouched, and
    // the caller gets the same warning and false as for a failed save.
    if (config_writable_ && settings_.save(config_path_)) return true;
    torv::log_message(torv::LogLevel::Warn, "Could not save %s", config_path_.c_str());
    return false;
}

// One frame: collect requests, apply screen changes, read input, update, apply changes again,
// draw, take pictures, present. Input is read before the update so that it acts in the same frame,
// and pictures are taken before presenting, while the drawn frame can still be read back.
SDL_AppResult App::iterate() {
    const FrameDriver::Step step = driver_.begin(refresh_rate());
    const double dt = step.dt;
    idle_cursor(step.start);

    std::string disc_path, mod_path, dialog_failure;
    {
        // Requests are swapped out under the lock and acted on after it is released, so opening a
        // disc never holds up whoever files one. The swap also empties the members, so each
        // request is handled once.
        std::lock_guard lock(requests_mutex_);
        disc_path.swap(pending_disc_);
        mod_path.swap(dropped_mod_);
        dialog_failure.swap(dialog_failure_);
    }
    if (!dialog_failure.empty() && dialog_asker_) dialog_error_ = std::move(dialog_failure);
    // A mod dropped while no disc is open is discarded, as its path has already been taken out of
    // the member.
    if (!mod_path.empty() && disc()) push(make_screen("settings", {.path = mod_path, .page = 5}));
    if (!disc_path.empty()) {
        disc_error_ = open_disc(disc_path, true);
        // If the new disc fails to open, its message is kept and no screens are added.
        if (disc_error_.empty()) {
            push(make_screen("hub"));
            if (torv::to_lower(settings_.get("game", "start").value_or("game")) != "hub") push(make_screen("game"));
        }
    }
    apply_screen_changes();
    Updates& update_check = updates();
    update_check.poll(*this);
    music_.poll();
    keep_race_song();
    discord_status().frame(*this);
    update_check.frame(*this, top() && top()->update_prompts());
    // While the update dialog holds input, the screen below it gets no touch controls and
    // the back key is its Triangle.
    const bool modal = update_check.holds_input();
    // This pointer is good until the next call of apply_screen_changes(), which may destroy the
    // screen; the drawing below fetches the top afresh.
    Screen* const under = modal ? nullptr : top();

    if (touch_on_) {
        const bool wanted = under && under->touch_top_row();
        if (wanted != touch_top_) place_touch_top(wanted);
        touch_.safe_rect = safe_area_window();
        touch_.update(dt, under ? under->touch_layout() : torv::TouchLayout::None, under && under->touch_fades(), *input_);
    }

    menu_input_.update(read_menu_pad(dt, under), dt);
    if (input_source_) take_frame_input();

    if (modal) update_check.dialog_update(*this);
    else if (Screen* t = top()) t->update(*this, dt);
    // The second pass lets a screen pushed during the update be drawn in this same frame. If the
    // stack is now empty, the frame still finishes with no screen, and then the program ends.
    apply_screen_changes();
    if (screens_.empty()) quit_ = true;

    Screen* t = top();
    const bool follows = t && t->follows_aspect();
    layout_ui(follows, follows && t->view_fills_narrow());
    torv::Ui::set_prompts(torv::button_prompts(*input_, touch_on_ && touch_.controls.visible(), touch_on_));

    // The gamma pass has to open before the clear so that the whole picture goes through it.
    begin_gamma_frame();
    ui_->clear();
    // The width is zeroed before each draw, so a button counts only if the current screen sets it
    // again. Input is read before drawing, so taps are tested against the button of the previous
    // frame.
    back_button_ = SDL_FRect{0, 0, 0, 0};
    if (t) t->render(*this, *ui_);
    update_check.dialog_render(*ui_);
    if (touch_on_) {
        touch_.safe_rect = safe_area_window();
        touch_.render(*ui_);
    }
    draw_fps(!follows);
    draw_start_notice(t);

    // Pictures normally come from before the gamma pass ends; with the variable set, the pass ends
    // first. The later end_gamma_frame() then finds the pass closed and does nothing.
    static const bool shot_gamma = SDL_getenv("KELV_SHOT_GAMMA") != nullptr;
    if (shot_gamma) end_gamma_frame();

    if (driver_.take_pictures(step.elapsed_ms, data_dir_, [this](const std::string& path) { return save_screenshot(path); }))
        quit_ = true;
    if (recorder_) {
        recorder_->frame(renderer_, audio_ ? audio_->mixer() : nullptr);
        // A frame limit of 0 means no limit: recording goes on until it fails or the program quits
        // for another reason.
        if (recorder_->failed || (record_frames_ > 0 && recorder_->frames >= record_frames_)) quit_ = true;
    }
    end_gamma_frame();
    if (!present(step.start, step.elapsed_ms)) return SDL_APP_FAILURE;
    return quit_ ? SDL_APP_SUCCESS : SDL_APP_CONTINUE;
}

// Merges key script, back requests, devices and pointer into one pad for the menus. Script input
// goes in before the manager's update so that it counts in this frame, and a pointer action that
// means "back" is added afterwards as Triangle.
torv::PadState App::read_menu_pad(double dt, const Screen* under) {
    torv::PadState scripted = script_.step([this](const SDL_Event& e) { event(e); });
    if (script_.quit()) quit_ = true;
    if (script_.take_picture()) driver_.picture_wanted();
    if (std::string name = script_.take_shot_name(); !name.empty()) driver_.name_next_shot(std::move(name));
    // The flag is cleared at once, so one request makes one press. A screen may want Start
    // instead; with no screen underneath, as when the update dialog holds input, Triangle is sent.
    if (back_requested_) {
        back_requested_ = false;
        scripted.press(under && under->back_is_start() ? torv::PadButton::Start : torv::PadButton::Triangle, 1.0f);
    }
    script_.inject(*input_, scripted, touch_on_);
    input_->update(dt);

    pointer_actions_ = pointer_.take_actions();
    std::vector<torv::PointerInput::Action> scripted_actions = script_.take_pointer_actions();
    pointer_actions_.insert(pointer_actions_.end(), scripted_actions.begin(), scripted_actions.end());

    Screen* t = top();
    torv::PadState menu_pad = t && t->menu_input_any_device() ? input_->any_pad() : input_->menu_pad();
    for (const auto& a : pointer_actions_)
        if (goes_back(a)) {
            menu_pad.press(torv::PadButton::Triangle, 1.0f);
            menu_pad.active = true;
        }
    return menu_pad;
}

bool App::goes_back(const torv::PointerInput::Action& a) const {
    const Screen* t = top();
    if (!t || t->follows_aspect()) return false;
    // The hit area is wider than the button by 4 on each side and runs from the top edge down to
    // 22, whatever the button's own height. A button at x 10 and 40 wide takes taps from 6 to 54.
    const bool on_button = a.kind == torv::PointerInput::Action::Tap && back_button_.w > 0 &&
                           a.x >= back_button_.x - 4 && a.x <= back_button_.x + back_button_.w + 4 && a.y >= 0 &&
                           a.y < 22;
    return a.kind == torv::PointerInput::Action::Secondary || on_button;
}

// Returns false solely for a lost graphics device, which iterate() turns into a failed exit.
bool App::present(std::uint64_t frame_start, double elapsed_ms) {
    const std::uint64_t present_start = SDL_GetTicksNS();
    if (run_mode_.windowless) {
        int w = 0, h = 0;
        SDL_GetCurrentRenderOutputSize(renderer_, &w, &h);
        // With nothing to present, reading back a single pixel makes the renderer carry out the
        // frame's queued drawing, so its cost can be timed. The whole output is read if the small
        // read fails. Nanoseconds divided by 1e6 give milliseconds.
        SDL_Rect centre{w / 2, h / 2, 1, 1};
        SDL_Surface* pixel = SDL_RenderReadPixels(renderer_, &centre);
        if (!pixel) pixel = SDL_RenderReadPixels(renderer_, nullptr);
        if (pixel) SDL_DestroySurface(pixel);
        driver_.set_readback_ms(static_cast<double>(SDL_GetTicksNS() - present_start) / 1e6);
    } else {
        SDL_RenderPresent(renderer_);
    }
    if (gpu_) {
        gpu_->frame_presented();
        const char* error = SDL_GetError();
        if (error && std::strstr(error, "DEVICE_LOST")) {
            torv::log_message(torv::LogLevel::Error, "The graphics device was lost: %s", error);
            // A message box waits for someone to close it, which would hang an unattended run.
            if (!unattended_)
                SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, kProductName,
                                         "The graphics driver stopped responding, so the game has to close.", window_);
            return false;
        }
    }
    if (dynamic_on_ && gpu_) {
        float scale = dynamic_scale_.frame(elapsed_ms, static_cast<double>(SDL_GetTicksNS() - present_start) / 1e6);
        // The scale is applied and logged when it differs from the current one, not every frame;
        // 0.75 is logged as 75 %.
        if (scale != gpu_->render_scale()) {
            torv::log_message(torv::LogLevel::Info, "Dynamic resolution: %d %%", static_cast<int>(std::lround(scale * 100)));
            gpu_->set_render_scale(scale);
        }
    }
    driver_.presented(frame_start, present_start);
    return true;
}

void App::place_touch_top(bool top_row) {
    touch_top_ = top_row;
    // Edits are made on a copy and handed back in one configure() call at the end.
    torv::TouchConfig config = touch_.controls.config;
    const float size = config.size;
    const char* keys[4] = {"menu.l1", "menu.select", "menu.start", "menu.r1"};
    for (int i = 0; i < 4; ++i) {
        // A placement the player saved always wins.
        if (settings_.get("touch", keys[i])) continue;
        torv::TouchPlacement p;
        if (top_row) {
            p.anchor = torv::TouchPlacement::Center;
            p.from_bottom = false;
            // Four buttons 44 apart and centred: the offsets are -66, -22, 22 and 66, each times
            // the size.
            p.x = static_cast<float>(-66 + 44 * i) * size;
            p.y = 10.0f * size;
        } else if (i == 1 || i == 2) {
            p.anchor = i == 1 ? torv::TouchPlacement::Left : torv::TouchPlacement::Right;
            p.from_bottom = false;
            p.x = 20.0f * size;
            p.y = 36.0f * size;
        }
        // Outside the top row, the first and last buttons get a default placement, which replaces
        // the one set while the row was in use.
        config.set_placement(keys[i], p);
    }
    touch_.controls.configure(config);
}

void App::begin_gamma_frame() {
    gamma_open_ = false;
    // Gamma within 0.001 of 1 needs no pass, and an existing one is released. If the pass fails to
    // begin, the open flag stays false, so end_gamma_frame() skips it and the frame is drawn
    // directly.
    if (gpu_ && std::fabs(video_.gamma - 1.0f) > 0.001f) {
        if (!gamma_pass_) gamma_pass_ = std::make_unique<torv::render::GammaPass>(*gpu_);
        int w = 0, h = 0;
        SDL_GetCurrentRenderOutputSize(renderer_, &w, &h);
        gamma_open_ = gamma_pass_->begin(w, h);
    } else {
        gamma_pass_.reset();
    }
}

void App::end_gamma_frame() {
    if (!gamma_open_) return;
    gamma_pass_->end(video_.gamma);
    gamma_open_ = false;
}

namespace {

// Draws in window pixels at the picture's scale (360 units high, 640 wide at most); `draw`
// gets the window's width and height in those units.
template <class Draw>
void in_window_units(SDL_Renderer* renderer, Draw&& draw) {
    // The logical presentation is saved, switched off to get real pixels, and put back at the end.
    // The render scale is reset to 1 rather than restored, so callers must not depend on another
    // scale.
    int lw = 0, lh = 0;
    SDL_RendererLogicalPresentation mode;
    SDL_GetRenderLogicalPresentation(renderer, &lw, &lh, &mode);
    SDL_SetRenderLogicalPresentation(renderer, 0, 0, SDL_LOGICAL_PRESENTATION_DISABLED);
    int w = 0, h = 0;
    SDL_GetCurrentRenderOutputSize(renderer, &w, &h);
    // The tighter side decides. At 1920 by 1080 both ratios are 3, giving 640 by 360 units; at
    // 1000 by 1000 the width gives 1.5625, so the area is 640 by 640. The floor of 0.25 keeps tiny
    // windows from a scale near zero.
    const float c = std::max(std::min(h / 360.0f, w / 640.0f), 0.25f);
    SDL_SetRenderScale(renderer, c, c);
    draw(w / c, h / c);
    SDL_SetRenderScale(renderer, 1, 1);
    SDL_SetRenderLogicalPresentation(renderer, lw, lh, mode);
}

} // namespace

void App::draw_fps(bool corner) {
    const double fps = driver_.fps();
    // Nothing is drawn until the driver has a rate above zero to show.
    if (!video_.show_fps || fps <= 0 || !renderer_) return;
    char text[32];
    std::snprintf(text, sizeof text, "%d FPS", static_cast<int>(std::lround(fps)));
    in_window_units(renderer_, [&](float w, float h) {
        const float bw = std::ceil(torv::Ui::text_width(text, 1)) + 8;
        // The counter sits at the bottom right over fixed-shape screens and at the top left over
        // those that follow the window's aspect.
        const float x = corner ? w - 2 - bw : 2, y = corner ? h - 2 - 12 : 2;
        ui_->fill_round(x, y, bw, 12, 3, torv::rgba(0, 0, 0, 0x96));
        ui_->text(x + 4, y + 2, text, torv::rgba(0xEB, 0xE6, 0xE6));
    });
}

void App::draw_start_notice(const Screen* top) {
    if (start_notice_.empty() || !renderer_ || !ui_) return;
    const std::uint64_t now = SDL_GetTicksNS();
    // The ten seconds start at the first draw, not at start-up, and the notice is tied to the
    // screen on top then. Another screen hides it, and coming back within the time shows it again.
    // The pointer is compared, never followed.
    if (!notice_screen_) {
        notice_screen_ = top;
        notice_until_ns_ = now + 10'000'000'000ull;
    }
    if (top != notice_screen_ || now > notice_until_ns_) return;
    in_window_units(renderer_, [&](float w, float h) {
        const float bw = std::ceil(torv::Ui::text_width(start_notice_, 1)) + 12, bh = 14;
        const float x = std::max(2.0f, (w - bw) / 2), y = h - 20 - bh;
        ui_->fill_round(x, y, bw, bh, 3, torv::rgba(0x50, 0x1E, 0x14, 0xE6));
        ui_->text(x + 6, y + 3, start_notice_, torv::rgba(0xFF, 0xF0, 0xDC));
    });
}

void App::idle_cursor(std::uint64_t now) {
    if (cursor_hidden_ || unattended_) return;
    // Zero means that no time has been noted yet, so the first call starts the two-second wait
    // instead of hiding the cursor at once.
    if (pointer_tick_ == 0) pointer_tick_ = now;
    if (now - pointer_tick_ > 1999999999ull) {
        SDL_HideCursor();
        cursor_hidden_ = true;
    }
}

bool App::save_screenshot(const std::string& path) {
    if (!renderer_) return false;
    SDL_Surface* shot = SDL_RenderReadPixels(renderer_, nullptr);
    if (!shot) return false;
    SDL_Surface* rgba = SDL_ConvertSurface(shot, SDL_PIXELFORMAT_ABGR8888);
    SDL_DestroySurface(shot);
    if (!rgba) return false;
    const auto w = static_cast<std::uint32_t>(rgba->w), h = static_cast<std::uint32_t>(rgba->h);
    std::vector<std::uint32_t> texels(static_cast<std::size_t>(w) * h);
    // Rows are copied one by one because a surface's pitch may be longer than its width times
    // four, while the encoder's pixels are packed tight.
    for (std::uint32_t y = 0; y < h; ++y)
        std::memcpy(texels.data() + static_cast<std::size_t>(y) * w,
                    static_cast<const std::uint8_t*>(rgba->pixels) + static_cast<std::size_t>(y) * rgba->pitch, w * 4);
    SDL_DestroySurface(rgba);
    std::vector<std::uint8_t> png;
    try {
        png = torv::encode_png(w, h, texels);
    } catch (const std::exception&) {
        return false;
    }
    if (!torv::write_host_file(path, png)) return false;
    torv::log_message(torv::LogLevel::Info, "Screenshot saved: %s", path.c_str());
    return true;
}

void App::shutdown() {
    // The flag is set before any work, so the destructor's call after an explicit shutdown does
    // nothing. What follows goes from users to what they use: screens before the session and
    // audio, the gamma pass and interface before the renderer, the renderer before its window, and
    // SDL last.
    if (shut_down_) return;
    shut_down_ = true;
    discord_status().shutdown();
    // The query's thread logs: it ends before the log closes.
    updates().stop();
    recorder_.reset();
    clear_stack();
    music_.cancel();
    session_.close();
    audio_.reset();
    gamma_pass_.reset();
    ui_.reset();
    input_.reset();
    if (gpu_) {
        // The warmer was started for this GPU context, so it has to stop before the context goes.
        warmer.stop();
        gpu_.reset(); // its 2D renderer goes with it
        renderer_ = nullptr;
    } else if (renderer_) {
        SDL_DestroyRenderer(renderer_);
        renderer_ = nullptr;
    }
    if (window_) {
        SDL_DestroyWindow(window_);
        window_ = nullptr;
    }
    torv::log_file::close();
    SDL_Quit();
}

} // namespace kelv
