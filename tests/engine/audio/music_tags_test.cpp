/*
 * Builds small tagged music files byte by byte and checks which title and artist come back. The
 * table cases run one path: a builder makes the bytes, a temporary file takes them, the file name
 * picks the type and the reader's two texts are compared with UTF-8 expectations. The later tests
 * call the parsers directly, for text decoding and for damaged input, where a bad length may cost
 * one text but not those read before it. The last test has ffmpeg write the tags, so the reader is
 * also held to files not built by these helpers.
 */
#include "engine/audio/music_tags.h"

#include "tests/support/case_name.h"
#include "tests/support/sound_fixtures.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>

namespace torv {
namespace {

using kelv::test::Bytes;
using kelv::test::Id3Frame;
namespace t = kelv::test;

// A literal passed here becomes a std::string first and so ends at its first zero; text with zeros
// inside has to be written as a Bytes list.
Bytes bytes(const std::string& s) { return Bytes(s.begin(), s.end()); }
Bytes cat(std::vector<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}
// Writes code units, not characters, low byte first. With the mark, "A" becomes FF FE 41 00. A
// character outside the basic plane would go out as its two surrogates.
Bytes utf16le(const std::u16string& s, bool mark) {
    Bytes b;
    if (mark) b = {0xFF, 0xFE};
    for (char16_t c : s) {
        b.push_back(static_cast<std::uint8_t>(c & 0xFF));
        b.push_back(static_cast<std::uint8_t>(c >> 8));
    }
    return b;
}
Bytes utf16be(const std::u16string& s) {
    Bytes b;
    for (char16_t c : s) {
        b.push_back(static_cast<std::uint8_t>(c >> 8));
        b.push_back(static_cast<std::uint8_t>(c & 0xFF));
    }
    return b;
}
Id3Frame text_frame(const std::string& id, std::uint8_t encoding, const Bytes& text) {
    return {id, t::id3_text_body(encoding, text)};
}
Bytes mp3_body() { return Bytes(400, 0x55); }
// A Vorbis comment header is packet type 3 and the word "vorbis", 7 bytes in all, before the
// comment data. FLAC stores the same data without this prefix, so the FLAC cases skip this helper.
Bytes comment_packet(const Bytes& comments) { return cat({Bytes{3}, bytes("vorbis"), comments}); }

struct TagCase {
    std::string name;
    std::string file; // the extension chooses the type
    // A function rather than ready bytes, so the larger inputs exist only while their own test
    // runs.
    std::function<Bytes()> build;
    // Expected texts in UTF-8. An empty one is checked too: it means that no such text may be
    // found.
    std::string title, artist;
};

// Lets gtest print a failing parameter by its name. It has to stay in the namespace of TagCase,
// where argument-dependent lookup finds it.
std::ostream& operator<<(std::ostream& os, const TagCase& c) { return os << c.name; }

class FileTags : public ::testing::TestWithParam<TagCase> {};

TEST_P(FileTags, ReadFromTheFile) {
    const TagCase& c = GetParam();
    t::TempDir dir;
    const Bytes b = c.build();
    // The iterator pair keeps zero bytes, which nearly all of these binary files contain.
    t::write_file(dir / c.file, std::string(b.begin(), b.end()));
    // The type comes from the name alone, so "a.txt" with a valid ID3v2 tag inside still has to
    // give nothing.
    const MusicTags tags = read_music_tags((dir / c.file).string(), music_file_type(c.file));
    EXPECT_EQ(tags.title, c.title);
    EXPECT_EQ(tags.artist, c.artist);
}

const TagCase kTagCases[] = {
    {"mp3 artist from ID3v1 when ID3v2 has none", "a.mp3",
     [] {
         // Both tags carry a title and the ID3v2 one wins. ID3v1 only fills the artist, which is
         // still empty by then.
         return cat({t::id3v2_tag(3, {text_frame("TIT2", 0, bytes("Night Drive"))}), mp3_body(),
                     t::id3v1_tag("Old title", "Tail Artist")});
     },
     "Night Drive", "Tail Artist"},
    {"utf16 with FF FE mark is little endian", "a.mp3",
     [] { return t::id3v2_tag(3, {text_frame("TIT2", 1, utf16le(u"Caf\u00e9 \u03a9", true))}); }, "Caf\xC3\xA9 \xCE\xA9", ""},
    {"encoding 2 without mark is big endian", "a.mp3",
     [] { return t::id3v2_tag(4, {text_frame("TPE1", 2, utf16be(u"Nils"))}); }, "", "Nils"},
    {"encoding 0 is latin1", "a.mp3", [] { return t::id3v2_tag(3, {text_frame("TIT2", 0, bytes("Caf\xE9"))}); },
     "Caf\xC3\xA9", ""},
    {"encoding 3 lone E9 reads as latin1", "a.mp3",
     [] { return t::id3v2_tag(3, {text_frame("TIT2", 3, bytes("Caf\xE9"))}); }, "Caf\xC3\xA9", ""},
    {"encoding 3 well formed utf8 stays", "a.mp3",
     [] { return t::id3v2_tag(4, {text_frame("TIT2", 3, bytes("Caf\xC3\xA9"))}); }, "Caf\xC3\xA9", ""},
    {"blank TIT2 leaves the title to a later frame", "a.mp3",
     [] {
         // Three blanks trim to nothing, and an empty text must not count as found, or it would
         // block the second TIT2.
         return t::id3v2_tag(3, {text_frame("TIT2", 0, bytes("   ")), text_frame("TIT2", 0, bytes("Second"))});
     },
     "Second", ""},
    {"blank TIT2 leaves the title to ID3v1", "a.mp3",
     [] { return cat({t::id3v2_tag(3, {text_frame("TIT2", 0, bytes("  "))}), mp3_body(), t::id3v1_tag("Tail", "")}); },
     "Tail", ""},
    {"ID3v2.2 three letter frames", "a.mp3",
     [] { return t::id3v2_tag(2, {text_frame("TT2", 0, bytes("Two")), text_frame("TP1", 0, bytes("Two Artist"))}); },
     "Two", "Two Artist"},
    {"texts trimmed of zeros and blanks", "a.mp3",
     [] { return t::id3v2_tag(3, {text_frame("TIT2", 0, Bytes{' ', ' ', 'N', 'a', 'm', 'e', ' ', 0, ' '})}); }, "Name",
     ""},
    {"unsynchronised tag", "a.mp3",
     [] {
         // The literal is split because a hex escape takes every hex digit after it: "\xFFA" would
         // be one escape, not FF and then A.
         Bytes tag = t::id3v2_tag(3, {text_frame("TIT2", 0, bytes("\xFF" "A"))}, 0x80);
         // The frame's 0xFF is followed by a stuffed zero; sizes count the stored bytes.
         Bytes body(tag.begin() + 10, tag.end());
         Bytes stuffed;
         for (std::size_t i = 0; i < body.size(); ++i) {
             stuffed.push_back(body[i]);
             if (body[i] == 0xFF) stuffed.push_back(0);
         }
         // Keeps the ID3 mark, version and flags. The four size bytes after them are rebuilt,
         // since stuffing made the body longer.
         Bytes out(tag.begin(), tag.begin() + 6);
         const std::size_t n = stuffed.size();
         // The tag size is syncsafe: four bytes with 7 bits each, highest first. A size of 200 is
         // written as 0, 0, 1, 72, because 1 * 128 + 72 = 200.
         for (int i = 3; i >= 0; --i) out.push_back(static_cast<std::uint8_t>((n >> (7 * i)) & 0x7F));
         return cat({out, stuffed});
     },
     "\xC3\xBF" "A", ""},
    {"extended header skipped in v3", "a.mp3",
     [] {
         Bytes tag = t::id3v2_tag(3, {text_frame("TIT2", 0, bytes("Ext"))}, 0x40);
         // In version 2.3 the extended header's size leaves out its own four bytes: 4 + 6 makes
         // the 10 bytes inserted. A reader that skips only 6 would look for the first frame four
         // bytes too early.
         Bytes ext = {0, 0, 0, 6, 0, 0, 0, 0, 0, 0};
         tag.insert(tag.begin() + 10, ext.begin(), ext.end());
         // The tag grew by 10, so its size must too, or the end of the frame would lie outside the
         // tag. Adding to the last byte alone works while it stays under 128, as in this short
         // tag.
         tag[9] = static_cast<std::uint8_t>(tag[9] + 10);
         return tag;
     },
     "Ext", ""},
    {"flac vorbis comment title and artist", "a.flac",
     [] {
         // Four rules in one block: a key must match whole (TITLEX does not), an entry without "="
         // is passed over, case does not matter (Title), and the first artist stays when a later
         // one follows.
         return t::flac_metadata({{4, t::vorbis_comments("v", {"TITLEX=No", "TITLE", "Title=Night Drive",
                                                               "ARTIST=Nils", "artist=Later"})}});
     },
     "Night Drive", "Nils"},
    {"flac behind an ID3v2 tag", "a.flac",
     [] {
         // The ID3v2 tag is only stepped over to reach the FLAC data; its title must not show up.
         // The padding block of 100 bytes checks that the walk goes on to later blocks.
         return cat({t::id3v2_tag(3, {text_frame("TIT2", 0, bytes("Not read"))}),
                     t::flac_metadata({{1, Bytes(100, 0)}, {4, t::vorbis_comments("v", {"TITLE=Behind"})}})});
     },
     "Behind", ""},
    {"flac comment past the first head is not read", "a.flac",
     [] {
         // The 70000 byte block in front pushes the comment out of the part of the file that is
         // read. The title is intact, yet the expected result is empty.
         return t::flac_metadata({{6, Bytes(70000, 0)}, {4, t::vorbis_comments("v", {"TITLE=Far"})}});
     },
     "", ""},
    {"ogg comment header across pages with a second stream between", "a.ogg",
     [] {
         const Bytes ident = cat({Bytes{1}, bytes("vorbis"), Bytes(23, 0)});
         // The 300 byte vendor text forces a split: 7 + 4 + 300 + 4 + 21 + 15 = 351 bytes, so 255
         // go on one page and 96 on a later one.
         const Bytes packet = comment_packet(t::vorbis_comments(std::string(300, 'v'), {"TITLE=Night Drive", "ARTIST=Nils"}));
         const Bytes first(packet.begin(), packet.begin() + 255);
         const Bytes rest(packet.begin() + 255, packet.end());
         // A lacing value of 255 says that the packet continues, a smaller one ends it. Stream 7
         // therefore carries on from its page 1 to its page 2, and the pages of stream 9 between
         // them must be left out by serial number, or their "y" bytes would land inside the
         // comments.
         return cat({t::ogg_page(7, 0, {static_cast<std::uint8_t>(ident.size())}, ident),
                     t::ogg_page(9, 0, {20}, Bytes(20, 'x')), t::ogg_page(7, 1, {255}, first),
                     t::ogg_page(9, 1, {255, 10}, Bytes(265, 'y')),
                     t::ogg_page(7, 2, {static_cast<std::uint8_t>(rest.size())}, rest)});
     },
     "Night Drive", "Nils"},
    {"wav INFO artist and id3 chunk title", "a.wav",
     [] {
         // The INFO list comes first and has only an artist. The id3 chunk adds the missing title,
         // but its own artist does not replace the one already found.
         return t::wav_with_chunks(
             8000, 1, std::vector<std::int16_t>(64, 100),
             {t::riff_chunk("LIST", t::info_list({{"IART", "Info Artist"}})),
              t::riff_chunk("id3 ", t::id3v2_tag(3, {text_frame("TIT2", 0, bytes("Id3 Title")),
                                                      text_frame("TPE1", 0, bytes("Id3 Artist"))}))});
     },
     "Id3 Title", "Info Artist"},
    {"wav chunk over 1 MiB skipped and the walk goes on", "a.wav",
     [] {
         // The 20 byte list and the filler make 1048577 bytes, one more than 1 MiB. The chunk is
         // passed over by its size, and the next LIST still counts.
         return t::wav_with_chunks(8000, 1, std::vector<std::int16_t>(64, 100),
                                   {t::riff_chunk("LIST", cat({t::info_list({{"INAM", "Too big"}}), Bytes(1048577 - 20, 0)})),
                                    t::riff_chunk("LIST", t::info_list({{"INAM", "After"}}))});
     },
     "After", ""},
    {"wav chunks beyond 256 not looked at", "a.wav",
     [] {
         // The LIST follows 300 junk chunks, which puts it past the limit of 256.
         std::vector<Bytes> chunks(300, t::riff_chunk("junk", Bytes(2, 0)));
         chunks.push_back(t::riff_chunk("LIST", t::info_list({{"INAM", "Late"}})));
         return t::wav_with_chunks(8000, 1, std::vector<std::int16_t>(8, 0), chunks);
     },
     "", ""},
    {"wav 10000 tiny chunks", "a.wav",
     [] {
         // A chunk of odd size is followed by a pad byte in RIFF. If the walk forgot it, it would
         // lose its place at once and miss the LIST behind these 200 chunks.
         std::vector<Bytes> chunks(200, t::riff_chunk("junk", Bytes(1, 0)));
         chunks.push_back(t::riff_chunk("LIST", t::info_list({{"INAM", "Early"}})));
         // Growing the vector adds empty chunks behind the LIST, which stays at place 201, inside
         // the limit.
         chunks.resize(10000, t::riff_chunk("junk", {}));
         return t::wav_with_chunks(8000, 1, std::vector<std::int16_t>(8, 0), chunks);
     },
     "Early", ""},
    {"wav without WAVE gives nothing", "a.wav",
     [] {
         Bytes b = t::wav_with_chunks(8000, 1, {}, {t::riff_chunk("LIST", t::info_list({{"INAM", "X"}}))});
         // Offset 8 is the W of "WAVE", after "RIFF" and the four size bytes.
         b[8] = 'X';
         return b;
     },
     "", ""},
    {"huge syncsafe size on a short file", "a.mp3",
     [] { return t::id3v2_tag(4, {text_frame("TIT2", 0, bytes("Short"))}, 0x10, 0, 0x0FFFFFFF); }, "Short", ""},
    {"frame past its tag not read", "a.mp3",
     [] {
         Bytes tag = t::id3v2_tag(3, {text_frame("TIT2", 0, bytes("Cut off"))});
         // Eight bytes do not even hold the 10 byte frame header, although the whole frame is
         // still in the file.
         tag[9] = 8; // the tag ends inside the frame
         return tag;
     },
     "", ""},
    {"unknown type gives nothing", "a.txt", [] { return t::id3v2_tag(3, {text_frame("TIT2", 0, bytes("X"))}); }, "", ""},
};

// gtest accepts only letters, digits and underscores here, hence the conversion. Names must still
// differ after it, since duplicates are refused.
INSTANTIATE_TEST_SUITE_P(Cases, FileTags, ::testing::ValuesIn(kTagCases),
                         [](const auto& info) { return kelv::test::case_name(info.param.name); });

// The two results together fix how far the file reader goes: past 500,000 bytes, but short of the
// title behind 1,100,000. The last check shows that this limit belongs to reading the file, not to
// parsing.
TEST(MusicTags, LongId3v24TagReadsASecondHeadOfOneMebibyte) {
    // Artist at 500 KB (inside 1 MiB: read); title beyond 1 MiB (never read).
    const Bytes tag = t::id3v2_tag(4,
                                   {{"TXXX", Bytes(500000, 1)},
                                    text_frame("TPE1", 0, bytes("Mid")),
                                    {"TXXX", Bytes(600000, 1)},
                                    text_frame("TIT2", 0, bytes("Late"))},
                                   0, 2000000 - 1100000 - 40, 2000000);
    Bytes file = tag;
    // Zeros after the tag make the file longer than the 2,000,000 bytes the tag declares, so the
    // end of the file is not what hides the title.
    file.resize(3000000, 0);
    t::TempDir dir;
    t::write_file(dir / "long.mp3", std::string(file.begin(), file.end()));
    const MusicTags tags = read_music_tags((dir / "long.mp3").string(), MusicFileType::mp3);
    EXPECT_EQ(tags.artist, "Mid");
    EXPECT_EQ(tags.title, "");
    // The same bytes in memory read whole give the title.
    EXPECT_EQ(parse_music_tags(MusicFileType::mp3, file, {}).title, "Late");
}

TEST(MusicTags, TextHelpers) {
    // The flag gives the byte order for text without a mark, and false means little endian. The FE
    // FF mark overrides it here.
    EXPECT_EQ(utf16(Bytes{0xFE, 0xFF, 0x00, 0x41, 0x00, 0x42}, false), "AB");
    EXPECT_EQ(utf16(Bytes{0x41, 0x00, 0x42}, false), "A") << "odd last byte ignored";
    EXPECT_EQ(utf16(Bytes{0xFF, 0xFE, 0x41}, false), "") << "under two bytes after the mark";
    // D83D and DE00 join as 0x10000 + 0x3D * 0x400 + 0x200 = 0x1F600, which takes four bytes in
    // UTF-8.
    EXPECT_EQ(utf16(Bytes{0x3D, 0xD8, 0x00, 0xDE}, false), "\xF0\x9F\x98\x80") << "surrogate pair";
    // The unpaired surrogate is written as three bytes of its own, and the unit after it is not
    // swallowed: the A survives.
    EXPECT_EQ(utf16(Bytes{0x3D, 0xD8, 0x41, 0x00}, false), "\xED\xA0\xBD" "A") << "lone high surrogate";
    EXPECT_EQ(utf16(Bytes{0x00, 0xDC}, false), "\xED\xB0\x80") << "lone low surrogate";
    EXPECT_EQ(utf16(Bytes{0x41, 0x00, 0x00, 0x00, 0x42, 0x00}, false), "A") << "a zero unit ends the text";
    // C3 starts a two byte sequence that never ends, so the whole text is taken as Latin-1, where
    // C3 is U+00C3.
    EXPECT_EQ(utf8_or_latin1(bytes("\xC3")), "\xC3\x83") << "lead byte at the end";
    EXPECT_EQ(utf8_or_latin1(Bytes{'a', 0, 'b'}), "a");
    EXPECT_EQ(id3_text(Bytes{}), "");
    EXPECT_EQ(id3_text(Bytes{0, 'A', 0, 'B'}), "A") << "first of several texts";
    // The length of 9 is needed to keep the zeros; without it the string would end before them.
    EXPECT_EQ(tag_trim(std::string("  a b \0\0 ", 9)), "a b");
    EXPECT_EQ(tag_trim("\tx\t"), "\tx\t") << "other white space stays";
}

TEST(MusicTags, BadInputReadsWhatItCan) {
    MusicTags tags;
    // A comment count far beyond the bytes, and a comment length past the end.
    Bytes vc = t::vorbis_comments("v", {"TITLE=A"});
    // The vendor length takes bytes 0 to 3 and "v" byte 4, so the little endian count starts at
    // byte 5. It now reads 65535 with one comment present.
    vc[5] = 0xFF;
    vc[6] = 0xFF;
    parse_vorbis_comments(vc, tags);
    EXPECT_EQ(tags.title, "A");
    Bytes cut = t::vorbis_comments("v", {"TITLE=Whole"});
    // The last comment now claims one byte more than is left. It is dropped whole, not returned as
    // "Whol".
    cut.pop_back();
    MusicTags none;
    parse_vorbis_comments(cut, none);
    EXPECT_EQ(none.title, "");
    // Ogg pages with lacing past the head, and a page with bogus segment counts.
    Bytes ogg = t::ogg_page(1, 0, {255, 255, 255}, Bytes(10, 0));
    EXPECT_EQ(parse_music_tags(MusicFileType::ogg, ogg, {}).title, "");
    Bytes junk(100, 0xFF);
    for (MusicFileType type : {MusicFileType::mp3, MusicFileType::flac, MusicFileType::ogg, MusicFileType::wav})
        EXPECT_EQ(parse_music_tags(type, junk, junk).title, "");
    // An INFO sub-chunk whose size passes the end.
    Bytes info = t::info_list({{"INAM", "Name"}, {"IART", "Art"}});
    // The last 12 bytes are "IART", its size and four bytes of data, so this is the low byte of
    // that size. The name read before it is kept.
    info[info.size() - 8] = 0xFF;
    MusicTags partial;
    parse_info_list(info, partial);
    EXPECT_EQ(partial.title, "Name");
    EXPECT_EQ(partial.artist, "");
    // A file that cannot be opened gives empty tags, with no exception.
    EXPECT_EQ(read_music_tags("/no/such/file.mp3", MusicFileType::mp3).title, "");
}

// Files tagged by ffmpeg read back with the same texts.
TEST(MusicTags, FilesTaggedByFfmpeg) {
    if (!kelv::test::require_program("ffmpeg")) return;
    t::TempDir dir;
    // The artist has a character outside ASCII and a space, so text encoding and shell quoting are
    // both put to use.
    const std::string title = "Night Drive", artist = "Caf\xC3\xA9 Racer";
    const std::string tone = "ffmpeg -hide_banner -loglevel error -y -f lavfi -i sine=frequency=440:sample_rate=44100:duration=0.3 ";
    // Single quotes keep the spaces together in the shell, so neither text may contain a single
    // quote.
    const std::string meta = " -metadata title='" + title + "' -metadata artist='" + artist + "' ";
    struct Made {
        std::string file, args;
    } made[] = {
        {"v3.mp3", "-c:a libmp3lame -id3v2_version 3 -write_id3v1 1"},
        {"v4.mp3", "-c:a libmp3lame -id3v2_version 4 -write_id3v1 1"},
        {"a.flac", "-c:a flac"},
        {"a.ogg", "-c:a libvorbis"},
        {"a.wav", "-c:a pcm_s16le"},
    };
    for (const Made& m : made) {
        const std::string path = (dir / m.file).string();
        // An assertion, not an expectation: without the file, the checks below would only report
        // follow-on failures.
        ASSERT_EQ(kelv::test::run_command(tone + m.args + meta + "'" + path + "'"), 0) << m.file;
        const MusicTags tags = read_music_tags(path, music_file_type(path));
        EXPECT_EQ(tags.title, title) << m.file;
        EXPECT_EQ(tags.artist, artist) << m.file;
    }
}

} // namespace
} // namespace torv
