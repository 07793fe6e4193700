// Third-game courses as a track: the course file through from_course_file, then ground, place,
// pose, racing-line and wall queries around its road and a lap timer fed along its points.

#include "engine/third_game_race/lap_timer.h"
#include "engine/third_game_race/track.h"
#include "fuzz/support/fuzz_input.h"

#include <limits>
#include <vector>

// Builds a list of query points from the loaded track, runs each through the ground, place and
// wall queries, then walks distances along the road and feeds the same list to a lap timer. The
// track must outlive the timer, which is made from it. The one result checked is the height of a
// ground hit; the other calls only have to finish.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto bytes = kelv::fuzz::bytes(data, size);
    return kelv::fuzz::guarded([&] {
        const auto track = torv::track::Track::from_course_file(bytes, "fuzz");
        const float inf = std::numeric_limits<float>::infinity();
        std::vector<torv::sim::Vec3> points;
        // The limits 48, 96 and 128 count the whole list, so a road with many vertices still
        // leaves 48 places for checkpoint middles and 32 for wall points. The small offsets move
        // points off the exact vertices.
        for (const auto& segment : track->road.segments)
            for (const auto& v : segment.vertices)
                if (points.size() < 48) points.push_back({v.x + 0.3f, v.y, v.z + 0.2f});
        for (const auto& c : track->checkpoints)
            if (points.size() < 96) points.push_back({(c.ax + c.bx) * 0.5f, 0, (c.az + c.bz) * 0.5f});
        for (const auto& line : track->walls)
            for (const auto& w : line.points)
                if (points.size() < 128) points.push_back({w.x + 0.5f, w.y, w.z - 0.5f});
        // These three go in whatever the track holds, so even an empty course is queried.
        points.push_back({std::numeric_limits<float>::quiet_NaN(), 0, 0});
        points.push_back({1e30f, -1e30f, 1e30f});
        points.push_back({-inf, inf, 0});

        std::vector<torv::track::WallContact> contacts;
        for (const torv::sim::Vec3& p : points) {
            const auto hit = track->probe(p.x, p.z, p.y + 2);
            // Written as a negated comparison so that a NaN height traps too.
            if (hit.hit && !(hit.height <= p.y + 2)) __builtin_trap();
            (void)track->probe_or_ground(p.x, p.z, inf);
            (void)track->locate(p, -1, 150);
            (void)track->locate(p, track->length * 0.5f, 20);
            (void)track->wall_contact(p, 2);
            contacts.clear();
            track->wall_contacts(p, 5, contacts);
        }
        // Distances start before zero: point_at is asked from -15 to 292.5, whatever the track's
        // length.
        for (int i = -2; i < 40; ++i) {
            (void)track->point_at(static_cast<float>(i) * 7.5f, 1.5f);
            (void)track->direction_at(static_cast<float>(i) * 11.0f);
            (void)track->centre_pose(static_cast<float>(i) * 3.0f);
        }
        for (int slot : {-1, 0, 3, 1000}) (void)track->grid_pose(slot);
        (void)track->racing_line(-1, 25.0f);
        (void)track->index_source();

        torv::track::LapTimer timer(*track, 3);
        timer.set_sector_distances({track->length * 0.25f, track->length * 0.5f});
        double t = 0;
        // Neighbouring points may lie far apart, so the timer sees jumps, ending with the NaN,
        // huge and infinite positions.
        for (const torv::sim::Vec3& p : points) {
            (void)timer.update(p, t);
            t += 0.1;
        }
        if (!points.empty()) timer.teleport(points.front());
        (void)timer.current_lap_time(t);
        (void)timer.lap_progress();
    });
}
