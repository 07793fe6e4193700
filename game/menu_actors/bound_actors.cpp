// The chase, anchor, button, text and switch actors: each ties its widget to something
// outside its own numbers (the page's focus, another widget, the widget's state or text).

#include "engine/base/ee_float.h"
#include "game/menu/object.h"
#include "game/menu/runtime.h"
#include "game/menu/script_args.h"
#include "game/menu/widget_properties.h"
#include "game/menu_actors/actor_makers.h"
#include "game/menu_widgets/widgets.h"
#include "game/script/vm.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace kelv::menu {

using script::Value;

namespace {

// Menu frames in a second. Actors step once a frame, so this turns the seconds scripts use into
// frames and back: a period of 0.5 is 30 frames.
constexpr float kFrames = 60.0f;
// Property names made once: the writes of every frame build no text.
const std::string kX = "x";
const std::string kY = "y";
const std::string kW = "w";
const std::string kH = "h";
const std::string kAlpha = "alpha";
constexpr float kRadians = 0.017453292f;

// A script value that holds no number counts as 0, so a setter built on this stores something for
// whatever it is given.
float number_or_zero(const Value& v) { return args::number_of(v).value_or(0.0f); }
// Keeps the period divisions away from zero. A NaN fails the comparison and so gives the floor as
// well.
float at_least(float value, float floor) { return value > floor ? value : floor; }
void write(LiveWidget& w, const std::string& name, float value) { w.set_property(name, args::of_float(value)); }

// The live "x", "y", "w" and "h", read through one geometry lookup when the widget has one.
std::array<float, 4> live_rect(const LiveWidget& w) {
    if (const auto g = w.geometry()) return {g->x, g->y, g->width, g->height};
    return {widget_number(w, "x"), widget_number(w, "y"), widget_number(w, "w"), widget_number(w, "h")};
}

// Float writes of the rectangle components in `which`, in their order, as `write` makes
// them one by one.
void write_geometry(LiveWidget& w, std::uint32_t which, std::array<float, 4> numbers) {
    // The round trip gives the numbers the form a script float has once written, so this path and
    // `write` leave the same values.
    for (float& n : numbers) n = torv::ee::to_host(torv::ee::from_host(n));
    // Bit 0 of `which` is x, then y, w and h. 0x3 therefore moves a widget without resizing it,
    // and the zeros callers pass for the size are not written.
    w.set_geometry_numbers(which, numbers);
}

// Scales `rect` about its own centre. {100, 50, 40, 20} at 1.15 becomes 46 by 23 at (97, 48.5).
// Callers pass the rectangle noted at attachment, not the live one, so the scales of successive
// frames do not pile up.
void write_scaled(LiveWidget& w, const std::array<float, 4>& rect, float scale) {
    const float width = rect[2] * scale;
    const float height = rect[3] * scale;
    write_geometry(w, 0xF, {rect[0] + (rect[2] - width) / 2.0f, rect[1] + (rect[3] - height) / 2.0f, width, height});
}

// Whole degrees in 0..359 (or the negative side), as the bobbing keeps its phase.
std::int32_t whole_degrees(float value) { return args::to_int(value) % 360; }

// Has two movements: bobbing about the place the widget had when attached, or, in `forelap_mode`,
// pursuing the page's focus widget. The maker picks the mode once; `stopped` and `angle` matter to
// the bobbing alone, `idle` and `last_focus` to the pursuit alone.
class ChaseActor final : public Actor {
public:
    ChaseActor() : Actor("MChaseActor") {}

    // The place noted here is the centre of the bobbing. `bob` computes each place from it and
    // never from the live one, so the widget does not drift.
    void attached(LiveWidget& w) override {
        base_x = widget_number(w, "x");
        base_y = widget_number(w, "y");
    }

    void step() override {
        std::shared_ptr<LiveWidget> hold;
        // `hold` has to live as long as `w` is used: when the actor is not being stepped by
        // `step_actor`, it is what keeps the widget alive.
        LiveWidget* const w = target(hold);
        if (!w) return;
        if (forelap_mode) chase(*w);
        else bob(*w);
    }

    void bob(LiveWidget& w) {
        // A stopped actor still writes its base place every frame, which brings the widget back
        // after a stop in mid-swing.
        float x = base_x;
        float y = base_y;
        if (!stopped) {
            angle = whole_degrees(speed + static_cast<float>(angle));
            // The sine swings x to both sides, while its absolute value only lifts y, giving two
            // hops a turn. At 90 degrees with ranges 0 and 16 the widget stands 16 above its base.
            const float s = std::sin(static_cast<float>(angle) * kRadians);
            x = base_x + s * floating_range_x;
            y = base_y - std::fabs(s) * floating_range_y;
        }
        write_geometry(w, 0x3, {x, y, 0, 0});
    }

    void chase(LiveWidget& w) {
        LiveWidget* page = w.page();
        const std::shared_ptr<LiveWidget> focus = page ? page->focus_widget.lock() : nullptr;
        const std::shared_ptr<LiveWidget> last = last_focus.lock();
        // `last_focus` is weak, so a destroyed widget reads as null here: having no focus after it
        // is no change. A focus that goes from a living widget to none does count and restarts the
        // wait, but queues no call.
        if (last ? last != focus : focus != nullptr) {
            last_focus = focus;
            idle = 0;
            if (w.runtime) {
                Runtime& rt = *w.runtime;
                const Value function = rt.vm().attribute(w.as_value(), "onFocusChanged");
                // The script function is optional; a widget without a callable one just follows
                // the focus.
                if (focus && function.heap && function.heap->callable())
                    rt.queue_function(function, {rt.render_context(), focus->as_value()}, w.path() + "::onFocusChanged");
            }
        }
        // Without a focus the target is the centre of a 640 by 480 screen.
        float cx = 320;
        float cy = 240;
        if (focus) {
            const auto r = live_rect(*focus);
            cx = r[0] + r[2] / 2.0f;
            cy = r[1] + r[3] / 2.0f;
            // A widget's x and y are relative to its parent, so the offsets of the ancestors below
            // the page are added. A 100 by 40 focus at (10, 20) in a parent at (200, 100) has its
            // centre at (260, 140).
            for (const LiveWidget* p = focus->parent_widget(); p && p != page; p = p->parent_widget()) {
                const auto g = p->geometry();
                cx += g ? g->x : 0.0f;
                cy += g ? g->y : 0.0f;
            }
        }
        const auto [x, y, width, height] = live_rect(w);
        float nx = 0;
        float ny = 0;
        bool floated = false;
        if (floating) {
            // `idle` counts degrees, not frames. With a speed of 6 and a wait of 60 the threshold
            // is 360, so floating begins on the 61st frame after a focus change, with `a` at 6.
            idle += speed;
            const float a = idle - floating_wait * speed;
            if (a > 0) {
                floated = true;
                // The sway and the hop share one start, but the hop's phase runs at 0.8 of the
                // sway's, so the path does not repeat on every turn.
                nx = std::sin(static_cast<float>(whole_degrees(a)) * kRadians) * floating_range_x + cx - width / 2.0f;
                ny = cy - std::fabs(std::sin(static_cast<float>(whole_degrees(a * 0.8f)) * kRadians)) * floating_range_y -
                     height / 2.0f;
            }
        }
        if (!floated) {
            // Until floating begins, each frame covers `ratio` of the distance left: 100 away
            // becomes 70, then 49. The easing works on centres, so widgets of different sizes
            // still line up; half the size is taken off again for the corner.
            const float ox = x + width / 2.0f;
            const float oy = y + height / 2.0f;
            nx = ox + ratio * (cx - ox) - width / 2.0f;
            ny = oy + ratio * (cy - oy) - height / 2.0f;
        }
        write_geometry(w, 0x3, {nx, ny, 0, 0});
    }

    float base_x = 0;
    float base_y = 0;
    float floating_range_x = 0;
    float floating_range_y = 16;
    // Degrees a frame. 510 frames are the 8.5 seconds of `period`, and code that changes one of
    // the two must change the other, as the "period" setter does.
    float speed = 360.0f / 510.0f;
    float period = 8.5f;
    std::int32_t angle = 0;
    bool stopped = true;
    bool forelap_mode = false;
    bool floating = true;
    float ratio = 0.3f;
    // In frames; the script member of this name converts from and to seconds.
    float floating_wait = 60;
    float idle = 0;
    // Weak, so that remembering the focus does not keep a removed widget alive.
    std::weak_ptr<LiveWidget> last_focus;
};

// Keeps its widget at a fixed distance from another one, on the axes chosen at construction. The
// maker measures the distance once; later moves of the anchor are copied onto the widget.
class AnchorActor final : public Actor {
public:
    AnchorActor() : Actor("MAnchorActor") {}

    void step() override {
        std::shared_ptr<LiveWidget> hold;
        LiveWidget* const w = target(hold);
        const auto a = anchor.lock();
        // With either widget gone, or no distance measured, the widget stays where it is.
        if (!w || !a || !measured) return;
        if (follow_x) write(*w, kX, widget_number(*a, kX) + offset_x);
        if (follow_y) write(*w, kY, widget_number(*a, kY) + offset_y);
    }

    std::weak_ptr<LiveWidget> anchor;
    float offset_x = 0;
    float offset_y = 0;
    bool follow_x = false;
    bool follow_y = false;
    // Made with both widgets: the offsets hold.
    bool measured = false;
};

// Pulses its widget while it is active: the rectangle starts enlarged by up to 15 percent and
// shrinks to its own size while the "Active" child fades out, over and over. Leaving the state
// puts back the size and alpha noted in `attached`.
class ButtonActor final : public Actor {
public:
    ButtonActor() : Actor("MButtonActor") {}

    void attached(LiveWidget& w) override {
        rect = live_rect(w);
        // Noted before the first pulse overwrites it, since `step` writes this alpha back at the
        // end.
        const auto active = w.child("Active");
        active_alpha = active ? own_alpha(*active) : 1.0f;
    }

    void step() override {
        std::shared_ptr<LiveWidget> hold;
        LiveWidget* const w = target(hold);
        if (!w) return;
        LiveWidget* const active = w->find_child("Active");
        if ((w->state & kStateActive) != 0) {
            progress += rate;
            // Starts the next pulse at full enlargement, scale 1.15.
            if (progress > 1) progress = 0;
            write_scaled(*w, rect, 1.0f + (1.0f - progress) * 0.15f);
            if (active) write(*active, kAlpha, 1.0f - progress);
        } else if (progress != 0) {
            progress = 0;
            write_scaled(*w, rect, 1.0f);
            if (active) write(*active, kAlpha, active_alpha);
        }
    }

    std::array<float, 4> rect{};
    float active_alpha = 1;
    float progress = 0;
    // Part of a pulse done in one frame; 1/30 makes a pulse last half a second.
    float rate = 1.0f / 30.0f;
};

// Types its widget's text out, one more byte each frame, by showing the part from `start_point` to
// `end_point`. With both at 0, "Menu" shows as nothing, "M", "Me", and on the fourth step as the
// whole text.
class TextActor final : public Actor {
public:
    TextActor() : Actor("MTextActor") {}

    void attached(LiveWidget& w) override {
        // `step` cuts its pieces from this copy, because the widget's own property holds only the
        // part shown so far. `length` counts bytes.
        text = w.widget.text("text");
        length = static_cast<std::int32_t>(std::min<std::size_t>(text.size(), std::numeric_limits<std::int32_t>::max()));
    }

    void step() override {
        std::shared_ptr<LiveWidget> hold;
        LiveWidget* const w = target(hold);
        if (!w) return;
        // Both at -1 mean finished. A script types the text again by setting both points to 0.
        if (start_point == -1 && end_point == -1) return;
        const std::int32_t first = start_point < 0 ? 0 : std::min(start_point, length);
        // Taking the larger point keeps `second` from falling below `first`, so the length given
        // to `substr` cannot turn negative.
        const std::int32_t second = std::clamp(std::max(start_point, end_point), 0, length);
        w->set_property("text", Value::string(text.substr(static_cast<std::size_t>(first),
                                                          static_cast<std::size_t>(second - first))));
        if (end_point < std::numeric_limits<std::int32_t>::max()) ++end_point;
        // Only a part that starts at 0 comes to an end; with another start point the actor goes on
        // writing each frame.
        if (start_point == 0 && end_point >= length) {
            start_point = -1;
            end_point = -1;
            w->set_property("text", Value::string(text));
        }
    }

    std::int32_t start_point = 0;
    std::int32_t end_point = 0;
    std::int32_t length = 0;
    std::string text;
};

std::string channel_text(float c) {
    // Written so that a NaN fails the first test and becomes 0. The product is cut, not rounded:
    // 0.5 gives "127".
    const float clamped = c > 0 ? (c < 1 ? c : 1.0f) : 0.0f;
    return std::to_string(static_cast<int>(clamped * 255.0f));
}

using ColorTexts = std::array<std::vector<std::string>, 12>;

ColorTexts color_texts(const SwitchColors& colors) {
    ColorTexts out;
    for (std::size_t i = 0; i < colors.size(); ++i) {
        for (const float c : colors[i]) out[i].push_back(channel_text(c));
    }
    return out;
}

bool same_values(const std::vector<std::string>& a, const std::vector<std::string>& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (!same_text(a[i], b[i])) return false;
    return true;
}

// Rewrites the colour property of the child's own layout node, where the page drawer reads it.
void tint(LiveWidget& child, const std::vector<std::string>& values) {
    // A "TextFace" keeps its colour as a plain rgba property, other classes as a `color` list with
    // one rgba item, so each form is checked and rebuilt in its own way.
    if (same_text(child.widget.class_name, "TextFace")) {
        static const std::string kTextColor = "text_color";
        Property& p = property(child.widget, kTextColor, "rgba");
        // `tint` runs every frame, so a property that already has this colour is left untouched.
        if (same_values(p.values, values) && !p.is_list && p.items.empty()) return;
        p.type = "rgba";
        p.is_list = false;
        p.items.clear();
        p.widgets.clear();
        p.values = values;
        return;
    }
    static const std::string kColor = "color";
    Property& p = property(child.widget, kColor, "");
    if (p.is_list && p.items.size() == 1 && same_values(p.items[0].values, values) && p.values.empty()) return;
    p.type.clear();
    p.is_list = true;
    p.values.clear();
    p.widgets.clear();
    p.items.assign(1, Property{"", "rgba", values, {}, {}, false});
}

// Brings a switch in from outside its place and back out, fading its parts along the way, and
// colours them by the widget's state. `progress` runs from 0 (out) to 1 (in place), and the sign
// of `rate` gives the direction.
class SwitchActor final : public Actor {
public:
    SwitchActor() : Actor("MSwitchActor") {}

    void attached(LiveWidget& w) override { rect = live_rect(w); }

    void step() override {
        std::shared_ptr<LiveWidget> hold;
        LiveWidget* const w = target(hold);
        if (!w) return;
        progress += rate;
        // Either end is a resting point: the clamp holds `progress` there until the direction
        // changes.
        progress = progress < 0 ? 0.0f : (progress > 1 ? 1.0f : progress);
        float fw = 640;
        float fh = 480;
        if (const LiveWidget* parent = w->parent_widget()) {
            // As "w" and "h" read back, through one lookup when the parent has a geometry.
            if (const auto g = parent->geometry()) {
                fw = torv::ee::to_host(torv::ee::from_host(g->width));
                fh = torv::ee::to_host(torv::ee::from_host(g->height));
            } else {
                fw = widget_number(*parent, kW);
                fh = widget_number(*parent, kH);
            }
        }
        // Falls from 1.6 to 1 and slows neither size nor fade: it only spreads the switch's centre
        // away from the parent's. In a 640 wide parent, a switch with x 400 and width 80 starts at
        // 472 and ends at 400.
        const float scale = (1.0f - progress * progress) * 0.6f + 1.0f;
        write_geometry(*w, 0x3,
                       {fw / 2.0f + scale * (rect[0] + rect[2] / 2.0f - fw / 2.0f) - rect[2] / 2.0f,
                        fh / 2.0f + scale * (rect[1] + rect[3] / 2.0f - fh / 2.0f) - rect[3] / 2.0f, 0, 0});
        const bool insensitive = (w->state & kStateInsensitive) != 0;
        const bool active = (w->state & kStateActive) != 0;
        LiveWidget* const base = w->find_child("base");
        LiveWidget* const text = w->find_child("text");
        LiveWidget* const ring = w->find_child("ring");
        if (base) write(*base, kAlpha, progress);
        if (text) write(*text, kAlpha, progress);
        // The ring of an insensitive switch keeps the alpha it has.
        if (ring && !insensitive) write(*ring, kAlpha, progress);
        // An installation without switch colours gets the movement and the fade, but no tinting.
        if (!colors || !*colors) return;
        if (!texts) texts = std::make_unique<ColorTexts>(color_texts(**colors));
        const ColorTexts& c = *texts;
        // Gives 0 for active, 1 for inactive, and 2 and 3 for the same two when insensitive. The
        // base uses entries 0 to 3, the text 4 to 7 and the ring 8 to 11.
        const std::size_t by_state = (insensitive ? 2u : 0u) + (active ? 0u : 1u);
        if (base) tint(*base, c[by_state]);
        if (text) tint(*text, c[4 + by_state]);
        std::size_t ring_color = 11;
        if ((w->state & kStateFocus) != 0) {
            // Runs through 0 to 6, so the ring shows entry 8 for four frames and entry 9 for
            // three. Focus is tested first, so an insensitive switch blinks too.
            blink = blink >= 6 ? 0 : blink + 1;
            ring_color = blink > 3 ? 9 : 8;
        } else if (insensitive) {
            ring_color = 10;
        } else {
            // Makes the next focus begin with entry 8.
            blink = 0;
        }
        if (ring) tint(*ring, c[ring_color]);
    }

    std::array<float, 4> rect{};
    float progress = 0;
    float rate = 0.1f;
    float period = 0;
    std::int32_t blink = 0;
    std::shared_ptr<const std::optional<SwitchColors>> colors;
    // The colours as the layout writes them, made on first use.
    std::unique_ptr<ColorTexts> texts;
};

} // namespace

std::shared_ptr<Actor> make_chase_actor(const ActorMaking& making) {
    auto a = std::make_shared<ChaseActor>();
    a->widget = making.widget;
    // The property functions belong to the actor itself, so they take a plain pointer; a shared
    // one would make the actor keep itself alive.
    ChaseActor* raw = a.get();
    if (making.widget) {
        a->attached(*making.widget);
        // Without a live widget there is no Runtime to ask, and the actor stays a bobbing one.
        if (making.widget->runtime && making.widget->runtime->is_forelap()) {
            a->forelap_mode = true;
            a->floating_range_x = 16;
            a->speed = 6;
            a->period = 1;
            number_field<float>(*a, "ratio", &raw->ratio);
            flag_field(*a, "floating", &raw->floating);
            a->property(
                "floating_wait", [raw] { return args::of_float(raw->floating_wait / kFrames); },
                [raw](const Value& v) { raw->floating_wait = number_or_zero(v) * kFrames; });
        }
    }
    common_methods(*a);
    actor_method(*a, "doStart", [](ChaseActor& c) {
        c.stopped = false;
        c.angle = 0;
    });
    actor_method(*a, "doStop", [](ChaseActor& c) {
        c.stopped = true;
        c.angle = 0;
    });
    a->property(
        "period", [raw] { return args::of_float(raw->period); },
        [raw](const Value& v) {
            raw->period = number_or_zero(v);
            // A period of 1 second gives 6 degrees a frame. The floor covers a period of zero or
            // less.
            raw->speed = 360.0f / at_least(raw->period * kFrames, 0.001f);
        });
    number_field<float>(*a, "floating_range_x", &raw->floating_range_x);
    number_field<float>(*a, "floating_range_y", &raw->floating_range_y);
    if (!a->forelap_mode) a->set("floating_wait", Value::of_int(0));
    return a;
}

std::shared_ptr<Actor> make_anchor_actor(const ActorMaking& making) {
    auto a = std::make_shared<AnchorActor>();
    a->widget = making.widget;
    std::shared_ptr<LiveWidget> anchor;
    if (making.args.size() > 1)
        if (LiveWidget* w = live_widget_of(making.args[1])) anchor = w->self();
    a->anchor = anchor;
    // The distance needs both widgets now; an actor made without one of them never moves anything.
    if (making.widget && anchor) {
        a->measured = true;
        a->offset_x = widget_number(*making.widget, "x") - widget_number(*anchor, "x");
        a->offset_y = widget_number(*making.widget, "y") - widget_number(*anchor, "y");
    }
    // An axis is followed when its argument is a number other than 0; a missing argument leaves it
    // free.
    a->follow_x = args::number(making.args, 2, 0.0f) != 0;
    a->follow_y = args::number(making.args, 3, 0.0f) != 0;
    common_methods(*a);
    return a;
}

std::shared_ptr<Actor> make_button_actor(const ActorMaking& making) {
    auto a = std::make_shared<ButtonActor>();
    a->widget = making.widget;
    if (making.widget) a->attached(*making.widget);
    common_methods(*a);
    ButtonActor* raw = a.get();
    // The member is in seconds while `rate` is per frame, so getter and setter are inverses: 1/30
    // reads as 0.5.
    a->property(
        "period", [raw] { return args::of_float(1.0f / kFrames / raw->rate); },
        [raw](const Value& v) { raw->rate = 1.0f / kFrames / at_least(number_or_zero(v), 0.001f); });
    return a;
}

std::shared_ptr<Actor> make_text_actor(const ActorMaking& making) {
    auto a = std::make_shared<TextActor>();
    a->widget = making.widget;
    if (making.widget) a->attached(*making.widget);
    common_methods(*a);
    number_field<int>(*a, "start_point", &a->start_point);
    number_field<int>(*a, "end_point", &a->end_point);
    return a;
}

std::shared_ptr<Actor> make_switch_actor(const ActorMaking& making) {
    auto a = std::make_shared<SwitchActor>();
    a->widget = making.widget;
    a->colors = cached_switch_colors(making);
    if (making.widget) a->attached(*making.widget);
    common_methods(*a);
    SwitchActor* raw = a.get();
    // "start" and "end" change only the direction, so a switch turned round halfway goes back from
    // where it is.
    actor_method(*a, "start", [](SwitchActor& s) { s.rate = 0.1f; });
    actor_method(*a, "end", [](SwitchActor& s) { s.rate = -0.1f; });
    // The next step still adds `rate`: after "end", a warped switch goes on to 0.9 and leaves
    // again.
    actor_method(*a, "warp", [](SwitchActor& s) { s.progress = 1; });
    number_field<float>(*a, "period", &raw->period);
    return a;
}

} // namespace kelv::menu
