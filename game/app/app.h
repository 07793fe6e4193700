#pragma once

// The application object: window, renderer, UI, input, audio, settings, the screen stack
// and the requests other threads leave for the next frame. Everything runs on SDL's main
// thread except the producers of pending_disc and dropped_mod, which take `mutex`.

#include "engine/audio/audio_engine.h"
#include "engine/base/ini.h"
#include "engine/input/input_manager.h"
#include "engine/input/pad_state.h"
#include "engine/render/dynamic_scale.h"
#include "engine/render/gamma_pass.h"
#include "engine/render/gpu_context.h"
#include "engine/ui/menu_input.h"
#include "engine/ui/pointer_input.h"
#include "engine/ui/ui.h"
#include "game/app/run_mode.h"
#include "game/app/screen.h"
#include "game/app/video_settings.h"
#include "game/db/spec_db.h"
#include "game/disc/disc.h"
#include "game/sound/app_sound.h"
#include "engine/vfs/vfs.h"
#include "game/sound/your_music.h"
#include "engine/platform/disc_library.h"

#include <SDL3/SDL_init.h>
#include <SDL3/SDL_mutex.h>
#include <SDL3/SDL_render.h>
#include <SDL3/SDL_video.h>

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace kelv {

// Race controls a key script holds for one player.
struct ScriptControls {
    float steer = 0;
    float throttle = 0;
    float brake = 0;
    float reverse = 0;
    bool handbrake = false;
    float lx = 0, ly = 0, rx = 0, ry = 0;
    std::uint16_t buttons = 0;
};

class App {
public:
    struct Sound {
        std::string device;
        float music_volume = 1.0f;
        float effects_volume = 1.0f;
        bool rear_cue = true;
    };

    App();
    ~App();
    App(const App&) = delete;
    App& operator=(const App&) = delete;

    bool init(int argc, char** argv);
    SDL_AppResult iterate();
    SDL_AppResult event(const SDL_Event& event);
    void shutdown();

    // The screen stack: changes wait for apply_screen_changes.
    void push(ScreenPtr screen);
    void pop() { ++pops; }
    void apply_screen_changes();
    Screen* top() const { return screens.empty() ? nullptr : screens.back().get(); }

    void place_touch_top(bool top_row);
    void begin_gamma_frame();
    void draw_fps(bool corner);
    void idle_cursor(std::uint64_t now);
    bool save_screenshot(const std::string& path);
    void write_stats(double work_ms);
    static double resident_mb();

    // Key scripts.
    static std::vector<std::string> parse_key_script(const std::string& text);
    void load_keys(const std::string& text, int depth);
    torv::PadState scripted_keys();
    bool pointer_token(const std::string& token);

    // Settings (all on the main thread; each change is written to config.ini at once).
    void load_settings();
    void set_sound(const Sound& sound);
    void apply_sound();
    std::string music_folder() const;
    bool music_folder_chosen() const;
    void set_music_folder(const std::string& folder);
    void follow_music_folder(bool rescan);
    bool show_song() const;
    void forget_disc_music();
    std::string save_dir() const;
    bool save_dir_chosen() const;
    // Moves the saves; empty on success, else the message for the player.
    std::string set_save_dir(const std::string& folder, bool* had_saves);
    void push_dropped_mod(const std::string& path);
    void save_picture(std::string path);
    std::vector<std::string> recent_discs() const;
    std::optional<torv::platform::DiscRecord> disc_record(const std::string& path) const;
    void forget_disc(const std::string& path);

    // Disc requests: any thread may call request_disc.
    void request_disc(const std::string& path);
    void show_open_dialog();
    void mouse_event(const SDL_Event& event);
    db::SpecDb* db();
    void layout_ui(bool follows_aspect, bool narrow);
    void reset_dynamic_scale();
    void apply_frame_limit();
    double refresh_rate() const;
    // Opens a disc image; the refusal text, or empty on success (a refused image leaves
    // the open disc as it was). With replace_screens the screen stack goes first, before the
    // old disc, file system and database they may still read.
    std::string open_disc(const std::string& path, bool replace_screens = false);
    void use_texture_packs();
    audio::AppSound* sound();
    void measure_disc_music(const std::vector<int>& tracks);
    void rescan_mods();
    void set_mod_enabled(const std::string& id, bool on);
    bool save_config();

    // The game clock: the sum of all frame steps.
    static std::uint64_t frame_time_ns_;

    torv::PadState pad;
    settings::Video video;
    int gpu_at_start = 0;
    Sound sound_settings;
    settings::RunMode run_mode;
    bool unattended = false;
    double frame_limit = 0;
    torv::render::DynamicScale dynamic_scale;
    bool dynamic_on = false;
    std::unique_ptr<torv::render::GammaPass> gamma_pass;
    bool gamma_open = false;
    int fps_frames = 0;
    double fps_time = 0;
    double fps = 0;
    std::uint64_t fps_tick = 0;
    std::uint64_t pointer_tick = 0;
    bool cursor_hidden = false;
    bool screenshot_wanted = false;
    torv::PointerInput pointer;
    std::vector<torv::PointerInput::Action> pointer_actions, scripted_actions;
    std::string dropped_mod;
    bool touch_on = false;
    torv::TouchOverlay touch;
    bool touch_top = false;
    SDL_FRect back_button{0, 0, 0, 0};
    bool back_requested = false;
    SDL_Window* window = nullptr;
    SDL_Renderer* renderer = nullptr;
    std::unique_ptr<torv::render::GpuContext> gpu;
    std::unique_ptr<torv::Ui> ui;
    std::unique_ptr<torv::InputManager> input;
    std::unique_ptr<torv::AudioEngine> audio;
    audio::YourMusic music;
    bool music_folder_ok = true;
    std::string disc_music_id;
    bool db_tried = false;
    std::unique_ptr<db::SpecDb> spec_db;
    bool insets_known = false;
    int insets_countdown = 0;
    unsigned mods_generation = 0;
    std::unique_ptr<Disc> disc;
    std::unique_ptr<torv::Vfs> vfs;
    std::unique_ptr<audio::AppSound> app_sound;
    torv::IniDocument settings;
    std::string data_dir, config_path;
    torv::MenuInput menu_input;
    std::vector<ScreenPtr> screens, pending_screens;
    int pops = 0;
    bool quit = false;
    std::uint64_t last_tick = 0;
    int frames = 0;
    SDL_Mutex* mutex = nullptr;
    std::string pending_disc, disc_error;
    std::string browse_path, screen_name, shot_path;
    int shot_frame = 30;
    bool hold_pace = true;
    std::vector<std::string> keys;
    std::size_t key_index = 0;
    int key_frames = 0;
    std::string shot_name;
    std::array<ScriptControls, 2> held{};
    torv::PadState pad2;
    std::string stats_path;
    double work_sum = 0, work_max = 0, readback_sum = 0, readback_ms = 0;
    int stat_frames = 0;
    std::uint64_t start_tick = 0, frame_end_tick = 0;
    std::vector<std::string> pictures;
    std::string sweep_list, sweep_out;
    int record_frames = 0;

private:
    void first_screens();
    void take_options(const std::vector<std::string>& args);
    void clear_stack();
    void take_pictures(double elapsed_ms);
    // False when the graphics device was lost.
    bool present(std::uint64_t frame_start, double elapsed_ms);
    void end_gamma_frame();

    bool shut_down_ = false;
};

// True when the UTF-8 text holds no character of U+0800 or above.
bool latin_text(std::string_view text);

// The user data folder, ending with a separator: KELV_DATA_DIR, a portable folder marked
// by "portable.ini", else SDL's preferences folder.
std::string user_data_dir();

} // namespace kelv
