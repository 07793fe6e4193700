#pragma once

// The player's own music files (MP3, FLAC, WAV, Ogg Vorbis) as streams of interleaved signed
// 16-bit frames at the file's own rate and channel count, with loop points from the file's
// metadata. The disc's ADS music implements the same interface (ads_stream.h).
//
// Threads: the openers may run on several threads at once; each stream serves one thread at
// a time and takes no lock.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace torv {

enum class MusicFileType : int { none = 0, mp3 = 1, flac = 2, wav = 3, ogg = 4 };

// A source of frames. read returns fewer frames than asked at a loop end as well; only 0
// means the stream has ended. read never throws for the streams opened here.
class MusicStream {
public:
    virtual ~MusicStream() = default;
    virtual std::uint32_t sample_rate() const = 0;
    virtual std::uint32_t channels() const = 0;
    // 0 when the length is not known.
    virtual std::uint64_t total_frames() const = 0;
    // out holds frames × channels() samples.
    virtual std::size_t read(short* out, std::size_t frames) = 0;
    virtual double position_seconds() const = 0;
};

// Reads exactly `bytes` bytes at `offset` into dst; throws on failure.
using ByteReadFn = std::function<void(std::uint64_t offset, void* dst, std::size_t bytes)>;

inline constexpr std::uint32_t kMusicMinRate = 8000;
inline constexpr std::uint32_t kMusicMaxRate = 384000;
inline constexpr std::uint32_t kMusicMaxChannels = 8;
inline constexpr std::uint64_t kOggMaxBytes = 256ull * 1024 * 1024;

// From the extension alone, compared after lower-casing.
MusicFileType music_file_type(std::string_view path);
// True for audio formats that are recognised but cannot be played.
bool unplayable_music_file(std::string_view path);

// Empty on failure; logs a refused file ("music: cannot decode %s") and exceptions.
std::unique_ptr<MusicStream> open_music_file(const std::string& path, bool loop);
// Whether the file opens with its decoder; logs nothing.
bool music_file_decodes(const std::string& path);
std::unique_ptr<MusicStream> open_music_memory(std::shared_ptr<const std::vector<std::uint8_t>> data,
                                               MusicFileType type, bool loop);
std::unique_ptr<MusicStream> open_music_reader(std::uint64_t size, ByteReadFn read, MusicFileType type, bool loop);

} // namespace torv
