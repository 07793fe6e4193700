/*
 * Splits a movie's packets into a queue of video chunks and a buffer of sound bytes, each drained
 * by its own reader. next_frame and read_audio both pull packets through demux_one, so either one
 * may fill the other's store. sound_ begins at stream offset discarded_, and every removal from
 * its front must raise discarded_ by the same amount.
 */
#include "engine/video/movie.h"

#include "engine/base/bytes.h"
#include "engine/base/error.h"

#include <algorithm>
#include <cstring>

namespace torv::video {

Movie::Movie(ByteReadFn read, std::uint64_t size) : demux_(std::move(read), size) {
    bool stamped = false;
    // Without a video time stamp the probe runs to the packet limit. Once one is found, it goes on
    // only to look for sound, up to kProbeBytesWithStamp.
    for (int i = 0;; ++i) {
        if (!demux_one()) break;
        stamped = info.video_start_pts >= 0;
        if (stamped) {
            if (info.has_audio || demux_.pos > kProbeBytesWithStamp || i >= kProbeMaxPackets) break;
        } else if (i >= kProbeMaxPackets) {
            break;
        }
    }
    if (!stamped && chunks_.empty()) throw FormatError("PSS: no MPEG video stream found");
    // A separate decoder reads the picture format, leaving chunks_ and decoder_ untouched so that
    // playback starts from the first packet.
    Mpeg2Decoder probe;
    for (const VideoChunk& c : chunks_) {
        probe.push(c.bytes.data(), c.bytes.size(), -1);
        if (probe.valid) break;
    }
    if (!probe.valid) throw FormatError("PSS: no MPEG sequence header in the first packets");
    info.width = probe.width;
    info.height = probe.height;
    info.frame_rate = probe.frame_rate;
}

Movie::~Movie() = default;

bool Movie::demux_one() {
    if (end_of_data_) return false;
    PssPacket p;
    if (!demux_.next(p)) {
        end_of_data_ = true;
        return false;
    }
    if (p.stream == 0xBD) {
        const std::span<const std::uint8_t> payload(p.data, p.size);
        if (!ads_) {
            // Private packets ahead of the sound header are skipped and not counted in discarded_,
            // so offset 0 is the header's first byte.
            if (payload.size() < kAdsHeaderBytes || !has_magic(payload, "SShd")) return true;
            const AdsHeader header = AdsHeader::parse(payload);
            info.has_audio = true;
            info.audio_rate = header.sample_rate;
            info.audio_channels = header.channels;
            info.audio_start_pts = p.pts;
            ads_ = std::make_unique<AdsStream>(
                header, [this](std::uint64_t offset, void* buffer, std::size_t n) { read_audio_bytes(offset, buffer, n); },
                false);
        }
        if (!keep_audio) {
            // Counting the dropped bytes keeps later offsets aligned.
            discarded_ += p.size;
            return true;
        }
        sound_.insert(sound_.end(), payload.begin(), payload.end());
        if (sound_.size() > kMaxBufferedSoundBytes) {
            // Sound far behind the video in the file: the oldest bytes go, and read as silence.
            const std::size_t drop = sound_.size() - kMaxBufferedSoundBytes;
            sound_.erase(sound_.begin(), sound_.begin() + static_cast<std::ptrdiff_t>(drop));
            discarded_ += drop;
        }
    } else if (p.stream == 0xE0) {
        if (info.video_start_pts < 0 && p.pts >= 0) info.video_start_pts = p.pts;
        chunks_.push_back(VideoChunk{std::vector<std::uint8_t>(p.data, p.data + p.size), p.pts});
        queued_bytes_ += p.size;
    }
    return true;
}

// Takes finished frames first, then queued chunks, then one new packet at a time. At the end of
// the data the decoder is flushed once for the frames it still holds; after that an empty pop
// means the movie is over.
bool Movie::next_frame(Frame& out) {
    for (;;) {
        if (decoder_.pop(out)) return true;
        while (!chunks_.empty()) {
            VideoChunk c = std::move(chunks_.front());
            chunks_.pop_front();
            queued_bytes_ -= c.bytes.size();
            decoder_.push(c.bytes.data(), c.bytes.size(), c.pts);
            if (decoder_.pop(out)) return true;
        }
        if (!demux_one()) {
            if (flushed_) return false;
            decoder_.flush();
            flushed_ = true;
            if (decoder_.pop(out)) return true;
        }
    }
}

std::size_t Movie::read_audio(std::int16_t* out, std::size_t frames) {
    if (!ads_ || !keep_audio || sound_past_end_) return 0;
    return ads_->read(out, frames);
}

void Movie::read_audio_bytes(std::uint64_t offset, void* buffer, std::size_t size) {
    const std::uint64_t want = offset + size;
    // Reading ahead for sound also queues the video packets met on the way, hence the cap. Bytes
    // not reached by then are delivered as zeros.
    while (discarded_ + sound_.size() < want && queued_bytes_ < kMaxQueuedVideoBytes)
        if (!demux_one()) break;
    if (end_of_data_ && offset >= discarded_ + sound_.size()) sound_past_end_ = true;

    std::memset(buffer, 0, size);
    // A request that starts in dropped bytes stays all zeros.
    if (offset < discarded_) return;
    const std::uint64_t rel = offset - discarded_;
    if (rel < sound_.size()) {
        const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(sound_.size() - rel, size));
        std::memcpy(buffer, sound_.data() + rel, n);
    }
    const std::size_t before = static_cast<std::size_t>(std::min<std::uint64_t>(sound_.size(), rel));
    // Bytes before the request are erased only once more than 64 KiB have gathered, since each
    // erase moves the rest of the buffer. The requested bytes themselves stay, so the same offset
    // can be read again.
    if (before > kSoundDiscardStep) {
        sound_.erase(sound_.begin(), sound_.begin() + static_cast<std::ptrdiff_t>(before));
        discarded_ += before;
    }
}

} // namespace torv::video
