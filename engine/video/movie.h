#pragma once

// One movie of the disc: an MPEG program stream (PSS) with one MPEG-2 video stream (0xE0)
// and optionally ADS sound in private-stream-1 packets, read through a callback. The
// constructor probes the start of the file for the picture size, frame rate and sound
// format; frames then come out in display order and the sound decodes on request.
//
// Errors (FormatError): "PSS: no MPEG video stream found", "PSS: no MPEG sequence header in
// the first packets", and the ADS header's own (see ads_stream.h), from the constructor or,
// for a sound header met later, from next_frame. Bad video data never throws; exceptions of
// the read callback pass through.
//
// Limits: the probe reads at most 1023 packets; reading ahead for sound never queues more
// than 32 MiB of video, and sound buffered ahead of its reader is kept to 32 MiB (older
// bytes are dropped and read as silence).
//
// Threads: one thread at a time (made on one, then read only by the player's decode thread).

#include "engine/audio/ads_stream.h"
#include "engine/audio/music_stream.h"
#include "engine/audio/pss_demuxer.h"
#include "engine/video/frame.h"
#include "engine/video/mpeg2_decoder.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

namespace torv::video {

inline constexpr int kProbeMaxPackets = 1023;
inline constexpr std::uint64_t kProbeBytesWithStamp = 0x40000;
inline constexpr std::uint64_t kMaxQueuedVideoBytes = 32u << 20;
inline constexpr std::size_t kMaxBufferedSoundBytes = 32u << 20;
inline constexpr std::size_t kSoundDiscardStep = 65536;

struct MovieInfo {
    std::int32_t width = 0;
    std::int32_t height = 0;
    double frame_rate = 0.0;             // 0 unknown
    std::int64_t video_start_pts = -1;   // 90 kHz; -1 none
    bool has_audio = false;
    std::uint32_t audio_rate = 0;
    std::uint32_t audio_channels = 0;
    std::int64_t audio_start_pts = -1;   // of the packet carrying the sound header
};

class Movie {
public:
    struct VideoChunk {
        std::vector<std::uint8_t> bytes;
        std::int64_t pts = -1;
    };

    // `read` fills a buffer with file bytes from an offset; it is never asked past `size`.
    Movie(ByteReadFn read, std::uint64_t size);
    ~Movie();
    Movie(const Movie&) = delete;
    Movie& operator=(const Movie&) = delete;

    // The next frame in display order (the old buffers of `out` are recycled); false once
    // the movie has ended, on every further call too.
    bool next_frame(Frame& out);
    // Up to `frames` interleaved 16-bit frames; 0 without sound, with keep_audio cleared or
    // at the end of the sound.
    std::size_t read_audio(std::int16_t* out, std::size_t frames);
    // The sound decoder's byte source: offsets from the first byte of the sound header.
    void read_audio_bytes(std::uint64_t offset, void* buffer, std::size_t size);

    MovieInfo info;
    bool keep_audio = true; // cleared by the player when it plays without sound

    // Inspection for tests.
    std::uint64_t discarded_sound_bytes() const { return discarded_; }
    std::size_t buffered_sound_bytes() const { return sound_.size(); }
    std::uint64_t queued_video_bytes() const { return queued_bytes_; }
    std::uint64_t read_position() const { return demux_.pos; }

private:
    bool demux_one();

    PssDemuxer demux_;
    Mpeg2Decoder decoder_;
    bool end_of_data_ = false;
    bool flushed_ = false;
    std::deque<VideoChunk> chunks_;
    std::uint64_t queued_bytes_ = 0;
    std::vector<std::uint8_t> sound_;
    std::uint64_t discarded_ = 0;
    // Set once the sound decoder asked for bytes the file does not hold, so a body size
    // larger than the file ends the sound instead of playing silence.
    bool sound_past_end_ = false;
    std::unique_ptr<AdsStream> ads_;
};

} // namespace torv::video
