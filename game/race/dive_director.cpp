#include "game/race/dive_director.h"

#include "game/race/program_view.h"

#include <cmath>

namespace kelv::race {
namespace {

constexpr std::uint32_t kGrades = 0x622700;
constexpr std::uint32_t kRareGrades = 0x6228F8;
constexpr std::uint32_t kPick = 0x6210A8;
constexpr std::array<std::uint32_t, 3> kWeights{0x6210B8, 0x6210E0, 0x621108};
constexpr int kGradeRows = 21;
constexpr int kRareGradeRows = 12;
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
    g = {w[0], w[1], w[2], w[4], w[5], w[3]};
    return g;
}

bool grades_valid(const std::vector<DiveDirector::Grade>& rows) {
    for (const auto& row : rows)
        for (float v : row)
            if (!(std::isfinite(v) && std::fabs(v) < 10.0f)) return false;
    return true;
}

} // namespace

float DiveDirector::Roll::at(float t) const {
    const float span = duration > 0.001f ? duration : 0.001f;
    const float x = t / span;
    float y = ease.at(x);
    y = y > 0.0f ? (y < 1.0f ? y : 1.0f) : 0.0f;
    return from + (to - from) * y;
}

bool DiveDirector::load(std::span<const std::uint8_t> image, std::uint32_t base,
                        std::optional<std::span<const sim::ReleaseCode>> records) {
    const ProgramView view(image, base, records);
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
