/*
 * Encodes a film into nested tagged chunks, decodes it again, and checks both directions on their
 * own as well. sample_film supplies films with distinct values in their fields, which expect_same
 * compares after a round trip. A Python script walks the encoded bytes without using the decoder,
 * so an error shared by writer and reader still shows. Chunks assembles small films by hand for
 * the table of decode cases, each of which departs from a valid film in a known way. The last test
 * decodes every prefix of a film to see how the reader copes with cut data.
 */
#include "game/race/photo/film.h"
#include "game/race/photo/film_records.h"

#include "engine/base/bytes.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

using namespace kelv::photo::film;
using Bytes = std::vector<std::uint8_t>;

// Used for chunk lengths, which count the tag and the length field too: a chunk with one payload
// byte has length 9.
std::uint32_t le32(const Bytes& b, std::size_t at) { return torv::ByteView(b).u32(at); }

// The seed goes into a few fields only. The first car uses the frame index and the second 10 more,
// so mixing up cars or frames changes the angles, position and engine value.
Params sample_params(float seed) {
    Params p;
    p.angles = {1 + seed, 2, 3};
    p.position = {10, 20 + seed, 30};
    p.velocity = {-1, 0.5f, 4};
    p.body_angles = {4, 5, 6 + seed};
    p.base = {10, 19.5f, 30};
    p.state_flag = 1;
    // Wheel k starts at a spin of 10 * k plus the seed. The script uses this to find wheel 1,
    // where it expects 10 plus the frame index.
    for (std::size_t k = 0; k < 4; ++k) p.wheels[k] = {10.0f * k + seed, 2.0f, 0.0f, {0.7f, -0.3f, 1.2f * k}, {}, -3.0f, 3.0f, {}};
    p.engine = 6500 + seed;
    return p;
}

// Two cars, two frames: figures and smoke on the first car, gadgets and particles on the last
// frame, an environment block and details that differ from the defaults.
Film sample_film(std::size_t frames) {
    Film f;
    f.width = 320;
    f.height = 240;
    f.scale_x = 3;
    f.scale_y = 4;
    f.aspect = 1.5f;
    f.portrait = true;
    f.samples = 16;
    f.option_flag = false;
    f.motion_blur = 0.25f;
    f.filter = 2;
    f.spare_level = 0.125f;
    f.saturation = 1.3f;
    f.exposure = -0.7f;
    f.white_balance = 6500;
    // Four different bytes, so a wrong byte order is visible.
    f.spare_word = 0xDEADBEEF;
    // The bytes run from 1 to 218 without repeating, so a block shifted by one place does not
    // compare equal. The script checks the last one.
    for (std::size_t i = 0; i < 32; ++i) f.focus_block[i] = static_cast<std::uint8_t>(i * 7 + 1);
    f.course = "tsukuba";
    f.sequence = "photo_drive";
    f.cars.push_back({"alpha", "CAR_VARIATION_american", 5, {"a", "b", "c", "d"}, 9});
    // The second car has an empty variation and the details that a film without a detail chunk
    // decodes to. The script still expects a detail chunk for it.
    f.cars.push_back({"beta", "", 255, {"", "", "default", "default"}, 0});
    f.environment = Bytes{1, 2, 3};
    for (std::size_t i = 0; i < frames; ++i) {
        Frame fr;
        fr.camera.position = {1.0f + i, 2, 3};
        fr.camera.target = {4, 5, 6.0f + i};
        // This vector is shorter than one unit. It must come back as stored, so neither direction
        // may normalize it.
        fr.camera.up = {0, 0.9f, 0.1f};
        fr.camera.fov = 40;
        fr.camera.aspect = 0.6f;
        fr.camera.focal_length = 0.05f;
        fr.camera.focus_distance = 12;
        fr.camera.f_number = 5.6f;
        fr.camera.shutter = 0.002f;
        fr.camera.exposure = 1;
        fr.camera.white_balance = 4000;
        CarFrame a;
        a.params = sample_params(static_cast<float>(i));
        // 952 is the size of a real figure payload, but the film treats such payloads as plain
        // bytes: the navigator's two bytes have to come back just as well.
        a.driver = Bytes(952, static_cast<std::uint8_t>(i + 1));
        a.navigator = Bytes{7, 8};
        // Only the two-frame film has smoke, as a one-frame film has no frame with index 1.
        if (i == 1) a.smoke = Bytes{0, 0, 0};
        CarFrame b;
        b.params = sample_params(10.0f + i);
        fr.cars = {a, b};
        // A one-frame film also gets gadgets and particles, in its only frame.
        if (i + 1 == frames) {
            fr.gadgets = Bytes{0, 1, 0, 0};
            fr.particles = no_particles();
        }
        f.frames.push_back(fr);
    }
    return f;
}

// Floats are compared exactly because encoding copies their bits and calculates nothing.
void expect_same_params(const Params& a, const Params& b) {
    EXPECT_EQ(a.angles, b.angles);
    EXPECT_EQ(a.position, b.position);
    EXPECT_EQ(a.velocity, b.velocity);
    EXPECT_EQ(a.body_angles, b.body_angles);
    EXPECT_EQ(a.base, b.base);
    EXPECT_EQ(a.spare_a, b.spare_a);
    EXPECT_EQ(a.spare_b, b.spare_b);
    EXPECT_EQ(a.state_flag, b.state_flag);
    EXPECT_EQ(a.spare_words, b.spare_words);
    for (std::size_t k = 0; k < 4; ++k) {
        EXPECT_EQ(a.wheels[k].spin, b.wheels[k].spin);
        EXPECT_EQ(a.wheels[k].steer, b.wheels[k].steer);
        EXPECT_EQ(a.wheels[k].offset, b.wheels[k].offset);
        EXPECT_EQ(a.wheels[k].spin_back, b.wheels[k].spin_back);
        EXPECT_EQ(a.wheels[k].spin_step, b.wheels[k].spin_step);
    }
    EXPECT_EQ(a.spare_levels, b.spare_levels);
    EXPECT_EQ(a.engine, b.engine);
    EXPECT_EQ(a.spare_tail, b.spare_tail);
}

void expect_same_camera(const Camera& a, const Camera& b) {
    for (auto [x, y] : {std::pair{a.position, b.position}, {a.target, b.target}, {a.up, b.up}}) {
        EXPECT_EQ(x.x, y.x);
        EXPECT_EQ(x.y, y.y);
        EXPECT_EQ(x.z, y.z);
    }
    EXPECT_EQ(a.fov, b.fov);
    EXPECT_EQ(a.aspect, b.aspect);
    EXPECT_EQ(a.focal_length, b.focal_length);
    EXPECT_EQ(a.focus_distance, b.focus_distance);
    EXPECT_EQ(a.f_number, b.f_number);
    EXPECT_EQ(a.shutter, b.shutter);
    EXPECT_EQ(a.exposure, b.exposure);
    EXPECT_EQ(a.white_balance, b.white_balance);
}

// Counts are asserted before the loops index both films. A failed ASSERT leaves only this
// function, and the calling test goes on.
void expect_same(const Film& a, const Film& b) {
    EXPECT_EQ(a.photo_mode, b.photo_mode);
    EXPECT_EQ(a.width, b.width);
    EXPECT_EQ(a.height, b.height);
    EXPECT_EQ(a.scale_x, b.scale_x);
    EXPECT_EQ(a.scale_y, b.scale_y);
    EXPECT_EQ(a.aspect, b.aspect);
    EXPECT_EQ(a.portrait, b.portrait);
    EXPECT_EQ(a.samples, b.samples);
    EXPECT_EQ(a.option_flag, b.option_flag);
    EXPECT_EQ(a.motion_blur, b.motion_blur);
    EXPECT_EQ(a.filter, b.filter);
    EXPECT_EQ(a.spare_level, b.spare_level);
    EXPECT_EQ(a.saturation, b.saturation);
    EXPECT_EQ(a.exposure, b.exposure);
    EXPECT_EQ(a.white_balance, b.white_balance);
    EXPECT_EQ(a.spare_word, b.spare_word);
    EXPECT_EQ(a.focus_block, b.focus_block);
    EXPECT_EQ(a.course, b.course);
    EXPECT_EQ(a.sequence, b.sequence);
    ASSERT_EQ(a.cars.size(), b.cars.size());
    for (std::size_t i = 0; i < a.cars.size(); ++i) {
        EXPECT_EQ(a.cars[i].label, b.cars[i].label);
        EXPECT_EQ(a.cars[i].variation, b.cars[i].variation);
        EXPECT_EQ(a.cars[i].color, b.cars[i].color);
        EXPECT_EQ(a.cars[i].details, b.cars[i].details);
        EXPECT_EQ(a.cars[i].detail_flag, b.cars[i].detail_flag);
    }
    EXPECT_EQ(a.environment, b.environment);
    ASSERT_EQ(a.frames.size(), b.frames.size());
    for (std::size_t i = 0; i < a.frames.size(); ++i) {
        const Frame& x = a.frames[i];
        const Frame& y = b.frames[i];
        expect_same_camera(x.camera, y.camera);
        ASSERT_EQ(x.cars.size(), y.cars.size());
        for (std::size_t c = 0; c < x.cars.size(); ++c) {
            expect_same_params(x.cars[c].params, y.cars[c].params);
            EXPECT_EQ(x.cars[c].driver, y.cars[c].driver);
            EXPECT_EQ(x.cars[c].navigator, y.cars[c].navigator);
            EXPECT_EQ(x.cars[c].smoke, y.cars[c].smoke);
        }
        EXPECT_EQ(x.gadgets, y.gadgets);
        EXPECT_EQ(x.particles, y.particles);
    }
}

// The lengths add up to the size: 9 for PMDI, 82 for FILM and 27 for RHDR make 118. The chunks
// therefore start at 0, 9 and 91, which are the offsets used below and in Chunks::film_header.
TEST(Film, ADefaultFilmIsThreeChunksOf118BytesAndReadsAsNoFilm) {
    const Bytes b = Film{}.encode();
    ASSERT_EQ(b.size(), 118u);
    EXPECT_EQ(std::string(b.begin(), b.begin() + 4), "PMDI");
    EXPECT_EQ(le32(b, 4), 9u);
    EXPECT_EQ(b[8], 1);
    EXPECT_EQ(std::string(b.begin() + 9, b.begin() + 13), "FILM");
    EXPECT_EQ(le32(b, 13), 82u);
    EXPECT_EQ(std::string(b.begin() + 91, b.begin() + 95), "RHDR");
    EXPECT_EQ(le32(b, 95), 27u);
    const std::string rhdr(b.begin() + 99, b.end());
    // The 19 bytes are the leading 2, an empty course with its zero, the sequence with its zero
    // (12 bytes), a car count of 0 and a four-byte frame count of 0. The length is passed because
    // the text contains zeros.
    EXPECT_EQ(rhdr, std::string("\x02\0photo_drive\0\0\0\0\0\0", 19));
    // There is a valid header but no frame, and a film without frames is not returned.
    EXPECT_FALSE(Film::decode(b));
}

TEST(Film, FilmsOfOneAndTwoFramesComeBackFieldForField) {
    for (std::size_t frames : {1u, 2u}) {
        SCOPED_TRACE(frames);
        // Two frames bring in what one cannot show: the order of the frames, smoke, and a first
        // frame without gadgets and particles.
        const Film f = sample_film(frames);
        const auto back = Film::decode(f.encode());
        ASSERT_TRUE(back);
        expect_same(f, *back);
    }
}

// python3 walks the chunk tree on its own and checks every length, the nesting and the header
// and car record offsets.
TEST(Film, AnOutsideWalkFindsTheChunkTreeAndTheRecordOffsets) {
    // Without the program the test ends here and checks nothing.
    if (!kelv::test::require_program("python3")) return;
    const Bytes b = sample_film(2).encode();
    kelv::test::TempDir dir;
    kelv::test::write_file(dir / "f.bin", std::string(b.begin(), b.end()));
    // The walk steps from chunk to chunk by length and demands that the children end exactly where
    // their parent ends. In RHDR the children start after 63 bytes of plain fields: 1 + 8 + 12 + 1
    // for the start, 6 + 23 + 1 for the first car, 5 + 1 + 1 for the second and 4 for the frame
    // count. In the car record the wheels start at 86 and take 52 bytes each, so four of them end
    // at 294; four floats later, at 310, comes the engine value.
    const std::string script = R"(import struct,sys
d=open(sys.argv[1],'rb').read()
def walk(lo,hi):
    out=[];p=lo
    while p<hi:
        tag=d[p:p+4].decode();n=struct.unpack_from('<I',d,p+4)[0]
        assert n>=8 and p+n<=hi,(tag,n)
        out.append((tag,p+8,p+n));p+=n
    assert p==hi
    return out
top=walk(0,len(d))
assert [t for t,_,_ in top]==['PMDI','FILM','RHDR','SFRM','SFRM'],top
_,f,fe=top[1];assert fe-f==74
assert d[f]==2 and struct.unpack_from('<HHBB',d,f+1)==(320,240,3,4)
assert struct.unpack_from('<f',d,f+7)[0]==1.5 and d[f+11]==1 and d[f+12]==16 and d[f+13]==0
assert struct.unpack_from('<fIffff',d,f+14)==(0.25,2,0.125,struct.unpack('<f',struct.pack('<f',1.3))[0],struct.unpack('<f',struct.pack('<f',-0.7))[0],6500.0)
assert struct.unpack_from('<I',d,f+38)[0]==0xDEADBEEF and d[f+42]==1 and d[f+73]==(31*7+1)&255
_,h,he=top[2];r=d[h:he]
assert r.startswith(b'\x02tsukuba\x00photo_drive\x00\x02alpha\x00CAR_VARIATION_american\x00\x05beta\x00\x00\xff\x02\x00\x00\x00')
inner=walk(h+1+len('tsukuba')+1+len('photo_drive')+1+1+6+23+1+5+1+1+4,he)
assert [t for t,_,_ in inner]==['ENVP','CDTL','CDTL'],inner
assert d[inner[1][1]:inner[1][2]]==b'\x01a\x00b\x00c\x00d\x00\x09'
for n,(t,s,e) in enumerate(top[3:]):
    kids=walk(s,e)
    want=['PCAM','CARD','CARD']+(['GDGT','PTCL'] if n==1 else [])
    assert [k for k,_,_ in kids]==want,kids
    _,c,ce=kids[0];assert ce-c==69 and d[c]==1
    assert struct.unpack_from('<3f',d,c+1)==(1.0+n,2.0,3.0)
    card=walk(kids[1][1],kids[1][2])
    assert [k for k,_,_ in card]==['CPRM','DRVR','NAVI']+(['SMOK'] if n==1 else []),card
    _,p,pe=card[0];assert pe-p==362 and d[p]==0
    assert struct.unpack_from('<3f',d,p+1)==(1.0+n,2.0,3.0)
    assert struct.unpack_from('<f',d,p+65)[0]==struct.unpack('<f',struct.pack('<f',0.02))[0] and d[p+69]==1
    assert struct.unpack_from('<4I',d,p+70)==(0,0,0,0)
    assert struct.unpack_from('<13f',d,p+86+52)[0]==10.0+n and struct.unpack_from('<13f',d,p+86+52)[12]==0
    assert struct.unpack_from('<13f',d,p+86+52)[10]==3.0
    assert struct.unpack_from('<4f',d,p+294)==(-1.0,)*4 and struct.unpack_from('<f',d,p+310)[0]==6500.0+n
    assert card[1][2]-card[1][1]==952
print('ok')
)";
    kelv::test::write_file(dir / "walk.py", script);
    // A failed assert in the script ends Python with a nonzero status. The "ok" read afterwards
    // shows that the script also reached its last line.
    ASSERT_EQ(kelv::test::run_command("python3 " + (dir / "walk.py").string() + " " + (dir / "f.bin").string() +
                                      " > " + (dir / "out.txt").string()),
              0);
    EXPECT_EQ(kelv::test::read_file(dir / "out.txt"), "ok\n");
}

TEST(Film, TheWriterDropsZeroBytesInTextsAndClosesOnlyOpenChunks) {
    Writer w;
    // A zero inside a text would end it early for a reader, which would then take the rest for the
    // next field. The writer drops it and adds one zero at the end.
    w.text(std::string("a\0b", 3));
    EXPECT_EQ(w.bytes, (Bytes{'a', 'b', 0}));
    // No chunk is open, so there is no length to fill in, and the bytes must stay as they are.
    w.close();
    ASSERT_EQ(w.bytes.size(), 3u);
    w.f32_(1.0f);
    // 1.0 has the bits 3F800000, written with the lowest byte first.
    EXPECT_EQ(Bytes(w.bytes.begin() + 3, w.bytes.end()), (Bytes{0, 0, 0x80, 0x3F}));

    Film f = sample_film(1);
    // The same rule through a whole film: the course loses its zero byte, and the fields behind it
    // still decode.
    f.course = std::string("ts\0ku", 5);
    const auto back = Film::decode(f.encode());
    ASSERT_TRUE(back);
    EXPECT_EQ(back->course, "tsku");
}

// Films assembled chunk by chunk, so that each case changes one thing of a valid film.
struct Chunks {
    // open and close write the tag and the length, so cases that need a wrong length change the
    // finished bytes. The move is explicit because a member of a local object is not moved on
    // return by itself.
    static Bytes chunk(const std::string& tag, const Bytes& payload) {
        Writer w;
        w.open(tag);
        w.raw(payload);
        w.close();
        return std::move(w.bytes);
    }
    // Joins finished chunks, either side by side at the top level or as the payload of a parent.
    static Bytes cat(std::initializer_list<Bytes> parts) {
        Bytes out;
        for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
        return out;
    }
    // Cuts the whole FILM chunk, tag and length included, out of a default film. It depends on the
    // offsets 9 and 91 that the default film test pins.
    static Bytes film_header() {
        const Bytes b = Film{}.encode();
        return Bytes(b.begin() + 9, b.begin() + 91);
    }
    // The header describes one car and has no chunks of its own. The frame count is a parameter so
    // that it can disagree with the frames that a case really appends.
    static Bytes head(std::uint32_t frames) {
        Writer w;
        w.u8_(2);
        w.text("course");
        w.text("photo_drive");
        w.u8_(1);
        w.text("car");
        w.text("v");
        w.u8_(3);
        w.u32_(frames);
        return chunk("RHDR", w.bytes);
    }
    static Bytes pcam() {
        Writer w;
        w.u8_(1);
        // Seventeen floats and the leading byte make 69 bytes, or 77 with the chunk header. Each
        // float holds its own index, so the last one, the white balance, reads 16.
        for (int i = 0; i < 17; ++i) w.f32_(static_cast<float>(i));
        return chunk("PCAM", w.bytes);
    }
    // The size leaves out the leading byte, so 361 gives the full record of 362 bytes. The engine
    // value sits at 310 and is written only if the record reaches that far.
    static Bytes cprm(std::size_t size = 361, float engine = 7000) {
        Bytes p(1 + size, 0);
        if (p.size() >= 314) std::memcpy(&p[310], &engine, 4);
        return chunk("CPRM", p);
    }
    // The car record comes first, and a case can put further chunks behind it.
    static Bytes card(const Bytes& rest = {}) { return chunk("CARD", cat({cprm(), rest})); }
};

struct DecodeCase {
    // Becomes part of the test's name, so it may hold only letters, digits and underscores.
    const char* name;
    // A function, so the bytes are built when the case runs and not while the table is set up at
    // program start.
    std::function<Bytes()> bytes;
    // Null when the bytes hold no film.
    std::function<void(const Film&)> check;
};

class FilmDecode : public ::testing::TestWithParam<DecodeCase> {};

// A null check means that decoding must return nothing. Otherwise the film is asserted before it
// is dereferenced, so a refused film fails its case and does not crash the run.
TEST_P(FilmDecode, Case) {
    const auto film = Film::decode(GetParam().bytes());
    if (!GetParam().check) {
        EXPECT_FALSE(film);
        return;
    }
    ASSERT_TRUE(film);
    GetParam().check(*film);
}

using C = Chunks;
const DecodeCase kDecodeCases[] = {
    {"valid_without_photo_mode_chunk",
     [] { return C::cat({C::film_header(), C::head(1), C::chunk("SFRM", C::cat({C::pcam(), C::card()}))}); },
     [](const Film& f) {
         // A film without the PMDI chunk counts as taken in photo mode.
         EXPECT_TRUE(f.photo_mode);
         EXPECT_EQ(f.course, "course");
         ASSERT_EQ(f.cars.size(), 1u);
         EXPECT_EQ(f.cars[0].label, "car");
         EXPECT_EQ(f.cars[0].variation, "v");
         EXPECT_EQ(f.cars[0].color, 3);
         // The header has no detail chunk, so these are the values the decoder fills in itself.
         EXPECT_EQ(f.cars[0].details, (std::array<std::string, 4>{"", "", "default", "default"}));
         ASSERT_EQ(f.frames.size(), 1u);
         EXPECT_EQ(f.frames[0].camera.white_balance, 16.0f);
         ASSERT_EQ(f.frames[0].cars.size(), 1u);
         EXPECT_EQ(f.frames[0].cars[0].params.engine, 7000.0f);
     }},
    {"empty_photo_mode_chunk_is_false",
     [] {
         // A chunk that is present but empty gives false, the opposite of no chunk at all. The
         // frame has no car although the header names one, and that is accepted.
         return C::cat({C::chunk("PMDI", {}), C::film_header(), C::head(1), C::chunk("SFRM", C::cat({C::pcam()}))});
     },
     [](const Film& f) { EXPECT_FALSE(f.photo_mode); }},
    {"frame_count_of_three_fails_with_two_frames",
     [] {
         const Bytes frame = C::chunk("SFRM", C::pcam());
         return C::cat({C::film_header(), C::head(3), frame, frame});
     },
     nullptr},
    {"frame_count_of_zero_with_frames_reads",
     [] {
         // A frame count of 0 does not limit the reading: both frames are returned.
         const Bytes frame = C::chunk("SFRM", C::pcam());
         return C::cat({C::film_header(), C::head(0), frame, frame});
     },
     [](const Film& f) { EXPECT_EQ(f.frames.size(), 2u); }},
    {"no_film_chunk", [] { return C::cat({C::head(1), C::chunk("SFRM", C::pcam())}); }, nullptr},
    {"short_film_chunk",
     [] {
         Bytes h = C::film_header();
         // Skipping eight bytes removes the old tag and length, since chunk() writes new ones. The
         // payload is then 73 bytes, one fewer than the 74 it needs.
         return C::cat({C::chunk("FILM", Bytes(h.begin() + 8, h.end() - 1)), C::head(1), C::chunk("SFRM", C::pcam())});
     },
     nullptr},
    {"frame_without_camera", [] { return C::cat({C::film_header(), C::head(1), C::chunk("SFRM", C::card())}); },
     nullptr},
    {"card_without_car_record",
     [] {
         // The card itself is well formed but holds only a driver. That rejects the whole film and
         // not just the car.
         return C::cat({C::film_header(), C::head(1),
                        C::chunk("SFRM", C::cat({C::pcam(), C::chunk("CARD", C::chunk("DRVR", {1}))}))});
     },
     nullptr},
    {"car_record_one_byte_short",
     [] {
         return C::cat({C::film_header(), C::head(1),
                        C::chunk("SFRM", C::cat({C::pcam(), C::chunk("CARD", C::cprm(360))}))});
     },
     nullptr},
    {"other_tags_in_card_and_frame_are_skipped",
     [] {
         // The unknown chunks stand before known ones, which shows that reading goes on behind
         // them and does not stop.
         const Bytes card = C::card(C::cat({C::chunk("XXXX", {9, 9}), C::chunk("SMOK", {0, 0, 0})}));
         return C::cat({C::film_header(), C::head(1),
                        C::chunk("SFRM", C::cat({C::pcam(), card, C::chunk("YYYY", {1}), C::chunk("PTCL", {0, 0})}))});
     },
     [](const Film& f) {
         ASSERT_EQ(f.frames[0].cars.size(), 1u);
         EXPECT_EQ(f.frames[0].cars[0].smoke, (Bytes{0, 0, 0}));
         // A chunk that is not there leaves its field unset, which differs from an empty payload.
         EXPECT_FALSE(f.frames[0].cars[0].driver);
         EXPECT_EQ(f.frames[0].particles, (Bytes{0, 0}));
     }},
    {"card_after_gadgets_is_skipped_and_second_gadgets_kept",
     [] {
         // Order matters within a frame. Cards are read only up to the first gadgets, so the
         // second card is lost, while a later gadgets chunk replaces the earlier one.
         return C::cat({C::film_header(), C::head(1),
                        C::chunk("SFRM", C::cat({C::pcam(), C::card(), C::chunk("GDGT", {1}), C::card(),
                                                 C::chunk("GDGT", {2, 2})}))});
     },
     [](const Film& f) {
         EXPECT_EQ(f.frames[0].cars.size(), 1u);
         EXPECT_EQ(f.frames[0].gadgets, (Bytes{2, 2}));
     }},
    {"trailing_bytes_are_ignored",
     [] {
         // The tail looks like another frame, but it claims 200 bytes and has nine. It is not
         // counted, and the film before it stays valid.
         return C::cat({C::film_header(), C::head(1), C::chunk("SFRM", C::pcam()), Bytes{'S', 'F', 'R', 'M', 200, 0, 0, 0, 1}});
     },
     [](const Film& f) { EXPECT_EQ(f.frames.size(), 1u); }},
    {"chunk_length_below_eight_is_absent",
     [] {
         Bytes b = C::cat({C::film_header(), C::head(1), C::chunk("SFRM", C::pcam())});
         // Byte 4 is the low byte of the FILM length, which drops from 82 to 7. A length counts
         // its own eight header bytes, so 7 is impossible. The chunk is treated as absent, and
         // without it there is no film.
         b[4] = 7;
         return b;
     },
     nullptr},
    {"chunk_passing_its_parent_is_absent",
     [] {
         Bytes sfrm = C::chunk("SFRM", C::cat({C::pcam(), C::card()}));
         // The offset skips the SFRM header (8), the camera chunk (77) and the CARD tag (4). The
         // card's length rises from 378 to 379, one byte past the end of the frame. Only the low
         // byte changes, as adding 1 to it does not carry.
         sfrm[8 + 77 + 4] += 1; // the CARD's length
         return C::cat({C::film_header(), C::head(1), sfrm});
     },
     [](const Film& f) { EXPECT_TRUE(f.frames[0].cars.empty()); }},
    {"car_count_beyond_the_header",
     [] {
         Bytes h = C::head(1);
         // Index 28 is the car count, behind the chunk header (8), the leading byte (1), the
         // course (7) and the sequence (12). The header holds text for one car, so reading 255
         // runs out of bytes, and the film is refused.
         h[8 + 1 + 7 + 12] = 255;
         return C::cat({C::film_header(), h, C::chunk("SFRM", C::pcam())});
     },
     nullptr},
};

INSTANTIATE_TEST_SUITE_P(Cases, FilmDecode, ::testing::ValuesIn(kDecodeCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Every cut of a valid film reads as no film or as a film no larger than what the cut holds.
TEST(Film, EveryTruncatedPrefixReadsAsNoFilmOrASmallerOne) {
    const Bytes b = sample_film(2).encode();
    std::size_t films = 0;
    // The range includes the empty prefix and the full length, so a cut falls inside every tag,
    // length and payload once.
    for (std::size_t n = 0; n <= b.size(); ++n) {
        const auto f = Film::decode(std::span(b).first(n));
        if (!f) continue;
        ++films;
        // The limits are the counts of the uncut film. A damaged length or count must not produce
        // more frames or cars than were written.
        EXPECT_LE(f->frames.size(), 2u);
        EXPECT_LE(f->cars.size(), 2u);
        for (const Frame& fr : f->frames) EXPECT_LE(fr.cars.size(), 2u);
    }
    // The cut after the first frame and the whole film at least.
    EXPECT_GE(films, 2u);
}

} // namespace
