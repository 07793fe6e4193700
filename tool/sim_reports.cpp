/*
 * Prints a car's figure line, a road's report, a timed drive and a dump of exact car state as
 * fixed-format text. The road report builds its own ground over a copy of the runway and probes it
 * with the runway's own grid places and checkpoints, so its counts show how well that data agrees
 * with the mesh. The drive changes the caller's session: the held steps come first, then each pass
 * prints, picks an input, steps and adds up distance, in that order. The other reports only read
 * what they are given.
 */
#include "tool/sim_reports.h"

#include "engine/base/ee_float.h"
#include "engine/sim/exact/tire_record.h"
#include "game/sim/gears.h"
#include "game/sim/ground/road_ground.h"
#include "tool/field_run.h"
#include "tool/line_driver.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <optional>

namespace kelvtool {

namespace {

using torv::ee::to_host;
namespace at = kelv::sim::spec_at;

// A quarter mile (1320 ft x 0.3048 m), which the printed line rounds to 400 m.
constexpr double kStandingMetres = 402.336;
// At the 60 steps a second used by drive_steps, 90 steps are 1.5 s.
constexpr int kHeldSteps = 90;
constexpr std::uint32_t kMostRatios = 11;
// The ratio table holds 16-bit values with gear g at offset 2 x g, so gears 1 to 11 end at offset
// 22 and the final drive follows at 24.
constexpr std::uint32_t kFinalDrive = at::gear_settings + 2 * 12;

const char* layout_name(std::uint8_t code) {
    static constexpr const char* kNames[] = {"FR", "FF", "4WD", "MR", "RR"};
    // The code is a raw byte from the spec, so a value of 5 or more must not index the table.
    return code < std::size(kNames) ? kNames[code] : "?";
}

// Ratios are stored as signed thousandths: 3500 reads as 3.5.
double thousandths(const kelv::sim::Spec& spec, std::uint32_t at) { return spec.i16(at) / 1000.0; }

// y is the up axis here. Starting 5 higher lets a point on the surface, or a little under it,
// still be above the road when it is cast down.
kelv::course::Vec3 raised(float x, float y, float z) { return {x, y + 5.0f, z}; }

} // namespace

void print_spec_figures(const std::string& label, const kelv::sim::Spec& spec) {
    const kelv::sim::SpecFigures f = kelv::sim::spec_figures(spec);
    const std::uint8_t gears = spec.u8(at::gear_count);
    std::printf("%-34s %4d kg  %5.0f PS @ %5d  %5.1f kgfm @ %5d  %-3s %d gears", label.c_str(),
                static_cast<int>(spec.i16(at::weight)), f.peak_power, f.peak_power_rpm, f.peak_torque,
                f.peak_torque_rpm, layout_name(spec.u8(at::drive_layout)), static_cast<int>(gears));
    // The count is a raw byte. Without the cap a twelfth gear would print the final drive as a
    // ratio, and larger counts would read past the table.
    for (std::uint32_t g = 1; g <= std::min<std::uint32_t>(gears, kMostRatios); ++g)
        std::printf(" %.3f", thousandths(spec, at::gear_settings + 2 * g));
    std::printf(" x %.3f  tires %.3f / %.3f m\n", thousandths(spec, kFinalDrive), f.tire_radius[0], f.tire_radius[1]);
}

void road_report(const std::string& label, const kelv::course::Runway& runway, bool detail) {
    using kelv::course::Runway;
    // The ground takes shared ownership, so the runway is copied once and `road` names that same
    // copy; the caller's object is not kept.
    const auto shared = std::make_shared<const Runway>(runway);
    const kelv::sim::RoadGround ground(shared);
    const Runway& road = *shared;
    const float lap = ground.lap_length();

    // Ordered maps make the tallies print in ascending key order, so two reports can be compared
    // as text.
    std::map<int, std::size_t> materials;
    std::map<int, std::size_t> flags;
    std::size_t up = 0, down = 0;
    for (const Runway::Triangle& t : road.triangles) {
        // Only the low five bits select the material: a surface of 0x25 counts as material 5.
        ++materials[t.surface & 0x1F];
        ++flags[t.flags];
        // The ground refuses vertex indices out of range, so the corners exist.
        const Runway::Vertex& p = road.vertices[t.a];
        const Runway::Vertex& q = road.vertices[t.b];
        const Runway::Vertex& r = road.vertices[t.c];
        // This is the y part of (q - p) x (r - p). With p at the origin, q at z = 1 and r at x = 1
        // it is 1, so the face points up. Zero, from an upright or degenerate triangle, counts as
        // down.
        if ((q.z - p.z) * (r.x - p.x) - (q.x - p.x) * (r.z - p.z) > 0)
            ++up;
        else
            ++down;
    }

    std::size_t grid_hits = 0;
    for (const Runway::Place& place : road.places) {
        kelv::sim::GroundHit hit;
        if (ground.cast_down(raised(place.x, place.y, place.z), hit)) ++grid_hits;
    }

    std::size_t checkpoint_hits = 0, placed = 0;
    float worst = 0;
    // Being over the road and having a distance along it are tested separately, so the two counts
    // can differ. A checkpoint that cannot be placed is left out of the worst error.
    for (const Runway::Checkpoint& c : road.checkpoints) {
        const kelv::course::Vec3 middle{c.centre[0], c.centre[1], c.centre[2]};
        kelv::sim::GroundHit hit;
        if (ground.cast_down(raised(middle.x, middle.y, middle.z), hit)) ++checkpoint_hits;
        float along = 0;
        if (!ground.distance_along(middle, along, nullptr)) continue;
        ++placed;
        // On a 5000 m lap, a checkpoint recorded at 4999 but placed at 2 differs by 4997; measured
        // the short way round that is 3.
        float error = std::fabs(along - c.distance);
        // A checkpoint across the start line.
        if (lap > 0) error = std::min(error, std::fabs(lap - error));
        worst = std::max(worst, error);
    }

    std::printf("%-22s %7.1f m  %5zu triangles (%zu up, %zu down)  grid %zu/%zu on the road  checkpoints %zu/%zu on "
                "the road, %zu placed (worst %.2f m)  materials",
                label.c_str(), lap, road.triangles.size(), up, down, grid_hits, road.places.size(), checkpoint_hits,
                road.checkpoints.size(), placed, worst);
    for (const auto& [material, count] : materials) std::printf(" %d:%zu", material, count);
    std::printf("  flags");
    for (const auto& [value, count] : flags) std::printf(" %02x:%zu", value, count);
    std::printf("\n");
    if (!detail) return;

    const std::size_t n = road.checkpoints.size();
    std::printf("  start %.1f goal %.1f; checkpoints:", road.start_distance, road.line_distance);
    for (std::size_t i = 0; i < n; ++i) {
        const Runway::Checkpoint& c = road.checkpoints[i];
        // Shows the first four, the last four and each checkpoint whose distance falls below the
        // one before it. Testing i < 4 first keeps i - 1 valid, and i + 4 >= n avoids the unsigned
        // wrap of n - 4 on short lists.
        const bool shown = i < 4 || i + 4 >= n || c.distance < road.checkpoints[i - 1].distance;
        if (shown) std::printf(" [%zu] v %.1f (%.1f %.1f %.1f)", i, c.distance, c.centre[0], c.centre[1], c.centre[2]);
    }
    std::printf("\n");
    for (std::size_t i = 0; i < n; ++i) {
        const Runway::Checkpoint& c = road.checkpoints[i];
        const float first = road.checkpoints[0].distance;
        // Keeps checkpoints within 400 m of the first one's distance or within 200 m of either end
        // of the lap; on a 5000 m lap the latter means up to 200 or from 4800.
        if (!(std::fabs(c.distance - first) <= 400 || c.distance <= 200 || c.distance >= lap - 200)) continue;
        std::printf("  checkpoint %zu v %.1f left %.1f %.1f %.1f middle %.1f %.1f %.1f right %.1f %.1f %.1f\n", i,
                    c.distance, c.first_side[0], c.first_side[1], c.first_side[2], c.centre[0], c.centre[1],
                    c.centre[2], c.second_side[0], c.second_side[1], c.second_side[2]);
    }
    for (std::size_t i = 0; i < road.places.size(); ++i) {
        const Runway::Place& place = road.places[i];
        kelv::sim::GroundHit hit;
        const bool at_road = ground.cast_down(raised(place.x, place.y, place.z), hit);
        std::printf("  grid %zu: %.2f %.2f %.2f heading %.3f  ground %s %.3f material %d flags %02x normal %.3f %.3f "
                    "%.3f\n",
                    i, place.x, place.y, place.z, place.heading, at_road ? "at" : "none", hit.height,
                    static_cast<int>(hit.surface), static_cast<unsigned>(hit.flags), hit.normal[0], hit.normal[1],
                    hit.normal[2]);
    }
}

std::int64_t drive_steps(double seconds) {
    // NaN has to go first: clamp would pass it through, and converting it to an integer is
    // undefined.
    if (std::isnan(seconds)) seconds = kDriveSeconds;
    seconds = std::clamp(seconds, -kMaxDriveSeconds, kMaxDriveSeconds);
    // The conversion truncates toward zero: 30 s gives 1800.5, so 1800, while -1 s gives -59.5, so
    // -59.
    return static_cast<std::int64_t>(seconds * 60.0 + 0.5);
}

void drive_table(kelv::sim::Session& session, std::int64_t steps, DriveMode mode) {
    using kelv::sim::ai::kStepSeconds;
    kelv::sim::LineDriver driver(session, 0);
    kelv::race::CarInput standing;
    standing.throttle = 1;
    // The throttle is already fully open while the car is held.
    for (int i = 0; i < kHeldSteps; ++i) session.hold_once({&standing, 1});

    const float lap = session.road->lap_length();
    double driven = 0;
    std::optional<double> standing_time;
    // The bound is inclusive so that the last whole second gets its row: 1800 steps print 31 rows,
    // for k = 0 to 1800. A negative count makes no pass.
    for (std::int64_t k = 0; k <= steps; ++k) {
        const kelv::race::CarState& car = session.cars()[0];
        if (k % 60 == 0) {
            // Whole laps are added so the figure runs on over the line: one crossing of a 5000 m
            // lap plus 120 m gives 5120.
            const double along = static_cast<double>(car.crossings) * lap + car.distance;
            std::printf("%7.2f %9.2f %8.2f %9.2f %9.1f %7.1f %6.0f %4d %8.1f\n",
                        static_cast<double>(session.step_count) * kStepSeconds, car.position[0], car.position[1],
                        car.position[2], along, car.speed * 3.6f, car.engine_rpm, static_cast<int>(car.gear), driven);
        }
        kelv::race::CarInput input = standing;
        // In straight mode the driver is never asked and the standing input stays in force.
        if (mode != DriveMode::straight) input = driver.drive(1.0f, mode == DriveMode::careful);
        session.step_once({&input, 1});
        // Read after the step, from the absolute speed, so this is the path length covered and
        // reversing adds to it too.
        driven += std::fabs(session.cars()[0].speed) * kStepSeconds;
        if (!standing_time && driven >= kStandingMetres)
            standing_time = static_cast<double>(session.step_count) * kStepSeconds;
    }
    // A drive that ends before the distance is reached prints no such line.
    if (standing_time) std::printf("standing 400 m: %.2f s\n", *standing_time);
}

void print_car_detail(const torv::sim::exact::Car& car) {
    const auto& p = car.p;
    std::printf("clutch %d lockout %d gears %d up %d rev limit %d idle %d layout %d kind %d hold %d throttle %.2f pedal "
                "%.2f\n",
                car.clutch, car.shift_lockout, p.d.gears, p.d.up_rpm, p.e.rev_limit, p.e.idle, p.d.layout, p.d.kind,
                car.hold, to_host(car.throttle), to_host(car.throttle_pedal));
    // Starts at entry 0 and stops at 7, so at most eight rows appear whatever the gear count says.
    for (int g = 0; g <= std::min<int>(p.d.gears, 7); ++g)
        std::printf(" gear %d speed factor %.3f\n", g, to_host(p.d.gear_speed[static_cast<std::size_t>(g)]));
    for (std::size_t i = 0; i < 4; ++i) {
        const auto& w = car.w[i];
        // The tyre record depends on the surface under this wheel at the moment, so the optimum
        // slip can differ between wheels of one axle.
        const auto& tire = torv::sim::exact::tire_record(p, static_cast<int>(i), w.surface);
        std::printf(" wheel %zu load %.0f peak %.0f slip %.4f gain %.3f optimum %.4f surface %d susp %.4f ground %.3f hub "
                    "z %.3f rim %.2f hub v %.2f flags %x miss %d\n",
                    i, to_host(w.load), to_host(w.peak_force), to_host(w.slip_ratio), to_host(w.slip_gain),
                    to_host(tire.slip_drive), w.surface, to_host(w.susp), to_host(w.ground),
                    to_host(car.pos.z) + to_host(w.hub.z), to_host(w.rim_speed), to_host(w.hub_vx),
                    static_cast<unsigned>(w.flags), car.g[i].miss);
    }
    std::printf("pos z %.3f pitch %.4f roll %.4f tcs %d ascc %d torque %.1f rev limiter %d drive torque %.1f %.1f\n",
                to_host(car.pos.z), to_host(car.pitch), to_host(car.roll), car.tcs_status, car.ascc_status,
                to_host(car.torque_wot), car.rev_limiter, to_host(car.drive_torque[0]), to_host(car.drive_torque[1]));
    // One index picks the axle in the suspension records and in the lever and tyre arrays alike.
    for (std::size_t a = 0; a < 2; ++a) {
        const auto& s = p.susp[a];
        std::printf(" axle %zu: k %.0f k2 %.0f knee %.4f bump limit %.4f droop %.4f static %.4f offset %.4f preload %.0f "
                    "bump damping %.0f anti-roll %.0f damper b %.3f %.1f %.1f r %.3f %.1f %.1f  pitch lever %.6f roll "
                    "lever %.6f pitch tire %.6f\n",
                    a, to_host(s.k), to_host(s.k2), to_host(s.knee), to_host(s.bump_limit), to_host(s.droop),
                    to_host(s.x_static), to_host(s.offset), to_host(s.preload), to_host(s.bump_damping),
                    to_host(s.anti_roll), to_host(s.bump_t), to_host(s.bump_o), to_host(s.bump_g), to_host(s.reb_t),
                    to_host(s.reb_o), to_host(s.reb_g), to_host(p.pitch_lever[a]), to_host(p.roll_lever[a]),
                    to_host(p.pitch_tire[a]));
    }
    std::printf("mass %.1f weight %.0f radius %.3f %.3f cog %.3f wheelbase %.3f track %.3f\n", to_host(p.mass),
                to_host(p.weight), to_host(p.tire_radius[0]), to_host(p.tire_radius[1]), to_host(p.cog_height),
                to_host(p.wheelbase), to_host(p.track));
}

} // namespace kelvtool
