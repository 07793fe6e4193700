/*
 * Writes and reads the replay file: a 16 byte header, then one zlib stream holding the texts and
 * cars, each step's car frames and a list of tagged sections. Encoding builds the parts around the
 * frames first and compresses the frames step by step between them, so a long race needs no second
 * full copy in memory. Decoding checks sizes before it allocates or reads, and throws FormatError
 * on a body it cannot accept. The order of fields in the write and read functions is the format
 * itself, so both must change together.
 */
#include "game/race/flow/replay_file.h"

#include "engine/base/bytes.h"
#include "engine/base/compress.h"
#include "engine/base/error.h"
#include "engine/base/file.h"
#include "engine/base/log.h"

#include <zlib.h>

#include <algorithm>
#include <bit>
#include <cstring>

namespace kelv::race {
namespace {

constexpr char kMagic[] = "KELVRPL1";
// Eight bytes of magic, then the size of the plain body at offset 8 and that of the zlib stream at
// offset 12.
constexpr std::size_t kHeaderBytes = 16;
constexpr std::uint32_t kInfo = replay_tag("INFO");
constexpr std::uint32_t kPict = replay_tag("PICT");
constexpr std::uint32_t kFigs = replay_tag("FIGS");

// Appends to a vector it does not own, which must outlive it. Texts carry their length as a 32-bit
// count in front, with no terminator.
class Writer {
public:
    explicit Writer(std::vector<std::uint8_t>& out) : out_(out) {}
    void u8(std::uint8_t v) { out_.push_back(v); }
    void u32(std::uint32_t v) { torv::put_u32(out_, v); }
    void f32(float v) { u32(std::bit_cast<std::uint32_t>(v)); }
    void bytes(std::span<const std::uint8_t> b) { out_.insert(out_.end(), b.begin(), b.end()); }
    void text(const std::string& s) {
        u32(static_cast<std::uint32_t>(s.size()));
        out_.insert(out_.end(), s.begin(), s.end());
    }

private:
    std::vector<std::uint8_t>& out_;
};

// Reads forward through bytes it does not own. Everything passes through take, which compares with
// what is left before moving, so the position cannot pass the end and remaining cannot wrap below
// zero.
class Reader {
public:
    explicit Reader(std::span<const std::uint8_t> b) : b_(b) {}
    std::size_t remaining() const { return b_.size() - pos_; }
    std::span<const std::uint8_t> take(std::size_t n) {
        if (n > remaining()) throw torv::FormatError("replay: the file ends early");
        auto s = b_.subspan(pos_, n);
        pos_ += n;
        return s;
    }
    std::uint8_t u8() { return take(1)[0]; }
    std::uint32_t u32() { return torv::rd32(take(4), 0); }
    float f32() { return std::bit_cast<float>(u32()); }
    std::string text() {
        const std::uint32_t n = u32();
        // The length comes from the file, so it is limited before any string is made from it.
        if (n > ReplayFile::kMaxText) throw torv::FormatError("replay: a bad text");
        auto s = take(n);
        return std::string(reinterpret_cast<const char*>(s.data()), s.size());
    }

private:
    std::span<const std::uint8_t> b_;
    std::size_t pos_ = 0;
};

static_assert(std::endian::native == std::endian::little, "frames are copied in host order");

// A frame's bytes in place: the frame region is sized (or checked) once, so its 242 bytes
// go without a check each.
class FrameOut {
public:
    explicit FrameOut(std::uint8_t* p) : p_(p) {}
    void u8(std::uint8_t v) { *p_++ = v; }
    // memcpy because the fields after a flag byte are not aligned to four bytes.
    void u32(std::uint32_t v) {
        std::memcpy(p_, &v, 4);
        p_ += 4;
    }
    void f32(float v) { u32(std::bit_cast<std::uint32_t>(v)); }

private:
    std::uint8_t* p_;
};

class FrameIn {
public:
    // Does no bounds checks of its own: the span given must hold a whole frame, as decode ensures
    // by taking kFrameBytes at once.
    explicit FrameIn(std::span<const std::uint8_t> frame) : p_(frame.data()) {}
    std::uint8_t u8() { return *p_++; }
    std::uint32_t u32() {
        std::uint32_t v;
        std::memcpy(&v, p_, 4);
        p_ += 4;
        return v;
    }
    float f32() { return std::bit_cast<float>(u32()); }

private:
    const std::uint8_t* p_;
};

// A frame is 242 bytes: 60 for position, axes and velocity, 24 for speed to steering, 1 for the
// flags, 35 for each of four wheels and 17 for the place on the road. A field added here changes
// that sum, and with it kFrameBytes, read_frame and files already written.
void write_frame(FrameOut& w, const CarState& c) {
    for (float v : c.position) w.f32(v);
    for (const auto* row : {&c.side, &c.up, &c.forward})
        for (float v : *row) w.f32(v);
    for (float v : c.velocity) w.f32(v);
    w.f32(c.speed);
    w.f32(c.engine_rpm);
    w.u32(static_cast<std::uint32_t>(c.gear));
    w.f32(c.throttle);
    w.f32(c.brake);
    w.f32(c.steering);
    // Four members share one byte, any non-zero value counting as set: braking and landed together
    // give 1 | 4 = 5.
    w.u8(static_cast<std::uint8_t>((c.braking != 0 ? 1 : 0) | (c.no_gear != 0 ? 2 : 0) | (c.landed != 0 ? 4 : 0) |
                                   (c.layout_wheels != 0 ? 8 : 0)));
    for (const auto& wh : c.wheels) {
        for (float v : wh.position) w.f32(v);
        w.f32(wh.steer);
        w.f32(wh.spin_angle);
        w.f32(wh.spin_rate);
        w.f32(wh.travel);
        w.f32(wh.slip);
        w.u8(wh.contact);
        w.u8(wh.surface_flags);
        w.u8(wh.surface);
    }
    w.f32(c.distance);
    w.u32(static_cast<std::uint32_t>(c.crossings));
    w.f32(c.road_level);
    w.u8(c.road_kind);
    w.u32(static_cast<std::uint32_t>(c.road_index));
}

// Takes the fields in the order write_frame puts them. Members that have no place in the frame
// keep the value the state already had, apart from the clutch.
void read_frame(FrameIn& r, CarState& c) {
    for (float& v : c.position) v = r.f32();
    for (auto* row : {&c.side, &c.up, &c.forward})
        for (float& v : *row) v = r.f32();
    for (float& v : c.velocity) v = r.f32();
    c.speed = r.f32();
    c.engine_rpm = r.f32();
    c.gear = static_cast<std::int32_t>(r.u32());
    // Not stored in the frame, so a car read back starts with the clutch engaged; the detail bytes
    // can replace this later.
    c.clutch_engaged = 1;
    c.throttle = r.f32();
    c.brake = r.f32();
    c.steering = r.f32();
    const std::uint8_t flags = r.u8();
    c.braking = flags & 1;
    c.no_gear = (flags >> 1) & 1;
    c.landed = (flags >> 2) & 1;
    c.layout_wheels = (flags >> 3) & 1;
    for (auto& wh : c.wheels) {
        for (float& v : wh.position) v = r.f32();
        wh.steer = r.f32();
        wh.spin_angle = r.f32();
        wh.spin_rate = r.f32();
        wh.travel = r.f32();
        wh.slip = r.f32();
        wh.contact = r.u8();
        wh.surface_flags = r.u8();
        wh.surface = r.u8();
    }
    c.distance = r.f32();
    c.crossings = static_cast<std::int32_t>(r.u32());
    c.road_level = r.f32();
    c.road_kind = r.u8();
    c.road_index = static_cast<std::int32_t>(r.u32());
}

// The size in front lets a reader pass over or keep a section whose tag it does not know.
void write_section(Writer& w, std::uint32_t tag, std::span<const std::uint8_t> bytes) {
    w.u32(tag);
    w.u32(static_cast<std::uint32_t>(bytes.size()));
    w.bytes(bytes);
}

// The body in three parts, so that the frames between them can be written straight from the
// race: the texts and cars before the frames, the count of steps written, the sections after.
struct BodyParts {
    std::vector<std::uint8_t> head;
    std::size_t steps = 0;
    std::vector<std::uint8_t> tail;
};

// Builds everything but the frames themselves. The frames are given separately from the file's own
// steps, so they can come straight from the race.
BodyParts body_parts(const ReplayFile& f, std::span<const std::vector<CarState>> frames) {
    BodyParts parts;
    Writer w(parts.head);
    w.text(f.course);
    w.text(f.sequence);
    w.text(f.event);
    w.u32(f.laps);
    w.u32(static_cast<std::uint32_t>(f.entries.size()));
    for (const auto& e : f.entries) {
        w.text(e.car);
        w.u32(e.paint);
    }
    // Steps without cars hold nothing, and more of them than the body has bytes would be
    // refused by the reader: a replay without cars is written without steps.
    parts.steps = f.entries.empty() ? 0 : frames.size();
    w.u32(static_cast<std::uint32_t>(parts.steps));

    Writer t(parts.tail);
    // Left out when title, mode and run time are all unset; test_number and bvex travel only with
    // this section.
    if (!f.title.empty() || !f.mode.empty() || f.run_ms != 0) {
        std::vector<std::uint8_t> info;
        Writer s(info);
        s.text(f.title);
        s.text(f.mode);
        s.u32(static_cast<std::uint32_t>(f.test_number));
        s.u32(f.run_ms);
        s.u8(f.bvex ? 1 : 0);
        write_section(t, kInfo, info);
    }
    // A picture of any other size is not written, as the reader accepts only this one.
    if (f.picture.size() == ReplayFile::kPictureWords) {
        std::vector<std::uint8_t> pict;
        pict.reserve(ReplayFile::kPictureWords * 4);
        Writer s(pict);
        for (std::uint32_t v : f.picture) s.u32(v);
        write_section(t, kPict, pict);
    }
    if (parts.steps != 0) {
        std::vector<std::uint8_t> figs;
        Writer s(figs);
        // The frames carry no ride height, so one figure per car is taken from the first step and
        // decode gives it to all steps. A car missing from that step gets 0.
        for (std::size_t i = 0; i < f.entries.size(); ++i) s.f32(i < frames[0].size() ? frames[0][i].ride_height : 0.0f);
        write_section(t, kFigs, figs);
    }
    // Sections this code does not interpret go out as they came in, so decoding and encoding again
    // keeps them.
    for (const auto& section : f.sections) write_section(t, section.tag, section.bytes);
    return parts;
}

// One step's frames, every entry's (a blank state past the step's cars).
void step_frames(std::span<const CarState> step, std::size_t cars, std::uint8_t* out) {
    const CarState blank;
    for (std::size_t i = 0; i < cars; ++i) {
        // Each car has a fixed slot, so `out` must have room for cars * kFrameBytes; a step with
        // fewer cars still fills every slot.
        FrameOut o(out + i * ReplayFile::kFrameBytes);
        write_frame(o, i < step.size() ? step[i] : blank);
    }
}

// A zlib stream at deflate_zlib's level, appended to `out` as it is made.
class Deflater {
public:
    explicit Deflater(std::vector<std::uint8_t>& out) : out_(out) {
        if (deflateInit(&z_, 6) != Z_OK) throw torv::FormatError("deflate failed");
    }
    ~Deflater() { deflateEnd(&z_); }
    // A copy would share the zlib state and end it twice.
    Deflater(const Deflater&) = delete;
    Deflater& operator=(const Deflater&) = delete;
    // Every round offers at least 64 KiB of room and then trims the output to what was made. zlib
    // often holds small steps back and makes nothing at first. The loop runs until the input is
    // used up and, with Z_FINISH, until the stream has really ended, since the remaining output
    // may need more than one round.
    void write(std::span<const std::uint8_t> bytes, int flush = Z_NO_FLUSH) {
        // zlib's input pointer is not const by default, but deflate does not write through it.
        z_.next_in = const_cast<Bytef*>(bytes.data());
        z_.avail_in = static_cast<uInt>(bytes.size());
        int result = Z_OK;
        do {
            const std::size_t at = out_.size();
            const std::size_t room = std::max<std::size_t>(bytes.size() / 2 + 64, 1 << 16);
            out_.resize(at + room);
            // Set again each round because resizing may have moved the buffer.
            z_.next_out = out_.data() + at;
            z_.avail_out = static_cast<uInt>(room);
            result = deflate(&z_, flush);
            const std::size_t made = room - std::min<std::size_t>(z_.avail_out, room);
            out_.resize(at + made);
            if (result == Z_STREAM_ERROR) throw torv::FormatError("deflate failed");
        } while (z_.avail_in != 0 || (flush == Z_FINISH && result != Z_STREAM_END));
    }

private:
    std::vector<std::uint8_t>& out_;
    z_stream z_{};
};

} // namespace

// The plain body, with the same bytes that encode compresses. The space is reserved in full, so
// the resizes below do not move what is already written.
std::vector<std::uint8_t> ReplayFile::encode_body(std::span<const std::vector<CarState>> frames) const {
    const BodyParts parts = body_parts(*this, frames);
    const std::size_t step_bytes = entries.size() * kFrameBytes;
    std::vector<std::uint8_t> body;
    body.reserve(parts.head.size() + parts.steps * step_bytes + parts.tail.size());
    body.insert(body.end(), parts.head.begin(), parts.head.end());
    for (std::size_t t = 0; t < parts.steps; ++t) {
        const std::size_t at = body.size();
        body.resize(at + step_bytes);
        step_frames(frames[t], entries.size(), body.data() + at);
    }
    body.insert(body.end(), parts.tail.begin(), parts.tail.end());
    return body;
}

std::vector<std::uint8_t> ReplayFile::encode(std::span<const std::vector<CarState>> frames) const {
    // Compressed as it is made: beside the file only one step's frames are held.
    const BodyParts parts = body_parts(*this, frames);
    const std::size_t step_bytes = entries.size() * kFrameBytes;
    // Worked out in 64 bits before anything is compressed, so an overlong run is refused early and
    // the size fits the header's 32-bit field.
    const std::uint64_t plain = parts.head.size() + std::uint64_t{parts.steps} * step_bytes + parts.tail.size();
    if (plain > kMaxBody) throw torv::FormatError("replay: the run is too long to write");
    std::vector<std::uint8_t> out;
    out.insert(out.end(), kMagic, kMagic + 8);
    Writer w(out);
    w.u32(static_cast<std::uint32_t>(plain));
    // Holds the place of the stored size, which is known only after compression.
    w.u32(0);
    {
        Deflater z(out);
        z.write(parts.head);
        // One buffer serves every step, since step_frames overwrites all of it each time.
        std::vector<std::uint8_t> step(step_bytes);
        for (std::size_t t = 0; t < parts.steps; ++t) {
            step_frames(frames[t], entries.size(), step.data());
            z.write(step);
        }
        // Finishing flushes what zlib still holds and adds the Adler-32 checksum that decode
        // relies on.
        z.write(parts.tail, Z_FINISH);
    }
    const std::uint32_t stored = static_cast<std::uint32_t>(out.size() - kHeaderBytes);
    torv::put_le32_at(out, 12, stored);
    return out;
}

std::vector<std::uint8_t> ReplayFile::encode_body() const { return encode_body(std::span(steps)); }

std::vector<std::uint8_t> ReplayFile::encode() const { return encode(std::span(steps)); }


// Looks only at the length and the magic; the sizes and the stream are checked by decode.
bool is_replay_file(std::span<const std::uint8_t> bytes) {
    return bytes.size() >= kHeaderBytes && torv::has_magic(bytes, kMagic);
}

ReplayFile ReplayFile::decode(std::span<const std::uint8_t> bytes) {
    if (!is_replay_file(bytes)) throw torv::FormatError("not a replay of this game");
    const std::uint64_t body_size = torv::rd32(bytes, 8);
    // Kept in 64 bits so that the sum and product below cannot wrap. A zlib stream needs two
    // header bytes and four of checksum, so five or fewer cannot be one. Bytes after the stored
    // size are ignored.
    const std::uint64_t stored_size = torv::rd32(bytes, 12);
    // A body beyond what deflate can make of the stored bytes is refused before inflating.
    if (body_size > kMaxBody || stored_size <= 5 || kHeaderBytes + stored_size > bytes.size() ||
        body_size > stored_size * torv::kMaxInflateRatio)
        throw torv::FormatError("replay: bad sizes");
    // The zlib stream whole, so that its header and Adler-32 are checked.
    const std::vector<std::uint8_t> body =
        torv::inflate_with(bytes.subspan(kHeaderBytes, stored_size), static_cast<std::size_t>(body_size), 15);

    ReplayFile f;
    Reader r(body);
    f.course = r.text();
    f.sequence = r.text();
    f.event = r.text();
    f.laps = r.u32();
    const std::uint32_t cars = r.u32();
    // Checked before the count is used to reserve memory.
    if (cars > kMaxCars) throw torv::FormatError("replay: too many cars");
    f.entries.reserve(cars);
    for (std::uint32_t i = 0; i < cars; ++i) {
        Entry e;
        e.car = r.text();
        e.paint = r.u32();
        f.entries.push_back(std::move(e));
    }
    const std::uint64_t step_count = r.u32();
    // Two cars over 100 steps need 48400 bytes of body. Without cars that product is 0 whatever
    // the step count, so the count itself is also held to the body's size.
    if (body_size < std::uint64_t{cars} * step_count * kFrameBytes || step_count > body_size)
        throw torv::FormatError("replay: the steps do not fit");
    f.steps.reserve(static_cast<std::size_t>(step_count));
    for (std::uint64_t s = 0; s < step_count; ++s) {
        std::vector<CarState>& step = f.steps.emplace_back(cars);
        for (std::uint32_t i = 0; i < cars; ++i) {
            FrameIn in(r.take(kFrameBytes));
            read_frame(in, step[i]);
        }
    }

    // Fewer than eight bytes cannot hold a tag and a size, so they end the list.
    while (r.remaining() >= 8) {
        const std::uint32_t tag = r.u32();
        const std::uint32_t size = r.u32();
        // A section that claims more than is left ends the reading without an error; what was read
        // before it is kept.
        if (size > r.remaining()) break;
        const auto block = r.take(size);
        if (tag == kInfo) {
            // A reader over this block alone, so a bad length inside throws instead of running
            // into the next section.
            Reader s(block);
            f.title = s.text();
            f.mode = s.text();
            f.test_number = static_cast<std::int32_t>(s.u32());
            f.run_ms = s.u32();
            f.bvex = s.u8() != 0;
        } else if (tag == kPict && size == kPictureWords * 4) {
            f.picture.reserve(f.picture.size() + kPictureWords);
            for (std::size_t i = 0; i < kPictureWords; ++i) f.picture.push_back(torv::rd32(block, 4 * i));
        } else if (tag == kFigs && size == std::uint64_t{4} * cars) {
            for (std::uint32_t i = 0; i < cars; ++i) {
                const float ride = std::bit_cast<float>(torv::rd32(block, 4 * i));
                // Needs the steps already read, which holds because sections follow the frames in
                // the body.
                for (auto& step : f.steps)
                    if (i < step.size()) step[i].ride_height = ride;
            }
        } else {
            // Unknown tags land here, as do picture and figure sections of an unexpected size, and
            // are kept as raw bytes.
            f.sections.push_back({tag, std::vector<std::uint8_t>(block.begin(), block.end())});
        }
    }
    return f;
}

// Every byte outside the plain letters, digits, underscore and hyphen becomes an underscore, so a
// course name cannot add folders to the path: "lake/2" becomes "lake_2". A character of several
// bytes gives several underscores.
std::string replay_file_name(const std::string& course, const std::tm& local_time) {
    std::string stem;
    for (char ch : course) {
        const bool keep = (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') || ch == '_' ||
                          ch == '-';
        stem.push_back(keep ? ch : '_');
    }
    if (stem.empty()) stem = "replay";
    char stamp[32];
    // When strftime reports 0 the buffer's content is undefined, so it is made an empty string.
    if (std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local_time) == 0) stamp[0] = 0;
    return stem + "-" + stamp + ".kelvrep";
}

// Returns the path written, or an empty string when the file could not be written. A given path is
// used as it stands; only the default place has its folder made. A run too long to encode leaves
// as the FormatError thrown by encode.
std::string write_replay(const ReplayFile& replay, const std::string& save_dir, const std::string& path) {
    std::string target = path;
    if (target.empty()) {
        const std::string folder = save_dir + "/replays";
        torv::host_make_dir(folder);
        const std::time_t now = std::time(nullptr);
        std::tm local{};
        // Fills a struct of its own rather than the static one that localtime shares between
        // callers.
        localtime_r(&now, &local);
        target = folder + "/" + replay_file_name(replay.course, local);
    }
    // Encoded completely before the target is touched, so a failing encode leaves an existing file
    // alone.
    const std::vector<std::uint8_t> bytes = replay.encode();
    if (!torv::write_host_file(target, bytes)) {
        torv::log_message(torv::LogLevel::Warn, "Drive: cannot write %s", target.c_str());
        return {};
    }
    torv::log_message(torv::LogLevel::Info, "Drive: the replay saved to %s (%zu bytes)", target.c_str(), bytes.size());
    return target;
}

} // namespace kelv::race
