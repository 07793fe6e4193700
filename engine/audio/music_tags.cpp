/*
 * Finds the title and artist of MP3, FLAC, Ogg Vorbis and WAV files without decoding any sound.
 * read_music_tags reads a bounded piece from the start of the file, enlarges it where the tags may
 * reach further, and passes it to parse_music_tags; for WAV it walks the chunks in the file
 * instead. The parsers write to one MusicTags through fill, which keeps the first non-empty value
 * of a field, so the order in which they run is their order of preference. Damaged or cut-off
 * input ends a parser early, and what it found until then stays.
 */
#include "engine/audio/music_tags.h"

#include "engine/base/file.h"
#include "engine/base/text.h"

#include <algorithm>
#include <exception>
#include <vector>

namespace torv {

namespace {

using Span = std::span<const std::uint8_t>;

// The size test comes first, so a span shorter than the magic gives false and is not read past its
// end.
bool starts_with(Span b, std::string_view magic) {
    return b.size() >= magic.size() && std::equal(magic.begin(), magic.end(), b.begin(),
                                                  [](char m, std::uint8_t c) { return static_cast<std::uint8_t>(m) == c; });
}

// ID3v2 sizes carry 7 bits in each byte, the top bit being left out: 00 00 02 01 is 2 * 128 + 1 =
// 257. The caller must make sure that four bytes follow `at`; the same holds for be32 and le32.
std::uint64_t syncsafe(Span b, std::size_t at) {
    return (std::uint64_t{b[at] & 0x7Fu} << 21) | (std::uint64_t{b[at + 1] & 0x7Fu} << 14) |
           (std::uint64_t{b[at + 2] & 0x7Fu} << 7) | std::uint64_t{b[at + 3] & 0x7Fu};
}

std::uint32_t be32(Span b, std::size_t at) {
    return (std::uint32_t{b[at]} << 24) | (std::uint32_t{b[at + 1]} << 16) | (std::uint32_t{b[at + 2]} << 8) | b[at + 3];
}

std::uint32_t le32(Span b, std::size_t at) {
    return std::uint32_t{b[at]} | (std::uint32_t{b[at + 1]} << 8) | (std::uint32_t{b[at + 2]} << 16) |
           (std::uint32_t{b[at + 3]} << 24);
}

// The whole ID3v2 tag's length as its header declares it (footer included).
std::uint64_t id3_tag_length(Span head) {
    // The size field leaves out the 10-byte header, and also the 10-byte footer that flag 0x10
    // announces. The head must hold at least 10 bytes.
    std::uint64_t length = syncsafe(head, 6) + 10;
    if (head[5] & 0x10) length += 10;
    return length;
}


// Latin-1 byte values equal their Unicode code points, so each byte up to the first zero is
// appended as one: E9 becomes the two bytes C3 A9.
std::string latin1(Span b) {
    std::string out;
    for (std::uint8_t c : b) {
        if (c == 0) break;
        append_utf8(out, c);
    }
    return out;
}

// A text that is empty after trimming leaves the field open for a later source.
void fill(std::string& field, std::string text) {
    if (field.empty()) field = tag_trim(std::move(text));
}

void parse_flac(Span head, MusicTags& tags) {
    std::size_t at = 0;
    // Some FLAC files carry an ID3v2 tag in front of the "fLaC" mark. It is skipped, not read;
    // when it fills the whole head, nothing is left and no tags are found.
    if (head.size() >= 10 && starts_with(head, "ID3"))
        at = static_cast<std::size_t>(std::min<std::uint64_t>(head.size(), id3_tag_length(head)));
    Span rest = head.subspan(at);
    if (rest.size() < 4 || !starts_with(rest, "fLaC")) return;
    std::uint64_t pos = 4;
    while (pos + 4 <= rest.size()) {
        // A metadata block starts with a type byte and a 24-bit big-endian length. The top bit of
        // the type byte marks the last block, and type 4 in the low 7 bits holds the Vorbis
        // comments.
        const std::uint8_t kind = rest[pos];
        const std::uint64_t length = (std::uint64_t{rest[pos + 1]} << 16) | (std::uint64_t{rest[pos + 2]} << 8) | rest[pos + 3];
        pos += 4;
        if ((kind & 0x7F) == 4) {
            // The block may reach past the head that was read. Clipping it still lets the comments
            // that lie wholly within the head be found.
            const std::uint64_t left = rest.size() - pos;
            parse_vorbis_comments(rest.subspan(static_cast<std::size_t>(pos), static_cast<std::size_t>(std::min(length, left))), tags);
            return;
        }
        pos += length;
        if (kind & 0x80) return;
    }
}

// Puts together the second packet of the first logical stream, which holds the comments in Ogg
// Vorbis, and parses it. A page has a 27-byte header with the stream serial at 14 and the segment
// count at 26, then one length byte for each segment, then the data.
void parse_ogg(Span head, MusicTags& tags) {
    if (head.size() < 27) return;
    std::vector<std::uint8_t> packet;
    std::uint64_t page = 0;
    bool have_serial = false;
    std::uint32_t serial = 0;
    std::uint32_t packet_no = 0;
    bool done = false;
    while (!done && page + 27 <= head.size() && head.size() - page >= 4) {
        if (!starts_with(head.subspan(static_cast<std::size_t>(page)), "OggS")) break;
        const std::uint32_t page_serial = le32(head, static_cast<std::size_t>(page + 14));
        const std::uint32_t segments = head[static_cast<std::size_t>(page + 26)];
        const std::uint64_t lacing = page + 27;
        std::uint64_t data = lacing + segments;
        if (data > head.size()) break;
        if (!have_serial) {
            serial = page_serial;
            have_serial = true;
        }
        if (page_serial != serial) {
            // Pages of other streams are stepped over by adding up their segment lengths; their
            // packets must not count towards packet_no.
            for (std::uint32_t s = 0; s < segments; ++s) data += head[static_cast<std::size_t>(lacing + s)];
            page = data;
            continue;
        }
        for (std::uint32_t s = 0; s < segments; ++s) {
            const std::uint32_t len = head[static_cast<std::size_t>(lacing + s)];
            if (packet_no == 1 && data < head.size()) {
                // When the head ends inside the packet, the part at hand is kept and parsed below.
                const std::uint64_t take = std::min<std::uint64_t>(len, head.size() - data);
                packet.insert(packet.end(), head.begin() + static_cast<std::ptrdiff_t>(data),
                              head.begin() + static_cast<std::ptrdiff_t>(data + take));
            }
            data += len;
            // A segment of 255 bytes means that the packet goes on, possibly on the next page, and
            // a shorter one ends it. Lengths 255, 255, 10 make a packet of 520 bytes; one of
            // exactly 510 bytes ends with a segment of 0.
            if (len < 255) {
                if (packet_no == 1) {
                    done = true;
                    break;
                }
                ++packet_no;
            }
        }
        page = data;
    }
    Span p(packet);
    // A comment packet begins with type 3 and "vorbis", 7 bytes in all, before the comment data.
    if (p.size() >= 8 && p[0] == 3 && starts_with(p.subspan(1), "vorbis")) parse_vorbis_comments(p.subspan(7), tags);
}

MusicTags read_wav(File& file, Span head) {
    MusicTags tags;
    const std::uint64_t size = file.size();
    if (head.size() < 12 || !starts_with(head, "RIFF") || size < 20 || !starts_with(head.subspan(8), "WAVE")) return tags;
    std::vector<std::uint8_t> id3;
    try {
        std::uint64_t at = 12;
        // The chunk limit bounds the number of reads on a file made of many tiny chunks. Positions
        // are 64 bits wide, so adding 32-bit lengths to them does not wrap.
        for (std::size_t n = 0; n < kTagMaxWavChunks && at + 8 <= size; ++n) {
            const auto header = file.read_at(at, 8);
            const std::uint64_t length = le32(header, 4);
            const std::uint64_t body = at + 8;
            // A chunk that is too large or runs past the file is passed over without being read,
            // as are the sound data and other kinds.
            if (length <= kTagMaxWavChunk && body + length <= size) {
                Span h(header);
                if (starts_with(h, "LIST")) {
                    const auto bytes = file.read_at(body, static_cast<std::size_t>(length));
                    parse_info_list(bytes, tags);
                } else if ((starts_with(h, "id3 ") || starts_with(h, "ID3 ")) && id3.empty()) {
                    id3 = file.read_at(body, static_cast<std::size_t>(length));
                }
            }
            // RIFF chunks are padded to an even length: one of 5 bytes takes 8 + 5 + 1 = 14.
            at = body + length + (length & 1);
        }
    } catch (const std::exception&) {
    }
    // Parsed after the walk, so that the INFO list wins wherever the two chunks stand in the file.
    if (!id3.empty()) parse_id3v2(id3, tags);
    return tags;
}

} // namespace

std::string tag_trim(std::string text) {
    while (!text.empty() && (text.back() == '\0' || text.back() == ' ')) text.pop_back();
    // A text of spaces or zeros alone is empty by now, which gives npos here.
    const std::size_t first = text.find_first_not_of(' ');
    return first == std::string::npos ? std::string() : text.substr(first);
}

std::string utf16(Span bytes, bool big_endian_default) {
    if (bytes.size() < 2) return {};
    bool big = big_endian_default;
    // A byte order mark overrides the default order and is not part of the text.
    if (bytes[0] == 0xFE && bytes[1] == 0xFF) {
        big = true;
        bytes = bytes.subspan(2);
    } else if (bytes[0] == 0xFF && bytes[1] == 0xFE) {
        big = false;
        bytes = bytes.subspan(2);
    }
    if (bytes.size() < 2) return {};
    auto unit = [&](std::size_t at) -> std::uint32_t {
        return big ? (std::uint32_t{bytes[at]} << 8) | bytes[at + 1] : (std::uint32_t{bytes[at + 1]} << 8) | bytes[at];
    };
    std::string out;
    // Stops at a zero unit; an odd last byte is ignored.
    for (std::size_t at = 0; at + 2 <= bytes.size();) {
        const std::uint32_t u = unit(at);
        if (u == 0) break;
        if (u >= 0xD800 && u <= 0xDBFF && at + 4 <= bytes.size()) {
            const std::uint32_t low = unit(at + 2);
            if (low >= 0xDC00 && low <= 0xDFFF) {
                // A surrogate pair carries 10 bits in each half, counted from 0x10000: D83D DE00
                // gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
                append_utf8(out, 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00));
                at += 4;
                continue;
            }
        }
        append_utf8(out, u);
        at += 2;
    }
    return out;
}

// Tags without a stated encoding may be in either one. The text up to the first zero is taken as
// UTF-8 if its lead and continuation bytes fit together, otherwise the whole of it is read as
// Latin-1, never a mix.
std::string utf8_or_latin1(Span bytes) {
    std::size_t n = 0;
    while (n < bytes.size() && bytes[n] != 0) ++n;
    Span text = bytes.first(n);
    bool ok = true;
    for (std::size_t i = 0; i < n && ok;) {
        const std::uint8_t c = text[i];
        std::size_t more = 0;
        if (c < 0x80) {
            ++i;
            continue;
        }
        if ((c & 0xE0) == 0xC0) more = 1;
        else if ((c & 0xF0) == 0xE0) more = 2;
        else if ((c & 0xF8) == 0xF0) more = 3;
        else {
            ok = false;
            break;
        }
        // The last continuation byte would lie at i + more, so a sequence cut off by the end of
        // the text fails. E9 20 asks for two more bytes where one is left, and is therefore read
        // as Latin-1.
        if (i + more >= n) {
            ok = false;
            break;
        }
        for (std::size_t k = 1; k <= more; ++k)
            if ((text[i + k] & 0xC0) != 0x80) ok = false;
        i += more + 1;
    }
    if (ok) return std::string(text.begin(), text.end());
    return latin1(text);
}

// The first byte of a text frame names its encoding: 0 is Latin-1, 1 is UTF-16 with a byte order
// mark (little-endian here if the mark is absent), 2 is big-endian UTF-16 and 3 is UTF-8. Other
// values are handled like 3.
std::string id3_text(Span bytes) {
    if (bytes.empty()) return {};
    const std::uint8_t encoding = bytes[0];
    Span rest = bytes.subspan(1);
    switch (encoding) {
    case 0: return tag_trim(latin1(rest));
    case 1: return tag_trim(utf16(rest, false));
    case 2: return tag_trim(utf16(rest, true));
    default: return tag_trim(utf8_or_latin1(rest));
    }
}

void parse_id3v2(Span bytes, MusicTags& tags) {
    if (bytes.size() < 10 || !starts_with(bytes, "ID3")) return;
    const std::uint8_t version = bytes[3];
    if (version < 2 || version > 4) return;
    const std::uint8_t flags = bytes[5];
    // Clipped to the bytes at hand, so a tag longer than the head still gives its leading frames.
    // It cannot fall below 10, which keeps the subtraction on the next line from wrapping.
    const std::uint64_t end = std::min<std::uint64_t>(syncsafe(bytes, 6) + 10, bytes.size());
    Span body = bytes.subspan(10, static_cast<std::size_t>(end - 10));
    // Must live as long as `body`, which may come to point into it.
    std::vector<std::uint8_t> plain;
    if (flags & 0x80) {
        plain.reserve(body.size());
        // Unsynchronisation puts a zero after FF bytes, and this takes it out again. The test
        // looks at the byte before in the unchanged body, so FF 00 00 becomes FF 00 and not FF.
        for (std::size_t i = 0; i < body.size(); ++i)
            if (!(body[i] == 0 && i > 0 && body[i - 1] == 0xFF)) plain.push_back(body[i]);
        body = plain;
    }
    std::uint64_t at = 0;
    // Steps over the extended header. Its size leaves out its own four bytes in version 3 but
    // counts them in version 4.
    if (version >= 3 && (flags & 0x40) && body.size() >= 4) at = version == 3 ? std::uint64_t{be32(body, 0)} + 4 : syncsafe(body, 0);
    // Version 2 frames have a 3-letter id and a 3-byte length; later ones have 4 and 4 with two
    // flag bytes after them.
    const std::uint64_t header = version == 2 ? 6 : 10;
    while (at + header <= body.size()) {
        const std::size_t h = static_cast<std::size_t>(at);
        // No frame id starts with a zero byte, so this is the padding after the last frame.
        if (body[h] == 0) break;
        std::uint64_t length;
        if (version == 2) length = (std::uint64_t{body[h + 3]} << 16) | (std::uint64_t{body[h + 4]} << 8) | body[h + 5];
        else if (version == 3) length = be32(body, h + 4);
        else length = syncsafe(body, h + 4);
        // Written as a subtraction from what is left; the loop condition has already made sure
        // that it cannot go below zero.
        if (length > body.size() - at - header) break;
        const std::string_view id(reinterpret_cast<const char*>(&body[h]), version == 2 ? 3 : 4);
        Span frame = body.subspan(static_cast<std::size_t>(at + header), static_cast<std::size_t>(length));
        if (id == (version == 2 ? "TT2" : "TIT2")) fill(tags.title, id3_text(frame));
        else if (id == (version == 2 ? "TP1" : "TPE1")) fill(tags.artist, id3_text(frame));
        at += header + length;
    }
}

void parse_vorbis_comments(Span bytes, MusicTags& tags) {
    if (bytes.size() < 8) return;
    const std::uint64_t vendor = le32(bytes, 0);
    // The 8 bytes are the vendor length and the comment count, both of which must fit beside the
    // vendor text.
    if (vendor + 8 > bytes.size()) return;
    std::uint64_t at = 4 + vendor;
    const std::uint32_t count = le32(bytes, static_cast<std::size_t>(at));
    at += 4;
    // The count comes from the file, but a round needs 4 more bytes, so a huge count ends with the
    // data.
    for (std::uint32_t i = 0; i < count; ++i) {
        if (at + 4 > bytes.size()) return;
        const std::uint64_t length = le32(bytes, static_cast<std::size_t>(at));
        at += 4;
        if (length > bytes.size() - at) return;
        const std::string_view c(reinterpret_cast<const char*>(bytes.data() + at), static_cast<std::size_t>(length));
        at += length;
        // Compares without regard to ASCII case and wants '=' right after the name; the key passed
        // in must be in lower case. The substr offsets below skip the name and that sign, 6 for
        // "title=" and 7 for "artist=".
        auto key_is = [&](std::string_view key) {
            if (c.size() < key.size() + 1 || c[key.size()] != '=') return false;
            for (std::size_t k = 0; k < key.size(); ++k)
                if ((c[k] >= 'A' && c[k] <= 'Z' ? c[k] + 32 : c[k]) != key[k]) return false;
            return true;
        };
        if (key_is("title")) fill(tags.title, std::string(c.substr(6)));
        else if (key_is("artist")) fill(tags.artist, std::string(c.substr(7)));
    }
}

// Expects the body of a LIST chunk, without its 8-byte header. Lists of another kind than INFO are
// ignored.
void parse_info_list(Span bytes, MusicTags& tags) {
    if (bytes.size() < 12 || !starts_with(bytes, "INFO")) return;
    std::uint64_t at = 4;
    while (at + 8 <= bytes.size()) {
        const std::size_t h = static_cast<std::size_t>(at);
        const std::uint64_t length = le32(bytes, h + 4);
        if (length > bytes.size() - at - 8) return;
        Span body = bytes.subspan(h + 8, static_cast<std::size_t>(length));
        if (starts_with(bytes.subspan(h), "INAM")) fill(tags.title, utf8_or_latin1(body));
        else if (starts_with(bytes.subspan(h), "IART")) fill(tags.artist, utf8_or_latin1(body));
        // Entries are padded to an even length like the chunks around them.
        at += 8 + length + (length & 1);
    }
}

MusicTags parse_music_tags(MusicFileType type, Span head, Span tail) {
    MusicTags tags;
    try {
        switch (type) {
        case MusicFileType::mp3:
            parse_id3v2(head, tags);
            // The older ID3v1 tag takes up the last 128 bytes: "TAG", then 30 bytes of title and
            // 30 of artist. Coming second, it fills just the fields that the ID3v2 tag left empty,
            // whose texts are not cut at 30 characters.
            if (tail.size() >= 128) {
                Span t = tail.last(128);
                if (starts_with(t, "TAG")) {
                    fill(tags.title, latin1(t.subspan(3, 30)));
                    fill(tags.artist, latin1(t.subspan(33, 30)));
                }
            }
            break;
        case MusicFileType::flac: parse_flac(head, tags); break;
        case MusicFileType::ogg: parse_ogg(head, tags); break;
        default: break;
        }
    } catch (const std::exception&) {
    }
    return tags;
}

MusicTags read_music_tags(const std::string& path, MusicFileType type) {
    MusicTags tags;
    try {
        auto file = File::open(path);
        if (!file) return tags;
        const std::uint64_t size = file->size();
        auto head = file->read_at(0, static_cast<std::size_t>(std::min<std::uint64_t>(size, kTagFirstHead)));
        switch (type) {
        case MusicFileType::mp3:
        case MusicFileType::flac: {
            if (head.size() >= 10 && starts_with(head, "ID3")) {
                const std::uint64_t length = id3_tag_length(head);
                // The tag reaches past the first read, so read again from the start. FLAC asks for
                // a further stretch behind the tag, because its comments follow there, while MP3
                // needs the tag alone.
                if (length > head.size() && head.size() < size) {
                    const std::uint64_t want = std::min<std::uint64_t>(
                        {length + (type == MusicFileType::flac ? kTagFirstHead : 0), size, kTagMaxHead});
                    head = file->read_at(0, static_cast<std::size_t>(want));
                }
            }
            std::vector<std::uint8_t> tail;
            if (type == MusicFileType::mp3 && size >= 128) tail = file->read_at(size - 128, 128);
            return parse_music_tags(type, head, tail);
        }
        case MusicFileType::ogg:
            tags = parse_music_tags(type, head, {});
            // A large first read is spared unless it is needed: the second one happens when
            // neither field was found and the file has more to give.
            if (tags.title.empty() && tags.artist.empty() && head.size() < size) {
                head = file->read_at(0, static_cast<std::size_t>(std::min<std::uint64_t>(size, kTagMaxHead)));
                tags = parse_music_tags(type, head, {});
            }
            return tags;
        case MusicFileType::wav: return read_wav(*file, head);
        default: return tags;
        }
    } catch (const std::exception&) {
    }
    return tags;
}

} // namespace torv
