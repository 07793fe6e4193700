/*
 * Reads raw car and wheel set bytes and turns them into scene models, lamp lists and placement
 * values for drawing a car. One group works on the bytes themselves: it walks a model's command
 * program, splices a wheel block into a body set, and reads the parts and lamp records. The
 * builder calls mdls::build_model once per detail level with a chosen Scene, and the remaining
 * functions edit the finished Model in place. The functions share no state, so the caller decides
 * the order. Missing or out-of-range data mostly ends in an empty result, a zero or nullopt.
 */
#include "game/race/visuals/car_visual_build.h"

#include "engine/base/bytes.h"
#include "engine/base/error.h"
#include "engine/course/course_mesh.h"
#include "game/mdls/convert.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

namespace kelv::race {

// A level counts as drawing the body when it has at least a tenth of level 0's triangles. With
// 1000 at level 0, 100 passes and 99 does not. Multiplying instead of dividing avoids rounding and
// a zero divisor; when level 0 is empty, one triangle is enough.
bool draws_body(std::uint64_t triangles, std::uint64_t level0_triangles) {
    return triangles > 0 && triangles * 10 >= level0_triangles;
}

namespace car_build {

using torv::ByteView;
using torv::scene::Model;

namespace {

// Header fields the level lists use.
constexpr std::uint64_t kSizeField = 16;
constexpr std::uint64_t kEntriesPerList = 28;
constexpr std::uint64_t kObjects = 30;
// Offset of a table with one word per object; each word points to that object's list of level
// block offsets.
constexpr std::uint64_t kLevelTable = 68;

// A relative jump read at `at`, counted from `at`; nullopt when the word does not fit.
std::optional<std::int64_t> jump16(const ByteView& v, std::uint64_t at) {
    if (!v.has(at, 2)) return std::nullopt;
    return static_cast<std::int64_t>(at) + v.i16(at);
}

} // namespace

// Follows the first model's command program without drawing it, taking both sides of each branch,
// and records the switches met and whether register 46 is read. Pending branch targets wait on a
// stack together with the nesting depth at which they were found.
ProgramWalk walk_program(std::span<const std::uint8_t> set) {
    ProgramWalk walk;
    const mdls::Header header = mdls::read_header(set);
    const ByteView v(set);
    if (header.models == 0 || !v.has(header.model_table, 28)) return walk;
    const std::uint64_t start = v.u32(std::uint64_t{header.model_table} + 24);
    const std::uint64_t end = set.size();
    if (start >= end) return walk;

    // One flag per byte of the set. A position is decoded at most once, which ends loops made by
    // backward jumps and stops shared code from reporting a switch twice. The depth of the first
    // visit is the one kept.
    std::vector<bool> visited(end, false);
    std::vector<std::pair<std::int64_t, std::int32_t>> work{{static_cast<std::int64_t>(start), 0}};
    const auto push = [&](std::optional<std::int64_t> target, std::int32_t depth) {
        if (target) work.emplace_back(*target, depth);
    };
    while (!work.empty()) {
        auto [at, depth] = work.back();
        work.pop_back();
        // Targets are not checked when pushed, so this is where those outside the set are dropped.
        // Offset 0 is dropped too, so a zero program offset gives an empty walk.
        if (at <= 0 || static_cast<std::uint64_t>(at) >= end) continue;
        std::uint64_t pos = static_cast<std::uint64_t>(at);
        while (pos < end && !visited[pos]) {
            visited[pos] = true;
            const std::uint8_t op = set[pos];
            if (op == 0) break;
            // Layout: opcode, 16-bit word, count byte at +3, then that many 16-bit jumps from +4.
            // Flow also continues after the table, so with 3 jumps the next opcode is at +10.
            if (op == 6 || op == 77) {
                if (!v.has(pos + 1, 3)) break;
                if (op == 6 && v.u16(pos + 1) == 46) walk.reads46 = true;
                const std::uint64_t n = v.u8(pos + 3);
                for (std::uint64_t k = 0; k < n; ++k) {
                    const auto target = jump16(v, pos + 4 + 2 * k);
                    // Leaves only the jump loop. The advance below then carries pos past the end
                    // of the set, which finishes this path.
                    if (!target) break;
                    push(target, depth);
                }
                pos += 4 + 2 * n;
            } else if (op == 7) {
                // Four floats at +1 and a count byte at +17 make 18 bytes with the opcode; the
                // jumps follow.
                if (!v.has(pos + 1, 17)) break;
                Switch s;
                s.position = static_cast<std::uint32_t>(pos);
                for (std::uint64_t k = 0; k < 4; ++k) s.words[k] = v.f32(pos + 1 + 4 * k);
                const std::uint64_t n = v.u8(pos + 17);
                s.branches = static_cast<std::uint32_t>(n);
                s.depth = depth;
                walk.switches.push_back(s);
                for (std::uint64_t k = 0; k < n; ++k) {
                    const auto target = jump16(v, pos + 18 + 2 * k);
                    if (!target) break;
                    push(target, depth);
                }
                // With branches present, control goes only to their targets, so the bytes after
                // the table are not decoded as commands. A switch without branches falls through.
                if (n != 0) break;
                pos += 18;
            } else if (op == 8) {
                if (!v.has(pos + 1, 1)) break;
                // The signed byte is counted from its own position, not from the opcode: at pos
                // 100 an operand of -2 leads to 99.
                const std::int64_t target = static_cast<std::int64_t>(pos + 1) + static_cast<std::int8_t>(v.u8(pos + 1));
                if (target < 0) break;
                pos = static_cast<std::uint64_t>(target);
            } else if (op == 9) {
                const auto target = jump16(v, pos + 1);
                if (!target || *target < 0) break;
                pos = static_cast<std::uint64_t>(*target);
            } else if (op == 10) {
                if (!v.has(pos + 1, 1)) break;
                const std::uint64_t k = v.u8(pos + 1);
                // A count byte is followed by that many 12-byte records and then one jump. Both
                // the jump target and the command after it are walked.
                const auto target = jump16(v, pos + 2 + 12 * k);
                if (!target) break;
                push(target, depth);
                pos += 4 + 12 * k;
            } else {
                const std::int32_t size = mdls::command_operand_bytes(op);
                // Without a known operand size the next opcode cannot be located, so this path
                // stops while the stacked ones go on.
                if (size < 0) break;
                if (op == 12) ++depth;
                if (op == 13) --depth;
                if (op == 89 && v.has(pos + 1, 1) && v.u8(pos + 1) == 46) walk.reads46 = true;
                pos += 1 + static_cast<std::uint64_t>(size);
            }
        }
    }
    // The stack yields switches in the order branches were explored; sorting restores their order
    // in the file.
    std::stable_sort(walk.switches.begin(), walk.switches.end(),
                     [](const Switch& a, const Switch& b) { return a.position < b.position; });
    return walk;
}

mdls::Scene default_scene() {
    mdls::Scene scene;
    scene.colour_scale = 1.0f;
    scene.blend = -1.0f;
    scene.kept_callback = -1;
    scene.turned = -2;
    return scene;
}

mdls::Scene body_scene(bool lamps, std::int32_t timezone, std::int32_t wing) {
    mdls::Scene scene = default_scene();
    scene.fix_callbacks = true;
    scene.callbacks[0] = lamps ? 1 : 0;
    scene.callbacks[7] = timezone;
    // Register 19 lies between the two closed ranges and keeps its default.
    for (std::uint16_t r = 11; r <= 18; ++r) scene.callbacks[r] = kClosedPreset;
    for (std::uint16_t r = 20; r <= 39; ++r) scene.callbacks[r] = kClosedPreset;
    scene.callbacks[47] = wing;
    return scene;
}

// Builds levels 0 to count - 1 one at a time and joins them into one model. Each mesh is stamped
// with its level before joining, because afterwards nothing else tells the levels apart. A count
// of zero or less gives a named model without meshes.
Model build_levels(std::span<const std::uint8_t> set, std::int32_t model, const mdls::Scene& scene,
                   std::int32_t count, std::int32_t object, const std::string& name,
                   const std::shared_ptr<const torv::texture_pack::Pack>& pack) {
    Model out;
    out.name = name;
    for (std::int32_t level = 0; level < count; ++level) {
        mdls::Options options;
        options.model = model;
        options.lod = level;
        options.list = object;
        options.scene = scene;
        options.texture_pack = pack;
        Model part = mdls::build_model(set, options, name);
        for (auto& mesh : part.meshes) mesh.lod = level;
        torv::course::append_model(out, std::move(part));
    }
    return out;
}

namespace {

void pad16(std::vector<std::uint8_t>& bytes) {
    while (bytes.size() % 16 != 0) bytes.push_back(0);
}

} // namespace

// Copies the body set and adds one farther level whose block is the last level of the wheel set's
// first object. Each body object gets a new, longer level list at the end of the copy, and its
// table word is redirected there; the old lists stay in place, so existing offsets keep their
// meaning.
std::optional<MergedSet> merged_far_level(std::span<const std::uint8_t> body, std::span<const std::uint8_t> wheel) {
    const ByteView w(wheel);
    const ByteView b(body);
    if (!w.has(0, mdls::kHeaderSize) || !b.has(0, mdls::kHeaderSize)) return std::nullopt;
    const std::uint64_t c = w.u16(kEntriesPerList);
    std::uint64_t t = 0;
    if (w.u16(kObjects) >= 1 && w.has(w.u32(kLevelTable), 4)) t = w.u32(w.u32(kLevelTable));
    if (c == 0 || !w.has(0, t + 4 * c)) return std::nullopt;
    // The last entry of the list, the farthest level: with 3 entries it is the word at t + 8.
    const std::uint64_t a = w.u32(t + 4 * c - 4);
    if (a == 0 || !w.has(0, a + 32)) return std::nullopt;

    const std::uint64_t old_levels = b.u16(kEntriesPerList);
    const std::uint64_t objects = b.u16(kObjects);
    const std::uint64_t table = b.u32(kLevelTable);
    // A crafted count could ask for gigabytes of list words.
    if (old_levels * objects * 4 > body.size()) return std::nullopt;

    // A size field of zero, or one larger than the data, means the whole span is used.
    std::uint64_t s = b.u32(kSizeField);
    if (s == 0 || s > body.size()) s = body.size();
    // The copy is written through its header: a size field short of it makes no copy.
    if (s < mdls::kHeaderSize) return std::nullopt;
    // The object table must lie inside the copied part, since its words are overwritten in the
    // copy below.
    if (objects != 0 && !(table + 4 * objects <= s)) return std::nullopt;

    MergedSet merged;
    merged.old_levels = static_cast<std::uint32_t>(old_levels);
    std::vector<std::uint8_t>& out = merged.bytes;
    out.assign(body.begin(), body.begin() + static_cast<std::ptrdiff_t>(s));
    pad16(out);
    const std::uint64_t block_at = out.size();
    const std::uint64_t left = wheel.size() - a;
    if (left >= 16) {
        // The block states its own length at +12; it is cut to the bytes that remain in the wheel
        // set.
        const std::uint64_t length = std::min<std::uint64_t>(w.u32(a + 12), left);
        out.insert(out.end(), wheel.begin() + static_cast<std::ptrdiff_t>(a),
                   wheel.begin() + static_cast<std::ptrdiff_t>(a + length));
    }
    for (std::uint64_t o = 0; o < objects; ++o) {
        pad16(out);
        const auto p = static_cast<std::uint32_t>(out.size());
        // Old lists are read from the untouched body, not from the copy whose table is being
        // rewritten. Unreadable words become 0, so the new entry still lands at index old_levels.
        const std::uint64_t list = b.u32(table + 4 * o);
        for (std::uint64_t k = 0; k < old_levels; ++k)
            torv::put_u32(out, b.has(list + 4 * k, 4) ? b.u32(list + 4 * k) : 0);
        torv::put_u32(out, static_cast<std::uint32_t>(block_at));
        torv::put_le32_at(out, table + 4 * o, p);
    }
    pad16(out);
    // Entry count and size are written last, when the lists and the padding are complete. The
    // count is shared by all objects, which is why each of them needed a longer list.
    const auto entries = static_cast<std::uint16_t>(old_levels + 1);
    torv::put_le16_at(out, kEntriesPerList, entries);
    torv::put_le32_at(out, kSizeField, static_cast<std::uint32_t>(out.size()));
    return merged;
}

namespace {

constexpr std::uint32_t kReflectiveFlag = 0x10;

} // namespace

// Touches only reflective primitives with a view angle, a first colour starting at 1 and a second
// starting at zero. A base of zero or more replaces both colours; with a negative base, off
// removes the view angle, and otherwise the primitive is unchanged.
void weigh_reflections(Model& model, bool off, float base, float falloff) {
    for (auto& mesh : model.meshes)
        for (auto& p : mesh.primitives) {
            if (!(p.flags & kReflectiveFlag) || p.view_angle == 0 || p.reflection_color1[0] != 1.0f) continue;
            const float red = p.reflection_color2[0];
            if (red != 0.0f) continue;
            // Negative zero passes the test above and serves as a mark: such a primitive keeps its
            // weights whatever base and off say. The mark is cleared here, so a second call would
            // treat it like the others.
            if (std::signbit(red)) {
                p.reflection_color2 = {0, 0, 0};
            } else if (base >= 0) {
                p.reflection_color1 = {base, base, base};
                p.reflection_color2 = {falloff, falloff, falloff};
            } else if (off) {
                p.view_angle = 0;
            }
        }
}

namespace {

bool same_texture(const torv::scene::Texture& a, const torv::scene::Texture& b) {
    return a.width == b.width && a.height == b.height && a.clamp_u == b.clamp_u && a.clamp_v == b.clamp_v &&
           a.base_level_only == b.base_level_only && a.nearest == b.nearest && a.overlay_mask == b.overlay_mask &&
           a.texels == b.texels;
}

} // namespace

// Merges equal textures and renumbers the primitives in order of first use. If 0 and 2 are equal
// and primitives use 2, 1, 0, the kept list is [2, 1] and the new indices are 0, 1, 0. Textures no
// primitive uses are dropped.
void share_textures(Model& model) {
    const std::size_t count = model.textures.size();
    std::vector<std::int32_t> kept_of(count, -1);
    std::vector<torv::scene::Texture> kept;
    for (auto& mesh : model.meshes)
        for (auto& p : mesh.primitives) {
            // Negative or out-of-range indices are left as they are.
            if (p.texture < 0 || static_cast<std::size_t>(p.texture) >= count) continue;
            auto& slot = kept_of[static_cast<std::size_t>(p.texture)];
            if (slot < 0) {
                const auto& texture = model.textures[static_cast<std::size_t>(p.texture)];
                const auto same = std::find_if(kept.begin(), kept.end(),
                                               [&](const torv::scene::Texture& k) { return same_texture(k, texture); });
                if (same != kept.end()) {
                    slot = static_cast<std::int32_t>(same - kept.begin());
                } else {
                    slot = static_cast<std::int32_t>(kept.size());
                    kept.push_back(texture);
                }
            }
            p.texture = slot;
        }
    model.textures = std::move(kept);
}

// Returns the offset of a block with at least size readable bytes, or 0 for none; a stored offset
// of 0 is therefore never a valid block.
std::uint64_t parts_block(std::span<const std::uint8_t> file, std::uint32_t info, std::uint64_t size) {
    const ByteView v(file);
    if (info == 0 || !v.has(info, 88)) return 0;
    const std::uint64_t block = v.u32(std::uint64_t{info} + 80);
    return block != 0 && v.has(block, size) ? block : 0;
}

std::optional<WingPlace> read_wing_place(std::span<const std::uint8_t> file, std::uint32_t info) {
    const ByteView v(file);
    const std::uint64_t block = parts_block(file, info, 224);
    if (block == 0) return std::nullopt;
    WingPlace wing;
    wing.place = {v.f32(block + 208), v.f32(block + 212), v.f32(block + 216)};
    wing.scale = 0.5f * v.f32(block + 220);
    return wing;
}

// Reads three lamp lists whose count and offset pairs start at info + 24, 8 bytes apart, so list 2
// has its count at +40 and its offset at +44. Colours and powers grow in step with each list, and
// flashers with the first one, so equal indices belong to the same lamp.
Lamps read_lamps(std::span<const std::uint8_t> file, std::uint32_t info, bool wing) {
    Lamps lamps;
    const ByteView v(file);
    std::array<std::vector<torv::race::CarLampRecord>*, 3> lists{&lamps.set.glow_lamps, &lamps.set.halo_lamps,
                                                                 &lamps.set.switched_lamps};
    const auto f3 = [&](std::uint64_t at) { return std::array<float, 3>{v.f32(at), v.f32(at + 4), v.f32(at + 8)}; };
    for (std::uint64_t i = 0; i < 3; ++i) {
        const std::uint32_t count = std::min(v.u32(info + 24 + 8 * i), kMaxLampsPerList);
        const std::uint64_t offset = v.u32(info + 28 + 8 * i);
        for (std::uint64_t n = 0; n < count; ++n) {
            const std::uint64_t at = offset + n * kLampEntryBytes;
            // A list that runs past the file keeps the lamps read so far.
            if (!v.has(at, kLampEntryBytes)) break;
            const std::uint16_t flags = v.u16(at + 100);
            // Skipped before anything is stored, so the parallel lists stay aligned without gaps.
            if (wing && (flags & 0x2)) continue;
            torv::race::CarLampRecord lamp;
            lamp.axis = f3(at);
            lamp.direction = f3(at + 32);
            lamp.halo_point = f3(at + 48);
            lamp.size_a = v.f32(at + 64);
            lamp.size_b = v.f32(at + 68);
            lamp.position = f3(at + 72);
            lamp.tint = f3(at + 84);
            const std::uint32_t power = v.u32(at + 96);
            // Capped while still unsigned, so a huge value becomes 32 rather than a negative
            // number. The powers list keeps the uncapped value.
            lamp.facing_power = static_cast<std::int32_t>(std::min<std::uint32_t>(power, 32));
            lamp.uses_level = (flags & 0x1) != 0;
            lists[i]->push_back(lamp);
            lamps.colours[i].push_back(lamp.tint);
            lamps.powers[i].push_back(static_cast<float>(power));
            if (i == 0) lamps.flashers.emplace_back(v.u16(at + 102), v.f32(at + 104));
        }
    }
    return lamps;
}

// Stretches the tyre around the x axis into units of the rim radius: the innermost vertices land
// at radius 1, the outermost at tyre_radius / rim_radius, and the largest |x| at width /
// rim_radius. With rim 0.25, tyre 0.35 and mesh radii 0.8 to 1.0, the slope is 2 and the outer
// edge lands at 1.4.
void reshape_tyre(Model& tyre, float width, float rim_radius, float tyre_radius) {
    bool any = false;
    float rmin = 0, rmax = 0, xmax = 0;
    for (const auto& mesh : tyre.meshes)
        for (const auto& vertex : mesh.vertices) {
            const auto& p = vertex.position;
            const float r = std::sqrt(p[1] * p[1] + p[2] * p[2]);
            rmin = any ? std::min(rmin, r) : r;
            rmax = any ? std::max(rmax, r) : r;
            xmax = any ? std::max(xmax, std::fabs(p[0])) : std::fabs(p[0]);
            any = true;
        }
    // Each test guards a division below. The negated comparisons also reject NaN, and the mesh is
    // then left unchanged.
    if (!any || !(rim_radius > 0) || !(rmin <= rmax) || rmin == rmax || !(xmax > 0)) return;
    const float x_scale = width / rim_radius / xmax;
    const float slope = (tyre_radius - rim_radius) / rim_radius / (rmax - rmin);
    for (auto& mesh : tyre.meshes)
        for (auto& vertex : mesh.vertices) {
            auto& p = vertex.position;
            const float r = std::sqrt(p[1] * p[1] + p[2] * p[2]);
            p[0] = x_scale * p[0];
            // A vertex on the axle has no direction to be pushed in and would divide by zero.
            if (r > 1e-6f) {
                const float k = std::fma(r - rmin, slope, 1.0f) / r;
                p[1] *= k;
                p[2] *= k;
            }
        }
}

// Searches the set's table of 8-byte entries, a text offset followed by a model number, for a SYM
// entry of this model. Entries with other text are passed over, so a later one can still match.
bool rim_mirrored(std::span<const std::uint8_t> wheel_set, std::uint32_t model) {
    const ByteView v(wheel_set);
    if (wheel_set.size() < 96) return false;
    const std::uint64_t count = v.u16(42);
    if (count == 0) return false;
    const std::uint64_t table = v.u32(88);
    for (std::uint64_t k = 0; k < count; ++k) {
        const std::uint64_t at = table + 8 * k;
        const std::uint64_t offset = v.u32(at);
        if (v.u32(at + 4) != model || !v.has(offset, 4)) continue;
        // Four bytes are compared, including the closing zero, so a longer word that begins with
        // SYM does not match.
        if (std::memcmp(wheel_set.data() + offset, "SYM", 4) == 0) return true;
    }
    return false;
}

void mirror_z(Model& model) {
    for (auto& mesh : model.meshes) {
        for (auto& vertex : mesh.vertices) {
            vertex.position[2] = -vertex.position[2];
            vertex.normal[2] = -vertex.normal[2];
        }
        // Mirroring reverses the winding of each triangle; swapping two corners, (0, 1, 2) to (0,
        // 2, 1), restores which side faces out.
        for (std::size_t k = 0; k + 2 < mesh.indices.size(); k += 3) std::swap(mesh.indices[k + 1], mesh.indices[k + 2]);
    }
    // The old bounds describe the unmirrored positions, so they are recomputed once all vertices
    // have moved.
    model.compute_bounds();
}

} // namespace car_build
} // namespace kelv::race
