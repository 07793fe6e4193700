// The race command: a dispatcher over its request words, and the requests that read a car's
// body and driver set, a course's sections, model set and replay camera script, and drive six
// rail cars round a course.

#include "tool/cmd_race.h"

#include "tool/command_table.h"
#include "tool/disc_access.h"
#include "tool/number_words.h"

#include "engine/base/bytes.h"
#include "engine/base/error.h"
#include "engine/render/render_math.h"
#include "engine/scene/scene.h"
#include "game/car/car_file.h"
#include "game/course/course_file.h"
#include "game/course/runway.h"
#include "game/mdls/convert.h"
#include "game/mdls/model_set.h"
#include "game/mdls/skin.h"
#include "game/race/flow/rail_line.h"
#include "game/race/flow/replay_script.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace kelvtool {

using namespace kelv;

namespace {

using torv::scene::Mesh;
using torv::scene::Model;
using torv::scene::Primitive;

// Reads one file whole through the disc's reader. The reader gives back an empty optional when it
// can't deliver, and disc.volume then picks the message: with a volume mounted the path itself was
// not found, without one no path could be. Callers therefore get either bytes or a FormatError and
// need no check of their own.
std::vector<std::uint8_t> read_file(Disc& disc, const std::string& path) {
    std::optional<std::vector<std::uint8_t>> bytes = disc_reader(disc)(path);
    if (!bytes) throw torv::FormatError(disc.volume ? "no file " + path : "the disc has no game volume");
    return std::move(*bytes);
}

// The four bytes of an RGBA word (red lowest).
std::array<double, 4> channels(std::uint32_t word) {
    // Lowest byte first, so 0x80FF4020 gives 32, 64, 255, 128, with the alpha byte last at index
    // 3. The top byte needs no mask because the word is unsigned and shifts in zeros.
    return {double(word & 0xFF), double((word >> 8) & 0xFF), double((word >> 16) & 0xFF), double(word >> 24)};
}

// Averages each channel over every texel of a texture. Sums are kept in double and divided once at
// the end, so two texels with alpha 255 and 0 give 127.5.
std::array<double, 4> texel_mean(const torv::scene::Texture& texture) {
    std::array<double, 4> sum{};
    for (std::uint32_t t : texture.texels) {
        const auto c = channels(t);
        for (int k = 0; k < 4; ++k) sum[k] += c[k];
    }
    // A texture without texels skips the division, which would be zero by zero, and reports a mean
    // of 0 in all four channels.
    if (!texture.texels.empty())
        for (double& s : sum) s /= static_cast<double>(texture.texels.size());
    return sum;
}

// The mean vertex colour over a range's indices; indices outside the mesh are left out.
std::array<double, 4> colour_mean(const Mesh& mesh, const Primitive& range) {
    std::array<double, 4> sum{};
    // The sum is formed in 64 bits because first_index plus index_count could wrap in 32 bits, and
    // the loop would then end before it began.
    const std::uint64_t end = std::uint64_t{range.first_index} + range.index_count;
    for (std::uint64_t i = range.first_index; i < end && i < mesh.indices.size(); ++i) {
        const std::uint32_t v = mesh.indices[i];
        if (v >= mesh.vertices.size()) continue;
        const auto c = channels(mesh.vertices[v].color);
        for (int k = 0; k < 4; ++k) sum[k] += c[k];
    }
    // At least 1, so a range with no indices gives zeros instead of a division by zero.
    const double n = std::max<double>(range.index_count, 1);
    for (double& s : sum) s /= n;
    return sum;
}

// Returns a pointer into the model's own texture list, so it must not outlive the model or a
// change to that list. A negative index or one past the end gives null, and both callers test for
// that before they read a size or texels.
const torv::scene::Texture* texture_of(const Model& model, std::int32_t index) {
    if (index < 0 || static_cast<std::size_t>(index) >= model.textures.size()) return nullptr;
    return &model.textures[static_cast<std::size_t>(index)];
}

// The model builder's own decoder defaults (textures decoded) with a build variant.
torv::vxm1::Options build_options(std::int32_t variant) {
    torv::vxm1::Options options = mdls::decoder_options(mdls::Options{});
    options.lod = variant;
    return options;
}

// Gives the bytes from a file offset to the end of the file. An offset equal to the size is
// accepted and gives an empty span; only a larger one throws. The test runs on the 64-bit value
// before the cast to size_t, and subspan itself does not check its argument.
std::span<const std::uint8_t> tail_from(std::span<const std::uint8_t> bytes, std::uint64_t offset) {
    if (offset > bytes.size()) throw torv::FormatError(torv::kReadPastEnd);
    return bytes.subspan(static_cast<std::size_t>(offset));
}

// Prints a car body as the model builder sees it: paint count, header counts, the first raw
// material records, then one line for each built primitive range. The paint is applied to the body
// bytes before anything parses them, so the header, the materials and the built model all show the
// painted body.
int race_car(Disc& disc, const Args& args) {
    const std::string& label = args[1];
    // The cast turns a negative word into a very large index: -1 becomes 4294967295 where unsigned
    // has 32 bits.
    const auto paint_index = static_cast<unsigned>(int_word(args, 2, "paint", 0));
    const int level = int_word(args, 3, "detail level", 0);
    const std::string path = "car/lod/" + label;
    const std::vector<std::uint8_t> bytes = read_file(disc, path);
    const car::CarFile file = car::CarFile::parse(bytes);

    std::vector<std::uint8_t> paints;
    // Paint data inside the car file wins, and a zero offset means it has none. Only then is a
    // neighbouring file with the suffix .pat tried. When that is absent too, paints stays empty
    // and the run goes on.
    if (file.paint != 0) {
        const auto from = tail_from(bytes, file.paint);
        paints.assign(from.begin(), from.end());
    } else if (std::optional<std::vector<std::uint8_t>> pat = disc_reader(disc)(path + ".pat")) {
        paints = std::move(*pat);
    }
    const unsigned count = car::paint_count(paints);
    std::printf("%u paints\n", count);

    const auto body_bytes = tail_from(bytes, file.body);
    // Both branches end in an owned vector, because view and the builder read from body further
    // down. With no paints the body is copied unchanged.
    const std::vector<std::uint8_t> body =
        count != 0 ? car::apply_paint(body_bytes, paints, paint_index)
                   : std::vector<std::uint8_t>(body_bytes.begin(), body_bytes.end());

    const mdls::Header header = mdls::read_header(body);
    std::printf("body: %u models, %u shapes, %u materials, %u variations, %u texture sets x %u lists\n", header.models,
                header.shapes, header.materials, header.variations, header.texture_sets, header.lists);
    const torv::ByteView view(body);
    // Prints at most 12 records, each as 20 consecutive floats (80 bytes). The record offset is
    // worked out in 64 bits, so a large material_table value can't wrap round to a place near the
    // start of the body.
    for (std::uint32_t m = 0; m < header.materials && m < 12; ++m) {
        const std::uint64_t at = std::uint64_t{header.material_table} + mdls::kMaterialRecordSize * m;
        std::printf("  material %u:", m);
        for (std::uint64_t k = 0; k < 20; ++k) std::printf(" %.2f", double(view.f32(at + 4 * k)));
        std::printf("\n");
    }

    mdls::Scene scene;
    scene.fix_callbacks = true;
    // Forty registers, numbered 0 to 39: 0 to 10 stay at 0 and 11 to 39 hold 99. They have to be
    // filled before build_model, which takes the scene as an argument.
    scene.registers.assign(40, 0);
    for (std::size_t r = 11; r <= 39; ++r) scene.registers[r] = 99;
    const Model model = mdls::build_model(body, build_options(level), scene, label);
    for (const Mesh& mesh : model.meshes) {
        for (const Primitive& range : mesh.primitives) {
            const torv::scene::Texture* texture = texture_of(model, range.texture);
            // These defaults stand when the range has no usable texture: the size column reads
            // "none" and the four texel means print as 0.
            std::string size = "none";
            std::array<double, 4> texels{};
            if (texture) {
                size = std::to_string(texture->width) + "x" + std::to_string(texture->height);
                texels = texel_mean(*texture);
            }
            const auto colour = colour_mean(mesh, range);
            const torv::scene::Material& material = range.material;
            // The built material carries no alpha of its own: drawn opaque.
            const double alpha = 1.0;
            std::printf("  %5u tris  flags %06x  texture %2d %-8s mean %3.0f %3.0f %3.0f %3.0f  vertex %3.0f %3.0f %3.0f "
                        "%3.0f  material %s d %.2f %.2f %.2f a %.2f s %.2f sh %.0f\n",
                        range.index_count / 3, range.flags, range.texture, size.c_str(), texels[0], texels[1],
                        texels[2], texels[3], colour[0], colour[1], colour[2], colour[3],
                        material.material_lighting ? "yes" : "no ", double(material.diffuse[0]),
                        double(material.diffuse[1]), double(material.diffuse[2]), alpha,
                        double(material.specular[0]), double(material.shininess));
        }
    }
    return 0;
}

int race_driver(Disc& disc, const Args& args) {
    const std::string& subject = args[1];
    // A subject with a slash anywhere is taken as a full disc path, so a driver set outside
    // car/lod/ can be named directly. A bare label is looked up under car/lod/.
    const std::string path = subject.find('/') != std::string::npos ? subject : "car/lod/" + subject;
    const std::vector<std::uint8_t> bytes = read_file(disc, path);
    race_driver_report(bytes, stdout);
    return 0;
}

// Drives six identical cars along the course's rail line at 60 steps a second and prints lap
// times, a status line every ten seconds and the extremes reached. With a step count of 0 the loop
// is skipped and the closing line shows zeros.
int race_rail(Disc& disc, const Args& args) {
    const std::uint64_t steps = rail_steps(args);
    const std::vector<std::uint8_t> bytes = read_course(disc, args[1]);
    const course::CourseFile file = course::CourseFile::parse(bytes);
    course::Runway road = course::Runway::parse(file.section(bytes, course::kSectionRunway));
    // The rail line drives over the road's lap, which a road of this form leaves to its gates.
    road.lap_length = course::course_length(road);

    race::RailCar car;
    car.wheelbase = 2.6f;
    car.front_half_track = 0.75f;
    car.rear_half_track = 0.75f;
    car.front_tyre_radius = 0.32f;
    car.rear_tyre_radius = 0.32f;
    car.speed = 70.0f;
    car.acceleration = 6.0f;
    car.rpm_limit = 7500.0f;
    car.gears = 5;
    constexpr std::size_t kCars = 6;
    // The simulation is built only after lap_length has been filled in above, since its line is
    // made for the road it is given here. The reference taken next points into rail, so rail has
    // to stay alive for the whole run.
    race::RailSimulation rail(road, std::vector<race::RailCar>(kCars, car));
    const race::RailLine& line = rail.line();

    std::printf("lap %.1f m, %zu line points, %zu grid places\n", double(road.lap_length),
                line.points().size(), road.places.size());
    // Stops before the first step when there are fewer than three points or no positive lap
    // length. Writing the test as !(x > 0) also catches a NaN length, which x <= 0 would let
    // through.
    if (line.points().size() < 3 || !(line.lap_length() > 0)) return fail("the road of crs/" + args[1] + " gives no line to drive");

    // The cars share one set of figures, so these two tables alone make their inputs differ: the
    // offset alternates between -2 and 2, and the pace drops by 0.04 a car, from 1.00 for the
    // first to 0.80 for the sixth.
    constexpr std::array<float, kCars> kOffsets{-2, 2, -2, 2, -2, 2};
    constexpr std::array<float, kCars> kPace{1.0f, 0.96f, 0.92f, 0.88f, 0.84f, 0.80f};
    std::array<race::CarInput, kCars> inputs{};
    bool lap_known = false;
    double lap_start = 0;
    float travel_max = 0;
    float top_speed = 0;
    for (std::uint64_t n = 0; n < steps; ++n) {
        const auto before = rail.cars();
        // All six inputs are worked out from the state before the step, so no car's input depends
        // on a move another car makes in the same step.
        for (std::size_t i = 0; i < kCars; ++i) inputs[i] = race::follow_line(line, before[i], kOffsets[i], kPace[i]);
        // Copied out as a plain integer before rail.step, so the comparison below does not depend
        // on whether before follows the simulation's state.
        const std::int32_t lap_before = before[0].crossings;
        rail.step(inputs, 1.0f / 60.0f);
        const auto cars = rail.cars();
        const double t = static_cast<double>(n) / 60.0;
        const race::CarState& lead = cars[0];
        if (lead.crossings != lap_before) {
            // The first crossing only starts the clock, because the stretch from the grid to the
            // line is not a full lap. If the count changes at n = 600 and again at n = 6600, the
            // first prints nothing and the second prints 110 - 10 = 100.00 s.
            if (lap_known) std::printf("  lap %d: %.2f s\n", lead.crossings, t - lap_start);
            lap_known = true;
            lap_start = t;
        }
        for (const race::CarState& state : cars) {
            for (const race::CarState::Wheel& wheel : state.wheels) {
                // Only a new record over all wheels of all cars gets past this line. A NaN travel
                // fails the comparison and is skipped too, so it can't become the maximum.
                if (!(std::fabs(wheel.travel) > travel_max)) continue;
                travel_max = std::fabs(wheel.travel);
                // Reports records above 0.25 m only, and as the maximum is already raised, each
                // such line shows a larger travel than the one before it.
                if (travel_max > 0.25f)
                    std::printf("  travel %.2f m at %.0f m along (t = %.1f s)\n", double(wheel.travel),
                                double(state.distance), t);
            }
        }
        // 600 steps are ten seconds. The first line comes at n = 0 and is labelled t 0.0, though
        // it already shows the state after one step.
        if (n % 600 == 0)
            std::printf("t %5.1f  v %7.1f m  lap %d  %5.1f km/h  gear %d  %4.0f rpm  at (%.1f, %.1f, %.1f)\n", t,
                        double(lead.distance), lead.crossings, double(lead.speed) * 3.6, lead.gear,
                        double(lead.engine_rpm), double(lead.position[0]), double(lead.position[1]),
                        double(lead.position[2]));
        // Follows the lead car only and stays in metres per second; the factor 3.6 is applied when
        // printing, so 70 shows as 252.0 km/h.
        top_speed = std::max(top_speed, lead.speed);
    }
    std::printf("top speed %.1f km/h, largest suspension travel %.3f m\n", double(top_speed) * 3.6, double(travel_max));
    return 0;
}

int race_sections(Disc& disc, const Args& args) {
    const std::vector<std::uint8_t> bytes = read_course(disc, args[1]);
    const course::CourseFile file = course::CourseFile::parse(bytes);
    for (const course::Section& section : file.sections)
        std::printf("%2d  %-4s  0x%08x  %8u bytes\n", section.number, section.tag.c_str(), section.offset,
                    section.size);
    return 0;
}

// Builds the model set in one course section and lists its meshes, each range with its texture,
// mean colour and bounding box. The section defaults to 1, and a section that is not a model set
// is refused before the builder sees it.
int race_models(Disc& disc, const Args& args) {
    const std::string& label = args[1];
    const int slot = int_word(args, 2, "section", 1);
    const int limit = int_word(args, 3, "most models", 40);
    const std::vector<std::uint8_t> bytes = read_course(disc, label);
    const course::CourseFile file = course::CourseFile::parse(bytes);
    const auto set = file.section(bytes, slot);
    if (!mdls::is_mdls(set)) throw torv::FormatError("the slot holds no model set");
    mdls::Scene scene;
    // The scale comes from a different section, the course's environment, and must be in the scene
    // before build_model runs with it.
    scene.colour_scale = course::scenery_color_scale(file.section(bytes, course::kSectionEnvironment));
    const Model model = mdls::build_model(set, build_options(-1), scene, label);
    std::printf("%zu meshes, %zu textures, color scale %.2f\n", model.meshes.size(), model.textures.size(),
                double(scene.colour_scale));
    // The comparison is signed on purpose of range: a limit of 0 or below lists no mesh, where an
    // unsigned comparison would turn -1 into a huge limit.
    for (std::size_t m = 0; m < model.meshes.size() && static_cast<long long>(m) < limit; ++m) {
        const Mesh& mesh = model.meshes[m];
        std::printf("model %d: %zu vertices\n", mesh.node, mesh.vertices.size());
        for (const Primitive& range : mesh.primitives) {
            char text[64] = "none";
            // A negative index keeps the text "none". An index past the model's textures still
            // prints its number, with size 0x0 and alpha 0, so the two cases can be told apart.
            if (range.texture >= 0) {
                const torv::scene::Texture* texture = texture_of(model, range.texture);
                const double alpha = texture ? texel_mean(*texture)[3] : 0.0;
                std::snprintf(text, sizeof text, "%d (%ux%u, mean alpha %.0f)", range.texture,
                              texture ? texture->width : 0u, texture ? texture->height : 0u, alpha);
            }
            const auto colour = colour_mean(mesh, range);
            // The box starts inside out so that the first vertex replaces both ends. A range that
            // reaches no vertex keeps these values and prints 1000000000 as its low corner and
            // -1000000000 as its high one.
            std::array<float, 3> lo{1e9f, 1e9f, 1e9f}, hi{-1e9f, -1e9f, -1e9f};
            const std::uint64_t end = std::uint64_t{range.first_index} + range.index_count;
            for (std::uint64_t i = range.first_index; i < end && i < mesh.indices.size(); ++i) {
                const std::uint32_t v = mesh.indices[i];
                if (v >= mesh.vertices.size()) continue;
                for (std::size_t k = 0; k < 3; ++k) {
                    lo[k] = std::min(lo[k], mesh.vertices[v].position[k]);
                    hi[k] = std::max(hi[k], mesh.vertices[v].position[k]);
                }
            }
            std::printf("  %5u tris  flags %06x  alpha ref %.2f  texture %s  color %.0f %.0f %.0f %.0f  box (%.0f %.0f "
                        "%.0f)-(%.0f %.0f %.0f)\n",
                        range.index_count / 3, range.flags, double(range.alpha_ref), text, colour[0], colour[1],
                        colour[2], colour[3], double(lo[0]), double(lo[1]), double(lo[2]), double(hi[0]),
                        double(hi[1]), double(hi[2]));
        }
    }
    return 0;
}

int race_replay_script(Disc& disc, const Args& args) {
    const int slot = int_word(args, 2, "section", 44);
    const std::vector<std::uint8_t> bytes = read_course(disc, args[1]);
    const course::CourseFile file = course::CourseFile::parse(bytes);
    const race::ReplayScript script = race::ReplayScript::parse(file.section(bytes, slot));
    std::printf("lap %.1f, end %.1f, %u variants, %zu shots\n", double(script.lap), double(script.end),
                script.variants, script.records.size());
    // Gives a curve's opening value, or 0 for an empty curve, on which front() must not be called.
    // Eye, look and lens are thus shown as they stand at the first point of each curve, while the
    // roll column prints two values.
    const auto first = [](const race::ReplayCurve& curve) {
        return curve.empty() ? 0.0 : double(curve.points.front().value);
    };
    for (const race::ReplayRecord& shot : script.records) {
        std::printf("%8.1f %8.1f  kind %04x%s  eye (%.2f %.2f %.2f) look (%.2f %.2f %.2f) lens %.4f roll %.1f .. %.1f  "
                    "f/%.1f%s%s\n",
                    double(shot.start), double(shot.end), shot.kind,
                    (shot.kind & race::kShotFrameMask) == 1 ? " car" : "    ", first(shot.eye_x), first(shot.eye_y),
                    first(shot.eye_z), first(shot.target_x), first(shot.target_y), first(shot.target_z),
                    first(shot.lens), double(shot.tilt.at(0)), double(shot.tilt.at(1)), double(shot.f_number),
                    shot.haze ? " haze" : "", shot.depth_of_field ? " dof" : "");
    }
    return 0;
}

} // namespace

std::vector<std::uint8_t> read_course(Disc& disc, const std::string& label) {
    // rfind with position 0 can match only at the very start, so "crs/" later in a label does not
    // count as the prefix.
    const std::string path = label.rfind("crs/", 0) == 0 ? label : "crs/" + label;
    std::vector<std::uint8_t> bytes = read_file(disc, path);
    if (!course::CourseFile::looks_like_course(bytes)) throw torv::FormatError(path + " is not a course");
    return bytes;
}

std::uint64_t rail_steps(const Args& args) {
    // The cast to float rounds the word before it is multiplied. The word 0.35 becomes about
    // 0.34999999, the product falls just under 21 and the result is 20 steps.
    const double seconds = static_cast<float>(number_word(args, 2, "seconds", 120));
    // Clamping comes before the multiplication and the cast, so a negative word gives 0 and the
    // largest result is 86400 x 60 = 5184000, well within the integer type.
    const double product = std::floor(std::clamp(seconds, 0.0, kMaxRailSeconds) * 60.0);
    return product < 1 ? 0 : static_cast<std::uint64_t>(product);
}

void race_driver_report(std::span<const std::uint8_t> file, std::FILE* out) {
    std::span<const std::uint8_t> set = file;
    // The size is tested first, so a file too short for a car header is never parsed as one.
    // Whatever fails this test is read as a driver model set from its first byte.
    if (file.size() >= car::kCarHeaderBytes && torv::has_magic(file, "CAR4")) {
        const car::CarFile car = car::CarFile::parse(file);
        const torv::ByteView v(file);
        const std::uint64_t info = car.info;
        std::fprintf(out, "info +0x00 %u, cockpit kind (+0x02) %u, co-driver (+0x03) %u\n", unsigned{v.u8(info)},
                     unsigned{v.u8(info + 2)}, unsigned{v.u8(info + 3)});
        const std::uint64_t block = v.u32(info + 80);
        // Reads float number k of the block, whose start is an offset from the beginning of the
        // file and not from info. Number k lies at byte 4k: f(7) is +0x1C, f(13) is +0x34 and
        // f(27) is +0x6C, matching the labels printed below.
        const auto f = [&](std::uint64_t k) { return double(v.f32(block + 4 * k)); };
        // Every field is read before the line is printed, so a short block prints nothing of it.
        const double w[7] = {f(0), f(1), f(2), f(3), f(4), f(5), f(6)};
        std::fprintf(out, "steering wheel centre (+0x00) %.3f %.3f %.3f, column (+0x0C) %.3f %.3f %.3f, +0x18 %.3f\n",
                     w[0], w[1], w[2], w[3], w[4], w[5], w[6]);
        const double p[9] = {f(7), f(8), f(9), f(10), f(11), f(12), f(13), f(14), f(15)};
        std::fprintf(out, "pedals (+0x1C, +0x28) %.3f %.3f %.3f / %.3f %.3f %.3f, seat (+0x34) %.3f %.3f %.3f\n", p[0],
                     p[1], p[2], p[3], p[4], p[5], p[6], p[7], p[8]);
        const double s[6] = {f(19), f(20), f(21), f(27), f(28), f(29)};
        const unsigned shifter = v.u16(block + 0x6A);
        std::fprintf(out, "+0x4C %.3f %.3f %.3f, +0x6C %.3f %.3f %.3f, shifter kind (+0x6A) %u\n", s[0], s[1], s[2],
                     s[3], s[4], s[5], shifter);
        if (car.driver == 0) {
            std::fprintf(out, "no driver set\n");
            return;
        }
        // Cuts the file so that the set begins at byte 0, the same form a bare driver set has. The
        // code below then serves both kinds of input.
        set = tail_from(file, car.driver);
    }
    for (const mdls::Symbol& symbol : mdls::read_symbols(set))
        std::fprintf(out, "symbol %s = %u\n", symbol.name.c_str(), symbol.value);
    for (const mdls::Bone& bone : mdls::read_bones(set)) {
        // Elements 12 to 14 are the translation, as in the vertex transform further down. Taken
        // from the inverse, they give the point that bone.matrix moves to the origin, which is
        // printed as the bone's place.
        const torv::render::Mat4 inverse = torv::render::inverse(bone.matrix);
        std::fprintf(out, "bone %-14s slot %2u at %.3f %.3f %.3f\n", bone.name.c_str(),
                     static_cast<unsigned>(bone.index), double(inverse[12]), double(inverse[13]), double(inverse[14]));
    }
    const mdls::Header header = mdls::read_header(set);
    // Builds the set once for each model number, so every model gets its own vertex count and box
    // instead of one total for the set.
    for (std::uint32_t l = 0; l < header.models; ++l) {
        mdls::Options options;
        options.model = static_cast<std::int32_t>(l);
        const Model model = mdls::build_model(set, options, "driver");
        std::size_t vertices = 0;
        std::array<double, 3> lo{1e9, 1e9, 1e9}, hi{-1e9, -1e9, -1e9};
        for (const Mesh& mesh : model.meshes) {
            vertices += mesh.vertices.size();
            const auto& m = mesh.transform;
            for (const torv::scene::Vertex& vertex : mesh.vertices) {
                const auto& p = vertex.position;
                for (std::size_t k = 0; k < 3; ++k) {
                    // Applies the mesh transform with the vertex as (x, y, z, 1): coordinate k
                    // takes elements k, 4 + k and 8 + k, plus the translation at 12 + k. With an
                    // identity matrix whose element 12 is 2, a vertex at x = 1 lands at 3.
                    const double c = double(m[k]) * p[0] + double(m[4 + k]) * p[1] + double(m[8 + k]) * p[2] +
                                     double(m[12 + k]);
                    lo[k] = std::min(lo[k], c);
                    hi[k] = std::max(hi[k], c);
                }
            }
        }
        std::fprintf(out, "model %u: %zu vertices, from %.3f %.3f %.3f to %.3f %.3f %.3f\n", l, vertices, lo[0], lo[1],
                     lo[2], hi[0], hi[1], hi[2]);
    }
}

namespace {

// A request of `race` and the function that answers it.
struct RaceRequest {
    const char* name;
    int (*run)(Disc&, const Args&);
};

// The dispatcher searches this table in order and takes the first exact match, so names must be
// unique. A new request needs a row here and a function with the signature of run; those from
// race_script on are declared in the header.
constexpr RaceRequest kRaceRequests[] = {
    {"car", race_car},
    {"driver", race_driver},
    {"rail", race_rail},
    {"sections", race_sections},
    {"models", race_models},
    {"replay-script", race_replay_script},
    {"script", race_script},
    {"license-rules", race_license_rules},
    {"starts", race_starts},
    {"demos", race_demos},
    {"replays", race_replays},
    {"recording", race_recording},
    {"motion", race_motion},
    {"strobe-tree", race_strobe_tree},
};

} // namespace

// Asks fits before args[0] is read, then passes the whole word list on, so a request finds its own
// first word at args[1]. An unknown request ends in the same usage error as words that don't fit.
int cmd_race(Disc& disc, const Args& args) {
    if (!fits("race", args)) return usage_error("race", args);
    const std::string& request = args[0];
    for (const RaceRequest& r : kRaceRequests)
        if (request == r.name) return r.run(disc, args);
    return usage_error("race", args);
}

} // namespace kelvtool
