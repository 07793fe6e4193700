#pragma once

// The application's one input manager: opens gamepads, joysticks and wheels, assigns them to
// the two players, evaluates each player's bindings every frame into a menu pad and a race
// pad (and one pad merged from every device), keeps the input settings, captures new
// bindings, and routes rumble and force feedback. Main thread only: SDL events, update and
// every other call alternate on it.

#include "engine/base/ini.h"
#include "engine/input/binding.h"
#include "engine/input/chord.h"
#include "engine/input/device_kind.h"
#include "engine/input/device_tag.h"
#include "engine/input/force_feedback.h"
#include "engine/input/pad_state.h"
#include "engine/input/player_bindings.h"
#include "engine/platform/tilt.h"

#include <SDL3/SDL_events.h>
#include <SDL3/SDL_gamepad.h>
#include <SDL3/SDL_haptic.h>
#include <SDL3/SDL_joystick.h>
#include <SDL3/SDL_sensor.h>

#include <array>
#include <bitset>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace torv {

// The console pad's two vibration motors for one player.
struct PadRumble {
    std::uint8_t small = 0; // the small motor: the game sends 0 or 255
    std::uint8_t large = 0; // the large motor's strength

    bool operator==(const PadRumble&) const = default;
};

// Preference of a device for automatic assignment, lower first.
enum class AutoRank : std::uint8_t { sdl_wheel = 0, wheel = 1, gamepad = 2, quest = 3, joystick = 4 };

bool is_wheel(SDL_JoystickType type, bool has_wheel_forces);
// Logitech G29, G25 and G27 pedals read through SDL's HIDAPI driver ('h').
bool logitech_driver_pedals(std::uint16_t vendor, std::uint16_t product, std::uint8_t driver);
// Such pedals report the axes a binding names 1, 2, 3 on axes 2, 3, 1.
int logitech_driver_axis(int axis);
DeviceKind device_kind(bool found, bool gamepad, bool wheel, bool named_wheel);
std::vector<bool> reserved_devices(const std::vector<DeviceId>& ids, const std::vector<std::string>& tags);
int pick_auto_device(const std::vector<AutoRank>& ranks);
// Steering response: exponent 1 is linear, above 1 softens the centre. Maps ±1 to ±1.
float curved_steering(float x, float exponent);
bool vx3_rumble(std::string_view mode);
// The motor pair a DualSense receives: low byte the small motor scaled by 1.75, high byte large.
std::uint16_t dualsense_rumble(PadRumble rumble);
float phone_vibration_strength(PadRumble rumble);
bool use_phone_vibrator(bool on, int player, bool device_can_rumble);
// The scancode of a key event as the integer it holds: an event from outside may carry
// a value beyond SDL's scancodes, which the enumeration cannot hold.
std::int32_t event_scancode(const SDL_KeyboardEvent& key);

class InputManager {
public:
    static constexpr const char* kKeyboardOnly = "keyboard";

    struct Device {
        std::uint32_t id = 0;
        SDL_Gamepad* gamepad = nullptr;
        SDL_Joystick* joystick = nullptr;
        std::string name;
        bool accel = false;
        bool wheel = false;
        bool wheel_type = false;
        bool logitech_pedals = false;
        bool quest = false;
        std::uint32_t moved_axes = 0;
        bool dualsense = false;
        std::string serial;
        std::string path;
        // What the device has, read once at opening (and again when SDL remaps a gamepad)
        // so that the frame step asks SDL only for values.
        int axis_count = 0;
        int button_count = 0;
        int hat_count = 0;
        std::uint32_t pad_buttons = 0; // bit b: the gamepad has button b
        std::uint32_t pad_axes = 0;    // bit a: the gamepad has axis a
    };

    struct Player {
        std::string controller = "auto";
        std::string wheel_device;
        bool keyboard = false;
        std::string rumble_mode = "auto";
        float steering_curve = 1.0f;
        float wheel_steering_curve = 1.0f;
        float steering_deadzone = 0.08f;
        float wheel_steering_deadzone = 0.0f;
        std::uint32_t device = 0;
        DeviceKind kind = DeviceKind::keyboard;
        PlayerBindings bindings;
        Profile menu;
        Profile race;
        bool race_reads_menu = false;
        PadState menu_pad;
        std::vector<float> menu_levels;
        std::vector<float> race_levels;
        PadState race_pad;
        PadRumble rumble;
        float tilt = 0.0f;
        float tilt_angle = 0.0f;
        platform::RollFilter roll_filter;
        PadState touch_pad;
        ActionBindings actions;
        std::uint8_t action_held = 0;
        std::uint8_t action_pressed = 0;
        std::array<std::vector<bool>, kPadActionCount> chord_states;
        std::vector<InputSource> chord_inputs;
        ForceFeedbackState feedback;
        double feedback_age = 1e9;
    };

    struct Capture {
        InputSource source;
        float rest = 0.0f;
    };

    InputManager();
    InputManager(const InputManager&) = delete;
    InputManager& operator=(const InputManager&) = delete;
    ~InputManager();

    // Devices and events.
    void add_device(std::uint32_t id);
    void remove_device(std::uint32_t id);
    void handle_event(const SDL_Event& event);
    const std::vector<Device>& devices() const { return devices_; }
    const std::vector<DeviceId>& device_ids() const { return ids_; }
    std::vector<std::string> device_names() const;
    const Device* find_device(std::uint32_t id) const;
    // The device a tag names, never the one whose id is `own` (0: nothing excluded).
    const Device* find_tagged(const std::string& tag, std::uint32_t own) const;
    std::string tag_of(std::uint32_t id) const;
    SDL_Gamepad* gamepad(int player) const;
    bool dualsense(int player) const;
    std::string device_name(int player) const;
    bool keyboard_fallback(int player) const;
    bool keyboard_active() const { return keyboard_active_; }

    Player& player(int player) { return players_[index(player)]; }
    const Player& player(int player) const { return players_[index(player)]; }

    // Assignment and bindings.
    void assign_devices();
    void set_device_filter(int player, std::string_view text);
    void refresh(int player);
    bool is_custom(int player) const;
    bool is_race_custom(int player) const;
    bool has_custom(int player, bool race) const;
    void use_custom(int player, bool on);
    void reset_bindings(int player);
    bool bind(int player, const PadTarget& target, const InputSource& source, bool replace, float rest);
    bool bind_race(int player, const PadTarget& target, const InputSource& source, bool replace, float rest);
    void clear_target(int player, const PadTarget& target, BindingSet set);
    void clear_race_target(int player, const PadTarget& target, BindingSet set);
    void set_race_layout(int player, std::string_view name);
    const Profile& race_profile(int player) const;
    bool wheel_source(int player, const InputSource& source) const;

    // The frame step and evaluation.
    void update(double dt);
    void evaluate(int player, double dt);
    void evaluate_profile(Player& player, const Device* device, bool keyboard_allowed, const Profile& profile,
                          std::vector<float>& levels, PadState& pad, double dt, bool race);
    std::optional<float> read_source(const Player& player, const Device* device, bool keyboard_allowed,
                                     const InputSource& source) const;
    void evaluate_actions(Player& player, bool keyboard_allowed);
    void evaluate_any_device(double dt);
    const Profile& pad_layout(bool quest);
    static PadState merge_pads(const std::vector<PadState>& pads);
    static bool menus_drivable(const Profile& profile, bool gamepad, bool joystick, bool keyboard);
    bool keyboard_allowed(int player) const;
    bool wheel_steering(int player) const;
    const Device* tagged_steering(int player) const;
    float steering_curve(int player) const;
    float steering_deadzone(int player) const;
    void set_steering_curve(int player, float value);
    void set_steering_deadzone(int player, float value);

    const PadState& menu_pad(int player) const { return player_ref(player).menu_pad; }
    const PadState& race_pad(int player) const { return player_ref(player).race_pad; }
    // The player's race pad.
    const PadState& pad(int player) const { return race_pad(player); }
    const PadState& any_pad() const { return any_pad_; }
    bool menus_any_device() const { return menus_any_device_; }
    // The pad menus read: the any-device pad when the first player cannot drive them.
    const PadState& menu_pad() const { return menus_any_device_ ? any_pad_ : players_[0].menu_pad; }
    // The touch controls' pad of a player, merged into both of its pads.
    PadState& touch_pad(int player) { return player_ref(player).touch_pad; }
    // Older name of touch_pad.
    PadState& injected(int player) { return touch_pad(player); }
    std::uint8_t action_held(int player) const { return player_ref(player).action_held; }
    std::uint8_t action_pressed(int player) const { return player_ref(player).action_pressed; }
    float tilt_angle(int player) const { return player_ref(player).tilt_angle; }
    double clock() const { return clock_; }

    // Settings.
    void load(const IniDocument& ini);
    void save(IniDocument& ini) const;
    static bool xbox_rawinput(const IniDocument& ini);
    bool xbox_rawinput() const { return xbox_rawinput_; }
    static std::string section_name(int player, std::string_view suffix);
    ForceFeedback& feedback() { return feedback_; }
    const ForceFeedback& feedback() const { return feedback_; }

    // Binding capture.
    void begin_capture(int player);
    void begin_chord_capture(int player);
    std::optional<Capture> poll_capture();
    std::optional<std::vector<InputSource>> poll_chord();
    bool capturing() const { return capturing_; }
    bool chord_mode() const { return chord_mode_; }
    // The inputs a running chord capture holds so far.
    const std::vector<InputSource>& chord_held() const { return chord_capture_; }
    void add_chord_input(const InputSource& source);
    void update_chord_capture();
    std::string capture_tag(std::uint32_t id) const;
    std::string describe(int player, const InputSource& source) const;
    std::string describe(int player, const std::vector<InputSource>& chord) const;

    // Rumble, force feedback and background reading.
    void set_rumble(int player, PadRumble rumble);
    void resend_rumble();
    void window_focus_gained();
    void set_force_feedback(int player, const ForceFeedbackState& state);
    int pedal_trigger(int player, PadButton button) const;
    void set_phone_vibration(bool on);
    bool phone_vibration() const { return phone_vibration_; }
    static bool phone_vibration_available() { return false; }
    void vibrate_phone(float strength);
    void set_background(bool on);
    void hold_background(bool on);
    void apply_background();
    bool reads_background() const { return background_ || background_hold_; }

private:
    struct Baseline {
        std::uint32_t id = 0;
        std::vector<float> values;
    };

    std::vector<Device> devices_;
    std::array<Player, 2> players_;
    PadState any_pad_;
    bool menus_any_device_ = false;
    std::vector<float> any_levels_;
    SDL_Sensor* accel_sensor_ = nullptr;
    ForceFeedback feedback_;
    double clock_ = 0.0;
    bool phone_vibration_ = false;
    bool background_ = false;
    bool xbox_rawinput_ = true;
    bool background_hold_ = false;
    std::uint64_t rumble_resend_at_ = 0;
    SDL_Haptic* phone_haptic_ = nullptr;
    float phone_strength_ = 0.0f;
    double phone_played_at_ = -1e9;
    std::bitset<512> keys_down_;
    bool capturing_ = false;
    bool keyboard_active_ = false;
    bool chord_mode_ = false;
    std::vector<InputSource> chord_capture_;
    std::optional<std::vector<InputSource>> chord_result_;
    int capture_player_ = 0;
    std::optional<InputSource> captured_;
    float captured_rest_ = 0.0f;
    std::vector<Baseline> baselines_;

    // Kept in step with devices_ so that tag lookups in the frame step do not allocate.
    std::vector<DeviceId> ids_;
    Player default_player_;
    std::vector<float> any_scratch_levels_;
    std::vector<PadState> any_pads_;
    struct LayoutCache {
        bool built = false;
        std::uint32_t generation = 0;
        Profile profile;
    };
    LayoutCache pad_layout_;
    LayoutCache quest_layout_;

    static std::size_t index(int player) { return player > 0 ? 1 : 0; }
    Player& player_ref(int player) { return players_[index(player)]; }
    const Player& player_ref(int player) const { return players_[index(player)]; }
    int device_index(std::uint32_t id) const;
    static void read_layout(Device& device);
    bool bind_in(int player, bool race, const PadTarget& target, const InputSource& source, bool replace,
                 float rest);
    void update_tilt(Player& player, const Device* device, double dt);
    void note_moved_axes();
    bool idle_centred(const Player& player, const Device* device, const InputSource& source) const;
    bool chord_takes(const Player& player, const InputSource& source) const;
    bool wheel_steering(const Player& player) const;
    const Device* tagged_steering(const Player& player) const;
    float read_axis(const Device& device, std::size_t axis) const;
    void capture_event(const SDL_Event& event);
    void take_captured(const InputSource& source);
    void capture_axes();
    void frame_feedback(double dt);
};

} // namespace torv
