/*
 * Surveys the materials of models found in the disc's files. Each file under an optional path
 * prefix is searched for model sets, each set is built, and the primitives whose material_lighting
 * is 1 are counted by label and shininess range. The counts gather in a map keyed by the label
 * text, so the report is sorted by label and holds only labels that occurred. Nothing is printed
 * until the whole scan is done.
 */
#include "engine/scene/scene.h"
#include "game/mdls/convert.h"
#include "game/mdls/model_set.h"
#include "tool/command_table.h"
#include "tool/commands.h"

#include <array>
#include <cstdio>
#include <exception>
#include <map>
#include <span>
#include <string>
#include <vector>

namespace kelvtool {

using namespace kelv;

namespace {

// Larger entries are skipped before they are read, which bounds the memory one file takes; exactly
// 64 MiB still passes.
constexpr std::uint64_t kMaxLooksFile = 64ull * 1024 * 1024;

// One channel above zero is enough: specular (0, 0, 0.1) without sheen gives "kind 1, specular".
// The returned text is also the grouping key in cmd_looks, so two cases given the same text would
// be counted together.
const char* kind_label(const torv::scene::Material& material) {
    const bool specular = material.specular[0] > 0 || material.specular[1] > 0 || material.specular[2] > 0;
    if (material.sheen) return specular ? "kind 4 (sheen)" : "kind 4, Ms 0";
    return specular ? "kind 1, specular" : "kind 1, no specular";
}

// 0 below 6, 1 below 12, else 2 (a value that is not a number included).
int shininess_column(float shininess) {
    if (shininess < 6) return 0;
    if (shininess < 12) return 1;
    return 2;
}

// Both arrays are indexed by shininess_column; a path in first is meaningful only where the
// matching count is not 0.
struct LabelCounts {
    std::array<std::size_t, 3> counts{};
    std::array<std::string, 3> first;
};

} // namespace

int cmd_looks(Disc& disc, const Args& args) {
    if (args.empty() || args[0] != "materials") {
        return usage_error("looks", args);
    }
    const std::string prefix = args.size() > 1 ? args[1] : std::string();
    std::size_t sets = 0;
    std::map<std::string, LabelCounts> labels;
    for (const torv::Volume::Entry& entry : disc.volume->entries()) {
        // The prefix is compared as plain text, not as a folder: "car/a" also takes "car/ab". An
        // empty prefix matches every path.
        if (entry.path.compare(0, prefix.size(), prefix) != 0 || entry.size > kMaxLooksFile) continue;
        const std::vector<std::uint8_t> bytes = disc.volume->read(entry);
        for (const std::uint64_t at : mdls::find_model_sets(bytes)) {
            torv::scene::Model model;
            try {
                model = mdls::build_model(std::span(bytes).subspan(static_cast<std::size_t>(at)), mdls::Options{}, "");
            } catch (const std::exception&) {
                // A set that cannot be built is left out of the count, and the search goes on with
                // the next one in the same file.
                continue;
            }
            ++sets;
            for (const torv::scene::Mesh& mesh : model.meshes) {
                for (const torv::scene::Primitive& primitive : mesh.primitives) {
                    if (primitive.material.material_lighting != 1) continue;
                    LabelCounts& label = labels[kind_label(primitive.material)];
                    const int column = shininess_column(primitive.material.shininess);
                    // The post-increment yields the old count, so the path is stored once, when
                    // the column goes from 0 to 1.
                    if (label.counts[column]++ == 0) label.first[column] = entry.path;
                }
            }
        }
    }
    std::printf("%zu model sets under \"%s\"; primitives by shininess < 6 | < 12 | >= 12\n", sets, prefix.c_str());
    for (const auto& [name, label] : labels) {
        std::printf("  %-20s %8zu %8zu %8zu", name.c_str(), label.counts[0], label.counts[1], label.counts[2]);
        for (int column = 0; column < 3; ++column)
            if (label.counts[column] != 0) std::printf("  [%d] %s", column, label.first[column].c_str());
        std::printf("\n");
    }
    return 0;
}

} // namespace kelvtool
