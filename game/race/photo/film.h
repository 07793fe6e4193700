#pragma once

// A photo film: a frozen race moment kept so that its picture can be developed again in a
// race rebuilt from it. The encoded form is a little-endian tree of tagged chunks: a tag of
// four ASCII characters, a 32-bit length counting the whole chunk with its eight head bytes,
// then the payload, in which chunks nest.
//
//   PMDI  u8 photo mode
//   FILM  74 bytes: the picture header (see kFilmPayload and film.cpp's table)
//   RHDR  u8 2, course, sequence, u8 car count, per car label, variation, u8 paint,
//         u32 frame count (below 3), optional ENVP, one CDTL per car
//   SFRM  per frame: PCAM (u8 1, 17 camera floats), per car a CARD holding CPRM (u8 0, the
//         361-byte Params) and optional DRVR, NAVI, SMOK; then optional GDGT and PTCL
//
// decode answers nothing for bytes that hold no film: no FILM, RHDR or PCAM where one must be,
// a short FILM, RHDR, PCAM or CPRM, a frame count of 3 or more, a CARD without CPRM, or no
// frame at all. A chunk whose length is below 8 or passes its parent is absent; short optional
// payloads are kept as they are; bytes after the last frame are ignored. Nothing is allocated
// beyond the bytes' size: every list grows by chunks actually present.
//
// Threads: a film is a plain value; encode and decode are pure.

#include "engine/render/render_math.h"

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kelv::photo::film {

using V3 = std::array<float, 3>;

struct FilmCar {
    std::string label;
    std::string variation;
    std::int32_t color = 0; // one byte in the file
    std::array<std::string, 4> details{"", "", "default", "default"};
    std::uint8_t detail_flag = 0;
};

// One frame's camera, course coordinates.
struct Camera {
    torv::render::Vec3 position;
    torv::render::Vec3 target;
    torv::render::Vec3 up{0, 1, 0};
    float fov = 60.0f;           // degrees
    float aspect = 0.75f;        // height over width
    float focal_length = 0.1f;   // metres
    float focus_distance = 5000.0f;
    float f_number = 2.8f;
    float shutter = 0.008f;      // seconds
    float exposure = 0.0f;       // EV
    float white_balance = 5500.0f;
};

// One wheel of a car parameter record; angles in degrees.
// Thirteen floats on disk in this order; the spare ones are zero as the game writes them and
// kept as read.
struct WheelParams {
    float spin = 0;
    float steer = 0;
    float spare_turn = 0;
    V3 offset{}; // the centre from the base along right, up and backward
    std::array<float, 3> spare{};
    float spin_back = 0;
    float spin_step = 0; // degrees a frame
    std::array<float, 2> spare_spin{};
};

// A car's pose in a frame (the CPRM record); angles are pitch, yaw, roll in degrees.
struct Params {
    V3 angles{};
    V3 position{};
    V3 velocity{};
    V3 body_angles{};
    V3 base{}; // the ground point under the body
    float spare_a = 0.0f;
    float spare_b = 0.02f;
    std::uint8_t state_flag = 0;
    std::array<std::uint32_t, 4> spare_words{};
    std::array<WheelParams, 4> wheels{};
    std::array<float, 4> spare_levels{-1.0f, -1.0f, -1.0f, -1.0f};
    float engine = 0;
    std::array<float, 12> spare_tail{};
};

struct CarFrame {
    Params params;
    std::optional<std::vector<std::uint8_t>> driver;
    std::optional<std::vector<std::uint8_t>> navigator;
    std::optional<std::vector<std::uint8_t>> smoke;
};

struct Frame {
    Camera camera;
    std::vector<CarFrame> cars; // in the order of Film::cars
    std::optional<std::vector<std::uint8_t>> gadgets;
    std::optional<std::vector<std::uint8_t>> particles;
};

// The focus block's second 32-bit word when the six focus values follow.
inline constexpr std::uint32_t kFocusKind = 3;
// A film holds at most this many frames.
inline constexpr std::uint32_t kMaxFrames = 2;
// Payload sizes after their version byte.
inline constexpr std::size_t kFilmPayload = 74;
inline constexpr std::size_t kParamsBytes = 361;

struct Film {
    bool photo_mode = true;
    std::uint8_t version = 2; // written as 2, not read
    std::uint16_t width = 640;
    std::uint16_t height = 480;
    std::uint8_t scale_x = 2;
    std::uint8_t scale_y = 2;
    float aspect = 1.3333334f;
    bool portrait = false;
    std::uint8_t samples = 32;
    bool option_flag = true;
    float motion_blur = 0.0f;
    std::int32_t filter = 0;
    float spare_level = 0.0f;
    float saturation = 1.0f;
    float exposure = 0.0f;
    float white_balance = 5500.0f;
    std::uint32_t spare_word = 0;
    // Words 1 and kFocusKind, then six values, little-endian; all zero without a focus record.
    std::array<std::uint8_t, 32> focus_block{};
    std::string course;
    std::string sequence = "photo_drive";
    std::vector<FilmCar> cars; // grid order, the player's first; at most 255 are written
    std::optional<std::vector<std::uint8_t>> environment;
    std::vector<Frame> frames;

    std::vector<std::uint8_t> encode() const;
    // The film in the bytes, or nothing when they do not hold one.
    static std::optional<Film> decode(std::span<const std::uint8_t> bytes);
};

// A growing little-endian byte vector with a stack of open chunks.
struct Writer {
    std::vector<std::uint8_t> bytes;
    std::vector<std::size_t> open_chunks;

    void u8_(std::uint8_t v) { bytes.push_back(v); }
    void u16_(std::uint16_t v);
    void u32_(std::uint32_t v);
    void f32_(float v);
    void vec(const V3& v);
    void vec(const torv::render::Vec3& v);
    // The text's bytes without its zero bytes, then one zero byte.
    void text(std::string_view s);
    void raw(std::span<const std::uint8_t> b) { bytes.insert(bytes.end(), b.begin(), b.end()); }
    void open(std::string_view tag);
    // Writes the last open chunk's length; nothing when none is open.
    void close();
};

// A bounded view of a film's bytes. Reads past the end give 0 and clear `ok` without moving.
class Reader {
public:
    explicit Reader(std::span<const std::uint8_t> bytes) : bytes_(bytes), end_(bytes.size()) {}

    bool ok() const { return ok_; }
    std::uint8_t u8_();
    std::uint16_t u16_();
    std::uint32_t u32_();
    float f32_();
    V3 vec();
    // Bytes up to a zero byte (consumed) or the end (ok cleared); nothing once ok is false.
    std::string text();
    void bytes(std::uint8_t* out, std::size_t count);
    // The tag at the position when eight bytes remain, else empty.
    std::string next_tag() const;
    // A reader over the payload of a chunk with this tag at the position, moving past it.
    std::optional<Reader> chunk(std::string_view tag);
    struct Raw {
        std::string tag;
        std::vector<std::uint8_t> payload;
    };
    std::optional<Raw> raw_chunk();

private:
    Reader(std::span<const std::uint8_t> bytes, std::size_t pos, std::size_t end)
        : bytes_(bytes), pos_(pos), end_(end) {}
    // The chunk's length at the position when it fits this reader, else 0.
    std::uint32_t chunk_length() const;
    // The little-endian value at the position, moving past the bytes read.
    template <typename T>
    T le();

    std::span<const std::uint8_t> bytes_;
    std::size_t pos_ = 0;
    std::size_t end_ = 0;
    bool ok_ = true;
};

// The second word of the block (kFocusKind when focus values follow) and the six values.
std::uint32_t focus_kind(const std::array<std::uint8_t, 32>& block);
std::array<std::uint32_t, 6> focus_values(const std::array<std::uint8_t, 32>& block);

} // namespace kelv::photo::film
