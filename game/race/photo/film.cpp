/*
 * Turns a `Film` into a byte stream of nested tagged chunks and back. `Writer` appends to one
 * growing buffer and keeps a stack of open chunks, so a chunk's length is filled in when it
 * closes; `Reader` is a bounded window that hands out a smaller window for each chunk inside it.
 * `Film::encode` and `decode_chunks` walk the same fields in the same order, and nothing in the
 * stream names a single field, so a change to one side needs the same change on the other. Failed
 * reads yield zeros and clear a flag that decoding checks after a run of fields.
 */
#include "game/race/photo/film.h"

#include "engine/base/bytes.h"
#include "engine/base/error.h"

#include <algorithm>
#include <array>
#include <bit>
#include <utility>

namespace kelv::photo::film {

void Writer::u16_(std::uint16_t v) { torv::put_u16(bytes, v); }

void Writer::u32_(std::uint32_t v) { torv::put_u32(bytes, v); }

// Stores the bit pattern, low half first, so the reader's 32-bit read gets the same float back.
// 1.0f is 0x3F800000 and goes out as 0x0000, then 0x3F80.
void Writer::f32_(float v) {
    const std::uint32_t bits = std::bit_cast<std::uint32_t>(v);
    u16_(static_cast<std::uint16_t>(bits & 0xFFFFu));
    u16_(static_cast<std::uint16_t>(bits >> 16));
}

void Writer::vec(const V3& v) {
    for (float f : v) f32_(f);
}

void Writer::vec(const torv::render::Vec3& v) {
    f32_(v.x);
    f32_(v.y);
    f32_(v.z);
}

// Zero bytes inside the text are dropped, because the reader takes the first zero as the end; one
// kept in the middle would shift every field after it.
void Writer::text(std::string_view s) {
    for (char c : s)
        if (c != '\0') u8_(static_cast<std::uint8_t>(c));
    u8_(0);
}

// Remembers where the chunk starts as an offset, which stays valid when the buffer grows. The tag
// takes exactly four bytes, cut or padded with zeros, and the length is zero until `close` fills
// it in.
void Writer::open(std::string_view tag) {
    open_chunks.push_back(bytes.size());
    for (std::size_t i = 0; i < 4; ++i) u8_(i < tag.size() ? static_cast<std::uint8_t>(tag[i]) : 0);
    u32_(0);
}

// Closes the innermost open chunk; with none open it does nothing. The length counts the eight
// header bytes too: a chunk with one byte of payload gets 9.
void Writer::close() {
    if (open_chunks.empty()) return;
    const std::size_t start = open_chunks.back();
    open_chunks.pop_back();
    const auto length = static_cast<std::uint32_t>(bytes.size() - start);
    torv::put_le32_at(bytes, start + 4, length);
}

// At the end of the window this gives 0 without moving on, and the failure stays recorded, so a
// caller may read a whole run of fields and check `ok()` once.
std::uint8_t Reader::u8_() {
    if (pos_ >= end_) {
        ok_ = false;
        return 0;
    }
    return bytes_[pos_++];
}

std::uint16_t Reader::u16_() { return le<std::uint16_t>(); }

std::uint32_t Reader::u32_() { return le<std::uint32_t>(); }

template <typename T>
T Reader::le() {
    // Cut short at the end: the bytes that are there as the low ones, zeros above.
    std::array<std::uint8_t, sizeof(T)> b{};
    // The subtraction relies on `pos_` not exceeding `end_`, which the reads here keep by stopping
    // at `end_`. With two bytes 34 12 left, a 32-bit read gives 0x1234, moves to the end and marks
    // the failure.
    const std::size_t n = std::min(sizeof(T), end_ - pos_);
    std::copy_n(bytes_.begin() + static_cast<std::ptrdiff_t>(pos_), n, b.begin());
    pos_ += n;
    if (n < sizeof(T)) ok_ = false;
    const torv::ByteView view(b);
    if constexpr (sizeof(T) == 2) return view.u16(0);
    else return view.u32(0);
}

float Reader::f32_() { return std::bit_cast<float>(u32_()); }

V3 Reader::vec() {
    V3 v;
    for (float& f : v) f = f32_();
    return v;
}

// Gives an empty string at once after an earlier failure. A text that reaches the end without its
// zero byte returns what was read and marks the failure.
std::string Reader::text() {
    std::string out;
    if (!ok_) return out;
    while (pos_ < end_) {
        const std::uint8_t c = bytes_[pos_++];
        if (c == 0) return out;
        out.push_back(static_cast<char>(c));
    }
    ok_ = false;
    return out;
}

void Reader::bytes(std::uint8_t* out, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) out[i] = u8_();
}

// An empty result means that fewer than eight bytes, a chunk header, are left; otherwise it is
// always four characters. Looks ahead without moving.
std::string Reader::next_tag() const {
    if (pos_ > end_ || end_ - pos_ < 8) return {};
    return std::string(reinterpret_cast<const char*>(bytes_.data() + pos_), 4);
}

// Zero stands for no usable chunk. A valid length lies between 8, a header with no payload, and
// the bytes left in this window, so a nested chunk cannot reach past its parent and `length - 8`
// cannot wrap.
std::uint32_t Reader::chunk_length() const {
    if (pos_ > end_ || end_ - pos_ < 8) return 0;
    const std::uint32_t length = torv::rd32(bytes_, pos_ + 4);
    if (length < 8 || length > end_ - pos_) return 0;
    return length;
}

// Looks only at the next chunk and does not search ahead. On a mismatch the position stays put, so
// the caller can try another tag. On success this reader steps over the whole chunk at once, so
// whatever the inner reader leaves unread is skipped.
std::optional<Reader> Reader::chunk(std::string_view tag) {
    if (next_tag() != tag) return std::nullopt;
    const std::uint32_t length = chunk_length();
    if (length == 0) return std::nullopt;
    Reader inner(bytes_, pos_ + 8, pos_ + length);
    pos_ += length;
    return inner;
}

// Takes the next chunk whatever its tag and copies its payload out, so the result does not depend
// on the source bytes.
std::optional<Reader::Raw> Reader::raw_chunk() {
    std::string tag = next_tag();
    const std::uint32_t length = chunk_length();
    if (tag.empty() || length == 0) return std::nullopt;
    const auto payload = bytes_.subspan(pos_ + 8, length - 8);
    pos_ += length;
    return Raw{std::move(tag), std::vector<std::uint8_t>(payload.begin(), payload.end())};
}

namespace {

// The block has no tags or lengths inside, so the order and width of these writes are the layout;
// `read_params` must mirror every line.
void write_params(Writer& w, const Params& p) {
    w.vec(p.angles);
    w.vec(p.position);
    w.vec(p.velocity);
    w.vec(p.body_angles);
    w.vec(p.base);
    w.f32_(p.spare_a);
    w.f32_(p.spare_b);
    w.u8_(p.state_flag);
    for (std::uint32_t v : p.spare_words) w.u32_(v);
    for (const WheelParams& k : p.wheels) {
        w.f32_(k.spin);
        w.f32_(k.steer);
        w.f32_(k.spare_turn);
        w.vec(k.offset);
        for (float v : k.spare) w.f32_(v);
        w.f32_(k.spin_back);
        w.f32_(k.spin_step);
        for (float v : k.spare_spin) w.f32_(v);
    }
    for (float v : p.spare_levels) w.f32_(v);
    w.f32_(p.engine);
    for (float v : p.spare_tail) w.f32_(v);
}

Params read_params(Reader& r) {
    Params p;
    p.angles = r.vec();
    p.position = r.vec();
    p.velocity = r.vec();
    p.body_angles = r.vec();
    p.base = r.vec();
    p.spare_a = r.f32_();
    p.spare_b = r.f32_();
    // Any nonzero byte becomes 1, so such a flag may be written back as a different byte from the
    // one read.
    p.state_flag = r.u8_() != 0 ? 1 : 0;
    for (std::uint32_t& v : p.spare_words) v = r.u32_();
    for (WheelParams& k : p.wheels) {
        k.spin = r.f32_();
        k.steer = r.f32_();
        k.spare_turn = r.f32_();
        k.offset = r.vec();
        for (float& v : k.spare) v = r.f32_();
        k.spin_back = r.f32_();
        k.spin_step = r.f32_();
        for (float& v : k.spare_spin) v = r.f32_();
    }
    for (float& v : p.spare_levels) v = r.f32_();
    p.engine = r.f32_();
    for (float& v : p.spare_tail) v = r.f32_();
    return p;
}

// An absent payload writes nothing, while a present but empty one writes a bare eight-byte chunk,
// which `raw_chunk` reads back as present and empty.
void optional_chunk(Writer& w, std::string_view tag, const std::optional<std::vector<std::uint8_t>>& payload) {
    if (!payload) return;
    w.open(tag);
    w.raw(*payload);
    w.close();
}

std::optional<Film> decode_chunks(std::span<const std::uint8_t> bytes) {
    Film f;
    Reader top(bytes);
    // This chunk may be missing, in which case the flag keeps its default and the next chunk is
    // tried from the same position.
    if (auto pmdi = top.chunk("PMDI")) f.photo_mode = pmdi->u8_() != 0;

    auto film = top.chunk("FILM");
    if (!film) return std::nullopt;
    // The leading byte here, as in the other chunks that begin with one, is read past without
    // being checked.
    film->u8_();
    f.width = film->u16_();
    f.height = film->u16_();
    f.scale_x = film->u8_();
    f.scale_y = film->u8_();
    f.aspect = film->f32_();
    f.portrait = film->u8_() != 0;
    f.samples = film->u8_();
    f.option_flag = film->u8_() != 0;
    f.motion_blur = film->f32_();
    f.filter = static_cast<std::int32_t>(film->u32_());
    f.spare_level = film->f32_();
    f.saturation = film->f32_();
    f.exposure = film->f32_();
    f.white_balance = film->f32_();
    f.spare_word = film->u32_();
    film->bytes(f.focus_block.data(), f.focus_block.size());
    // One check covers all the reads above, since a failure in any of them sticks.
    if (!film->ok()) return std::nullopt;

    auto head = top.chunk("RHDR");
    if (!head) return std::nullopt;
    head->u8_();
    f.course = head->text();
    f.sequence = head->text();
    const std::uint8_t cars = head->u8_();
    // Each car takes at least three bytes, so a short header stops the list early.
    for (std::uint8_t i = 0; i < cars && head->ok(); ++i) {
        FilmCar c;
        c.label = head->text();
        c.variation = head->text();
        c.color = head->u8_();
        f.cars.push_back(std::move(c));
    }
    // This number is only held against the limit; the frames themselves come from the SFRM chunks
    // that follow.
    const std::uint32_t frame_count = head->u32_();
    if (!head->ok() || frame_count > kMaxFrames) return std::nullopt;
    if (auto env = head->chunk("ENVP")) {
        std::vector<std::uint8_t> b;
        while (env->ok()) {
            // The loop ends through a failed read, whose 0 is not data, hence the second check. A
            // payload of three bytes takes four reads and gives three bytes.
            const std::uint8_t v = env->u8_();
            if (env->ok()) b.push_back(v);
        }
        f.environment = std::move(b);
    }
    // Detail chunks belong to cars by order alone. When the next chunk is not a CDTL the position
    // does not move, so that car and those after it keep their default details.
    for (FilmCar& c : f.cars) {
        auto detail = head->chunk("CDTL");
        if (!detail) continue;
        detail->u8_();
        for (std::string& d : c.details) d = detail->text();
        c.detail_flag = detail->u8_();
    }

    // Stops at the first chunk that is not a whole SFRM; anything from there on is ignored.
    while (auto sfrm = top.chunk("SFRM")) {
        Frame frame;
        auto pcam = sfrm->chunk("PCAM");
        if (!pcam) return std::nullopt;
        pcam->u8_();
        Camera& cam = frame.camera;
        for (torv::render::Vec3* v : {&cam.position, &cam.target, &cam.up}) {
            const V3 r = pcam->vec();
            *v = {r[0], r[1], r[2]};
        }
        for (float* v : {&cam.fov, &cam.aspect, &cam.focal_length, &cam.focus_distance, &cam.f_number, &cam.shutter,
                         &cam.exposure, &cam.white_balance})
            *v = pcam->f32_();
        if (!pcam->ok()) return std::nullopt;
        while (auto card = sfrm->chunk("CARD")) {
            CarFrame car;
            auto cprm = card->chunk("CPRM");
            if (!cprm) return std::nullopt;
            cprm->u8_();
            car.params = read_params(*cprm);
            if (!cprm->ok()) return std::nullopt;
            // These chunks may come in any order. Unknown tags are dropped, so encoding again
            // loses them, and of a repeated tag the last one stays.
            while (auto raw = card->raw_chunk()) {
                if (raw->tag == "DRVR") car.driver = std::move(raw->payload);
                else if (raw->tag == "NAVI") car.navigator = std::move(raw->payload);
                else if (raw->tag == "SMOK") car.smoke = std::move(raw->payload);
            }
            frame.cars.push_back(std::move(car));
        }
        // Runs after the cars, so a CARD that follows another kind of chunk is passed over here as
        // unknown.
        while (auto raw = sfrm->raw_chunk()) {
            if (raw->tag == "GDGT") frame.gadgets = std::move(raw->payload);
            else if (raw->tag == "PTCL") frame.particles = std::move(raw->payload);
        }
        f.frames.push_back(std::move(frame));
    }
    // A film without frames is refused, so the bytes `encode` makes from one do not decode.
    if (f.frames.empty()) return std::nullopt;
    return f;
}

} // namespace

std::vector<std::uint8_t> Film::encode() const {
    Writer w;
    w.open("PMDI");
    w.u8_(photo_mode ? 1 : 0);
    w.close();

    w.open("FILM");
    w.u8_(2);
    w.u16_(width);
    w.u16_(height);
    w.u8_(scale_x);
    w.u8_(scale_y);
    w.f32_(aspect);
    w.u8_(portrait ? 1 : 0);
    w.u8_(samples);
    w.u8_(option_flag ? 1 : 0);
    w.f32_(motion_blur);
    w.u32_(static_cast<std::uint32_t>(filter));
    w.f32_(spare_level);
    w.f32_(saturation);
    w.f32_(exposure);
    w.f32_(white_balance);
    w.u32_(spare_word);
    w.raw(focus_block);
    w.close();

    w.open("RHDR");
    w.u8_(2);
    w.text(course);
    w.text(sequence);
    // The count is a single byte, so at most 255 cars are described: with 300 cars, 255 is
    // written. The detail loop below uses the same bound to keep the two lists paired.
    const std::size_t described = std::min<std::size_t>(cars.size(), 255);
    w.u8_(static_cast<std::uint8_t>(described));
    for (std::size_t i = 0; i < described; ++i) {
        w.text(cars[i].label);
        w.text(cars[i].variation);
        w.u8_(static_cast<std::uint8_t>(cars[i].color));
    }
    w.u32_(static_cast<std::uint32_t>(frames.size()));
    // Written inside RHDR and before the details, because the decoder asks for ENVP at exactly
    // this point.
    optional_chunk(w, "ENVP", environment);
    for (std::size_t i = 0; i < described; ++i) {
        w.open("CDTL");
        w.u8_(1);
        for (const std::string& d : cars[i].details) w.text(d);
        w.u8_(cars[i].detail_flag);
        w.close();
    }
    w.close();

    for (const Frame& frame : frames) {
        w.open("SFRM");
        w.open("PCAM");
        w.u8_(1);
        const Camera& c = frame.camera;
        w.vec(c.position);
        w.vec(c.target);
        w.vec(c.up);
        for (float v : {c.fov, c.aspect, c.focal_length, c.focus_distance, c.f_number, c.shutter, c.exposure,
                        c.white_balance})
            w.f32_(v);
        w.close();
        for (const CarFrame& car : frame.cars) {
            w.open("CARD");
            w.open("CPRM");
            w.u8_(0);
            write_params(w, car.params);
            w.close();
            optional_chunk(w, "DRVR", car.driver);
            optional_chunk(w, "NAVI", car.navigator);
            optional_chunk(w, "SMOK", car.smoke);
            w.close();
        }
        optional_chunk(w, "GDGT", frame.gadgets);
        optional_chunk(w, "PTCL", frame.particles);
        w.close();
    }
    // A member of a local object is not moved implicitly on return; without the move the whole
    // buffer would be copied.
    return std::move(w.bytes);
}

std::optional<Film> Film::decode(std::span<const std::uint8_t> bytes) {
    // The chunk checks keep every word inside the bytes; a read past them still answers none.
    try {
        return decode_chunks(bytes);
    } catch (const torv::FormatError&) {
        return std::nullopt;
    }
}

// The block is stored and loaded as raw bytes; only this function and `focus_values` read words
// from it.
std::uint32_t focus_kind(const std::array<std::uint8_t, 32>& block) { return torv::rd32(block, 4); }

std::array<std::uint32_t, 6> focus_values(const std::array<std::uint8_t, 32>& block) {
    std::array<std::uint32_t, 6> out{};
    // Six words at offsets 8, 12 and so on to 28, the last ending exactly at the block's 32 bytes.
    for (std::size_t i = 0; i < 6; ++i) out[i] = torv::rd32(block, 8 + 4 * i);
    return out;
}

} // namespace kelv::photo::film
