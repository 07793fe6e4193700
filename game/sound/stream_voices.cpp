/*
 * Plays one stream by splitting its interleaved blocks into a buffer for each channel and starting
 * a mixer voice on each buffer. The calling thread checks the header, reads the first blocks and
 * keys the voices; a reader thread then fills the rest of the same buffers ahead of playback. Both
 * sides hold the play's data through shared pointers, and the reader reports its progress in an
 * atomic counter. Each new play begins with a stop, which joins the old reader before its members
 * are reused.
 */
#include "game/sound/stream_voices.h"

#include "engine/audio/ads_stream.h"
#include "engine/audio/voice_signal.h"
#include "engine/base/log.h"
#include "game/sound/voice_levels.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <limits>
#include <vector>

namespace kelv::audio {

namespace {

using Buffer = std::shared_ptr<std::vector<std::uint8_t>>;

// What the block reader needs of one play; shared by the voices' owner and the reader thread.
struct Body {
    torv::Vfs::Stream file;
    std::string path;
    std::uint32_t channels = 0;
    std::uint32_t interleave = 0;
    std::uint32_t offset = 0;
    std::uint32_t blocks = 0;
    bool loop = false;
    std::array<Buffer, 2> buffers;
};

// Blocks [from, to): each channel's piece into its buffer, its frames' flags rewritten.
void read_blocks(const Body& body, std::uint32_t from, std::uint32_t to) {
    // Held in 64 bits so that the products below do not wrap at 32 bits.
    const std::uint64_t piece = body.interleave;
    for (std::uint64_t b = from; b < to; ++b) {
        for (std::uint64_t c = 0; c < body.channels; ++c) {
            // The file alternates the channels' pieces, while a buffer holds one channel without
            // gaps. With 2 channels and an interleave of 512, block 1 of channel 1 is read from
            // offset + 1,536 and lands at 512 in its buffer.
            std::uint8_t* at = body.buffers[c]->data() + b * piece;
            body.file.read(body.offset + piece * (c + b * body.channels), at, static_cast<std::size_t>(piece));
            // The second byte of each 16-byte frame holds its flags. Flags left from the file
            // could end or loop the voice in the middle of the stream.
            for (std::uint64_t f = 0; f < piece; f += 16) at[f + 1] = 0;
            if (b == 0 && body.loop) at[1] = torv::kFrameLoopStart;
            // The last frame ends the voice or, when looping, sends it back to the loop start set
            // on the first frame.
            if (b + 1 == body.blocks)
                at[piece - 16 + 1] = body.loop ? torv::kFrameEnd | torv::kFrameRepeat : torv::kFrameEnd;
        }
    }
}

std::string error_text(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "unknown error";
    }
}

} // namespace

StreamVoices::StreamVoices(torv::VoiceMixer& mixer, torv::Vfs& vfs) : mixer_(mixer), vfs_(vfs) {}

// A std::thread destroyed while joinable terminates the program, so the reader has to be joined
// here.
StreamVoices::~StreamVoices() { stop(); }

std::int16_t StreamVoices::voice_level(float level) {
    // Written as a negation so that NaN, which fails each comparison, also gives 0. The cap below
    // uses the same form: 0.5 gives 8,192, and 1.0 scales to 16,384 and is held at 16,383.
    if (!(level > 0)) return 0;
    const float scaled = level * 16384.0f;
    if (!(scaled < 16383.0f)) return 0x3FFF;
    return static_cast<std::int16_t>(scaled);
}

bool StreamVoices::play(const std::string& path, bool loop, float level) {
    // Has to come before the new reader is assigned, since assigning to a joinable std::thread
    // terminates the program. It also means that a refused play leaves silence, not the previous
    // stream.
    stop();
    std::optional<torv::Vfs::Stream> file;
    torv::AdsHeader header;
    try {
        // A packed file that does not unpack throws here.
        file = vfs_.open_stream(path);
        if (!file || file->size < torv::kAdsHeaderBytes || !file->read) return false;
        std::array<std::uint8_t, torv::kAdsHeaderBytes> head{};
        file->read(0, head.data(), head.size());
        header = torv::AdsHeader::parse(head);
    } catch (const std::exception&) {
        return false;
    }
    // The interleave must be whole 16-byte frames because the flag rewriting steps by frame. The
    // offset test keeps the subtraction below from wrapping.
    if (header.codec != torv::kAdsCodecAdpcm || header.channels < 1 || header.channels > 2 || header.interleave == 0 ||
        header.interleave % 16 != 0 || header.sample_rate == 0 || header.data_offset >= file->size)
        return false;

    // The smaller of the header's size and what the file really holds counts, and a last partial
    // block is dropped. With 2 channels, an interleave of 512 and 10,000 bytes, 9 blocks of 1,024
    // are played and 784 bytes are left out.
    const std::uint64_t usable = std::min<std::uint64_t>(file->size - header.data_offset, header.data_size);
    const std::uint64_t block = std::uint64_t{header.channels} * header.interleave;
    if (usable < block) return false;
    const std::uint64_t blocks = usable / block;
    const std::uint64_t per_channel = blocks * header.interleave;
    if (per_channel > std::numeric_limits<std::uint32_t>::max()) return false;

    auto body = std::make_shared<Body>();
    body->file = std::move(*file);
    body->path = path;
    body->channels = header.channels;
    body->interleave = header.interleave;
    body->offset = header.data_offset;
    body->blocks = static_cast<std::uint32_t>(blocks);
    body->loop = loop;
    // Allocated at full length now, so the data never moves while a voice plays from it. The zero
    // fill is what sounds if a block is not read.
    for (std::uint32_t c = 0; c < header.channels; ++c)
        body->buffers[c] = std::make_shared<std::vector<std::uint8_t>>(static_cast<std::size_t>(per_channel), 0);

    // About two seconds: frames of 28 samples in 16 bytes.
    const double seconds = std::ceil(static_cast<double>(header.sample_rate) / 28.0 * 16.0 * 2.0 / header.interleave);
    // Despite its name, `seconds` is a number of blocks. At 48,000 Hz with an interleave of 512 it
    // is 108, so 109 blocks are read ahead, or the whole stream when it is shorter.
    const std::uint32_t preload =
        static_cast<std::uint32_t>(std::min<double>(seconds + 1.0, static_cast<double>(body->blocks)));
    try {
        read_blocks(*body, 0, preload);
    } catch (...) {
        torv::log_message(torv::LogLevel::Warn, "Sound: cannot read %s: %s", path.c_str(),
                          error_text(std::current_exception()).c_str());
        return false;
    }

    // The rate becomes a chip pitch first, where 4096 is 48,000 Hz, and then the mixer's game
    // pitch. 44,100 Hz gives 3,763 and from that 4,096.
    pitch_ = sound::game_pitch_for_spu(
        static_cast<std::uint16_t>(std::min<std::uint64_t>(std::uint64_t{header.sample_rate} * 4096 / 48000, 0x3FFF)));
    channels_ = static_cast<int>(header.channels);
    preloaded_ = preload;
    blocks_ = body->blocks;
    loaded_ = std::make_shared<std::atomic<std::uint32_t>>(preload);

    const std::int16_t v = voice_level(level);
    torv::VoiceParams params;
    params.sample = body->buffers[0];
    params.start = 0;
    params.pitch = pitch_;
    params.volume_left = v;
    params.volume_right = header.channels == 1 ? v : 0;
    params.adsr1 = 0x000F;
    params.adsr2 = 0x0000;
    params.reverb = false;
    params.priority = 0;
    params.bus = torv::VoiceBus::music;
    voices_[0] = mixer_.key_on_spare(0, params);
    // Remembered because pausing sets the voice's own volume to 0 and resuming needs the old one.
    volumes_[0] = v;
    if (header.channels == 2) {
        params.sample = body->buffers[1];
        params.volume_left = 0;
        params.volume_right = v;
        voices_[1] = mixer_.key_on_spare(1, params);
        volumes_[1] = v;
    }
    // stop() also silences the second voice if that one started, and clears the channel and block
    // counts set above.
    if (voices_[0] == 0) {
        stop();
        return false;
    }

    if (preload < body->blocks) {
        reader_stop_ = std::make_shared<std::atomic<bool>>(false);
        // The copied shared pointers keep the buffers and counters alive for the thread, but
        // mixer_ is reached through `this`, so the thread must be joined before the object goes.
        reader_ = std::thread([this, body, from = preload, stop = reader_stop_, loaded = loaded_, voice = voices_[0]] {
            // The stop flag is looked at between chunks, so a join waits for at most one chunk of
            // 64 blocks.
            for (std::uint32_t b = from; b < body->blocks && !stop->load();) {
                const std::uint32_t to = std::min(body->blocks, b + kChunkBlocks);
                try {
                    read_blocks(*body, b, to);
                } catch (...) {
                    torv::log_message(torv::LogLevel::Warn, "Sound: cannot read %s: %s", body->path.c_str(),
                                      error_text(std::current_exception()).c_str());
                    return;
                }
                // Takes the mixer's lock, which the audio thread takes before each block: the
                // bytes just read reach it.
                (void)mixer_.playing(voice);
                // Stored after the chunk is complete and with release order, which pairs with the
                // acquire in loaded_blocks(): a block that is counted there has been written.
                loaded->store(to, std::memory_order_release);
                b = to;
            }
        });
    }
    return true;
}

void StreamVoices::join() {
    if (reader_stop_) reader_stop_->store(true);
    if (reader_.joinable()) reader_.join();
    reader_stop_.reset();
}

void StreamVoices::stop() {
    // The reader ends first, so nothing writes sample data or asks about the voice once the voices
    // are stopped.
    join();
    for (torv::VoiceId& id : voices_) {
        if (id != 0) mixer_.stop(id);
        id = 0;
    }
    channels_ = 0;
    paused_ = false;
    blocks_ = 0;
    loaded_.reset();
}

void StreamVoices::pause(bool paused) {
    // Without a stream the call is dropped and not remembered, so a later play starts unpaused.
    if (paused == paused_ || channels_ == 0) return;
    paused_ = paused;
    if (paused) {
        for (torv::VoiceId id : voices_) {
            if (id == 0) continue;
            mixer_.set_volume(id, 0, 0);
            mixer_.set_pitch(id, 0);
        }
        return;
    }
    if (voices_[0] != 0) {
        mixer_.set_pitch(voices_[0], pitch_);
        // The same split as in play: a single channel goes to both sides, the left of two to the
        // left only.
        mixer_.set_volume(voices_[0], volumes_[0], channels_ == 1 ? volumes_[0] : 0);
    }
    if (voices_[1] != 0) {
        mixer_.set_pitch(voices_[1], pitch_);
        mixer_.set_volume(voices_[1], 0, volumes_[1]);
    }
}

bool StreamVoices::playing() const {
    // A voice that ran to its end keeps its id here until stop(), so a nonzero id alone does not
    // mean sound.
    return (voices_[0] != 0 && mixer_.playing(voices_[0])) || (voices_[1] != 0 && mixer_.playing(voices_[1]));
}

} // namespace kelv::audio
