#pragma once

// Plays one Movie on an SDL renderer. A decode thread decodes up to 6 frames ahead
// (deinterlacing stacked-field movies to double rate) and feeds the sound into an SDL audio
// stream; once per rendered frame, update picks the frame due by the playback clock (wall
// time pulled toward the sound played) and uploads it into a streaming IYUV texture, and
// draw fits it into a rectangle. A factory can reopen the movie to loop it.
//
// Failures are logged at error level: "Movie audio unavailable: %s" (plays silently),
// "Movie decode failed: %s" (decoding and sound end), "Cannot create movie texture: %s"
// (tried again on the next update), "Cannot restart looping movie: %s" (looping stops).
//
// Threads: every public call from one (the main) thread. Frames pass from the decode thread
// through a queue and a list of free frames under the player's mutex; stop and the
// destructor always join the decode thread.

#include "engine/video/deinterlace.h"
#include "engine/video/frame.h"
#include "engine/video/movie.h"

#include <SDL3/SDL.h>

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace torv::video {

inline constexpr std::size_t kMaxQueuedFrames = 6;
inline constexpr std::size_t kSoundReadFrames = 2048;
inline constexpr double kSoundAheadSeconds = 0.25;
inline constexpr double kMaxClockStep = 0.1;
inline constexpr double kFrameDueSlack = 0.002;

// The playback clock after one step of d seconds pulled toward the sound clock: a jump when
// they are more than 0.1 s apart, else a move by the error x min(d / tau, 1), tau 2 s within
// 0.03 s and 0.25 s beyond.
double audio_clock_correction(double clock, double sound_clock, double d);

// A texture for decoded MPEG-2 and IPU pictures: planar 4:2:0 in BT.601's video range
// (luma 16-235), which SDL would otherwise read as full-range JPEG colours. Null on failure.
SDL_Texture* create_picture_texture(SDL_Renderer* renderer, SDL_TextureAccess access, int width, int height);

class MoviePlayer {
public:
    using Factory = std::function<std::unique_ptr<Movie>()>;

    MoviePlayer() = default;
    ~MoviePlayer();
    MoviePlayer(const MoviePlayer&) = delete;
    MoviePlayer& operator=(const MoviePlayer&) = delete;

    void start(std::unique_ptr<Movie> movie, float volume, double start_seconds = 0.0);
    // Calls the factory now and again whenever the movie has played out. An empty factory
    // throws std::bad_function_call.
    void start_loop(Factory factory, float volume);
    void stop();

    // True when a new frame was uploaded.
    bool update(SDL_Renderer* renderer);
    void draw(SDL_Renderer* renderer, const SDL_FRect& area);
    void picture_rects(const SDL_FRect& area, SDL_FRect& src, SDL_FRect& dst) const;
    // The stacked-field layout is in force and the second field's half of the frame is due.
    bool second_field() const;
    SDL_FRect fit_4_3(float x, float y, float w, float h) const;
    bool finished();
    void set_paused(bool paused);

    const MovieInfo& info() const { return info_; }
    // Inspection for tests and screens.
    double playback_clock() const { return clock_; }
    double shown_frame_time() const { return shown_time_; }
    std::uint64_t frames_shown();
    std::size_t queued_frames();
    bool decoding_finished() const { return decode_done_; }
    std::uint64_t sound_frames_sent() const { return sent_; }
    SDL_AudioStream* sound_stream() const { return stream_; }
    bool layout_stacked() const { return stacked_; }
    SDL_Texture* texture() const { return texture_; }
    int texture_height() const { return texture_h_; }

    SDL_AudioDeviceID device = SDL_AUDIO_DEVICE_DEFAULT_PLAYBACK;
    float volume = 0.8f;
    // Time source in nanoseconds; SDL_GetTicksNS when empty.
    std::function<std::uint64_t()> clock;

private:
    void begin(std::unique_ptr<Movie> movie, float volume, double start);
    void run();
    void decode_loop();
    void emit(const Frame& prev, const Frame& cur, const Frame& next);
    Frame take_free();
    bool sound_done();
    std::uint64_t now() const;
    double frame_time(const Frame& f) const;
    bool layout_in_force() const { return held_ ? held_stacked_ : stacked_.load(); }

    std::unique_ptr<Movie> movie_;
    Factory factory_;
    MovieInfo info_;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> paused_{false};
    std::atomic<bool> decode_done_{false};
    std::atomic<bool> sound_done_{true};
    std::atomic<bool> stacked_{false};
    FieldLayoutDetector detector_;
    double start_ = 0.0;
    std::mutex mutex_;
    std::deque<Frame> queue_;
    std::vector<Frame> free_;
    std::uint64_t shown_ = 0;
    SDL_AudioStream* stream_ = nullptr;
    std::atomic<std::uint64_t> sent_{0};
    SDL_Texture* texture_ = nullptr;
    int texture_w_ = 0;
    int texture_h_ = 0;
    bool shown_deinterlaced_ = false;
    bool held_stacked_ = false;
    bool held_ = false;
    double clock_ = 0.0;
    double shown_time_ = 0.0;
    std::uint64_t last_tick_ = 0;
};

} // namespace torv::video
