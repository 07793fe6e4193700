/*
 * Turns a file, a memory block or a read callback into a stream of decoded frames. The openers at
 * the end wrap their input in a Source, which keeps the byte position, and open_source hands it to
 * the decoder for the type and turns away streams with a channel count or rate out of range.
 * DecodedStream::read counts the frames given out and jumps back at a loop end. The loop points
 * can come from set_tag_loop, whose three values match those LoopTags gathers.
 */
#include "engine/audio/music_decoders.h"

#include "engine/base/log.h"
#include "engine/base/text.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <exception>

namespace torv {

namespace {

std::string extension_of(std::string_view path) {
    std::size_t slash = path.find_last_of("/\\");
    std::size_t dot = path.rfind('.');
    // A dot in a folder name starts no extension: in "a.b/song" the dot at 1 lies before the slash
    // at 3, so the result is empty.
    if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) return {};
    return to_lower(path.substr(dot + 1));
}

} // namespace

MusicFileType music_file_type(std::string_view path) {
    std::string ext = extension_of(path);
    if (ext == "mp3") return MusicFileType::mp3;
    if (ext == "flac") return MusicFileType::flac;
    if (ext == "wav" || ext == "wave") return MusicFileType::wav;
    if (ext == "ogg" || ext == "oga") return MusicFileType::ogg;
    return MusicFileType::none;
}

bool unplayable_music_file(std::string_view path) {
    static constexpr std::array<std::string_view, 11> kUnplayable{
        "m4a", "aac", "mp4", "m4b", "wma", "aif", "aiff", "ape", "opus", "alac", "wv"};
    std::string ext = extension_of(path);
    return std::find(kUnplayable.begin(), kUnplayable.end(), ext) != kUnplayable.end();
}

namespace music {

std::uint64_t Source::size() const {
    // The backings are tested in the same order as in read, so both speak of the same one. A
    // callback cannot tell its length, so the stored size stands for it.
    if (reader_) return reader_->size();
    if (memory_) return memory_->size();
    if (callback_) return size_;
    return 0;
}

std::size_t Source::read(void* dst, std::size_t bytes) {
    std::uint64_t total = size();
    // The min keeps the subtraction from wrapping if the position lies beyond the end. With 10
    // bytes, position 8 and 4 asked for, 2 are read.
    std::uint64_t available = total - std::min(total, position_);
    std::size_t count = static_cast<std::size_t>(std::min<std::uint64_t>(bytes, available));
    if (count == 0) return 0;
    try {
        if (reader_)
            reader_->read_at(position_, dst, count);
        else if (memory_)
            std::memcpy(dst, memory_->data() + position_, count);
        else
            callback_(position_, dst, count);
    } catch (const std::exception&) {
        // To the caller a failed read looks like the end of the data; the position has not moved.
        return 0;
    }
    position_ += count;
    return count;
}

bool Source::seek(std::int32_t offset, int origin) {
    std::int64_t base = 0;
    if (origin == 1) base = static_cast<std::int64_t>(position_);
    else if (origin == 2) base = static_cast<std::int64_t>(size());
    std::int64_t target = base + offset;
    // The target may equal the size, where read gives 0. A refused seek leaves the position alone.
    if (target < 0 || static_cast<std::uint64_t>(target) > size()) return false;
    position_ = static_cast<std::uint64_t>(target);
    return true;
}

bool Source::tell(std::int64_t* position) const {
    *position = static_cast<std::int64_t>(position_);
    return true;
}

std::size_t DecodedStream::read(short* out, std::size_t frames) {
    bool bounded = looping_ && loop_end_ != 0;
    // The jump happens on the call after the loop end was reached. With a loop from 200 to 1000,
    // position 900 and 256 frames asked for, this call gives 100 frames and the next starts at
    // 200. If the seek fails, the limit below no longer applies and the stream plays on past the
    // loop end.
    if (bounded && position_ >= loop_end_ && seek(loop_start_)) position_ = loop_start_;
    auto limit = [&] {
        if (looping_ && loop_end_ != 0 && position_ < loop_end_)
            return static_cast<std::size_t>(std::min<std::uint64_t>(frames, loop_end_ - position_));
        return frames;
    };
    std::size_t got = decode(out, limit());
    // The data ran out with no loop end in the way, so go back and try once more. A stream that
    // has not got beyond its loop start has nothing to repeat; it returns 0 and so ends.
    if (got == 0 && looping_ && position_ > loop_start_) {
        if (seek(loop_start_)) {
            position_ = loop_start_;
            got = decode(out, limit());
        } else {
            got = 0;
        }
    }
    position_ += got;
    return got;
}

double DecodedStream::position_seconds() const {
    // The position is set back by a loop jump, so this time drops back too.
    std::uint32_t rate = sample_rate();
    return rate == 0 ? 0.0 : static_cast<double>(position_) / rate;
}

void DecodedStream::set_tag_loop(std::optional<std::uint64_t> start, std::optional<std::uint64_t> length,
                                 std::optional<std::uint64_t> end) {
    if (!start) return;
    // A length takes precedence over an end when the tags give both.
    std::uint64_t stop = 0;
    if (length) stop = *start + *length; // both below 10^18: no wrap
    else if (end) stop = *end;
    else return;
    std::uint64_t total = total_frames();
    // The end is the first frame not played: start 1000 with length 500 gives 1500. An empty loop
    // or one beyond a known total leaves the loop points as they were.
    if (*start < stop && (total == 0 || stop <= total)) {
        loop_start_ = *start;
        loop_end_ = stop;
    }
}

// The key must be given in lower case, since just the comment's side is lowered: "LOOPSTART=4410"
// with "loopstart" gives 4410.
std::optional<std::uint64_t> loop_tag(std::string_view comment, std::string_view key) {
    if (comment.size() <= key.size() || comment[key.size()] != '=') return std::nullopt;
    if (to_lower(comment.substr(0, key.size())) != key) return std::nullopt;
    std::string_view value = comment.substr(key.size() + 1);
    if (value.empty() || value.size() > 18) return std::nullopt;
    std::uint64_t n = 0;
    for (char c : value) {
        if (c < '0' || c > '9') return std::nullopt;
        n = n * 10 + static_cast<std::uint64_t>(c - '0');
    }
    return n;
}

// A later valid comment replaces an earlier one; a malformed one changes nothing.
void LoopTags::take(std::string_view comment) {
    if (auto v = loop_tag(comment, "loopstart")) start = v;
    else if (auto v = loop_tag(comment, "looplength")) length = v;
    else if (auto v = loop_tag(comment, "loopend")) end = v;
}

std::unique_ptr<MusicStream> open_source(Source source, MusicFileType type, bool loop) {
    std::unique_ptr<DecodedStream> stream;
    switch (type) {
    case MusicFileType::mp3: stream = open_mp3(std::move(source), loop); break;
    case MusicFileType::flac: stream = open_flac(std::move(source), loop); break;
    case MusicFileType::wav: stream = open_wav(std::move(source), loop); break;
    case MusicFileType::ogg: stream = open_ogg(std::move(source), loop); break;
    case MusicFileType::none: break;
    }
    if (!stream) return nullptr;
    std::uint32_t channels = stream->channels();
    std::uint32_t rate = stream->sample_rate();
    if (channels < 1 || channels > kMusicMaxChannels || rate < kMusicMinRate || rate > kMusicMaxRate) return nullptr;
    return stream;
}

} // namespace music

namespace {

std::unique_ptr<MusicStream> open_file(const std::string& path, bool loop, bool quiet) {
    try {
        std::unique_ptr<File> file = File::open(path);
        if (!file) return nullptr;
        auto stream = music::open_source(music::Source(std::move(file)), music_file_type(path), loop);
        if (!stream && !quiet) log_message(LogLevel::Warn, "music: cannot decode %s", path.c_str());
        return stream;
    } catch (const std::exception& e) {
        if (!quiet) log_message(LogLevel::Error, "music: %s", e.what());
        return nullptr;
    }
}

} // namespace

std::unique_ptr<MusicStream> open_music_file(const std::string& path, bool loop) { return open_file(path, loop, false); }

bool music_file_decodes(const std::string& path) { return open_file(path, false, true) != nullptr; }

std::unique_ptr<MusicStream> open_music_memory(std::shared_ptr<const std::vector<std::uint8_t>> data,
                                               MusicFileType type, bool loop) {
    if (!data) return nullptr;
    return music::open_source(music::Source(std::move(data)), type, loop);
}

// The size must be the true length, as reads are clipped to it and seeks from the end count from
// it.
std::unique_ptr<MusicStream> open_music_reader(std::uint64_t size, ByteReadFn read, MusicFileType type, bool loop) {
    if (!read) return nullptr;
    return music::open_source(music::Source(std::move(read), size), type, loop);
}

} // namespace torv
