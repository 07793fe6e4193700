// The fade, move, blink, rotate and magnify actors: each eases one property group of its
// widget toward a target once a frame, at the menus' 60 frames a second. All arithmetic is
// single precision, as the disc's menus expect, and writes go out as float values.

#include "engine/base/ee_float.h"
#include "game/menu/object.h"
#include "game/menu/script_args.h"
#include "game/menu_actors/actor_makers.h"
#include "game/menu_widgets/widgets.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <string>

namespace kelv::menu {

using script::Kind;
using script::Value;

namespace {

constexpr float kFrames = 60.0f;
// Property names made once: the writes of every frame build no text.
const std::string kAlpha = "alpha";
const std::string kOpacity = "opacity";
const std::string kRotate = "rotate";
const std::string kSx = "sx";
const std::string kSy = "sy";

float number_or_zero(const Value& v) { return args::number_of(v).value_or(0.0f); }

// Written so that NaN takes the floor too.
float at_least(float value, float floor) { return value > floor ? value : floor; }

void write(LiveWidget& w, const std::string& name, float value) { w.set_property(name, args::of_float(value)); }

// Float writes of the rectangle components in `which`, in their order, as `write` makes
// them one by one.
void write_geometry(LiveWidget& w, std::uint32_t which, std::array<float, 4> numbers) {
    for (float& n : numbers) n = torv::ee::to_host(torv::ee::from_host(n));
    w.set_geometry_numbers(which, numbers);
}

void write_rect(LiveWidget& w, float x, float y, float width, float height) {
    write_geometry(w, 0xF, {x, y, width, height});
}

// The rectangle scaled about its centre.
void write_scaled(LiveWidget& w, const std::array<float, 4>& rect, float scale) {
    const float width = rect[2] * scale;
    const float height = rect[3] * scale;
    write_rect(w, rect[0] + (rect[2] - width) / 2.0f, rect[1] + (rect[3] - height) / 2.0f, width, height);
}

// Keeps a running value that may travel past either end, while `apply` clamps what is written. The
// extra travel is a hold: with velocity 1/30 and a src_over of 0.5, a fade in from 0 to 1 stays at
// full opacity for about 15 more frames before it ends or turns back.
class FadeActor final : public Actor {
public:
    FadeActor() : Actor("MFadeActor") {}

    // The point past `end` by `amount`, on the side away from `other`.
    static float beyond(float end, float other, float amount) { return other <= end ? end + amount : end - amount; }

    void step() override {
        if (done) return;
        // Going out, the goal is out_value pushed on by dest_over; coming in, it is in_value
        // pushed on by src_over. The absolute values keep a negative overrun from pulling the goal
        // back inside the range.
        const float end = out ? beyond(out_value, in_value, std::fabs(dest_over))
                              : beyond(in_value, out_value, std::fabs(src_over));
        // Velocity is a magnitude, so the sign is derived here. Going out rises when out_value is
        // the larger end; coming in rises when it is not. With the default ends 1 and 0, coming in
        // compares false with false and the value climbs.
        const float stride = out == (in_value < out_value) ? velocity : -velocity;
        value += stride;
        if (stride >= 0 ? value > end : value < end) {
            value = end;
            if (repeat) out = !out;
            else done = true;
        }
        apply();
    }

    void rewind() override {
        value = in_value;
        apply();
    }

    void warp() {
        value = out ? beyond(out_value, in_value, std::fabs(src_over)) : beyond(in_value, out_value, std::fabs(dest_over));
        apply();
    }

    void apply() {
        std::shared_ptr<LiveWidget> hold;
        LiveWidget* const w = target(hold);
        if (!w) return;
        const float low = in_value < out_value ? in_value : out_value;
        const float high = in_value < out_value ? out_value : in_value;
        float v = value < low ? low : (value > high ? high : value);
        // The script chooses the ends and may give one outside 0..1: an end of 2 is written as 1.
        v = v < 0 ? 0.0f : (v > 1 ? 1.0f : v);
        write(*w, kOpacity, v);
    }

    float in_value = 1;
    float out_value = 0;
    float value = 0;
    float velocity = 1.0f / 30.0f;
    float slope = 0;
    float src_over = 0;
    float dest_over = 0;
    bool out = false;
    bool repeat = false;
    bool done = false;
};

class MoveActor final : public Actor {
public:
    MoveActor() : Actor("MMoveActor") {}
    using Point = std::array<float, 4>;

    void step() override {
        const bool was_out = out;
        const Point aim = was_out ? destination : home;
        bool arrived = true;
        for (std::size_t i = 0; i < 4; ++i) {
            float& c = current[i];
            if (c != aim[i]) {
                if (!linear) {
                    const float next = c + ratio * (aim[i] - c);
                    // The gap shrinks by `ratio` each frame (from 0 toward 100 at 0.2: 20, 36,
                    // 48.8) and might never close. Once rounding leaves the number unchanged it is
                    // set to the aim, so the exact comparison below can report arrival. A ratio of
                    // 0 changes nothing either, so it jumps at once.
                    c = next == c ? aim[i] : next;
                } else {
                    // The stride is a share of the component's whole distance, not of what is
                    // left, so a ratio of 0.2 takes about five frames whatever the distance.
                    const float stride = std::fabs((destination[i] - home[i]) * ratio);
                    if (std::fabs(aim[i] - c) <= stride) c = aim[i];
                    else c = aim[i] > c ? c + stride : c - stride;
                }
            }
            arrived = arrived && c == aim[i];
        }
        // With `flip` the next step heads for the other end. Without it the motion restarts from
        // its beginning, and since `apply` comes after, that beginning is what gets written in the
        // arrival frame.
        if (arrived && repeat) {
            if (flip) out = !out;
            else current = was_out ? home : destination;
        }
        apply();
    }

    void warp() {
        current = out ? destination : home;
        apply();
    }

    void apply() {
        std::shared_ptr<LiveWidget> hold;
        LiveWidget* const w = target(hold);
        if (!w) return;
        write_geometry(*w, 0x3, {current[0], current[1], 0, 0});
        // A move without a change of scale leaves sx and sy unwritten, so values set elsewhere
        // survive.
        if (home[2] != destination[2] || home[3] != destination[3]) {
            write(*w, kSx, current[2]);
            write(*w, kSy, current[3]);
        }
    }

    Point home{0, 0, 1, 1};
    Point destination{0, 0, 1, 1};
    Point current{0, 0, 1, 1};
    float ratio = 0.2f;
    bool out = false;
    bool repeat = false;
    bool linear = false;
    bool flip = false;
};

bool blink_face(const LiveWidget& w) {
    return w.is("TextFace") || w.is("FrameImageFace") || w.is("ColorFace") || w.is("ImageFace");
}

// Each step turns the phase into an alpha by direction, wave, range and flick, in that order. The
// first two mirror within 0 to `destination`, so they must run before the range is moved up to
// `source`.
class BlinkActor final : public Actor {
public:
    BlinkActor() : Actor("MBlinkActor") {}

    // Must read the widget before the first blink is written, or a half-blinked alpha would become
    // the one that `rewind` restores.
    void attached(LiveWidget& w) override { base_alpha = own_alpha(w); }

    void step() override {
        phase += speed;
        if (speed > 0 ? phase >= destination : phase <= destination) {
            if (repeat) {
                phase = 0;
                // Counted unsigned because signed overflow is undefined. Only the lowest bit is
                // used, and it keeps alternating through the wrap: 2147483647 is odd, its
                // successor -2147483648 even.
                cycles = static_cast<std::int32_t>(static_cast<std::uint32_t>(cycles) + 1u);
            } else {
                phase = destination;
            }
        }
        float v = phase;
        if (!reverse_phase) v = destination - v;
        // By default the alpha falls from the destination to 0 and jumps back. With `wave_form`
        // odd cycles are mirrored, giving a fall and then a rise: at phase 0.25 of 1, an even
        // cycle gives 0.75 and an odd one 0.25.
        if (wave_form && (cycles & 1) != 0) v = destination - v;
        if (source != 0) v = source + v * (destination - source) / destination;
        if (flick != 0) {
            // Up to 1, flick is a threshold for hard switching: 0.25 shows the full destination
            // while v is above a quarter of it, else 0. Above 1 it is a gain of 1 / (flick - 1)
            // with a cap: 1.5 doubles v, so the upper half of the swing stays flat.
            if (flick <= 1) v = v > flick * destination ? destination : 0.0f;
            else {
                v = v / (flick - 1);
                if (v > destination) v = destination;
            }
        }
        show(v);
    }

    void rewind() override {
        phase = source;
        show(base_alpha);
    }

    void show(float v) {
        std::shared_ptr<LiveWidget> hold;
        LiveWidget* const w = target(hold);
        if (!w || !blink_face(*w)) return;
        write(*w, kAlpha, v < 0 ? 0.0f : (v > 1 ? 1.0f : v));
    }

    float phase = 0;
    float speed = 1.0f / 30.0f;
    float destination = 1;
    float source = 0;
    float flick = 0;
    float base_alpha = 1;
    std::int32_t cycles = 0;
    bool repeat = true;
    bool reverse_phase = false;
    bool wave_form = false;
};

class RotateActor final : public Actor {
public:
    RotateActor() : Actor("MRotateActor") {}

    float aim() const { return out ? destination : source; }

    void step() override {
        const float to = aim();
        if (linear) {
            const float stride = velocity / kFrames;
            // The distance still to go in the turning direction. A rest no longer than one stride
            // is replaced by the target itself; at 360 degrees per second a stride is 6 degrees.
            const float d = cw ? to - angle : angle - to;
            if (d >= 0 && d <= stride) angle = to;
            else angle = cw ? angle + stride : angle - stride;
        } else {
            // Whole turns are added only to a difference that turns the wrong way, and then by
            // the remainder: the sum the turn-by-turn loop reaches, with no loop to run for ever
            // on a huge difference.
            float d = to - angle;
            // From 350 to 10 clockwise, d is -340 and becomes 20, so the angle goes on through 360
            // and not back. A remainder of exactly 0 gets no turn added.
            if (cw && d < 0) {
                d = std::fmod(d, 360.0f);
                if (d < 0) d += 360.0f;
            } else if (!cw && d > 0) {
                d = std::fmod(d, 360.0f);
                if (d > 0) d -= 360.0f;
            }
            // A step that overflows (a huge ratio of a huge turn) leaves the angle where it is.
            const float next = angle + ratio * d;
            if (std::isfinite(next)) {
                angle = std::fmod(next, 360.0f);
                if (angle < 0) angle += 360.0f;
            }
        }
        apply();
    }

    void rewind() override {
        angle = aim();
        apply();
    }

    void apply() {
        std::shared_ptr<LiveWidget> hold;
        if (LiveWidget* const w = target(hold)) write(*w, kRotate, angle);
    }

    float source = 0;
    float destination = 0;
    float angle = 0;
    float velocity = 360;
    float ratio = 0.2f;
    bool out = false;
    bool cw = true;
    bool linear = false;
    bool repeat = false;
    bool flip = true;
};

// Scales the rectangle read in `attached`, not the one the widget has now, so growth does not
// compound on the actor's own earlier writes.
class MagnifyActor final : public Actor {
public:
    MagnifyActor() : Actor("MMagnifyActor") {}

    void attached(LiveWidget& w) override {
        rect = {widget_number(w, "x"), widget_number(w, "y"), widget_number(w, "w"), widget_number(w, "h")};
    }

    void step() override {
        std::shared_ptr<LiveWidget> hold;
        LiveWidget* const w = target(hold);
        if (!w) return;
        scale = reverse_phase ? scale - rate : scale + rate;
        // Written as "not inside the range" so that NaN also restarts at 1. At the default rate,
        // growing takes about 60 frames to reach 2 and shrinking about 30 to reach 0.5.
        if (repeat && !(scale > 0.5f && scale < 2.0f)) scale = 1;
        write_scaled(*w, rect, scale);
    }

    void rewind() override {
        scale = 1;
        std::shared_ptr<LiveWidget> hold;
        if (LiveWidget* const w = target(hold)) write_rect(*w, rect[0], rect[1], rect[2], rect[3]);
    }

    std::array<float, 4> rect{};
    float scale = 1;
    float rate = 1.0f / 60.0f;
    bool repeat = false;
    bool reverse_phase = false;
};

} // namespace

std::shared_ptr<Actor> make_fade_actor(const ActorMaking& making) {
    auto a = std::make_shared<FadeActor>();
    a->widget = making.widget;
    a->in_value = args::number(making.args, 1, 1.0f);
    a->out_value = args::number(making.args, 2, 0.0f);
    a->value = FadeActor::beyond(a->out_value, a->in_value, std::fabs(a->src_over));
    // The overruns are still 0 here, so the value is out_value and the widget shows it before the
    // first step. `out` starts false, so the fade comes in from there.
    a->apply();
    common_methods(*a);
    // The accessors capture a plain pointer: a shared one, stored inside the actor it owns, would
    // form a cycle and keep the actor alive.
    FadeActor* raw = a.get();
    actor_method(*a, "warp", [](FadeActor& f) { f.warp(); });
    number_field<float>(*a, "slope", &raw->slope);
    a->property(
        "velocity", [raw] { return args::of_float(raw->velocity); },
        [raw](const Value& v) { raw->velocity = std::fabs(number_or_zero(v)); });
    a->property(
        "period",
        [raw] { return args::of_float(std::fabs(raw->in_value - raw->out_value) / at_least(raw->velocity * kFrames, 0.000001f)); },
        [raw](const Value& v) {
            // An integer below 1, or a value that is no positive number, counts as one second,
            // which keeps the divisor positive. Two seconds between ends 1 and 0 give 1/120 per
            // frame.
            float seconds = 1;
            if (v.kind == Kind::integer) seconds = v.integer < 1 ? 1.0f : static_cast<float>(v.integer);
            else if (const auto f = args::number_of(v); f && *f > 0) seconds = *f;
            raw->velocity = std::fabs(raw->in_value - raw->out_value) / (seconds * kFrames);
        });
    a->property(
        "over", [raw] { return args::of_float(raw->src_over); },
        [raw](const Value& v) { raw->src_over = raw->dest_over = number_or_zero(v); });
    number_field<float>(*a, "src_over", &raw->src_over);
    number_field<float>(*a, "dest_over", &raw->dest_over);
    a->property(
        "out", [raw] { return args::of_bool(raw->out); },
        [raw](const Value& v) {
            raw->out = v.truthy();
            // Writing `out`, even with the direction it already has, wakes a finished fade.
            raw->done = false;
        });
    flag_field(*a, "repeat", &raw->repeat);
    return a;
}

std::shared_ptr<Actor> make_move_actor(const ActorMaking& making) {
    auto a = std::make_shared<MoveActor>();
    a->widget = making.widget;
    // Home is where the widget stands when the actor is made. Destination coordinates left out of
    // the arguments fall back to it.
    if (making.widget)
        if (const auto g = making.widget->geometry()) a->home = {g->x, g->y, 1, 1};
    const float scale = args::number(making.args, 3, 1.0f);
    a->destination = {args::number(making.args, 1, a->home[0]), args::number(making.args, 2, a->home[1]), scale, scale};
    a->current = a->home;
    common_methods(*a);
    MoveActor* raw = a.get();
    actor_method(*a, "warp", [](MoveActor& m) { m.warp(); });
    actor_method(*a, "doFlip", [](MoveActor& m) { m.out = !m.out; });
    number_field<float>(*a, "destinationX", &raw->destination[0]);
    number_field<float>(*a, "destinationY", &raw->destination[1]);
    number_field<float>(*a, "ratio", &raw->ratio);
    flag_field(*a, "out", &raw->out);
    flag_field(*a, "repeat", &raw->repeat);
    flag_field(*a, "linear", &raw->linear);
    flag_field(*a, "flip", &raw->flip);
    return a;
}

std::shared_ptr<Actor> make_blink_actor(const ActorMaking& making) {
    auto a = std::make_shared<BlinkActor>();
    a->widget = making.widget;
    if (making.widget) a->attached(*making.widget);
    common_methods(*a);
    BlinkActor* raw = a.get();
    flag_field(*a, "repeat", &raw->repeat);
    flag_field(*a, "reverse_phase", &raw->reverse_phase);
    flag_field(*a, "wave_form", &raw->wave_form);
    a->property(
        "period",
        [raw] { return args::of_float((raw->destination - raw->source) / at_least(raw->speed * kFrames, 0.000001f)); },
        [raw](const Value& v) {
            // Worked out from the ends as they are now: set `source` and `destination` first,
            // since changing them later does not update the speed. The floor keeps a period of 0
            // or less from dividing by zero.
            raw->speed = (raw->destination - raw->source) / at_least(number_or_zero(v) * kFrames, 0.001f);
            raw->rewind();
        });
    number_field<float>(*a, "destination", &raw->destination);
    number_field<float>(*a, "source", &raw->source);
    number_field<float>(*a, "flick", &raw->flick);
    return a;
}

std::shared_ptr<Actor> make_rotate_actor(const ActorMaking& making) {
    auto a = std::make_shared<RotateActor>();
    a->widget = making.widget;
    a->destination = args::number(making.args, 1, 0.0f);
    a->cw = args::number(making.args, 2, 1.0f) != 0;
    a->angle = a->source;
    common_methods(*a);
    RotateActor* raw = a.get();
    actor_method(*a, "warp", [](RotateActor& r) { r.rewind(); });
    actor_method(*a, "doFlip", [](RotateActor& r) {
        // Both change together so that the way back undoes the way out: after 0 to 90 clockwise,
        // it returns through the same 90 degrees and does not go 270 further.
        r.out = !r.out;
        r.cw = !r.cw;
    });
    number_field<float>(*a, "destination", &raw->destination);
    a->property(
        "velocity", [raw] { return args::of_float(raw->velocity); },
        [raw](const Value& v) {
            // Writing `velocity` selects linear turning and writing `ratio` selects easing; the
            // one written last decides.
            raw->velocity = number_or_zero(v);
            raw->linear = true;
        });
    a->property(
        "ratio", [raw] { return args::of_float(raw->ratio); },
        [raw](const Value& v) {
            raw->ratio = number_or_zero(v);
            raw->linear = false;
        });
    flag_field(*a, "out", &raw->out);
    flag_field(*a, "cw", &raw->cw);
    flag_field(*a, "repeat", &raw->repeat);
    flag_field(*a, "flip", &raw->flip);
    return a;
}

std::shared_ptr<Actor> make_magnify_actor(const ActorMaking& making) {
    auto a = std::make_shared<MagnifyActor>();
    a->widget = making.widget;
    if (making.widget) a->attached(*making.widget);
    common_methods(*a);
    MagnifyActor* raw = a.get();
    flag_field(*a, "repeat", &raw->repeat);
    flag_field(*a, "reverse_phase", &raw->reverse_phase);
    // The period is the time in seconds for the scale to change by 1: 0.5 gives 1/30 per frame.
    a->property(
        "period", [raw] { return args::of_float(1.0f / kFrames / raw->rate); },
        [raw](const Value& v) { raw->rate = 1.0f / kFrames / at_least(number_or_zero(v), 0.001f); });
    return a;
}

} // namespace kelv::menu
