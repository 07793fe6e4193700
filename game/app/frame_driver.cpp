/*
 * Measures frames against an injected nanosecond clock, waits where a rate is to be held, and
 * turns the time into the step the game advances by. The code expects configure() and start()
 * first, then begin(), take_pictures() and presented() in that order for a frame. last_tick_ and
 * frame_end_tick_ carry times over to the next frame, so begin() can measure both the whole frame
 * and the gap since the last present. frames_ grows only in take_pictures(), so a warning from
 * begin() carries the count of frames finished before it. Picture requests are noted when they
 * arrive and saved at the next take_pictures().
 */
#include "game/app/frame_driver.h"

#include "engine/base/file.h"
#include "engine/base/frame_clock.h"
#include "engine/base/log.h"

#include <SDL3/SDL_filesystem.h>
#include <SDL3/SDL_timer.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <unistd.h>

namespace kelv {

namespace {

constexpr double kFixedStep = 1.0 / 60.0;
constexpr double kLongPhaseMs = 250;

// The subtraction is unsigned, so `to` must not be earlier than `from`: a reversed pair wraps
// round to an enormous time.
double ms_between(std::uint64_t from, std::uint64_t to) { return static_cast<double>(to - from) / 1e6; }

// Keeps the separator so that a file name can be appended directly: "out/a.png" gives "out/", and
// a bare "a.png" gives an empty string.
std::string folder_of(const std::string& path) {
    std::size_t cut = path.find_last_of("/\\");
    return cut == std::string::npos ? std::string() : path.substr(0, cut + 1);
}

} // namespace

FrameDriver::Clock FrameDriver::system_clock() {
    return {[] { return SDL_GetTicksNS(); }, [](std::uint64_t ns) { SDL_DelayPrecise(ns); }};
}

FrameDriver::FrameDriver() : clock_(system_clock()) {}

void FrameDriver::configure(Options options, Clock clock) {
    options_ = std::move(options);
    clock_ = std::move(clock);
}

void FrameDriver::start() {
    if (options_.fixed_step) torv::frame_clock::set_fixed();
    // Without this first tick, the first begin() would measure its elapsed time from the clock's
    // zero.
    start_tick_ = last_tick_ = clock_.now_ns();
}

FrameDriver::Step FrameDriver::begin(double refresh_rate) {
    Step step;
    const std::uint64_t now = clock_.now_ns();
    step.start = now;
    step.elapsed_ms = ms_between(last_tick_, now);
    // The cap keeps a long stall from becoming one huge step: after 2 s the game moves on by 0.1
    // s.
    step.dt = std::min(step.elapsed_ms / 1000.0, 0.1);
    last_tick_ = now;
    if (options_.pace != 0) {
        const double rate = options_.pace > 0 ? options_.pace : refresh_rate;
        // A display rate of 0 or less counts as unknown and falls back to 60 frames a second.
        const double target = rate > 0 ? 1000.0 / rate : 1000.0 / 60.0;
        if (step.elapsed_ms < target) {
            clock_.delay_ns(static_cast<std::uint64_t>((target - step.elapsed_ms) * 1e6));
            last_tick_ = clock_.now_ns();
            // The step covers the wait as well. At 60 a second with 5 ms elapsed, the wait is
            // about 11.7 ms and the step about 16.7 ms; elapsed_ms stays at 5, the time before the
            // wait.
            step.dt = std::min(ms_between(now, last_tick_) / 1000.0 + step.elapsed_ms / 1000.0, 0.1);
        }
    }

    // The first frame only sets the starting tick, as there is no interval to count yet. After
    // that the rate is averaged over at least half a second: 30 frames in 0.5 s give 60.
    if (fps_tick_ == 0) {
        fps_tick_ = now;
    } else {
        ++fps_frames_;
        fps_time_ += static_cast<double>(now - fps_tick_) / 1e9;
        fps_tick_ = now;
        if (fps_time_ >= 0.5) {
            fps_ = fps_frames_ / fps_time_;
            fps_frames_ = 0;
            fps_time_ = 0;
        }
    }

    if (options_.fixed_step) {
        // The wait affects only how fast the run goes by the wall clock. The step is 1/60 s
        // whether the frame is held or not.
        const bool held = !options_.shot_path.empty() || (options_.recording && !options_.recorder_paces);
        if (held && options_.hold_shot_pace && step.elapsed_ms < 1000.0 * kFixedStep) {
            const double asked = 1000.0 * kFixedStep - step.elapsed_ms;
            const std::uint64_t before = clock_.now_ns();
            clock_.delay_ns(static_cast<std::uint64_t>(asked * 1e6));
            last_tick_ = clock_.now_ns();
            const double took = ms_between(before, last_tick_);
            if (took > kLongPhaseMs)
                torv::log_message(torv::LogLevel::Warn, "Frame %d: a wait of %.1f ms took %.0f ms", frames_, asked, took);
        }
        step.dt = kFixedStep;
    }

    // The fraction of a nanosecond is dropped, so a fixed step adds 16666666 ns. The game clock
    // and the engine's clock get the same whole number and so advance equally.
    const auto step_ns = static_cast<std::uint64_t>(step.dt * 1e9);
    game_time_ns_ += step_ns;
    torv::frame_clock::step(step_ns);

    // Zero means that no frame has been presented yet, so there is no gap to measure.
    if (frame_end_tick_ != 0 && ms_between(frame_end_tick_, now) > kLongPhaseMs)
        torv::log_message(torv::LogLevel::Warn, "Frame %d: %.0f ms between frames", frames_,
                          ms_between(frame_end_tick_, now));
    return step;
}

bool FrameDriver::take_pictures(double elapsed_ms, const std::string& data_dir,
                                const std::function<bool(const std::string&)>& save) {
    // Counted before the test against shot_frame, so frames are numbered from 1 and a shot_frame
    // of 30 means the thirtieth frame.
    ++frames_;
    bool done = false;
    if (!shot_name_.empty()) {
        save(folder_of(options_.shot_path) + shot_name_ + ".png");
        shot_name_.clear();
    }
    for (const auto& p : pictures_) save(p);
    pictures_.clear();
    // Read-back time is kept out of the work figure, and the floor at 0 covers a read-back longer
    // than the frame's elapsed time.
    if (!options_.stats_path.empty()) write_stats(std::max(0.0, elapsed_ms - readback_ms_));
    if (!options_.shot_path.empty() && frames_ >= options_.shot_frame) {
        save(options_.shot_path);
        done = true;
    }
    if (screenshot_wanted_) {
        screenshot_wanted_ = false;
        // data_dir must end with a separator, since the folder name is appended to it as it is.
        std::string folder = data_dir + "screenshots";
        SDL_CreateDirectory(folder.c_str());
        std::time_t clock = std::time(nullptr);
        char stamp[64];
        std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H.%M.%S", std::localtime(&clock));
        std::string base = folder + "/KELV " + stamp;
        std::string name = base + ".png";
        // Pictures taken within the same second share a stamp, so the second one gets " (2)", the
        // third " (3)", and an earlier file is not overwritten.
        for (int n = 2; torv::host_path_exists(name); ++n) name = base + " (" + std::to_string(n) + ").png";
        save(name);
    }
    return done;
}

void FrameDriver::presented(std::uint64_t frame_start, std::uint64_t present_start) {
    frame_end_tick_ = clock_.now_ns();
    if (ms_between(present_start, frame_end_tick_) > kLongPhaseMs)
        torv::log_message(torv::LogLevel::Warn, "Frame %d: presenting took %.0f ms", frames_,
                          ms_between(present_start, frame_end_tick_));
    if (ms_between(frame_start, present_start) > kLongPhaseMs)
        torv::log_message(torv::LogLevel::Warn, "Frame %d: its work took %.0f ms", frames_,
                          ms_between(frame_start, present_start));
}

void FrameDriver::write_stats(double work_ms) {
    // The first frame is left out of the sums, so the first line, at frame 60, averages 59 frames
    // and later ones 60.
    if (frames_ > 1) {
        work_sum_ += work_ms;
        readback_sum_ += readback_ms_;
        work_max_ = std::max(work_max_, work_ms);
        ++stat_frames_;
    }
    if (frames_ % 60 != 0 || stat_frames_ <= 0) return;
    if (FILE* f = std::fopen(options_.stats_path.c_str(), "a")) {
        const double seconds = ms_between(start_tick_, clock_.now_ns()) / 1000.0;
        std::fprintf(f, "%d %.1f %.2f %.2f %.1f", frames_, seconds, work_sum_ / stat_frames_, work_max_, resident_mb());
        if (options_.windowless) std::fprintf(f, " %.2f", readback_sum_ / stat_frames_);
        std::fputc('\n', f);
        std::fclose(f);
    }
    // The sums restart even when the file could not be opened, so a line covers only the frames
    // since the last multiple of 60.
    work_sum_ = work_max_ = readback_sum_ = 0;
    stat_frames_ = 0;
}

double FrameDriver::resident_mb() {
    std::ifstream statm("/proc/self/statm");
    unsigned long long size = 0, resident = 0;
    if (!(statm >> size >> resident)) return 0;
    // The kernel gives the figure in pages: 25600 pages of 4096 bytes are 100 MB.
    return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

} // namespace kelv
