// The movies' first-sound-track filter: packets of later tracks become padding whatever the
// size of the reads, other packets and bytes pass unchanged, and a missing movie is named.

#include "game/sound/movie/open_movie.h"

#include "engine/base/error.h"
#include "engine/vfs/vfs.h"
#include "tests/support/pss_builder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

namespace kelv {
namespace {

using test::Bytes;

// A sound packet of the movies' layout: an MPEG-2 header of h bytes, the sub-stream byte,
// two bytes and the track number, then the data.
Bytes sound_packet(std::uint8_t track, std::uint8_t h = 5, std::uint8_t substream = 0xFF) {
    Bytes data{substream, 0, 0, track};
    for (int i = 0; i < 40; ++i) data.push_back(static_cast<std::uint8_t>(i * 7 + track));
    Bytes b;
    test::pss_packet(b, 0xBD, test::pes_payload(0x80, h, 90000, 0, data));
    return b;
}

struct Movie {
    Bytes bytes;
    std::vector<std::size_t> starts; // where each packet begins
    void add(const Bytes& packet) {
        test::pss_mpeg2_pack(bytes);
        starts.push_back(bytes.size());
        bytes.insert(bytes.end(), packet.begin(), packet.end());
    }
};

torv::ByteReadFn read_of(const Bytes& bytes) {
    auto held = std::make_shared<const Bytes>(bytes);
    return [held](std::uint64_t offset, void* dst, std::size_t count) {
        if (offset > held->size() || count > held->size() - offset) throw torv::FormatError("past the end");
        std::memcpy(dst, held->data() + offset, count);
    };
}

// The whole stream through the filter, read from each of the offsets to the next (the
// movie's reader starts a read where a packet starts when the packet is not in its window).
Bytes filtered(const Bytes& bytes, std::vector<std::size_t> cuts) {
    torv::ByteReadFn read = first_sound_track_only(read_of(bytes), bytes.size());
    Bytes out(bytes.size());
    cuts.insert(cuts.begin(), 0);
    cuts.push_back(bytes.size());
    for (std::size_t k = 0; k + 1 < cuts.size(); ++k)
        if (cuts[k + 1] > cuts[k]) read(cuts[k], out.data() + cuts[k], cuts[k + 1] - cuts[k]);
    return out;
}
Bytes filtered(const Bytes& bytes) { return filtered(bytes, {}); }

TEST(FirstSoundTrack, PacketsOfOtherTracksThanTheFirstBecomePaddingWhateverTheReads) {
    Movie movie;
    const std::uint8_t tracks[] = {0, 1, 0, 1, 1, 0, 2};
    for (std::uint8_t t : tracks) movie.add(sound_packet(t));
    // Reads of the whole movie, of each packet, and of each start code alone (the packet's
    // header then lies beyond the read).
    std::vector<std::size_t> alone;
    for (std::size_t s : movie.starts) alone.insert(alone.end(), {s, s + 4});
    const std::vector<std::vector<std::size_t>> reads = {{}, movie.starts, alone};
    for (std::size_t r = 0; r < reads.size(); ++r) {
        const std::size_t piece = r;
        const Bytes out = filtered(movie.bytes, reads[r]);
        for (std::size_t k = 0; k < movie.starts.size(); ++k)
            EXPECT_EQ(out[movie.starts[k] + 3], tracks[k] == 0 ? 0xBD : 0xBE) << "packet " << k << ", reads " << piece;
        Bytes back = out;
        for (std::size_t s : movie.starts) back[s + 3] = 0xBD;
        EXPECT_EQ(back, movie.bytes) << "nothing else changes, reads " << piece;
    }

    // Track 1 met first is the one kept.
    Movie other;
    other.add(sound_packet(1));
    other.add(sound_packet(0));
    other.add(sound_packet(1));
    const Bytes out = filtered(other.bytes);
    EXPECT_EQ(out[other.starts[0] + 3], 0xBD);
    EXPECT_EQ(out[other.starts[1] + 3], 0xBE);
    EXPECT_EQ(out[other.starts[2] + 3], 0xBD);
}

TEST(FirstSoundTrack, PacketsOfAnotherLayoutAreLeftAloneAndKeepNoTrack) {
    Movie movie;
    movie.add(sound_packet(3, 5, 0x00));                   // not sub-stream 0xFF
    Bytes mpeg1 = sound_packet(4);
    mpeg1[6] = 0x40;                                       // not an MPEG-2 header
    movie.add(mpeg1);
    Bytes short_length = sound_packet(5);
    short_length[4] = 0;
    short_length[5] = 5 + 6;                               // below h + 7
    movie.add(short_length);
    movie.add(sound_packet(1));                            // the first track
    movie.add(sound_packet(2));
    const Bytes out = filtered(movie.bytes, movie.starts);
    const std::uint8_t expected[] = {0xBD, 0xBD, 0xBD, 0xBD, 0xBE};
    for (std::size_t k = 0; k < movie.starts.size(); ++k) EXPECT_EQ(out[movie.starts[k] + 3], expected[k]) << k;

    // A header that reaches past the end is left alone, and the next packet is the first.
    Movie cut;
    cut.add(sound_packet(0));
    cut.bytes.resize(cut.starts[0] + 12);
    const Bytes cut_out = filtered(cut.bytes, {cut.starts[0] + 4});
    EXPECT_EQ(cut_out, cut.bytes);
}

TEST(FirstSoundTrack, AMissingMovieIsNamed) {
    torv::Vfs vfs(nullptr);
    try {
        open_movie(vfs, "mpeg/none.pss");
        FAIL() << "no movie there";
    } catch (const torv::FormatError& e) {
        EXPECT_STREQ(e.what(), "movie not found: mpeg/none.pss");
    }
}

} // namespace
} // namespace kelv
