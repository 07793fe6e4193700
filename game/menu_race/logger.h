#pragma once

// The data logger as the logger face reads it: two recorded runs along the distance driven
// and the view over them. The logger control, a script object held in a "LoggerFace"'s
// stored "control", owns one logger.
//
// Threads: the Runtime's thread.

#include "game/menu/object.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace kelv::menu {

class LiveWidget;

struct LoggerSample {
    std::uint16_t speed = 0; // speed in m/s = (word >> 3) / 40
    std::uint8_t throttle = 0;
    std::uint8_t brake = 0;
};

struct LoggerRun {
    bool present = false;
    std::vector<LoggerSample> samples;
};

struct Logger {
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
    float sample_spacing = 1;
    std::array<LoggerRun, 2> runs;
    bool speeds_ready = false;
    bool show_a = true;
    bool show_b = true;
    bool speed_curves = true;
    bool throttle_strips = true;
    bool brake_strips = true;

    // The run's speed in m/s at a distance: the sample at or before it, clamped to the run;
    // 0 for an empty run or a distance that is not a number.
    float speed_at(int run, float distance) const;
};

// Tenths written with one decimal and a minus sign when negative.
std::string logger_tenths(int tenths);

class LoggerControl final : public Object {
public:
    LoggerControl() : Object("LoggerControl") {}
    Logger logger;
};

// The logger of the control held in the widget's stored "control", or null.
Logger* logger_of_face(const LiveWidget& widget);

} // namespace kelv::menu
