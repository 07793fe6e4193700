/*
 * Tries to decode the model sets of the disc's files and prints totals, as a broad check of the
 * converter. Files are chosen by path prefix and size, searched for sets, and each set found goes
 * through the conversion with statistics and then the full model build. An exception from either
 * is caught, grouped by its message and reported at the end, so one bad set does not stop the run.
 */
#include "engine/scene/scene.h"
#include "game/disc/disc.h"
#include "game/mdls/convert.h"
#include "game/mdls/model_set.h"
#include "tool/commands.h"

#include <cstdint>
#include <cstdio>
#include <exception>
#include <map>
#include <span>
#include <string>
#include <vector>

namespace kelvtool {

namespace {

// 64 MiB, or 67108864 bytes. A larger file is passed over before it is read, so it never has to
// fit in memory.
constexpr std::uint64_t kMaxSurveyFile = 64ull * 1024 * 1024;

} // namespace

// Both arguments are optional: a path prefix, then the word "textures" to have textures built too.
// The command returns 0 when no set failed.
int cmd_model_survey(kelv::Disc& disc, const Args& args) {
    const std::string prefix = args.empty() ? std::string() : args[0];
    kelv::mdls::Options options;
    options.textures = args.size() > 1 && args[1] == "textures";
    kelv::mdls::ConvertStats stats;
    std::size_t files = 0;
    std::size_t sets = 0;
    std::size_t decoded = 0;
    std::size_t meshes = 0;
    std::size_t triangles = 0;
    std::size_t textures = 0;
    struct Failure {
        std::size_t count = 0;
        std::string first;
    };
    // Keyed by the exception's text, so the same error in many files becomes one line with a
    // count; the map prints them sorted by message.
    std::map<std::string, Failure> failures;
    for (const torv::Volume::Entry& entry : disc.volume->entries()) {
        // An empty prefix compares equal with the start of any path, so without arguments the size
        // alone decides.
        if (entry.path.compare(0, prefix.size(), prefix) != 0 || entry.size > kMaxSurveyFile) continue;
        const std::vector<std::uint8_t> bytes = disc.volume->read(entry);
        const std::vector<std::uint64_t> found = kelv::mdls::find_model_sets(bytes);
        if (found.empty()) continue;
        ++files;
        for (const std::uint64_t at : found) {
            ++sets;
            const std::span<const std::uint8_t> set = std::span(bytes).subspan(static_cast<std::size_t>(at));
            // The first call is made for the statistics and its result is dropped. If it throws,
            // the set is not built and does not count as decoded, though stats may already hold
            // part of its numbers.
            try {
                (void)kelv::mdls::to_vxm1(set, &stats, kelv::mdls::Scene{});
                const torv::scene::Model model = kelv::mdls::build_model(set, options, entry.path);
                ++decoded;
                meshes += model.meshes.size();
                for (const torv::scene::Mesh& mesh : model.meshes) triangles += mesh.indices.size() / 3;
                textures += model.textures.size();
            } catch (const std::exception& error) {
                Failure& failure = failures[error.what()];
                // The count is tested before it goes up, so the path kept is that of the first
                // file with this message.
                if (failure.count++ == 0) failure.first = entry.path;
            }
        }
    }
    std::printf("%zu files, %zu model sets, %zu decoded: %zu meshes, %zu triangles, %zu textures\n", files, sets, decoded,
                meshes, triangles, textures);
    std::printf("  %zu shapes, %zu packets (%zu packed), %zu vertex arrays left out, %zu commands (%zu replaced)\n",
                static_cast<std::size_t>(stats.shapes), static_cast<std::size_t>(stats.packets),
                static_cast<std::size_t>(stats.packed), static_cast<std::size_t>(stats.left_out),
                static_cast<std::size_t>(stats.commands), static_cast<std::size_t>(stats.replaced));
    for (const auto& [reason, count] : stats.left_out_names)
        std::printf("  left out: %zu x %s\n", static_cast<std::size_t>(count), reason.c_str());
    for (const auto& [message, failure] : failures)
        std::printf("  %zu x %s (first: %s)\n", failure.count, message.c_str(), failure.first.c_str());
    return failures.empty() ? 0 : fail("some model sets do not decode (each failure is counted above)");
}

} // namespace kelvtool
