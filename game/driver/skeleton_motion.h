#pragma once

// Mot1 skeleton motions: the node animation of the menus' 3D car and model faces and of the
// race's pit and licence scenes. A file holds motion objects; each has clips of keyed float
// channels, sequences that chain clips over time, and a scene program whose operations build
// node matrices, name nodes and values and describe a camera, each operand a constant or a
// channel.
//
// The shared records are read by game/driver/mot1_file.h, which also holds the race cameras'
// rule; this reader's rule on top: the menus' skeletons are large, so its limits are 64
// objects of 256 clips, 4,096 channels and 65,536 curve words, all charged against the file's
// size, and an object's second count and table are its sequences.
//
// File (little-endian, at least 32 bytes; offsets from the start of the file; a string runs
// to its first zero byte, or to the end of the file, and is empty at or past the end):
//   0 "Mot1"; 16 u32 offset of the object table (16-byte headers); 20 u16 object count (the
//   first 64 are read); 22 u16 name count; 28 u32 offset of the name table (16-byte records).
// Object: u16 clip count (at most 256), u16 sequence count (the first 256 are read), u32
//   clip table (32-byte records), u32 sequence table (32-byte records), u32 scene program.
// Clip: f32 end, f32 loop start, 8 not read, u32 name, u16 channel count (at most 4,096),
//   u16 event count (the first 64 are read), u32 channel table (one u32 channel header offset
//   a channel), u32 event table.
// Event: u32 name, u16 point count, 2 not read, u32 points (f32 time, f32 value), 4 not read.
// Channel header (16 bytes): the u32 at 12 is the offset of the curve block.
// Curve block: u32 word count (2 + 4 x pieces, at most 65,536), 4 not read, f32 start time,
//   f32 start value, then the pieces (f32 control1, control2, time, value).
// Sequence: u16 entry count, 2 not read, u32 entries (32 bytes each), f32 length.
// Entry: u32 clip list (u16 clip numbers), f32 start, f32 offset, f32 duration, u16 clip
//   count, u8 reverse, u8 skip, u8 hold, 3 not read, u32 name (0: none), i32 stage.
// Name record: u32 name, i16 motion, i16 tag, i16 row, 6 not read.
// Scene program: a code byte, then its operands; a mask (u16 for code 11, else a byte) tells
//   for value i whether it is a u16 channel (bit set) or an f32 constant. Codes 0 and 1 end
//   it; 2 push; 3 pop; 4 name the node; 5 translate (3); 6, 7, 8 rotate about x, y, z (1);
//   9 scale (3); 10 view angle (1); 11 eye, target, up (9); 12 to 14 a skipped byte and 4
//   values; 15 a skipped byte and 3 values; 16 a name and 1 value; 17 and 18 a name, a
//   second name (dropped) and 2 or 3 values; 19 rotation by three angles (3). The program
//   ends quietly after 65,536 operations.
//
// Offsets may be shared, so a small file could ask for 256 clips of 4,096 channels of 16,384
// pieces each. Everything a read produces is charged with the bytes it takes in the file;
// more than 16 times the file's size is "Mot1: data out of range".
//
// The readers throw torv::FormatError: "not a Mot1 motion", "Mot1: too many clips",
// "Mot1: too many channels", "Mot1: too many keys", "Mot1: unknown scene operation",
// "Mot1: data out of range", "read past end of buffer". The evaluation never fails.
//
// A parsed motion is immutable and may be evaluated on any thread at once.

#include "engine/render/render_math.h"
#include "game/mdls/bone.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace kelv::race {

inline constexpr std::size_t kMot1HeaderSize = 32;
inline constexpr std::size_t kMot1MaxObjects = 64;
inline constexpr std::size_t kMot1MaxClips = 256;
inline constexpr std::size_t kMot1MaxSequences = 256;
inline constexpr std::size_t kMot1MaxChannels = 4096;
inline constexpr std::size_t kMot1MaxEvents = 64;
inline constexpr std::uint32_t kMot1MaxWords = 65536;
inline constexpr std::size_t kMot1MaxOps = 65536;
// What the parts read may take of the file, counting shared parts each time.
inline constexpr std::uint64_t kMot1ShareFactor = 16;
// palette skips bones whose index lies outside 0 to this.
inline constexpr std::int32_t kMaxBoneIndex = 4096;

struct SkeletonMotion {
    struct Channel {
        struct Piece {
            float control1 = 0.0f;
            float control2 = 0.0f;
            float time = 0.0f;
            float value = 0.0f;
        };
        float start_time = 0.0f;
        float start_value = 0.0f;
        std::vector<Piece> pieces;

        // A cubic Bezier in value over a parameter linear in time, in single precision with
        // fused multiply-adds; the last piece's value after the last key.
        float at(float time) const;
    };

    struct Event {
        std::string name;
        std::vector<std::pair<float, float>> points; // (time, value)
    };

    struct Clip {
        std::string name;
        float end = 0.0f;
        float loop_start = 0.0f;
        std::vector<Channel> channels;
        std::vector<Event> events;
    };

    struct Sequence {
        struct Entry {
            std::vector<std::int32_t> clips;
            float start = 0.0f;
            float offset = 0.0f;
            float duration = 0.0f;
            bool reverse = false;
            std::uint8_t skip = 0;
            bool hold = false;
            std::string name;
            std::int32_t stage = 0;
        };
        std::vector<Entry> entries;
        float length = 0.0f;

        // The last entry whose start is at or before the time, the first entry before the
        // second's start; null without entries.
        const Entry* at(float time) const;
        // The start of the first entry whose stage is at least `stage`; 0 when none.
        float start_of(int stage) const;
        // The sequence time after a step. Entries of at least `stage` play in place (looping,
        // or holding at their end); earlier ones run on and skip as they are marked.
        float advance(float time, float step, int stage) const;
    };

    struct Value {
        float constant = 0.0f;
        std::int32_t channel = -1; // -1: the constant
    };

    struct Op {
        std::uint8_t code = 0;
        std::string name;
        std::vector<Value> values;
    };

    struct Name {
        std::int32_t motion = 0;
        std::int32_t tag = 0;
        std::int32_t row = 0;
    };

    // A blend strictly between 0 and 1 mixes in next_clip; otherwise clip plays alone.
    struct Pose {
        std::int32_t clip = 0;
        std::int32_t next_clip = 0;
        float blend = 0.0f;
        float time = 0.0f;
    };

    struct Camera {
        std::array<float, 3> eye{};
        std::array<float, 3> target{};
        std::array<float, 3> up{};
        float view_angle = 0.0f;
    };

    std::vector<Clip> clips;
    std::vector<Sequence> sequences;
    std::vector<Op> ops;

    static bool is_motion(std::span<const std::uint8_t> file);
    // The first object (at the object table's offset; the count is not consulted).
    static SkeletonMotion parse(std::span<const std::uint8_t> file);
    // The first 64 objects, then the name table into `names` (a later record of a name
    // wins). Nothing is entered when any object fails.
    static std::vector<SkeletonMotion> parse_all(std::span<const std::uint8_t> file,
                                                 std::map<std::string, Name>& names);
    static SkeletonMotion parse_object(std::span<const std::uint8_t> file, std::size_t offset);

    // Time-only evaluation: channel numbers refer to the first clip's channels.
    float at(const Value& value, float time) const;
    float named(const std::string& name, float time, float fallback) const;
    std::map<std::string, torv::render::Mat4> nodes(float time, const torv::render::Mat4& base) const;

    // Pose evaluation: channel numbers refer to the pose's clips.
    Pose pose(int row, float time, float position) const;
    std::map<std::string, torv::render::Mat4> nodes(const Pose& pose, const torv::render::Mat4& base) const;
    // A channel value comes from the pose's clip without blending; a missing clip or channel
    // gives the fallback.
    float named(const std::string& name, const Pose& pose, float fallback) const;
    // True only when both a view angle and an eye, target and up were set; parts the program
    // lacks keep what the caller put there.
    bool camera(const Pose& pose, Camera& camera) const;
    // The sum of the values of the events named `name` passed between two sequence times.
    float events(int row, const std::string& name, float from_time, float to_time, float span) const;

private:
    const Channel* channel_of(std::int32_t clip, std::int32_t channel) const;
    // A constant as it is; a channel of the clip at the time, 0 when either is missing.
    float clip_value(std::int32_t clip, const Value& value, float time) const;
    float window_sum(const Sequence::Entry& entry, const std::string& name, float low, float high) const;
};

// The skinning matrices of a skeleton: node matrix x bone matrix at each bone's index, the
// identity where no node moves a bone. Bones whose index is negative or past kMaxBoneIndex
// are skipped.
std::vector<torv::render::Mat4> palette(const std::vector<kelv::mdls::Bone>& bones,
                                        const std::map<std::string, torv::render::Mat4>& nodes);

} // namespace kelv::race
