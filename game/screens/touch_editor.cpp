/*
 * Lets the player move, resize, hide and reset the on-screen touch controls of the driving and
 * menu layouts. `config` is the working copy, and rebuild() derives `preview` from it, which hit
 * tests and drawing read. Pointer events step a gesture state that edits `config` through store()
 * and marks it dirty; save() applies and stores it when the last pointer lifts, on leaving or when
 * focus is lost. Rendering also places the panel and lays out its buttons, so a press is tested
 * against the last frame drawn.
 */
#include "game/screens/touch_editor.h"

#include "engine/input/touch_controls.h"
#include "engine/ui/pointer_input.h"
#include "engine/ui/touch_overlay.h"
#include "engine/ui/ui.h"
#include "game/app/app.h"

#include <SDL3/SDL_render.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string_view>
#include <utility>

namespace kelv {

namespace {

using torv::TouchControls;
using torv::TouchLayout;
using torv::TouchPlacement;
using torv::TouchRect;
namespace colors = torv::colors;

constexpr float kPanelW = 344.0f;
constexpr float kPanelH = 82.0f;
// Centres the panel in the 640 by 360 picture: (640 - 344) / 2 = 148 and (360 - 82) / 2 = 139.
constexpr float kCentredX = 148.0f;
constexpr float kCentredY = 139.0f;
// A pointer may stray this far from where it went down and still count as a tap.
constexpr float kTapSlop = 6.0f;
// How near the screen's middle a dragged group's centre must come to be pulled onto it.
constexpr float kSnap = 5.0f;

constexpr std::pair<std::string_view, std::string_view> kNames[] = {
    {"drive.gas", "Gas pedal"},  {"drive.brake", "Brake pedal"},   {"drive.up", "Shift up"},
    {"drive.down", "Shift down"}, {"drive.handbrake", "Handbrake"}, {"drive.reverse", "Reverse"},
    {"drive.pause", "Pause"},     {"drive.camera", "Camera"},       {"drive.steer", "Steering"},
    {"menu.dpad", "D-pad"},       {"menu.buttons", "Face buttons"}, {"menu.l1", "L1"},
    {"menu.r1", "R1"},            {"menu.select", "Select"},        {"menu.start", "Start"},
    {"drive.music", "Song buttons"},
};

// A group without an entry is shown by its own key. That result views the caller's text, so it
// lasts no longer than `name` does.
std::string_view control_name(std::string_view name) {
    for (const auto& [group, shown] : kNames)
        if (group == name) return shown;
    return name;
}

// Sizes move on 0.05 steps within 0.5 .. 2.0; halves round away from zero.
float step_size(float size) {
    // Clamping would let a NaN through, so it is replaced first. As an example, 1.03 * 20 = 20.6
    // rounds to 21 and gives 1.05.
    if (!std::isfinite(size)) size = 1.0f;
    return std::clamp(std::round(size * 20.0f) / 20.0f, 0.5f, 2.0f);
}

std::string_view hint_text(bool large) {
    return large ? "Tap a control to edit it. Drag to move, pinch to resize."
                 : "Click a control to edit it. Drag to move, scroll to resize.";
}

// The shared area of two boxes; 0 when they are apart or only touch at an edge.
float overlap(const TouchRect& a, float x, float y, float w, float h) {
    const float ow = std::min(a.x + a.w, x + w) - std::max(a.x, x);
    const float oh = std::min(a.y + a.h, y + h) - std::max(a.y, y);
    return ow > 0.0f && oh > 0.0f ? ow * oh : 0.0f;
}

class TouchEditorScreen final : public Screen {
public:
    // Presses are remembered by these ids and not by a pointer to a button, since the button list
    // is rebuilt with each frame.
    enum Button : std::int32_t {
        Driving = 0, Menus = 1, ResetLayout = 2, Done = 3, Smaller = 4, Larger = 5, HideShow = 6, ResetGroup = 7,
    };
    // Press turns into MoveGroup once the pointer passes the tap slop, and a second pointer turns
    // either into Pinch when a group is selected. Ignore swallows further movement until the last
    // pointer is up.
    enum class Gesture : std::uint8_t { NoGesture = 0, Press, MoveGroup, Pinch, PanelButton, PanelDrag, Ignore };

    struct PanelButton {
        float x = 0, y = 0, w = 0, h = 32;
        Button id = Driving;
        std::string label;
        bool primary = false;
    };
    struct Pointer {
        std::uint64_t id = 0;
        float x = 0, y = 0;
    };
    struct Panel {
        float x = kCentredX, y = kCentredY, w = kPanelW, h = kPanelH;
    };

    ~TouchEditorScreen() override = default;

    void update(App& app, double) override {
        first_use(app);
        const std::uint32_t pressed = app.menu_input().pressed;
        if (pressed & torv::pad_bit(torv::PadButton::Triangle)) {
            leave(app);
        } else if (pressed & (torv::pad_bit(torv::PadButton::L1) | torv::pad_bit(torv::PadButton::R1))) {
            // With two layouts, L1 and R1 do the same. The selection names a group of the layout
            // being left, so it goes too.
            layout = layout == TouchLayout::Drive ? TouchLayout::Menu : TouchLayout::Drive;
            selected.clear();
            rebuild();
        }
    }

    void render(App& app, torv::Ui& ui) override;
    void on_event(App& app, const SDL_Event& event) override;
    // The controls on show are the preview's own, drawn by render().
    torv::TouchLayout touch_layout() const override { return TouchLayout::None; }

    TouchEditorView view() const {
        TouchEditorView v;
        v.layout = layout;
        v.selected = selected;
        v.snapped = snapped;
        v.panel_shown = panel_shown;
        v.panel = SDL_FRect{panel.x, panel.y, panel.w, panel.h};
        for (const PanelButton& b : buttons) v.buttons.push_back({b.label, SDL_FRect{b.x, b.y, b.w, b.h}, b.primary});
        v.hint = hint_shown;
        // `screen` holds left, top, right and bottom edges, turned here into a position and a
        // size.
        v.screen = SDL_FRect{preview.screen[0], preview.screen[1], preview.screen[2] - preview.screen[0],
                             preview.screen[3] - preview.screen[1]};
        for (const TouchControls::Widget& w : preview.widgets) {
            // Several widgets can share a group key; the first one enters the bounds of the whole
            // group, and widgets without a key are left out.
            if (w.key.empty() || v.groups.count(w.key)) continue;
            const TouchRect b = preview.group_bounds(w.key);
            v.groups.emplace(std::string(w.key), SDL_FRect{b.x, b.y, b.w, b.h});
        }
        return v;
    }

private:
    // Called from update, events and render, because any of them may be the first to run.
    void first_use(App& app) {
        if (initialized) return;
        config = app.touch().controls.config;
        // Placements the shell made for the screen in use (not the player's) stay unsaved.
        for (const std::string_view name : torv::kTouchGroupNames) {
            const TouchPlacement p = config.placement(name);
            // A placement that differs from the default but has no saved setting is not the
            // player's; it is noted with its value so save() can recognise it.
            if (!p.is_default() && !app.settings().get("touch", name)) shell_placed.emplace_back(name, p);
        }
        initialized = true;
        rebuild();
    }

    // Must follow each change to `config` or `layout`. The preview is forced on and given an
    // opacity of at least 0.6 so the controls can be seen while editing; `config` keeps the
    // player's own values.
    void rebuild() {
        torv::TouchConfig shown = config;
        shown.mode = torv::TouchMode::On;
        // Written as a negation so that a NaN opacity is raised as well.
        if (!(shown.opacity >= 0.6f)) shown.opacity = 0.6f;
        preview.configure(shown);
        preview.set_layout(layout);
    }

    void save(App& app) {
        dirty = false;
        torv::TouchOverlay& overlay = app.touch();
        // The running overlay takes the full configuration, shell placements included; only the
        // stored copy below has them removed.
        overlay.controls.configure(config);
        torv::TouchConfig stored = config;
        // Compared by value: a group the player has since moved no longer equals the shell's
        // placement and is saved like the others.
        for (const auto& [name, p] : shell_placed)
            if (stored.placement(name) == p) stored.set_placement(name, TouchPlacement{});
        stored.save(app.settings());
        app.save_config();
    }

    void leave(App& app) {
        // Triangle and Done can both come here before the screen is gone; a second pop would close
        // the screen beneath.
        if (leaving) return;
        leaving = true;
        if (dirty) save(app);
        app.pop();
    }

    // Needs a selection, and does not mark the change as unsaved: callers set `dirty` or save at
    // once.
    void store(const TouchPlacement& p) {
        config.set_placement(selected, p);
        rebuild();
    }

    void resize_selected(float delta) {
        TouchPlacement p = config.placement(selected);
        p.size = step_size(p.size + delta);
        store(p);
    }

    void pointer_down(App& app, std::uint64_t id, float x, float y);
    void pointer_move(std::uint64_t id, float x, float y);
    void pointer_up(App& app, std::uint64_t id, float x, float y);
    void run_button(App& app, Button id);
    void place_panel();
    void layout_panel();
    void draw_scene(torv::Ui& ui, float dx, float dy) const;
    void draw_hidden(torv::Ui& ui, float dx, float dy) const;
    void draw_selection(torv::Ui& ui, float dx, float dy) const;
    void draw_panel(torv::Ui& ui, float dx, float dy);

    const PanelButton* button_at(float x, float y) const {
        for (const PanelButton& b : buttons)
            if (x >= b.x && x < b.x + b.w && y >= b.y && y < b.y + b.h) return &b;
        return nullptr;
    }
    bool in_panel(float x, float y) const {
        return x >= panel.x && x < panel.x + panel.w && y >= panel.y && y < panel.y + panel.h;
    }

    torv::TouchConfig config;
    TouchControls preview;
    TouchLayout layout = TouchLayout::Drive;
    bool initialized = false;
    bool dirty = false;
    bool leaving = false;
    std::string selected;
    std::string pressed_group;
    // In order of arrival. A pinch measures between the first two, so later pointers must stay
    // behind them.
    std::vector<Pointer> pointers;
    Gesture gesture = Gesture::NoGesture;
    Button pressed_button = Driving;
    float press_x = 0, press_y = 0;
    // Added to the pointer's position during a drag: the way to the group's centre, or to the
    // panel's top left corner, so that neither jumps when grabbed.
    float grab_x = 0, grab_y = 0;
    float pinch_distance = 8.0f;
    float pinch_size = 1.0f;
    bool snapped = false;
    std::vector<PanelButton> buttons;
    Panel panel;
    bool panel_shown = true;
    // Once the player has dragged the panel, the automatic placement stays off for as long as this
    // screen lives.
    bool panel_moved = false;
    std::vector<std::pair<std::string_view, TouchPlacement>> shell_placed;
    // The hint line of the last frame, empty with a selection.
    std::string hint_shown;
};

void TouchEditorScreen::on_event(App& app, const SDL_Event& e) {
    first_use(app);
    switch (e.type) {
    case SDL_EVENT_WILL_ENTER_BACKGROUND:
    case SDL_EVENT_DID_ENTER_BACKGROUND:
    case SDL_EVENT_WINDOW_FOCUS_LOST:
        // The releases of these pointers may never arrive, and a pointer left in the list would
        // turn the next touch into a pinch. Edits are saved now because the program may not come
        // back from the background.
        pointers.clear();
        gesture = Gesture::NoGesture;
        snapped = false;
        if (dirty) save(app);
        return;
    case SDL_EVENT_MOUSE_WHEEL: {
        std::string name = preview.key_at(e.wheel.mouse_x, e.wheel.mouse_y);
        // Over a control the wheel selects it; over empty space it resizes the group already
        // selected.
        if (!name.empty()) selected = std::move(name);
        if (selected.empty() || e.wheel.y == 0.0f || !std::isfinite(e.wheel.y)) return;
        float direction = e.wheel.y > 0.0f ? 1.0f : -1.0f;
        // SDL reports the opposite sign when the system flips the wheel; turning it back keeps one
        // direction for growing.
        if (e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED) direction = -direction;
        resize_selected(0.05f * direction);
        // No release follows a wheel step, so there is no later moment at which it would be saved.
        save(app);
        return;
    }
    default: break;
    }
    const torv::PointerEvent p = torv::pointer_event(e);
    // A NaN kept as a position or a grab offset would spread into the placements.
    if (!std::isfinite(p.x) || !std::isfinite(p.y)) return;
    switch (p.kind) {
    case 1: pointer_down(app, p.pointer, p.x, p.y); break;
    case 2: pointer_move(p.pointer, p.x, p.y); break;
    case 3: pointer_up(app, p.pointer, p.x, p.y); break;
    default: break;
    }
}

void TouchEditorScreen::pointer_down(App&, std::uint64_t id, float x, float y) {
    // An id that goes down again without a release replaces its old entry instead of counting as a
    // second finger.
    std::erase_if(pointers, [id](const Pointer& p) { return p.id == id; });
    pointers.push_back({id, x, y});
    if (pointers.size() == 2) {
        // A pinch needs a selected group and a first pointer that is not on the panel; any other
        // pair of pointers is ignored.
        if (!selected.empty() &&
            (gesture == Gesture::NoGesture || gesture == Gesture::Press || gesture == Gesture::MoveGroup)) {
            gesture = Gesture::Pinch;
            // At least 8 units, since later distances are divided by it and fingers close together
            // would make the size leap.
            pinch_distance = std::max(std::hypot(pointers[0].x - pointers[1].x, pointers[0].y - pointers[1].y), 8.0f);
            pinch_size = config.placement(selected).size;
        } else {
            gesture = Gesture::Ignore;
        }
        return;
    }
    if (pointers.size() > 2) {
        // A third finger does not disturb a running pinch, which reads only the first two.
        if (gesture != Gesture::Pinch) gesture = Gesture::Ignore;
        return;
    }
    press_x = x;
    press_y = y;
    // The panel is drawn over the controls, so it is tested before them, and its buttons before
    // the panel they lie in.
    if (panel_shown) {
        if (const PanelButton* b = button_at(x, y)) {
            gesture = Gesture::PanelButton;
            pressed_button = b->id;
            return;
        }
        if (in_panel(x, y)) {
            gesture = Gesture::PanelDrag;
            grab_x = panel.x - x;
            grab_y = panel.y - y;
            return;
        }
    }
    gesture = Gesture::Press;
    pressed_group = preview.key_at(x, y);
    // Empty space keeps the selection for now; pointer_up clears it, so a second finger can still
    // land and pinch the selected group.
    if (pressed_group.empty()) return;
    selected = pressed_group;
    const TouchRect b = preview.group_bounds(selected);
    grab_x = b.x + b.w / 2.0f - x;
    grab_y = b.y + b.h / 2.0f - y;
}

void TouchEditorScreen::pointer_move(std::uint64_t id, float x, float y) {
    auto it = std::find_if(pointers.begin(), pointers.end(), [id](const Pointer& p) { return p.id == id; });
    // A mouse moving without a button held has no entry here and changes nothing.
    if (it == pointers.end()) return;
    it->x = x;
    it->y = y;
    if (gesture == Gesture::Pinch && pointers.size() >= 2) {
        const float distance = std::hypot(pointers[0].x - pointers[1].x, pointers[0].y - pointers[1].y);
        // Taken from the size at the start of the pinch, so rounding does not add up: from 100
        // units at size 1.0, a spread of 130 gives 1.3.
        const float size = step_size(pinch_size * distance / pinch_distance);
        if (selected.empty() || size == config.placement(selected).size) return;
        TouchPlacement p = config.placement(selected);
        p.size = size;
        store(p);
        dirty = true;
        return;
    }
    // When one finger of a pinch lifts, the other does not begin a drag; it has to lift as well.
    if (pointers.size() != 1) return;
    if (gesture == Gesture::Press) {
        if (pressed_group.empty() || std::hypot(x - press_x, y - press_y) <= kTapSlop) return;
        // Falls into the branch below, so the group follows from this same event on.
        gesture = Gesture::MoveGroup;
    }
    if (gesture == Gesture::MoveGroup) {
        float tx = x + grab_x;
        const float ty = y + grab_y;
        const float middle = (preview.screen[0] + preview.screen[2]) / 2.0f;
        // Only the horizontal centre snaps. The grab offset is untouched, so the group lets go as
        // soon as the pointer leads it more than 5 units from the middle.
        snapped = std::fabs(tx - middle) <= kSnap;
        if (snapped) tx = middle;
        const TouchPlacement p = preview.placement_at(selected, tx, ty);
        if (p != config.placement(selected)) {
            store(p);
            dirty = true;
        }
    } else if (gesture == Gesture::PanelDrag) {
        // The slop guards only the first drag; a panel moved before follows at once. place_panel()
        // brings it back inside the screen on the next frame.
        if (!panel_moved && std::hypot(x - press_x, y - press_y) <= kTapSlop) return;
        panel_moved = true;
        panel.x = x + grab_x;
        panel.y = y + grab_y;
    }
}

void TouchEditorScreen::pointer_up(App& app, std::uint64_t id, float x, float y) {
    std::erase_if(pointers, [id](const Pointer& p) { return p.id == id; });
    // Taps, buttons and saving wait for the last pointer, so a gesture of several fingers is saved
    // once.
    if (!pointers.empty()) return;
    const Gesture was = gesture;
    gesture = Gesture::NoGesture;
    snapped = false;
    if (was == Gesture::Press && pressed_group.empty()) {
        selected.clear();
    } else if (was == Gesture::PanelButton && panel_shown) {
        const PanelButton* b = button_at(x, y);
        // The release must be on the button that was pressed; sliding off cancels it. Done saves
        // in leave(), which clears `dirty`, so the save below does not run twice.
        if (b && b->id == pressed_button) run_button(app, b->id);
    }
    if (dirty) save(app);
}

void TouchEditorScreen::run_button(App& app, Button id) {
    switch (id) {
    case Driving:
    case Menus: {
        const TouchLayout want = id == Driving ? TouchLayout::Drive : TouchLayout::Menu;
        if (layout != want) {
            layout = want;
            selected.clear();
            rebuild();
        }
        return;
    }
    case ResetLayout:
        // Resets the layout on show and leaves the placements of the other one alone.
        config.reset_placements(layout);
        rebuild();
        dirty = true;
        return;
    case Done: leave(app); return;
    default: break;
    }
    // The remaining buttons edit the selected group's placement and have nothing to act on without
    // one.
    if (selected.empty()) return;
    TouchPlacement p = config.placement(selected);
    switch (id) {
    case Smaller: p.size = step_size(p.size - 0.1f); break;
    case Larger: p.size = step_size(p.size + 0.1f); break;
    case HideShow:
        // Two flags override the default, and each is set only where the default says the
        // opposite. Showing a group hidden by default sets `shown`; hiding it again clears both,
        // which leaves its visibility at the default.
        if (config.hidden(selected)) {
            p.hidden = false;
            p.shown = config.default_hidden(selected);
        } else {
            p.hidden = !config.default_hidden(selected);
            p.shown = false;
        }
        break;
    // Drops the size and the hide or show choice as well as the position.
    case ResetGroup: p = TouchPlacement{}; break;
    default: return;
    }
    store(p);
    dirty = true;
}

void TouchEditorScreen::place_panel() {
    const float left = preview.screen[0], top = preview.screen[1];
    const float right = preview.screen[2], bottom = preview.screen[3];
    if (panel_moved) {
        const float lo_x = left + 6.0f, lo_y = top + 6.0f;
        // std::clamp needs its low bound not above the high one, which a screen narrower than the
        // panel would break.
        const float hi_x = std::max(lo_x, right - 6.0f - kPanelW);
        const float hi_y = std::max(lo_y, bottom - 6.0f - kPanelH);
        panel.x = std::isfinite(panel.x) ? std::clamp(panel.x, lo_x, hi_x) : lo_x;
        panel.y = std::isfinite(panel.y) ? std::clamp(panel.y, lo_y, hi_y) : lo_y;
        return;
    }
    struct Grouped {
        TouchRect bounds;
        float weight;
    };
    std::vector<Grouped> grouped;
    for (const TouchControls::Widget& w : preview.widgets) {
        if (w.key.empty()) continue;
        // Entered once per widget with the bounds of the whole group, so a group of two widgets
        // weighs double. The selected group counts four times as much, to stay visible while
        // edited.
        grouped.push_back({preview.group_bounds(w.key), w.key == selected ? 4.0f : 1.0f});
    }
    // The covered area, with 4 units of margin around the panel. Covering more than half of a
    // group adds a million, so a spot that does so loses to nearly any that does not.
    auto cost = [&](float x, float y) {
        double c = 0.0;
        for (const Grouped& g : grouped) {
            const float o = overlap(g.bounds, x - 4.0f, y - 4.0f, kPanelW + 8.0f, kPanelH + 8.0f);
            c += static_cast<double>(o) * g.weight;
            if (o > 0.5f * g.bounds.w * g.bounds.h) c += 1'000'000.0;
        }
        return c;
    };
    auto distance = [](float x, float y) { return std::hypot(x - kCentredX, y - kCentredY); };
    float best_x = kCentredX, best_y = kCentredY;
    double best = cost(best_x, best_y);
    // Tries a grid of 4 units that keeps a margin of at least 6 in the 640 by 360 picture: 290 +
    // 344 = 634 and 270 + 82 = 352.
    for (float y = 6.0f; y <= 270.0f; y += 4.0f) {
        for (float x = 6.0f; x <= 290.0f; x += 4.0f) {
            const double c = cost(x, y);
            // Costs within 0.5 count as equal, and the spot nearer the centre then wins.
            if (c < best - 0.5 || (std::fabs(c - best) <= 0.5 && distance(x, y) < distance(best_x, best_y))) {
                best = c;
                best_x = x;
                best_y = y;
            }
        }
    }
    panel.x = best_x;
    panel.y = best_y;
}

void TouchEditorScreen::layout_panel() {
    buttons.clear();
    const float top = panel.y + 6.0f;
    auto add = [&](float x, float y, float w, Button id, std::string label, bool primary) {
        buttons.push_back({x, y, w, 32.0f, id, std::move(label), primary});
    };
    add(panel.x + 6.0f, top, 66.0f, Driving, "Driving", layout == TouchLayout::Drive);
    add(panel.x + 76.0f, top, 66.0f, Menus, "Menus", layout == TouchLayout::Menu);
    const float right = panel.x + kPanelW - 6.0f;
    add(right - 56.0f, top, 56.0f, Done, "Done", false);
    add(right - 56.0f - 4.0f - 90.0f, top, 90.0f, ResetLayout, "Reset layout", false);
    if (selected.empty()) return;
    // The second row is laid from the right edge leftwards, so `x` steps down by a gap of 4 and
    // the next button's width.
    const float second = panel.y + 44.0f;
    float x = right - 50.0f;
    add(x, second, 50.0f, ResetGroup, "Reset", false);
    x -= 4.0f + 50.0f;
    add(x, second, 50.0f, HideShow, config.hidden(selected) ? "Show" : "Hide", false);
    x -= 4.0f + 30.0f;
    add(x, second, 30.0f, Larger, "+", false);
    // The extra 46 and the gap of 4 leave 50 units between "-" and "+", from 150 to 200 in the
    // panel, where draw_panel() writes the size.
    x -= 4.0f + 46.0f + 30.0f;
    add(x, second, 30.0f, Smaller, "-", false);
}

void TouchEditorScreen::render(App& app, torv::Ui& ui) {
    first_use(app);
    // `dx` and `dy` shift what is drawn only. The preview, the panel and the hit tests stay in
    // unshifted coordinates, so each draw call adds the offset itself.
    app.touch().draw_whole_window(ui, preview, [&](float dx, float dy) {
        draw_scene(ui, dx, dy);
        torv::draw_touch_controls(ui, preview, dx, dy);
        draw_hidden(ui, dx, dy);
        draw_selection(ui, dx, dy);
        // Hidden while a group is moved or pinched, so it does not cover the control. Set before
        // the drawing, as draw_panel() and pointer_down() both go by it.
        panel_shown = gesture != Gesture::MoveGroup && gesture != Gesture::Pinch;
        place_panel();
        layout_panel();
        draw_panel(ui, dx, dy);
    });
    hint_shown.clear();
    if (selected.empty()) hint_shown = hint_text(ui.large);
}

void TouchEditorScreen::draw_scene(torv::Ui& ui, float dx, float dy) const {
    const float left = preview.screen[0], top = preview.screen[1];
    const float right = preview.screen[2], bottom = preview.screen[3];
    const float horizon = 162.0f;
    ui.fill(left + dx, top + dy, right - left, horizon - top, torv::rgba(46, 62, 84, 255));
    ui.fill(left + dx, horizon + dy, right - left, bottom - horizon, torv::rgba(42, 50, 40, 255));
    // The road widens from 8 units at the horizon; with the bottom at 360, half is 0.95 * 198 =
    // 188.1.
    const float half = 0.95f * (bottom - horizon);
    const SDL_FColor road{0.2f, 0.21f, 0.23f, 1.0f};
    const SDL_Vertex v[4] = {{{320.0f - 4.0f + dx, horizon + dy}, road, {0, 0}},
                             {{320.0f + 4.0f + dx, horizon + dy}, road, {0, 0}},
                             {{320.0f + half + dx, bottom + dy}, road, {0, 0}},
                             {{320.0f - half + dx, bottom + dy}, road, {0, 0}}};
    const int index[6] = {0, 1, 2, 0, 2, 3};
    SDL_RenderGeometry(ui.renderer, nullptr, v, 4, index, 6);
    ui.frame(dx, dy, 640.0f, 360.0f, torv::rgba(255, 255, 255, 36));
    if (config.steering == torv::TouchSteering::Drag) {
        for (const TouchControls::Widget& w : preview.widgets)
            if (w.kind == TouchControls::Kind::SteerZone && !w.hidden)
                ui.fill(w.x + dx, w.y + dy, w.w, w.h, torv::rgba(255, 255, 255, 12));
    }
    if (snapped) {
        const float middle = (left + right) / 2.0f;
        // Keeps the accent's three colour bytes and puts 128, about half, into the alpha byte.
        ui.fill(middle - 0.5f + dx, top + dy, 1.0f, bottom - top, (colors::kAccent & 0x00FFFFFFu) | (128u << 24));
    }
}

void TouchEditorScreen::draw_hidden(torv::Ui& ui, float dx, float dy) const {
    std::vector<std::string_view> groups;
    for (const TouchControls::Widget& w : preview.widgets) {
        if (!w.hidden) continue;
        float x = w.x, y = w.y, width = w.w, height = w.h, radius = 6.0f;
        // A round widget stores its centre and, in `w`, its radius, so the box is worked out from
        // these.
        if (w.round) {
            x = w.x - w.w;
            y = w.y - w.w;
            width = height = 2.0f * w.w;
            radius = w.w;
        }
        ui.fill_round(x + dx, y + dy, width, height, radius, torv::rgba(0, 0, 0, 50));
        ui.frame_round(x + dx, y + dy, width, height, radius, 1.0f, torv::rgba(255, 255, 255, 70));
        // Gathers each key once, so a group of several hidden widgets gets one label.
        if (!w.key.empty() && std::find(groups.begin(), groups.end(), w.key) == groups.end()) groups.push_back(w.key);
    }
    for (std::string_view g : groups) {
        const TouchRect b = preview.group_bounds(g);
        ui.text_center_in(b.x - 20.0f + dx, b.w + 40.0f, std::floor(b.y + b.h / 2.0f - 4.0f) + dy, "HIDDEN",
                          torv::rgba(255, 255, 255, 140));
    }
}

void TouchEditorScreen::draw_selection(torv::Ui& ui, float dx, float dy) const {
    if (selected.empty()) return;
    const TouchRect b = preview.group_bounds(selected);
    // The selected group may have no area in the preview; there is then nothing to frame.
    if (!(b.w > 0.0f) || !(b.h > 0.0f)) return;
    const float fx = b.x - 4.0f + dx, fy = b.y - 4.0f + dy, fw = b.w + 8.0f, fh = b.h + 8.0f;
    ui.frame_round(fx, fy, fw, fh, 6.0f, 1.5f, colors::kAccent);
    for (const float cx : {fx, fx + fw})
        for (const float cy : {fy, fy + fh}) ui.fill_round(cx - 3.0f, cy - 3.0f, 6.0f, 6.0f, 1.5f, colors::kAccent);
    if (gesture != Gesture::MoveGroup && gesture != Gesture::Pinch) return;
    const std::string caption =
        gesture == Gesture::MoveGroup
            ? std::string(control_name(selected))
            : std::to_string(std::lround(config.placement(selected).size * 100.0f)) + "%";
    const float bw = torv::Ui::text_width(caption, 1) + 12.0f, bh = 14.0f;
    const float bx = fx + fw / 2.0f - bw / 2.0f;
    float by = fy - 18.0f;
    // Without room above the frame, the caption goes below it.
    if (by < preview.screen[1] + dy) by = fy + fh + 4.0f;
    ui.fill_round(bx, by, bw, bh, 4.0f, torv::rgba(20, 20, 26, 220));
    ui.text_center_in(bx, bw, by + 3.0f, caption, colors::kAccent);
}

void TouchEditorScreen::draw_panel(torv::Ui& ui, float dx, float dy) {
    if (!panel_shown) return;
    const float px = panel.x + dx, py = panel.y + dy;
    ui.fill_round(px, py, kPanelW, kPanelH, 8.0f, torv::rgba(18, 20, 27, 236));
    const bool dragged = gesture == Gesture::PanelDrag && panel_moved;
    const torv::Color outline = dragged ? colors::kAccent : colors::kOutline;
    ui.frame_round(px, py, kPanelW, kPanelH, 8.0f, dragged ? 1.5f : 1.0f, outline);
    // The six grip dots sit midway between the end of "Menus" at 76 + 66 = 142 and the start of
    // "Reset layout" at 188.
    const float m = px + (142.0f + 188.0f) / 2.0f;
    for (const float gx : {m - 5.0f, m, m + 5.0f})
        for (const float gy : {py + 22.0f - 2.5f, py + 22.0f + 2.5f}) ui.fill_circle(gx, gy, 1.2f, outline);
    for (const PanelButton& b : buttons) {
        bool pressed = false;
        if (gesture == Gesture::PanelButton && pressed_button == b.id && pointers.size() == 1) {
            const Pointer& p = pointers.front();
            // Looks pressed only while the pointer is still on it, the same test that decides at
            // release whether it runs.
            pressed = p.x >= b.x && p.x < b.x + b.w && p.y >= b.y && p.y < b.y + b.h;
        }
        ui.button(torv::UiRect{b.x + dx, b.y + dy, b.w, b.h}, b.label, false, pressed, b.primary);
    }
    const float row = std::floor(panel.y + 56.0f) + dy;
    if (!selected.empty()) {
        // Clipped to 92 units from 10, so a long name ends at 102, before the "-" button at 120.
        ui.text(px + 10.0f, row, torv::Ui::clip(control_name(selected), 92.0f), colors::kAccent);
        const std::string size = std::to_string(std::lround(config.placement(selected).size * 100.0f)) + "%";
        ui.text_center_in(px + 150.0f, 50.0f, row, size, colors::kText);
    } else {
        ui.text_center_in(px, kPanelW, row, hint_text(ui.large), colors::kDim);
    }
}

} // namespace

ScreenPtr make_touch_editor_screen() { return std::make_unique<TouchEditorScreen>(); }

std::optional<TouchEditorView> touch_editor_view(const Screen& screen) {
    // A screen of another type gives a null pointer here, and so an empty result.
    const auto* editor = dynamic_cast<const TouchEditorScreen*>(&screen);
    if (!editor) return std::nullopt;
    return editor->view();
}

} // namespace kelv
