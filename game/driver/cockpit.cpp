/*
 * Reads the driver's surroundings out of a car file, either as two summary bytes or as the full
 * geometry of one driving position. Both readers find the info block through info_of, which
 * refuses a file too short for the bytes the caller needs. The full reader first takes everything
 * from the parts block, then overwrites or shifts some of it depending on the figure number and
 * the position asked for. Nothing is kept between calls.
 */
#include "game/driver/cockpit.h"

#include "engine/base/bytes.h"
#include "engine/base/error.h"
#include "game/car/car_file.h"

namespace kelv::race {

namespace {

constexpr const char* kNoInfo = "car file without an info block";
constexpr const char* kNoParts = "car file without a parts block";
constexpr std::uint64_t kInfoBytes = 88;
constexpr std::uint64_t kPartsBytes = 256;

// The info block's offset, with `need` bytes of it inside the file.
std::uint64_t info_of(std::span<const std::uint8_t> file, std::uint64_t need) {
    const std::uint64_t info = car::CarFile::parse(file).info;
    if (info == 0 || file.size() < info + need) throw torv::FormatError(kNoInfo);
    return info;
}

} // namespace

CockpitBytes read_cockpit_bytes(std::span<const std::uint8_t> file) {
    // Four bytes are enough for the two read here, so a file cut off later in its info block
    // passes this reader but is refused by read_posture_cockpit, which needs all 88.
    const std::uint64_t info = info_of(file, 4);
    const torv::ByteView v(file);
    CockpitBytes out;
    out.kind = v.u8(info + 2);
    out.two_seats = v.u8(info + 3) != 0;
    return out;
}

namespace posture {

namespace {

V3 v3(std::uint32_t x, std::uint32_t y, std::uint32_t z) { return {x, y, z}; }
V3 mirrored(V3 v) { return {-v.x, v.y, v.z}; }

// The fixed cockpits, as the console holds them.
constexpr std::uint32_t kColumnY = 0x3E7CC575u, kColumnZ = 0x3F7813FDu;
// The pattern of 0.19.
constexpr std::uint32_t kWheelRadius = 0x3E428F5Cu;
// About -0.221, which puts the lever on the figure's left.
constexpr std::uint32_t kLeverX = 0xBE624DD2u;

// Takes no position flag: both positions of this figure get the same geometry. The lever axis,
// lever grip radius and shifter keep what the file gave.
void figure_10(Cockpit& c) {
    c.seat = v3(0, 0x3EC00000u, 0x3DCCCCCCu);
    c.left_foot = v3(0xBE666666u, 0x3E4FDF3Bu, 0x3E947AE1u);
    c.right_foot = v3(0x3E666666u, 0x3E4FDF3Bu, 0x3E947AE1u);
    c.wheel_centre = v3(0, 0x3F86872Bu, 0xBF50624Du);
    // About (0, 0.247, 0.969), already of unit length, so it needs no normalising.
    c.column = v3(0, kColumnY, kColumnZ);
    c.wheel_radius = kWheelRadius;
    c.lever_grip = c.lever = v3(kLeverX, 0x3F0D0E56u, 0xBF50624Du);
    c.lever_angle = 0x3F8A7068u;
    c.fixed_grips = true;
}

void figure_15(Cockpit& c, bool second) {
    // Chooses between the two positions' patterns; the first argument belongs to the first
    // position.
    auto pick = [second](std::uint32_t first, std::uint32_t other) { return F{second ? other : first}; };
    c.seat = {0u, pick(0x3E8FDF3Bu, 0x3E808312u), pick(0x3E947AE1u, 0xBEFEF9DBu)};
    const F foot_x = pick(0x3D916872u, 0x3E1CAC08u), foot_y = pick(0x3CBC6A7Eu, 0xBD03126Eu),
            foot_z = pick(0xBFA0E560u, 0xBF056041u);
    // The feet differ only in the sign of x, as do the grips and their directions below.
    c.left_foot = {-foot_x, foot_y, foot_z};
    c.right_foot = {foot_x, foot_y, foot_z};
    const F wheel_y = pick(0x3F0D0E56u, 0x3F0B020Cu), wheel_z = pick(0xBF50624Du, 0xBCC49BA5u);
    c.wheel_centre = {0u, wheel_y, wheel_z};
    c.column = v3(0, kColumnY, kColumnZ);
    c.wheel_radius = kWheelRadius;
    c.lever_grip = c.lever = {kLeverX, wheel_y, wheel_z};
    c.lever_angle = pick(0xBE78D4FDu, 0xBEBC6A7Eu);
    c.lever_grip_radius = c.shifter_radius = 0x3DF86C22u;
    c.left_grip = {pick(0xBE62EB1Au, 0xBE52F1A9u), pick(0x3EE075F5u, 0x3EFC28F4u), pick(0xBF5E31F6u, 0xBCBC6A7Eu)};
    c.right_grip = mirrored(c.left_grip);
    c.left_grip_dir = {pick(0xBEB54B6Au, 0xBE822467u), pick(0xBF6A89B9u, 0xBF6CFF97u), pick(0x3E404AB6u, 0xBE8F4C2Bu)};
    c.right_grip_dir = mirrored(c.left_grip_dir);
    c.fixed_grips = true;
    c.fixed_lever = true;
}

} // namespace

V3 read_v(std::span<const std::uint8_t> bytes, std::uint64_t offset) {
    const torv::ByteView v(bytes);
    // One check covers all three words before any is read.
    v.need(offset, 12);
    return {v.u32(offset), v.u32(offset + 4), v.u32(offset + 8)};
}

Cockpit read_posture_cockpit(std::span<const std::uint8_t> file, bool second) {
    const std::uint64_t info = info_of(file, kInfoBytes);
    const torv::ByteView v(file);
    const std::uint64_t parts = v.u32(info + 80);
    if (parts == 0 || file.size() < parts + kPartsBytes) throw torv::FormatError(kNoParts);

    Cockpit c;
    c.position = second ? 1 : 0;
    c.kind = v.u8(info + 2);
    c.wheel_centre = read_v(file, parts + 0);
    c.column = read_v(file, parts + 12);
    c.wheel_radius = v.u32(parts + 24);
    c.left_foot = read_v(file, parts + 28);
    c.right_foot = read_v(file, parts + 40);
    c.seat = read_v(file, parts + 52);
    c.lever_angle = v.u32(parts + 64);
    c.lever = read_v(file, parts + 76);
    c.lever_axis = read_v(file, parts + 88);
    c.lever_grip_radius = v.u32(parts + 100);
    c.lever_grip = read_v(file, parts + 108);
    c.shifter_radius = v.u32(parts + 120);
    c.shifter = read_v(file, parts + 124);

    // This must follow the reads above: the fixed figures replace only some fields, and the rest
    // stay as the file has them. It also means a fixed figure still needs a complete parts block.
    if (c.kind == 15) {
        figure_15(c, second);
    } else if (c.kind == 10) {
        figure_10(c);
    } else if (second) {
        const V3 alternate = read_v(file, parts + 196);
        const bool zero = alternate.x == F{} && alternate.y == F{} && alternate.z == F{};
        // Mirroring is expressed as a shift too: a seat at x = 0.4 gives -0.8 and lands at -0.4,
        // with y and z unchanged. The wheel and feet move by the same amount, so their distances
        // to the seat hold; column direction, lever and shifter stay put.
        const V3 shift = zero ? V3{-(c.seat.x + c.seat.x), 0u, 0u} : alternate - c.seat;
        c.wheel_centre = c.wheel_centre + shift;
        c.left_foot = c.left_foot + shift;
        c.right_foot = c.right_foot + shift;
        c.seat = c.seat + shift;
    }

    c.wheel_style = v.u16(parts + 106);
    // The figure number wins over the wheel style. For other figures, style 4 gives 4, while style
    // 7 leaves the default 0.
    if (c.kind == 10) c.posture_kind = 1;
    else if (c.kind == 15) c.posture_kind = 2;
    else if (c.wheel_style >= 3 && c.wheel_style <= 5) c.posture_kind = c.wheel_style;
    return c;
}

int figure_class(std::uint8_t kind) {
    if (kind == 0) return 0;
    if (kind == 16 || kind == 17) return 2;
    if (kind == 32 || kind == 33) return 1;
    return 3;
}

} // namespace posture
} // namespace kelv::race
