/*
 * Picks a colour for each entry that has none, in entry order, and returns positions in the colour
 * lists. Every entry becomes a list of weighted candidates, compared as RGB vectors, and colours
 * close to other candidates lose weight before the draw. A chosen colour is written back into the
 * entries, so later cars are weighed against it as a fixed one.
 */
#include "engine/third_game_saves/paint_assignment.h"

#include <algorithm>
#include <cmath>

namespace torv::race {

namespace {

constexpr float kSqrt3 = 1.7320508f;

struct Cand {
    std::uint32_t id = 0;
    float weight = 0;
    float r = 0, g = 0, b = 0;
    float length = 0;
    float unit_r = 0, unit_g = 0, unit_b = 0;
};

Cand candidate(const CarColors& colors, std::uint32_t id, float weight) {
    Cand c;
    c.id = id;
    c.weight = weight;
    const std::uint32_t rgb = colors.rgb(id);
    c.r = static_cast<float>(rgb & 0xFFu) / 255.0f;
    c.g = static_cast<float>((rgb >> 8) & 0xFFu) / 255.0f;
    c.b = static_cast<float>((rgb >> 16) & 0xFFu) / 255.0f;
    const float rr = c.r * c.r;
    const float gg = c.g * c.g;
    const float bb = c.b * c.b;
    float sum = rr + gg;
    sum = sum + bb;
    c.length = std::sqrt(sum);
    // Black has length 0; dividing by 1 instead leaves it a zero unit vector rather than NaN.
    if (!(c.length > 0.0f)) c.length = 1.0f;
    c.unit_r = c.r / c.length;
    c.unit_g = c.g / c.length;
    c.unit_b = c.b / c.length;
    return c;
}

float similarity(const Cand& c, const Cand& d) {
    // Equal colours return before the product: two blacks have zero unit vectors, so their dot
    // would give 0 instead of 1.
    if (c.length == d.length && c.unit_r == d.unit_r && c.unit_g == d.unit_g && c.unit_b == d.unit_b) return 1.0f;
    const float dr = c.r - d.r;
    const float dg = c.g - d.g;
    const float db = c.b - d.b;
    float sum = dr * dr;
    sum = sum + dg * dg;
    sum = sum + db * db;
    const float dist = std::sqrt(sum);
    float dot = c.unit_r * d.unit_r;
    dot = dot + c.unit_g * d.unit_g;
    dot = dot + c.unit_b * d.unit_b;
    // The distance runs from 0 to sqrt(3), black to white, so near runs from 1 to 0. Pure red
    // against pure green has dot 0 and so similarity 0.
    const float near = (kSqrt3 - dist) / kSqrt3;
    return std::clamp(near * dot, 0.0f, 1.0f);
}

// similarity^64 as six squarings.
float power64(float s) {
    // 0.99 ends at about 0.53 but 0.9 at about 0.001, so just near matches keep any force.
    for (int i = 0; i < 6; ++i) s = s * s;
    return s;
}

void build_lists(const CarColors& colors, const std::vector<PaintEntry>& entries, std::vector<std::vector<Cand>>& lists) {
    for (std::size_t i = 0; i < entries.size(); ++i) {
        auto& list = lists[i];
        list.clear();
        const PaintEntry& e = entries[i];
        if (e.color != -1) {
            list.push_back(candidate(colors, static_cast<std::uint32_t>(e.color), 1.0f));
            continue;
        }
        const auto* ids = colors.ids(e.key);
        if (ids == nullptr || ids->empty()) continue;
        float weight = 1.0f;
        float sum = 0.0f;
        for (const std::uint32_t id : *ids) {
            list.push_back(candidate(colors, id, weight));
            sum = sum + weight;
            // Each later colour starts at 63/64 of the one before it; dividing by the sum then
            // makes the list total 1.
            weight = weight * 0.984375f;
        }
        for (Cand& c : list) c.weight = c.weight / sum;
    }
}

} // namespace

std::vector<int> assign_paints(const CarColors& colors, std::vector<PaintEntry> entries, GameRandom& random) {
    std::vector<std::vector<Cand>> lists(entries.size());
    for (std::size_t e = 0; e < entries.size(); ++e) {
        if (entries[e].color != -1) continue;
        const auto* ids = colors.ids(entries[e].key);
        if (ids == nullptr || ids->empty()) continue;
        // Rebuilt for each open entry: an earlier choice has turned one list into a single colour,
        // and the weights changed below must start afresh.
        build_lists(colors, entries, lists);
        std::vector<Cand>& own = lists[e];
        for (std::size_t k = 0; k < own.size(); ++k) {
            Cand& c = own[k];
            float penalty = 1.0f;
            for (std::size_t v = 0; v < lists.size(); ++v) {
                const bool single = lists[v].size() == 1;
                for (std::size_t j = 0; j < lists[v].size(); ++j) {
                    if (v == e && j == k) continue;
                    const float s = similarity(c, lists[v][j]);
                    // An exact match with a lone candidate adds 10000 to the divisor; a candidate
                    // from a longer list adds at most 1.
                    penalty = penalty + (single ? 10000.0f * power64(s) : s);
                }
            }
            c.weight = c.weight / penalty;
        }
        float sum = 0.0f;
        for (const Cand& c : own) sum = sum + c.weight;
        if (sum > 0.0f)
            for (Cand& c : own) c.weight = c.weight / sum;
        std::stable_sort(own.begin(), own.end(), [](const Cand& a, const Cand& b) { return a.weight < b.weight; });
        std::size_t chosen = own.size() - 1;
        // Each candidate gets its own draw, lightest first, and the heaviest is what remains:
        // weights 0.2, 0.3 and 0.5 are taken with chances 0.2, 0.24 and 0.56. A one-colour list
        // uses no draw.
        for (std::size_t k = 0; k + 1 < own.size(); ++k)
            if (random.rand01() < own[k].weight) {
                chosen = k;
                break;
            }
        entries[e].color = static_cast<std::int32_t>(own[chosen].id);
    }
    std::vector<int> out;
    out.reserve(entries.size());
    for (const PaintEntry& e : entries)
        out.push_back(e.color == -1 ? -1 : colors.index_of(e.key, static_cast<std::uint32_t>(e.color)));
    return out;
}

} // namespace torv::race
