#pragma once

// Records what the window shows into a video through an outside ffmpeg (raw RGBA frames on
// its standard input, started from an argument list, never a shell), and the sound effects
// of the same frames into a WAV file beside it. Each frame is 1/60 s and 800 sample frames
// at 48 kHz. Main thread only.

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <sys/types.h>
#include <vector>

struct SDL_Renderer;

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
    // One frame from RGBA pixels (rows from the top); what `frame` does after the read-back.
    void frame_pixels(const std::uint8_t* rgba, int width, int height, int pitch, torv::VoiceMixer* mixer);
    void pace();
    void finish();

    std::string path;
    bool failed = false;
    int width = 0, height = 0;
    int frames = 0;
    bool realtime = false;
    std::int64_t clock_base = 0;
    std::int64_t worst_late = 0;
    int late_frames = 0;
    int stalls = 0;
    Wav wav;
    std::vector<std::int16_t> samples;
    std::vector<std::uint8_t> pixels;

    // Seams: SDL's nanosecond ticks and a wait until a tick.
    std::function<std::int64_t()> ticks_ns;
    std::function<void(std::int64_t)> wait_until_ns;

private:
    bool started() const { return pid_ > 0; }
    pid_t pid_ = -1;
    int pipe_ = -1;
    bool finished_ = false;
};

} // namespace kelv
