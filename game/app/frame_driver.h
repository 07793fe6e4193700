#pragma once

// The frame loop's timing and its pictures: pacing to a rate, the frame step (a fixed 1/60 s
// for --shot, --sweep and --record, whose runs put the engine's clock in its fixed mode, else
// the real frame time clamped to 0.1 s), the game clock, the fps counter, the frame warnings,
// the statistics file, and the pictures of --shot, "shot:" tokens, save_picture and F12.
// The clock is injectable. Main thread only.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace kelv {

class FrameDriver {
public:
    struct Options {
        // Frames a second to hold (0: not held, -1: the display's rate).
        double pace = 0;
        bool fixed_step = false;
        // --shot's picture, the frame it is taken on, and whether its frames are held to 60 a
        // second.
        std::string shot_path;
        int shot_frame = 30;
        bool hold_shot_pace = true;
        // A --record run is held like --shot unless its recorder holds itself to the clock.
        bool recording = false;
        bool recorder_paces = false;
        std::string stats_path;
        // Adds the read-back column to the statistics.
        bool windowless = false;
    };
    struct Clock {
        std::function<std::uint64_t()> now_ns;
        std::function<void(std::uint64_t ns)> delay_ns;
    };
    // SDL's tick counter and precise delay.
    static Clock system_clock();

    // What one frame starts with.
    struct Step {
        std::uint64_t start = 0; // the tick the frame began at
        double elapsed_ms = 0;   // since the previous frame began
        double dt = 0;           // seconds the frame steps
    };

    FrameDriver();
    void configure(Options options, Clock clock = system_clock());
    const Options& options() const { return options_; }
    // Starts counting time (the fixed clock starts here in a fixed-step run).
    void start();

    // Paces the frame, counts it for the fps and picks its step.
    Step begin(double refresh_rate);
    // After drawing: counts the frame, writes the statistics and saves the due pictures with
    // `save`; true when the run is to end (--shot's frame was taken).
    bool take_pictures(double elapsed_ms, const std::string& data_dir,
                       const std::function<bool(const std::string&)>& save);
    // After presenting: the warnings of a long present or long work.
    void presented(std::uint64_t frame_start, std::uint64_t present_start);

    void picture_wanted() { screenshot_wanted_ = true; }
    void save_picture(std::string path) { pictures_.push_back(std::move(path)); }
    void name_next_shot(std::string name) { shot_name_ = std::move(name); }

    void set_frame_limit(double limit) { frame_limit_ = limit; }
    double frame_limit() const { return frame_limit_; }
    void set_readback_ms(double ms) { readback_ms_ = ms; }
    double readback_ms() const { return readback_ms_; }
    double fps() const { return fps_; }
    int frames() const { return frames_; }
    // The game clock: the sum of all frame steps, in nanoseconds.
    std::uint64_t game_time_ns() const { return game_time_ns_; }

    // The process's resident memory in MB, 0 when unknown.
    static double resident_mb();

private:
    void write_stats(double work_ms);

    Options options_;
    Clock clock_;
    std::uint64_t last_tick_ = 0, start_tick_ = 0, frame_end_tick_ = 0;
    int frames_ = 0;
    int fps_frames_ = 0;
    double fps_time_ = 0, fps_ = 0;
    std::uint64_t fps_tick_ = 0;
    std::uint64_t game_time_ns_ = 0;
    double frame_limit_ = 0;
    double work_sum_ = 0, work_max_ = 0, readback_sum_ = 0, readback_ms_ = 0;
    int stat_frames_ = 0;
    bool screenshot_wanted_ = false;
    std::string shot_name_;
    std::vector<std::string> pictures_;
};

} // namespace kelv
