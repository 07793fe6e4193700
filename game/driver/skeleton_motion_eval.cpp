/*
 * Evaluates a stored motion into node matrices, named numbers and camera settings. A list of ops
 * is walked in order, and their values are constants or curve channels sampled at a time. The
 * float-time calls read clip 0, while the Pose calls read the clips that pose() picks from a
 * sequence row. A caller working with sequences moves its time with advance, makes a Pose from it
 * and passes that to nodes, named or camera. events sums the values passed between two sequence
 * times, and palette joins node matrices to bones by name. No state is kept between calls.
 */
#include "game/driver/skeleton_motion.h"

#include "engine/base/saturate.h"

#include <algorithm>
#include <cmath>

namespace kelv::race {

using torv::render::Mat4;
using Entry = SkeletonMotion::Sequence::Entry;

namespace {

// A real sequence wraps in one or two subtractions; past this many the remainder is taken
// at once, so a length below the spacing of floats at the time cannot stall the step.
constexpr int kWrapRounds = 1024;

struct Quat {
    float w = 1.0f;
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
};

// The rotation by the angles about x, y and z (applied z first), from the half angles.
Quat angles_quat(float a, float b, float c) {
    // Angles are radians. The product has the order z, y, x, like the matrix product in the
    // float-time nodes, so op 19 means the same turn on both paths.
    const float cx = std::cos(a / 2.0f), sx = std::sin(a / 2.0f);
    const float cy = std::cos(b / 2.0f), sy = std::sin(b / 2.0f);
    const float cz = std::cos(c / 2.0f), sz = std::sin(c / 2.0f);
    return {cx * cy * cz + sx * sy * sz, sx * cy * cz - cx * sy * sz, cx * sy * cz + sx * cy * sz,
            cx * cy * sz - sx * sy * cz};
}

Quat slerp(Quat p, Quat q, float blend) {
    float dot = std::fma(p.x, q.x, 0.0f);
    dot = std::fma(p.y, q.y, dot);
    dot = std::fma(p.z, q.z, dot);
    dot = std::fma(p.w, q.w, dot);
    // q and -q are the same rotation, and a negative dot means the blend would take the longer way
    // round, so one end is flipped.
    if (dot < 0.0f) {
        q = {-q.w, -q.x, -q.y, -q.z};
        dot = -dot;
    }
    float wp = 1.0f - blend, wq = blend;
    // Near a dot of 1 the angle and its sine go to zero, so the plain linear weights stay in use
    // there. This also keeps a dot rounded above 1 away from acos.
    if (dot < 0.9995f) {
        const float theta = std::acos(dot);
        const float s = std::sin(theta);
        wp = std::sin((1.0f - blend) * theta) / s;
        wq = std::sin(blend * theta) / s;
    }
    Quat r{wp * p.w + wq * q.w, wp * p.x + wq * q.x, wp * p.y + wq * q.y, wp * p.z + wq * q.z};
    const float length = std::sqrt(r.w * r.w + r.x * r.x + r.y * r.y + r.z * r.z);
    if (length > 0.0f) r = {r.w / length, r.x / length, r.y / length, r.z / length};
    return r;
}

// Runs the scene program. value(op, i) gives value i of an operation (0 past its values);
// turn(op, current) gives the current matrix after an operation 19.
template <typename ValueOf, typename Turn>
std::map<std::string, Mat4> run_program(const std::vector<SkeletonMotion::Op>& ops, const Mat4& base,
                                        ValueOf value, Turn turn) {
    std::map<std::string, Mat4> nodes;
    std::vector<Mat4> stack;
    // Ops multiply on the right, so each one works in the frame left by those before it. A node
    // stored twice under one name keeps the later matrix.
    Mat4 current = base;
    for (const SkeletonMotion::Op& op : ops) {
        switch (op.code) {
        case 2: stack.push_back(current); break;
        case 3:
            // A pop without a matching push leaves the current matrix as it is.
            if (!stack.empty()) {
                current = stack.back();
                stack.pop_back();
            }
            break;
        case 4: nodes[op.name] = current; break;
        case 5: current = current * torv::render::translate({value(op, 0), value(op, 1), value(op, 2)}); break;
        case 6: current = current * torv::render::rotate_x(value(op, 0)); break;
        case 7: current = current * torv::render::rotate_y(value(op, 0)); break;
        case 8: current = current * torv::render::rotate_z(value(op, 0)); break;
        case 9: current = current * torv::render::scale({value(op, 0), value(op, 1), value(op, 2)}); break;
        case 19: current = turn(op, current); break;
        default: break;
        }
    }
    return nodes;
}

// Both ends are excluded: a blend at or below 0, or at or above 1, reads the first clip alone.
bool blending(const SkeletonMotion::Pose& pose) { return pose.blend > 0.0f && pose.blend < 1.0f; }

// Starts must ascend, as the walk stops at the first later one. With starts 0, 10, 10, 20, time 10
// gives index 2, the later of the equal pair. A time before the first start, or an empty list,
// gives 0, so callers test for empty first.
std::size_t entry_index(const SkeletonMotion::Sequence& sequence, float time) {
    std::size_t i = 0;
    while (i + 1 < sequence.entries.size() && sequence.entries[i + 1].start <= time) ++i;
    return i;
}

// Moves the time once without wrapping. An entry that has reached the wanted stage keeps the time
// inside itself; below that stage, time runs on and may pass over entries. Returning the sequence
// length tells advance that the entries ran out.
float step_once(const SkeletonMotion::Sequence& sequence, float time, float step, int stage) {
    const std::vector<Entry>& e = sequence.entries;
    if (e.empty()) return sequence.length;
    const std::size_t current = entry_index(sequence, time);
    const Entry& c = e[current];
    float t = time + step;
    if (c.stage >= stage) {
        const float end = c.start + c.duration;
        // For start 10, duration 5, time 14.9 and step 0.5, a held entry stops at 15, while a
        // looping one goes to 10.4. A zero duration is kept out of fmod, which would give NaN.
        if (c.hold) {
            if (t > end) t = end;
        } else if (c.duration != 0.0f) {
            t = c.start + std::fmod(std::max(t - c.start, 0.0f), c.duration);
        }
        // Backing off by a thousandth of the step, here to 14.9995, keeps the time under a next
        // entry that starts at the end, so the following call still finds this one.
        if (t >= end) return std::fma(-0.001f, step, t);
        return t;
    }
    std::size_t p = entry_index(sequence, t);
    // A skip of 2 or more is passed over even when it is the entry the time was already in. A skip
    // of 1 is handled by the loop below, which applies just to an entry other than the current
    // one.
    if (e[p].skip >= 2 && e[p].stage < stage) {
        if (p + 1 >= e.size()) return sequence.length;
        ++p;
        t = e[p].start;
    }
    while (p != current && e[p].skip != 0 && e[p].stage < stage) {
        if (p + 1 >= e.size()) return sequence.length;
        ++p;
        t = e[p].start;
    }
    return t;
}

} // namespace

// Samples a curve of cubic Bezier pieces, which must ascend in time. Each piece starts at the
// previous piece's time and value, the first at start_time and start_value. Before the start the
// first value holds, and after the end the last.
float SkeletonMotion::Channel::at(float time) const {
    if (pieces.empty()) return start_value;
    float a = start_time;
    float p0 = start_value;
    const Piece* end = &pieces[0];
    // The negated comparisons send a NaN time through the search to the last value. Two pieces at
    // time 5 make a jump: 5 itself ends on the first, and later times start from the second.
    if (!(time <= pieces[0].time)) {
        std::size_t i = 1;
        while (i < pieces.size() && !(pieces[i].time >= time)) ++i;
        if (i == pieces.size()) return pieces.back().value;
        a = pieces[i - 1].time;
        p0 = pieces[i - 1].value;
        end = &pieces[i];
    }
    const float span = end->time - a;
    // u is a straight fraction of the time span, so the controls shape values and not timing. At u
    // = 0.5 the weights are 0.125, 0.375, 0.375 and 0.125. A piece without length gives its end
    // value.
    const float u = span > 0.0f ? std::clamp((time - a) / span, 0.0f, 1.0f) : 1.0f;
    const float f = 1.0f - u;
    return std::fma(u * (u * u), end->value,
                    std::fma(u * (u * (f * 3.0f)), end->control2,
                             std::fma(f * (f * f), p0, (u * (f * (f * 3.0f))) * end->control1)));
}

const Entry* SkeletonMotion::Sequence::at(float time) const {
    if (entries.empty()) return nullptr;
    return &entries[entry_index(*this, time)];
}

float SkeletonMotion::Sequence::start_of(int stage) const {
    for (const Entry& e : entries)
        if (e.stage >= stage) return e.start;
    return 0.0f;
}

// Steps, then wraps a result at or past the length: with length 30, a result of 32 becomes 2. A
// length of zero or less turns wrapping off.
float SkeletonMotion::Sequence::advance(float time, float step, int stage) const {
    float r = step_once(*this, time, step, stage);
    if (r < length || length <= 0.0f) return r;
    for (int round = 0; round < kWrapRounds && r >= length; ++round) r -= length;
    if (r >= length) r = std::fmod(r, length);
    // The wrapped time may land in an entry that has to be passed over. With a zero step the
    // landing entry is also the current one, so it takes a skip of 2 or more to move on from it.
    return step_once(*this, r, 0.0f, stage);
}

float SkeletonMotion::at(const Value& value, float time) const {
    if (value.channel < 0) return value.constant;
    if (clips.empty()) return 0.0f;
    const std::vector<Channel>& channels = clips[0].channels;
    if (std::size_t(value.channel) >= channels.size()) return 0.0f;
    return channels[std::size_t(value.channel)].at(time);
}

float SkeletonMotion::named(const std::string& name, float time, float fallback) const {
    // The first match decides. The fallback is for a name that isn't found; a match whose channel
    // is missing gives 0 through at().
    for (const Op& op : ops)
        if (op.code == 16 && !op.values.empty() && op.name == name) return at(op.values[0], time);
    return fallback;
}

std::map<std::string, Mat4> SkeletonMotion::nodes(float time, const Mat4& base) const {
    auto value = [&](const Op& op, std::size_t i) { return i < op.values.size() ? at(op.values[i], time) : 0.0f; };
    auto turn = [&](const Op& op, const Mat4& current) {
        return current * torv::render::rotate_z(value(op, 2)) * torv::render::rotate_y(value(op, 1)) *
               torv::render::rotate_x(value(op, 0));
    };
    return run_program(ops, base, value, turn);
}

const SkeletonMotion::Channel* SkeletonMotion::channel_of(std::int32_t clip, std::int32_t channel) const {
    if (clip < 0 || std::size_t(clip) >= clips.size() || channel < 0) return nullptr;
    const std::vector<Channel>& channels = clips[std::size_t(clip)].channels;
    if (std::size_t(channel) >= channels.size()) return nullptr;
    return &channels[std::size_t(channel)];
}

float SkeletonMotion::clip_value(std::int32_t clip, const Value& value, float time) const {
    // Constants are answered before the clip is looked up, so they hold even for a pose whose clip
    // number is out of range.
    if (value.channel < 0) return value.constant;
    const Channel* channel = channel_of(clip, value.channel);
    return channel ? channel->at(time) : 0.0f;
}

SkeletonMotion::Pose SkeletonMotion::pose(int row, float time, float position) const {
    if (row < 0 || std::size_t(row) >= sequences.size()) return {};
    const Entry* entry = sequences[std::size_t(row)].at(time);
    if (!entry || entry->clips.empty()) return {};
    // Mirrors the time inside the entry: for start 10 and duration 5, time 11 becomes 14.
    if (entry->reverse) time = entry->start + (entry->start + entry->duration) - time;
    // position chooses between neighbouring clips: with three clips, 1.25 gives clips 1 and 2 at
    // blend 0.25, and 5 gives the last clip twice at blend 0. The 64-bit k lets k + 1 exceed the
    // 32-bit range without overflow.
    const std::int64_t k = torv::saturate_cast<std::int32_t>(position);
    const std::int64_t last = std::int64_t(entry->clips.size()) - 1;
    Pose pose;
    pose.clip = entry->clips[std::size_t(std::clamp<std::int64_t>(k, 0, last))];
    pose.next_clip = entry->clips[std::size_t(std::clamp<std::int64_t>(k + 1, 0, last))];
    pose.blend = pose.clip == pose.next_clip ? 0.0f : position - static_cast<float>(k);
    pose.time = (time - entry->start) + entry->offset;
    return pose;
}

std::map<std::string, Mat4> SkeletonMotion::nodes(const Pose& pose, const Mat4& base) const {
    const bool blend = blending(pose);
    auto value = [&](const Op& op, std::size_t i) {
        if (i >= op.values.size()) return 0.0f;
        const Value& v = op.values[i];
        if (v.channel < 0) return blend ? std::fma(v.constant, 1.0f - pose.blend, pose.blend * v.constant) : v.constant;
        const float first = clip_value(pose.clip, v, pose.time);
        if (!blend) return first;
        return std::fma(first, 1.0f - pose.blend, pose.blend * clip_value(pose.next_clip, v, pose.time));
    };
    auto turn = [&](const Op& op, const Mat4& current) {
        auto quat_of = [&](std::int32_t clip) {
            auto v = [&](std::size_t i) { return i < op.values.size() ? clip_value(clip, op.values[i], pose.time) : 0.0f; };
            return angles_quat(v(0), v(1), v(2));
        };
        Quat q = quat_of(pose.clip);
        // Whole rotations are blended here, not the three angles. Halfway between 170 and -170
        // degrees about z this gives 180, where averaging the angles would give 0.
        if (blend) q = slerp(q, quat_of(pose.next_clip), pose.blend);
        return current * torv::render::rotate_quat(q.w, q.x, q.y, q.z);
    };
    return run_program(ops, base, value, turn);
}

// Reads the pose's first clip and ignores the blend. Unlike the float-time overload, a match with
// a missing channel gives the fallback.
float SkeletonMotion::named(const std::string& name, const Pose& pose, float fallback) const {
    for (const Op& op : ops) {
        if (op.code != 16 || op.values.empty() || op.name != name) continue;
        const Value& v = op.values[0];
        if (v.channel < 0) return v.constant;
        const Channel* channel = channel_of(pose.clip, v.channel);
        return channel ? channel->at(pose.time) : fallback;
    }
    return fallback;
}

// True needs both an op 10 and an op 11. The camera is written as ops are found, so it may be
// partly changed on false, and later ops replace earlier ones.
bool SkeletonMotion::camera(const Pose& pose, Camera& camera) const {
    bool angle = false, frame = false;
    for (const Op& op : ops) {
        auto v = [&](std::size_t i) { return clip_value(pose.clip, op.values[i], pose.time); };
        if (op.code == 10 && !op.values.empty()) {
            camera.view_angle = v(0);
            angle = true;
        } else if (op.code == 11 && op.values.size() >= 9) {
            camera.eye = {v(0), v(1), v(2)};
            camera.target = {v(3), v(4), v(5)};
            camera.up = {v(6), v(7), v(8)};
            frame = true;
        }
    }
    return angle && frame;
}

// Each clip adds at most one value: the first point inside the window, ends included, of its first
// event with that name. A clip listed twice counts twice.
float SkeletonMotion::window_sum(const Sequence::Entry& entry, const std::string& name, float low, float high) const {
    float sum = 0.0f;
    for (std::int32_t number : entry.clips) {
        if (number < 0 || std::size_t(number) >= clips.size()) continue;
        for (const Event& event : clips[std::size_t(number)].events) {
            if (event.name != name) continue;
            for (const auto& [time, value] : event.points) {
                if (low <= time && time <= high) {
                    sum += value;
                    break;
                }
            }
            break;
        }
    }
    return sum;
}

float SkeletonMotion::events(int row, const std::string& name, float from_time, float to_time, float span) const {
    if (row < 0 || std::size_t(row) >= sequences.size()) return 0.0f;
    const Sequence& sequence = sequences[std::size_t(row)];
    if (sequence.entries.empty()) return 0.0f;
    const Entry& i = *sequence.at(from_time);
    const Entry& j = *sequence.at(to_time);
    // Within one entry, a to_time before from_time means the entry looped, so its tail and its
    // head are summed separately. Windows are in clip time, hence the shift by start and offset.
    if (&i == &j) {
        if (from_time <= to_time)
            return window_sum(i, name, (from_time - i.start) + i.offset, (to_time - i.start) + i.offset);
        const float wrapped = window_sum(i, name, (from_time - i.start) + i.offset, i.offset + i.duration);
        return wrapped + window_sum(i, name, i.offset, (to_time - i.start) + i.offset);
    }
    // Across two entries, span limits how far each window reaches, and entries in between add
    // nothing. With i over 0 to 10, j starting at 10, from 9, to 11 and span 3, the windows are 9
    // to 10 and 10 to 11.
    const float first = window_sum(i, name, (from_time - i.start) + i.offset,
                                   i.offset + (std::min(i.start + i.duration, from_time + span) - i.start));
    const float e = std::max(to_time - span, j.start);
    return first + window_sum(j, name, j.offset + (e - j.start), (to_time - j.start) + j.offset);
}

std::vector<Mat4> palette(const std::vector<kelv::mdls::Bone>& bones, const std::map<std::string, Mat4>& nodes) {
    auto usable = [](const kelv::mdls::Bone& bone) { return bone.index >= 0 && bone.index <= kMaxBoneIndex; };
    std::int32_t top = -1;
    for (const kelv::mdls::Bone& bone : bones)
        if (usable(bone)) top = std::max(top, bone.index);
    // The table reaches the highest usable index and is empty without one. Unused indices and
    // bones without a node keep the default matrix; for a repeated index, the last bone with a
    // node wins.
    std::vector<Mat4> out(static_cast<std::size_t>(top + 1));
    for (const kelv::mdls::Bone& bone : bones) {
        if (!usable(bone)) continue;
        const auto node = nodes.find(bone.name);
        if (node != nodes.end()) out[std::size_t(bone.index)] = node->second * bone.matrix;
    }
    return out;
}

} // namespace kelv::race
