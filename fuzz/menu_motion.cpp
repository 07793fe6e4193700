// SkeletonMotion::parse_all and parse over arbitrary bytes, then every evaluation of each motion
// read: channels, nodes in both forms, poses, sequence steps, cameras, events and a palette over
// the nodes. Times and positions come from the input's last bytes, with NaN and infinities.

#include "engine/base/error.h"
#include "engine/base/saturate.h"
#include "game/driver/skeleton_motion.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

namespace {

using kelv::race::SkeletonMotion;
using torv::render::Mat4;

// times needs at least four values: the first four are also used by index as second times and
// range ends, while the loops run over the whole list.
void evaluate(const SkeletonMotion& m, const std::vector<float>& times) {
    for (const SkeletonMotion::Clip& clip : m.clips)
        for (const SkeletonMotion::Channel& channel : clip.channels)
            for (float t : times) (void)channel.at(t);
    for (const SkeletonMotion::Op& op : m.ops)
        for (const SkeletonMotion::Value& v : op.values) (void)m.at(v, times[0]);

    // The row loop below runs to rows inclusive. With two sequences it tries rows 0, 1 and 2, the
    // last being one past the end; with six it stops at row 4, which still exists.
    const std::size_t rows = std::min<std::size_t>(m.sequences.size(), 4);
    for (float t : times) {
        const auto nodes = m.nodes(t, Mat4{});
        std::vector<kelv::mdls::Bone> bones;
        // Starting from a 16-bit value leaves index++ far from int32 overflow. The remainder keeps
        // its sign, so bone indices run from -5009 to 4989: a time of 3.0 gives the first bone 3 -
        // 10 = -7.
        std::int32_t index = torv::saturate_cast<std::int16_t>(t);
        for (const auto& [name, matrix] : nodes) bones.push_back({name, index++ % 5000 - 10, matrix});
        // Two nameless bones at the ends of the int32 range test palette's handling of indices no
        // node count could reach.
        bones.push_back({"", std::numeric_limits<std::int32_t>::max(), Mat4{}});
        bones.push_back({"", std::numeric_limits<std::int32_t>::min(), Mat4{}});
        (void)kelv::race::palette(bones, nodes);
        if (!m.ops.empty()) (void)m.named(m.ops.front().name, t, 1.0f);

        for (std::size_t row = 0; row <= rows; ++row) {
            const int r = static_cast<int>(row);
            const SkeletonMotion::Pose pose = m.pose(r, t, times[1]);
            (void)m.nodes(pose, Mat4{});
            SkeletonMotion::Camera camera;
            (void)m.camera(pose, camera);
            if (!m.ops.empty()) (void)m.named(m.ops.back().name, pose, 2.0f);
            (void)m.events(r, "step", t, times[2], times[3]);
            // Only rows that exist are indexed directly; the row past the end goes just through
            // the motion's own methods.
            if (row < m.sequences.size()) {
                const SkeletonMotion::Sequence& s = m.sequences[row];
                (void)s.at(t);
                (void)s.start_of(torv::saturate_cast<int>(times[2]));
                (void)s.advance(t, times[1], 1);
                (void)s.advance(t, times[3], 0);
            }
        }
        (void)m.pose(-1, t, t);
        (void)m.events(-1, "", t, t, t);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> bytes(data, size);
    std::vector<float> times = {0.0f, 0.5f, 1.25f, 3.0f};
    // Floats are taken backwards from the end, and a short input leaves the later defaults in
    // place. With 10 bytes, times[0] comes from bytes 6 to 9 and times[1] from 2 to 5, while 1.25
    // and 3.0 stay.
    for (std::size_t i = 0; i < 4 && size >= 4 * (i + 1); ++i) std::memcpy(&times[i], data + size - 4 * (i + 1), 4);
    times.push_back(std::numeric_limits<float>::quiet_NaN());
    times.push_back(std::numeric_limits<float>::infinity());
    times.push_back(-1e30f);

    (void)SkeletonMotion::is_motion(bytes);
    try {
        std::map<std::string, SkeletonMotion::Name> names;
        const std::vector<SkeletonMotion> motions = SkeletonMotion::parse_all(bytes, names);
        for (const SkeletonMotion& m : motions) evaluate(m, times);
    } catch (const torv::FormatError&) {
    }
    // A separate try, so input that parse_all rejects still reaches parse.
    try {
        evaluate(SkeletonMotion::parse(bytes), times);
    } catch (const torv::FormatError&) {
    }
    if (size >= 4) {
        // The first four bytes choose the object's offset, which may lie up to 15 bytes past the
        // end: with 20 bytes of input it falls between 0 and 35.
        std::uint32_t at = 0;
        std::memcpy(&at, data, 4);
        try {
            (void)SkeletonMotion::parse_object(bytes, at % (size + 16));
        } catch (const torv::FormatError&) {
        }
    }
    return 0;
}
