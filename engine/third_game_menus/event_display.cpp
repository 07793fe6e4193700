/*
 * Schedules short messages in a fixed array of slots; a slot's clock runs from minus its start
 * delay up to its duration, after which the slot can be reused. Two times measured from now steer
 * the placing: queue_end, where the next queued message starts, and group_start, where the current
 * group starts. Adding calls move them forward and tick lowers them again while it advances the
 * slots. A message that finds no free slot is dropped.
 */
#include "engine/third_game_menus/event_display.h"

#include "engine/third_game_menus/lap_timing.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace torv::race {
namespace {

constexpr float kFrame = 1.0f / 60.0f;
constexpr float kNoticeSeconds = 3.0f;

float zero_if_nan(float v) { return std::isnan(v) ? 0.0f : v; }

} // namespace

EventDisplay::Slot* EventDisplay::free_slot() {
    for (Slot& s : slots)
        if (s.elapsed >= s.duration) return &s;
    return nullptr;
}

void EventDisplay::place(Message message, float start, float duration) {
    Slot* slot = free_slot();
    if (slot == nullptr) return;
    slot->message = std::move(message);
    slot->elapsed = -start;
    slot->duration = duration;
    slot->active = true;
}

void EventDisplay::add(const Message& message, float duration, float delay) {
    duration = zero_if_nan(duration);
    delay = zero_if_nan(delay);
    // Checked before the two times move, so a dropped message does not push later ones back.
    if (free_slot() == nullptr) return;
    float start = 0.0f;
    if (delay != 0.0f) {
        // With group_start 1, a delay of 2 and a duration of 3, the message starts at 3 and
        // queue_end becomes at least 6.
        start = std::max(delay, 0.0f) + group_start;
        group_start = start;
        queue_end = std::max(queue_end, start + duration);
    } else {
        start = queue_end;
        queue_end = start + duration;
    }
    place(message, start, duration);
}

void EventDisplay::queue(const Message& message, float duration) { add(message, duration, 0.0f); }

// For a positive duration the negated value only serves as a non-zero delay: add clamps it to 0,
// so the message starts at group_start.
void EventDisplay::parallel(const Message& message, float duration) { add(message, duration, -duration); }

void EventDisplay::after(const Message& message, float delay, float duration) { add(message, duration, delay); }

void EventDisplay::gap(std::int64_t ms, bool with_icon, int icon) {
    const bool ahead = ms < 0;
    Message m;
    m.text = gap_text(ms);
    if (with_icon) {
        icon_on = true;
        icon_kind = icon;
        // Icon and text move to opposite sides of the centre, and the sides swap with the sign of
        // the gap.
        icon_dx = ahead ? 62.0f : -62.0f;
        icon_dy = 20.0f;
        icon_duration = kNoticeSeconds;
        blink = 72;
        icon_elapsed = -group_start;
        m.dx = ahead ? -37.0f : 37.0f;
    }
    m.r = ahead ? 128 : 240;
    m.g = ahead ? 128 : 0;
    m.b = ahead ? 255 : 0;
    m.dy = 25.0f;
    if (free_slot() == nullptr) return;
    queue_end = std::max(queue_end, group_start + kNoticeSeconds);
    place(std::move(m), group_start, kNoticeSeconds);
}

void EventDisplay::lap_down(std::string text) {
    if (free_slot() == nullptr) return;
    Message m;
    m.text = std::move(text);
    m.r = 240;
    m.g = 0;
    m.b = 0;
    m.dy = 25.0f;
    queue_end = std::max(queue_end, group_start + kNoticeSeconds);
    place(std::move(m), group_start, kNoticeSeconds);
}

void EventDisplay::tick() {
    for (Slot& s : slots)
        if (s.elapsed < s.duration) s.elapsed += kFrame;
    // Both times are relative to now, so they shrink with each tick; the floor of 0 lets a message
    // added to an idle display start at once.
    queue_end = std::max(queue_end - kFrame, 0.0f);
    group_start = std::max(group_start - kFrame, 0.0f);
    if (icon_elapsed < icon_duration) icon_elapsed += kFrame;
    if (blink > 0) --blink;
}

void EventDisplay::clear() { *this = EventDisplay{}; }

std::vector<const EventDisplay::Message*> EventDisplay::visible() const {
    std::vector<const Message*> out;
    for (const Slot& s : slots)
        if (s.active && s.duration > 0.0f && s.elapsed >= 0.0f && s.elapsed <= s.duration) out.push_back(&s.message);
    return out;
}

std::optional<EventDisplay::Icon> EventDisplay::icon() const {
    if (!icon_on || !(icon_duration > 0.0f) || icon_elapsed < 0.0f || icon_elapsed > icon_duration) return std::nullopt;
    // Phases last 12 ticks: from 72 the icon is hidden for counts 71 to 60, 47 to 36 and 23 to 12,
    // then stays on because 0 is an even phase.
    if ((blink / 12) % 2 != 0) return std::nullopt;
    return Icon{icon_kind, icon_dx, icon_dy};
}

} // namespace torv::race
