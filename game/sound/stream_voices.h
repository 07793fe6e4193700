#pragma once

// One disc stream (an ADS file of console ADPCM) played on the voice mixer's two spare
// voices: the left (or only) channel on spare voice 0, the right on spare voice 1. The whole
// stream's sample data lives in one buffer per channel; about two seconds are read before the
// voices start and a reader thread reads the rest in chunks of 64 blocks.
//
// play refuses (false, no log) a missing file, one that cannot be opened, one under 40
// bytes, a header that does not parse, a codec other than console ADPCM, a channel count
// other than 1 or 2, an interleave of 0 or not a multiple of 16, a rate of 0, a body that
// starts at or past the end, less than one block of body, a channel of 4 GiB or more (the
// mixer's offsets are 32-bit) and a voice that does not start. A read error while preloading is logged at WARN "Sound: cannot
// read <path>: <error>" and refuses; in the background it ends the reader with the same
// line, and the blocks not read stay silent.
//
// Threads: the calls come from one thread (the main thread). The reader thread writes only
// blocks past the preloaded ones and takes the mixer's lock after each chunk, which the audio
// thread takes before it renders, so the bytes read reach it; stop and the destructor join the
// reader before the buffers go.

#include "engine/audio/voice_mixer.h"
#include "engine/vfs/vfs.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>


namespace kelv::audio {

class StreamVoices {
public:
    static constexpr std::uint32_t kChunkBlocks = 64;

    StreamVoices(torv::VoiceMixer& mixer, torv::Vfs& vfs);
    ~StreamVoices();
    StreamVoices(const StreamVoices&) = delete;
    StreamVoices& operator=(const StreamVoices&) = delete;

    // Stops what plays, then plays the stream at the level (0 to 1); a looping stream repeats
    // from its very beginning.
    bool play(const std::string& path, bool loop, float level);
    void stop();
    // Paused voices keep their place at pitch and volume 0.
    void pause(bool paused);
    // True while a voice of the stream sounds.
    bool playing() const;
    // Level 0 to 1 (negative as 0, NaN as 0) as a voice volume, 0 to 0x3FFF.
    static std::int16_t voice_level(float level);
    // Ends the reader thread without stopping the voices.
    void join();

    // The stream's voices (0 when none), their volumes and pitch, for inspection.
    const std::array<torv::VoiceId, 2>& voices() const { return voices_; }
    const std::array<std::int16_t, 2>& volumes() const { return volumes_; }
    std::uint16_t pitch() const { return pitch_; }
    int channels() const { return channels_; }
    bool paused() const { return paused_; }
    // Blocks read before the voices started.
    std::uint32_t preloaded_blocks() const { return preloaded_; }
    // Whether a reader thread belongs to the present play.
    bool reading() const { return reader_.joinable(); }
    // Blocks of the present play read so far, and all its blocks.
    std::uint32_t loaded_blocks() const { return loaded_ ? loaded_->load(std::memory_order_acquire) : 0; }
    std::uint32_t blocks() const { return blocks_; }

private:
    torv::VoiceMixer& mixer_;
    torv::Vfs& vfs_;
    std::array<torv::VoiceId, 2> voices_{};
    std::array<std::int16_t, 2> volumes_{};
    std::uint16_t pitch_ = 4096;
    int channels_ = 0;
    bool paused_ = false;
    std::uint32_t preloaded_ = 0;
    std::uint32_t blocks_ = 0;
    std::shared_ptr<std::atomic<std::uint32_t>> loaded_;
    std::shared_ptr<std::atomic<bool>> reader_stop_;
    std::thread reader_;
};

} // namespace kelv::audio
