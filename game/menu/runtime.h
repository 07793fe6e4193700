#pragma once

// One running menu system over the disc's menu projects: the player's game, a script
// machine whose module loader reads the disc's compiled scripts through the owner's file
// reader, the boot of the application script and of the common project ("cursor"), the
// menus' options file "kelv-options.txt", the per-frame update with its event queue and
// pump, the project and page lifecycle, page focus and navigation, and race requests.
//
// Script code runs only inside the pump: keys, event objects and deferred calls are queued
// and run by the next `update`; `call_now` and `bubble_now` are the only calls made at
// once. Every run starts with its step counter reset and a limit of 40,000,000 steps
// (160,000,000 for the application's main script); a pump makes at most 255 passes.
//
// Module names reach only the owner's reader: leading "/" characters are dropped and ".adc"
// appended; a script under a folder of a project folder falls back to the same folder at
// the top of the namespace; with a folder lister, a name in another letter case is found.
//
// Notes (at most 400) are logged as "Menu: %s" when KELV_MENU_LOG is set; the value "calls"
// also notes every script run.
//
// Threads: a Runtime takes no locks and is used by one thread at a time.

#include "engine/base/program_image.h"
#include "game/menu/project.h"
#include "game/script/value.h"
#include "game/session/race_request.h"

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kelv::script {
class Vm;
struct Task;
class Module;
} // namespace kelv::script

namespace kelv::net {
class Lobby;
}

namespace kelv::menu {

class GameState;
struct GameSettings;
class GameNatives;
class LiveWidget;
class Object;
struct FocusCandidate;
struct PhotoShoot;
struct PhotoPicture;

// The fourteen menu keys.
enum class Key : std::int32_t {
    up, down, left, right, accept, cancel, start, select, l1, r1, l2, r2, square, triangle
};

// A key's name and the code that scripts see in the `keysym` member of key events.
struct KeyInfo {
    const char* name;
    std::int32_t code;
};
inline constexpr std::array<KeyInfo, 14> kKeys{{{"up", 65362},
                                                {"down", 65364},
                                                {"left", 65361},
                                                {"right", 65363},
                                                {"accept", 65293},
                                                {"cancel", 65307},
                                                {"start", 65421},
                                                {"select", 65379},
                                                {"l1", 65480},
                                                {"r1", 65490},
                                                {"l2", 65481},
                                                {"r2", 65491},
                                                {"square", 65535},
                                                {"triangle", 65299}}};

// The key's code; 0 for a number outside the key set.
std::int32_t keysym(Key key);
// The key's name; "?" for a number outside the key set.
std::string key_name(Key key);
// The key of exactly that name, or "cross" for accept.
std::optional<Key> key_by_name(std::string_view name);
// The first key with that code.
std::optional<Key> key_of_code(std::int32_t code);

inline constexpr std::size_t kMaxNotes = 400;
inline constexpr std::size_t kMaxSoundCalls = 4096;
inline constexpr int kPumpPasses = 255;
inline constexpr std::uint64_t kMainStepLimit = 160'000'000;
inline constexpr std::uint64_t kRunStepLimit = 40'000'000;

struct RuntimeConfig {
    std::string region = "us";
    std::string language = "US";
    std::string card_code;
    ListFolder list_folder;
    std::function<std::vector<std::uint8_t>()> read_program;
    std::function<std::shared_ptr<const torv::CoreImage>()> program_image;
    std::string user_folder; // no trailing slash; empty: no options file
    bool console_card_flow = false;
    std::string card;
    std::string earlier_data_folder;
    bool earlier_saves = false;

    // `program_image`, else `read_program` decoded (its errors pass on), else null.
    std::shared_ptr<const torv::CoreImage> image() const;
};

struct SoundCall {
    std::string object;
    std::string method;
    std::vector<script::Value> args;

    // object.method(arg, arg)
    std::string text() const;
};

// A candidate of `navigate` in the direction's terms, for the pure choice.
struct NavigateSettings {
    float clip_angle = 0;
    bool start_front = false;
    bool wraparound = true;
};
// The index of the candidate that a direction key moves to from `origin` (a rectangle),
// or -1; `origin_index` is skipped (-1 for none).
int choose_navigation(Key direction, const Rect& origin, std::ptrdiff_t origin_index,
                      const std::vector<FocusCandidate>& candidates, const NavigateSettings& settings);

class Runtime {
public:
    // The menus' own button word (bit 0 up to bit 14 start) and four analog channels.
    struct Pad {
        std::uint32_t buttons = 0;
        std::array<float, 4> channels{};
    };

    struct Running {
        std::shared_ptr<script::Task> task;
        std::function<void(const script::Value&)> done;
        std::string label;
        bool in_event_loop = false;
    };

    struct Event {
        std::int32_t kind = 0; // 0 key, 1 script event object, 2 call
        Key key = Key::up;
        bool released = false;
        bool repeat = false;
        script::Value object;
        script::Value function;
        std::vector<script::Value> args;
        std::string name;
    };

    Runtime(ReadFile read_file, RuntimeConfig config);
    ~Runtime();
    Runtime(const Runtime&) = delete;
    Runtime& operator=(const Runtime&) = delete;

    // Construction, boot, options, notes.
    void load_options();
    void save_options();
    void options_changed();
    void note(const std::string& text);
    void sound(const std::string& object, const std::string& method, std::vector<script::Value> arguments);
    void keep_alive(std::shared_ptr<void> object);
    void add_text(const std::string& table, const std::string& key, const std::string& text);
    void boot();
    std::string first_project();
    bool is_forelap();
    void set_language(const std::string& language);
    std::shared_ptr<Project> load_project_files(const std::string& name, const std::string& language);
    // The compiled script of a module name, through the file reader.
    std::optional<std::string> load_module(const std::string& name) const;

    // Frames, events and the pump.
    void update();
    bool settle(std::int32_t frames);
    bool idle() const;
    void step_frame_objects();
    void pump();
    void push_event(const script::Value& value);
    void queue_call(LiveWidget& widget, const std::string& name, std::vector<script::Value> args);
    void queue_function(script::Value function, std::vector<script::Value> args, std::string name);
    void dispatch(Event& event);
    script::Value call_now(LiveWidget& widget, const std::string& name, std::vector<script::Value> args);
    script::Value bubble_now(LiveWidget& widget, const std::string& name, const std::vector<script::Value>& args);
    void enter_event_loop();
    void leave_event_loop();
    void add_watcher(const std::shared_ptr<Object>& watcher);
    void remove_watcher(const Object* watcher);
    void track_actor(const std::shared_ptr<script::Heap>& actor);

    // Keys and the pad.
    void set_pad(const Pad& state);
    bool keys_taken();
    void key(Key k, bool repeat);
    void flush_key_events();
    // `widget` may be null: the top page's focused widget, or the page itself.
    void dispatch_key(Key k, const std::shared_ptr<LiveWidget>& widget);
    void dispatch_release(Key k, const std::shared_ptr<LiveWidget>& widget);

    // The "menu" and "vx4app" require providers and the render context object.
    void install_natives();

    // Projects, pages and script runs.
    void start_project(const std::string& name, const std::string& language);
    void unload_project();
    std::shared_ptr<LiveWidget> start_layout(const Widget& widget);
    void finish();
    bool advance();
    std::string wanted_project() const;
    void close_page(const std::shared_ptr<LiveWidget>& page);
    void run(const script::Value& function, std::vector<script::Value> arguments, std::string label,
             std::function<void(const script::Value&)> done);
    void run_chain(std::vector<std::shared_ptr<LiveWidget>> chain, std::size_t index, const std::string& name,
                   std::vector<script::Value> arguments, std::function<void(const script::Value&)> done);
    std::shared_ptr<Project> project_of(const LiveWidget& widget) const;
    std::shared_ptr<LiveWidget> common_page(const std::string& name) const;
    bool cursor_visible();
    float fade_cover();
    std::string translate(const script::Value& context, const std::string& table, const std::string& key) const;

    // Pages and focus.
    void open_page(const std::shared_ptr<LiveWidget>& page, bool replace);
    void focus_first(LiveWidget& page);
    void set_focus(LiveWidget& page, const std::shared_ptr<LiveWidget>& widget);
    void mark_focus(LiveWidget& page);
    void queue_focus_events();
    void navigate(Key direction);
    void navigate_sound(const LiveWidget& widget);
    LiveWidget* cursor_widget() const;
    LiveWidget* focused() const;

    // Races.
    std::optional<RaceRequest> race_request() const;
    std::int32_t points_for_place(std::int32_t place);

    std::uint32_t held_directions = 0;
    std::function<void(const SoundCall&)> on_sound;
    std::function<bool()> music_playing;
    std::function<void(const GameSettings&)> on_options;
    bool expand_alpha = false;
    net::Lobby* lobby = nullptr;
    bool trace_calls = false;
    std::int32_t forelap_state = -1;
    Pad pad;
    Pad last_pad;
    ReadFile read_file;
    RuntimeConfig config;
    bool card_request = false;
    bool autosave_wanted = false;
    std::unique_ptr<GameState> state;
    std::unique_ptr<script::Vm> vm;
    bool booted = false;
    std::shared_ptr<Project> project;
    std::shared_ptr<Project> common_project;
    std::map<std::string, std::map<std::string, std::string>> texts;
    std::shared_ptr<LiveWidget> root;
    std::shared_ptr<LiveWidget> common_root;
    std::string project_name;
    std::vector<std::shared_ptr<LiveWidget>> pages;
    script::Value render_context;
    script::Value update_context;
    std::deque<Event> events;
    std::vector<Running> running;
    std::vector<std::weak_ptr<script::Heap>> actors;
    std::vector<std::shared_ptr<Object>> watchers;
    std::deque<std::shared_ptr<Object>> fired_watchers;
    std::uint64_t watch_frame = ~std::uint64_t{0};
    std::deque<std::string> notes;
    std::vector<SoundCall> sound_calls;
    std::uint64_t frame = 0;
    std::uint64_t last_key_frame = 0;
    bool key_repeat = false;
    std::weak_ptr<LiveWidget> top_focus;
    bool finished = false;
    std::string sequence = "boot";
    std::int32_t pumping = 0;
    std::vector<std::shared_ptr<void>> kept;
    // The running photo screen's shoot (none outside photo mode) and the menus' photo picture.
    std::shared_ptr<PhotoShoot> photo_shoot;
    std::shared_ptr<PhotoPicture> photo_picture;

private:
    void reset_steps(std::uint64_t limit);
    // Children before their parent, children in their order.
    void for_each_widget(LiveWidget& top, const std::function<void(LiveWidget&)>& visit);
    void open_first_page(const std::string& start_page);
};

} // namespace kelv::menu
