/*
 * Decodes ADS audio, a header followed by blocks that hold one run of bytes per channel, into
 * 16-bit samples interleaved frame by frame. Parsing checks the header, and the stream then loads
 * one block at a time through the caller's read function, decodes it whole and hands out frames
 * from that buffer until it needs the next. The block index, sample buffer, read position and
 * per-channel decoders form one state that must move together. An adapter at the end offers the
 * stream as a MusicStream.
 */
#include "engine/audio/ads_stream.h"

#include "engine/base/bytes.h"

#include <algorithm>
#include <cstring>

namespace torv {

AdsHeader AdsHeader::parse(std::span<const std::uint8_t> bytes) {
    ByteView v(bytes);
    // The size test comes first so that the tag comparisons and field reads below stay inside the
    // bytes given.
    if (bytes.size() < kAdsHeaderBytes || std::memcmp(bytes.data(), "SShd", 4) != 0)
        throw FormatError("not an ADS stream");
    if (std::memcmp(bytes.data() + 32, "SSbd", 4) != 0) throw FormatError("ADS: missing SSbd");
    AdsHeader h;
    h.codec = v.u32(8);
    h.sample_rate = v.u32(12);
    h.channels = v.u32(16);
    h.interleave = v.u32(20);
    h.data_offset = kAdsHeaderBytes;
    h.data_size = v.u32(36);
    if (h.channels < 1 || h.channels > 8 || h.sample_rate == 0) throw FormatError("ADS: bad format");
    if (h.codec != kAdsCodecPcm16 && h.codec != kAdsCodecAdpcm) throw FormatError("ADS: unsupported codec");
    // ADPCM frames are 16 bytes, so a multiple of 16 keeps a frame from straddling two blocks. The
    // upper limit, with at most 8 channels, bounds the block buffer.
    if (h.interleave == 0 || h.interleave % 16 != 0 || h.interleave > kAdsMaxInterleave)
        throw FormatError("ADS: bad interleave");
    return h;
}

std::uint64_t AdsHeader::total_frames() const {
    if (channels == 0) return 0;
    std::uint64_t per_channel = data_size / channels;
    // Each 16-byte ADPCM frame gives 28 samples and partial frames are dropped: 10,000 bytes in 2
    // channels are 5,000 each, 312 whole frames, 8,736 samples. As PCM they give 2,500.
    return codec == kAdsCodecAdpcm ? per_channel / 16 * 28 : per_channel / 2;
}

AdsStream::AdsStream(const AdsHeader& header, ByteReadFn read, bool loop)
    : header_(header), read_(std::move(read)), loop_(loop), decoders_(header.channels) {}

void AdsStream::rewind() {
    block_ = 0;
    samples_.clear();
    pos_ = 0;
    played_ = 0;
    // ADPCM prediction builds on earlier samples, so history left from the end would distort the
    // first frames after a restart.
    for (auto& d : decoders_) d = PsAdpcmDecoder{};
}

double AdsStream::position_seconds() const {
    return header_.sample_rate == 0 ? 0.0 : static_cast<double>(played_) / header_.sample_rate;
}

// Replaces the sample buffer with the next block; false means the data is used up or the block
// held no whole frame.
bool AdsStream::refill() {
    const std::uint64_t channels = header_.channels;
    const std::uint64_t block_bytes = channels * header_.interleave;
    const std::uint64_t start = block_bytes * block_;
    if (start >= header_.data_size) return false;
    // The last block may be short; its bytes are still split evenly between the channels.
    const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(header_.data_size - start, block_bytes));
    buffer_.resize(n);
    read_(header_.data_offset + start, buffer_.data(), n);
    block_ += 1;
    const std::size_t per = n / static_cast<std::size_t>(channels);
    const bool adpcm = header_.codec == kAdsCodecAdpcm;
    const std::size_t frames = adpcm ? per / 16 * 28 : per / 2;
    samples_.assign(frames * channels, 0);
    pos_ = 0;
    for (std::size_t c = 0; c < channels; ++c) {
        const std::uint8_t* part = buffer_.data() + c * per;
        if (adpcm) {
            std::int16_t decoded[28];
            for (std::size_t k = 0; k < per / 16; ++k) {
                decoders_[c].decode_frame(part + 16 * k, decoded);
                // With 2 channels, the first sample of channel 1's second frame (k = 1, j = 0)
                // lands at 28 * 2 + 1 = 57.
                for (std::size_t j = 0; j < 28; ++j) samples_[(28 * k + j) * channels + c] = decoded[j];
            }
        } else {
            for (std::size_t j = 0; j < frames; ++j)
                samples_[j * channels + c] = ByteView(part + 2 * j, 2).i16(0);
        }
    }
    return frames > 0;
}

// Counts are in frames, so out needs room for frames * channels samples. A short result means the
// data ended without a loop, or had no frames to repeat.
std::size_t AdsStream::read(std::int16_t* out, std::size_t frames) {
    const std::size_t channels = header_.channels;
    if (frames == 0 || channels == 0) return 0;
    std::size_t written = 0;
    while (written < frames) {
        const std::size_t available = samples_.size() / channels - static_cast<std::size_t>(pos_);
        if (available > 0) {
            std::size_t take = std::min(frames - written, available);
            std::memcpy(out + written * channels, samples_.data() + pos_ * channels, take * channels * sizeof(std::int16_t));
            written += take;
            pos_ += take;
            played_ += take;
            continue;
        }
        if (refill()) continue;
        // played_ > 0 keeps an empty or frameless body from looping forever.
        if (loop_ && played_ > 0) {
            // This also zeroes played_, so the reported position starts again at each loop.
            rewind();
            continue;
        }
        break;
    }
    return written;
}

namespace {

class AdsMusic final : public MusicStream {
public:
    explicit AdsMusic(std::unique_ptr<AdsStream> stream) : stream_(std::move(stream)) {}
    std::uint32_t sample_rate() const override { return stream_->header().sample_rate; }
    std::uint32_t channels() const override { return stream_->header().channels; }
    std::uint64_t total_frames() const override { return stream_->header().total_frames(); }
    std::size_t read(short* out, std::size_t frames) override { return stream_->read(out, frames); }
    double position_seconds() const override { return stream_->position_seconds(); }

private:
    std::unique_ptr<AdsStream> stream_;
};

} // namespace

std::unique_ptr<MusicStream> make_ads_music(std::unique_ptr<AdsStream> stream) {
    return std::make_unique<AdsMusic>(std::move(stream));
}

std::unique_ptr<MusicStream> open_ads_music(ByteReadFn read) {
    std::uint8_t head[kAdsHeaderBytes];
    // The header is read before the function is moved into the stream, which reads by offsets from
    // the same start.
    read(0, head, sizeof head);
    AdsHeader header = AdsHeader::parse(head);
    return make_ads_music(std::make_unique<AdsStream>(header, std::move(read), false));
}

} // namespace torv
