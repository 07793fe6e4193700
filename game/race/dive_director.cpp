/*
 * Supplies geometry for the director's shots and reads its grade, pick and weight tables out of a
 * program image. load gathers the numbers through word, which chooses the address for the release,
 * and checks them before they replace tables_. clear_eye and ahead_of put their questions to the
 * World's callbacks, and clear_eye leaves in pull_ whether it had to move the eye. set_view turns
 * angles into the axes of a pose.
 */
#include "game/race/dive_director.h"

#include "game/race/program_view.h"
#include "game/race/simulation.h"

#include <algorithm>
#include <cmath>

namespace kelv::race {
namespace {

constexpr std::uint32_t kGrades = 0x622700;
constexpr std::uint32_t kRareGrades = 0x6228F8;
constexpr std::uint32_t kPick = 0x6210A8;
constexpr std::array<std::uint32_t, 3> kWeights{0x6210B8, 0x6210E0, 0x621108};
constexpr int kGradeRows = 21;
constexpr int kRareGradeRows = 12;
// Six four-byte floats. The 21 ordinary rows take 504 bytes (0x1F8), so the rare rows start
// directly behind them.
constexpr std::uint32_t kGradeRow = 24;

// A word by its US address, moved for the JP release (quiet NaN outside the image).
float word(const ProgramView& view, std::uint32_t us) {
    const std::uint32_t jp = us < 0x622700u ? us - 0x8AA0u : us - 0x8AA8u;
    float out = 0.0f;
    view.f32(view.pick(us, jp), out);
    return out;
}

// Stored red, green, blue, saturation, brightness, contrast.
DiveDirector::Grade grade_row(const ProgramView& view, std::uint32_t at) {
    DiveDirector::Grade g{};
    float w[6];
    for (std::uint32_t i = 0; i < 6; ++i) w[i] = word(view, at + 4 * i);
    // Saturation is stored fourth but Grade keeps it last, so w[3] moves behind brightness and
    // contrast.
    g = {w[0], w[1], w[2], w[4], w[5], w[3]};
    return g;
}

// A word from outside the image arrives as NaN and fails here, which is how a wrong address is
// noticed.
bool grades_valid(const std::vector<DiveDirector::Grade>& rows) {
    for (const auto& row : rows)
        for (float v : row)
            if (!(std::isfinite(v) && std::fabs(v) < 10.0f)) return false;
    return true;
}

using torv::render::Vec3;

constexpr float kDegree = 57.295776f;

Vec3 add(Vec3 a, Vec3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
Vec3 sub(Vec3 a, Vec3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
Vec3 mul(Vec3 a, float k) { return {a.x * k, a.y * k, a.z * k}; }
Vec3 cross(Vec3 a, Vec3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
float length(Vec3 a) { return std::sqrt(a.x * a.x + a.y * a.y + a.z * a.z); }

} // namespace

void set_view(ViewPose& pose, Vec3 eye, float yaw, float pitch, float roll) {
    const float y = yaw / kDegree, p = pitch / kDegree;
    const Vec3 forward{std::sin(y) * std::cos(p), -std::sin(p), -std::cos(y) * std::cos(p)};
    Vec3 right = cross(forward, {0.0f, 1.0f, 0.0f});
    const float n = length(right);
    // Looking straight up or down leaves no horizontal part to take a right axis from; +x then
    // stands in and avoids a division by almost zero.
    right = n < 1e-4f ? Vec3{1.0f, 0.0f, 0.0f} : mul(right, 1.0f / n);
    Vec3 up = cross(right, forward);
    if (roll != 0.0f) {
        const float r = roll / kDegree, c = std::cos(r), s = std::sin(r);
        // Held apart because the new up still needs the old right. A roll of 90 degrees gives
        // right = -up and up = the old right.
        const Vec3 turned = sub(mul(right, c), mul(up, s));
        up = add(mul(up, c), mul(right, s));
        right = turned;
    }
    set_view(pose, eye, right, up, forward);
}

Vec3 DiveDirector::clear_eye(const World& world, Vec3 target, Vec3 eye) {
    pull_ = 0.0f;
    if (!world.blocked || !world.blocked(target, eye)) return eye;
    const Vec3 line = sub(eye, target);
    const auto at = [&](float f) { return add(target, mul(line, f)); };
    // Bisects the line from target (0) to eye (1): low is 0 or a fraction that tested clear, high
    // is the eye or a blocked one. With the eye 10 m away and the view blocked beyond 6 m, six
    // halvings give 0.59375, and the 0.95 margin puts the eye at about 5.64 m.
    float low = 0.0f, high = 1.0f, f = 0.0f;
    bool last_clear = false;
    for (int i = 0; i < 6; ++i) {
        const float middle = 0.5f * (low + high);
        last_clear = !world.blocked(target, at(middle));
        if (last_clear) low = middle;
        else high = middle;
        f = last_clear ? middle : low;
    }
    f = 0.95f * f;
    f = std::max(f, 2.0f / std::max(length(line), 0.1f));
    // A line shorter than 2 m would ask for a fraction above 1, so the eye stays where it was
    // instead of moving away from the target.
    f = std::min(f, 1.0f);
    pull_ = 1.4f;
    return at(f);
}

Vec3 DiveDirector::ahead_of(const World& world, const Car& car, float seconds) const {
    // The callback is asked about focus_car_, not about the car passed in, so callers must pass
    // the focus car for both routes to agree.
    if (world.ahead)
        if (const auto p = world.ahead(focus_car_, seconds)) return *p;
    const Vec3 position{car.body[12], car.body[13], car.body[14]};
    if (!car.state) return position;
    const auto& v = car.state->velocity;
    return add(position, mul(Vec3{v[0], v[1], v[2]}, seconds));
}

float DiveDirector::Roll::at(float t) const {
    const float span = duration > 0.001f ? duration : 0.001f;
    const float x = t / span;
    float y = ease.at(x);
    // Written so that a NaN from the ease becomes 0, giving `from`. An ease result of 0.5 between
    // 0 and 10 gives 5.
    y = y > 0.0f ? (y < 1.0f ? y : 1.0f) : 0.0f;
    return from + (to - from) * y;
}

bool DiveDirector::load(std::span<const std::uint8_t> image, std::uint32_t base,
                        std::optional<std::span<const sim::ReleaseCode>> records) {
    const ProgramView view(image, base, records);
    // Filled apart from tables_, so that each early return below leaves the tables in use
    // untouched.
    Tables t;
    for (int r = 0; r < kGradeRows; ++r) t.grades.push_back(grade_row(view, kGrades + kGradeRow * r));
    for (int r = 0; r < kRareGradeRows; ++r) t.rare_grades.push_back(grade_row(view, kRareGrades + kGradeRow * r));
    for (std::uint32_t i = 0; i < 3; ++i) t.pick[i] = word(view, kPick + 4 * i);
    for (std::size_t row = 0; row < 3; ++row)
        for (std::uint32_t i = 0; i < 9; ++i) t.weights[row][i] = word(view, kWeights[row] + 4 * i);

    if (!grades_valid(t.grades) || !grades_valid(t.rare_grades)) return false;
    for (const auto& row : t.weights) {
        float sum = 0.0f;
        for (float w : row) {
            // The negated comparisons here and below also refuse NaN, which `w < 0 || w >= 10`
            // would let through.
            if (!(w >= 0.0f && w < 10.0f)) return false;
            sum += w;
        }
        if (!(sum >= 1.0f)) return false;
    }
    if (!(0.0f < t.pick[0] && t.pick[0] < t.pick[1] && t.pick[1] < t.pick[2])) return false;
    tables_ = std::move(t);
    return true;
}

} // namespace kelv::race
