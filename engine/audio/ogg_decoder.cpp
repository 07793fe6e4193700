// The Ogg Vorbis stream over stb_vorbis, which decodes from memory: the whole file is held
// for the stream's life. Its positions are 32-bit; frames past 0xFFFFFFFE cannot be sought.

#include "engine/audio/music_decoders.h"
#include "engine/base/bytes.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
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

// stb_vorbis trusts the header packets: a comment length past the packet's end makes it
// write outside its buffers, and codebook sizes that overflow its int arithmetic are
// undefined behaviour. The comment and setup packets (the second and third) are checked
// first, read as the decoder reads them: from the page right after the one-segment first
// page on, packet after packet, across continued pages.
bool header_packets(std::span<const std::uint8_t> file, std::vector<std::uint8_t>& comment,
                    std::vector<std::uint8_t>& setup) {
    constexpr std::uint64_t kPageHeader = 27;
    std::vector<std::uint8_t>* packets[] = {&comment, &setup};
    std::size_t done = 0;
    std::uint64_t at = kPageHeader + 1 + 30;
    while (done < 2) {
        if (at > file.size() || file.size() - at < kPageHeader || std::memcmp(file.data() + at, "OggS", 4) != 0)
            return false;
        const std::uint64_t segments = file[at + 26];
        std::uint64_t data = at + kPageHeader + segments;
        if (data > file.size()) return false;
        for (std::uint64_t k = 0; k < segments && done < 2; ++k) {
            const std::uint64_t length = file[at + kPageHeader + k];
            if (length > file.size() - data) return false;
            packets[done]->insert(packets[done]->end(), file.begin() + data, file.begin() + data + length);
            data += length;
            if (length < 255) ++done;
        }
        at = data;
    }
    return true;
}

bool comment_fits(const std::vector<std::uint8_t>& packet) {
    try {
        ByteView v(packet);
        std::uint64_t pos = 7; // packet type and "vorbis"
        const std::uint64_t vendor = v.u32(pos);
        v.need(pos + 4, vendor);
        pos += 4 + vendor;
        const std::uint64_t count = v.u32(pos);
        pos += 4;
        if (count > (packet.size() - pos) / 4) return false;
        for (std::uint64_t k = 0; k < count; ++k) {
            const std::uint64_t length = v.u32(pos);
            v.need(pos + 4, length);
            pos += 4 + length;
        }
        return true;
    } catch (const FormatError&) {
        return false;
    }
}

// Bits least significant first; reading past the end fails.
class BitReader {
public:
    explicit BitReader(const std::vector<std::uint8_t>& bytes, std::uint64_t byte) : bytes_(bytes), bit_(8 * byte) {}
    bool read(unsigned count, std::uint64_t& value) {
        if (count > 8 * bytes_.size() - std::min<std::uint64_t>(bit_, 8 * bytes_.size())) return false;
        value = 0;
        for (unsigned i = 0; i < count; ++i, ++bit_)
            value |= std::uint64_t(bytes_[static_cast<std::size_t>(bit_ / 8)] >> (bit_ % 8) & 1) << i;
        return true;
    }
    bool skip(std::uint64_t count) {
        if (count > 8 * bytes_.size() - std::min<std::uint64_t>(bit_, 8 * bytes_.size())) return false;
        bit_ += count;
        return true;
    }

private:
    const std::vector<std::uint8_t>& bytes_;
    std::uint64_t bit_;
};

unsigned bit_length(std::uint64_t n) { return n == 0 ? 0 : 64 - static_cast<unsigned>(__builtin_clzll(n)); }

// base to the power exponent, or a value above limit once it passes limit.
std::uint64_t power_of(std::uint64_t base, std::uint64_t exponent, std::uint64_t limit) {
    std::uint64_t result = 1;
    for (std::uint64_t i = 0; i < exponent && result <= limit; ++i) result *= base;
    return result;
}

// The codebooks of the setup packet, as stb_vorbis reads them.
bool codebooks_fit(const std::vector<std::uint8_t>& packet) {
    constexpr std::uint64_t kIntMax = std::numeric_limits<int>::max();
    BitReader r(packet, 7); // packet type and "vorbis"
    std::uint64_t count = 0;
    if (packet.size() < 7 || !r.read(8, count)) return false;
    for (std::uint64_t book = 0; book <= count; ++book) {
        std::uint64_t sync = 0, dimensions = 0, entries = 0, ordered = 0, sparse = 0;
        if (!r.read(24, sync) || sync != 0x564342 || !r.read(16, dimensions) || !r.read(24, entries) ||
            !r.read(1, ordered) || (!ordered && !r.read(1, sparse)))
            return false;
        if (dimensions == 0 && entries != 0) return false;
        if (ordered) {
            std::uint64_t length = 0;
            if (!r.read(5, length)) return false;
            for (std::uint64_t entry = 0, n = 0; entry < entries; entry += n, ++length) {
                if (!r.read(bit_length(entries - entry), n) || length + 1 >= 32 || n > entries - entry) return false;
            }
        } else {
            for (std::uint64_t entry = 0; entry < entries; ++entry) {
                std::uint64_t present = 1, length = 0;
                if (sparse && !r.read(1, present)) return false;
                if (present && (!r.read(5, length) || length == 31)) return false;
            }
        }
        std::uint64_t lookup = 0;
        if (!r.read(4, lookup) || lookup > 2) return false;
        if (lookup == 0) continue;
        if (entries * dimensions > kIntMax / 4) return false; // its table of values, in bytes
        std::uint64_t unused = 0, value_bits = 0;
        if (!r.read(32, unused) || !r.read(32, unused) || !r.read(4, value_bits) || !r.read(1, unused)) return false;
        std::uint64_t values = 0;
        if (lookup == 1) {
            // The decoder finds the count in float arithmetic and converts powers of it to
            // int: they must stay in range, with room for its rounding.
            if (dimensions == 0) return false;
            values = static_cast<std::uint64_t>(std::pow(static_cast<double>(entries), 1.0 / static_cast<double>(dimensions)));
            while (values > 0 && power_of(values, dimensions, entries) > entries) --values;
            while (power_of(values + 1, dimensions, entries) <= entries) ++values;
            if (power_of(values + 2, dimensions, kIntMax) > kIntMax) return false;
        } else {
            values = entries * dimensions;
            if (values > kIntMax) return false;
        }
        if (!r.skip(values * (value_bits + 1))) return false;
    }
    return true;
}

bool headers_fit(std::span<const std::uint8_t> file) {
    std::vector<std::uint8_t> comment, setup;
    return header_packets(file, comment, setup) && comment_fits(comment) && codebooks_fit(setup);
}

class OggStream final : public DecodedStream {
public:
    OggStream(std::shared_ptr<const std::vector<std::uint8_t>> bytes, bool loop)
        : DecodedStream(loop), bytes_(std::move(bytes)) {}
    ~OggStream() override {
        if (vorbis_) stb_vorbis_close(vorbis_);
    }
    bool open() {
        if (!headers_fit(*bytes_)) return false;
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
    // stb_vorbis's own conversion to 16 bits overflows int on wild samples of a damaged
    // stream, so it hands out floats, rounded here as it would round them, clamped first.
    std::size_t decode(short* out, std::size_t frames) override {
        const std::size_t channels = static_cast<std::size_t>(info_.channels);
        std::size_t done = 0;
        while (done < frames) {
            const std::size_t n = std::min<std::size_t>(frames - done, kChunkFrames);
            scratch_.resize(n * channels);
            int got = stb_vorbis_get_samples_float_interleaved(vorbis_, info_.channels, scratch_.data(),
                                                               static_cast<int>(n * channels));
            if (got <= 0) break;
            const std::size_t count = static_cast<std::size_t>(got) * channels;
            for (std::size_t i = 0; i < count; ++i) out[done * channels + i] = to_pcm16(scratch_[i]);
            done += static_cast<std::size_t>(got);
            if (static_cast<std::size_t>(got) < n) break;
        }
        return done;
    }
    bool seek(std::uint64_t frame) override {
        if (frame > 0xFFFFFFFEull) return false;
        return stb_vorbis_seek(vorbis_, static_cast<unsigned int>(frame)) != 0;
    }

private:
    static constexpr std::size_t kMaxWorkBytes = 64 * 1024 * 1024;
    static constexpr std::size_t kChunkFrames = 4096;

    static short to_pcm16(float sample) {
        const double v = static_cast<double>(sample) * 32768.0;
        if (std::isnan(v)) return 0;
        if (v <= -32768.0) return -32768;
        if (v >= 32767.0) return 32767;
        return static_cast<short>(std::lrint(v));
    }

    std::shared_ptr<const std::vector<std::uint8_t>> bytes_;
    std::vector<char> work_;
    std::vector<float> scratch_;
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
