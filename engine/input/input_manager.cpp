/*
 * Opens and closes input devices as SDL reports them, shares them out between two players and
 * builds the binding profiles the frame step reads. A connect or disconnect goes from handle_event
 * to the device lists and then through assign_devices, which picks a device for each player and
 * calls refresh. Changes to bindings end in refresh too, directly or through assign_devices,
 * because evaluation uses the combined profiles and not the bindings themselves. Players hold
 * device ids, not pointers, so a device that has gone is simply not found. The lists devices_ and
 * ids_ run in parallel and must change together.
 */
#include "engine/input/input_manager.h"

#include "engine/base/log.h"
#include "engine/base/text.h"

#include <SDL3/SDL_error.h>
#include <SDL3/SDL_init.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace torv {

// A type that SDL knows settles the matter either way. Wheel forces count only when the type is
// unknown.
bool is_wheel(SDL_JoystickType type, bool has_wheel_forces) {
    if (type == SDL_JOYSTICK_TYPE_WHEEL) return true;
    if (type != SDL_JOYSTICK_TYPE_UNKNOWN) return false;
    return has_wheel_forces;
}

// Vendor, product and driver byte must all match. The same wheel under another driver keeps its
// axis order.
bool logitech_driver_pedals(std::uint16_t vendor, std::uint16_t product, std::uint8_t driver) {
    return vendor == 0x046D && (product == 0xC24F || product == 0xC299 || product == 0xC29B) && driver == 'h';
}

// Maps the axis a binding names to the one to read. Axes 1, 2 and 3 trade places in a circle, so
// no two bound axes end up reading the same one.
int logitech_driver_axis(int axis) {
    switch (axis) {
    case 1: return 2;
    case 2: return 3;
    case 3: return 1;
    default: return axis;
    }
}

// The order decides: a wheel that opens as a gamepad has the gamepad kind. named_wheel lets a
// setting declare a plain joystick to be a wheel.
DeviceKind device_kind(bool found, bool gamepad, bool wheel, bool named_wheel) {
    if (!found) return DeviceKind::keyboard;
    if (gamepad) return DeviceKind::gamepad;
    if (wheel || named_wheel) return DeviceKind::wheel;
    return DeviceKind::joystick;
}

// Gives one flag per entry of ids, in the same order. Tags that match no device are ignored.
std::vector<bool> reserved_devices(const std::vector<DeviceId>& ids, const std::vector<std::string>& tags) {
    std::vector<bool> reserved(ids.size(), false);
    for (const std::string& tag : tags) {
        const int i = find_device_tag(ids, tag);
        if (i >= 0 && static_cast<std::size_t>(i) < reserved.size()) reserved[static_cast<std::size_t>(i)] = true;
    }
    return reserved;
}

// Returns the index of the lowest rank, and the earliest one on a tie: ranks 4, 2, 2 give index 1.
// An empty list gives -1.
int pick_auto_device(const std::vector<AutoRank>& ranks) {
    for (int rank = 0; rank <= 4; ++rank) {
        for (std::size_t i = 0; i < ranks.size(); ++i) {
            if (static_cast<int>(ranks[i]) == rank) return static_cast<int>(i);
        }
    }
    return -1;
}

// Power curve that keeps 0 at 0 and 1 at 1. With an exponent of 2, an input of 0.5 gives (0.36 -
// 0.01) / 1.2, about 0.29. The offset of 0.1 keeps some response around the centre, where a plain
// square would be flat. The sign is put back at the end.
float curved_steering(float x, float exponent) {
    if (exponent == 1.0f) return x;
    const float base = std::pow(0.1f, exponent);
    const float full = std::pow(1.1f, exponent) - base;
    const float magnitude = (std::pow(std::fabs(x) + 0.1f, exponent) - base) / full;
    return x < 0.0f ? -magnitude : magnitude;
}

// Copies the bytes of the enum so that a value outside SDL's list of scancodes becomes a plain
// integer the caller can check against a range.
std::int32_t event_scancode(const SDL_KeyboardEvent& key) {
    static_assert(sizeof(key.scancode) == sizeof(std::int32_t));
    std::int32_t code = 0;
    std::memcpy(&code, &key.scancode, sizeof code);
    return code;
}

namespace {

// A device can meet several of these tests, and the first one wins, so a wheel that is also a
// gamepad ranks as a wheel.
AutoRank auto_rank(const InputManager::Device& d) {
    if (d.wheel_type) return AutoRank::sdl_wheel;
    if (d.wheel) return AutoRank::wheel;
    if (d.quest) return AutoRank::quest;
    if (d.gamepad != nullptr) return AutoRank::gamepad;
    return AutoRank::joystick;
}

// Ignores case. An empty part matches any text.
bool contains_lowered(std::string_view text, std::string_view part) {
    return to_lower(text).find(to_lower(part)) != std::string::npos;
}

} // namespace

InputManager::InputManager() {
    players_[0].keyboard = true;
    players_[1].bindings.second_player = true;
    // Stands in for a player in evaluate_any_device, where this flag keeps the pads it produces
    // active.
    default_player_.keyboard = true;

    int count = 0;
    if (SDL_JoystickID* ids = SDL_GetJoysticks(&count)) {
        // Devices already present are added here. An added event that comes later for the same id
        // has no effect, because add_device ignores known ids.
        for (int i = 0; i < count; ++i) add_device(ids[i]);
        SDL_free(ids);
    }
    count = 0;
    if (SDL_SensorID* sensors = SDL_GetSensors(&count)) {
        // Keeps trying until an accelerometer actually opens, since a failed open leaves the
        // pointer null.
        for (int i = 0; i < count && accel_sensor_ == nullptr; ++i) {
            if (SDL_GetSensorTypeForID(sensors[i]) == SDL_SENSOR_ACCEL) accel_sensor_ = SDL_OpenSensor(sensors[i]);
        }
        SDL_free(sensors);
    }
    assign_devices();
}

InputManager::~InputManager() {
    for (Device& d : devices_) {
        // Effects are stopped while the device handles are still open.
        feedback_.stop(d.id);
        feedback_.forget(d.id);
        // A gamepad owns its joystick handle, so only one of the two is closed.
        if (d.gamepad != nullptr) SDL_CloseGamepad(d.gamepad);
        else if (d.joystick != nullptr) SDL_CloseJoystick(d.joystick);
    }
    devices_.clear();
    if (accel_sensor_ != nullptr) SDL_CloseSensor(accel_sensor_);
    // The haptic subsystem is shut down only if a phone haptic device was opened.
    if (phone_haptic_ != nullptr) {
        SDL_CloseHaptic(phone_haptic_);
        SDL_QuitSubSystem(SDL_INIT_HAPTIC);
    }
}

void InputManager::add_device(std::uint32_t id) {
    if (device_index(id) >= 0) return;
    Device d;
    d.id = id;
    if (SDL_IsGamepad(id)) {
        d.gamepad = SDL_OpenGamepad(id);
        if (d.gamepad != nullptr) {
            // Borrowed from the gamepad, and must not be closed on its own.
            d.joystick = SDL_GetGamepadJoystick(d.gamepad);
            if (SDL_GamepadHasSensor(d.gamepad, SDL_SENSOR_ACCEL)) {
                d.accel = SDL_SetGamepadSensorEnabled(d.gamepad, SDL_SENSOR_ACCEL, true);
            }
        }
    } else {
        d.joystick = SDL_OpenJoystick(id);
    }
    // Covers a failed open of either kind. Nothing has been added to the lists yet, so the device
    // is just dropped.
    if (d.joystick == nullptr) {
        if (d.gamepad != nullptr) SDL_CloseGamepad(d.gamepad);
        log_message(LogLevel::Warn, "Failed to open input device %u: %s", static_cast<unsigned>(id), SDL_GetError());
        return;
    }
    const char* name = d.gamepad != nullptr ? SDL_GetGamepadName(d.gamepad) : SDL_GetJoystickName(d.joystick);
    d.name = name != nullptr && *name != 0 ? name : "Unknown device";
    const SDL_JoystickType type = SDL_GetJoystickTypeForID(id);
    d.wheel_type = type == SDL_JOYSTICK_TYPE_WHEEL;
    if (d.gamepad == nullptr) {
        const SDL_GUID guid = SDL_GetJoystickGUIDForID(id);
        // Looked up for raw joysticks only, as gamepad axes are read through SDL's own mapping.
        d.logitech_pedals =
            logitech_driver_pedals(SDL_GetJoystickVendorForID(id), SDL_GetJoystickProductForID(id), guid.data[14]);
    }
    // Probes the force effects only for an unknown type, the one case where is_wheel looks at
    // them.
    const bool forces = type == SDL_JOYSTICK_TYPE_UNKNOWN && ForceFeedback::has_wheel_forces(d.joystick);
    d.wheel = is_wheel(type, forces);
    d.dualsense = d.gamepad != nullptr && SDL_GetGamepadType(d.gamepad) == SDL_GAMEPAD_TYPE_PS5;
    read_layout(d);
    if (const char* serial = SDL_GetJoystickSerial(d.joystick)) d.serial = serial;
    if (const char* path = SDL_GetJoystickPath(d.joystick)) d.path = path;
    log_message(LogLevel::Info, "Input device connected: %s (%s)", d.name.c_str(),
                d.gamepad != nullptr ? "gamepad" : "joystick");
    // Both lists grow together so that an index found in one is valid in the other. The push may
    // move the devices, so earlier Device pointers must not be used afterwards.
    ids_.push_back(DeviceId{d.name, d.serial, d.path});
    devices_.push_back(std::move(d));
}

// Also runs when a gamepad is remapped, so the masks are cleared before they are filled. SDL
// reports a failed count as -1, which becomes 0.
void InputManager::read_layout(Device& d) {
    d.axis_count = std::max(SDL_GetNumJoystickAxes(d.joystick), 0);
    d.button_count = std::max(SDL_GetNumJoystickButtons(d.joystick), 0);
    d.hat_count = std::max(SDL_GetNumJoystickHats(d.joystick), 0);
    d.pad_buttons = 0;
    d.pad_axes = 0;
    if (d.gamepad == nullptr) return;
    static_assert(SDL_GAMEPAD_BUTTON_COUNT <= 32 && SDL_GAMEPAD_AXIS_COUNT <= 32);
    for (int b = 0; b < SDL_GAMEPAD_BUTTON_COUNT; ++b) {
        if (SDL_GamepadHasButton(d.gamepad, static_cast<SDL_GamepadButton>(b))) d.pad_buttons |= 1u << b;
    }
    for (int a = 0; a < SDL_GAMEPAD_AXIS_COUNT; ++a) {
        if (SDL_GamepadHasAxis(d.gamepad, static_cast<SDL_GamepadAxis>(a))) d.pad_axes |= 1u << a;
    }
}

void InputManager::remove_device(std::uint32_t id) {
    const int i = device_index(id);
    if (i < 0) return;
    Device& d = devices_[static_cast<std::size_t>(i)];
    log_message(LogLevel::Info, "Input device disconnected: %s", d.name.c_str());
    feedback_.forget(id);
    if (d.gamepad != nullptr) SDL_CloseGamepad(d.gamepad);
    else SDL_CloseJoystick(d.joystick);
    // Both lists lose the same index. Players may still hold the old id until assign_devices runs,
    // which handle_event calls next.
    devices_.erase(devices_.begin() + i);
    ids_.erase(ids_.begin() + i);
}

void InputManager::handle_event(const SDL_Event& event) {
    switch (event.type) {
    case SDL_EVENT_JOYSTICK_ADDED:
        add_device(event.jdevice.which);
        assign_devices();
        break;
    case SDL_EVENT_JOYSTICK_REMOVED:
        remove_device(event.jdevice.which);
        assign_devices();
        break;
    case SDL_EVENT_GAMEPAD_REMAPPED:
        if (const int i = device_index(event.gdevice.which); i >= 0) read_layout(devices_[static_cast<std::size_t>(i)]);
        break;
    case SDL_EVENT_KEY_DOWN: {
        const std::int32_t code = event_scancode(event.key);
        // Key repeats, codes 127 to 129 and codes above 256 do not mark the keyboard as active,
        // though they are still latched below when under 512.
        if (!event.key.repeat && ((code >= 0 && code <= 126) || (code >= 130 && code <= 256))) {
            keyboard_active_ = true;
        }
        if (code >= 0 && code < 512) keys_down_.set(static_cast<std::size_t>(code));
        break;
    }
    case SDL_EVENT_JOYSTICK_HAT_MOTION:
    case SDL_EVENT_JOYSTICK_BUTTON_DOWN:
    case SDL_EVENT_GAMEPAD_BUTTON_DOWN:
        keyboard_active_ = false;
        break;
    case SDL_EVENT_GAMEPAD_AXIS_MOTION:
        // Takes about half of full deflection, so a drifting stick does not take over from the
        // keyboard.
        if (std::abs(static_cast<int>(event.gaxis.value)) > 16000) keyboard_active_ = false;
        break;
    default:
        break;
    }
    // Comes last so that capture sees the device lists as this event left them.
    if (capturing_) capture_event(event);
}

std::vector<std::string> InputManager::device_names() const {
    std::vector<std::string> names;
    names.reserve(devices_.size());
    for (const Device& d : devices_) names.push_back(d.name);
    return names;
}

int InputManager::device_index(std::uint32_t id) const {
    for (std::size_t i = 0; i < devices_.size(); ++i) {
        if (devices_[i].id == id) return static_cast<int>(i);
    }
    return -1;
}

// The pointer is good only until devices_ changes. An id of 0, which assign_devices uses for no
// device, finds nothing.
const InputManager::Device* InputManager::find_device(std::uint32_t id) const {
    const int i = device_index(id);
    return i < 0 ? nullptr : &devices_[static_cast<std::size_t>(i)];
}

const InputManager::Device* InputManager::find_tagged(const std::string& tag, std::uint32_t own) const {
    // The player's own device is passed as an index into ids_, or -1 when there is none.
    const int exclude = own == 0 ? -1 : device_index(own);
    const int i = resolve_device_tag(ids_, tag, exclude);
    if (i < 0 || static_cast<std::size_t>(i) >= devices_.size()) return nullptr;
    return &devices_[static_cast<std::size_t>(i)];
}

std::string InputManager::tag_of(std::uint32_t id) const {
    const int i = device_index(id);
    if (i < 0) return {};
    return device_tag(ids_, static_cast<std::size_t>(i));
}

SDL_Gamepad* InputManager::gamepad(int player) const {
    const Device* d = find_device(player_ref(player).device);
    return d != nullptr ? d->gamepad : nullptr;
}

bool InputManager::dualsense(int player) const {
    const Device* d = find_device(player_ref(player).device);
    return d != nullptr && d->dualsense;
}

std::string InputManager::device_name(int player) const {
    const Player& p = player_ref(player);
    if (const Device* d = find_device(p.device)) return d->name;
    if (p.keyboard || p.controller == kKeyboardOnly || keyboard_fallback(player)) return "Keyboard";
    return "No device";
}

// Lends player 0 the keyboard when its menu profile has keyboard bindings only, or when its wheel
// was not reported as one by SDL and has no custom controller bindings. False when the keyboard
// flag is set, as nothing needs lending then.
bool InputManager::keyboard_fallback(int player) const {
    if (player > 0) return false;
    const Player& p = players_[0];
    if (p.keyboard) return false;
    if (p.menu.keyboard_only()) return true;
    const Device* d = find_device(p.device);
    return d != nullptr && p.kind == DeviceKind::wheel && !d->wheel_type &&
           !p.bindings.controller_custom(DeviceKind::wheel, false);
}

// Gives every player a device again from scratch. Players with a named controller choose first;
// otherwise an automatic player 0 could take the device that player 1 asked for by name.
void InputManager::assign_devices() {
    std::vector<std::uint32_t> taken;
    std::array<bool, 2> handled{};
    for (const bool named_pass : {true, false}) {
        for (int i = 0; i < 2; ++i) {
            Player& p = players_[static_cast<std::size_t>(i)];
            const bool automatic = p.controller.empty() || p.controller == "auto";
            if (handled[static_cast<std::size_t>(i)] || automatic == named_pass) continue;
            handled[static_cast<std::size_t>(i)] = true;
            p.device = 0;
            auto free = [&](const Device& d) { return std::find(taken.begin(), taken.end(), d.id) == taken.end(); };
            // The device stays 0, which gives the player the keyboard kind below.
            if (p.controller == kKeyboardOnly) {
            } else if (!automatic) {
                for (const Device& d : devices_) {
                    if (free(d) && contains_lowered(d.name, p.controller)) {
                        p.device = d.id;
                        break;
                    }
                }
            } else {
                const std::vector<bool> reserved =
                    reserved_devices(ids_, players_[i == 0 ? 1 : 0].bindings.devices());
                std::vector<AutoRank> ranks;
                std::vector<std::uint32_t> candidates;
                for (std::size_t k = 0; k < devices_.size(); ++k) {
                    if (!free(devices_[k]) || reserved[k]) continue;
                    // ranks and candidates grow together, so the index picked from one finds the
                    // id in the other.
                    ranks.push_back(auto_rank(devices_[k]));
                    candidates.push_back(devices_[k].id);
                }
                const int pick = pick_auto_device(ranks);
                if (pick >= 0) p.device = candidates[static_cast<std::size_t>(pick)];
            }

            const Device* d = find_device(p.device);
            const bool named_wheel = !automatic && !p.wheel_device.empty() && p.wheel_device == p.controller;
            p.kind = device_kind(d != nullptr, d != nullptr && d->gamepad != nullptr, d != nullptr && d->wheel,
                                 named_wheel);
            p.bindings.quest = d != nullptr && d->quest;
            // This and the quest flag must be settled before refresh, which combines the profiles
            // from the bindings.
            if (p.kind == DeviceKind::wheel && d != nullptr && d->wheel && !d->wheel_type) {
                p.bindings.adopt_joystick_sets();
            }
            refresh(i);
            if (d != nullptr) {
                taken.push_back(d->id);
                if (d->gamepad != nullptr) SDL_SetGamepadPlayerIndex(d->gamepad, i);
            }
        }
    }
}

// The choice can free or take a device the other player wants, so both are assigned again.
void InputManager::set_device_filter(int player, std::string_view text) {
    player_ref(player).controller = text.empty() ? std::string("auto") : std::string(text);
    assign_devices();
}

// Must follow any change to the bindings or the device kind, or evaluation goes on with the old
// profiles.
void InputManager::refresh(int player) {
    Player& p = player_ref(player);
    p.menu = p.bindings.combined(p.kind, false);
    p.race_reads_menu = p.bindings.race_reads_menu(p.kind);
    p.race = p.race_reads_menu ? Profile{} : p.bindings.combined(p.kind, true);
    // evaluate_profile resets levels only when the number of bindings changes, so without this a
    // new profile of equal size would inherit ramp positions from other bindings.
    p.menu_levels.clear();
    p.race_levels.clear();
}

bool InputManager::is_custom(int player) const {
    const Player& p = player_ref(player);
    return p.bindings.custom(p.kind, false);
}

bool InputManager::is_race_custom(int player) const {
    const Player& p = player_ref(player);
    return p.bindings.custom(p.kind, true);
}

bool InputManager::has_custom(int player, bool race) const {
    const Player& p = player_ref(player);
    return p.bindings.has_custom(p.kind, race);
}

void InputManager::use_custom(int player, bool on) {
    player_ref(player).bindings.use_custom(on);
    refresh(player);
}

void InputManager::reset_bindings(int player) {
    Player& p = player_ref(player);
    p.bindings.reset(p.kind, false);
    refresh(player);
}

bool InputManager::bind_in(int player, bool race, const PadTarget& target, const InputSource& source, bool replace,
                           float rest) {
    Player& p = player_ref(player);
    const AxisInfo info{wheel_source(player, source), rest};
    if (!p.bindings.bind(p.kind, race, target, source, replace, info)) return false;
    // A tagged source can reserve a device that the other player now holds, so devices are
    // assigned again, which refreshes both players. An untagged one affects this player only.
    if (!source.device.empty()) assign_devices();
    else refresh(player);
    return true;
}

bool InputManager::bind(int player, const PadTarget& target, const InputSource& source, bool replace, float rest) {
    return bind_in(player, false, target, source, replace, rest);
}

bool InputManager::bind_race(int player, const PadTarget& target, const InputSource& source, bool replace,
                             float rest) {
    return bind_in(player, true, target, source, replace, rest);
}

void InputManager::clear_target(int player, const PadTarget& target, BindingSet set) {
    Player& p = player_ref(player);
    p.bindings.clear(p.kind, false, target, set);
    // Removing a tagged binding can release a reserved device, so a refresh of this player alone
    // would not be enough.
    assign_devices();
}

void InputManager::clear_race_target(int player, const PadTarget& target, BindingSet set) {
    Player& p = player_ref(player);
    p.bindings.clear(p.kind, true, target, set);
    assign_devices();
}

void InputManager::set_race_layout(int player, std::string_view name) {
    Player& p = player_ref(player);
    p.bindings.set_race_layout(p.kind, name);
    refresh(player);
}

// Makes the same choice as evaluate, since the race profile is left empty when races read the menu
// bindings.
const Profile& InputManager::race_profile(int player) const {
    const Player& p = player_ref(player);
    return p.race_reads_menu ? p.menu : p.race;
}

// Only axes qualify. An untagged source is judged by the player's own device, a tagged one by the
// device it names.
bool InputManager::wheel_source(int player, const InputSource& source) const {
    if (source.kind != InputSource::Kind::pad_axis && source.kind != InputSource::Kind::joy_axis) return false;
    const Player& p = player_ref(player);
    const Device* d = source.device.empty() ? find_device(p.device) : find_tagged(source.device, p.device);
    return d != nullptr && d->wheel;
}

} // namespace torv
