// The Ogg Vorbis stream over stb_vorbis, which decodes from memory: the whole file is held
// for the stream's life. Its positions are 32-bit; frames past 0xFFFFFFFE cannot be sought.

#include "engine/audio/music_decoders.h"

#include <climits>
#include <limits>

#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wunused-value"
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wimplicit-fallthrough"
#endif
#define STB_VORBIS_NO_STDIO
#define STB_VORBIS_NO_PUSHDATA_API
#include <stb_vorbis.h>
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

namespace torv::music {

namespace {

class OggStream final : public DecodedStream {
public:
    OggStream(std::shared_ptr<const std::vector<std::uint8_t>> bytes, bool loop)
        : DecodedStream(loop), bytes_(std::move(bytes)) {}
    ~OggStream() override {
        if (vorbis_) stb_vorbis_close(vorbis_);
    }
    bool open() {
        // The decoder works in a buffer of ours: its own allocations leak when an opening
        // fails halfway. The buffer grows until the stream's setup fits.
        for (std::size_t size = 256 * 1024; size <= kMaxWorkBytes; size *= 2) {
            work_.assign(size, 0);
            stb_vorbis_alloc alloc{work_.data(), static_cast<int>(work_.size())};
            int error = 0;
            vorbis_ = stb_vorbis_open_memory(bytes_->data(), static_cast<int>(bytes_->size()), &error, &alloc);
            if (vorbis_ || error != VORBIS_outofmem) break;
        }
        if (!vorbis_) return false;
        info_ = stb_vorbis_get_info(vorbis_);
        if (info_.channels <= 0 || info_.sample_rate == 0) return false;
        total_ = stb_vorbis_stream_length_in_samples(vorbis_);
        stb_vorbis_comment comments = stb_vorbis_get_comment(vorbis_);
        LoopTags tags;
        for (int i = 0; i < comments.comment_list_length; ++i)
            if (comments.comment_list[i]) tags.take(comments.comment_list[i]);
        set_tag_loop(tags.start, tags.length, tags.end);
        return true;
    }
    std::uint32_t sample_rate() const override { return info_.sample_rate; }
    std::uint32_t channels() const override { return static_cast<std::uint32_t>(info_.channels); }
    std::uint64_t total_frames() const override { return total_; }
    std::size_t decode(short* out, std::size_t frames) override {
        std::size_t limit = static_cast<std::size_t>(INT_MAX) / static_cast<std::size_t>(info_.channels);
        std::size_t n = frames < limit ? frames : limit;
        int got = stb_vorbis_get_samples_short_interleaved(vorbis_, info_.channels, out,
                                                           static_cast<int>(n * static_cast<std::size_t>(info_.channels)));
        return got < 0 ? 0 : static_cast<std::size_t>(got);
    }
    bool seek(std::uint64_t frame) override {
        if (frame > 0xFFFFFFFEull) return false;
        return stb_vorbis_seek(vorbis_, static_cast<unsigned int>(frame)) != 0;
    }

private:
    static constexpr std::size_t kMaxWorkBytes = 64 * 1024 * 1024;

    std::shared_ptr<const std::vector<std::uint8_t>> bytes_;
    std::vector<char> work_;
    stb_vorbis* vorbis_ = nullptr;
    stb_vorbis_info info_{};
    std::uint64_t total_ = 0;
};

} // namespace

std::unique_ptr<DecodedStream> open_ogg(Source source, bool loop) {
    std::uint64_t size = source.size();
    if (size < 1 || size > kOggMaxBytes) return nullptr;
    std::shared_ptr<const std::vector<std::uint8_t>> bytes = source.memory();
    if (!bytes) {
        auto buffer = std::make_shared<std::vector<std::uint8_t>>(static_cast<std::size_t>(size));
        if (source.read(buffer->data(), buffer->size()) != buffer->size()) return nullptr;
        bytes = std::move(buffer);
    }
    auto s = std::make_unique<OggStream>(std::move(bytes), loop);
    if (!s->open()) return nullptr;
    return s;
}

} // namespace torv::music
