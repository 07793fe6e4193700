// Mot1 files written by a python3 struct script: every scene opcode, clips of several
// channels and curves of several keys, read by both Mot1 readers and checked against the
// script's own double-precision Bézier.

#include "game/menu_widgets/stage_motion.h"
#include "game/race/flow/camera_motion.h"

#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace {

// Takes an output path and a seed, writes the motion there and the expected values as text lines
// beside it. f32 rounds numbers to single precision first, so both files hold the same value. A
// flag bit marks an operand as a 16-bit channel number instead of a 32-bit float; the camera's
// nine operands need two flag bytes. When a light's part is set twice the later one counts, and a
// part never set is expected as constant zeros. A curve's count is 2 + 4 per key: the start pair,
// then two control values, time and value.
const char* const kScript = R"PY(
import random, struct, sys
out, seed = sys.argv[1], int(sys.argv[2])
rnd = random.Random(seed)
f32 = lambda v: struct.unpack('<f', struct.pack('<f', v))[0]

clips = []
for c in range(rnd.randint(1, 3)):
    channels = []
    for k in range(rnd.randint(1, 5)):
        start = f32(rnd.uniform(-2, 2))
        keys, t = [], 0.0
        for _ in range(rnd.randint(0, 6)):
            t += rnd.uniform(0.0, 1.5)
            keys.append(tuple(f32(v) for v in (rnd.uniform(-3, 3), rnd.uniform(-3, 3), t, rnd.uniform(-3, 3))))
        channels.append((start, keys))
    clips.append(('clip%d' % c, f32(rnd.uniform(1, 9)), f32(rnd.uniform(0, 1)), channels))

def value(v):  # (is_channel, number)
    return v
prog = bytearray()
expect = []
def put_value(v):
    if v[0]: prog.extend(struct.pack('<H', v[1]))
    else: prog.extend(struct.pack('<f', v[1]))
def rand_value():
    if rnd.random() < 0.5: return (True, rnd.randint(0, 6))
    return (False, f32(rnd.uniform(-5, 5)))
def flags(values):
    return sum(1 << i for i, v in enumerate(values) if v[0])
def show(name, v):
    expect.append('prog %s %d %r' % (name, v[1] if v[0] else -1, 0.0 if v[0] else v[1]))

prog += bytes([1, 2, 3, 4]) + b'node\0'
v = rand_value(); prog += bytes([10, flags([v])]); put_value(v); show('view', v)
cam = [rand_value() for _ in range(9)]
prog += bytes([11, flags(cam[:8]), flags(cam[8:])])
for i, v in enumerate(cam): put_value(v); show('cam%d' % i, v)
lights = {}
for _ in range(6):
    code, number = rnd.randint(12, 15), rnd.randint(0, 3)
    vals = [rand_value() for _ in range(3 if code == 15 else 4)]
    prog += bytes([code, number, flags(vals)])
    for v in vals: put_value(v)
    part = {12: 'dif', 13: 'amb', 14: 'spe', 15: 'pos'}[code]
    lights.setdefault(number, {})[part] = vals
for number, parts in sorted(lights.items()):
    for part in ('pos', 'amb', 'dif', 'spe'):
        vals = parts.get(part, [(False, 0.0)] * (3 if part == 'pos' else 4))
        for i, v in enumerate(vals): show('l%d%s%d' % (number, part, i), v)
    expect.append('haspos %d %d' % (number, 1 if 'pos' in parts else 0))
for name in ('fade', 'lift'):
    v = rand_value(); prog += bytes([16, flags([v])]) + name.encode() + b'\0'; put_value(v); show(name, v)
prog += bytes([0])

# Layout: header, root, clip table, names, channel tables, headers, curves, extra, program.
data = bytearray(32)
data[0:4] = b'Mot1'
def align():
    while len(data) % 4: data.append(0)
root = len(data); data += bytes(16)
clip_table = len(data); data += bytes(32 * len(clips))
for i, (name, length, loop, channels) in enumerate(clips):
    at = clip_table + 32 * i
    name_at = len(data); data += name.encode() + b'\0'; align()
    table = len(data); data += bytes(4 * len(channels))
    for k, (start, keys) in enumerate(channels):
        header = len(data); data += bytes(16)
        curve = len(data)
        data += struct.pack('<IIff', 2 + 4 * len(keys), 0, 0.0, start)
        for key in keys: data += struct.pack('<4f', *key)
        struct.pack_into('<I', data, header + 12, curve)
        struct.pack_into('<I', data, table + 4 * k, header)
    struct.pack_into('<ff8xIII', data, at, length, loop, name_at, len(channels), table)
extra = len(data); data += struct.pack('<IIII', 0, 0, 0xC0FFEE, 0)
program = len(data); data += prog
struct.pack_into('<I', data, 16, root)
struct.pack_into('<HHIII', data, root, len(clips), 1, clip_table, extra, program)
open(out, 'wb').write(data)

def at(start, keys, t):
    if not keys: return start
    for i, (c1, c2, kt, kv) in enumerate(keys):
        if kt >= t: break
    else:
        return keys[-1][3]
    st, sv = (0.0, start) if i == 0 else (keys[i - 1][2], keys[i - 1][3])
    u = 1.0 if kt <= st else min(max((t - st) / (kt - st), 0.0), 1.0)
    f = 1 - u
    return f**3 * sv + 3 * f * f * u * c1 + 3 * f * u * u * c2 + u**3 * kv

for i, (name, length, loop, channels) in enumerate(clips):
    expect.append('clip %d %s %r %r %d' % (i, name, length, loop, len(channels)))
    for k, (start, keys) in enumerate(channels):
        expect.append('keys %d %d %d' % (i, k, len(keys)))
        for n in range(100):
            t = f32(n * 0.09 - 0.5)
            expect.append('at %d %d %r %r' % (i, k, t, at(start, keys, t)))
with open(out + '.expect', 'w') as e: e.write('\n'.join(expect) + '\n')
)PY";

std::vector<std::uint8_t> bytes_of(const std::string& s) { return {s.begin(), s.end()}; }

TEST(StageMotionPython, BothReadersAgreeWithTheScript) {
    // Without python3 the test returns here and checks nothing.
    if (!kelv::test::require_program("python3")) return;
    kelv::test::TempDir dir;
    kelv::test::write_file(dir / "make.py", kScript);
    // The seeds are fixed, so each run produces the same four motions and a failure can be
    // repeated.
    for (int seed = 1; seed <= 4; ++seed) {
        const auto out = dir / ("motion" + std::to_string(seed) + ".mot");
        // The single quotes keep a temporary path with spaces together as one shell argument. A
        // script that fails ends the test here, before its output is read.
        ASSERT_EQ(kelv::test::run_command("python3 '" + (dir / "make.py").string() + "' '" + out.string() + "' " +
                                          std::to_string(seed)),
                  0);
        const auto file = bytes_of(kelv::test::read_file(out));
        const kelv::race::CameraMotion clips = kelv::race::CameraMotion::parse(file);
        const kelv::menu::StageMotion stage = kelv::menu::StageMotion::parse(file);
        // The third word of the four-word record that the root's extra offset points at.
        EXPECT_EQ(clips.extra, 0xC0FFEEu);
        std::istringstream expect(kelv::test::read_file(out.string() + ".expect"));
        std::string line;
        int values = 0;
        while (std::getline(expect, line)) {
            std::istringstream in(line);
            std::string kind;
            in >> kind;
            // Adds the expectation line to each failure message, which is otherwise hard to place
            // among hundreds of samples.
            SCOPED_TRACE(line);
            if (kind == "clip") {
                std::size_t i = 0, count = 0;
                std::string name;
                double length = 0, loop = 0;
                in >> i >> name >> length >> loop >> count;
                // Guards the unchecked indexing below; the later branches use at(), which throws
                // on a bad index instead.
                ASSERT_LT(i, clips.clips.size());
                EXPECT_EQ(clips.clips[i].name, name);
                // Exact comparison works because the script prints a single-precision number with
                // enough digits to restore it, so the cast back to float loses nothing.
                EXPECT_EQ(clips.clips[i].length, float(length));
                EXPECT_EQ(clips.clips[i].loop_start, float(loop));
                EXPECT_EQ(clips.clips[i].channels.size(), count);
                // StageMotion takes its length and loop start from the first clip, so the other
                // clips are compared through CameraMotion alone.
                if (i == 0) {
                    EXPECT_EQ(stage.length(), float(length));
                    EXPECT_EQ(stage.loop_start, float(loop));
                }
            } else if (kind == "keys") {
                std::size_t i = 0, k = 0, count = 0;
                in >> i >> k >> count;
                EXPECT_EQ(clips.clips.at(i).channels.at(k).keys().size(), count);
            } else if (kind == "at") {
                std::size_t i = 0, k = 0;
                double t = 0, v = 0;
                in >> i >> k >> t >> v;
                // The script evaluates the curve in double precision and the result here may be
                // rounded to float, hence the tolerance. Sample times run from -0.5 to about 8.41,
                // which covers times before the start, where the start value holds, and times past
                // the last key, where that key's value holds.
                EXPECT_NEAR(clips.clips.at(i).channels.at(k).at(float(t)), v, 1e-5);
                if (i == 0) {
                    // An index of 0 or more selects a channel, and the constant beside it is then
                    // not used. The same sample must come out of both readers.
                    EXPECT_NEAR(stage.at({0, static_cast<std::int32_t>(k)}, float(t)), v, 1e-5);
                }
                ++values;
            } else if (kind == "haspos") {
                int number = 0, has = 0;
                in >> number >> has;
                // A light can be present without a position, when the program set just its
                // colours, so the flag is compared separately from the values.
                EXPECT_EQ(stage.lights.at(number).has_position, has != 0);
            } else if (kind == "prog") {
                std::string name;
                std::int32_t index = 0;
                double constant = 0;
                in >> name >> index >> constant;
                kelv::menu::StageMotion::Value got;
                // Names come from the script's show(): view, cam0 to cam8, fade and lift, and the
                // light names handled last.
                if (name == "view") got = stage.view_angle;
                else if (name.rfind("cam", 0) == 0) got = stage.camera.at(std::stoi(name.substr(3)));
                else if (name == "fade" || name == "lift") got = stage.named.at(name);
                else {
                    // A light name has fixed places: l2dif3 is light 2, part dif, slot 3. This
                    // holds while light numbers and slots have one digit; the script uses lights 0
                    // to 3.
                    const auto& light = stage.lights.at(name[1] - '0');
                    const std::string part = name.substr(2, 3);
                    const auto slot = static_cast<std::size_t>(name[5] - '0');
                    got = part == "pos" ? light.position.at(slot)
                          : part == "amb" ? light.ambient.at(slot)
                          : part == "dif" ? light.diffuse.at(slot)
                                          : light.specular.at(slot);
                }
                // Constants are expected with index -1. A channel number may be as high as 6 and
                // exceed the clip's channels, which is harmless here because it is compared and
                // not sampled.
                EXPECT_EQ(got.index, index);
                // For a channel operand the script writes 0, so the reader has to leave the
                // constant at zero in that case.
                EXPECT_EQ(got.constant, float(constant));
            }
        }
        // One clip with one channel already gives 100 samples, so a lower count means the
        // expectation file was empty or cut short.
        EXPECT_GE(values, 100);
    }
}

} // namespace
