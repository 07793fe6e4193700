/*
 * Runs the playback cycle of a movie: begin resets the state and starts a worker that reads sound
 * and pictures, and update advances the clock, picks a picture and uploads it. The worker and the
 * caller share the frame queue and the free list under the mutex, plus a few atomic flags and the
 * count of sound frames sent. What the worker reads without a lock, such as info_, start_ and
 * stream_, is set before it starts and stays put until stop has joined it. Loop restarts happen
 * inside update, once both pictures and sound have run out.
 */
#include "engine/video/movie_player.h"

#include "engine/base/log.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <exception>

namespace torv::video {

// A clock at 10.00 against sound at 10.02 with d = 0.016 moves by 0.02 x 0.008 = 0.00016 s;
// against 10.05 the shorter tau gives 0.05 x 0.064 = 0.0032 s. Capping the factor at 1 keeps a
// long step from overshooting the sound.
double audio_clock_correction(double clock, double sound_clock, double d) {
    const double e = sound_clock - clock;
    if (std::abs(e) > 0.1) return sound_clock;
    const double tau = std::abs(e) <= 0.03 ? 2.0 : 0.25;
    return clock + e * std::min(d / tau, 1.0);
}

// The texture outlives stop, so the last picture can still be drawn between movies; it is released
// here or when the picture size changes.
MoviePlayer::~MoviePlayer() {
    stop();
    if (texture_) SDL_DestroyTexture(texture_);
}

std::uint64_t MoviePlayer::now() const { return clock ? clock() : SDL_GetTicksNS(); }

// Seconds since the movie's first picture, from 90 kHz timestamps. A start of -1 means unknown,
// and every frame then counts as due at 0.
double MoviePlayer::frame_time(const Frame& f) const {
    if (info_.video_start_pts == -1) return 0.0;
    return static_cast<double>(f.pts - info_.video_start_pts) / 90000.0;
}

void MoviePlayer::start(std::unique_ptr<Movie> movie, float v, double start_seconds) {
    factory_ = nullptr;
    begin(std::move(movie), v, start_seconds);
}

void MoviePlayer::start_loop(Factory factory, float v) {
    factory_ = std::move(factory);
    begin(factory_(), v, 0.0);
}

// The order matters: the worker uses both the stream and the movie, so it is joined before either
// is released. Queued frames go to the free list, which keeps their buffers for the next movie.
// Calling it again, or with nothing playing, does no harm.
void MoviePlayer::stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    if (stream_) {
        SDL_DestroyAudioStream(stream_);
        stream_ = nullptr;
    }
    movie_.reset();
    std::lock_guard lock(mutex_);
    while (!queue_.empty()) {
        free_.push_back(std::move(queue_.front()));
        queue_.pop_front();
    }
}

// Common path of start, start_loop and the loop restart. A null movie leaves the player idle: both
// done flags are set, no thread starts, and finished reports true.
void MoviePlayer::begin(std::unique_ptr<Movie> movie, float v, double start) {
    stop();
    movie_ = std::move(movie);
    info_ = movie_ ? movie_->info : MovieInfo{};
    volume = v;
    start_ = std::max(start, 0.0);
    clock_ = shown_time_ = start_;
    last_tick_ = now();

    stop_ = false;
    paused_ = false;
    decode_done_ = false;
    sound_done_ = !info_.has_audio;
    sent_ = 0;
    {
        std::lock_guard lock(mutex_);
        // Zero marks that no picture of this movie has been shown, which makes update take the
        // first one whatever its time.
        shown_ = 0;
    }
    // The previous movie's layout stays in force until this one's first frame shows.
    if (!held_) held_stacked_ = stacked_;
    held_ = true;
    stacked_ = false;
    detector_.reset();
    if (!movie_) {
        decode_done_ = sound_done_ = true;
        return;
    }

    if (info_.has_audio) {
        const SDL_AudioSpec spec{SDL_AUDIO_S16LE, static_cast<int>(info_.audio_channels),
                                 static_cast<int>(info_.audio_rate)};
        stream_ = SDL_OpenAudioDeviceStream(device, &spec, nullptr, nullptr);
        // A chosen device that cannot be opened falls back to the default one before sound is
        // given up.
        if (!stream_ && device != SDL_AUDIO_DEVICE_DEFAULT_PLAYBACK)
            stream_ = SDL_OpenAudioDeviceStream(SDL_AUDIO_DEVICE_DEFAULT_PLAYBACK, &spec, nullptr, nullptr);
        if (stream_) {
            SDL_SetAudioStreamGain(stream_, volume);
            SDL_ResumeAudioStreamDevice(stream_);
        } else {
            log_message(LogLevel::Error, "Movie audio unavailable: %s", SDL_GetError());
            movie_->keep_audio = false;
            // With no stream, nothing will ever drain, so the sound counts as done; otherwise
            // finished would wait for it without end.
            sound_done_ = true;
        }
    } else {
        movie_->keep_audio = false;
    }
    // Started last, since the worker reads the fields set above without a lock.
    thread_ = std::thread(&MoviePlayer::run, this);
}

// An exception leaving a thread function would end the program, so it stops here. Setting both
// flags lets finished turn true once the queued frames are shown, and a looping movie is then
// reopened.
void MoviePlayer::run() {
    try {
        decode_loop();
    } catch (const std::exception& e) {
        log_message(LogLevel::Error, "Movie decode failed: %s", e.what());
        decode_done_ = true;
        sound_done_ = true;
    }
}

Frame MoviePlayer::take_free() {
    std::lock_guard lock(mutex_);
    if (free_.empty()) return Frame{};
    Frame f = std::move(free_.back());
    free_.pop_back();
    return f;
}

// Each pass does one piece of work, sound first, so that the stream is topped up before time goes
// into pictures. Pictures pass through a window of three, because deinterlacing needs both
// neighbours; output therefore lags decoding by one picture. With the queue full, or only sound
// left to wait for, the loop sleeps briefly.
void MoviePlayer::decode_loop() {
    const std::size_t ch = std::max<std::uint32_t>(1, info_.audio_channels);
    std::vector<std::int16_t> sound(kSoundReadFrames * ch);
    // Sound frames to discard when playback starts later in the movie: 2.5 s at 48000 Hz gives
    // 120000.
    const std::uint64_t skip =
        info_.has_audio ? static_cast<std::uint64_t>(start_ * static_cast<double>(info_.audio_rate)) : 0;
    const double bytes_per_second = 2.0 * static_cast<double>(ch) * static_cast<double>(info_.audio_rate);
    Frame prev, cur, next;
    while (!stop_) {
        bool sound_work = false;
        if (stream_ && !sound_done_) {
            const int queued = std::max(0, SDL_GetAudioStreamQueued(stream_));
            // For 48 kHz stereo, a quarter second is 48000 bytes. While skipping, the amount
            // queued doesn't matter, since the data read is thrown away.
            if (queued / bytes_per_second < kSoundAheadSeconds || sent_ < skip) {
                const std::size_t n = movie_->read_audio(sound.data(), kSoundReadFrames);
                if (n == 0) {
                    sound_done_ = true;
                } else {
                    const std::uint64_t sent = sent_;
                    // The part of this read that lies before the start point. With skip 5000, sent
                    // 4096 and n 2048, left is 904 and the last 1144 frames are played. sent_
                    // still grows by all 2048, because update takes it as a position in the movie.
                    const std::uint64_t left = skip > sent ? skip - sent : 0;
                    if (left < n)
                        SDL_PutAudioStreamData(stream_, sound.data() + left * ch,
                                               static_cast<int>((n - left) * ch * sizeof(std::int16_t)));
                    sent_ += n;
                }
                sound_work = true;
            }
        }
        std::size_t queued_frames;
        {
            std::lock_guard lock(mutex_);
            queued_frames = queue_.size();
        }
        if (sound_work) {
            if (decode_done_ && sound_done_) return;
            continue;
        }
        if (!decode_done_ && queued_frames < kMaxQueuedFrames) {
            next = take_free();
            const bool got = movie_->next_frame(next);
            if (got) {
                detector_.add(next);
                // Updated before cur is emitted, so the choice to deinterlace cur already takes
                // the following picture into account.
                stacked_ = detector_.stacked();
            }
            // Nothing goes out on the first pass, when cur is still empty. At the end of the movie
            // the last picture stands in as its own successor.
            if (cur.width > 0) emit(prev, cur, got ? next : cur);
            if (!got) {
                decode_done_ = true;
            } else {
                std::lock_guard lock(mutex_);
                if (!prev.y.empty()) free_.push_back(std::move(prev));
                prev = std::move(cur);
                cur = std::move(next);
                next = Frame{};
            }
            if (decode_done_ && sound_done_) return;
            continue;
        }
        if (decode_done_ && sound_done_) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

// cur is copied, not moved, because it becomes prev for the following picture.
void MoviePlayer::emit(const Frame& prev, const Frame& cur, const Frame& next) {
    Frame out = take_free();
    if (stacked_ && can_deinterlace(cur)) {
        deinterlace_fields(prev.width < 1 ? cur : prev, cur, next, out);
    } else {
        out.width = cur.width;
        out.height = cur.height;
        out.y = cur.y;
        out.cb = cur.cb;
        out.cr = cur.cr;
        out.pts = cur.pts;
        out.deinterlaced = cur.deinterlaced;
    }
    // Drops pictures more than half a frame before the start point. Starting at 2.0 s in a 25 fps
    // movie, the picture at 1.96 is due at 1.98 and is dropped, while the one at 2.00 is kept.
    const double due = frame_time(out) + 0.5 / std::max(info_.frame_rate, 1.0);
    std::lock_guard lock(mutex_);
    if (start_ <= due) queue_.push_back(std::move(out));
    else free_.push_back(std::move(out));
}

// sound_done_ only says that reading has ended; the stream may still hold data to play.
bool MoviePlayer::sound_done() {
    return sound_done_ && (!stream_ || SDL_GetAudioStreamQueued(stream_) == 0);
}

bool MoviePlayer::finished() {
    if (!movie_) return true;
    bool drained;
    {
        std::lock_guard lock(mutex_);
        // The worker queues its last picture before it sets decode_done_, so the flag together
        // with an empty queue means that no more will come.
        drained = decode_done_ && queue_.empty();
    }
    return drained && sound_done();
}

std::uint64_t MoviePlayer::frames_shown() {
    std::lock_guard lock(mutex_);
    return shown_;
}

std::size_t MoviePlayer::queued_frames() {
    std::lock_guard lock(mutex_);
    return queue_.size();
}

void MoviePlayer::set_paused(bool p) {
    paused_ = p;
    if (!stream_) return;
    if (p) SDL_PauseAudioStreamDevice(stream_);
    else SDL_ResumeAudioStreamDevice(stream_);
}

bool MoviePlayer::update(SDL_Renderer* renderer) {
    const std::uint64_t t = now();
    // The signed difference turns a time source that steps back into a negative dt, which the
    // clamp below makes 0. The clamp also keeps a long stall from throwing the clock far ahead.
    const double dt = static_cast<double>(static_cast<std::int64_t>(t - last_tick_)) / 1e9;
    last_tick_ = t;
    if (!movie_) return false;

    if (factory_ && finished()) {
        try {
            std::unique_ptr<Movie> again = factory_();
            const bool was_paused = paused_;
            begin(std::move(again), volume, 0.0);
            // A loop that comes round while paused stays paused.
            if (was_paused) set_paused(true);
        } catch (const std::exception& e) {
            log_message(LogLevel::Error, "Cannot restart looping movie: %s", e.what());
            factory_ = nullptr;
            return false;
        }
    }

    const double d = std::clamp(dt, 0.0, kMaxClockStep);
    if (!paused_) {
        clock_ += d;
        if (stream_) {
            const int queued_bytes = std::max(0, SDL_GetAudioStreamQueued(stream_));
            // Once the sound has been read and played out, its position stands still, so the clock
            // runs on wall time alone for the remaining pictures.
            if (!sound_done_ || queued_bytes != 0) {
                const double base = info_.audio_start_pts >= 0 && info_.video_start_pts >= 0
                                        ? static_cast<double>(info_.audio_start_pts - info_.video_start_pts) / 90000.0
                                        : 0.0;
                const std::uint64_t queued =
                    info_.audio_channels ? static_cast<std::uint64_t>(queued_bytes) / (2u * info_.audio_channels) : 0;
                const std::uint64_t sent = sent_;
                // Sound played is what was sent less what is still queued: 96000 sent and 38400
                // stereo bytes (9600 frames) queued at 48 kHz give 1.8 s, plus base, the sound's
                // offset from the first picture. The worker adds data to the stream before raising
                // sent_, so queued can briefly be the larger; the min prevents an unsigned wrap.
                const double sound_clock =
                    base + static_cast<double>(sent - std::min(queued, sent)) / static_cast<double>(info_.audio_rate);
                clock_ = audio_clock_correction(clock_, sound_clock, d);
            }
        }
    }

    Frame f;
    {
        std::lock_guard lock(mutex_);
        if (queue_.empty()) return false;
        // The first picture is taken even when paused or early, so there is something to draw.
        // After that, late pictures are passed over: at clock 1.000 with 0.96, 1.00 and 1.04
        // queued, 0.96 is recycled and 1.00 is shown.
        if (!(frame_time(queue_.front()) <= clock_ + kFrameDueSlack || shown_ == 0)) return false;
        f = std::move(queue_.front());
        queue_.pop_front();
        if (shown_ > 0) {
            while (!queue_.empty() && frame_time(queue_.front()) <= clock_ + kFrameDueSlack) {
                free_.push_back(std::move(f));
                f = std::move(queue_.front());
                queue_.pop_front();
            }
        }
        shown_time_ = frame_time(f);
        shown_ += 1;
    }

    if (!texture_ || texture_w_ != f.width || texture_h_ != f.height) {
        if (texture_) SDL_DestroyTexture(texture_);
        texture_ = create_picture_texture(renderer, SDL_TEXTUREACCESS_STREAMING, f.width, f.height);
        if (!texture_) log_message(LogLevel::Error, "Cannot create movie texture: %s", SDL_GetError());
    }
    texture_w_ = f.width;
    texture_h_ = f.height;
    shown_deinterlaced_ = f.deinterlaced;
    // From here the texture belongs to this movie, so its own layout replaces the held one.
    held_ = false;
    const bool uploaded = texture_ != nullptr;
    if (texture_) {
        const int cw = (f.width + 1) / 2;
        SDL_UpdateYUVTexture(texture_, nullptr, f.y.data(), f.width, f.cb.data(), cw, f.cr.data(), cw);
    }
    std::lock_guard lock(mutex_);
    free_.push_back(std::move(f));
    return uploaded;
}

// At 25 fps a field lasts 0.02 s, so for a picture shown at 1.000 the second field is due from
// clock 1.018, counting the slack.
bool MoviePlayer::second_field() const {
    if (!layout_in_force()) return false;
    const double half = info_.frame_rate > 0 ? 0.5 / info_.frame_rate : 1.0 / 60.0;
    return clock_ + kFrameDueSlack - shown_time_ >= half;
}

// One uploaded texture serves two fields: its upper half is drawn first, its lower half later.
// Deinterlaced halves each fill the whole area.
void MoviePlayer::picture_rects(const SDL_FRect& area, SDL_FRect& src, SDL_FRect& dst) const {
    const float w = static_cast<float>(texture_w_), h = static_cast<float>(texture_h_);
    src = {0, 0, w, h};
    dst = area;
    if (!layout_in_force() || !texture_ || texture_h_ < 4) return;
    const bool second = second_field();
    if (shown_deinterlaced_) {
        src = {0, second ? h / 2 : 0, w, h / 2};
    } else {
        src = {0, 0.25f + (second ? h / 2 : 0), w, h / 2 - 0.5f};
        dst = {area.x, area.y + (second ? area.h / h : 0), area.w, area.h - area.h / h};
    }
}

void MoviePlayer::draw(SDL_Renderer* renderer, const SDL_FRect& area) {
    if (!texture_) return;
    SDL_FRect src, dst;
    picture_rects(area, src, dst);
    SDL_RenderTexture(renderer, texture_, &src, &dst);
}

SDL_FRect MoviePlayer::fit_4_3(float x, float y, float w, float h) const {
    double a = 4.0 / 3.0;
    if (info_.width > 0 && info_.height > 0) {
        // Pixels aren't square, and their shape depends on the frame rate: 640x512 at 25 fps and
        // 640x448 at other rates both come out at 4:3.
        const double p = std::abs(info_.frame_rate - 25.0) < 0.5 ? 16.0 / 15.0 : 14.0 / 15.0;
        a = static_cast<double>(info_.width) / info_.height * p;
    }
    const float af = static_cast<float>(a);
    float dw, dh;
    // Whichever side is tighter sets the scale, and the rest is split evenly. A 4:3 picture in
    // 1920x1080 becomes 1440x1080 with 240 on each side.
    if (w / af > h) {
        dw = h * af;
        dh = h;
    } else {
        dw = w;
        dh = w / af;
    }
    return {x + (w - dw) / 2, y + (h - dh) / 2, dw, dh};
}

SDL_Texture* create_picture_texture(SDL_Renderer* renderer, SDL_TextureAccess access, int width, int height) {
    // BT.601's matrix in video range; the primaries stay sRGB's, as in SDL's JPEG space, since
    // SDL 3.2 has no primaries conversion on its YUV paths and refuses BT.601's own.
    constexpr auto kColorspace = static_cast<SDL_Colorspace>(
        SDL_DEFINE_COLORSPACE(SDL_COLOR_TYPE_YCBCR, SDL_COLOR_RANGE_LIMITED, SDL_COLOR_PRIMARIES_BT709,
                              SDL_TRANSFER_CHARACTERISTICS_BT601, SDL_MATRIX_COEFFICIENTS_BT601,
                              SDL_CHROMA_LOCATION_LEFT));
    const SDL_PropertiesID props = SDL_CreateProperties();
    if (!props) return nullptr;
    SDL_SetNumberProperty(props, SDL_PROP_TEXTURE_CREATE_FORMAT_NUMBER, SDL_PIXELFORMAT_IYUV);
    SDL_SetNumberProperty(props, SDL_PROP_TEXTURE_CREATE_COLORSPACE_NUMBER, kColorspace);
    SDL_SetNumberProperty(props, SDL_PROP_TEXTURE_CREATE_ACCESS_NUMBER, access);
    SDL_SetNumberProperty(props, SDL_PROP_TEXTURE_CREATE_WIDTH_NUMBER, width);
    SDL_SetNumberProperty(props, SDL_PROP_TEXTURE_CREATE_HEIGHT_NUMBER, height);
    SDL_Texture* texture = SDL_CreateTextureWithProperties(renderer, props);
    SDL_DestroyProperties(props);
    return texture;
}

} // namespace torv::video
