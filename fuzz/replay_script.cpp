// The REP4 replay script reader and its users: any bytes parse or are refused with a
// FormatError within the script's point budget; the queries and the shot camera at distances
// taken from the input give a record of the script or none, and a finite pose or none; so does
// the TV replay camera.

#include "engine/base/error.h"
#include "game/race/flow/replay_camera.h"
#include "game/race/flow/replay_script.h"
#include "game/sim/state/simulation.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <span>

namespace {

bool finite_pose(const kelv::race::ViewPose& p) {
    for (float v : p.view.m)
        if (!std::isfinite(v)) return false;
    return std::isfinite(p.eye.x) && std::isfinite(p.eye.y) && std::isfinite(p.eye.z) && std::isfinite(p.fov) &&
           std::isfinite(p.focus);
}

bool owned(const kelv::race::ReplayScript& s, const kelv::race::ReplayRecord* r) {
    return r == nullptr || (r >= s.records.data() && r < s.records.data() + s.records.size());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    kelv::race::ReplayScript script;
    try {
        script = kelv::race::ReplayScript::parse(std::span(data, size));
    } catch (const torv::FormatError&) {
        return 0;
    }
    std::uint64_t points = 0;
    for (const auto& r : script.records)
        for (const auto* c : {&r.eye_x, &r.eye_y, &r.eye_z, &r.target_x, &r.target_y, &r.target_z, &r.lens, &r.shift_x,
                              &r.shift_y, &r.tilt, &r.follow_pitch, &r.follow_yaw})
            points += c->points.size();
    if (script.records.size() > kelv::race::kMaxReplayRecords || points > kelv::race::kMaxReplayScriptPoints) std::abort();
    // Distances from the file's own floats and a few edges.
    float probes[8] = {0, -1, 1e30f, script.end, script.lap, 0, 0, 0};
    if (size >= 76) std::memcpy(&probes[5], data + size - 12, 12);
    const torv::render::Mat4 body = torv::render::translate({probes[5], probes[6], probes[7]});
    (void)script.variant_count();
    for (float d : probes) {
        if (!owned(script, script.find(d)) || !owned(script, script.choose(d))) std::abort();
        (void)script.distance(3, d);
        for (int k = 0; k < 4 && k < static_cast<int>(script.records.size()); ++k) {
            kelv::race::ViewPose pose;
            const float x = std::isfinite(d) ? d - std::floor(d) : 0;
            if (kelv::race::shot_pose(script.records[static_cast<std::size_t>(k)], x, &body, pose, true) &&
                !finite_pose(pose) && std::isfinite(probes[5]) && std::isfinite(probes[6]) && std::isfinite(probes[7]))
                std::abort();
        }
    }
    // The TV camera over the probes as the car's course distance, one lap count taken from the
    // input; with and without a focus function.
    kelv::race::ReplayCamera tv;
    kelv::race::CarState car;
    car.crossings = size > 0 ? static_cast<std::int8_t>(data[0]) : 0;
    const auto focus = [&](const torv::render::Mat4&) { return probes[7]; };
    for (int pass = 0; pass < 2; ++pass)
        for (float d : probes) {
            car.distance = d;
            kelv::race::ViewPose pose;
            const bool shown = pass == 0 ? tv.pose(script, car, body, pose, {}) : tv.pose(script, car, body, pose, focus);
            if (!owned(script, tv.shot) || (shown && !tv.shot)) std::abort();
            if (shown && !finite_pose(pose)) std::abort();
        }
    kelv::race::ScenicCamera scenic;
    scenic.reset(&script);
    for (int i = 0; i < 8; ++i) {
        scenic.step();
        kelv::race::ViewPose pose;
        if (scenic.pose(pose) && !finite_pose(pose)) std::abort();
    }
    return 0;
}
