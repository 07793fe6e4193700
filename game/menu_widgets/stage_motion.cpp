/*
 * Reads a Mot1 file's clips, runs its scene program once and answers what a bound value is at a
 * given time. StageMotion::parse lets the clip reader go first, because the root offset read next
 * relies on its checks; run_program then fills the motion through ProgramReader, whose cursor
 * steps past each operand, so operands must be read in file order. A later instruction overwrites
 * what an earlier one set. The lookups by time resolve those results against the first clip.
 */
#include "game/menu_widgets/stage_motion.h"

#include "engine/base/bytes.h"
#include "engine/base/error.h"

#include <algorithm>

namespace kelv::menu {

namespace {

constexpr const char* kProgramPastFile = "Mot1: the scene program runs past the file";
constexpr int kMaxInstructions = 4096;

// Fetches the program's bytes; any read outside the file fails the same way.
class ProgramReader {
public:
    ProgramReader(torv::ByteView view, std::uint64_t at) : view_(view), at_(at) {}

    std::uint8_t byte() {
        if (!view_.has(at_, 1)) throw torv::FormatError(kProgramPastFile);
        return view_.u8(at_++);
    }
    // The index is widened from 16 bits, so even 65535 stays positive and cannot be taken for the
    // -1 that marks a constant.
    StageMotion::Value value(bool channel) {
        if (channel) {
            if (!view_.has(at_, 2)) throw torv::FormatError(kProgramPastFile);
            const std::uint16_t index = view_.u16(at_);
            at_ += 2;
            return {0.0f, index};
        }
        if (!view_.has(at_, 4)) throw torv::FormatError(kProgramPastFile);
        const float constant = view_.f32(at_);
        at_ += 4;
        return {constant, -1};
    }
    std::string text() {
        const auto bytes = view_.span();
        if (at_ >= bytes.size()) throw torv::FormatError(kProgramPastFile);
        const auto rest = bytes.subspan(at_);
        const auto end = std::find(rest.begin(), rest.end(), std::uint8_t(0));
        if (end == rest.end()) throw torv::FormatError(kProgramPastFile);
        std::string out(rest.begin(), end);
        // The extra byte steps over the NUL: "abc" moves the cursor by 4.
        at_ += out.size() + 1;
        return out;
    }

private:
    torv::ByteView view_;
    std::uint64_t at_;
};

template <std::size_t N>
void read_values(ProgramReader& reader, std::uint8_t flags, std::array<StageMotion::Value, N>& out) {
    // Bit i belongs to value i. Flags of 5 with four values make 0 and 2 channels, 1 and 3
    // constants: 2 + 4 + 2 + 4 = 12 bytes.
    for (std::size_t i = 0; i < N; ++i) out[i] = reader.value((flags >> i) & 1);
}

void run_program(StageMotion& motion, torv::ByteView view, std::uint32_t start) {
    ProgramReader reader(view, start);
    for (int n = 0; n < kMaxInstructions; ++n) {
        const std::uint8_t opcode = reader.byte();
        switch (opcode) {
        case 1:
        case 2:
        case 3:
            break;
        case 4:
            // The text is dropped, but reading it brings the cursor to the next opcode.
            reader.text();
            break;
        case 10: {
            const std::uint8_t flags = reader.byte();
            motion.view_angle = reader.value(flags & 1);
            motion.has_view_angle = true;
            break;
        }
        case 11: {
            const std::uint8_t a = reader.byte();
            const std::uint8_t b = reader.byte();
            for (int i = 0; i < 8; ++i) motion.camera[i] = reader.value((a >> i) & 1);
            motion.camera[8] = reader.value(b & 1);
            motion.has_camera = true;
            break;
        }
        case 12:
        case 13:
        case 14:
        case 15: {
            const int number = reader.byte();
            const std::uint8_t flags = reader.byte();
            // Starts from the light already stored under this number, so opcodes 12 to 15 can
            // build up one light in any order.
            StageMotion::Light light = motion.lights.count(number) ? motion.lights[number] : StageMotion::Light{};
            if (opcode == 12) read_values(reader, flags, light.diffuse);
            else if (opcode == 13) read_values(reader, flags, light.ambient);
            else if (opcode == 14) read_values(reader, flags, light.specular);
            else {
                read_values(reader, flags, light.position);
                light.has_position = true;
            }
            motion.lights[number] = light;
            break;
        }
        case 16: {
            const std::uint8_t flags = reader.byte();
            std::string name = reader.text();
            motion.named[std::move(name)] = reader.value(flags & 1);
            break;
        }
        default:
            // An unknown opcode has no known length, so nothing after it can be read; what was set
            // before it stays.
            return;
        }
    }
}

} // namespace

StageMotion StageMotion::parse(std::span<const std::uint8_t> bytes) {
    StageMotion motion;
    motion.motion = race::CameraMotion::parse(bytes);
    const torv::ByteView view(bytes);
    const std::uint32_t root = view.u32(16); // inside: the clip reader checked the root block
    if (!motion.motion.clips.empty()) motion.loop_start = motion.motion.clips.front().loop_start;
    // Widening root first keeps the sum from wrapping near the top of 32 bits.
    run_program(motion, view, view.u32(std::uint64_t(root) + 12));
    return motion;
}

float StageMotion::length() const { return motion.clips.empty() ? 0.0f : motion.clips.front().length; }

float StageMotion::at(const Value& value, float time) const {
    if (value.index < 0) return value.constant;
    if (motion.clips.empty()) return 0.0f;
    const auto& channels = motion.clips.front().channels;
    // parse does not compare channel indices with the clip, so a missing channel is caught here
    // and reads as 0.
    if (static_cast<std::size_t>(value.index) >= channels.size()) return 0.0f;
    return channels[static_cast<std::size_t>(value.index)].at(time);
}

float StageMotion::named_at(const std::string& name, float time, float fallback) const {
    const auto found = named.find(name);
    // The fallback stands in for a missing name; a name bound to a missing channel gives 0
    // instead.
    return found == named.end() ? fallback : at(found->second, time);
}

} // namespace kelv::menu
