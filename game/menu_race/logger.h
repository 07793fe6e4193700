#pragma once

// The data logger: up to two recorded runs (Track A and Track B), replayed picture by
// picture, turned into sample words and course-map places at equal distances, and the view
// over them that the logger face moves with the sticks and the page drawer draws. The logger
// control, the script object "MLoggerControl" held in a "LoggerFace"'s stored "control",
// owns one logger.
//
// Limits: at most 16,384 samples a track (later pictures are ignored); nothing is reserved
// from a lap's announced count. Pictures with a distance that is not a number add no area;
// speeds and pedals that are negative, NaN or too large give codes of 0 or their caps.
//
// Threads: the Runtime's thread.

#include "game/menu/object.h"
#include "game/session/game_state.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kelv::script {
class Module;
}

namespace kelv::menu {

class LiveWidget;
class Runtime;
enum class Key : std::int32_t;

using LoggerSource = LoggerData;

// A sample word split at bits 16 and 24: state bits 0 to 2 and the speed code (m/s × 40)
// above them, the accelerator and the brake (0 to 255).
struct LoggerSample {
    std::uint16_t speed = 0; // speed in m/s = (word >> 3) / 40
    std::uint8_t throttle = 0;
    std::uint8_t brake = 0;
};

inline constexpr std::uint32_t logger_word(const LoggerSample& s) {
    return s.speed | static_cast<std::uint32_t>(s.throttle) << 16 | static_cast<std::uint32_t>(s.brake) << 24;
}
inline constexpr LoggerSample logger_sample(std::uint32_t word) {
    return {static_cast<std::uint16_t>(word), static_cast<std::uint8_t>(word >> 16),
            static_cast<std::uint8_t>(word >> 24)};
}

// A course-map position, one a sample.
struct LoggerPlace {
    float x = 0;
    float z = 0;
};

struct LoggerRun {
    bool present = false;
    std::vector<LoggerSample> samples;
    std::vector<LoggerPlace> places;
};

inline constexpr std::size_t kLoggerMaxSamples = 16384;

struct Logger {
    // Turns one track's pictures into samples and places at `step` metres.
    struct Sampler {
        LoggerRun* run = nullptr;
        double step = 0.5;
        double reciprocal = 2;
        float length = 0;
        bool first = true;
        double start = 0;
        double furthest = 0;
        double previous = 0;
        float previous_speed = 0;
        float previous_accelerator = 0;
        float previous_brake = 0;
        LoggerPlace previous_place;
        double speed_area = 0;
        double accelerator_area = 0;
        double brake_area = 0;
        float top_speed = 0;

        // Points the sampler at its run and clears its state.
        void reset(LoggerRun& target, double sample_step, float course_length);
        void sample(const LoggerPicture& picture);
    };

    std::shared_ptr<const LoggerSource> source;
    bool metric = true;
    float tick_spacing = 25;
    float vertical_scale = 1;
    float view_centre = 0;
    float vertical_offset = 0;
    float zoom = 1;
    float speed_scale = 1;
    float face_width = 640;
    float face_height = 274;
    float graph_top = 800;
    float analysed_start = 0;
    float analysed_end = 0;
    float length = 0;
    std::array<int, 2> edges{}; // left, right: 0 free, 1 held at the edge, 2 let go there
    float sample_spacing = 0.5;
    std::array<LoggerRun, 2> runs;
    std::array<std::int64_t, 2> times{-1, -1};
    bool analysing = false;
    bool speeds_ready = false;
    std::uint64_t progress = 0;
    std::uint64_t total = 0;
    std::array<std::shared_ptr<LiveWidget>, 2> time_widgets;
    std::array<std::shared_ptr<LiveWidget>, 2> speed_widgets;
    std::shared_ptr<LiveWidget> course_map;
    bool show_a = true;
    bool show_b = true;
    bool speed_curves = true;
    bool throttle_strips = true;
    bool brake_strips = true;
    // The game state's five switch bytes the flags above are read from; null: none.
    std::array<std::uint8_t*, 5> switches{};
    std::array<std::optional<LoggerLap>, 2> laps;
    std::array<Sampler, 2> samplers;
    std::array<bool, 2> done{true, true};
    std::array<std::uint64_t, 2> counts{};
    // Seconds of a steady clock; the analysis reads it every 64 passes.
    std::function<double()> clock;

    void analyze_start();
    void analyze_stop();
    // True when the analysis finished in this call.
    bool analyze_step(double budget);
    void finish();

    // The run's speed in m/s of the sample at a distance from the start; 0 without samples.
    float speed_at(int run, float distance) const;
    // The place of the sample at a distance; false, outputs untouched, without places.
    bool place_at(int run, float distance, float& x, float& z) const;
    float graph_height() const;
    // Right stick x and y, left stick x and y.
    void input(float c0, float c1, float c2, float c3);
    // Reads the five flags from the switch bytes.
    void read_switches();
};

// A time in milliseconds as "m'ss.mmm" or "h:mm'ss.mmm"; the empty-time text from 359,999,999
// on and for negative values.
std::string logger_time_text(std::int64_t ms);
// Tenths written with one decimal and a minus sign when negative.
std::string logger_tenths(int tenths);

class LoggerControl final : public Object {
public:
    LoggerControl() : Object("MLoggerControl") {}
    Logger logger;
};

// The five display switch bytes of the Runtime's game state.
std::array<std::uint8_t*, 5> logger_display(Runtime& runtime);
// The logger of the control held in the widget's stored "control", or null.
Logger* logger_of_face(const LiveWidget& widget);
// The widget's stored variable of that name, or nil.
script::Value face_value(const LiveWidget& widget, const std::string& name);
// A face's frame: its size, a slice of the analysis or the sticks, and the texts and marks
// of the widgets its control was given.
void step_logger_face(Runtime& runtime, LiveWidget& widget);
// Accept and start queue "onLoggerPopup", cancel and select "onLoggerMenu" on a grabbing face.
bool logger_face_key(Runtime& runtime, LiveWidget& widget, Key key);

} // namespace kelv::menu
