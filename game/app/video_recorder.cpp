/*
 * Records the game's frames by piping raw RGBA to an ffmpeg child process and writing the sound to
 * a WAV file beside the video. The first frame fixes the picture size and starts the child, the
 * sound file and a writer thread. After that the calling thread claims a slot of a ring, fills it
 * with pixels and mixed sound and hands it over, while the writer converts and sends the slots in
 * order. The mutex guards the ring's counts, not the slots' contents, and `broken_` carries a
 * failed pipe back to the caller. `finish` drains the ring before it closes both outputs and waits
 * for the child.
 */
#include "game/app/video_recorder.h"

#include "engine/audio/voice_mixer.h"
#include "engine/base/bytes.h"
#include "engine/base/log.h"

#include <SDL3/SDL_pixels.h>
#include <SDL3/SDL_render.h>
#include <SDL3/SDL_stdinc.h>
#include <SDL3/SDL_surface.h>
#include <SDL3/SDL_timer.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>

// Handed to the spawn call so that ffmpeg gets this process's environment; POSIX leaves the
// declaration to the program.
extern char** environ;

namespace kelv {

namespace {

using torv::put_u16;
using torv::put_u32;

// Looks at the first character only: "1" and "10" are on, "true" and an unset variable are off.
bool env_starts_with_1(const char* name) {
    const char* v = std::getenv(name);
    return v && v[0] == '1';
}

// Zeroes what a cols x rows picture at the top left of a width x height RGBA frame leaves
// uncovered: a window that shrank since the first frame gets black transparent borders.
void clear_borders(std::uint8_t* frame, int width, int height, int cols, int rows) {
    const std::size_t row = static_cast<std::size_t>(width) * 4;
    const std::size_t used = static_cast<std::size_t>(cols) * 4;
    // For a frame 640 wide and a picture of 600 columns, the last 160 bytes of each picture row
    // are zeroed here; the rows below the picture follow.
    if (used < row)
        for (int y = 0; y < rows; ++y) std::memset(frame + static_cast<std::size_t>(y) * row + used, 0, row - used);
    if (rows < height)
        std::memset(frame + static_cast<std::size_t>(rows) * row, 0, static_cast<std::size_t>(height - rows) * row);
}

} // namespace

// ---- Wav ----

bool VideoRecorder::Wav::open(const std::string& path) {
    close();
    file_ = std::fopen(path.c_str(), "wb");
    if (!file_) return false;
    data_bytes = 0;
    full_ = false;
    // Holds the place of the real header, whose sizes are known only in `close`.
    std::string header = wav_header(0);
    if (std::fwrite(header.data(), 1, header.size(), file_) != header.size()) {
        std::fclose(file_);
        file_ = nullptr;
        return false;
    }
    return true;
}

void VideoRecorder::Wav::write(const std::int16_t* samples, std::size_t count) {
    if (!file_ || full_) return;
    // The header's 32-bit sizes end the file at 4 GiB less the rest of the header.
    const std::uint64_t limit = 0xFFFFFFFFull - 36;
    // Summed in 64 bits, so the total cannot wrap past the limit unseen.
    if (data_bytes + 2 * static_cast<std::uint64_t>(count) > limit) {
        // Stays set, so a smaller block that would still fit is refused too and the sound ends at
        // one point instead of having gaps.
        full_ = true;
        torv::log_message(torv::LogLevel::Warn, "Recording: the sound file is full; no more sound is added");
        return;
    }
    // WAV samples are little-endian, so other machines split each one by hand: 0x1234 is written
    // as 34 12.
    if constexpr (std::endian::native == std::endian::little) {
        std::fwrite(samples, 2, count, file_);
    } else {
        bytes_.resize(count * 2);
        for (std::size_t i = 0; i < count; ++i) {
            auto v = static_cast<std::uint16_t>(samples[i]);
            bytes_[2 * i] = static_cast<std::uint8_t>(v & 0xFF);
            bytes_[2 * i + 1] = static_cast<std::uint8_t>(v >> 8);
        }
        std::fwrite(bytes_.data(), 1, bytes_.size(), file_);
    }
    data_bytes += static_cast<std::uint32_t>(2 * count);
}

void VideoRecorder::Wav::close() {
    // A second call does nothing, so `open` and `finish` can both call it freely.
    if (!file_) return;
    std::string header = wav_header(data_bytes);
    // Writes over the first 44 bytes with the final sizes. If the seek fails the write is left
    // out, as it would land after the sound.
    if (std::fseek(file_, 0, SEEK_SET) == 0) std::fwrite(header.data(), 1, header.size(), file_);
    std::fclose(file_);
    file_ = nullptr;
}

// ---- pieces ----

VideoRecorder::VideoRecorder(std::string video_path)
    : path(std::move(video_path)), realtime(env_starts_with_1("KELV_RECORD_REALTIME")),
      ticks_ns([] { return static_cast<std::int64_t>(SDL_GetTicksNS()); }),
      wait_until_ns([this](std::int64_t target) {
          // The delay takes an unsigned time: a target already past would turn into a huge wait
          // without this test.
          std::int64_t now = ticks_ns();
          if (target > now) SDL_DelayPrecise(static_cast<Uint64>(target - now));
      }) {}

VideoRecorder::~VideoRecorder() { finish(); }

std::string VideoRecorder::stem_path(const std::string& p, const char* tag) {
    auto dot = p.rfind('.');
    auto slash = p.find_last_of("/\\");
    std::string stem = p;
    // A dot counts as the extension only after the last slash: "out/run.mp4" gives
    // "out/run.sfx.wav" for the tag "sfx", and "out.d/run" gives "out.d/run.sfx.wav".
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) stem = p.substr(0, dot);
    return stem + '.' + tag + ".wav";
}

std::string VideoRecorder::wav_header(std::uint32_t data_bytes) {
    std::string h;
    h.reserve(44);
    h += "RIFF";
    // The size leaves out the 8 bytes up to its own end: 44 - 8 = 36, plus the sound. 3,200 bytes
    // of sound give 3,236.
    put_u32(h, data_bytes + 36);
    h += "WAVE";
    h += "fmt ";
    put_u32(h, 16);
    put_u16(h, 1);
    put_u16(h, 2);
    put_u32(h, 48000);
    // Bytes a second: 48,000 samples times 2 channels times 2 bytes. The 4 that follows is one
    // sample of both channels.
    put_u32(h, 192000);
    put_u16(h, 4);
    put_u16(h, 16);
    h += "data";
    put_u32(h, data_bytes);
    return h;
}

VideoRecorder::Command VideoRecorder::ffmpeg_command(int w, int h, const std::string& video, const std::string& codec) {
    Command c;
    c.program = "ffmpeg";
    // Raw video has no header, so the pixel format, size and rate must all be told here and match
    // what `send` delivers. The final "-" makes ffmpeg read its standard input.
    c.arguments = {"-loglevel", "error", "-y", "-f", "rawvideo", "-pix_fmt", "rgba",
                   "-s", std::to_string(w) + "x" + std::to_string(h), "-framerate", "60", "-i", "-"};
    // The encoder of the other platform is missing here: libx264 with the same colour tags.
    std::string words = codec.empty() ? "-c:v libx264 -g 60 -vf scale=out_color_matrix=bt709:out_range=tv -pix_fmt "
                                        "yuv420p -colorspace bt709 -color_primaries bt709 -color_trc bt709"
                                      : codec;
    // Splits at spaces only and knows no quotes, so an option value containing a space becomes two
    // arguments. Runs of spaces add no empty ones.
    std::size_t at = 0;
    while (at < words.size()) {
        if (words[at] == ' ') {
            ++at;
            continue;
        }
        auto end = words.find(' ', at);
        if (end == std::string::npos) end = words.size();
        c.arguments.push_back(words.substr(at, end - at));
        at = end;
    }
    // A relative path beginning with '-' would read as an option.
    c.arguments.push_back(!video.empty() && video[0] == '-' ? "./" + video : video);
    return c;
}

// Starts the encoder, then the sound file, then the writer. False from either of the first two
// makes the callers set `failed`, and no later frame tries again.
bool VideoRecorder::start(int w, int h) {
    const char* codec_env = std::getenv("KELV_RECORD_CODEC");
    std::string codec = codec_env ? codec_env : "";
    // Without this, writing to an ffmpeg that has exited would end the game; ignored, the write
    // fails instead and `send` reports it.
    std::signal(SIGPIPE, SIG_IGN);
    Command c = ffmpeg_command(w, h, path, codec);

    // These pointers lead into the strings of `c`, which must stay unchanged until the spawn call
    // returns.
    std::vector<char*> argv;
    argv.push_back(c.program.data());
    for (auto& a : c.arguments) argv.push_back(a.data());
    argv.push_back(nullptr);

    int fds[2];
    bool spawned = false;
    // Close-on-exec keeps the write end out of the child. If ffmpeg held a copy, it would never
    // see its input end when `finish` closes ours.
    if (::pipe2(fds, O_CLOEXEC) == 0) {
        // A wider pipe wakes the encoder a few times a frame instead of dozens; best effort.
        ::fcntl(fds[1], F_SETPIPE_SZ, 1 << 20);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[0], 0);
        // ffmpeg gets SIGPIPE back, which this process now ignores.
        posix_spawnattr_t attributes;
        posix_spawnattr_init(&attributes);
        sigset_t defaults;
        sigemptyset(&defaults);
        sigaddset(&defaults, SIGPIPE);
        posix_spawnattr_setsigdefault(&attributes, &defaults);
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
        pid_t child = -1;
        // Searches PATH for the program and returns the error number itself; 0 means the child was
        // started.
        int rc = posix_spawnp(&child, c.program.c_str(), &actions, &attributes, argv.data(), environ);
        posix_spawnattr_destroy(&attributes);
        posix_spawn_file_actions_destroy(&actions);
        ::close(fds[0]);
        if (rc == 0) {
            pid_ = child;
            pipe_ = fds[1];
            spawned = true;
        } else {
            ::close(fds[1]);
        }
    }
    if (!spawned) {
        std::string line = c.program;
        for (auto& a : c.arguments) line += ' ' + a;
        torv::log_message(torv::LogLevel::Error, "Recording: cannot start ffmpeg (%s)", line.c_str());
        return false;
    }
    if (!wav.open(stem_path(path, "sfx"))) {
        torv::log_message(torv::LogLevel::Error, "Recording: cannot write the sound beside %s", path.c_str());
        return false;
    }
    // Fixed for the whole recording: later frames of another size are cut or padded to it.
    width = w;
    height = h;
    torv::log_message(torv::LogLevel::Info, "Recording %dx%d at %d frames a second to %s%s", w, h, 60, path.c_str(),
                      realtime ? " (held to the clock)" : "");
    // The writer's band of rows, made here so that no frame allocates.
    band_rows_ = std::max(1, static_cast<int>(band_bytes / (static_cast<std::size_t>(w) * 4)));
    pixels_.resize(static_cast<std::size_t>(w) * 4 * static_cast<std::size_t>(band_rows_));
    // Last, because the writer reads the pipe, the size, the sound file and the band buffer
    // without a lock.
    writer_ = std::thread([this] { write_loop(); });
    return true;
}

void VideoRecorder::frame(SDL_Renderer* renderer, torv::VoiceMixer* mixer) {
    note_failure();
    if (failed || finished_ || !renderer) return;
    SDL_Surface* read = SDL_RenderReadPixels(renderer, nullptr);
    // An unreadable frame is skipped and does not end the recording.
    if (!read) return;
    if (!started()) {
        // Rounded down to even, since the default yuv420p halves both sides for colour: 1281x721
        // records as 1280x720.
        failed = !start(read->w & ~1, read->h & ~1);
        if (failed) {
            SDL_DestroySurface(read);
            return;
        }
    }
    Slot* slot = claim();
    if (!slot) {
        SDL_DestroySurface(read);
        note_failure();
        return;
    }
    // The conversion to RGBA is the writer's.
    slot->surface = read;
    hand_over(*slot, mixer);
}

// Does the work of `frame` for pixels already in memory. They are copied into the slot, so the
// caller may reuse its buffer on return, and rows in the source may be longer than w * 4 bytes.
void VideoRecorder::frame_pixels(const std::uint8_t* rgba, int w, int h, int pitch, torv::VoiceMixer* mixer) {
    note_failure();
    if (failed || finished_ || !rgba || w <= 0 || h <= 0) return;
    if (!started()) {
        failed = !start(w & ~1, h & ~1);
        if (failed) return;
    }
    Slot* slot = claim();
    if (!slot) {
        note_failure();
        return;
    }
    const std::size_t row = static_cast<std::size_t>(width) * 4;
    slot->rgba.resize(row * static_cast<std::size_t>(height));
    const int cols = std::min(w, width);
    const int rows = std::min(h, height);
    for (int y = 0; y < rows; ++y)
        std::memcpy(slot->rgba.data() + static_cast<std::size_t>(y) * row, rgba + static_cast<std::size_t>(y) * pitch,
                    static_cast<std::size_t>(cols) * 4);
    clear_borders(slot->rgba.data(), width, height, cols, rows);
    hand_over(*slot, mixer);
}

VideoRecorder::Slot* VideoRecorder::claim() {
    std::unique_lock lock(mutex_);
    // A full ring makes the game wait for the encoder instead of dropping the frame.
    has_room_.wait(lock, [this] { return queued_ < queue_length || broken_.load(); });
    if (broken_) return nullptr;
    // The first free slot behind the queued ones: with four slots, `head_` 3 and `queued_` 2 it is
    // slot 1. The writer leaves it alone until `hand_over` counts it, so it can be filled without
    // the lock.
    return &ring_[(head_ + queued_) % queue_length];
}

void VideoRecorder::hand_over(Slot& slot, torv::VoiceMixer* mixer) {
    // A slot is used again and again; cleared, a frame without a mixer is silent and does not
    // repeat old sound.
    slot.samples.fill(0);
    // One video frame's share of the sound: 48,000 / 60 = 800.
    if (mixer) mixer->mix(slot.samples.data(), 800);
    {
        std::lock_guard lock(mutex_);
        ++queued_;
    }
    has_frame_.notify_one();
    frames += 1;
    if (realtime) pace();
}

void VideoRecorder::note_failure() {
    // Runs on the calling thread, so the writer itself never touches `failed`.
    if (broken_) failed = true;
}

void VideoRecorder::write_loop() {
    for (;;) {
        std::unique_lock lock(mutex_);
        has_frame_.wait(lock, [this] { return queued_ > 0 || stopping_; });
        // Leaves only with the ring empty, so frames queued before `finish` are still written.
        if (queued_ == 0) return;
        Slot& slot = ring_[head_];
        // Unlocked while writing, so the game can go on filling other slots. This one stays
        // reserved because `head_` and `queued_` move only afterwards.
        lock.unlock();
        write_frame(slot);
        lock.lock();
        head_ = (head_ + 1) % queue_length;
        --queued_;
        lock.unlock();
        has_room_.notify_one();
    }
}

void VideoRecorder::write_frame(Slot& slot) {
    bool whole = false;
    // Taken out of the slot, so that a later `frame_pixels` in the same slot is not mistaken for a
    // surface. It is destroyed even when the pipe is broken.
    if (SDL_Surface* read = std::exchange(slot.surface, nullptr)) {
        if (!broken_) whole = send_surface(*read);
        SDL_DestroySurface(read);
    } else if (!broken_) {
        whole = send(slot.rgba.data(), slot.rgba.size());
    }
    // A frame not taken whole adds no sound either.
    if (!whole) return;
    wav.write(slot.samples.data(), slot.samples.size());
    // Counts frames sent whole; `finish` reports this number.
    written_ += 1;
}

bool VideoRecorder::send_surface(const SDL_Surface& read) {
    const int cols = std::min(read.w, width);
    const int rows = std::min(read.h, height);
    if (cols <= 0 || rows <= 0) return false;
    const std::size_t row = static_cast<std::size_t>(width) * 4;
    const SDL_Colorspace colorspace = SDL_GetSurfaceColorspace(const_cast<SDL_Surface*>(&read));
    // A band at a time, so that what is converted is still in the cache when it is written.
    for (int y = 0; y < height; y += band_rows_) {
        // The last band may be shorter: 720 rows in bands of 50 end with one of 20.
        const int band = std::min(band_rows_, height - y);
        // Picture rows within this band: with 620 rows and bands of 50, the band at 600 has 20 and
        // the one at 650 has none.
        int drawn = std::clamp(rows - y, 0, band);
        if (drawn > 0 && !SDL_ConvertPixelsAndColorspace(cols, drawn, read.format, colorspace, 0,
                                                         static_cast<const std::uint8_t*>(read.pixels) +
                                                             static_cast<std::size_t>(y) * read.pitch,
                                                         read.pitch, SDL_PIXELFORMAT_RGBA32, SDL_COLORSPACE_SRGB, 0,
                                                         pixels_.data(), static_cast<int>(row))) {
            // A format that cannot be converted fails at once: the frame is skipped before any of it is sent.
            if (y == 0) return false;
            // Part of the frame is already in the pipe, and raw video has no frame marks, so the
            // rest must follow at full length. This band goes out blank.
            drawn = 0;
        }
        clear_borders(pixels_.data(), width, band, cols, drawn);
        if (!send(pixels_.data(), static_cast<std::size_t>(band) * row)) return false;
    }
    return true;
}

bool VideoRecorder::send(const std::uint8_t* data, std::size_t size) {
    std::size_t sent = 0;
    while (sent < size) {
        // A pipe may take only part of the data, so the loop carries on from what was accepted.
        ssize_t n = ::write(pipe_, data + sent, size - sent);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        sent += static_cast<std::size_t>(n);
    }
    if (sent == size) return true;
    torv::log_message(torv::LogLevel::Error,
                      "Recording: ffmpeg stopped taking frames (is it installed? KELV_RECORD_CODEC?)");
    // Final: after a partial frame the stream would be out of step, so nothing more is sent. The
    // writer still empties the ring, which also wakes a caller waiting in `claim`.
    broken_ = true;
    return false;
}

void VideoRecorder::pace() {
    const std::int64_t now = ticks_ns();
    // Chosen so that the first paced frame is due right now and does not wait.
    if (clock_base == 0) clock_base = now - static_cast<std::int64_t>(frames) * period_ns;
    // Counted from the base, not from the frame before, so small delays do not add up and a late
    // frame is caught up by shorter waits.
    const std::int64_t target = clock_base + static_cast<std::int64_t>(frames) * period_ns;
    if (now < target) {
        wait_until_ns(target);
        return;
    }
    const std::int64_t late = now - target;
    if (late >= 249'999'991) {
        // After a delay this long the schedule moves along with it; otherwise the following frames
        // would rush to catch up. It counts as a stall and stays out of `worst_late`.
        clock_base += late;
        stalls += 1;
        return;
    }
    if (late > period_ns) late_frames += 1;
    worst_late = std::max(worst_late, late);
}

void VideoRecorder::finish() {
    if (finished_) return;
    // Set first, so a second call, such as the destructor's, returns at once and later frames are
    // ignored.
    finished_ = true;
    if (writer_.joinable()) {
        {
            std::lock_guard lock(mutex_);
            // Set under the lock, so the writer cannot miss it between testing its condition and
            // going to sleep.
            stopping_ = true;
        }
        has_frame_.notify_one();
        writer_.join();
        frames = written_;
    }
    note_failure();
    // After the join, since the writer appends to this file until it ends.
    wav.close();
    if (!started()) return;
    ::close(pipe_);
    pipe_ = -1;
    int status = 0;
    // The pipe has to be closed before this wait: ffmpeg completes the video only when its input
    // ends, and each side would otherwise wait for the other. A signal only restarts the wait.
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
    torv::log_message(torv::LogLevel::Info, "Recording finished: %d frames (%.2f s), ffmpeg exit %d", frames,
                      frames / 60.0, status);
    if (realtime)
        torv::log_message(torv::LogLevel::Info,
                          "Recording held to the clock: the latest frame %.1f ms behind, %d frames over a 60th of a "
                          "second late, %d stalls passed over",
                          worst_late / 1e6, late_frames, stalls);
}

} // namespace kelv
