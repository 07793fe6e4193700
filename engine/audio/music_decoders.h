#pragma once

// Inside the music streams: the byte source under a decoder, the common base of the four
// decoder streams (reading and looping), and the loop comments. Only the music stream code
// and its tests include this.

#include "engine/audio/music_stream.h"
#include "engine/base/file.h"

#include <optional>

namespace torv::music {

// A host file, a shared buffer or a read callback, with a read position.
class Source {
public:
    Source() = default;
    explicit Source(std::unique_ptr<Reader> reader) : reader_(std::move(reader)) {}
    explicit Source(std::shared_ptr<const std::vector<std::uint8_t>> memory) : memory_(std::move(memory)) {}
    Source(ByteReadFn callback, std::uint64_t size) : callback_(std::move(callback)), size_(size) {}
    Source(Source&&) noexcept = default;
    Source& operator=(Source&&) noexcept = default;
    Source(const Source&) = delete;
    Source& operator=(const Source&) = delete;

    std::uint64_t size() const;
    const std::shared_ptr<const std::vector<std::uint8_t>>& memory() const { return memory_; }

    // Up to bytes bytes from the position; a throwing callback or reader reads 0 and leaves
    // the position alone.
    std::size_t read(void* dst, std::size_t bytes);
    // origin 0 from the start, 1 from the position, 2 from the end; targets outside
    // [0, size] fail and leave the position alone.
    bool seek(std::int32_t offset, int origin);
    bool tell(std::int64_t* position) const;

private:
    std::unique_ptr<Reader> reader_;
    std::shared_ptr<const std::vector<std::uint8_t>> memory_;
    ByteReadFn callback_;
    std::uint64_t size_ = 0;
    std::uint64_t position_ = 0;
};

// Reading with loops for every decoder stream: at most two decode calls per read.
class DecodedStream : public MusicStream {
public:
    std::size_t read(short* out, std::size_t frames) override;
    double position_seconds() const override;

    // At most frames frames at the decoder's position; 0 at the end of the file.
    virtual std::size_t decode(short* out, std::size_t frames) = 0;
    virtual bool seek(std::uint64_t frame) = 0;

    std::uint64_t loop_start() const { return loop_start_; }
    std::uint64_t loop_end() const { return loop_end_; }

protected:
    explicit DecodedStream(bool looping) : looping_(looping) {}
    // Loop points from the loop comments; broken rules leave no loop.
    void set_tag_loop(std::optional<std::uint64_t> start, std::optional<std::uint64_t> length,
                      std::optional<std::uint64_t> end);

    bool looping_ = false;
    std::uint64_t position_ = 0;
    std::uint64_t loop_start_ = 0;
    std::uint64_t loop_end_ = 0; // 0: loop to the end of the file
};

// Loop comment values kept while a file's comments are read.
struct LoopTags {
    std::optional<std::uint64_t> start;
    std::optional<std::uint64_t> length;
    std::optional<std::uint64_t> end;

    // Tries "loopstart", "looplength", "loopend" in turn; a later comment replaces a value.
    void take(std::string_view comment);
};

// The frame number of "KEY=digits" (key compared lower-cased, 1 to 18 digits), or nothing.
std::optional<std::uint64_t> loop_tag(std::string_view comment, std::string_view key);

// Each returns the opened stream or null; open_source checks the format limits.
std::unique_ptr<DecodedStream> open_mp3(Source source, bool loop);
std::unique_ptr<DecodedStream> open_flac(Source source, bool loop);
std::unique_ptr<DecodedStream> open_wav(Source source, bool loop);
std::unique_ptr<DecodedStream> open_ogg(Source source, bool loop);

std::unique_ptr<MusicStream> open_source(Source source, MusicFileType type, bool loop);

} // namespace torv::music
