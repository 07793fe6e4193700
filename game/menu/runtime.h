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
// State: the Runtime owns its parts (the pump and its events; projects, pages and focus;
// tasks and watchers; sound calls and the owner's callbacks; requests; keys; photo) and
// others reach them through the named methods below: reads through const accessors.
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
#include <utility>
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
struct RaceResult;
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
    // The memory card the game was started on, which the card natives use; empty: the save
    // library's current card.
    std::string card_folder;
    std::string earlier_data_folder;
    bool earlier_saves = false;
    // Nothing is saved: no autosave and no options file.
    bool no_saving = false;
    // The App's mods folder: the only place mod pictures are read from; empty: none.
    std::string mods_folder;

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
    // Pushes an "MScriptEvent" whose "module" is the widget and "function" the name: the
    // widget's module function of that name runs with the render context first. A widget not
    // held by a shared pointer pushes nothing.
    void push_script_event(LiveWidget& widget, const std::string& function);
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
    // Books a finished race into the player's game; the prize money it added (0 without
    // game natives).
    std::int64_t race_finished(const RaceResult& result);

    // The machine, the player's game and what the Runtime was built from.
    script::Vm& vm() { return *vm_; }
    const script::Vm& vm() const { return *vm_; }
    GameState& state() { return *state_; }
    const GameState& state() const { return *state_; }
    const RuntimeConfig& config() const { return config_; }
    void set_user_folder(std::string folder) { config_.user_folder = std::move(folder); }
    const ReadFile& read_file() const { return read_file_; }
    void set_read_file(ReadFile reader) { read_file_ = std::move(reader); }
    bool booted() const { return booted_; }
    // Whether the scripts asked for faces' alpha doubled.
    bool expand_alpha() const { return expand_alpha_; }
    // The program's lobby while online play is set up; the Runtime never owns it.
    net::Lobby* lobby() const { return lobby_; }
    void set_lobby(net::Lobby* lobby) { lobby_ = lobby; }
    // Notes every dispatched key when set.
    void set_trace_calls(bool on) { pump_.trace_calls = on; }

    // Events and the pump.
    const std::deque<Event>& events() const { return pump_.events; }
    void queue_event(Event event) { pump_.events.push_back(std::move(event)); }
    void clear_events() { pump_.events.clear(); }
    std::int32_t pumping() const { return pump_.pumping; }
    std::uint64_t frame() const { return pump_.frame; }
    void set_frame(std::uint64_t frame) { pump_.frame = frame; }
    const script::Value& render_context() const { return pump_.render_context; }
    const script::Value& update_context() const { return pump_.update_context; }
    void set_render_context(script::Value context) { pump_.render_context = std::move(context); }
    void set_update_context(script::Value context) { pump_.update_context = std::move(context); }
    const std::deque<std::string>& notes() const { return pump_.notes; }
    void clear_notes() { pump_.notes.clear(); }
    const std::vector<std::shared_ptr<void>>& kept() const { return pump_.kept; }

    // Projects, roots, open pages and focus.
    const std::shared_ptr<Project>& project() const { return view_.project; }
    void set_project(std::shared_ptr<Project> project) { view_.project = std::move(project); }
    const std::shared_ptr<Project>& common_project() const { return view_.common_project; }
    const std::shared_ptr<LiveWidget>& root() const { return view_.root; }
    void set_root(std::shared_ptr<LiveWidget> root) { view_.root = std::move(root); }
    const std::shared_ptr<LiveWidget>& common_root() const { return view_.common_root; }
    const std::string& project_name() const { return view_.project_name; }
    void set_project_name(std::string name) { view_.project_name = std::move(name); }
    // Bottom first; the last is the top page.
    const std::vector<std::shared_ptr<LiveWidget>>& pages() const { return view_.pages; }
    void set_pages(std::vector<std::shared_ptr<LiveWidget>> pages) { view_.pages = std::move(pages); }
    // The next focus events compare against no earlier focus.
    void forget_top_focus() { view_.top_focus.reset(); }

    // Script tasks, frame actors and watchers.
    const std::vector<Running>& running() const { return tasks_.running; }
    const std::vector<std::weak_ptr<script::Heap>>& actors() const { return tasks_.actors; }
    const std::vector<std::shared_ptr<Object>>& watchers() const { return tasks_.watchers; }

    // Sound calls and the owner's callbacks.
    const std::vector<SoundCall>& sound_calls() const { return sounds_.sound_calls; }
    void clear_sound_calls() { sounds_.sound_calls.clear(); }
    void set_on_sound(std::function<void(const SoundCall&)> heard) { sounds_.on_sound = std::move(heard); }
    void set_music_playing(std::function<bool()> playing) { sounds_.music_playing = std::move(playing); }
    // False without a music callback.
    bool music_playing() const { return sounds_.music_playing && sounds_.music_playing(); }
    void set_on_options(std::function<void(const GameSettings&)> told) { sounds_.on_options = std::move(told); }
    // Hands the settings to the options callback, if there is one.
    void report_options(const GameSettings& settings) const {
        if (sounds_.on_options) sounds_.on_options(settings);
    }

    // Race and card requests, the end of a project and the menus' sequence.
    bool card_request() const { return requests_.card_request; }
    void request_card() { requests_.card_request = true; }
    // Whether a card screen was asked for; the request is cleared.
    bool take_card_request() { return std::exchange(requests_.card_request, false); }
    bool autosave_wanted() const { return requests_.autosave_wanted; }
    void set_autosave_wanted(bool wanted) { requests_.autosave_wanted = wanted; }
    bool finished() const { return requests_.finished; }
    void set_finished(bool finished) { requests_.finished = finished; }
    const std::string& sequence() const { return requests_.sequence; }
    void set_sequence(std::string sequence) { requests_.sequence = std::move(sequence); }

    // The pad and key state.
    const Pad& pad() const { return keys_.pad; }
    const Pad& last_pad() const { return keys_.last_pad; }
    // Both pad states, with none of the key releases of `set_pad`.
    void set_pads(const Pad& now, const Pad& last) {
        keys_.pad = now;
        keys_.last_pad = last;
    }
    std::uint32_t held_directions() const { return keys_.held_directions; }
    void set_held_directions(std::uint32_t bits) { keys_.held_directions = bits; }
    std::uint64_t last_key_frame() const { return keys_.last_key_frame; }
    void set_last_key_frame(std::uint64_t frame) { keys_.last_key_frame = frame; }
    bool key_repeat() const { return keys_.key_repeat; }
    void set_key_repeat(bool repeat) { keys_.key_repeat = repeat; }

    // The running photo screen's shoot (none outside photo mode) and the menus' photo picture.
    const std::shared_ptr<PhotoShoot>& photo_shoot() const { return photo_.shoot; }
    void set_photo_shoot(std::shared_ptr<PhotoShoot> shoot) { photo_.shoot = std::move(shoot); }
    const std::shared_ptr<PhotoPicture>& photo_picture() const { return photo_.picture; }
    void set_photo_picture(std::shared_ptr<PhotoPicture> picture) { photo_.picture = std::move(picture); }

private:
    // Events, the frame count, the handlers' contexts, notes and objects kept alive.
    struct Pump {
        std::deque<Event> events;
        std::int32_t pumping = 0;
        std::uint64_t frame = 0;
        script::Value render_context;
        script::Value update_context;
        std::deque<std::string> notes;
        std::vector<std::shared_ptr<void>> kept;
        bool trace_calls = false;
    };
    // Projects, roots, open pages and focus.
    struct View {
        std::shared_ptr<Project> project;
        std::shared_ptr<Project> common_project;
        std::map<std::string, std::map<std::string, std::string>> texts;
        std::shared_ptr<LiveWidget> root;
        std::shared_ptr<LiveWidget> common_root;
        std::string project_name;
        std::vector<std::shared_ptr<LiveWidget>> pages;
        std::weak_ptr<LiveWidget> top_focus;
    };
    // Script tasks, frame actors and watchers.
    struct Tasks {
        std::vector<Running> running;
        std::vector<std::weak_ptr<script::Heap>> actors;
        std::vector<std::shared_ptr<Object>> watchers;
        std::deque<std::shared_ptr<Object>> fired_watchers;
        std::uint64_t watch_frame = ~std::uint64_t{0};
    };
    // The sounds the scripts asked for and the owner's callbacks.
    struct Sounds {
        std::vector<SoundCall> sound_calls;
        std::function<void(const SoundCall&)> on_sound;
        std::function<bool()> music_playing;
        std::function<void(const GameSettings&)> on_options;
    };
    // What the menus ask of their owner.
    struct Requests {
        bool card_request = false;
        bool autosave_wanted = false;
        bool finished = false;
        std::string sequence = "boot";
    };
    struct Keys {
        Pad pad;
        Pad last_pad;
        std::uint32_t held_directions = 0;
        std::uint64_t last_key_frame = 0;
        bool key_repeat = false;
    };
    struct Photo {
        std::shared_ptr<PhotoShoot> shoot;
        std::shared_ptr<PhotoPicture> picture;
    };

    ReadFile read_file_;
    RuntimeConfig config_;
    std::unique_ptr<GameState> state_;
    std::unique_ptr<script::Vm> vm_;
    bool booted_ = false;
    bool expand_alpha_ = false;
    net::Lobby* lobby_ = nullptr;
    std::int32_t forelap_state_ = -1;
    Requests requests_;
    Sounds sounds_;
    Keys keys_;
    View view_;
    Pump pump_;
    Tasks tasks_;
    Photo photo_;

    void reset_steps(std::uint64_t limit);
    // Children before their parent, children in their order.
    void for_each_widget(LiveWidget& top, const std::function<void(LiveWidget&)>& visit);
    void open_first_page(const std::string& start_page);
};

} // namespace kelv::menu
