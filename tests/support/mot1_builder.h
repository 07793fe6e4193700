#pragma once

// Mot1 skeleton motions and LMOV model streams built in code. The Mot1 writer lays out each
// object's tables, then its clips (name, events, channels), its sequences and its program,
// then the name table, and keeps the offsets of the parts so tests can damage single fields.
// Plain code without GoogleTest: the benchmarks compile it in.

#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace kelv::test {

struct Mot1Value {
    float constant = 0.0f;
    std::int32_t channel = -1; // -1: the constant
};
inline Mot1Value mot1_constant(float value) { return {value, -1}; }
inline Mot1Value mot1_channel(std::int32_t channel) { return {0.0f, channel}; }

// A scene program, one operation at a time, each laid out as its code asks (mask, skipped
// byte, names); the values are written as given, however many there are.
class Mot1Program {
public:
    Mot1Program& op(std::uint8_t code, const std::vector<Mot1Value>& values = {}, const std::string& name = {},
                    const std::string& second_name = "second");
    Mot1Program& push() { return op(2); }
    Mot1Program& pop() { return op(3); }
    Mot1Program& node(const std::string& name) { return op(4, {}, name); }
    Mot1Program& raw(const std::vector<std::uint8_t>& bytes);
    // A stage light operation (12 to 15): the light's number byte, a flags byte, the values.
    Mot1Program& light(std::uint8_t code, std::uint8_t number, const std::vector<Mot1Value>& values);
    // The end code (0 or 1).
    std::vector<std::uint8_t> end(std::uint8_t code = 0) const;
    const std::vector<std::uint8_t>& bytes() const { return bytes_; }

private:
    std::vector<std::uint8_t> bytes_;
};

struct Mot1Piece {
    float control1 = 0.0f;
    float control2 = 0.0f;
    float time = 0.0f;
    float value = 0.0f;
};

struct Mot1Channel {
    float start_time = 0.0f;
    float start_value = 0.0f;
    std::vector<Mot1Piece> pieces;
    std::int64_t words = -1; // stored word count; -1: 2 + 4 x pieces
};

struct Mot1Event {
    std::string name;
    std::vector<std::pair<float, float>> points;
};

struct Mot1Clip {
    std::string name;
    float end = 0.0f;
    float loop_start = 0.0f;
    std::vector<Mot1Channel> channels;
    std::vector<Mot1Event> events;
};

struct Mot1Entry {
    std::vector<std::uint16_t> clips;
    float start = 0.0f;
    float offset = 0.0f;
    float duration = 0.0f;
    bool reverse = false;
    std::uint8_t skip = 0;
    bool hold = false;
    std::string name; // empty: name offset 0
    std::int32_t stage = 0;
};

struct Mot1Sequence {
    std::vector<Mot1Entry> entries;
    float length = 0.0f;
};

struct Mot1Object {
    std::vector<Mot1Clip> clips;
    std::vector<Mot1Sequence> sequences;
    std::vector<std::uint8_t> program{0};
};

struct Mot1NameRecord {
    std::string name;
    std::int16_t motion = 0;
    std::int16_t tag = 0;
    std::int16_t row = 0;
};

struct Mot1File {
    struct Object {
        std::uint32_t header = 0;
        std::uint32_t clip_table = 0;
        std::uint32_t sequence_table = 0;
        std::uint32_t program = 0;
        std::vector<std::uint32_t> curves;  // every curve block, clip by clip
        std::vector<std::uint32_t> entries; // every entry record, sequence by sequence
    };
    std::vector<std::uint8_t> bytes;
    std::uint32_t object_table = 0;
    std::uint32_t name_table = 0;
    std::vector<Object> objects;
};

Mot1File mot1_file(const std::vector<Mot1Object>& objects, const std::vector<Mot1NameRecord>& names = {});

struct LmovStream {
    std::array<float, 40> header{}; // light 1 in words 0 to 19, light 2 in 20 to 39
    std::vector<std::array<float, 9>> frames;
    std::uint32_t version = 2;
};

// The header, then the frames from byte 192, 48 bytes each (the last 12 bytes filled with
// 0xEE, which the reader must not take).
std::vector<std::uint8_t> lmov_stream(const LmovStream& stream);

} // namespace kelv::test
