/*
 * Decides which bindings apply to a player in menus and in races, from eight optional stored
 * profiles, two switches and cached presets. set() chooses between a stored profile, the menu
 * bindings and a preset, and combined() joins its controller and keyboard results. bind() and
 * clear() first call begin_custom(), which copies the bindings in effect into slots and turns the
 * switch on, so an edit starts from what the player already had. Both switches and the keyboard
 * slots are shared by all device kinds. load() and save() map slots to settings sections.
 */
#include "engine/input/player_bindings.h"

#include "engine/input/binding_text.h"
#include "engine/input/presets.h"

#include <algorithm>

namespace torv {

namespace {

// Slots 0 to 2 are the menu sets of gamepad, wheel and joystick, 3 to 5 their race sets, and 6 and
// 7 the keyboard's menu and race sets. slot(), load(), devices() and the wheel functions rely on
// these positions.
constexpr std::size_t kSlotCount = 8;

// Section suffix of each slot.
constexpr const char* kSlotSections[kSlotCount] = {
    ".bindings", ".wheel.bindings", ".joystick.bindings", ".race",
    ".wheel.race", ".joystick.race", ".keyboard.bindings", ".keyboard.race",
};

// The order in which the sections are written.
constexpr std::size_t kSaveOrder[kSlotCount] = {0, 3, 1, 4, 2, 5, 6, 7};

// Compared for exact equality in drop_deadzones(), so a binding with any other deadzone, such as
// 0.1, keeps it.
constexpr float kStickDeadzone = 0.08f;

// Static because layout() and set() return references, which must outlive the call.
const Profile& empty_profile() {
    static const Profile empty;
    return empty;
}

// Presets are built only when the extra controls change: set() runs whenever the input
// manager refreshes a player and must not copy. Entries are assigned in place on a rebuild,
// so references handed out earlier stay valid objects.
struct PresetCache {
    bool built = false;
    std::uint32_t generation = 0;
    Profile gamepad_menu;
    Profile quest_menu;
    Profile wheel_menu;
    Profile keyboard_menu;
    Profile gamepad_race;
    Profile wheel_race;
    Profile keyboard_race;
    Profile player2_menu;
    Profile player2_race;
};

const PresetCache& preset_cache() {
    static PresetCache cache;
    const std::uint32_t generation = extra_controls_generation();
    // The built flag forces the first fill even if the generation equals the cache's initial 0. A
    // rebuild changes the contents behind references that layout() returned earlier, so copy a
    // profile that must stay as it is.
    if (!cache.built || cache.generation != generation) {
        cache.gamepad_menu = part_of(make_preset("pad"), BindingSet::controller);
        cache.quest_menu = part_of(make_preset("quest"), BindingSet::controller);
        cache.wheel_menu = part_of(make_preset("wheel"), BindingSet::controller);
        cache.keyboard_menu = part_of(make_preset("keyboard"), BindingSet::keyboard);
        cache.gamepad_race = part_of(make_race_preset("modern", "pad"), BindingSet::controller);
        cache.wheel_race = part_of(make_race_preset("modern", "wheel"), BindingSet::controller);
        cache.keyboard_race = part_of(make_race_preset("modern", "keyboard"), BindingSet::keyboard);
        cache.player2_menu = make_player2_preset(false);
        cache.player2_race = make_player2_preset(true);
        cache.generation = generation;
        cache.built = true;
    }
    return cache;
}

bool is_joystick_source(const InputSource& source) {
    return source.kind == InputSource::Kind::joy_button || source.kind == InputSource::Kind::joy_axis ||
           source.kind == InputSource::Kind::joy_hat;
}

// A missing section gives an empty profile, which callers treat as nothing stored.
Profile read_profile(const IniDocument& doc, const std::string& name) {
    Profile read;
    read.name = "custom";
    if (const IniDocument::Section* section = doc.find(name)) {
        for (const auto& [key, value] : section->entries) read.add(key, value);
    }
    return read;
}

// Lines belonging to the other binding set are ignored. If none remain, the slot stays empty and
// set() falls back to a layout instead of using a profile without bindings.
std::optional<Profile> read_slot(const IniDocument& doc, const std::string& name, BindingSet set) {
    Profile part = part_of(read_profile(doc, name), set);
    if (part.bindings.empty()) return std::nullopt;
    part.name = "custom";
    return part;
}

// Sorting makes the comparison in same_bindings() independent of the order of the lines, while
// repeated bindings still count.
std::vector<std::string> binding_texts(const std::vector<Binding>& bindings) {
    std::vector<std::string> texts;
    texts.reserve(bindings.size());
    for (const Binding& b : bindings) texts.push_back(b.target.to_string() + "=" + b.source_with_options());
    std::sort(texts.begin(), texts.end());
    return texts;
}

bool same_bindings(const std::vector<Binding>& a, const std::vector<Binding>& b) {
    return binding_texts(a) == binding_texts(b);
}

// A missing key counts as on, as does any value except "off" in either letter case.
bool switch_on(const IniDocument& doc, const std::string& prefix, std::string_view key) {
    const std::optional<std::string> value = doc.get(prefix, key);
    return !(value && binding_text::equals_lowered(*value, "off"));
}

// Only joystick axes that drive a pad axis are changed; an axis bound to a button keeps its
// deadzone.
void drop_deadzones(std::optional<Profile>& slot) {
    if (!slot) return;
    for (Binding& b : slot->bindings) {
        if (b.source.kind == InputSource::Kind::joy_axis && b.target.kind == PadTarget::Kind::axis &&
            b.deadzone == kStickDeadzone) {
            b.deadzone = 0.0f;
        }
    }
}

} // namespace

Profile part_of(const Profile& profile, BindingSet set) {
    Profile part;
    part.name = profile.name;
    for (const Binding& b : profile.bindings) {
        if (binding_set(b.source) == set) part.bindings.push_back(b);
    }
    return part;
}

// A wheel's race controller set, for example, is 3 + 1 = 4, the ".wheel.race" section. The
// keyboard kind has no controller slot and would land on the gamepad's, so callers must handle
// that pair before asking.
std::size_t PlayerBindings::slot(DeviceKind kind, bool race, BindingSet set) {
    if (set == BindingSet::keyboard) return race ? 7 : 6;
    const std::size_t base = race ? 3 : 0;
    if (kind == DeviceKind::wheel) return base + 1;
    if (kind == DeviceKind::joystick) return base + 2;
    return base;
}

const Profile& PlayerBindings::layout(DeviceKind kind, bool race, BindingSet set, bool second_player, bool quest) {
    const PresetCache& cache = preset_cache();
    if (set == BindingSet::keyboard) {
        if (second_player) return race ? cache.player2_race : cache.player2_menu;
        return race ? cache.keyboard_race : cache.keyboard_menu;
    }
    // Joysticks have no preset: without stored bindings their controller set is empty.
    if (kind == DeviceKind::keyboard || kind == DeviceKind::joystick) return empty_profile();
    if (kind == DeviceKind::wheel) return race ? cache.wheel_race : cache.wheel_menu;
    // The quest layout exists for menus only; in races such a player gets the gamepad's race
    // preset.
    if (!race && quest) return cache.quest_menu;
    return race ? cache.gamepad_race : cache.gamepad_menu;
}

// The result refers to a slot or to the preset cache, so it must be copied before that slot is
// changed. A stored profile counts only while its switch is on.
const Profile& PlayerBindings::set(DeviceKind kind, bool race, BindingSet bset) const {
    if (kind == DeviceKind::keyboard && bset == BindingSet::controller) return empty_profile();
    const std::optional<Profile>& own = slots[slot(kind, race, bset)];
    if (!race) return own && menu_custom ? *own : layout(kind, false, bset, second_player, quest);
    if (own && race_custom) return *own;
    // Under "vx3" races follow the menu bindings, including the player's own ones. Any menu edit
    // therefore reaches races until race bindings are customised.
    if (race_layout == "vx3") {
        const std::optional<Profile>& menu = slots[slot(kind, false, bset)];
        return menu && menu_custom ? *menu : layout(kind, false, bset, second_player, quest);
    }
    return layout(kind, true, bset, second_player, quest);
}

Profile PlayerBindings::combined(DeviceKind kind, bool race) const {
    Profile profile;
    if (custom(kind, race)) profile.name = "custom";
    else profile.name = race ? race_layout : std::string(device_kind_preset(kind));
    const Profile& controller = set(kind, race, BindingSet::controller);
    const Profile& keyboard = set(kind, race, BindingSet::keyboard);
    profile.bindings.reserve(controller.bindings.size() + keyboard.bindings.size());
    profile.bindings.insert(profile.bindings.end(), controller.bindings.begin(), controller.bindings.end());
    profile.bindings.insert(profile.bindings.end(), keyboard.bindings.begin(), keyboard.bindings.end());
    return profile;
}

// Tells only whether something is stored, whatever the switches say. As the keyboard slot is
// shared, keyboard bindings stored under one device kind count for the others too.
bool PlayerBindings::has_custom(DeviceKind kind, bool race) const {
    if (slots[slot(kind, race, BindingSet::keyboard)]) return true;
    return kind != DeviceKind::keyboard && slots[slot(kind, race, BindingSet::controller)].has_value();
}

bool PlayerBindings::custom(DeviceKind kind, bool race) const {
    return has_custom(kind, race) && (race ? race_custom : menu_custom);
}

bool PlayerBindings::controller_custom(DeviceKind kind, bool race) const {
    return kind != DeviceKind::keyboard && (race ? race_custom : menu_custom) &&
           slots[slot(kind, race, BindingSet::controller)].has_value();
}

// Matches the case in which begin_custom() would copy the menu bindings into the race slots.
bool PlayerBindings::race_reads_menu(DeviceKind kind) const {
    return race_layout == "vx3" && !custom(kind, true);
}

void PlayerBindings::begin_custom(DeviceKind kind, bool race) {
    if (custom(kind, race)) return;
    // The copies are taken before the switch goes on; afterwards set() could return profiles left
    // in the slots since a reset. Such leftovers are overwritten below, so call use_custom() first
    // to get them back.
    Profile keyboard = set(kind, race, BindingSet::keyboard);
    std::optional<Profile> controller;
    if (kind != DeviceKind::keyboard) controller = set(kind, race, BindingSet::controller);

    // custom() was false, so with "vx3" both copies came from the menu bindings. From here on the
    // race set is separate, and later menu edits no longer affect it.
    if (race && race_layout == "vx3") {
        // What drives R3 in the console layout's menus drives L1 in races.
        auto retarget = [](Profile& profile) {
            for (Binding& b : profile.bindings) {
                if (b.target.kind == PadTarget::Kind::button && b.target.button == PadButton::R3) {
                    b.target.button = PadButton::L1;
                }
            }
        };
        retarget(keyboard);
        if (controller) retarget(*controller);
    }
    keyboard.name = "custom";
    slots[slot(kind, race, BindingSet::keyboard)] = std::move(keyboard);
    if (controller) {
        controller->name = "custom";
        slots[slot(kind, race, BindingSet::controller)] = std::move(controller);
    }
    (race ? race_custom : menu_custom) = true;
}

bool PlayerBindings::bind(DeviceKind kind, bool race, const PadTarget& target, const InputSource& source,
                          bool replace, AxisInfo info) {
    // Refused before begin_custom(), so a rejected binding leaves slots and switches untouched.
    if (target.whole_axis() && !source.is_axis()) return false;
    begin_custom(kind, race);

    const BindingSet source_set = binding_set(source);
    DeviceKind slot_kind = kind;
    if (source_set == BindingSet::controller && kind == DeviceKind::keyboard) {
        // The keyboard kind has no controller slot, so a controller source goes to the slot of a
        // device that can supply it. Joystick inputs count as a wheel's here, as they do in
        // load_old().
        slot_kind = is_joystick_source(source) ? DeviceKind::wheel : DeviceKind::gamepad;
    }
    std::optional<Profile>& own = slots[slot(slot_kind, race, source_set)];
    // begin_custom() may have returned early because another slot was already stored, or may have
    // skipped the controller set for the keyboard kind. Filling the slot here keeps the other
    // bindings in effect next to the new one.
    if (!own) own = set(slot_kind, race, source_set);

    if (race && replace && target.whole_axis() && target.axis == PadAxis::RX) {
        // Keep the bindings of RX's halves.
        own->remove_target(target);
        replace = false;
    }
    own->bind(target, source, replace, info);
    return true;
}

void PlayerBindings::clear(DeviceKind kind, bool race, const PadTarget& target, BindingSet bset) {
    // Without this return, slot() would pick the gamepad's slot and the edit would hit another
    // device.
    if (kind == DeviceKind::keyboard && bset == BindingSet::controller) return;
    begin_custom(kind, race);
    std::optional<Profile>& own = slots[slot(kind, race, bset)];
    if (!own) own = set(kind, race, bset);
    own->remove_target(target);
    own->name = "custom";
}

// Only the switch changes, for all device kinds. The slots keep their profiles, and use_custom()
// makes them apply again unless an edit has replaced them meanwhile.
void PlayerBindings::reset(DeviceKind, bool race) {
    (race ? race_custom : menu_custom) = false;
}

void PlayerBindings::use_custom(bool race) {
    (race ? race_custom : menu_custom) = true;
}

// Names other than "vx3" select "modern". Custom race bindings are switched off because they would
// otherwise hide the chosen layout; their slots remain.
void PlayerBindings::set_race_layout(DeviceKind, std::string_view name) {
    race_layout = name == "vx3" ? "vx3" : "modern";
    race_custom = false;
}

// Each slot is assigned, so sections absent from the document clear what was held before. The race
// layout is not read here and keeps its value.
void PlayerBindings::load(const IniDocument& doc, const std::string& prefix) {
    for (std::size_t s = 0; s < kSlotCount; ++s) {
        const BindingSet set = s < 6 ? BindingSet::controller : BindingSet::keyboard;
        slots[s] = read_slot(doc, prefix + kSlotSections[s], set);
    }
    drop_wheel_deadzones();
    race_custom = switch_on(doc, prefix, "race_custom");
    menu_custom = switch_on(doc, prefix, "menu_custom");
}

void PlayerBindings::save(IniDocument& doc, const std::string& prefix) const {
    for (const std::size_t s : kSaveOrder) {
        const std::string name = prefix + kSlotSections[s];
        // Old sections go first, even for empty slots; otherwise a removed profile would return at
        // the next load and new lines would be joined to old ones.
        std::erase_if(doc.sections, [&](const IniDocument::Section& section) { return section.name == name; });
        if (!slots[s]) continue;
        IniDocument::Section& section = doc.get_or_add(name);
        for (const Binding& b : slots[s]->bindings) {
            std::string key = b.target.to_string();
            const auto entry = std::find_if(section.entries.begin(), section.entries.end(),
                                            [&](const auto& e) { return e.first == key; });
            // Bindings of one target share a line: pad.south and pad.east without options become
            // "pad.south | pad.east" under a single key.
            if (entry != section.entries.end()) {
                entry->second += " | ";
                entry->second += b.source_with_options();
            } else {
                section.entries.emplace_back(std::move(key), b.source_with_options());
            }
        }
    }
    doc.set(prefix, "race_custom", race_custom ? "on" : "off");
    doc.set(prefix, "menu_custom", menu_custom ? "on" : "off");
}

// Splits each mixed section by kind of source and stores up to three groups for menus and three
// for races. Controller sources that are neither pad nor joystick inputs are dropped. The result
// is true if pad or joystick bindings were present, even when they equal a preset and are not
// stored.
bool PlayerBindings::load_old(const IniDocument& doc, const std::string& prefix) {
    bool controller_found = false;
    for (const bool race : {false, true}) {
        const Profile read = read_profile(doc, prefix + (race ? ".race" : ".bindings"));
        std::vector<Binding> keyboard, pad, joystick;
        for (const Binding& b : read.bindings) {
            if (binding_set(b.source) == BindingSet::keyboard) keyboard.push_back(b);
            else if (b.source.kind == InputSource::Kind::pad_button || b.source.kind == InputSource::Kind::pad_axis)
                pad.push_back(b);
            else if (is_joystick_source(b.source)) joystick.push_back(b);
        }
        if (!pad.empty() || !joystick.empty()) controller_found = true;

        auto store = [&](std::vector<Binding>& group, DeviceKind kind, BindingSet set) {
            if (group.empty()) return;
            // Bindings equal to the preset are not stored, so the player keeps following that
            // preset when it changes.
            if (same_bindings(group, layout(kind, race, set, second_player, quest).bindings)) return;
            Profile profile;
            profile.name = "custom";
            profile.bindings = std::move(group);
            slots[slot(kind, race, set)] = std::move(profile);
        };
        store(keyboard, DeviceKind::keyboard, BindingSet::keyboard);
        store(pad, DeviceKind::gamepad, BindingSet::controller);
        store(joystick, DeviceKind::wheel, BindingSet::controller);
    }
    return controller_found;
}

// Lists each device tag once, in order of first appearance, from the six controller slots.
// Profiles count even while their switch is off.
std::vector<std::string> PlayerBindings::devices() const {
    std::vector<std::string> tags;
    for (std::size_t s = 0; s < 6; ++s) {
        if (!slots[s]) continue;
        for (const Binding& b : slots[s]->bindings) {
            if (!b.source.device.empty() && std::find(tags.begin(), tags.end(), b.source.device) == tags.end()) {
                tags.push_back(b.source.device);
            }
        }
    }
    return tags;
}

// Covers the wheel's menu and race slots; the joystick slots keep their deadzones.
void PlayerBindings::drop_wheel_deadzones() {
    drop_deadzones(slots[1]);
    drop_deadzones(slots[4]);
}

void PlayerBindings::adopt_joystick_sets() {
    // One stored wheel profile, menu or race, is enough to block the copy, so a player's wheel
    // bindings are not overwritten or mixed with joystick ones.
    if (slots[1] || slots[4]) return;
    slots[1] = slots[2];
    slots[4] = slots[5];
    // The copied profiles may still carry the stick deadzone, which wheel slots do not keep. The
    // joystick slots themselves stay unchanged.
    drop_wheel_deadzones();
}

} // namespace torv
