// The MP3, FLAC and WAV streams over the dr_libs decoders of the miniaudio header. This is
// the one place that compiles the header's implementation, decoders only.

// SIZE_MAX must be known first: without it the header's size checks assume 32 bits, and a
// metadata size above 4 GiB wraps to a tiny allocation that the WAV reader then overruns.
#include <cstdint>

#define MA_NO_DEVICE_IO
#define MA_NO_THREADING
#define MA_NO_ENGINE
#define MA_NO_NODE_GRAPH
#define MA_NO_RESOURCE_MANAGER
#define MA_NO_GENERATION
#define MA_NO_ENCODING
#define MINIAUDIO_IMPLEMENTATION
#include <miniaudio.h>

#include "engine/audio/music_decoders.h"
#include "engine/base/saturate.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <vector>

namespace torv::music {

namespace {

size_t on_read(void* user, void* dst, size_t bytes) { return static_cast<Source*>(user)->read(dst, bytes); }

int origin_of(int origin) { return origin; }

// The decoders only ever skip forward from the position. A backward relative seek comes from
// a chunk or block size past 2 GiB cast to int; following it would make dr_wav read the same
// chunk again forever, so it fails and the decoder gives up on the file.
bool decoder_seek(Source& source, int offset, int origin) {
    if (origin == 1 && offset < 0) return false;
    return source.seek(offset, origin);
}

ma_bool32 mp3_seek(void* user, int offset, ma_dr_mp3_seek_origin origin) {
    return decoder_seek(*static_cast<Source*>(user), offset, origin_of(origin)) ? MA_TRUE : MA_FALSE;
}
ma_bool32 wav_seek(void* user, int offset, ma_dr_wav_seek_origin origin) {
    return decoder_seek(*static_cast<Source*>(user), offset, origin_of(origin)) ? MA_TRUE : MA_FALSE;
}
ma_bool32 on_tell(void* user, ma_int64* cursor) {
    std::int64_t position = 0;
    static_cast<Source*>(user)->tell(&position);
    *cursor = position;
    return MA_TRUE;
}

// dr_libs size some allocations by what a file declares (dr_wav keeps an unknown chunk whole
// as metadata, whatever size its header claims), so a small file could ask for gigabytes. One
// allocation above what the file can justify fails instead; the decoders then refuse to open.
class AllocationLimit {
public:
    explicit AllocationLimit(std::uint64_t source_size) {
        constexpr std::uint64_t kFixed = 32ull << 20; // decoder state and frame buffers
        constexpr std::uint64_t kPerByte = 16;        // metadata records per byte of file
        limit_ = source_size > (std::numeric_limits<std::uint64_t>::max() - kFixed) / kPerByte
                     ? std::numeric_limits<std::uint64_t>::max()
                     : kFixed + kPerByte * source_size;
        callbacks_ = {this, on_malloc, on_realloc, on_free};
    }
    AllocationLimit(const AllocationLimit&) = delete;
    AllocationLimit& operator=(const AllocationLimit&) = delete;

    const ma_allocation_callbacks* callbacks() const { return &callbacks_; }

private:
    static void* on_malloc(size_t bytes, void* user) {
        return bytes <= static_cast<AllocationLimit*>(user)->limit_ ? std::malloc(bytes) : nullptr;
    }
    static void* on_realloc(void* p, size_t bytes, void* user) {
        return bytes <= static_cast<AllocationLimit*>(user)->limit_ ? std::realloc(p, bytes) : nullptr;
    }
    static void on_free(void* p, void*) { std::free(p); }

    std::uint64_t limit_ = 0;
    ma_allocation_callbacks callbacks_{};
};

static_assert(MA_DR_MP3_SEEK_SET == 0 && MA_DR_MP3_SEEK_CUR == 1 && MA_DR_MP3_SEEK_END == 2);
static_assert(MA_DR_WAV_SEEK_SET == 0 && MA_DR_WAV_SEEK_CUR == 1 && MA_DR_WAV_SEEK_END == 2);
static_assert(MA_DR_FLAC_SEEK_SET == 0 && MA_DR_FLAC_SEEK_CUR == 1 && MA_DR_FLAC_SEEK_END == 2);

class Mp3Stream final : public DecodedStream {
public:
    Mp3Stream(Source source, bool loop) : DecodedStream(loop), source_(std::move(source)), limit_(source_.size()) {}
    ~Mp3Stream() override {
        if (opened_) ma_dr_mp3_uninit(&mp3_);
    }
    bool open() {
        opened_ = ma_dr_mp3_init(&mp3_, on_read, mp3_seek, on_tell, nullptr, &source_, limit_.callbacks()) == MA_TRUE;
        return opened_ && mp3_.channels != 0 && mp3_.sampleRate != 0;
    }
    std::uint32_t sample_rate() const override { return mp3_.sampleRate; }
    std::uint32_t channels() const override { return mp3_.channels; }
    // The count the decoder took from the info header at opening; all bits set means none.
    std::uint64_t total_frames() const override {
        return mp3_.totalPCMFrameCount == std::numeric_limits<ma_uint64>::max() ? 0 : mp3_.totalPCMFrameCount;
    }
    std::size_t decode(short* out, std::size_t frames) override {
        return static_cast<std::size_t>(ma_dr_mp3_read_pcm_frames_s16(&mp3_, frames, out));
    }
    bool seek(std::uint64_t frame) override { return ma_dr_mp3_seek_to_pcm_frame(&mp3_, frame) == MA_TRUE; }

private:
    Source source_;
    AllocationLimit limit_;
    ma_dr_mp3 mp3_{};
    bool opened_ = false;
};

class FlacStream final : public DecodedStream {
public:
    FlacStream(Source source, bool loop) : DecodedStream(loop), source_(std::move(source)), limit_(source_.size()) {}
    ~FlacStream() override {
        if (flac_) ma_dr_flac_close(flac_);
    }
    bool open() {
        flac_ = ma_dr_flac_open_with_metadata(on_read, flac_seek, on_tell, on_meta, this, limit_.callbacks());
        // dr_flac has one user pointer for all callbacks: the stream, which reaches its Source.
        if (!flac_ || flac_->channels == 0 || flac_->sampleRate == 0) return false;
        set_tag_loop(tags_.start, tags_.length, tags_.end);
        return true;
    }
    std::uint32_t sample_rate() const override { return flac_ ? flac_->sampleRate : 0; }
    std::uint32_t channels() const override { return flac_ ? flac_->channels : 0; }
    std::uint64_t total_frames() const override { return flac_ ? flac_->totalPCMFrameCount : 0; }
    std::size_t decode(short* out, std::size_t frames) override {
        if (!flac_) return 0;
        return static_cast<std::size_t>(ma_dr_flac_read_pcm_frames_s16(flac_, frames, out));
    }
    bool seek(std::uint64_t frame) override { return flac_ && ma_dr_flac_seek_to_pcm_frame(flac_, frame) == MA_TRUE; }

private:
    static size_t on_read(void* user, void* dst, size_t bytes) {
        return static_cast<FlacStream*>(user)->source_.read(dst, bytes);
    }
    static ma_bool32 flac_seek(void* user, int offset, ma_dr_flac_seek_origin origin) {
        return decoder_seek(static_cast<FlacStream*>(user)->source_, offset, static_cast<int>(origin)) ? MA_TRUE : MA_FALSE;
    }
    static ma_bool32 on_tell(void* user, ma_int64* cursor) { return music::on_tell(&static_cast<FlacStream*>(user)->source_, cursor); }
    static void on_meta(void* user, ma_dr_flac_metadata* meta) {
        if (meta->type != MA_DR_FLAC_METADATA_BLOCK_TYPE_VORBIS_COMMENT) return;
        auto* self = static_cast<FlacStream*>(user);
        ma_dr_flac_vorbis_comment_iterator it;
        ma_dr_flac_init_vorbis_comment_iterator(&it, meta->data.vorbis_comment.commentCount,
                                                meta->data.vorbis_comment.pComments);
        ma_uint32 length = 0;
        while (const char* comment = ma_dr_flac_next_vorbis_comment(&it, &length))
            self->tags_.take(std::string_view(comment, length));
    }

    Source source_;
    AllocationLimit limit_;
    ma_dr_flac* flac_ = nullptr;
    LoopTags tags_;
};

class WavStream final : public DecodedStream {
public:
    WavStream(Source source, bool loop) : DecodedStream(loop), source_(std::move(source)), limit_(source_.size()) {}
    ~WavStream() override {
        if (opened_) ma_dr_wav_uninit(&wav_);
    }
    bool open() {
        opened_ = ma_dr_wav_init_with_metadata(&wav_, on_read, wav_seek, on_tell, &source_, 0, limit_.callbacks()) == MA_TRUE;
        if (!opened_ || wav_.channels == 0 || wav_.sampleRate == 0) return false;
        for (ma_uint32 i = 0; i < wav_.metadataCount; ++i) {
            const ma_dr_wav_metadata& m = wav_.pMetadata[i];
            if (m.type != ma_dr_wav_metadata_type_smpl) continue;
            if (m.data.smpl.sampleLoopCount == 0 || !m.data.smpl.pLoops) continue;
            std::uint64_t start = m.data.smpl.pLoops[0].firstSampleOffset;
            std::uint64_t end = m.data.smpl.pLoops[0].lastSampleOffset; // inclusive
            std::uint64_t total = wav_.totalPCMFrameCount;
            if (start <= end && (total == 0 || end + 1 <= total)) {
                loop_start_ = start;
                loop_end_ = end + 1;
            }
            break;
        }
        return true;
    }
    std::uint32_t sample_rate() const override { return wav_.sampleRate; }
    std::uint32_t channels() const override { return wav_.channels; }
    std::uint64_t total_frames() const override { return wav_.totalPCMFrameCount; }
    std::size_t decode(short* out, std::size_t frames) override {
        if (wav_.translatedFormatTag == MA_DR_WAVE_FORMAT_IEEE_FLOAT) return decode_float(out, frames);
        if (wav_.translatedFormatTag == MA_DR_WAVE_FORMAT_ADPCM) return decode_ms_adpcm(out, frames);
        return static_cast<std::size_t>(ma_dr_wav_read_pcm_frames_s16(&wav_, frames, out));
    }
    bool seek(std::uint64_t frame) override {
        if (wav_.translatedFormatTag != MA_DR_WAVE_FORMAT_ADPCM) return ma_dr_wav_seek_to_pcm_frame(&wav_, frame) == MA_TRUE;
        // dr_wav's own seek decodes up to the frame without the step hold of decode_ms_adpcm.
        if (frame < wav_.readCursorInPCMFrames && ma_dr_wav_seek_to_pcm_frame(&wav_, 0) != MA_TRUE) return false;
        frame = std::min<std::uint64_t>(frame, wav_.totalPCMFrameCount);
        std::vector<short> scratch(std::size_t{kChunkFrames} * wav_.channels);
        while (wav_.readCursorInPCMFrames < frame) {
            const auto step = static_cast<std::size_t>(std::min<std::uint64_t>(kChunkFrames, frame - wav_.readCursorInPCMFrames));
            if (decode_ms_adpcm(scratch.data(), step) != step) return false;
        }
        return true;
    }

private:
    static constexpr std::size_t kChunkFrames = 1024;
    static constexpr std::size_t kFloatChunkBytes = 64 * 1024;
    // Far above any step a real MS-ADPCM stream reaches; a byte of nibbles grows the step at
    // most ninefold, so from here the decoder's int arithmetic (nibble × step) stays in range.
    static constexpr ma_int32 kMaxAdpcmStep = 1 << 24;

    // dr_wav's own conversion of float samples, except that NaN (which it would convert to int
    // undefined) becomes silence.
    template <class T>
    static short float_to_pcm16(T x) {
        if (std::isnan(x)) return 0;
        T c = x < -1 ? T(-1) : x > 1 ? T(1) : x;
        c = c + 1;
        return static_cast<short>(saturate_cast<int>(c * static_cast<T>(32767.5)) - 32768);
    }

    // Every float stream, whatever bit depth it declares, is read as dr_wav would read it: a
    // sample of 4 bytes is a float, one of 8 a double, any other size silence; only the
    // conversion to 16 bits is ours.
    std::size_t decode_float(short* out, std::size_t frames) {
        const std::size_t channels = wav_.channels;
        const std::size_t frame_bytes = ma_dr_wav_get_bytes_per_pcm_frame(&wav_);
        if (frame_bytes == 0 || frame_bytes % channels != 0) return 0;
        const std::size_t sample_bytes = frame_bytes / channels;
        const std::size_t chunk = std::max<std::size_t>(1, kFloatChunkBytes / frame_bytes);
        std::vector<std::uint8_t> raw(std::min(frames, chunk) * frame_bytes);
        std::size_t done = 0;
        while (done < frames) {
            const std::size_t want = std::min(frames - done, chunk);
            const auto got = static_cast<std::size_t>(ma_dr_wav_read_pcm_frames_le(&wav_, want, raw.data()));
            short* to = out + done * channels;
            for (std::size_t i = 0; i < got * channels; ++i) {
                const std::uint8_t* at = raw.data() + i * sample_bytes;
                if (sample_bytes == sizeof(float)) {
                    float x;
                    std::memcpy(&x, at, sizeof x);
                    to[i] = float_to_pcm16(x);
                } else if (sample_bytes == sizeof(double)) {
                    double x;
                    std::memcpy(&x, at, sizeof x);
                    to[i] = float_to_pcm16(x);
                } else {
                    to[i] = 0;
                }
            }
            done += got;
            if (got < want) break;
        }
        return done;
    }

    // dr_wav lets a block's step grow without bound and then overflows int multiplying it.
    // Decoding one byte of nibbles per call and holding the step between calls keeps it in
    // range; real streams never come near the hold, so their samples are unchanged.
    std::size_t decode_ms_adpcm(short* out, std::size_t frames) {
        const std::size_t per_byte = wav_.channels == 1 ? 2 : 1;
        std::size_t done = 0;
        while (done < frames) {
            for (auto& step : wav_.msadpcm.delta) step = std::min(step, kMaxAdpcmStep);
            const std::size_t want = std::min(per_byte, frames - done);
            const auto got = static_cast<std::size_t>(ma_dr_wav_read_pcm_frames_s16(&wav_, want, out + done * wav_.channels));
            done += got;
            if (got < want) break;
        }
        for (auto& step : wav_.msadpcm.delta) step = std::min(step, kMaxAdpcmStep);
        return done;
    }

    Source source_;
    AllocationLimit limit_;
    ma_dr_wav wav_{};
    bool opened_ = false;
};

} // namespace

std::unique_ptr<DecodedStream> open_mp3(Source source, bool loop) {
    auto s = std::make_unique<Mp3Stream>(std::move(source), loop);
    if (!s->open()) return nullptr;
    return s;
}

std::unique_ptr<DecodedStream> open_flac(Source source, bool loop) {
    auto s = std::make_unique<FlacStream>(std::move(source), loop);
    if (!s->open()) return nullptr;
    return s;
}

std::unique_ptr<DecodedStream> open_wav(Source source, bool loop) {
    auto s = std::make_unique<WavStream>(std::move(source), loop);
    if (!s->open()) return nullptr;
    return s;
}

} // namespace torv::music
