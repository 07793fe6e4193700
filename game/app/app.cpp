#include "game/app/app.h"

#include "engine/base/file.h"
#include "engine/base/log.h"
#include "engine/base/png.h"
#include "engine/base/text.h"
#include "engine/platform/crash_handlers.h"
#include "engine/platform/services.h"
#include "engine/gs/texture_pack.h"
#include "engine/saves/app_bundle.h"
#include "game/app/app_icon.h"
#include "game/menu_pages/menu_pages.h"
#include "game/online/online_screens.h"
#include "game/race/race_screen.h"
#include "game/screens/screens.h"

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

std::uint64_t App::frame_time_ns_ = 0;

namespace {

constexpr const char* kName = "Kelvara";
constexpr const char* kVersion = "0.1.0";
constexpr const char* kEngineVersion = "0.9.0";

std::optional<std::string> env(const char* name) {
    const char* v = SDL_getenv(name);
    if (!v) return std::nullopt;
    return std::string(v);
}

double ms_between(std::uint64_t from, std::uint64_t to) { return static_cast<double>(to - from) / 1e6; }

// Real input of unattended runs never reaches the App; key scripts hand their events over
// directly.
bool SDLCALL drop_real_input(void*, SDL_Event* e) {
    const Uint32 t = e->type;
    if (t >= SDL_EVENT_DROP_FILE && t <= SDL_EVENT_DROP_POSITION) return false;
    if (t == SDL_EVENT_WINDOW_MOUSE_ENTER || t == SDL_EVENT_WINDOW_MOUSE_LEAVE || t == SDL_EVENT_WINDOW_FOCUS_GAINED ||
        t == SDL_EVENT_WINDOW_FOCUS_LOST)
        return false;
    if (t >= SDL_EVENT_KEY_DOWN && t <= SDL_EVENT_CLIPBOARD_UPDATE) return false;
    if (t >= SDL_EVENT_PEN_PROXIMITY_IN && t <= SDL_EVENT_PEN_AXIS) return false;
    return true;
}

void set_window_icon(SDL_Window* window) {
    try {
        torv::PngImage image = torv::decode_png(app_icon_png(), 4096);
        SDL_Surface* surface = SDL_CreateSurfaceFrom(static_cast<int>(image.width), static_cast<int>(image.height),
                                                     SDL_PIXELFORMAT_ABGR8888, image.pixels.data(),
                                                     static_cast<int>(image.width * 4));
        if (!surface) throw std::runtime_error(SDL_GetError());
        SDL_Surface* scaled = SDL_ScaleSurface(surface, 256, 256, SDL_SCALEMODE_LINEAR);
        SDL_SetWindowIcon(window, scaled ? scaled : surface);
        if (scaled) SDL_DestroySurface(scaled);
        SDL_DestroySurface(surface);
    } catch (const std::exception& e) {
        torv::log_message(torv::LogLevel::Warn, "The application icon could not be read: %s", e.what());
    }
}

// The last argument that is neither an option nor an option's value.
std::string disc_argument(const std::vector<std::string>& args) {
    std::string path;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (settings::takes_value(a)) {
            ++i;
            continue;
        }
        if (!a.empty() && a[0] != '-') path = a;
    }
    return path;
}

// Platforms without a command line take further arguments from args.txt in the user data
// folder; "--env NAME=VALUE" pairs there set run variables, and only the program's own and
// SDL's: nothing else of the process's environment is for a file to change.
void read_args_file(const std::string& dir, std::vector<std::string>& args) {
    auto bytes = torv::read_host_file(dir + "args.txt");
    if (!bytes) return;
    std::size_t added = 0;
    for (std::string_view line : torv::split(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()), '\n')) {
        line = torv::trim(line);
        if (line.empty()) continue;
        args.emplace_back(line);
        ++added;
    }
    for (std::size_t i = 1; i < args.size();) {
        if (args[i] == "--env" && i + 1 < args.size() && args[i + 1].find('=') != std::string::npos) {
            const std::string& pair = args[i + 1];
            const std::string name = pair.substr(0, pair.find('='));
            const std::string value = pair.substr(pair.find('=') + 1);
            if (name.rfind("KELV_", 0) == 0 || name.rfind("TORV_", 0) == 0 || name.rfind("SDL_", 0) == 0) {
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
    if (auto dir = env("KELV_DATA_DIR"); dir && !dir->empty()) {
        std::string d = *dir;
        if (d.back() != '/' && d.back() != '\\') d += '/';
        return d;
    }
    const char* base_path = SDL_GetBasePath();
    std::string base = base_path ? base_path : "";
    std::string bundle = torv::game::app_bundle_folder(base);
    if (!bundle.empty() && torv::host_path_exists(bundle + "portable.ini")) return bundle;
    if (!base.empty() && torv::host_path_exists(base + "portable.ini")) return base;
    char* pref = SDL_GetPrefPath(kName, kName);
    std::string answer = pref ? pref : "";
    SDL_free(pref);
    return answer;
}

App::App() { pad2 = torv::PadState{}; }

App::~App() { shutdown(); }

bool App::init(int argc, char** argv) {
    SDL_SetAppMetadata(kName, kVersion, "org.kelvara.kelv");

    torv::set_app_identity({kName, kVersion, "kelv"});
    std::string dir = user_data_dir();
    if (!dir.empty()) SDL_CreateDirectory(dir.c_str());
    torv::log_file::open(dir);

    if (auto crash = env("KELV_CRASH_TEST"); crash && !crash->empty()) torv::platform::crash_test(crash->c_str());

    std::vector<std::string> args;
    for (int i = 0; i < argc; ++i) args.emplace_back(argv[i] ? argv[i] : "");
    if (torv::platform::is_mobile()) read_args_file(dir, args);
    const std::vector<std::string> options(args.begin() + (args.empty() ? 0 : 1), args.end());

    run_mode = settings::RunMode::of(options, env);
    SDL_InitFlags devices = SDL_INIT_GAMEPAD | SDL_INIT_JOYSTICK;
    if (run_mode.windowless) {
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
    if (!run_mode.record) flags |= SDL_INIT_AUDIO;
    if (!run_mode.unattended) flags |= devices;
    if (!SDL_Init(flags)) {
        torv::log_message(torv::LogLevel::Error, "SDL_Init failed: %s", SDL_GetError());
        return false;
    }
    unattended = run_mode.unattended;
    if (unattended) SDL_SetEventFilter(drop_real_input, nullptr);

    data_dir = user_data_dir();
    if (!data_dir.empty()) SDL_CreateDirectory(data_dir.c_str());
    SDL_CreateDirectory((data_dir + "mods").c_str());
    config_path = data_dir + "config.ini";
    if (auto doc = torv::IniDocument::load(config_path)) settings = std::move(*doc);
    torv::log_message(torv::LogLevel::Info, "%s %s (engine %s); user data: %s", kName, kVersion, kEngineVersion,
                      data_dir.c_str());

    load_settings();
    if (unattended) SDL_SetHint(SDL_HINT_WINDOW_ACTIVATE_WHEN_SHOWN, "0");

    int width = 1280, height = 720;
    if (auto size = env("KELV_WINDOW")) {
        int w = 0, h = 0;
        if (std::sscanf(size->c_str(), "%dx%d", &w, &h) == 2) {
            width = w;
            height = h;
        }
    }
    SDL_SetHint(SDL_HINT_VIDEO_MAC_FULLSCREEN_MENU_VISIBILITY, "1");
    SDL_SetHint(SDL_HINT_ORIENTATIONS, "LandscapeLeft LandscapeRight");

    SDL_WindowFlags window_flags = SDL_WINDOW_RESIZABLE | SDL_WINDOW_HIGH_PIXEL_DENSITY;
    if (run_mode.windowless)
        window_flags |= SDL_WINDOW_HIDDEN | SDL_WINDOW_NOT_FOCUSABLE;
    else if (unattended)
        window_flags |= SDL_WINDOW_NOT_FOCUSABLE;
    else if (video.fullscreen)
        window_flags |= SDL_WINDOW_FULLSCREEN;
    window = SDL_CreateWindow(kName, std::clamp(width, 320, 8192), std::clamp(height, 180, 8192), window_flags);
    if (!window) {
        torv::log_message(torv::LogLevel::Error, "Window creation failed: %s", SDL_GetError());
        return false;
    }
    if (!run_mode.windowless) set_window_icon(window);

    torv::render::GpuOptions gpu_options;
    gpu_options.msaa = static_cast<std::uint32_t>(video.msaa);
    gpu_options.vsync = video.vsync && !run_mode.windowless;
    gpu_options.render_scale = 1.0f;
    gpu_options.anisotropy = video.anisotropy;
    gpu_options.pipeline_cache = data_dir + "vulkan_pipelines.cache";
    const bool want_gpu = video.gpu_mode != 3 && std::find(options.begin(), options.end(), "--no-gpu") == options.end();
    if (want_gpu) {
        gpu = torv::render::GpuContext::create(window, gpu_options);
        if (gpu) {
            renderer = gpu->renderer();
            gpu->warm_pipelines();
            if (!run_mode.windowless) torv::platform::keep_composited(window);
        } else {
            torv::log_message(torv::LogLevel::Warn, "3D drawing is not available; continuing with the 2D screens only");
        }
    }
    if (!gpu) {
        renderer = SDL_CreateRenderer(window, nullptr);
        if (!renderer) {
            torv::log_message(torv::LogLevel::Error, "Renderer creation failed: %s", SDL_GetError());
            return false;
        }
        SDL_SetRenderVSync(renderer, gpu_options.vsync ? 1 : 0);
    }

    ui = std::make_unique<torv::Ui>(renderer);
    layout_ui(false, false);
    reset_dynamic_scale();
    apply_frame_limit();

    input = std::make_unique<torv::InputManager>();
    input->load(settings);

    if (torv::platform::is_mobile() || (SDL_getenv("KELV_TOUCH") && SDL_getenv("KELV_TOUCH")[0] == '1')) {
        touch_on = true;
        touch.load(settings);
        place_touch_top(false);
        if (!torv::platform::is_mobile()) touch.show();
    }

    audio = std::make_unique<torv::AudioEngine>(sound_settings.device);
    apply_sound();

    mutex = SDL_CreateMutex();

    take_options(options);

    std::string disc = disc_argument(options);
    if (disc.empty()) disc = settings.get("game", "disc").value_or("");
    if (!disc.empty()) disc_error = open_disc(disc);

    first_screens();

    start_tick = last_tick = SDL_GetTicksNS();
    return true;
}

void App::take_options(const std::vector<std::string>& args) {
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--fast") {
            hold_pace = false;
            continue;
        }
        if (i + 1 >= args.size() || !settings::takes_value(a)) continue;
        const std::string& v = args[i + 1];
        ++i;
        if (a == "--shot")
            shot_path = v;
        else if (a == "--stats")
            stats_path = v;
        else if (a == "--sweep")
            sweep_list = v;
        else if (a == "--record-frames")
            record_frames = std::atoi(v.c_str());
        else if (a == "--shot-frame")
            shot_frame = std::atoi(v.c_str());
        else if (a == "--browse")
            browse_path = v;
        else if (a == "--screen")
            screen_name = v;
        else if (a == "--sweep-out")
            sweep_out = v;
        else if (a == "--keys")
            load_keys(v, 0);
        // --record, --pace and --env are taken by the run mode and args.txt.
    }
}

void App::first_screens() {
    const bool have_disc = disc != nullptr;
    if (!have_disc) {
        push(make_setup_screen());
        return;
    }
    push(make_hub_screen(false));
    if (!sweep_list.empty()) {
        push(make_sweep_screen(sweep_list, sweep_out.empty() ? "sweep" : sweep_out));
    } else if (!browse_path.empty()) {
        push(make_browser_screen(browse_path));
    } else if (screen_name == "menus") {
        push(make_menu_viewer(*this));
    } else if (screen_name == "race") {
        push(make_race_screen(*this));
    } else if (screen_name == "online") {
        push(make_online_script_screen(*this));
    } else if (screen_name == "controls") {
        push(make_controls_screen(*this, 0, false, 0, nullptr));
    } else if (screen_name == "saveeditor") {
        push(make_save_editor(*this, ""));
    } else if (screen_name == "database") {
        push(make_database_screen(*this));
    } else if (screen_name == "settings") {
        push(make_settings_screen(*this, 0, ""));
    } else if (screen_name == "quickrace") {
        push(make_quick_race_screen(*this));
    } else if (screen_name == "cars" || screen_name == "courses") {
        push(make_hub_screen(true));
        std::vector<std::string> front = screen_name == "cars" ? std::vector<std::string>{"cross"}
                                                               : std::vector<std::string>{"down", "cross"};
        keys.insert(keys.begin() + static_cast<std::ptrdiff_t>(key_index), front.begin(), front.end());
    } else if (screen_name == "game" ||
               (screen_name.empty() && torv::to_lower(settings.get("game", "start").value_or("game")) != "hub")) {
        push(make_game_screen(*this, ""));
    }
}

void App::push(ScreenPtr screen) {
    if (screen) pending_screens.push_back(std::move(screen));
}

void App::apply_screen_changes() {
    while (pops > 0 && !screens.empty()) {
        screens.pop_back();
        --pops;
    }
    pops = 0;
    for (auto& s : pending_screens) screens.push_back(std::move(s));
    pending_screens.clear();
}

void App::clear_stack() {
    while (!screens.empty()) screens.pop_back();
    while (!pending_screens.empty()) pending_screens.pop_back();
    pops = 0;
}


double App::refresh_rate() const {
    if (!window) return 0;
    SDL_DisplayID display = SDL_GetDisplayForWindow(window);
    const SDL_DisplayMode* mode = display ? SDL_GetCurrentDisplayMode(display) : nullptr;
    return mode ? mode->refresh_rate : 0;
}

void App::layout_ui(bool follows_aspect, bool narrow) {
    if (!ui || !renderer) return;
    int w = 0, h = 0;
    SDL_GetCurrentRenderOutputSize(renderer, &w, &h);
    int width = follows_aspect ? settings::picture_width(video.aspect, w, h, narrow)
                               : settings::picture_width(torv::platform::Aspect::Fill, w, h, false);
    ui->set_screen(static_cast<float>(width), 360.0f);
}

void App::reset_dynamic_scale() {
    dynamic_on = gpu && video.dynamic_resolution;
    if (!dynamic_on) return;
    int w = 0, h = 0;
    if (window) SDL_GetWindowSizeInPixels(window, &w, &h);
    const float ceiling = torv::platform::dynamic_ceiling(w, h);
    dynamic_scale.reset(ceiling, refresh_rate(), video.render_scale.value_or(ceiling));
    gpu->set_render_ceiling(ceiling);
    gpu->set_render_scale(dynamic_scale.scale());
}

void App::apply_frame_limit() {
    frame_limit = settings::limited_rate(refresh_rate(), video.limit_60fps);
}


bool App::save_config() {
    if (config_path.empty()) return false;
    if (settings.save(config_path)) return true;
    torv::log_message(torv::LogLevel::Warn, "Could not save %s", config_path.c_str());
    return false;
}

SDL_AppResult App::iterate() {
    const std::uint64_t now = SDL_GetTicksNS();
    double elapsed_ms = ms_between(last_tick, now);
    double dt = std::min(elapsed_ms / 1000.0, 0.1);
    last_tick = now;
    if (run_mode.pace != 0) {
        double rate = run_mode.pace > 0 ? run_mode.pace : refresh_rate();
        double target = rate > 0 ? 1000.0 / rate : 1000.0 / 60.0;
        if (elapsed_ms < target) {
            SDL_DelayPrecise(static_cast<Uint64>((target - elapsed_ms) * 1e6));
            last_tick = SDL_GetTicksNS();
            dt = std::min(ms_between(now, last_tick) / 1000.0 + elapsed_ms / 1000.0, 0.1);
        }
    }

    idle_cursor(now);

    if (fps_tick == 0) {
        fps_tick = now;
    } else {
        ++fps_frames;
        fps_time += static_cast<double>(now - fps_tick) / 1e9;
        fps_tick = now;
        if (fps_time >= 0.5) {
            fps = fps_frames / fps_time;
            fps_frames = 0;
            fps_time = 0;
        }
    }

    if (!sweep_list.empty()) dt = 1.0 / 60.0;
    if (!shot_path.empty()) {
        if (hold_pace && elapsed_ms < 1000.0 / 60.0) {
            double asked = 1000.0 / 60.0 - elapsed_ms;
            std::uint64_t before = SDL_GetTicksNS();
            SDL_DelayPrecise(static_cast<Uint64>(asked * 1e6));
            last_tick = SDL_GetTicksNS();
            double took = ms_between(before, last_tick);
            if (took > 250)
                torv::log_message(torv::LogLevel::Warn, "Frame %d: a wait of %.1f ms took %.0f ms", frames, asked, took);
        }
        dt = 1.0 / 60.0;
    }

    frame_time_ns_ += static_cast<std::uint64_t>(dt * 1e9);

    if (frame_end_tick != 0 && ms_between(frame_end_tick, now) > 250)
        torv::log_message(torv::LogLevel::Warn, "Frame %d: %.0f ms between frames", frames, ms_between(frame_end_tick, now));

    std::string disc_path, mod_path;
    SDL_LockMutex(mutex);
    disc_path.swap(pending_disc);
    mod_path.swap(dropped_mod);
    SDL_UnlockMutex(mutex);
    if (!mod_path.empty() && disc) push(make_settings_screen(*this, 5, mod_path));
    if (!disc_path.empty()) {
        disc_error = open_disc(disc_path, true);
        if (disc_error.empty()) {
            push(make_hub_screen(false));
            if (torv::to_lower(settings.get("game", "start").value_or("game")) != "hub") push(make_game_screen(*this, ""));
        }
    }
    apply_screen_changes();

    if (touch_on) {
        Screen* t = top();
        const bool wanted = t && t->touch_top_row();
        if (wanted != touch_top) place_touch_top(wanted);
        touch.update(dt, t ? t->touch_layout() : torv::TouchLayout::None, t && t->touch_fades(), *input);
    }

    torv::PadState scripted = scripted_keys();
    if (back_requested) {
        back_requested = false;
        Screen* t = top();
        scripted.press(t && t->back_is_start() ? torv::PadButton::Start : torv::PadButton::Triangle, 1.0f);
    }
    auto apply_held = [](torv::PadState& p, const ScriptControls& h) {
        auto press_level = [&](torv::PadButton b, float v) {
            if (!(v > 0)) return;
            const auto i = static_cast<std::size_t>(b);
            const std::uint8_t level = torv::PadState::pressure_byte(v);
            p.buttons |= torv::pad_bit(b);
            p.pressure[i] = std::max(p.pressure[i], level);
        };
        press_level(torv::PadButton::Cross, h.throttle);
        press_level(torv::PadButton::Square, h.brake);
        press_level(torv::PadButton::Triangle, h.reverse);
        if (h.handbrake) p.press(torv::PadButton::Circle, 1.0f);
        p.set_axis(torv::PadAxis::LX, h.lx != 0 ? h.lx : h.steer);
        p.set_axis(torv::PadAxis::LY, h.ly);
        p.set_axis(torv::PadAxis::RX, h.rx);
        p.set_axis(torv::PadAxis::RY, h.ry);
        for (std::size_t b = 0; b < torv::kPadButtonCount; ++b)
            if (h.buttons & (1u << b)) p.press(static_cast<torv::PadButton>(b), 1.0f);
        p.active = p.buttons != 0 || h.steer != 0 || h.lx != 0 || h.ly != 0 || h.rx != 0 || h.ry != 0;
    };
    apply_held(scripted, held[0]);
    apply_held(pad2, held[1]);
    pad = scripted;
    // An idle script leaves player 1 to the touch controls, which wrote their pad above.
    if (pad.active || !touch_on) input->touch_pad(0) = pad;
    input->touch_pad(1) = pad2;
    const std::uint16_t script_buttons = static_cast<std::uint16_t>(scripted.buttons | held[0].buttons);

    input->update(dt);

    pointer_actions = pointer.take_actions();
    pointer_actions.insert(pointer_actions.end(), scripted_actions.begin(), scripted_actions.end());
    scripted_actions.clear();

    if (!pad.active) pad = input->menu_pad();
    torv::PadState menu_pad = pad;
    if (Screen* t = top(); t && t->menu_input_any_device()) menu_pad = input->any_pad();
    for (std::size_t b = 0; b < torv::kPadButtonCount; ++b)
        if (script_buttons & (1u << b)) menu_pad.press(static_cast<torv::PadButton>(b), 1.0f);
    if (held[0].lx != 0 || held[0].ly != 0) {
        menu_pad.set_axis(torv::PadAxis::LX, held[0].lx);
        menu_pad.set_axis(torv::PadAxis::LY, held[0].ly);
    }
    menu_pad.active = menu_pad.active || held[0].lx != 0 || held[0].ly != 0 || script_buttons != 0;
    if (Screen* t = top(); t && !t->follows_aspect()) {
        for (const auto& a : pointer_actions) {
            bool back = a.kind == torv::PointerInput::Action::Secondary;
            bool on_button = a.kind == torv::PointerInput::Action::Tap && back_button.w > 0 &&
                             a.x >= back_button.x - 4 && a.x <= back_button.x + back_button.w + 4 && a.y >= 0 &&
                             a.y < 22;
            if (back || on_button) {
                menu_pad.press(torv::PadButton::Triangle, 1.0f);
                menu_pad.active = true;
            }
        }
    }
    menu_input.update(menu_pad, dt);

    if (Screen* t = top()) t->update(*this, dt);
    apply_screen_changes();
    if (screens.empty()) quit = true;

    Screen* t = top();
    const bool follows = t && t->follows_aspect();
    layout_ui(follows, follows && t->view_fills_narrow());

    begin_gamma_frame();
    ui->clear();
    back_button = SDL_FRect{0, 0, 0, 0};
    if (t) t->render(*this, *ui);
    if (touch_on) touch.render(*ui);
    draw_fps(!follows);

    static const bool shot_gamma = SDL_getenv("KELV_SHOT_GAMMA") != nullptr;
    if (shot_gamma) end_gamma_frame();

    ++frames;
    take_pictures(elapsed_ms);
    end_gamma_frame();
    if (!present(now, elapsed_ms)) return SDL_APP_FAILURE;
    return quit ? SDL_APP_SUCCESS : SDL_APP_CONTINUE;
}

void App::take_pictures(double elapsed_ms) {
    auto folder_of = [](const std::string& path) {
        std::size_t cut = path.find_last_of("/\\");
        return cut == std::string::npos ? std::string() : path.substr(0, cut + 1);
    };
    if (!shot_name.empty()) {
        save_screenshot(folder_of(shot_path) + shot_name + ".png");
        shot_name.clear();
    }
    for (const auto& p : pictures) save_screenshot(p);
    pictures.clear();
    if (!stats_path.empty()) write_stats(std::max(0.0, elapsed_ms - readback_ms));
    if (!shot_path.empty() && frames >= shot_frame) {
        save_screenshot(shot_path);
        quit = true;
    }
    if (screenshot_wanted) {
        screenshot_wanted = false;
        std::string folder = data_dir + "screenshots";
        SDL_CreateDirectory(folder.c_str());
        std::time_t clock = std::time(nullptr);
        char stamp[64];
        std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H.%M.%S", std::localtime(&clock));
        std::string base = folder + "/KELV " + stamp;
        std::string name = base + ".png";
        for (int n = 2; torv::host_path_exists(name); ++n) name = base + " (" + std::to_string(n) + ").png";
        save_screenshot(name);
    }
}

bool App::present(std::uint64_t frame_start, double elapsed_ms) {
    const std::uint64_t present_start = SDL_GetTicksNS();
    if (run_mode.windowless) {
        int w = 0, h = 0;
        SDL_GetCurrentRenderOutputSize(renderer, &w, &h);
        SDL_Rect centre{w / 2, h / 2, 1, 1};
        SDL_Surface* pixel = SDL_RenderReadPixels(renderer, &centre);
        if (!pixel) pixel = SDL_RenderReadPixels(renderer, nullptr);
        if (pixel) SDL_DestroySurface(pixel);
        readback_ms = ms_between(present_start, SDL_GetTicksNS());
    } else {
        SDL_RenderPresent(renderer);
    }
    if (gpu) {
        gpu->frame_presented();
        const char* error = SDL_GetError();
        if (error && std::strstr(error, "DEVICE_LOST")) {
            torv::log_message(torv::LogLevel::Error, "The graphics device was lost: %s", error);
            if (!unattended)
                SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, "Kelvara",
                                         "The graphics driver stopped responding, so the game has to close.", window);
            return false;
        }
    }
    if (dynamic_on && gpu) {
        float scale = dynamic_scale.frame(elapsed_ms, ms_between(present_start, SDL_GetTicksNS()));
        if (scale != gpu->render_scale()) {
            torv::log_message(torv::LogLevel::Info, "Dynamic resolution: %d %%", static_cast<int>(std::lround(scale * 100)));
            gpu->set_render_scale(scale);
        }
    }
    frame_end_tick = SDL_GetTicksNS();
    if (ms_between(present_start, frame_end_tick) > 250)
        torv::log_message(torv::LogLevel::Warn, "Frame %d: presenting took %.0f ms", frames,
                          ms_between(present_start, frame_end_tick));
    if (ms_between(frame_start, present_start) > 250)
        torv::log_message(torv::LogLevel::Warn, "Frame %d: its work took %.0f ms", frames,
                          ms_between(frame_start, present_start));
    return true;
}

void App::place_touch_top(bool top_row) {
    touch_top = top_row;
    touch.set_top_row(top_row);
}

void App::begin_gamma_frame() {
    gamma_open = false;
    if (gpu && std::fabs(video.gamma - 1.0f) > 0.001f) {
        if (!gamma_pass) gamma_pass = std::make_unique<torv::render::GammaPass>(*gpu);
        int w = 0, h = 0;
        SDL_GetCurrentRenderOutputSize(renderer, &w, &h);
        gamma_open = gamma_pass->begin(w, h);
    } else {
        gamma_pass.reset();
    }
}

void App::end_gamma_frame() {
    if (!gamma_open) return;
    gamma_pass->end(video.gamma);
    gamma_open = false;
}

void App::draw_fps(bool corner) {
    if (!video.show_fps || fps <= 0 || !renderer) return;
    int lw = 0, lh = 0;
    SDL_RendererLogicalPresentation mode;
    SDL_GetRenderLogicalPresentation(renderer, &lw, &lh, &mode);
    SDL_SetRenderLogicalPresentation(renderer, 0, 0, SDL_LOGICAL_PRESENTATION_DISABLED);
    int w = 0, h = 0;
    SDL_GetCurrentRenderOutputSize(renderer, &w, &h);
    char text[32];
    std::snprintf(text, sizeof text, "%d FPS", static_cast<int>(std::lround(fps)));
    float c = std::max(std::min(h / 360.0f, w / 640.0f), 0.25f);
    float bw = std::ceil(torv::Ui::text_width(text, 1)) + 8, bh = 12;
    float x = corner ? w / c - 2 - bw : 2, y = corner ? h / c - 2 - 12 : 2;
    SDL_SetRenderScale(renderer, c, c);
    ui->fill_round(x, y, bw, bh, 3, torv::rgba(0, 0, 0, 0x96));
    ui->text(x + 4, y + 2, text, torv::rgba(0xEB, 0xE6, 0xE6));
    SDL_SetRenderScale(renderer, 1, 1);
    SDL_SetRenderLogicalPresentation(renderer, lw, lh, mode);
}

void App::idle_cursor(std::uint64_t now) {
    if (cursor_hidden || unattended) return;
    if (pointer_tick == 0) pointer_tick = now;
    if (now - pointer_tick > 1999999999ull) {
        SDL_HideCursor();
        cursor_hidden = true;
    }
}

bool App::save_screenshot(const std::string& path) {
    if (!renderer) return false;
    SDL_Surface* shot = SDL_RenderReadPixels(renderer, nullptr);
    if (!shot) return false;
    SDL_Surface* rgba = SDL_ConvertSurface(shot, SDL_PIXELFORMAT_ABGR8888);
    SDL_DestroySurface(shot);
    if (!rgba) return false;
    const auto w = static_cast<std::uint32_t>(rgba->w), h = static_cast<std::uint32_t>(rgba->h);
    std::vector<std::uint32_t> texels(static_cast<std::size_t>(w) * h);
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

void App::write_stats(double work_ms) {
    if (frames > 1) {
        work_sum += work_ms;
        readback_sum += readback_ms;
        work_max = std::max(work_max, work_ms);
        ++stat_frames;
    }
    if (frames % 60 != 0 || stat_frames <= 0) return;
    if (FILE* f = std::fopen(stats_path.c_str(), "a")) {
        double seconds = ms_between(start_tick, SDL_GetTicksNS()) / 1000.0;
        std::fprintf(f, "%d %.1f %.2f %.2f %.1f", frames, seconds, work_sum / stat_frames, work_max, resident_mb());
        if (run_mode.windowless) std::fprintf(f, " %.2f", readback_sum / stat_frames);
        std::fputc('\n', f);
        std::fclose(f);
    }
    work_sum = work_max = readback_sum = 0;
    stat_frames = 0;
}

double App::resident_mb() {
    std::ifstream statm("/proc/self/statm");
    unsigned long long size = 0, resident = 0;
    if (!(statm >> size >> resident)) return 0;
    return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

void App::shutdown() {
    if (shut_down_) return;
    shut_down_ = true;
    clear_stack();
    music.cancel();
    forget_disc_music();
    app_sound.reset();
    audio.reset();
    spec_db.reset();
    torv::texture_pack::set_pack(nullptr);
    vfs.reset();
    disc.reset();
    gamma_pass.reset();
    ui.reset();
    input.reset();
    if (mutex) {
        SDL_DestroyMutex(mutex);
        mutex = nullptr;
    }
    if (gpu) {
        gpu.reset(); // its 2D renderer goes with it
        renderer = nullptr;
    } else if (renderer) {
        SDL_DestroyRenderer(renderer);
        renderer = nullptr;
    }
    if (window) {
        SDL_DestroyWindow(window);
        window = nullptr;
    }
    torv::log_file::close();
    SDL_Quit();
}

} // namespace kelv
