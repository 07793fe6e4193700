#include "engine/course/ai_course.h"

#include "engine/base/ee_constants.h"
#include "engine/base/ee_math.h"
#include "engine/sim/exact/float_rules.h"
#include "engine/sim/exact/surface.h"

namespace torv::sim::exact {

namespace {

using torv::ee::exponent_field;
using torv::ee::is_zero;

using torv::ee::constants::kHalf;
using torv::ee::constants::kOne;
using torv::ee::constants::kTen;
using torv::ee::constants::kHundred;
// Just under 0.2: the shortest distance between two samples that ai_line_heading accepts for a
// direction.
constexpr F kMinHeadingStep = 0x3e4cccccu;
using torv::ee::constants::kPadUnit;
constexpr F kFixed = kPadUnit; // 2^-12

bool sign_set(F a) { return (a.bits & torv::ee::kSignBit) != 0; }
// Zero or negative: a zero exponent field or a key below 1.
bool not_positive(F a) { return is_zero(a) || sign_set(a); }

F angle(const Behaviour& b, F y, F x) { return torv::sim::exact::atan2(b, y, x); }

// 1 below 1.0, the truncated value up to 2^31, then saturated.
std::int32_t step_count(F v) {
    // Exponent 127 belongs to 1.0, so smaller values, zero included, still give one step and a
    // walk reaches its end point. A value of 3.7 gives 3.
    if (exponent_field(v) < 127) return 1;
    return torv::ee::to_int(v);
}

} // namespace

// A full turn, a half turn and ten degrees in radians, in two sets one unit apart in the last
// place. Take all three from here, so that headings and arc sweeps agree bit for bit.
SoftConstants soft_constants(const Behaviour& behaviour) {
    if (static_cast<std::uint8_t>(behaviour.follows(Rule::soft_doubles)) <= 5) return {0x40C90FDBu, 0x40490FDBu, 0x3E32B8C2u};
    return {0x40C90FDAu, 0x40490FDAu, 0x3E32B8C1u};
}

bool AiCourse::has_points(std::int32_t line) const {
    return line >= 0 && line < kAiCourseLines && !lines[static_cast<std::size_t>(line)].empty();
}

std::int32_t AiCourse::resolve(std::int32_t kind) const {
    if (!present) return -1;
    const auto& row = fallback[kind >= 0 && kind <= 7 ? static_cast<std::size_t>(kind) : 6];
    for (std::uint8_t c : row) {
        if (c == 0xff) return -1;
        if (c <= 7 && !lines[c].empty()) return c;
    }
    return -1;
}

// Finds the two points around d, which must already lie within the lap. The result tells the case:
// 0 nothing found, 1 before the first point, 2 at or past the last, 3 between neighbours. In cases
// 1 and 2 the stretch is the one that closes the lap, from the last point to the first.
std::int32_t AiCourse::span(std::int32_t line, std::int32_t hint, F d, std::int32_t& hi, std::int32_t& lo, bool* wrapped) const {
    if (!has_points(line)) return 0;
    const auto& pts = lines[static_cast<std::size_t>(line)];
    const auto n = static_cast<std::int64_t>(pts.size());
    if (d < pts.front().distance) {
        lo = static_cast<std::int32_t>(n - 1);
        hi = 0;
        return 1;
    }
    if (pts.back().distance <= d) {
        lo = static_cast<std::int32_t>(n - 1);
        hi = 0;
        return 2;
    }
    std::int64_t a = hint;
    for (std::int64_t i = 0; i <= n; ++i) {
        // The steps alternate outward from the hint: hint, +1, -1, +2, -2 and so on. For a hint
        // inside the line, folding the index once is enough, and n + 1 tries reach every stretch.
        if (i > 0) a += (i & 1) ? i : -i;
        std::int64_t index = a < 0 ? a + n : (a >= n ? a - n : a);
        // The index names the upper point of a stretch, and point 0 has no point before it.
        if (index == 0) continue;
        if (index < 0 || index >= n) {
            if (wrapped) *wrapped = true;
            continue;
        }
        const auto k = static_cast<std::size_t>(index);
        // Half open, so a distance on a point belongs to the stretch starting there, and a stretch
        // of no length never matches. That keeps the divisor in locate above zero.
        if (pts[k - 1].distance <= d && d < pts[k].distance) {
            lo = static_cast<std::int32_t>(index - 1);
            hi = static_cast<std::int32_t>(index);
            return 3;
        }
    }
    return 0;
}

bool AiCourse::locate(std::int32_t line, std::int32_t hint, F d, LineSpot& spot) const {
    if (!has_points(line)) return false;
    const auto& pts = lines[static_cast<std::size_t>(line)];
    const F length = course_length;
    const F u = wrap_lap(d, length);
    std::int32_t hi = 0, lo = 0;
    const std::int32_t r = span(line, hint, u, hi, lo);
    if (r == 0) return false;
    const AiPoint& q = pts[static_cast<std::size_t>(lo)];
    const AiPoint& p = pts[static_cast<std::size_t>(hi)];
    F g, h;
    if (r == 3) {
        g = u - q.distance;
        h = p.distance - q.distance;
    } else if (r == 2) {
        g = u - q.distance;
        // The closing stretch crosses the lap's end, so the first point counts one lap further on.
        // With a lap of 1000, a last point at 990 and a first at 10, u = 995 gives 5 / 20 = 0.25;
        // in the branch below, u = 5 gives 15 / 20 = 0.75.
        h = (p.distance + length) - q.distance;
    } else {
        g = (u + length) - q.distance;
        h = (p.distance + length) - q.distance;
    }
    spot = LineSpot{lo, hi, torv::ee::div(g, h)};
    return true;
}

bool AiCourse::locate_stop(std::int32_t line, F d, LineSpot& spot) const {
    if (!has_points(line)) return false;
    const auto& pts = lines[static_cast<std::size_t>(line)];
    const F length = course_length;
    F u = wrap_lap(d, length);
    const F half = length * kHalf;
    // Matches the lift in measure_lines, which puts stop line points beyond the start at more than
    // one lap. With a lap of 1000, 20 becomes 1020 while 980 stays.
    if (u < half) u = u + length;
    const std::size_t n = pts.size();
    // The stop line is open: unlike in locate, nothing joins its last point to its first.
    if (u < pts.front().distance || u >= pts.back().distance) return false;
    // A single point holds no distance: the two tests above exclude every one.
    std::size_t lo = n - 2;
    F t = 0u;
    for (std::size_t j = 1; j < n; ++j) {
        if (pts[j - 1].distance <= u && u < pts[j].distance) {
            lo = j - 1;
            t = torv::ee::div(u - pts[j - 1].distance, pts[j].distance - pts[j - 1].distance);
            break;
        }
    }
    spot = LineSpot{static_cast<std::int32_t>(lo), static_cast<std::int32_t>(lo + 1), t};
    return true;
}

bool AiCourse::evaluate(std::int32_t line, std::int32_t hint, F d, F& x, F& z, F& w) const {
    LineSpot spot;
    if (!locate(line, hint, d, spot)) return false;
    const auto& pts = lines[static_cast<std::size_t>(line)];
    const AiPoint& q = pts[static_cast<std::size_t>(spot.from)];
    const AiPoint& p = pts[static_cast<std::size_t>(spot.to)];
    const F t = spot.t;
    // The flag of the stretch's first point decides between arc and straight. The arc's centre
    // lies at right angles to the heading, on the side given by the radius's sign, and the height
    // is interpolated linearly either way.
    if (q.flags[0] != 0) {
        const F rho = q.radius, phi = q.heading;
        const F s = torv::ee::sin(phi), c = torv::ee::cos(phi);
        const F cx = q.x - (c * rho);
        const F cz = q.z + ((-s) * rho);
        F ta = angle(behaviour, cx - q.x, q.z - cz);
        F tb = angle(behaviour, cx - p.x, p.z - cz);
        const F two_pi = soft_constants(behaviour).two_pi;
        F m;
        // The sign of the radius also sets the turning sense: angles fall from ta to tb for a
        // negative one and rise for a positive one. Adding a full turn to the smaller side keeps
        // the sweep from going the other way round. Radius 10 and heading 0 at (0, 0), ending at
        // (-10, 10), run from -π/2 to 0; t = 0.5 gives about (-2.93, 7.07).
        if (not_positive(rho)) {
            m = -rho;
            if (ta < tb) ta = ta + two_pi;
        } else {
            m = rho;
            if (tb < ta) tb = tb + two_pi;
        }
        const F theta = ta + (t * (tb - ta));
        x = cx - (m * torv::ee::sin(theta));
        z = cz + (m * torv::ee::cos(theta));
    } else {
        x = q.x + (t * (p.x - q.x));
        z = q.z + (t * (p.z - q.z));
    }
    w = q.height + (t * (p.height - q.height));
    return true;
}

// Always interpolates straight, whatever the flags say. Returns the index of the stretch's first
// point, or -1 with the outputs untouched.
std::int32_t AiCourse::evaluate_stop(std::int32_t line, F d, F& x, F& z, F& w) const {
    LineSpot spot;
    if (!locate_stop(line, d, spot)) return -1;
    const auto& pts = lines[static_cast<std::size_t>(line)];
    const AiPoint& q = pts[static_cast<std::size_t>(spot.from)];
    const AiPoint& p = pts[static_cast<std::size_t>(spot.to)];
    const F t = spot.t;
    x = q.x + (t * (p.x - q.x));
    z = q.z + (t * (p.z - q.z));
    w = q.height + (t * (p.height - q.height));
    return spot.from;
}

// Takes the direction from the point at d to one further along, moving on by half a unit up to ten
// times until the two are far enough apart. If none is, the last difference is used. Heading 0
// points along +z and grows toward -x. A failed sample leaves its coordinates as they were.
F ai_line_heading(const AiCourse& course, std::int32_t line, std::int32_t hint, F d) {
    const auto at = [&](F distance, F& x, F& z) {
        F w = 0u;
        if (line == 4)
            (void)course.evaluate_stop(line, distance, x, z, w);
        else
            (void)course.evaluate(line, hint, distance, x, z, w);
    };
    F x0 = 0u, z0 = 0u, x1 = 0u, z1 = 0u, o = 0u, l = 0u;
    at(d, x0, z0);
    for (int i = 0; i < 10; ++i) {
        d = d + kHalf;
        at(d, x1, z1);
        o = x1 - x0;
        l = z1 - z0;
        const F h = torv::ee::sqrt((o * o) + (l * l));
        if (!is_zero(h) && h >= kMinHeadingStep) break;
    }
    return angle(course.behaviour, -o, l);
}

bool AiCourse::side_swapped(std::int32_t hint, F d) const {
    const auto& marks = lines[5];
    if (marks.empty()) return false;
    if (hint > static_cast<std::int64_t>(marks.size())) hint = 0;
    std::int32_t hi = 0, lo = 0;
    const std::int32_t r = span(5, hint, d, hi, lo);
    return r != 0 && marks[static_cast<std::size_t>(lo)].flags[0] != 0;
}

std::int32_t AiCourse::line_a(std::int32_t kind) const {
    if (kind != 2 && kind != 6) return -1;
    return lines[1].empty() ? -1 : 1;
}

std::int32_t AiCourse::line_b(std::int32_t kind) const {
    if (kind != 1 && kind != 6) return -1;
    return lines[2].empty() ? -1 : 2;
}

std::int32_t AiCourse::lane_left(std::int32_t kind, std::int32_t hint, F d) const {
    return side_swapped(hint, d) ? line_a(kind) : line_b(kind);
}

std::int32_t AiCourse::lane_right(std::int32_t kind, std::int32_t hint, F d) const {
    return side_swapped(hint, d) ? line_b(kind) : line_a(kind);
}

// ---- setup ----

bool road_at(const CourseQuery& query, F x, F z, std::int32_t hint, Ground& g, F height) {
    g = Ground{};
    g.x = x;
    g.h = height;
    // Ground queries use the opposite sign of z to the line points, so go through this function
    // rather than filling a Ground by hand.
    g.z = -z;
    g.seg = hint;
    query.ground(g);
    return g.miss == 0;
}

void road_follow(const CourseQuery& query, F x, F z, std::int32_t& s) {
    Ground g;
    // A miss leaves -1, which then is the hint of the next call.
    s = road_at(query, x, z, s, g) ? g.seg : -1;
}

namespace {

// The road under point q: its height, its slopes from four probes half a unit ahead, behind
// and to either side, its surface class and attribute byte; all stay 0 unless the centre and
// one probe of each pair are on the road.
void measure_road(const CourseQuery& query, const AiCourse& course, const LineMeasure& rules, AiPoint& q,
                  std::int32_t s) {
    Ground g0;
    if (!road_at(query, q.x, q.z, s, g0)) return;
    const F hs = torv::ee::sin(q.heading) * kHalf;
    const F hc = torv::ee::cos(q.heading) * kHalf;
    // Chained, each probe starts from the segment the last successful one found; otherwise all
    // four start from the point's own.
    std::int32_t hint = rules.chain_probe_hints ? g0.seg : s;
    std::array<Ground, 4> g;
    std::array<bool, 4> found{};
    const std::array<std::pair<F, F>, 4> at{{{q.x - hs, q.z + hc}, {q.x + hs, q.z - hc}, {q.x - hc, q.z - hs},
                                              {q.x + hc, q.z + hs}}};
    for (std::size_t k = 0; k < 4; ++k) {
        found[k] = road_at(query, at[k].first, at[k].second, hint, g[k]);
        if (found[k] && rules.chain_probe_hints) hint = g[k].seg;
    }
    if (!(found[0] || found[1]) || !(found[2] || found[3])) return;
    const Behaviour& b = course.behaviour;
    const F h0 = g0.height, h1 = g[0].height, h2 = g[1].height, h3 = g[2].height, h4 = g[3].height;
    // Rise from behind to ahead over one unit. If one probe missed, the centre stands in for it
    // and the run is half a unit: heights 0.9, 1.0 and 1.1 give atan2(0.2, 1), and without the
    // front probe atan2(0.1, 0.5), the same angle.
    q.slope_a = !found[0]   ? angle(b, h0 - h2, kHalf)
                : !found[1] ? angle(b, h1 - h0, kHalf)
                            : angle(b, h1 - h2, kOne);
    q.slope_b = !found[2]   ? angle(b, h0 - h4, kHalf)
                : !found[3] ? angle(b, h3 - h0, kHalf)
                            : angle(b, h3 - h4, kOne);
    q.height = h0;
    q.surface = rules.surface(g0);
    q.spare = g0.x32;
}

} // namespace

void measure_lines(AiCourse& course, const CourseQuery& query, std::span<const std::uint8_t> order,
                   bool own_segments, const LineMeasure& rules) {
    const F half_lap = course.course_length * kHalf;
    for (std::uint8_t entry : order) {
        const std::size_t m = entry & 7u;
        auto& pts = course.lines[m];
        std::int32_t s = -1;
        bool lifted = false;
        for (std::size_t i = 0; i < pts.size(); ++i) {
            AiPoint& q = pts[i];
            if (own_segments) {
                s = q.segment;
            } else if (m == 4 && i == 0) {
                // The stop line starts where the road answers for a point of the line kind 6
                // resolves to, tried from its last point back.
                if (const std::int32_t r = course.resolve(6); r >= 0) {
                    const auto& other = course.lines[static_cast<std::size_t>(r)];
                    for (std::size_t j = other.size(); j-- > 0;) {
                        Ground g;
                        if (road_at(query, q.x, q.z, other[j].segment, g)) {
                            s = g.seg;
                            break;
                        }
                    }
                }
            } else if (m == 4 || i == 0) {
                road_follow(query, q.x, q.z, s);
            } else {
                rules.walk(query, course, m, pts[i - 1], q, s);
            }

            q.segment = static_cast<std::int16_t>(s);
            // The progress query takes the segment, so `s` must be settled first. The fields
            // cleared next are what a point keeps when measure_road gives up early.
            q.distance = query.progress(q.x, kHundred, -q.z, s);
            q.height = 0u;
            q.slope_a = 0u;
            q.slope_b = 0u;
            q.surface = 0;
            q.spare = 0;
            if (m != 5) measure_road(query, course, rules, q, s);

            if (m == 4) {
                // Once one point is lifted, all later ones are too, so distances do not drop back
                // at the start line. With a lap of 1000, 970, 990, 10 become 970, 990, 1010.
                if (q.distance < half_lap || lifted) {
                    q.distance = q.distance + course.course_length;
                    lifted = true;
                } else {
                    lifted = false;
                }
            }
        }
    }
    course.stop_lines = !course.lines[3].empty() && !course.lines[4].empty();
}

namespace {

// The console's walk of a stretch: a straight in steps of at most 10 units, an arc in steps
// of at most 10 degrees (2π and 10° as the soft doubles pick them); the last step lands on q.
void walk_stretch(const CourseQuery& query, const AiCourse& course, std::size_t m, AiPoint& p, const AiPoint& q,
                  std::int32_t& s) {
    if (p.flags[0] == 0) {
        const F dx = q.x - p.x, dz = q.z - p.z;
        // The count is truncated: 37 units give 3.7, so three steps of about 12.3 units.
        const F e = torv::ee::div(torv::ee::sqrt((dx * dx) + (dz * dz)), kTen);
        const std::int32_t n = step_count(e);
        for (std::int32_t k = 1; k <= n; ++k) {
            const F t = torv::ee::div(torv::ee::from_int(k), torv::ee::from_int(n));
            road_follow(query, p.x + (t * dx), p.z + (t * dz), s);
        }
        return;
    }
    const SoftConstants soft = soft_constants(course.behaviour);
    const F rho = p.radius, phi = p.heading;
    const F sp = torv::ee::sin(phi), cp = torv::ee::cos(phi);
    const F cx = p.x - (cp * rho);
    const F cz = p.z + ((-sp) * rho);
    F ta = angle(course.behaviour, cx - p.x, p.z - cz);
    F tb = angle(course.behaviour, cx - q.x, q.z - cz);
    F radius, sweep;
    if (not_positive(rho)) {
        p.flags[0] = 2;
        radius = -rho;
        if (ta < tb) ta = ta + soft.two_pi;
        sweep = ta - tb;
    } else {
        p.flags[0] = 1;
        radius = rho;
        if (tb < ta) tb = tb + soft.two_pi;
        sweep = tb - ta;
    }
    const std::int32_t n = step_count(torv::ee::div(sweep, soft.ten_degrees));
    if (m == 5) p.flags[0] = 1;
    // Signed, unlike `sweep`: it is negative for a negative radius, so theta runs the right way.
    const F delta = tb - ta;
    for (std::int32_t k = 1; k <= n; ++k) {
        const F theta = ta + (torv::ee::div(torv::ee::from_int(k), torv::ee::from_int(n)) * delta);
        road_follow(query, cx - (torv::ee::sin(theta) * radius), cz + (torv::ee::cos(theta) * radius), s);
    }
}

std::uint8_t table_byte(const ProgramData& program, ProgramData::Table table, std::uint32_t offset, std::uint8_t missing) {
    if (!program.present(table) || offset >= program.tables[static_cast<std::size_t>(table)].bytes.size()) return missing;
    return program.b(table, offset);
}

// Words are two's complement: 0xfffff000 becomes -4096, which is -1 after scaling by kFixed.
F from_word(std::uint32_t word) { return torv::ee::from_int(static_cast<std::int32_t>(word)); }

} // namespace

AiCourse ai_course_setup(const CourseQuery& query, const torv::course::AiLines* ai_lines, const ProgramData& program) {
    AiCourse course;
    course.course_length = query.course_length;
    course.behaviour = program.behaviour;
    for (std::uint32_t k = 0; k < 8; ++k)
        for (std::uint32_t e = 0; e < 6; ++e)
            course.fallback[k][e] = table_byte(program, ProgramData::Table::line_fallback, 6 * k + e, 0xff);
    std::array<std::uint8_t, 8> order{};
    // A missing order byte becomes 0, the empty line, and so does nothing; a missing fallback byte
    // above ends its row.
    for (std::uint32_t j = 0; j < 8; ++j) order[j] = table_byte(program, ProgramData::Table::line_order, j, 0) % 8;
    if (!ai_lines) return course;
    course.present = true;

    const SoftConstants soft = soft_constants(course.behaviour);
    for (std::size_t k = 1; k <= 7 && k - 1 < ai_lines->lines.size(); ++k) {
        auto& out = course.lines[k];
        out.reserve(ai_lines->lines[k - 1].points.size());
        for (const auto& p : ai_lines->lines[k - 1].points) {
            AiPoint q;
            for (int b = 0; b < 4; ++b) q.flags[static_cast<std::size_t>(b)] = static_cast<std::uint8_t>(p.flags >> (8 * b));
            q.x = (-from_word(p.x_word)) * kFixed;
            q.z = (-from_word(p.z_word)) * kFixed;
            q.segment = static_cast<std::int16_t>(p.aux & 0xffffu);
            q.radius = from_word(p.radius_word) * kFixed;
            // A word of 4096 is a full turn, so 1024 gives a quarter turn plus π. The half turn
            // goes with negating both x and z above.
            q.heading = ((from_word(p.heading_word) * soft.two_pi) * kFixed) + soft.pi;
            out.push_back(q);
        }
    }

    // One nonzero segment in any ordered line makes every point keep its file segment, zeros
    // included. Only when all are zero are segments found by walking the road.
    bool from_file = false;
    for (std::uint8_t m : order)
        for (const AiPoint& p : course.lines[m])
            if (p.segment != 0) from_file = true;

    measure_lines(course, query, order, from_file, LineMeasure{walk_stretch, surface_index, true});
    return course;
}

} // namespace torv::sim::exact
