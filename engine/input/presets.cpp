/*
 * Builds binding profiles by joining constant blocks of target and source text, and keeps the
 * registry of extra controls. The blocks are parsed on the first request and then copied, so a
 * caller can change its profile without touching them. The menu and race builders put the device
 * block first, the keyboard block after it and the matching registry defaults last. A profile
 * already built does not follow the registry, so a cache of profiles has to compare the generation
 * number, which moves when defaults are added or cleared.
 */
#include "engine/input/presets.h"

#include <array>

namespace torv {

namespace {

struct Line {
    const char* target;
    const char* value;
};

struct ExtraRegistry {
    std::array<std::string, 4> names;
    std::vector<ExtraDefault> defaults;
    std::uint32_t generation = 0;
};

ExtraRegistry& registry() {
    static ExtraRegistry r;
    return r;
}

// N is deduced from the table, so lines can be added without keeping a count. The profile only
// carries the bindings out of Profile::add.
template <std::size_t N>
std::vector<Binding> parse_block(const Line (&lines)[N]) {
    Profile profile;
    for (const Line& line : lines) profile.add(line.target, line.value);
    return std::move(profile.bindings);
}

void append(Profile& profile, const std::vector<Binding>& bindings) {
    profile.bindings.insert(profile.bindings.end(), bindings.begin(), bindings.end());
}

constexpr Line kKeyboard[] = {
    {"Up", "key.Up"}, {"Down", "key.Down"}, {"Left", "key.Left"}, {"Right", "key.Right"},
    {"Cross", "key.Return | key.W ramp=0.12"}, {"Square", "key.S ramp=0.08"}, {"Circle", "key.Space"},
    {"Triangle", "key.Escape | key.Backspace | key.AC_Back"}, {"L1", "key.Q"}, {"R1", "key.E"},
    {"L2", "key.Z"}, {"R2", "key.C"}, {"L3", "key.F"}, {"R3", "key.G"}, {"Start", "key.P | key.Pause"},
    {"Select", "key.Tab"}, {"LX-", "key.A ramp=0.2"}, {"LX+", "key.D ramp=0.2"}, {"RX-", "key.Home"},
    {"RX+", "key.End"}, {"RY-", "key.PageUp"}, {"RY+", "key.PageDown"},
};

// Quest swaps two face buttons: Circle is pad.north and Triangle pad.east when it is true, the
// reverse when it is false. L2 and R2 each appear on two lines, once for a trigger and once for a
// paddle.
template <bool Quest>
constexpr Line kGamepad[] = {
    {"Up", "pad.dpup"}, {"Down", "pad.dpdown"}, {"Left", "pad.dpleft"}, {"Right", "pad.dpright"},
    {"Circle", Quest ? "pad.north" : "pad.east"}, {"Triangle", Quest ? "pad.east" : "pad.north"},
    {"L1", "pad.leftshoulder"}, {"R1", "pad.rightshoulder"}, {"L3", "pad.leftstick"},
    {"R3", "pad.rightstick"}, {"Start", "pad.start"}, {"Select", "pad.back"},
    {"LX", "pad.leftx deadzone=0.08"}, {"LY", "pad.lefty deadzone=0.08"},
    {"RX", "pad.rightx deadzone=0.08"}, {"RY", "pad.righty deadzone=0.08"},
    {"Cross", "pad.south"}, {"Square", "pad.west"}, {"L2", "pad.lefttrigger"}, {"R2", "pad.righttrigger"},
    {"R2", "pad.paddle1"}, {"L2", "pad.paddle2"},
};

constexpr Line kWheel[] = {
    {"LX", "joy.axis0"}, {"Cross", "joy.axis1 pedal invert"}, {"Square", "joy.axis2 pedal invert"},
    {"R1", "joy.button4"}, {"L1", "joy.button5"}, {"Circle", "joy.button1"}, {"Triangle", "joy.button3"},
    {"Start", "joy.button9"}, {"Select", "joy.button8"}, {"Up", "joy.hat0.up"}, {"Down", "joy.hat0.down"},
    {"Left", "joy.hat0.left"}, {"Right", "joy.hat0.right"},
};

// The triggers drive Cross and Square here, the accelerator and brake of race_action_name, while
// pad.south and pad.west become the gear shifts R2 and L2.
constexpr Line kRaceGamepad[] = {
    {"Cross", "pad.righttrigger"}, {"Square", "pad.lefttrigger"}, {"R2", "pad.south | pad.paddle1"},
    {"L2", "pad.west | pad.paddle2"}, {"Circle", "pad.east"}, {"R1", "pad.north"}, {"L1", "pad.rightstick"},
    {"Triangle", "pad.leftshoulder"}, {"Start", "pad.start"}, {"Left", "pad.dpleft"},
    {"Right", "pad.dpright"}, {"Up", "pad.dpup"}, {"Down", "pad.dpdown"},
    {"LX", "pad.leftx deadzone=0.08"}, {"LY", "pad.lefty deadzone=0.08"},
    {"RX", "pad.rightx deadzone=0.08"}, {"RY", "pad.righty deadzone=0.08"},
};

constexpr Line kRaceKeyboard[] = {
    {"Cross", "key.W ramp=0.12 | key.Up ramp=0.12"}, {"Square", "key.S ramp=0.08 | key.Down ramp=0.08"},
    {"LX-", "key.A ramp=0.2"}, {"LX+", "key.D ramp=0.2"}, {"Left", "key.Left"}, {"Right", "key.Right"},
    {"Circle", "key.Space"}, {"R2", "key.E"}, {"L2", "key.Q"}, {"Triangle", "key.R"}, {"R1", "key.C"},
    {"L1", "key.X"}, {"Start", "key.Escape | key.P | key.Pause | key.AC_Back"}, {"RX-", "key.Home"},
    {"RX+", "key.End"}, {"RY-", "key.PageUp"}, {"RY+", "key.PageDown"},
};

constexpr Line kPlayer2Menu[] = {
    {"Up", "key.I"}, {"Down", "key.K"}, {"Left", "key.J"}, {"Right", "key.L"}, {"Cross", "key.O"},
    {"Triangle", "key.U"}, {"Circle", "key.;"}, {"Square", "key.H"}, {"L1", "key.,"}, {"R1", "key.."},
    {"L2", "key.N"}, {"R2", "key.M"}, {"Start", "key.'"}, {"Select", "key./"},
};

constexpr Line kPlayer2Race[] = {
    {"Cross", "key.I ramp=0.12"}, {"Square", "key.K ramp=0.08"}, {"LX-", "key.J ramp=0.2"},
    {"LX+", "key.L ramp=0.2"}, {"R2", "key.O"}, {"L2", "key.U"}, {"Circle", "key.M"}, {"Triangle", "key.H"},
    {"R1", "key.."}, {"L1", "key.,"}, {"Start", "key.;"},
};

// The blocks are constant: each is read once and copied into every preset built from it.
enum class Block { gamepad, quest_gamepad, wheel, keyboard, race_gamepad, race_keyboard, player2_menu, player2_race };

// The array is indexed by the enum's value, so both lists must keep the same order: Block::wheel
// is 2 and picks the third entry, kWheel. The vectors live until the program ends, so the returned
// reference stays valid.
const std::vector<Binding>& block(Block which) {
    static const std::vector<Binding> blocks[] = {
        parse_block(kGamepad<false>), parse_block(kGamepad<true>), parse_block(kWheel),
        parse_block(kKeyboard),       parse_block(kRaceGamepad),   parse_block(kRaceKeyboard),
        parse_block(kPlayer2Menu),    parse_block(kPlayer2Race),
    };
    return blocks[static_cast<std::size_t>(which)];
}

// A default is taken when its mode matches and its preset is either this name or "keyboard". The
// name is compared exactly: a default for "pad" does not reach "quest", while one for "keyboard"
// reaches both.
void add_extra_defaults(Profile& profile, std::string_view name, bool race) {
    for (const ExtraDefault& d : registry().defaults) {
        if (d.race != race || (d.preset != name && d.preset != "keyboard")) continue;
        profile.add(extra_control(d.index).to_string(), d.source);
    }
}

} // namespace

std::string_view pad_preset() {
    return "pad";
}

std::string_view device_kind_preset(DeviceKind kind) {
    switch (kind) {
    case DeviceKind::wheel: return "wheel";
    case DeviceKind::keyboard: return "keyboard";
    case DeviceKind::joystick: return "joystick";
    default: return "pad";
    }
}

Profile make_preset(std::string_view name) {
    Profile profile;
    profile.name = std::string(name);
    if (name == "keyboard") {
        append(profile, block(Block::keyboard));
    } else if (name == "wheel") {
        append(profile, block(Block::wheel));
        append(profile, block(Block::keyboard));
    } else {
        // Names other than "keyboard" and "wheel" land here, so "joystick" gets the plain gamepad
        // block yet keeps its own name, which still selects the extra defaults meant for it.
        append(profile, block(name == "quest" ? Block::quest_gamepad : Block::gamepad));
        append(profile, block(Block::keyboard));
    }
    add_extra_defaults(profile, name, false);
    return profile;
}

// The profile is named after the layout, not the device; the device name only picks the blocks and
// the extra defaults. A layout other than "vx3" counts as modern. "vx3" returns before the
// defaults are added, which keeps it empty.
Profile make_race_preset(std::string_view layout, std::string_view name) {
    Profile profile;
    if (layout == "vx3") {
        profile.name = "vx3";
        return profile;
    }
    profile.name = "modern";
    if (name == "keyboard") {
        append(profile, block(Block::race_keyboard));
    } else if (name == "wheel") {
        append(profile, block(Block::wheel));
        // The wheel block is shared with the menu preset, where joy.button8 is Select. No race
        // block binds Select, so it is taken out of this copy; doing so before the keyboard block
        // goes in limits the removal to wheel bindings.
        PadTarget select;
        select.kind = PadTarget::Kind::button;
        select.button = PadButton::Select;
        profile.remove_target(select);
        append(profile, block(Block::race_keyboard));
    } else {
        append(profile, block(Block::race_gamepad));
        append(profile, block(Block::race_keyboard));
    }
    add_extra_defaults(profile, name, true);
    return profile;
}

Profile make_player2_preset(bool race) {
    Profile profile;
    profile.name = "player2";
    append(profile, block(race ? Block::player2_race : Block::player2_menu));
    return profile;
}

// make_race_preset tests for "vx3" alone, so a name added here gets the modern bindings until a
// branch is written for it there.
const std::vector<std::string_view>& race_layout_names() {
    static const std::vector<std::string_view> names = {"modern", "vx3"};
    return names;
}

// The half matters only for RX and RY: RX has a text for each half and one for the whole axis, RY
// only for the whole. The views point at literals and do not expire.
std::string_view race_action_name(const PadTarget& target) {
    using H = InputSource::Half;
    if (target.kind == PadTarget::Kind::button) {
        switch (target.button) {
        case PadButton::R3: return "Perf. overlay";
        case PadButton::Start: return "Pause";
        case PadButton::Right: return "Steer right";
        case PadButton::Left: return "Steer left";
        case PadButton::L2: return "Shift down";
        case PadButton::R2: return "Shift up";
        case PadButton::L1: return "Look back";
        case PadButton::R1: return "Change view";
        case PadButton::Triangle: return "Reverse";
        case PadButton::Circle: return "Handbrake";
        case PadButton::Cross: return "Accelerate";
        case PadButton::Square: return "Brake";
        default: return "";
        }
    }
    if (target.kind == PadTarget::Kind::axis) {
        switch (target.axis) {
        case PadAxis::LX: return "Steer";
        case PadAxis::RX:
            return target.half == H::negative ? "Look left"
                 : target.half == H::positive ? "Look right"
                                              : "Look left / right";
        case PadAxis::RY: return target.half == H::whole ? "Look ahead / behind" : "";
        default: return "";
        }
    }
    return "";
}

void name_extra_control(std::size_t index, std::string_view name) {
    if (index > 3) return;
    registry().names[index] = std::string(name);
}

std::string_view extra_control_name(std::size_t index) {
    if (index > 3) return {};
    return registry().names[index];
}

// Equal defaults are not merged: registering one twice stores it twice, and both are added to the
// preset. An index above 3 is dropped and leaves the generation as it was.
void add_extra_control_default(std::size_t index, std::string_view preset, bool race, std::string_view source) {
    if (index > 3) return;
    ExtraRegistry& r = registry();
    r.defaults.push_back(ExtraDefault{index, std::string(preset), std::string(source), race});
    ++r.generation;
}

void clear_extra_controls() {
    ExtraRegistry& r = registry();
    // Tested before the list is emptied. Clearing an already empty list changes no preset, so the
    // generation stays and caches need not rebuild.
    if (!r.defaults.empty()) ++r.generation;
    r.defaults.clear();
    for (std::string& n : r.names) n.clear();
}

std::uint32_t extra_controls_generation() {
    return registry().generation;
}

} // namespace torv
