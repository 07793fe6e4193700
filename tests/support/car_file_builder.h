#pragma once

// CAR4 car files, MDLS model-set stand-ins and Pat0 paint blocks built byte by byte.

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace kelv::test {

// A model set of `size` bytes ("MDLS", its size at 16), the rest filled with `fill`.
std::string model_set(std::uint32_t size, char fill = 'm');

struct Patch {
    std::uint32_t target;
    std::string bytes;
};
// A paint block: paint p is paints[p]; every paint needs the same number of patches.
std::string paint_block(const std::vector<std::vector<Patch>>& paints);

// A car file: the 64-byte header with the given offsets (by header slot 0..9: info, extra1,
// body, paint, wheel, extra2, extra3, front_tire, rear_tire, driver), then `tail` from byte 64.
std::string car_file(const std::map<int, std::uint32_t>& offsets, const std::string& tail);

// One record of a car lamp block, field by field.
struct LampFields {
    std::array<float, 3> axis{};
    std::array<float, 3> direction{};
    std::array<float, 3> halo_point{};
    float size_a = 0;
    float size_b = 0;
    std::array<float, 3> position{};
    std::array<float, 3> tint{};
    std::int32_t facing_power = 0;
    std::uint8_t level_byte = 0; // byte 104; bit 0 is the lamp's level switch
};
// One list of a lamp block: its records, written one after another; count and offset, when
// given, replace the true ones in the list's header pair.
struct LampList {
    std::vector<LampFields> records;
    std::optional<std::uint32_t> count;
    std::optional<std::uint32_t> offset;
};
// A car lamp block: an 88-byte header (the pairs at 64, 72, 80), then the three lists' records
// of 128 bytes in list order, then `tail` more bytes. Unread bytes (of the header and each
// record) hold 0xA5, so a reader that takes a field from the wrong place sees it.
std::vector<std::uint8_t> car_lamp_block(const std::array<LampList, 3>& lists, std::size_t tail = 0);
// A record with every field distinct, numbered by `n`.
LampFields sample_lamp(int n);
// One camera mount as the file stores it (y and z as written, the reader negates them).
struct MountEntry {
    float x = 0, y = 0, z = 0, pitch = 0, yaw = 0, roll = 0, focal = 0;
    std::uint32_t flags = 0;
};
// A car file whose information block (at 64, 72 bytes) names `count` mounts (the entries'
// number unless given) at a table laid right after the block (at 136).
std::string car_file_with_mounts(const std::vector<MountEntry>& mounts, std::uint32_t count = 0xFFFFFFFF);

} // namespace kelv::test

namespace kelv::test {

// A model set whose `models` models each draw one box from lo to hi (6 strips of 4 vertices, 12
// triangles) in one colour (shape 0; the program {4, 0, 0} unless given); one object with one
// level. Script code, when given, comes last with `registers` float registers.
std::vector<std::uint8_t> box_model_set(std::array<float, 3> lo, std::array<float, 3> hi,
                                        std::array<std::uint8_t, 4> colour = {160, 160, 160, 128}, int models = 1,
                                        const std::vector<std::uint8_t>& program = {},
                                        const std::vector<std::uint8_t>& script = {}, std::uint16_t registers = 0);
// A model set whose `models` models each draw the box from lo to hi (as box_model_set, its
// vertex colours full) textured with texture 0 of the Tex1 set `texture_set`, which the set's
// one texture list holds.
std::vector<std::uint8_t> textured_box_model_set(std::array<float, 3> lo, std::array<float, 3> hi,
                                                 const std::vector<std::uint8_t>& texture_set, int models = 1);
// The parts of a car file, laid one after another at 16-byte boundaries from byte 64; an empty
// part's offset is 0.
struct CarParts {
    std::vector<std::uint8_t> info, body, paint, wheel, front_tire, rear_tire, driver;
};
std::vector<std::uint8_t> car_of(const CarParts& parts);
// A car whose body is a box of a car's size (2 m wide, 1.2 m high, 4.4 m long, its underside at
// y = 0) and whose wheel set holds four box wheels of one rim radius.
std::vector<std::uint8_t> box_car();
// The box car with a body model set of four models: models 1 to 3 give its shadow sources.
std::vector<std::uint8_t> shadowed_box_car();
// The box car with a red lamp slab across its tail (z -2.3 to -2.2, the end the body matrix
// turns to +z) that only its lit body draws: the body's program switches the slab on callback
// `key` (0 the lamp band, 7 the lit flag).
std::vector<std::uint8_t> lamp_box_car(std::uint8_t key = 0);

} // namespace kelv::test

namespace kelv::test {

// A model set whose model 0 runs `program` over shape 0: `packets` packets, each one strip of 64
// vertices (62 triangles) over a folded sheet 2 m wide and 4 m long; script code as in
// box_model_set.
std::vector<std::uint8_t> sheet_model_set(std::uint32_t packets, const std::vector<std::uint8_t>& program,
                                          const std::vector<std::uint8_t>& script = {}, std::uint16_t registers = 0);

} // namespace kelv::test

namespace kelv::test {

// A draw program: `before`, then a level switch (command 7, centre 0, size 10) of `branches`
// branches that all draw shape 0, then the end.
std::vector<std::uint8_t> level_switch_program(std::uint8_t branches, const std::vector<std::uint8_t>& before = {});

} // namespace kelv::test

namespace kelv::test {

// A draw program: `before`, then a level switch (command 7; centre x, y, z and size in `words`)
// whose branch b runs branches[b], the branches laid one after another in order.
std::vector<std::uint8_t> level_switch_program(const std::vector<std::vector<std::uint8_t>>& branches,
                                               std::array<float, 4> words,
                                               const std::vector<std::uint8_t>& before = {});

} // namespace kelv::test

namespace kelv::test {

// One driving position's parts block as the cockpit reader takes it, each float as its raw
// pattern at its offset (wheel centre 0, column 12, wheel radius 24, feet 28 and 40, seat 52,
// lever angle 64, lever 76, lever axis 88, grip radius 100, wheel style 106, grip 108,
// shifter radius 120, shifter 124, the second position's seat 196); 256 bytes, the rest 0.
struct CockpitFields {
    std::array<std::uint32_t, 3> wheel_centre{}, column{}, left_foot{}, right_foot{}, seat{}, lever{}, lever_axis{},
        lever_grip{}, shifter{}, alternate_seat{};
    std::uint32_t wheel_radius = 0, lever_angle = 0, lever_grip_radius = 0, shifter_radius = 0;
    std::uint16_t wheel_style = 0;
};
std::vector<std::uint8_t> cockpit_parts_block(const CockpitFields& fields);
// An ordinary driver's cockpit with every field a distinct float (the alternate seat zero).
CockpitFields sample_cockpit();
// An info block for car_of, which lays it at 64: 96 bytes with the figure at 2, the second
// position flag at 3 and, named at 80, the parts block of `fields` right after it.
std::vector<std::uint8_t> cockpit_info_block(std::uint8_t figure, bool second, const CockpitFields& fields);

} // namespace kelv::test
