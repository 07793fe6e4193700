#pragma once

// The application object: window, renderer, UI, input, audio, settings and the screen stack,
// over four parts with one owner each: the command line (read once), the disc session, the
// frame driver and the scripted input. Screens reach what they need through the methods
// below. Everything runs on SDL's main thread except request_disc and push_dropped_mod,
// which any thread may call.

#include "engine/audio/audio_engine.h"
#include "engine/base/ini.h"
#include "engine/input/input_manager.h"
#include "engine/platform/disc_library.h"
#include "engine/render/dynamic_scale.h"
#include "engine/render/gamma_pass.h"
#include "engine/render/gpu_context.h"
#include "engine/ui/menu_input.h"
#include "engine/ui/pointer_input.h"
#include "engine/ui/ui.h"
#include "game/app/command_line.h"
#include "game/app/disc_session.h"
#include "game/display/display_layout.h"
#include "game/app/frame_driver.h"
#include "game/app/pipeline_warmer.h"
#include "game/app/run_mode.h"
#include "game/app/screen.h"
#include "game/app/screen_table.h"
#include "game/app/scripted_input.h"
#include "game/app/video_recorder.h"
#include "game/app/video_settings.h"
#include "game/input/race_input.h"
#include "game/sound/your_music.h"

#include <SDL3/SDL_init.h>
#include <SDL3/SDL_render.h>
#include <SDL3/SDL_video.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace kelv {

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

    // The screens first_screens and the frame loop make by name; set before init.
    void set_screens(ScreenTable table) { screen_table_ = std::move(table); }
    // The screen the table makes under that name, or null when it has none.
    ScreenPtr make_screen(std::string_view name, const ScreenArgs& args = {});

    bool init(int argc, char** argv);
    bool init(settings::CommandLine command_line);
    SDL_AppResult iterate();
    SDL_AppResult event(const SDL_Event& event);
    void shutdown();

    // The screen stack: changes wait for apply_screen_changes.
    void push(ScreenPtr screen);
    void pop() { ++pops_; }
    // Pops asked for and not applied yet; take_pop withdraws one (a screen that owns another
    // takes its request to leave).
    int pending_pops() const { return pops_; }
    void take_pop() {
        if (pops_ > 0) --pops_;
    }
    // Ends the run after this frame, with success.
    void request_quit() { quit_ = true; }
    bool quit_requested() const { return quit_; }
    void apply_screen_changes();
    Screen* top() const { return screens_.empty() ? nullptr : screens_.back().get(); }
    std::size_t screen_count() const { return screens_.size(); }
    // Asks the screens from the top down for their presence texts; false when none answers.
    bool screen_presence(net::PresenceText& text);
    // The --record recorder, null without one.
    VideoRecorder* recorder() const { return recorder_.get(); }

    void place_touch_top(bool top_row);
    void begin_gamma_frame();
    void draw_fps(bool corner);
    // The short notice drawn over the first screen (a damaged config.ini); empty for none.
    const std::string& start_notice() const { return start_notice_; }
    void draw_start_notice(const Screen* top);
    bool save_screenshot(const std::string& path);
    static double resident_mb() { return FrameDriver::resident_mb(); }
    static std::vector<std::string> parse_key_script(const std::string& text) { return ScriptedInput::parse(text); }

    // Settings (all on the main thread; each change is written to config.ini at once).
    void use_data_dir(const std::string& dir);
    // Reads config.ini into the settings; a file that a write would not give back whole is
    // first kept aside (config.ini.bad, or that name with the time) and named in the log
    // and the start notice. When it cannot be kept, the settings are not written this run.
    void read_config();
    const std::string& data_dir() const { return data_dir_; }
    torv::IniDocument& settings() { return settings_; }
    const torv::IniDocument& settings() const { return settings_; }
    void load_settings();
    const settings::Video& video() const { return video_; }
    int gpu_at_start() const { return gpu_at_start_; }
    const Sound& sound_settings() const { return sound_settings_; }
    const input::WheelSettings& wheel_settings() const { return wheel_; }
    void set_sound(const Sound& sound);
    void apply_sound();
    audio::YourMusic& music() { return music_; }
    bool music_folder_ok() const { return music_folder_ok_; }
    std::string music_folder() const;
    bool music_folder_chosen() const;
    void set_music_folder(const std::string& folder);
    void follow_music_folder(bool rescan);
    // The remembered race song into [music] race_song when it is a song and differs from the
    // stored text, and the settings saved; called every frame after the music's poll.
    void keep_race_song();
    bool show_song() const;
    std::string save_dir() const;
    bool save_dir_chosen() const;
    // Moves the saves; empty on success, else the message for the player.
    std::string set_save_dir(const std::string& folder, bool* had_saves);
    void push_dropped_mod(const std::string& path);
    std::string dropped_mod() const;
    void save_picture(std::string path) { driver_.save_picture(std::move(path)); }
    std::vector<std::string> recent_discs() const;
    std::optional<torv::platform::DiscRecord> disc_record(const std::string& path) const;
    void forget_disc(const std::string& path);
    bool save_config();

    // Disc requests: any thread may call request_disc and report_dialog_failure.
    void request_disc(const std::string& path);
    std::string pending_disc() const;
    // The top screen is the one that asks: a dialog that cannot open is told to it alone.
    void show_open_dialog();
    // The disc dialog did not open: the next frame keeps the text for the screen that asked.
    void report_dialog_failure(const std::string& text);
    // Why the disc dialog `asker` opened did not open, given once; empty for any other screen
    // and once that screen has gone.
    std::string take_dialog_failure(const Screen& asker);
    // Display: new video settings applied at once and saved; the picture laid out each frame.
    void set_video(const settings::Video& video);
    bool fullscreen() const;
    void layout_ui(bool follow_aspect, bool narrow);
    // How far the race HUD moves its side elements outward, in console pixels: set by
    // layout_ui from the picture width.
    float wide_push() const { return wide_push_; }
    void reset_dynamic_scale();
    void apply_frame_limit();
    double frame_limit() const { return driver_.frame_limit(); }
    // Hz of the window's display mode, 0 when unknown.
    double refresh_rate() const;
    // Tests stand in for the display's refresh rate.
    void set_refresh_rate_source(std::function<double()> source) { refresh_source_ = std::move(source); }
    bool dynamic_on() const { return dynamic_on_; }
    settings::PixelSize menu_model_size(const SDL_FRect& face) const;
    SDL_FRect safe_area_window() const;
    std::vector<SDL_FRect> touch_control_bounds() const;
    // Opens a disc image; the refusal text, or empty on success (a refused image leaves
    // the open disc as it was). With replace_screens the screen stack goes first, before the
    // old disc, file system and database they may still read.
    std::string open_disc(const std::string& path, bool replace_screens = false);
    // Why the last disc asked for was refused; empty when the disc opened.
    const std::string& disc_error() const { return disc_error_; }

    // The open disc and its services.
    Disc* disc() const { return session_.disc(); }
    torv::Vfs* vfs() const { return session_.vfs(); }
    db::SpecDb* db() { return session_.db(); }
    audio::AppSound* sound();
    void use_texture_packs();
    const std::shared_ptr<const torv::texture_pack::Pack>& texture_pack() const { return session_.texture_pack(); }
    void measure_disc_music(const std::vector<int>& tracks);
    const std::string& disc_music_id() const { return session_.disc_music_id(); }
    void rescan_mods();
    void set_mod_enabled(const std::string& id, bool on);
    unsigned mods_generation() const { return session_.mods_generation(); }
    // The open disc's number, new for every disc opened (0 without one), and hooks that run
    // when it closes, before its file system and database go.
    std::uint64_t disc_number() const { return session_.disc_number(); }
    void on_disc_close(std::function<void()> hook) { session_.on_close(std::move(hook)); }

    // What screens read of the frame.
    const torv::MenuInput& menu_input() const { return menu_input_; }
    const std::vector<torv::PointerInput::Action>& pointer_actions() const { return pointer_actions_; }
    // The back button a screen drew this frame (pointer taps on it go back).
    void set_back_button(const SDL_FRect& rect) { back_button_ = rect; }
    bool back_requested() const { return back_requested_; }
    const SDL_FRect& back_button() const { return back_button_; }
    // The mouse: `hover_known` while it is over the window, at `hover_x`, `hover_y` (canvas units).
    const torv::PointerInput& pointer() const { return pointer_; }
    // Set after two seconds without mouse activity, cleared by mouse activity.
    bool cursor_hidden() const { return cursor_hidden_; }
    // What a test hands the screens in place of the devices' input of a frame.
    struct FrameInput {
        torv::MenuInput menu;
        std::vector<torv::PointerInput::Action> pointer;
        bool mouse_present = false;
        float mouse_x = 0, mouse_y = 0;
        bool cursor_hidden = false;
    };
    // Each iterate then takes its menu input, pointer actions, mouse and cursor from `source`;
    // taps on the back button still count as Triangle.
    void set_input_source(std::function<FrameInput()> source) { input_source_ = std::move(source); }
    const settings::RunMode& run_mode() const { return run_mode_; }
    bool unattended() const { return unattended_; }
    // The game clock: the sum of all frame steps, in nanoseconds.
    std::uint64_t frame_time_ns() const { return driver_.game_time_ns(); }
    double fps() const { return driver_.fps(); }
    int frames() const { return driver_.frames(); }
    double readback_ms() const { return driver_.readback_ms(); }

    SDL_Window* window() const { return window_; }
    SDL_Renderer* renderer() const { return renderer_; }
    torv::render::GpuContext* gpu() const { return gpu_.get(); }
    torv::Ui* ui() const { return ui_.get(); }
    torv::InputManager* input() const { return input_.get(); }
    torv::AudioEngine* audio() const { return audio_.get(); }
    torv::TouchOverlay& touch() { return touch_; }
    bool touch_on() const { return touch_on_; }

    // The game's 3D pipelines, built after the GPU context's own.
    PipelineWarmer warmer;

private:
    void first_screens(const settings::CommandLine& command_line);
    void clear_stack();
    // A screen that goes takes the disc dialog's failure with it.
    void forget_asker(const Screen* going);
    void idle_cursor(std::uint64_t now);
    void mouse_event(const SDL_Event& event);
    // A right click, or a tap on the back button the top screen drew last frame.
    bool goes_back(const torv::PointerInput::Action& action) const;
    void take_frame_input();
    // The frame's menu pad, after the script's and the touch controls' pads went to the input
    // manager. `under` is the top screen, or null while a modal dialog holds input.
    torv::PadState read_menu_pad(double dt, const Screen* under);
    // False when the graphics device was lost.
    bool present(std::uint64_t frame_start, double elapsed_ms);
    void end_gamma_frame();
    // A warmer that cannot start leaves the game's pipelines to be built on first use.
    void start_warmer();

    settings::Video video_;
    float wide_push_ = 0.0f;
    int gpu_at_start_ = 0;
    Sound sound_settings_;
    input::WheelSettings wheel_;
    settings::RunMode run_mode_;
    bool unattended_ = false;
    torv::render::DynamicScale dynamic_scale_;
    bool dynamic_on_ = false;
    std::function<double()> refresh_source_;
    std::unique_ptr<torv::render::GammaPass> gamma_pass_;
    bool gamma_open_ = false;
    std::uint64_t pointer_tick_ = 0;
    bool cursor_hidden_ = false;
    torv::PointerInput pointer_;
    std::vector<torv::PointerInput::Action> pointer_actions_;
    bool touch_on_ = false;
    torv::TouchOverlay touch_;
    bool touch_top_ = false;
    SDL_FRect back_button_{0, 0, 0, 0};
    bool back_requested_ = false;
    SDL_Window* window_ = nullptr;
    SDL_Renderer* renderer_ = nullptr;
    std::unique_ptr<torv::render::GpuContext> gpu_;
    std::unique_ptr<torv::Ui> ui_;
    std::unique_ptr<torv::InputManager> input_;
    std::unique_ptr<torv::AudioEngine> audio_;
    std::unique_ptr<VideoRecorder> recorder_;
    int record_frames_ = 0;
    audio::YourMusic music_;
    bool music_folder_ok_ = true;
    DiscSession session_{music_};
    torv::IniDocument settings_;
    std::string data_dir_, config_path_;
    bool config_writable_ = true;
    std::string start_notice_;
    const Screen* notice_screen_ = nullptr;
    std::uint64_t notice_until_ns_ = 0;
    torv::MenuInput menu_input_;
    ScreenTable screen_table_;
    std::vector<ScreenPtr> screens_, pending_screens_;
    int pops_ = 0;
    bool quit_ = false;
    // Guards the two requests other threads leave for the next frame.
    mutable std::mutex requests_mutex_;
    std::string pending_disc_, dropped_mod_, dialog_failure_;
    std::string disc_error_;
    // The screen that asked for the disc dialog and, once taken from the thread, why it failed.
    const Screen* dialog_asker_ = nullptr;
    std::string dialog_error_;
    FrameDriver driver_;
    ScriptedInput script_;
    std::function<FrameInput()> input_source_;
    bool shut_down_ = false;
};

// True when the UTF-8 text holds no character of U+0800 or above.
bool latin_text(std::string_view text);

// The user data folder, ending with a separator: KELV_DATA_DIR, a portable folder marked
// by "portable.ini", else SDL's preferences folder.
std::string user_data_dir();
// The GPU context's options from the video settings, as the start fills them.
torv::render::GpuOptions gpu_options_for(const settings::Video& video, bool windowless, const std::string& data_dir);

} // namespace kelv
