/*
 * Runs the page transitions as a small state machine and offers them to scripts and to drawing. A
 * script's pan call sets the mode and the starting phase, each step moves the phase on until end()
 * stops it, and the sync methods suspend the script while a given phase lasts. The free functions
 * take a script value and fall back to a neutral answer when it holds no transition. The drawing
 * side reads the state through them, and nothing here locks it.
 */
#include "game/menu_actors/transition.h"

#include "game/menu/runtime.h"
#include "game/menu/script_args.h"
#include "game/script/vm.h"

#include <algorithm>

namespace kelv::menu {

using script::Kind;
using script::Value;

namespace {

// NaN fails the first comparison and becomes 0.
float clamp01(float v) { return v > 0 ? (v < 1 ? v : 1) : 0; }

// Which phases a sync method waits through.
bool phase_holds(std::int32_t phase, int sync) {
    // Syncs 0, 1 and 2 are syncOut, syncWait and syncIn. syncIn also waits through phase 1, so a
    // script may call it before uncovering begins; during phase 0 it does not wait.
    switch (sync) {
    case 0: return phase == 0;
    case 1: return phase == 1;
    default: return phase == 1 || phase == 2;
    }
}

} // namespace

Transition::Transition(std::string name) : Object(std::move(name)) {
    if (class_name == "MCrossTransition") kind = 1;
    else if (class_name == "MBlockTransition") kind = 2;
    speed = kind == 1 ? kCrossSpeed : kind == 2 ? kBlockSpeed : kColorSpeed;
}

// Restarts from any state. Mode 1 skips the covering phase, so a colour fade starts fully black
// and a block transition has no cells and ends on its first step in phase 2.
void Transition::pan(std::int32_t pan_mode) {
    running = true;
    cross_settled = false;
    mode = pan_mode;
    phase = pan_mode == 1 ? 1 : 0;
    if (kind == 0) cover = pan_mode == 1 ? 1.0f : 0.0f;
    if (kind == 1) cross = pan_mode == 0 ? 0.0f : 1.0f;
    if (kind != 2) return;
    cells.clear();
    if (pan_mode == 1) return;
    cells.reserve(kTransitionRows * kTransitionColumns);
    for (int row = 0; row < kTransitionRows; ++row) {
        for (int column = 0; column < kTransitionColumns; ++column) {
            // The seed carries over from pan to pan, so each dissolve gets another pattern.
            // Unsigned overflow is part of the generator.
            seed = seed * 1103515245u + 12345u;
            const float r = static_cast<float>((seed >> 8) & 0xFFFFu) / 65536.0f;
            const float across = slope >= 0 ? slope * static_cast<float>(column) / 32.0f
                                             : -slope * static_cast<float>(32 - column) / 32.0f;
            // A cell's value is its lifetime, and a block is gone at 0 or below. With the default
            // range and slope, column 0 starts between 1 and 1.125 and column 31 between 2.9375
            // and 3.0625, so at the default speed the left edge goes after 8 or 9 steps and the
            // right after 23. A negative slope reverses the direction.
            cells.push_back(1.0f + range * r + across);
        }
    }
    cells_fresh = true;
}

// Leaves cover as it is: after panOut it stays 1 and the screen stays black until
// transition_page_opened clears it.
void Transition::end() {
    running = false;
    phase = 3;
}

void Transition::step() {
    if (!running) return;
    switch (phase) {
    case 0:
        if (kind == 0) {
            cover += speed;
            if (cover > 1) {
                cover = 1;
                phase = 1;
            }
        } else {
            phase = 1;
        }
        return;
    case 1:
        if (mode != 0) phase = 2;
        else end();
        return;
    case 2:
        if (kind == 0) {
            cover -= speed;
            if (cover <= 0) {
                cover = 0;
                end();
            }
        } else if (kind == 1) {
            cross -= speed;
            if (cross < 0) {
                cross = 0;
                // Reaching 0 does not end the transition at once: one more step passes with the
                // new page at full opacity and normal size.
                if (cross_settled) end();
                cross_settled = true;
            }
        } else {
            bool left = false;
            for (float& c : cells) {
                if (c > 0) {
                    c -= speed;
                    left = left || c > 0;
                }
            }
            if (!left) {
                cells.clear();
                end();
            }
        }
        return;
    default: return;
    }
}

Transition* transition_of(const Value& value) {
    return value.kind == Kind::object ? dynamic_cast<Transition*>(value.heap.get()) : nullptr;
}

std::shared_ptr<Transition> make_transition(const std::string& class_name) {
    auto t = std::make_shared<Transition>(class_name);
    Transition* raw = t.get();
    const std::weak_ptr<Transition> weak = t;
    const char* pans[] = {"panOut", "panIn", "panOutIn"};
    for (std::int32_t m = 0; m < 3; ++m) {
        // The members hold a raw pointer because a shared one, kept by the object's own member,
        // would keep the object alive forever.
        t->method(pans[m], [raw, m](script::Vm&, const Value&, std::span<const Value>) {
            raw->pan(m);
            return Value{};
        });
    }
    const char* syncs[] = {"syncOut", "syncWait", "syncIn"};
    for (int s = 0; s < 3; ++s) {
        t->method(syncs[s], [raw, weak, s](script::Vm& vm, const Value&, std::span<const Value>) {
            if (raw->running && phase_holds(raw->phase, s) && vm.current && vm.current->can_suspend) {
                // The wait may outlive the transition, hence the weak pointer. It also finishes
                // when the transition ends or is gone, so the script cannot hang on it.
                vm.wait([weak, s] {
                    const auto t = weak.lock();
                    return !t || !t->running || !phase_holds(t->phase, s);
                });
            }
            return Value{};
        });
    }
    t->property(
        "period", [raw] { return args::of_float(1.0f / std::max(raw->speed * 60.0f, 0.000001f)); },
        [raw](const Value& v) {
            // Seconds at 60 steps each: 0.5 gives 30 frames and a speed of 1/30. A value that is
            // not a number counts as 0 and takes the floor.
            const float frames = args::number_of(v).value_or(0.0f) * 60.0f;
            // Written so that NaN takes the floor too.
            raw->speed = 1.0f / (frames > 0.001f ? frames : 0.001f);
        });
    t->property(
        "type", [raw] { return Value::string(raw->type == 0 ? "capture" : "opacity"); },
        [raw](const Value& v) {
            if (v.kind == Kind::text) raw->type = v.as_string() == "capture" ? 0.0f : 1.0f;
            else raw->type = args::number_of(v).value_or(0.0f);
        });
    number_field<float>(*t, "range", &raw->range);
    number_field<float>(*t, "slope", &raw->slope);
    number_field<float>(*t, "magnify_ratio", &raw->magnify_ratio);
    number_field<float>(*t, "magnify_diff", &raw->magnify_diff);
    number_field<float>(*t, "with_black", &raw->with_black);
    return t;
}

void install_transition_classes(Runtime& runtime, const std::shared_ptr<script::Module>& module) {
    for (const char* name : {"MColorTransition", "MCrossTransition", "MBlockTransition"}) {
        module->define(name, runtime.vm().native(name, [name](script::Vm&, const Value&, std::span<const Value>) {
                           return make_transition(name)->as_value();
                       }));
    }
}

void step_transition(const Value& value) {
    if (auto* t = transition_of(value)) t->step();
}

float transition_cover(const Value& value) {
    const auto* t = transition_of(value);
    // Does not ask whether it is running, so the black of a finished panOut still counts.
    return t && t->kind == 0 ? clamp01(t->cover) : 0.0f;
}

std::int32_t transition_phase(const Value& value) {
    const auto* t = transition_of(value);
    return t && t->running ? t->phase : -1;
}

void transition_page_opened(const Value& value) {
    auto* t = transition_of(value);
    // Only a panOut that has finished covering is cleared; one still in phase 0 goes on.
    if (!t || t->mode != 0 || t->phase == 0) return;
    t->end();
    t->cover = 0;
}

TransitionPicture transition_picture(const Value& value) {
    TransitionPicture picture;
    auto* t = transition_of(value);
    if (!t || !t->running) return picture;
    if (t->kind == 0) {
        picture.cover = clamp01(t->cover);
    } else if (t->kind == 1) {
        if (t->phase != 2) return picture;
        const float c = t->cross;
        // Halfway, with cross at 0.5, the page has alpha 0.5 and scale 1.25.
        picture.page_alpha = clamp01(1.0f - c);
        picture.page_scale = std::clamp(1.0f + c * c, 1.0f, 2.0f);
        if (t->type != 0) {
            picture.magnify = true;
            picture.magnify_alpha = clamp01(t->magnify_ratio);
            picture.magnify_inset = t->magnify_diff;
            picture.with_black = t->with_black != 0;
        }
    } else {
        // Points into the transition itself, so the picture must not outlive it or be kept across
        // a pan or step.
        picture.cells = &t->cells;
        picture.cells_fresh = t->cells_fresh;
        // Reported once per pan: a second call sees false.
        t->cells_fresh = false;
    }
    return picture;
}

} // namespace kelv::menu
