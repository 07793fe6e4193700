// The MP3, FLAC and WAV streams over the dr_libs decoders of the miniaudio header. This is
// the one place that compiles the header's implementation, decoders only.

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

#include <limits>

namespace torv::music {

namespace {

size_t on_read(void* user, void* dst, size_t bytes) { return static_cast<Source*>(user)->read(dst, bytes); }

int origin_of(int origin) { return origin; }


ma_bool32 mp3_seek(void* user, int offset, ma_dr_mp3_seek_origin origin) {
    return static_cast<Source*>(user)->seek(offset, origin_of(origin)) ? MA_TRUE : MA_FALSE;
}
ma_bool32 wav_seek(void* user, int offset, ma_dr_wav_seek_origin origin) {
    return static_cast<Source*>(user)->seek(offset, origin_of(origin)) ? MA_TRUE : MA_FALSE;
}
ma_bool32 on_tell(void* user, ma_int64* cursor) {
    std::int64_t position = 0;
    static_cast<Source*>(user)->tell(&position);
    *cursor = position;
    return MA_TRUE;
}

static_assert(MA_DR_MP3_SEEK_SET == 0 && MA_DR_MP3_SEEK_CUR == 1 && MA_DR_MP3_SEEK_END == 2);
static_assert(MA_DR_WAV_SEEK_SET == 0 && MA_DR_WAV_SEEK_CUR == 1 && MA_DR_WAV_SEEK_END == 2);
static_assert(MA_DR_FLAC_SEEK_SET == 0 && MA_DR_FLAC_SEEK_CUR == 1 && MA_DR_FLAC_SEEK_END == 2);

class Mp3Stream final : public DecodedStream {
public:
    Mp3Stream(Source source, bool loop) : DecodedStream(loop), source_(std::move(source)) {}
    ~Mp3Stream() override {
        if (opened_) ma_dr_mp3_uninit(&mp3_);
    }
    bool open() {
        opened_ = ma_dr_mp3_init(&mp3_, on_read, mp3_seek, on_tell, nullptr, &source_, nullptr) == MA_TRUE;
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
    ma_dr_mp3 mp3_{};
    bool opened_ = false;
};

class FlacStream final : public DecodedStream {
public:
    FlacStream(Source source, bool loop) : DecodedStream(loop), source_(std::move(source)) {}
    ~FlacStream() override {
        if (flac_) ma_dr_flac_close(flac_);
    }
    bool open() {
        flac_ = ma_dr_flac_open_with_metadata(on_read, flac_seek, on_tell, on_meta, this, nullptr);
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
        return static_cast<FlacStream*>(user)->source_.seek(offset, static_cast<int>(origin)) ? MA_TRUE : MA_FALSE;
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
    ma_dr_flac* flac_ = nullptr;
    LoopTags tags_;
};

class WavStream final : public DecodedStream {
public:
    WavStream(Source source, bool loop) : DecodedStream(loop), source_(std::move(source)) {}
    ~WavStream() override {
        if (opened_) ma_dr_wav_uninit(&wav_);
    }
    bool open() {
        opened_ = ma_dr_wav_init_with_metadata(&wav_, on_read, wav_seek, on_tell, &source_, 0, nullptr) == MA_TRUE;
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
        return static_cast<std::size_t>(ma_dr_wav_read_pcm_frames_s16(&wav_, frames, out));
    }
    bool seek(std::uint64_t frame) override { return ma_dr_wav_seek_to_pcm_frame(&wav_, frame) == MA_TRUE; }

private:
    Source source_;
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
