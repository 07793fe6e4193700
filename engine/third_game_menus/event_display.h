#pragma once

// The race HUD's event messages: up to eight at once, each with a start delay and a duration,
// one after another (a queue) or together as a group, and a blinking icon beside a gap. Time
// advances only through tick, one sixtieth of a second per call. NaN durations and delays
// count as 0.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace torv::race {

class EventDisplay {
public:
    static constexpr int kSlots = 8;

    struct Message {
        std::string text; // game bytes
        bool large = false;
        std::uint8_t r = 73;
        std::uint8_t g = 204;
        std::uint8_t b = 43;
        float dx = 0.0f;
        float dy = 0.0f;
    };

    // Free once elapsed reaches duration.
    struct Slot {
        Message message;
        float elapsed = 0.0f; // seconds since the start; negative while it waits
        float duration = 0.0f;
        bool active = false;
    };

    struct Icon {
        std::int32_t kind = 0;
        float dx = 0.0f;
        float dy = 0.0f;

        friend bool operator==(const Icon&, const Icon&) = default;
    };

    void queue(const Message& message, float duration);
    void parallel(const Message& message, float duration);
    void after(const Message& message, float delay, float duration);
    // A delay of 0 queues; any other starts a group delay after the current one (below 0: at it).
    void add(const Message& message, float duration, float delay);
    void gap(std::int64_t ms, bool with_icon, int icon);
    void lap_down(std::string text);
    void tick();
    void clear();

    // The visible messages in slot order, valid until the next change.
    std::vector<const Message*> visible() const;
    std::optional<Icon> icon() const;

    std::array<Slot, kSlots> slots{};
    float queue_end = 0.0f;
    float group_start = 0.0f;
    bool icon_on = false;
    std::int32_t icon_kind = 0;
    float icon_dx = 0.0f;
    float icon_dy = 0.0f;
    float icon_elapsed = 0.0f;
    float icon_duration = 0.0f;
    std::int32_t blink = 0;

private:
    Slot* free_slot();
    void place(Message message, float start, float duration);
};

} // namespace torv::race
