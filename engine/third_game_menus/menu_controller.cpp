/*
 * Runs a stack of menu pages: it turns button words and pointer positions into focus moves, stored
 * choices, page changes, and queued sounds and events. build makes a level from a page of the set,
 * and tick then advances it once per frame, animating first, then serving the current phase, and
 * reading input only in phase 0. Confirming or cancelling either acts at once or parks a pending
 * operation that later ticks carry out through the phases. The geometry functions near the end
 * derive item boxes from the scene page and the level's scroll, and tap and hover use the same
 * boxes.
 */
#include "engine/third_game_menus/menu_controller.h"

#include "engine/base/log.h"
#include "engine/third_game_menus/flow_layout.h"

#include <algorithm>
#include <cmath>

namespace torv::menu::flow {

namespace {

// The accessors return references, so they need objects that outlive the call when there is no
// level to refer to.
const std::string kEmpty;
const std::vector<MenuController::ItemState> kNoItems;

// Bits read from a page: 0x0001 lays it out as a horizontal row, 0x0002 wraps the focus, 0x0004
// starts the 30-tick intro, 0x0008 keeps the page up for 16 ticks when leaving, 0x00C0 selects the
// confirm feedback and 0x0100 lets the cancel button work.
std::uint16_t page_flags(const MblPage& p) { return p.value2; }
// The low four bits choose what confirming does: 0 opens the link, 1 opens it as a popup, 2
// finishes, 3 goes back, and 4 marks a possible choice list. 0x10 makes such a list horizontal and
// 0x20 makes it wrap.
std::uint16_t item_flags(const MblItem& i) { return i.value1; }

bool starts_with(const std::string& s, std::string_view prefix) { return s.starts_with(prefix); }

bool drawable(const MenuSet::PageRef& ref) { return ref.scene && ref.page >= 0; }

const Element* find_element(const Page& page, const std::string& name) {
    for (const Element& e : page.elements)
        if (e.name == name) return &e;
    return nullptr;
}

// Wide so that a stored choice at the edge of i32 steps without overflow.
std::int32_t wrap_or_clamp(std::int64_t value, std::int32_t n, bool wrap) {
    // The remainder of a negative value is negative in C++, hence the second step: -1 with n = 5
    // gives (-1 + 5) % 5 = 4. Clamping would give 0 instead. n must be at least 1 on both paths,
    // which callers ensure by leaving early on empty lists.
    if (wrap) return static_cast<std::int32_t>(((value % n) + n) % n);
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(value, 0, n - 1));
}

const Page* scene_page_of(const MenuSet::PageRef& ref) {
    if (!ref.scene || ref.page < 0 || static_cast<std::size_t>(ref.page) >= ref.scene->file.pages.size()) return nullptr;
    return &ref.scene->file.pages[static_cast<std::size_t>(ref.page)];
}

std::int32_t find_layer(const Page& page, const std::string& name) {
    // An item with an empty layer text wants no layer, so it must not match a layer that happens
    // to be nameless.
    if (name.empty()) return -1;
    for (std::size_t i = 0; i < page.layers.size(); ++i)
        if (page.layers[i].name == name) return static_cast<std::int32_t>(i);
    return -1;
}

// The first text of that name in the first "defaultLayer" that has one.
const Element* default_text(const Page& page, std::string_view name) {
    for (const Layer& layer : page.layers) {
        if (layer.name != "defaultLayer") continue;
        for (const Element& e : layer.alt_elements)
            if (e.name == name) return &e;
    }
    return nullptr;
}

// All four edges count as inside, so two touching boxes both contain their shared edge; hit_test
// settles that by its search order.
bool contains(const MenuRect& r, float x, float y) { return x >= r.x && x <= r.x + r.w && y >= r.y && y <= r.y + r.h; }

} // namespace

// Only the address is kept, so the set must outlive the controller.
MenuController::MenuController(const MenuSet& menu_set) : set(&menu_set) {}

void MenuController::sound(std::string name) { sounds.push_back(std::move(name)); }

void MenuController::emit(MenuEvent::Kind kind, std::string command, std::string item, std::int32_t index) {
    // The event takes the name of the level on top at this moment. Emit before popping or clearing
    // levels if the event belongs to the page being left, and after the push if it belongs to the
    // new one.
    events.push_back(MenuEvent{kind, std::move(command), page_name(), std::move(item), index});
}

// Makes the level completely before touching the stack, then pushes it and blocks input for a
// short while. A page that cannot be drawn is still pushed, with no items, so confirm and cancel
// on it take the empty-page path of handle_input.
void MenuController::build(const std::string& name, const std::string& from, bool as_popup) {
    Level level;
    level.name = name;
    level.page = set->page(name);
    if (!drawable(level.page)) log_message(LogLevel::Warn, "menu: no such page [%s]", name.c_str());
    const MblPage* flow_page = level.page.flow_page;
    if (flow_page) {
        level.flags = page_flags(*flow_page);
        if (!flow_page->text1.empty()) level.background = set->page(flow_page->text1);
    }
    if (drawable(level.page) && flow_page) {
        const Page& scene_page = level.page.scene->file.pages[static_cast<std::size_t>(level.page.page)];
        for (const MblItem& item : flow_page->items) {
            ItemState state;
            state.item = &item;
            state.element = find_element(scene_page, item.name);
            const std::uint16_t f = item_flags(item);
            // Three things must agree: the name prefix, low flag bits equal to 4, and at least one
            // child. Later code indexes the children by the stored choice and relies on the list
            // not being empty.
            state.choice_list = (starts_with(item.name, "multi") || starts_with(item.name, "free") ||
                                 starts_with(item.name, "concurrent")) &&
                                (f & 0xF) == 4 && !item.children.empty();
            state.horizontal = (f & 0x10) != 0;
            state.wrap = (f & 0x20) != 0;
            for (const MblItem& child : item.children) state.parts.push_back(find_element(scene_page, child.name));
            // Items without a scene element or refused by the filter are dropped, so an index into
            // level.items is not an index into the flow page's items. Focus, events and hit tests
            // all use the filtered index.
            if (!state.element) continue;
            if (filter_hook && !filter_hook(name, item)) continue;
            level.items.push_back(std::move(state));
        }
    }
    const auto count = static_cast<std::int32_t>(level.items.size());
    // The starting focus is the first of these that gives an answer: the index hook, the name
    // hook, the item whose link leads to the page we came from, then item 0.
    std::int32_t f = focus_hook ? focus_hook(name) : -1;
    if (f < 0 && focus_name_hook) {
        const std::string wanted = focus_name_hook(name);
        if (!wanted.empty())
            for (std::int32_t i = 0; i < count; ++i)
                if (level.items[static_cast<std::size_t>(i)].item->name == wanted) {
                    f = i;
                    break;
                }
    }
    if (f < 0 && !from.empty())
        for (std::int32_t i = 0; i < count; ++i)
            if (level.items[static_cast<std::size_t>(i)].item->link == from) {
                f = i;
                break;
            }
    // An index from the hook may exceed the filtered list: 7 with five items becomes 4. With no
    // items the focus is 0, which is not a valid index, so users of it check for an empty list
    // first.
    level.focus = f < 0 ? 0 : std::min(f, std::max(count - 1, 0));
    level.opened_at = ticks;
    // Starting the scroll at the focus makes the page appear already settled instead of sliding
    // from item 0.
    level.scroll = static_cast<float>(level.focus);

    // A normal page replaces the whole stack, and a popup replaces a popup that is already up, so
    // the stack never grows past two levels here.
    if (!as_popup)
        levels.clear();
    else if (levels.size() >= 2)
        levels.pop_back();
    levels.push_back(std::move(level));

    const Level& top = levels.back();
    if (drawable(top.page)) {
        const Page& scene_page = top.page.scene->file.pages[static_cast<std::size_t>(top.page.page)];
        for (const Layer& layer : scene_page.layers) {
            if (layer.name != "defaultLayer") continue;
            for (const Element& text : layer.alt_elements)
                if (text.text && *text.text == "ignore_control") ignore_control = true;
        }
    }
    if (top.flags & 0x0004) {
        intro = true;
        intro_start = ticks;
    }
    refresh_layers(levels.back(), 0);
    // Phase 4 swallows input for ten ticks after a page appears, so the press that opened it
    // cannot also act on it.
    phase = 4;
    phase_ticks = 10;
    emit(MenuEvent::Kind::Opened, "", "", -1);
}

bool MenuController::open(std::string_view name, std::string_view from) {
    // Checked before anything is cleared, so a failed open leaves the current page and phase as
    // they were.
    if (!drawable(set->page(name))) {
        log_message(LogLevel::Warn, "menu: no such page [%.*s]", static_cast<int>(name.size()), name.data());
        return false;
    }
    levels.clear();
    finished = false;
    phase = 0;
    close_count = -1;
    previous_page = std::string(from);
    build(std::string(name), std::string(from), false);
    return true;
}

bool MenuController::popup(std::string_view name) {
    // Refused during any transition: a popup pushed in phase 2 would be cleared again when the
    // closing countdown ends.
    if (levels.empty() || phase != 0 || !drawable(set->page(name))) return false;
    sound("ok");
    build(std::string(name), "", true);
    return true;
}

// Call once per frame with the buttons currently held; presses are found by comparing with the
// previous call, and every duration here is a count of calls.
void MenuController::tick(std::uint16_t buttons) {
    ticks += 1;
    const std::uint16_t prev = held;
    held = buttons;
    for (Level& level : levels) {
        step_layers(level);
        // A pinned level keeps its scroll although the focus moved, so a row does not slide away
        // under the pointer.
        if (!level.pinned) level.scroll = ease_scroll(level.scroll, static_cast<float>(level.focus));
        const Element* window = nullptr;
        float total = 0, shift = 0;
        if (horizontal_row(level, window, row_offsets_, total, shift)) {
            // The first shift is taken over directly; easing starts only from a known position.
            // place_focus clears the flag to get the same jump again.
            if (!level.row_scroll_set) {
                level.row_scroll = shift;
                level.row_scroll_set = true;
            } else if (!level.pinned) {
                level.row_scroll = ease_scroll(level.row_scroll, shift);
            }
        }
    }
    if (phase != 1 && !levels.empty()) {
        Level& top = levels.back();
        // Counts down by a sixtieth and restarts at 0.5, so the blink repeats about every 30
        // ticks. It stands still in phase 1, while the confirm feedback runs.
        top.blink += -0.016666668f;
        if (top.blink < 0) top.blink = 0.5f;
    }
    if (intro && ticks - intro_start >= 30) intro = false;

    const auto pressed = static_cast<std::uint16_t>(buttons & ~prev);
    std::uint16_t d = 0;
    if (pressed & 0x0F0F) {
        d = pressed & 0x0F0F;
        repeat_count = 0;
        repeating = false;
    } else if (buttons & 0x0F0F) {
        const std::int32_t n = repeat_count;
        repeat_count += 1;
        // A new press acts at once and resets the count. If it is held, the first repeat comes 31
        // ticks after the press (n runs from 0 to 30), and further ones every 4 ticks (n from 0 to
        // 3).
        if (n >= (repeating ? 3 : 30)) {
            d = buttons & 0x0F0F;
            repeat_count = 0;
            repeating = true;
        }
    }

    switch (phase) {
    case 1:
        // The countdown waits until the scroll is within 1/32 of the focused item. A pinned level
        // is exempt because its scroll does not move, so the wait might never end.
        if (!levels.empty() && !levels.back().pinned &&
            std::fabs(levels.back().scroll - static_cast<float>(levels.back().focus)) * 32 > 1)
            return;
        if (--phase_ticks <= 0) {
            // The phase is reset before perform, because perform may start a new phase that must
            // not be overwritten.
            phase = 0;
            action_item = -1;
            perform(pending_op, pending_target);
        }
        return;
    case 2:
        close_count += 1;
        if (--phase_ticks <= 0) {
            // The page stays on the stack while it closes. After this there is no level for two
            // ticks, and the accessors return their empty values until build runs in phase 3.
            levels.clear();
            phase = 3;
            phase_ticks = 2;
        }
        return;
    case 3:
        if (--phase_ticks <= 0) {
            close_count = -1;
            phase = 0;
            build(pending_target, pending_from, false);
        }
        return;
    case 4:
        if (--phase_ticks <= 0) phase = 0;
        return;
    default: break;
    }
    if (!levels.empty() && !finished && !ignore_control) handle_input(pressed, d);
}

void MenuController::handle_input(std::uint16_t pressed, std::uint16_t d) {
    Level& top = levels.back();
    bool c = (pressed & 0x10) != 0;
    // Confirm wins when both buttons go down in the same tick, and a held direction in the low
    // four bits suppresses both.
    bool k = (pressed & 0x20) != 0 && !(pressed & 0x10);
    if (held & 0x000F) c = k = false;
    if (top.items.empty()) {
        if (c)
            emit(MenuEvent::Kind::EmptyConfirm, "", "", -1);
        else if (k) {
            if (top.flags & 0x0100)
                cancel(false);
            else
                emit(MenuEvent::Kind::EmptyCancel, "", "", -1);
        }
        return;
    }
    const bool horizontal_page = (top.flags & 0x0001) != 0;
    const ItemState& state = top.items[static_cast<std::size_t>(top.focus)];
    if (state.choice_list && !state.item->children.empty()) {
        // Direction bits 1 and 2 take priority over 4 and 8, so a diagonal such as 1 with 4 counts
        // as 1 and does not move a horizontal list.
        const bool prev_key = state.horizontal ? (d & 7) == 4 : (d & 1) != 0;
        const bool next_key = state.horizontal ? (d & 0xF) == 8 : (d & 2) && !(d & 1);
        if (prev_key || next_key) {
            const std::int32_t old = choice(state.item->name);
            const auto n = static_cast<std::int32_t>(state.item->children.size());
            const std::int32_t value = wrap_or_clamp(std::int64_t{old} + (next_key ? 1 : -1), n, state.wrap);
            // Set even when the choice is already at its end, because move_focus asks whether the
            // player pressed sideways, not whether the value changed.
            if (starts_with(state.item->name, "free") && state.horizontal) free_moved = true;
            if (value != old) {
                set_choice(state.item->name, value);
                sound("select");
                emit(MenuEvent::Kind::Choice, state.item->children[static_cast<std::size_t>(value)].action,
                     state.item->name, value);
            }
            // A list running along the page's own axis consumes the key even if its value did not
            // change, so these keys cannot move the focus off it.
            if (state.horizontal == horizontal_page) return;
        }
    }
    if (!horizontal_page) {
        if (d & 1) {
            move_focus(-1, 1);
            return;
        }
        if (d & 2) {
            move_focus(+1, 2);
            return;
        }
    } else {
        if ((d & 7) == 4) {
            move_focus(-1, 3);
            return;
        }
        if ((d & 0xF) == 8) {
            move_focus(+1, 4);
            return;
        }
    }
    if (c)
        confirm();
    else if (k && (top.flags & 0x0100))
        cancel(false);
}

// Returns false when the focus stays put, as at the end of a page that does not wrap; then there
// is no sound and no layer change. The transition number tells refresh_layers from which side the
// new layer slides in.
bool MenuController::move_focus(std::int32_t delta, std::int32_t transition) {
    if (levels.empty()) return false;
    Level& top = levels.back();
    const auto n = static_cast<std::int32_t>(top.items.size());
    if (n == 0) return false;
    const std::int32_t next = wrap_or_clamp(std::int64_t{top.focus} + delta, n, (top.flags & 0x0002) != 0);
    if (next == top.focus) return false;
    const ItemState& from = top.items[static_cast<std::size_t>(top.focus)];
    const ItemState& to = top.items[static_cast<std::size_t>(next)];
    if (from.choice_list && to.choice_list && starts_with(from.item->name, "free") &&
        starts_with(to.item->name, "free") && !to.item->children.empty()) {
        const auto v = static_cast<std::int32_t>(from.item->children.size());
        const auto w = static_cast<std::int32_t>(to.item->children.size());
        // Moving between two "free" lists carries the row across, unless the player has not moved
        // sideways and the new list is longer; then the new list keeps its own stored choice.
        if (free_moved || v >= w) {
            // Choice 3 gives y = 3 * 28 + 12 = 96 and 96 / 28 truncates to row 3, so the row is
            // kept. A list with fewer than two children uses 223, which gives row 7. The clamp
            // then fits the row to the new list: row 7 in a list of five becomes 4.
            const float y = v < 2 ? 223.0f : static_cast<float>(choice(from.item->name)) * 28 + 12;
            const auto row = static_cast<std::int64_t>(std::trunc(y / 28));
            set_choice(to.item->name, static_cast<std::int32_t>(std::clamp<std::int64_t>(row, 0, w - 1)));
        }
    }
    free_moved = false;
    top.focus = next;
    top.pinned = false;
    top.blink = 0.25f;
    sound("select");
    refresh_layers(top, transition);
    return true;
}

void MenuController::confirm() {
    if (levels.empty()) return;
    Level& top = levels.back();
    const std::int32_t f = top.focus;
    if (f < 0 || f >= static_cast<std::int32_t>(top.items.size())) {
        sound("disable");
        return;
    }
    // For a choice list the chosen child is run instead of the item itself, while the index stays
    // that of the list. The enabled and popup hooks are not asked on this path. A stored choice
    // outside the children does nothing.
    const ItemState& state = top.items[static_cast<std::size_t>(f)];
    if (state.choice_list && !state.item->children.empty()) {
        const std::int32_t e = choice(state.item->name);
        if (e < 0 || e >= static_cast<std::int32_t>(state.item->children.size())) return;
        run_item(state.item->children[static_cast<std::size_t>(e)], f);
        return;
    }
    const MblItem& item = *state.item;
    if (enabled_hook && !enabled_hook(top.name, item)) {
        sound("disable");
        return;
    }
    if (popup_hook) {
        const std::string target = popup_hook(top.name, item);
        if (!target.empty()) {
            action_item = f;
            sound(target == "00cmn/cd_ride_sure" ? "ok" : "disable");
            build(target, "", true);
            return;
        }
    }
    run_item(item, f);
}

// The command event goes out before any page change, so it still carries the name of the page the
// item was on. Flag values above 3 only emit the command.
void MenuController::run_item(const MblItem& item, std::int32_t index) {
    if (!item.action.empty()) emit(MenuEvent::Kind::Command, item.action, item.name, index);
    action_item = index;
    switch (item_flags(item) & 0xF) {
    case 0:
        if (!item.link.empty()) start_feedback(Op::Open, item.link);
        break;
    case 1:
        if (!item.link.empty()) start_feedback(Op::Popup, item.link);
        break;
    case 2: start_feedback(Op::Finish, ""); break;
    case 3: start_feedback(Op::Back, ""); break;
    default: break;
    }
}

// With no feedback style the operation happens within this call. Otherwise it is parked in
// pending_op and pending_target, and tick performs it after 26 ticks for style 0x40 or 30 for the
// others, once the scroll has settled.
void MenuController::start_feedback(Op op, const std::string& target) {
    feedback_style = levels.empty() ? 0 : static_cast<std::uint16_t>(levels.back().flags & 0xC0);
    sound(feedback_style != 0 ? "next" : "ok");
    pending_op = op;
    pending_target = target;
    phase_ticks = feedback_style == 0 ? 0 : feedback_style == 0x40 ? 26 : 30;
    if (feedback_style != 0) {
        phase = 1;
        return;
    }
    if (op == Op::Popup)
        build(target, "", true);
    else if (op == Op::Back)
        cancel(true);
    else
        perform(op, target);
}

// Callers must fill pending_target and pending_from first: the levels are cleared here or in phase
// 2, and build reads both values afterwards. With flag 0x0008 the next page is built on the 18th
// tick (16 closing, 2 empty), without it on the 2nd.
void MenuController::leave_page() {
    if (!levels.empty() && (levels.back().flags & 0x0008)) {
        phase = 2;
        phase_ticks = 16;
        close_count = 0;
    } else {
        levels.clear();
        phase = 3;
        phase_ticks = 2;
    }
}

void MenuController::perform(Op op, const std::string& target) {
    switch (op) {
    case Op::Open: {
        previous_page = levels.empty() ? std::string() : levels.front().name;
        // The bottom level's name is remembered twice: previous_page is where a "return" link
        // leads, and pending_from lets the next page focus the item that links back here.
        pending_from = previous_page;
        const std::string copy = target;
        pending_target = copy;
        pending_op = Op::Open;
        leave_page();
        break;
    }
    case Op::Popup: build(target, "", true); break;
    case Op::Finish: {
        finished = true;
        const ItemState* state = focused();
        emit(MenuEvent::Kind::Finish, state ? state->item->action : "", state ? state->item->name : "", focus());
        break;
    }
    case Op::Back: cancel(true); break;
    case Op::None: break;
    }
}

// A popup is simply removed, and the page below reappears with its focus intact. On the last level
// the page's own back link is followed, and without one the menu finishes with an Exit event.
void MenuController::cancel(bool silent) {
    if (levels.size() >= 2) {
        if (!silent) sound("return");
        levels.pop_back();
        return;
    }
    if (levels.empty()) return;
    const MblPage* flow_page = levels.front().page.flow_page;
    std::string back = flow_page ? flow_page->text2 : std::string();
    const std::string cancel_command = flow_page ? flow_page->text3 : std::string();
    // "exit" counts as a page only if the set can draw one of that name; otherwise it falls
    // through to the Exit event below.
    if (back == "exit" && !drawable(set->page("exit"))) back.clear();
    if (!back.empty()) {
        if (!silent) sound("cancel");
        std::string target = back;
        if (back == "return") target = previous_page.empty() ? back : previous_page;
        pending_from = levels.front().name;
        // Must come before leave_page, which may clear the levels at once and leave the event
        // without a page name.
        if (!cancel_command.empty()) emit(MenuEvent::Kind::CancelCommand, cancel_command, "", -1);
        pending_target = target;
        pending_op = Op::Back;
        leave_page();
        return;
    }
    if (!silent) sound("return");
    finished = true;
    if (!cancel_command.empty()) emit(MenuEvent::Kind::CancelCommand, cancel_command, "", -1);
    emit(MenuEvent::Kind::Exit, cancel_command, "", -1);
}

// Jumps without easing: the vertical scroll is set here, and the row position is taken afresh on
// the next tick. Transition 0 also swaps the layers without a slide. The index must be valid for
// the level.
void MenuController::place_focus(Level& level, std::int32_t index) {
    level.focus = index;
    level.scroll = static_cast<float>(index);
    level.row_scroll_set = false;
    level.pinned = false;
    level.blink = 0.25f;
    refresh_layers(level, 0);
}

void MenuController::set_focus(std::int32_t index) {
    if (levels.empty()) return;
    Level& top = levels.back();
    if (index < 0 || index >= static_cast<std::int32_t>(top.items.size()) || index == top.focus) return;
    place_focus(top, index);
}

bool MenuController::set_focus(std::string_view name) {
    if (levels.empty()) return false;
    Level& top = levels.back();
    for (std::size_t i = 0; i < top.items.size(); ++i)
        if (top.items[i].item->name == name) {
            set_focus(static_cast<std::int32_t>(i));
            // True means the name was found, even if that item already had the focus and nothing
            // changed.
            return true;
        }
    return false;
}

std::string MenuController::choice_key(std::string_view page_name, std::string_view item_name) {
    std::string key(page_name);
    // The separator keeps pairs apart that would otherwise join to the same text, such as "ab"
    // with "c" and "a" with "bc".
    key.push_back('\x1F');
    key.append(item_name);
    return key;
}

std::int32_t MenuController::choice(std::string_view item_name) const {
    const auto it = choices.find(choice_key(page_name(), item_name));
    // A choice never stored reads as 0. The map is separate from the levels, so a choice survives
    // leaving its page and returning to it.
    return it == choices.end() ? 0 : it->second;
}

void MenuController::set_choice(std::string_view item_name, std::int32_t value) {
    choices[choice_key(page_name(), item_name)] = value;
}

bool MenuController::item_enabled(std::int32_t index) const {
    const auto& list = items();
    if (index < 0 || index >= static_cast<std::int32_t>(list.size())) return false;
    if (enabled_hook) return enabled_hook(levels.back().name, *list[static_cast<std::size_t>(index)].item);
    return true;
}

// Brings the layer instances in line with the focused item. Each of the two slots shows at most
// one living layer: the item's text2 in slot 0 and its text1 in slot 1. Only slot 1 slides.
void MenuController::refresh_layers(Level& level, std::int32_t transition) {
    const Page* page = scene_page_of(level.page);
    if (!page) return;
    std::int32_t wanted[2] = {-1, -1};
    if (!level.items.empty()) {
        const MblItem& item = *level.items[static_cast<std::size_t>(level.focus)].item;
        wanted[0] = find_layer(*page, item.text2);
        wanted[1] = find_layer(*page, item.text1);
    }
    std::array<float, 2> offset{0, 0};
    switch (transition) {
    case 1: offset = {0, 448}; break;
    case 2: offset = {0, -448}; break;
    case 3: offset = {-640, 0}; break;
    case 4: offset = {640, 0}; break;
    default: transition = 0; break;
    }
    for (std::uint8_t slot = 0; slot < 2; ++slot) {
        const std::int32_t index = wanted[slot];
        bool shown = false;
        for (LayerInst& inst : level.layers) {
            if (inst.dying || inst.slot != slot) continue;
            if (inst.layer == index) {
                shown = true;
                continue;
            }
            inst.dying = true;
            inst.died = ticks;
            if (slot == 1 && transition != 0) {
                // The old layer leaves towards the side opposite to where the new one enters. With
                // transition 1 the new layer starts at y = 448 while the old one heads for y =
                // -448.
                inst.target = {-offset[0], -offset[1]};
                inst.frames = 31;
            }
        }
        // A wanted layer that is already showing keeps its birth tick, so its fade does not
        // restart when two neighbouring items share it.
        if (index == -1 || shown) continue;
        LayerInst inst;
        inst.layer = index;
        inst.born = ticks;
        inst.slot = slot;
        if (slot == 1 && transition != 0) {
            inst.pos = offset;
            inst.frames = 31;
        }
        level.layers.push_back(inst);
    }
    if (transition == 0)
        std::erase_if(level.layers, [](const LayerInst& inst) { return inst.dying; });
}

void MenuController::step_layers(Level& level) {
    for (LayerInst& inst : level.layers) {
        if (inst.frames <= 0) continue;
        inst.frames -= 1;
        for (int c = 0; c < 2; ++c) {
            // A damped spring in steps of 1/60 second. From position 448 at rest with target 0,
            // the speed becomes -4480, damping halves it to -2240, and the position moves by -37.3
            // to about 410.7. Motion stops when the frames run out.
            inst.vel[c] = inst.vel[c] + (inst.target[c] - inst.pos[c]) * 600 / 60;
            inst.vel[c] = inst.vel[c] + inst.vel[c] * -30 / 60;
            inst.pos[c] = inst.pos[c] + inst.vel[c] / 60;
        }
    }
    // A dying layer is kept for age 8, where dying_alpha still gives 1/9, and removed at age 9,
    // where it would reach zero.
    std::erase_if(level.layers, [this](const LayerInst& inst) { return inst.dying && ticks - inst.died > 8; });
}

bool MenuController::layer_visible(std::size_t index) const {
    if (levels.empty()) return false;
    const Level& top = levels.back();
    const Page* page = scene_page_of(top.page);
    if (!page) return false;
    const Layer& layer = page->layers.at(index);
    const auto it = top.layer_overrides.find(layer.name);
    // An override of 0 hides the layer and a positive one shows it, even for "defaultLayer". A
    // negative value hands the decision back to the rules below.
    if (it != top.layer_overrides.end() && it->second >= 0) return it->second != 0;
    if (layer.name == "defaultLayer") return true;
    for (const LayerInst& inst : top.layers)
        if (!inst.dying && inst.layer == static_cast<std::int32_t>(index)) return true;
    return false;
}

void MenuController::set_layer(const std::string& name, std::int32_t value) {
    if (!levels.empty()) levels.back().layer_overrides[name] = value;
}

float MenuController::fade_alpha(const Element& element, std::uint32_t since) const {
    // Elements without these bits are opaque from the start. The others rise over 24 ticks, so 12
    // ticks after birth the alpha is 0.5.
    if (!(element.value2 & 0x00F0)) return 1;
    return std::min(static_cast<float>(ticks - since) / 24, 1.0f);
}

float MenuController::layer_fade_alpha(std::int32_t layer, const Element& element) const {
    if (levels.empty()) return 1;
    const Level& top = levels.back();
    for (const LayerInst& inst : top.layers)
        if (!inst.dying && inst.layer == layer) return fade_alpha(element, inst.born);
    // A layer without a living instance, such as "defaultLayer", fades from the moment the page
    // opened.
    return fade_alpha(element, top.opened_at);
}

float MenuController::dying_alpha(const Element& element, const LayerInst& instance) const {
    if (!instance.dying) return fade_alpha(element, instance.born);
    if (!(element.value2 & 0x0F00)) return 0;
    // Multiplying by the fade-in avoids a jump when a layer dies before it was fully visible: born
    // 12 ticks ago and dead for 3, it gets 0.5 * (1 - 3/9), about 0.33.
    return fade_alpha(element, instance.born) *
           std::max(1 - static_cast<float>(ticks - instance.died) / 9, 0.0f);
}

const Element* MenuController::find_widget(const Page& page, std::string_view name) {
    return default_text(page, name);
}

const Element* MenuController::scroller_window(const Page& page) {
    if (page.elements.empty()) return nullptr;
    // a stays true if every element lies right of or above the 640 by 448 screen, b if every one
    // lies right of or below it. Elements parked off screen this way are placed through a window
    // text instead of their own coordinates.
    bool a = true, b = true;
    for (const Element& e : page.elements) {
        if (!(e.x >= 640 || e.y + e.height <= 0)) a = false;
        if (!(e.x >= 640 || e.y >= 448)) b = false;
    }
    if (!a && !b) {
        const Element* top = default_text(page, "menu_top");
        if (!top || page.elements.size() < 2) return nullptr;
        // With elements on screen there is a window only if all of them are stacked on one spot;
        // differing positions mean the page is laid out by hand.
        for (const Element& e : page.elements)
            if (e.x != page.elements[0].x || e.y != page.elements[0].y) return nullptr;
        return top;
    }
    if (!a) return default_text(page, "menu");
    for (const char* name : {"menu_difficulty", "menu_license", "menu_top", "menu_car_goods", "menu_dealer", "menu"})
        if (const Element* e = default_text(page, name)) return e;
    return nullptr;
}

// Fills its outputs completely only when it returns true. The sizes go into a shared member buffer
// although the method is const, so calls on one controller must not overlap.
bool MenuController::horizontal_row(const Level& level, const Element*& window, std::vector<float>& offsets,
                                    float& total, float& shift) const {
    const Page* page = scene_page_of(level.page);
    if (!page || !(level.flags & 0x0001) || level.items.empty()) return false;
    window = scroller_window(*page);
    if (!window) return false;
    row_sizes_.clear();
    for (const ItemState& state : level.items) row_sizes_.push_back(state.element ? state.element->width : 0);
    shift = row_layout(row_sizes_, static_cast<float>(level.focus), window->width, offsets, total);
    return true;
}

MenuController::Layout MenuController::layout_of(const Level& level) const {
    Layout layout;
    layout.page = scene_page_of(level.page);
    if (!layout.page) return layout;
    layout.window = scroller_window(*layout.page);
    if (!layout.window) return layout;
    const Element* row_window = nullptr;
    // Leaves the row offsets in row_offsets_, where place_item reads them. Call layout_of for the
    // same level just before placing items, since tick and other calls reuse that buffer.
    layout.row = horizontal_row(level, row_window, row_offsets_, layout.total, layout.shift);
    if (level.items.size() >= 2 && level.items[0].element && level.items[1].element) {
        const float y0 = level.items[0].element->y, y1 = level.items[1].element->y;
        // The spacing of the first two items serves for the whole list. Items stacked on the same
        // y have no spacing of their own, so they get their height plus 8: height 32 gives 40.
        layout.pitch = y0 != y1 ? std::fabs(y0 - y1) : level.items[0].element->height + 8;
    }
    return layout;
}

bool MenuController::place_item(const Level& level, const Layout& layout, std::size_t index, Placed& out) const {
    if (!layout.page || index >= level.items.size()) return false;
    const Element* e = level.items[index].element;
    if (!e) return false;
    out.box = {e->x, e->y, e->width, e->height};
    out.fade = 1;
    const Element* window = layout.window;
    out.clip = window && window->name != "menu_difficulty" ? MenuRect{window->x, window->y, window->width, window->height}
                                                           : MenuRect{0, 0, 640, 448};
    // Without a window the element's own coordinates are final and scrolling has no effect.
    if (!window) return true;
    const float centre = window->y + window->height * 0.5f;
    float c = centre;
    if (layout.row && index < row_offsets_.size()) {
        out.box.x = window->x + (level.row_scroll_set ? level.row_scroll : layout.shift) + row_offsets_[index];
        out.box.y = window->y + (window->height - e->height) * 0.5f;
    } else {
        out.box.x = window->x + (window->width - e->width) * 0.5f;
        // The item at the scroll position sits on the window's centre, and higher indices get
        // smaller y: with scroll 2 and pitch 40, item 3 is centred at centre - 40.
        c = centre - (static_cast<float>(index) - level.scroll) * layout.pitch;
        out.box.y = c - e->height * 0.5f;
    }
    if (window->name == "menu_top" && static_cast<std::int32_t>(index) != level.focus) {
        // Items fade with their distance from the centre: at height 50 the reach is 90, so 45 away
        // gives 0.5 and 90 or more gives 0. In a row c equals centre, so nothing fades.
        const float distance = std::fabs(c - centre), reach = e->height * 1.8f;
        out.fade = distance < reach ? 1 - distance / reach : 0;
    }
    return true;
}

bool MenuController::item_box(std::int32_t index, MenuRect& box, MenuRect* clip) const {
    if (levels.empty() || index < 0) return false;
    const Level& top = levels.back();
    Placed placed;
    if (!place_item(top, layout_of(top), static_cast<std::size_t>(index), placed)) return false;
    box = placed.box;
    if (clip) *clip = placed.clip;
    return true;
}

std::int32_t MenuController::hit_test(float x, float y) const {
    if (levels.empty()) return -1;
    const Level& top = levels.back();
    const Layout layout = layout_of(top);
    // Searched from the last item down, so the highest index wins where boxes overlap. An item
    // scrolled out of the window fails the clip test even if its box contains the point.
    for (std::size_t i = top.items.size(); i-- > 0;) {
        Placed placed;
        if (place_item(top, layout, i, placed) && contains(placed.clip, x, y) && contains(placed.box, x, y))
            return static_cast<std::int32_t>(i);
    }
    return -1;
}

bool MenuController::tap(float x, float y) {
    if (phase != 0 || ignore_control || levels.empty()) return false;
    const std::int32_t i = hit_test(x, y);
    if (i < 0) return false;
    Level& top = levels.back();
    // Tapping an unfocused item only focuses it; a second tap confirms. Returns true when an item
    // was hit.
    if (i == top.focus) {
        confirm();
        return true;
    }
    place_focus(top, i);
    sound("select");
    return true;
}

bool MenuController::hover(float x, float y) {
    if (phase != 0 || ignore_control || levels.empty()) return false;
    Level& top = levels.back();
    const Page* page = scene_page_of(top.page);
    if (!page) return false;
    const bool has_window = scroller_window(*page) != nullptr;
    // In a vertical scrolling list a new focus would scroll another item under the pointer, so
    // hovering is left out there.
    if (!(top.flags & 0x0001) && has_window) return false;
    const std::int32_t i = hit_test(x, y);
    if (i < 0) return false;
    if (i == top.focus) return true;
    top.focus = i;
    // Holds the row still while the pointer picks items; the next move_focus or place_focus
    // releases it.
    if (has_window) top.pinned = true;
    top.blink = 0.25f;
    refresh_layers(top, 0);
    sound("select");
    return true;
}

// The reference points into the level stack, so copy the name if it must outlive a page change.
const std::string& MenuController::page_name() const { return levels.empty() ? kEmpty : levels.back().name; }
MenuSet::PageRef MenuController::page() const { return levels.empty() ? MenuSet::PageRef{} : levels.back().page; }
const std::string& MenuController::page_name_at(std::size_t i) const { return i < levels.size() ? levels[i].name : kEmpty; }
MenuSet::PageRef MenuController::page_at(std::size_t i) const {
    return i < levels.size() ? levels[i].page : MenuSet::PageRef{};
}
const std::vector<MenuController::ItemState>& MenuController::items() const {
    return levels.empty() ? kNoItems : levels.back().items;
}
std::int32_t MenuController::focus() const {
    // A level without items stores focus 0, so it is reported as -1 here; focused() relies on this
    // to avoid indexing an empty list.
    if (levels.empty() || levels.back().items.empty()) return -1;
    return levels.back().focus;
}
const MenuController::ItemState* MenuController::focused() const {
    const std::int32_t f = focus();
    return f < 0 ? nullptr : &levels.back().items[static_cast<std::size_t>(f)];
}

} // namespace torv::menu::flow
