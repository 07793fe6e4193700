/*
 * Turns the bytes of a Mot1 motion into clips of curve channels and evaluates them at a time.
 * parse walks from the root object to clips, channel headers and curves, checking each table's
 * range before reading it and throwing FormatError on the first fault, so a caller gets a whole
 * motion or none. motion_pose then samples a clip's channels through MotionChannel::at and
 * curve_at, which rely on the `ordered` flag that read_curve sets.
 */
#include "game/race/flow/camera_motion.h"

#include "engine/base/bytes.h"
#include "engine/base/error.h"
#include "game/driver/mot1_file.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>

namespace kelv::race {

namespace {

constexpr const char* kNotMot1 = "not a Mot1 motion";
constexpr const char* kOutside = "Mot1: a table is outside the block";
constexpr const char* kTooManyClips = "Mot1: too many clips";
constexpr const char* kTooManyChannels = "Mot1: too many channels";
constexpr const char* kTooManyKeys = "Mot1: too many keys";

// Takes 64-bit values so that a 32-bit file offset plus a size cannot wrap round to a small number
// and pass the check.
void need(const torv::ByteView& view, std::uint64_t offset, std::uint64_t count) {
    if (!view.has(offset, count)) throw torv::FormatError(kOutside);
}

std::shared_ptr<const MotionCurve> read_curve(const torv::ByteView& view, std::uint32_t at) {
    need(view, at, mot1::kCurveBytes);
    const mot1::Curve stored = mot1::read_curve(view, at);
    // Tested before the key count sizes the vector, so a file can ask for at most (4096 - 2) / 4 =
    // 1023 keys a curve.
    if (stored.words > kMaxMotionFloats) throw torv::FormatError(kTooManyKeys);
    const std::uint64_t count = stored.piece_count();
    need(view, std::uint64_t(at) + mot1::kCurveBytes, count * mot1::kPieceBytes);
    auto curve = std::make_shared<MotionCurve>();
    curve->start = stored.start_value;
    curve->keys.resize(count);
    mot1::read_pieces(view, at, std::span<MotionKey>(curve->keys));
    // NaN times count as unordered, so the scan keeps its file-order answer.
    curve->ordered = true;
    // Equal neighbouring times still count as ordered; a single fall or NaN sends curve_at to the
    // linear scan.
    for (std::size_t k = 0; k < curve->keys.size(); ++k)
        if (std::isnan(curve->keys[k].time) || (k > 0 && curve->keys[k].time < curve->keys[k - 1].time))
            curve->ordered = false;
    return curve;
}

} // namespace

float curve_at(const MotionCurve& curve, float time) {
    const auto& keys = curve.keys;
    if (keys.empty()) return curve.start;
    // The first key whose time is not below the time.
    std::size_t i = 0;
    // Bisection needs every key below the time to come before the others, which holds just for
    // ordered keys. A NaN time compares false with each key, so both searches stop at key 0.
    if (curve.ordered) {
        i = static_cast<std::size_t>(
            std::partition_point(keys.begin(), keys.end(), [time](const MotionKey& k) { return k.time < time; }) -
            keys.begin());
    } else {
        while (i < keys.size() && keys[i].time < time) ++i;
    }
    if (i == keys.size()) return keys.back().value;
    // The first segment runs from time 0 and the curve's start value; later ones begin at the
    // previous key.
    const float start_time = i == 0 ? 0.0f : keys[i - 1].time;
    const float start_value = i == 0 ? curve.start : keys[i - 1].value;
    const MotionKey& key = keys[i];
    float u = 1.0f;
    // Before the segment u is 0, so a negative time gives the start value. A segment without width
    // keeps u at 1 and yields the key's own value, with no division by zero.
    if (key.time > start_time) u = std::clamp((time - start_time) / (key.time - start_time), 0.0f, 1.0f);
    if (!(u == u)) u = 1.0f; // a NaN time
    const float f = 1.0f - u;
    // With start 10, controls 10 and 20 and a key of value 20 at time 2, time 1 gives u = 0.5 and
    // 1.25 + 3.75 + 7.5 + 2.5 = 15.
    return f * f * f * start_value + 3.0f * f * f * u * key.control1 + 3.0f * f * u * u * key.control2 +
           u * u * u * key.value;
}

float MotionChannel::at(float time) const { return curve ? curve_at(*curve, time) : 0.0f; }

std::span<const MotionKey> MotionChannel::keys() const {
    return curve ? std::span<const MotionKey>(curve->keys) : std::span<const MotionKey>();
}

CameraMotion CameraMotion::parse(std::span<const std::uint8_t> bytes) {
    const torv::ByteView view(bytes);
    if (!mot1::is_mot1(bytes)) throw torv::FormatError(kNotMot1);
    const std::uint32_t root = view.u32(mot1::kFirstObject);
    need(view, root, mot1::kObjectBytes);
    const mot1::Object object = mot1::read_object(view, root);
    // The limit comes before the table check and the reserve, so both work with at most 64 clips.
    if (object.clip_count > kMaxMotionClips) throw torv::FormatError(kTooManyClips);
    const std::uint16_t extra_switch = object.second_count;
    const std::uint32_t extra = object.second_table;
    need(view, object.clip_table, mot1::kClipBytes * object.clip_count);

    CameraMotion motion;
    // Curves already read, by file offset; channels naming the same offset get the same object.
    std::map<std::uint32_t, std::shared_ptr<const MotionCurve>> curves;
    motion.clips.reserve(object.clip_count);
    for (std::uint32_t c = 0; c < object.clip_count; ++c) {
        const mot1::Clip stored = mot1::read_clip(view, object.clip_table + mot1::kClipBytes * c);
        MotionClip clip;
        clip.length = stored.length;
        clip.loop_start = stored.loop_start;
        // A name offset outside the file is no error: the clip just keeps an empty name.
        if (stored.name < bytes.size()) {
            const auto rest = bytes.subspan(stored.name);
            const auto end = std::find(rest.begin(), rest.end(), std::uint8_t(0));
            clip.name.assign(rest.begin(), end);
        }
        // The whole word: a camera clip has no events.
        const std::uint32_t channel_count = stored.counts;
        // One event in the high half would make the word at least 65536, so a clip with events is
        // refused here.
        if (channel_count > kMaxMotionChannels) throw torv::FormatError(kTooManyChannels);
        const std::uint32_t table = stored.channel_table;
        need(view, table, 4 * std::uint64_t(channel_count));
        clip.channels.reserve(channel_count);
        for (std::uint32_t k = 0; k < channel_count; ++k) {
            const std::uint32_t header = view.u32(std::uint64_t(table) + 4 * std::uint64_t(k));
            need(view, header, mot1::kChannelHeaderBytes);
            const std::uint32_t at = mot1::channel_curve(view, header);
            auto& curve = curves[at];
            // operator[] has just made an empty pointer for a new offset; the reference stores the
            // parsed curve in the map for later channels.
            if (!curve) curve = read_curve(view, at);
            clip.channels.push_back({curve});
        }
        motion.clips.push_back(std::move(clip));
    }
    // The offset is checked just when the switch is set, so a file without the block may hold any
    // value there.
    if (extra_switch != 0) {
        need(view, extra, 16);
        motion.extra = view.u32(std::uint64_t(extra) + 8);
    }
    return motion;
}

MotionPose motion_pose(const MotionClip& clip, float time) {
    MotionPose pose;
    // The order of these pointers is what gives each channel its meaning. A clip of six channels
    // sets eye and target and leaves up at (0, 1, 0) and fov at 0.7.
    float* out[] = {&pose.eye_x,    &pose.eye_y,    &pose.eye_z, &pose.target_x, &pose.target_y,
                    &pose.target_z, &pose.up_x,     &pose.up_y,  &pose.up_z,     &pose.fov};
    const std::size_t n = std::min<std::size_t>(clip.channels.size(), 10);
    // A channel that is present but has no curve writes 0 over the default, unlike a missing one.
    for (std::size_t k = 0; k < n; ++k) *out[k] = clip.channels[k].at(time);
    return pose;
}

} // namespace kelv::race
