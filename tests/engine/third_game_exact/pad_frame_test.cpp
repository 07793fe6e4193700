// Controller readings into third-game pad frames for every controller type, and the frame's
// 16-byte raw form.

#include "engine/third_game_exact/pad_frame.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace {

using namespace torv::sim::exact;

// A stick curve that is not the identity, so a missed lookup shows: curve[i] = 255 - i.
ProgramData curve_program() {
    // Starts from synthetic data and overwrites all 256 curve entries, so the tests depend on no
    // real program's table.
    auto p = ProgramData::synthetic(torv::sim::Program::ntsc_u);
    for (int i = 0; i < 256; ++i) p.poke(ProgramData::Table::stick_curve, static_cast<std::uint32_t>(i), static_cast<std::uint8_t>(255 - i));
    return p;
}

// Built once on first use and shared by all tests, hence const; a test that needs other tables
// changes a copy.
const ProgramData& program() {
    static const ProgramData p = curve_program();
    return p;
}

PadReading pad(std::uint8_t type, std::uint16_t buttons = 0) {
    PadReading r;
    r.type = type;
    r.buttons = buttons;
    return r;
}

// type_a_channels fills in both channel sets, so a caller only has to set raw bytes: 10 Cross, 11
// Square, 8 Triangle, 9 Circle, and 5 and 4 for pressure to the left and right.
PadReading pressure_pad(std::uint16_t buttons = 0) {
    PadReading r = pad(8, buttons);
    type_a_channels(r);
    return r;
}

// Names raw byte 0 as the steering channel, so `stick` goes through the curve: 40 reads curve[40]
// = 215.
PadReading analog(std::uint8_t stick, std::uint16_t buttons = 0) {
    PadReading r = pad(5, buttons);
    r.set_a.steer = 0;
    r.raw[0] = stick;
    return r;
}

// Takes the reading by value and returns the changed copy, so calls can be nested to set several
// bytes.
PadReading with_raw(PadReading r, int index, std::uint8_t value) {
    r.raw[static_cast<std::size_t>(index)] = value;
    return r;
}

// Type 6 is no pad by itself, so what appears in the frame comes from the wheel and its buttons.
// The pedals run backwards: 255 is released and 0 is fully pressed.
PadReading wheel(std::uint16_t angle, std::uint8_t accel = 255, std::uint8_t brake = 255, std::uint16_t buttons = 0) {
    PadReading r = pad(6, buttons);
    r.wheel = 2;
    r.wheel_angle = angle;
    r.wheel_accel = accel;
    r.wheel_brake = brake;
    return r;
}

// Mind the order of the arguments: Triangle comes before Circle, and shift is last although it is
// the third field set.
ThirdPadFrame frame(std::uint8_t present, std::uint8_t kind, std::int16_t steer, std::uint16_t cross = 0, std::uint16_t square = 0,
                    std::uint16_t triangle = 0, std::uint16_t circle = 0, std::uint8_t shift = 0) {
    ThirdPadFrame f;
    f.present = present;
    f.steer_kind = kind;
    f.shift = shift;
    f.steer = steer;
    f.cross = cross;
    f.square = square;
    f.triangle = triangle;
    f.circle = circle;
    return f;
}

// std::to_string prints the byte fields as numbers, where streaming a uint8_t would print a
// character.
std::string show(const ThirdPadFrame& f) {
    return "present " + std::to_string(f.present) + " kind " + std::to_string(f.steer_kind) + " shift " +
           std::to_string(f.shift) + " steer " + std::to_string(f.steer) + " cross " + std::to_string(f.cross) + " square " +
           std::to_string(f.square) + " triangle " + std::to_string(f.triangle) + " circle " + std::to_string(f.circle);
}

struct ReadCase {
    const char* name;
    PadReading reading;
    ThirdPadFrame expected;
};

// Holds every button and gives every channel a strong value, so an empty frame proves that the
// whole pad was ignored and not that it was idle.
PadReading all_held(std::uint8_t type) {
    PadReading r = pad(type, 0xFFFF);
    // The order is steering, Cross, Square, Triangle, Circle, shift up, shift down.
    r.set_a = ChannelSet{0, 10, 11, 8, 9, 15, 14};
    r.raw.fill(200);
    return r;
}

// Replaces set A alone. Types 5 and 7 take their channels from it, while a pressure pad takes its
// pedals from set B.
PadReading channels(PadReading r, ChannelSet a) {
    r.set_a = a;
    return r;
}

TEST(ThirdPadRead, ReadingsGiveTheirFrames) {
    constexpr std::uint16_t no = kNoChannel;
    // A stick steers by 4096 - 32 * curve. A pressure is raw * 200 / divisor in whole numbers,
    // capped at 256 and then times 16: raw 10 with divisor 35 gives 57, so 912. Pressure steering
    // uses divisor 60 and subtracts right from left: 76 gives 253 and 77 reaches the cap. Kinds
    // are 0 digital, 2 stick, 3 pressure and 4 wheel.
    const ReadCase cases[] = {
        {"no pad type without a wheel", all_held(6), {}},
        {"type 0 without a wheel", all_held(0), {}},
        {"wheel byte 4 is no wheel", [] { auto r = all_held(6); r.wheel = 4; r.wheel_accel = 0; return r; }(), {}},
        {"digital left and right: left wins", pad(4, kPadLeft | kPadRight), frame(0, 0, 2)},
        {"digital right", pad(4, kPadRight), frame(0, 0, -2)},
        {"digital Cross is a press, not analog", pad(4, kPadCross), frame(0, 0, 0, 1)},
        {"digital four buttons", pad(4, kPadCross | kPadSquare | kPadCircle | kPadTriangle), frame(0, 0, 0, 1, 1, 1, 1)},
        {"digital shift up", pad(4, kPadShiftUp), frame(0, 0, 0, 0, 0, 0, 0, 1)},
        {"digital shift down wins over up", pad(4, kPadShiftUp | kPadShiftDown), frame(0, 0, 0, 0, 0, 0, 0, 255)},
        {"digital ignores its stick", with_raw(channels(pad(4), ChannelSet{0}), 0, 0), frame(0, 0, 0)},
        {"analog left ignores the stick", analog(0, kPadLeft), frame(0, 0, 2)},
        {"analog right ignores the stick", analog(0, kPadRight), frame(0, 0, -2)},
        // curve[40] = 215: 4096 - 32 * 215
        {"analog stick through the curve", analog(40), frame(1, 2, -2784)},
        {"analog stick at curve 255", analog(0), frame(1, 2, -4064)},
        {"analog stick at curve 0", analog(255), frame(1, 2, 4096)},
        {"type 7 reads like 5", [] { auto r = analog(200); r.type = 7; return r; }(), frame(1, 2, 4096 - 32 * 55)},
        {"analog stick code above 15 gives no steering", channels(analog(40), ChannelSet{16}), frame(0, 0, 0)},
        {"analog stick on a pressure index reads the curve", with_raw(channels(pad(5), ChannelSet{4}), 4, 10),
         frame(1, 2, 4096 - 32 * 245)},
        // divisor 100 in set A: 2 * 10 = 20 -> 320
        {"analog pressure Cross in set A", with_raw(channels(pad(5), ChannelSet{no, 10}), 10, 10), frame(2, 0, 0, 320)},
        {"analog pressure all four at the cap",
         [] { auto r = channels(pad(5), ChannelSet{no, 10, 11, 8, 9}); r.raw.fill(150); return r; }(),
         frame(0x1E, 0, 0, 4096, 4096, 4096, 4096)},
        {"analog pressure over a digital press sets the bit", with_raw(channels(pad(5, kPadCross), ChannelSet{no, 10}), 10, 50),
         frame(2, 0, 0, 1600)},
        // index 0x20 reads 0 but the channel is there
        {"pressure code past the raw bytes reads 0", channels(pad(5), ChannelSet{no, 0x20}), frame(2, 0, 0, 0)},
        {"pressure pad left 60 right 0", with_raw(pressure_pad(), 5, 60), frame(0x1F, 3, 3200)},
        {"pressure pad right 60 steers right", with_raw(pressure_pad(), 4, 60), frame(0x1F, 3, -3200)},
        {"pressure pad left 77 reaches the cap", with_raw(pressure_pad(), 5, 77), frame(0x1F, 3, 4096)},
        {"pressure pad left 76 below it", with_raw(pressure_pad(), 5, 76), frame(0x1F, 3, 253 * 16)},
        {"pressure pad left 255", with_raw(pressure_pad(), 5, 255), frame(0x1F, 3, 4096)},
        {"pressure pad both full cancel to the stick", with_raw(with_raw(with_raw(pressure_pad(), 5, 255), 4, 255), 2, 100),
         frame(0x1F, 2, 4096 - 32 * 155)},
        {"pressure pad equal pressures fall back to the stick", with_raw(with_raw(with_raw(pressure_pad(), 5, 30), 4, 30), 2, 10),
         frame(0x1F, 2, 4096 - 32 * 245)},
        {"pressure pad without pressure reads the stick", with_raw(pressure_pad(), 2, 128), frame(0x1F, 2, 4096 - 32 * 127)},
        {"pressure pad digital left does not steer", with_raw(pressure_pad(kPadLeft | kPadRight), 2, 255), frame(0x1F, 2, 4096)},
        {"pressure pad Circle 128 with divisor 20", with_raw(with_raw(pressure_pad(), 9, 128), 2, 255), frame(0x1F, 2, 4096, 0, 0, 0, 4096)},
        {"pressure pad Circle 10 with divisor 20", with_raw(with_raw(pressure_pad(), 9, 10), 2, 255), frame(0x1F, 2, 4096, 0, 0, 0, 1600)},
        {"pressure pad Cross 10 with divisor 35", with_raw(with_raw(pressure_pad(), 10, 10), 2, 255), frame(0x1F, 2, 4096, 912)},
        {"pressure pad Square 10 with divisor 65", with_raw(with_raw(pressure_pad(), 11, 10), 2, 255), frame(0x1F, 2, 4096, 0, 480)},
        {"pressure pad Triangle 30 with divisor 35", with_raw(with_raw(pressure_pad(), 8, 30), 2, 255), frame(0x1F, 2, 4096, 0, 0, 2736)},
        {"pressure pad channels override digital presses", with_raw(with_raw(pressure_pad(kPadCross | kPadCircle), 10, 1), 2, 255),
         frame(0x1F, 2, 4096, 80, 0, 0, 0)},
        {"pressure pad shift comes from the buttons", with_raw(with_raw(with_raw(pressure_pad(kPadShiftDown), 14, 0), 15, 255), 2, 255),
         frame(0x1F, 2, 4096, 0, 0, 0, 0, 255)},
    };
    for (const auto& c : cases) EXPECT_EQ(pad_read(c.reading, program()), c.expected) << c.name << ": " << show(pad_read(c.reading, program()));
}

TEST(ThirdPadRead, ShiftChannels) {
    struct Case {
        const char* name;
        std::uint16_t up, down;
        std::uint8_t up_raw, down_raw;
        std::uint16_t buttons;
        std::uint8_t shift;
    };
    // A channel fires above 127. When just one of the two does, it overrides the buttons; when
    // both or neither do, the buttons' shift stands. With divisor 100 the raw value doubles, so 64
    // gives 128 and fires while 63 gives 126 and does not.
    const Case cases[] = {
        {"both above 127 keep the buttons' up", 15, 14, 200, 200, kPadShiftUp, 1},
        {"both above 127 keep no shift", 15, 14, 200, 200, 0, 0},
        {"up at 64 is 128", 15, 14, 64, 0, 0, 1},
        {"up at 63 is 126", 15, 14, 63, 0, 0, 0},
        {"down overrides the buttons' up", 15, 14, 0, 100, kPadShiftUp, 255},
        {"up overrides the buttons' down", 15, 14, 100, 0, kPadShiftDown, 1},
        {"no channels leave the buttons", kNoChannel, kNoChannel, 255, 255, kPadShiftDown, 255},
        // stick axis 1, high half: curve[0] = 255 -> 254
        {"high half of an axis", 0x0201, kNoChannel, 0, 0, 0, 1},
        // curve[130] = 125 -> low half 6, whole 125: neither above 127
        {"low half of an axis below", 0x0101, 0x0001, 130, 130, 0, 0},
        // curve[255] = 0 -> low half 256
        {"low half of an axis above", kNoChannel, 0x0101, 0, 255, 0, 255},
    };
    for (const auto& c : cases) {
        PadReading r = pad(5, c.buttons);
        r.set_a.shift_up = c.up;
        r.set_a.shift_down = c.down;
        // The mask keeps the index within 0 to 15, even for kNoChannel. When both codes name one
        // byte the second write stands, so a case that shares a byte gives the same value twice.
        r.raw[c.up & 0xF] = c.up_raw;
        r.raw[c.down & 0xF] = c.down_raw;
        EXPECT_EQ(pad_read(r, program()).shift, c.shift) << c.name;
    }
}

TEST(ThirdPadRead, Wheel) {
    struct Case {
        const char* name;
        PadReading reading;
        ThirdPadFrame expected;
    };
    // Steering is (512 - angle) * 9, held to 4096 either way: angle 57 gives 455 * 9 = 4095, and
    // 56 would give 4104. The accelerator is (180 - raw) * 32 and the brake (175 - raw) * 32, both
    // capped at 4096, so accelerator 100 gives 2560. A released pedal neither sets its bit nor
    // touches its button.
    const Case cases[] = {
        {"angle 0", wheel(0), frame(1, 4, 4096)},
        {"angle 56", wheel(56), frame(1, 4, 4096)},
        {"angle 57", wheel(57), frame(1, 4, 4095)},
        {"angle 511", wheel(511), frame(1, 4, 9)},
        {"angle 512", wheel(512), frame(1, 4, 0)},
        {"angle 967", wheel(967), frame(1, 4, -4095)},
        {"angle 968", wheel(968), frame(1, 4, -4096)},
        {"angle 65535", wheel(65535), frame(1, 4, -4096)},
        {"accelerator 180 is released", wheel(512, 180), frame(1, 4, 0)},
        {"accelerator 180 leaves Cross as the buttons left it", wheel(512, 180, 255, kPadCross), frame(1, 4, 0, 1)},
        {"accelerator 179", wheel(512, 179), frame(3, 4, 0, 32)},
        {"accelerator 52 reaches the top", wheel(512, 52), frame(3, 4, 0, 4096)},
        {"accelerator 0", wheel(512, 0), frame(3, 4, 0, 4096)},
        {"accelerator over a digital Cross", wheel(512, 100, 255, kPadCross), frame(3, 4, 0, 2560)},
        {"brake 175 is released", wheel(512, 255, 175), frame(1, 4, 0)},
        {"brake 174", wheel(512, 255, 174), frame(5, 4, 0, 0, 32)},
        {"brake 47 reaches the top", wheel(512, 255, 47), frame(5, 4, 0, 0, 4096)},
        {"brake 0", wheel(512, 255, 0), frame(5, 4, 0, 0, 4096)},
        {"wheel buttons", wheel(512, 255, 255, kPadTriangle | kPadCircle | kPadShiftDown), frame(1, 4, 0, 0, 0, 1, 1, 255)},
        {"wheel 1 and 3 too", [] { auto r = wheel(100); r.wheel = 3; return r; }(), frame(1, 4, 3708)},
    };
    for (const auto& c : cases) EXPECT_EQ(pad_read(c.reading, program()), c.expected) << c.name << ": " << show(pad_read(c.reading, program()));
}

TEST(ThirdPadRead, WheelOverridesThePadItIsOn) {
    // A pressure pad whose channels set steering, Cross and Circle; the wheel then steers, its
    // Cross button clears the analog Cross bit and leaves Circle's channel value.
    PadReading r = pressure_pad(kPadCross | kPadShiftUp);
    // On its own this pressure would steer by 3200 with kind 3; the expected frame shows kind 4
    // and the wheel's angle instead.
    r.raw[5] = 60;
    r.raw[10] = 100;
    // 50 * 200 / 20 is 500, capped at 256, so Circle stays at 4096 through the wheel's step.
    r.raw[9] = 50;
    r.wheel = 1;
    r.wheel_angle = 412;
    r.wheel_accel = 255;
    r.wheel_brake = 255;
    // Steering is (512 - 412) * 9 = 900. `present` is 0x1F without bit 1, since Cross is now the
    // digital 1 and no longer the channel's value.
    EXPECT_EQ(pad_read(r, program()), frame(0x1D, 4, 900, 1, 0, 0, 4096, 1)) << show(pad_read(r, program()));
    // With the pedal down, (180 - 130) * 32 = 1600 replaces the digital press and the analog bit
    // of Cross returns.
    r.wheel_accel = 130;
    EXPECT_EQ(pad_read(r, program()), frame(0x1F, 4, 900, 1600, 0, 0, 4096, 1)) << show(pad_read(r, program()));
}

TEST(ThirdPadRead, ChannelValues) {
    struct Case {
        int code;
        std::uint8_t raw;
        int divisor;
        int value;
    };
    // Pressure codes give raw * 200 / divisor, capped at 256, and a divisor of 0 gives 0 instead
    // of dividing. Axes ignore the divisor. The 0x100 half is (128 - curve) * 2 and reaches 256;
    // the 0x200 half is (curve - 128) * 2 and stops at 254. Each is 0 on the other's side: raw 100
    // reads curve 155, so the 0x200 half gives 54.
    const Case cases[] = {
        {4, 0, 100, 0},        {4, 1, 100, 2},        {4, 127, 100, 254},   {4, 128, 100, 256},  {4, 255, 100, 256},
        {10, 10, 35, 57},      {10, 128, 20, 256},    {10, 12, 20, 120},    {11, 10, 65, 30},    {15, 255, 0, 0},
        {0x80, 100, 100, 200}, {0x8004, 50, 100, 100}, {0xFC, 7, 7, 200},
        // axes: curve[r] = 255 - r
        {0, 0, 0, 255},        {3, 255, 0, 0},        {0x300, 100, 50, 155}, {0x100, 127, 0, 0},  {0x100, 126, 0, 0},
        {0x100, 128, 0, 2},    {0x100, 255, 0, 256},  {0x200, 127, 0, 0},   {0x200, 128, 0, 0}, {0x200, 100, 0, 54}, {0x200, 0, 0, 254},
        {0x201, 200, 0, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(pad_channel(c.code, c.raw, c.divisor, program()), c.value) << c.code << " " << int(c.raw) << " " << c.divisor;
}

TEST(ThirdPadRead, PressureChannelsFill) {
    PadReading r;
    r.type = 8;
    r.buttons = 0x1234;
    r.raw[3] = 9;
    // Set A starts with other channel numbers, so any entry that type_a_channels failed to clear
    // would show. Type, buttons and raw bytes must come through unchanged.
    r.set_a = ChannelSet{1, 2, 3, 4, 5, 6, 7};
    r.set_b = ChannelSet{};
    type_a_channels(r);
    EXPECT_EQ(r.set_a, (ChannelSet{2, kNoChannel, kNoChannel, kNoChannel, kNoChannel, kNoChannel, kNoChannel}));
    EXPECT_EQ(r.set_b, (ChannelSet{2, 10, 11, 8, 9, 15, 14}));
    EXPECT_EQ(r.type, 8);
    EXPECT_EQ(r.buttons, 0x1234);
    EXPECT_EQ(r.raw[3], 9);
}

TEST(ThirdPadRead, PiecesOnTheirOwn) {
    // One frame passes through all the steps below, so each expectation builds on the one before.
    // The 7s stand out from anything a step would write.
    ThirdPadFrame f = frame(0x1F, 3, 100, 7, 7, 7, 7, 1);
    // Square becomes a digital 1 and loses its analog bit, 0x1F to 0x1B. Buttons that are not
    // pressed keep their values, but shift is always rewritten and falls to 0.
    pad_buttons(f, kPadSquare);
    EXPECT_EQ(f, frame(0x1B, 3, 100, 7, 1, 7, 7, 0));
    // No direction held still clears the steering, its kind and bit 0. That zero is what lets
    // pad_stick act afterwards.
    pad_dpad(f, 0);
    EXPECT_EQ(f, frame(0x1A, 0, 0, 7, 1, 7, 7, 0));
    f.steer = 5;
    PadReading r = analog(0);
    pad_stick(f, r, program());
    EXPECT_EQ(f.steer, 5) << "the stick acts only on zero steering";
    // The last argument picks the channel set, false for A and true for B. Both calls pass the
    // same reading, so the set alone makes the difference.
    pad_pedals(f, with_raw(pressure_pad(), 10, 10), program(), false);
    EXPECT_EQ(f.cross, 7) << "set A of the pressure pad names no Cross";
    pad_pedals(f, with_raw(pressure_pad(), 10, 10), program(), true);
    EXPECT_EQ(f.cross, 912);
    PadReading pressure = pressure_pad();
    // Equal pressures, here both zero, overwrite the 5 left in steer with 0 and leave bit 0 clear,
    // so a stick can still take over.
    pad_dpad_pressure(f, pressure);
    EXPECT_EQ(f, frame(0x1E, 0, 0, 912, 0, 0, 0, 0)) << show(f);
}

TEST(ThirdPadRead, MissingCurveTableIsReported) {
    // A copy, because program() is shared and clearing its table would break the other tests.
    ProgramData none = program();
    none.tables[static_cast<std::size_t>(ProgramData::Table::stick_curve)].bytes.clear();
    EXPECT_THROW(pad_read(analog(3), none), std::out_of_range);
    // A digital pad never reads the curve, so the missing table must not matter to it.
    EXPECT_EQ(pad_read(pad(4, kPadLeft), none), frame(0, 0, 2));
}

TEST(ThirdPadRaw, ByteLayout) {
    const ThirdPadFrame f = frame(0x15, 4, -2, 0x0102, 0x0304, 0x0506, 0x0708, 255);
    // Words are stored low byte first, so -2 becomes FE FF and 0x0102 becomes 02 01. Bytes 3, 6
    // and 7 belong to no field and are written as zero.
    const RawPad expected = {0x15, 4, 255, 0, 0xFE, 0xFF, 0, 0, 0x02, 0x01, 0x04, 0x03, 0x06, 0x05, 0x08, 0x07};
    EXPECT_EQ(raw_pad(f), expected);
    EXPECT_EQ(pad_of(expected), f);
}

TEST(ThirdPadRaw, UncarriedBytesAreDropped) {
    // Fills the three unused bytes with junk. The frame must read the same, and writing it back
    // must give zeros there, so going from raw to frame and back does not keep every byte.
    RawPad raw = raw_pad(frame(1, 2, 300, 4));
    raw[3] = 0x77;
    raw[6] = 0x12;
    raw[7] = 0x80;
    EXPECT_EQ(pad_of(raw), frame(1, 2, 300, 4));
    EXPECT_EQ(raw_pad(pad_of(raw))[6], 0);
    EXPECT_EQ(raw_pad(pad_of(raw))[7], 0);
    EXPECT_EQ(raw_pad(pad_of(raw))[3], 0);
}

TEST(ThirdPadRaw, RoundTripsEveryFrame) {
    // The seed fixes the engine's output, but the standard leaves the distribution's algorithm
    // open, so another library may draw other frames.
    std::mt19937 rng(47150);
    std::uniform_int_distribution<int> byte(0, 255), word(0, 65535);
    for (int i = 0; i < 20000; ++i) {
        ThirdPadFrame f;
        f.present = static_cast<std::uint8_t>(byte(rng));
        f.steer_kind = static_cast<std::uint8_t>(byte(rng));
        f.shift = static_cast<std::uint8_t>(byte(rng));
        // Shifts 0 to 65535 down to -32768 to 32767, so the whole signed range of steer is drawn.
        f.steer = static_cast<std::int16_t>(word(rng) - 32768);
        f.cross = static_cast<std::uint16_t>(word(rng));
        f.square = static_cast<std::uint16_t>(word(rng));
        f.triangle = static_cast<std::uint16_t>(word(rng));
        f.circle = static_cast<std::uint16_t>(word(rng));
        ASSERT_EQ(pad_of(raw_pad(f)), f) << show(f);
    }
    EXPECT_TRUE(pad_of(RawPad{}).empty());
    // A lone digital Circle makes the frame non-empty even though `present` is 0, so `present`
    // cannot stand in for empty().
    EXPECT_FALSE(frame(0, 0, 0, 0, 0, 0, 1).empty());
}

} // namespace
