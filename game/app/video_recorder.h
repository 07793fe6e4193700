#pragma once

// Records what the window shows into a video through an outside ffmpeg (raw RGBA frames on
// its standard input, started from an argument list, never a shell), and the sound effects
// of the same frames into a WAV file beside it. Each frame is 1/60 s and 800 sample frames
// at 48 kHz.
//
// Threads: every public call belongs to the drawing thread. `frame` reads the pixels back and
// mixes the sound there, then hands both to the recorder's own writer thread, which converts
// the pixels, writes them to ffmpeg and the sound to the file, in the order they came. At most
// `queue_length` frames wait for it; `frame` waits when all are taken, so none is dropped.
// `finish` lets the writer empty the queue and joins it.

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <mutex>
#include <string>
#include <sys/types.h>
#include <thread>
#include <vector>

struct SDL_Renderer;
struct SDL_Surface;

namespace torv {
class VoiceMixer;
}

namespace kelv {

class VideoRecorder {
public:
    class Wav {
    public:
        ~Wav() { close(); }
        bool open(const std::string& path);
        void write(const std::int16_t* samples, std::size_t count);
        void close();
        bool is_open() const { return file_ != nullptr; }
        std::uint32_t data_bytes = 0;

    private:
        std::FILE* file_ = nullptr;
        bool full_ = false;
        std::vector<std::uint8_t> bytes_;
    };

    struct Command {
        std::string program;
        std::vector<std::string> arguments;
    };

    static constexpr std::int64_t period_ns = 16'666'666;
    // Frames handed over and not yet written; each holds one read-back (3.7 MB at 1280x720).
    static constexpr int queue_length = 3;

    explicit VideoRecorder(std::string path);
    ~VideoRecorder();
    VideoRecorder(const VideoRecorder&) = delete;
    VideoRecorder& operator=(const VideoRecorder&) = delete;

    static std::string stem_path(const std::string& path, const char* tag);
    static std::string wav_header(std::uint32_t data_bytes);
    static Command ffmpeg_command(int width, int height, const std::string& path, const std::string& codec);

    bool start(int width, int height);
    // One frame read back from the renderer's current target.
    void frame(SDL_Renderer* renderer, torv::VoiceMixer* mixer);
    // One frame from RGBA pixels (rows from the top), copied before it returns.
    void frame_pixels(const std::uint8_t* rgba, int width, int height, int pitch, torv::VoiceMixer* mixer);
    void pace();
    void finish();

    std::string path;
    // Set at the first frame after the writer found ffmpeg gone, or when starting failed.
    bool failed = false;
    int width = 0, height = 0;
    // Frames handed to the writer; once `finish` has run, the frames ffmpeg took whole.
    int frames = 0;
    bool realtime = false;
    std::int64_t clock_base = 0;
    std::int64_t worst_late = 0;
    int late_frames = 0;
    int stalls = 0;
    // Written by the writer thread while it runs.
    Wav wav;

    // Seams: SDL's nanosecond ticks and a wait until a tick.
    std::function<std::int64_t()> ticks_ns;
    std::function<void(std::int64_t)> wait_until_ns;

private:
    // One frame on its way to the writer: a read-back it converts and releases, or pixels
    // already in the stream's layout, and the frame's sound.
    struct Slot {
        SDL_Surface* surface = nullptr;
        std::vector<std::uint8_t> rgba;
        std::array<std::int16_t, 1600> samples{};
    };

    bool started() const { return pid_ > 0; }
    Slot* claim();
    void hand_over(Slot& slot, torv::VoiceMixer* mixer);
    void write_loop();
    void write_frame(Slot& slot);
    bool send_surface(const SDL_Surface& read);
    bool send(const std::uint8_t* data, std::size_t size);
    void note_failure();

    pid_t pid_ = -1;
    int pipe_ = -1;
    bool finished_ = false;

    std::array<Slot, queue_length> ring_;
    std::size_t head_ = 0;  // the oldest waiting frame
    std::size_t queued_ = 0; // frames waiting, the one being written included
    bool stopping_ = false;
    std::mutex mutex_;
    std::condition_variable has_frame_, has_room_;
    std::atomic<bool> broken_{false};
    std::thread writer_;
    // The writer thread's own, read after it is joined.
    static constexpr std::size_t band_bytes = 256 << 10;
    int band_rows_ = 1;
    std::vector<std::uint8_t> pixels_;
    int written_ = 0;
};

} // namespace kelv
