#pragma once

// Titles and artists of the player's music files: ID3v2 and ID3v1 in MP3, Vorbis comments in
// FLAC and Ogg, RIFF INFO lists and "id3 " chunks in WAV. Every text comes out as UTF-8; a
// reader never fails and gives empty texts where it found nothing.
//
// Limits (hostile files cannot make the reading large): a first head of 64 KiB, a second head
// of at most 1 MiB (a long ID3v2 tag, or an Ogg comment header), the 128-byte ID3v1 tail, WAV
// chunk bodies of at most 1 MiB and at most 256 WAV chunks.
//
// Threads: no shared state; any thread may call any function.

#include "engine/audio/music_stream.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace torv {

struct MusicTags {
    std::string title;
    std::string artist;
};

inline constexpr std::size_t kTagFirstHead = 65536;
inline constexpr std::size_t kTagMaxHead = 1048576;
inline constexpr std::size_t kTagMaxWavChunk = 1048576;
inline constexpr std::size_t kTagMaxWavChunks = 256;

// Reads the file itself; the type chooses the sources (MP3: ID3v2, then ID3v1; FLAC: the first
// Vorbis comment block; Ogg: the first stream's comment header; WAV: INFO lists, then "id3 ").
MusicTags read_music_tags(const std::string& path, MusicFileType type);
// The same from bytes in memory, for mp3, flac and ogg; head from offset 0, tail the file's end.
MusicTags parse_music_tags(MusicFileType type, std::span<const std::uint8_t> head,
                           std::span<const std::uint8_t> tail);

// Each fills only the fields of `tags` that are still empty.
void parse_id3v2(std::span<const std::uint8_t> bytes, MusicTags& tags);
void parse_vorbis_comments(std::span<const std::uint8_t> bytes, MusicTags& tags);
void parse_info_list(std::span<const std::uint8_t> bytes, MusicTags& tags);

// The text of an ID3v2 text frame's body (encoding byte first), trimmed.
std::string id3_text(std::span<const std::uint8_t> bytes);
// UTF-16 to UTF-8; a byte-order mark overrides the default order.
std::string utf16(std::span<const std::uint8_t> bytes, bool big_endian_default);
// The bytes up to the first zero: as they stand when structured like UTF-8, else as Latin-1.
std::string utf8_or_latin1(std::span<const std::uint8_t> bytes);
// Drops zero bytes and blanks from the end, then blanks from the start.
std::string tag_trim(std::string text);

} // namespace torv
