// The whole mod install from an archive: the plan, the unpacking through the staging folder
// into a mods folder in a private temporary folder, then the removal of every installed mod.
// The input is the archive. An installed tree holds exactly the planned files with their
// recorded sizes, nothing is left in staging, and removal leaves the mods folder empty.

#include "engine/base/log.h"
#include "engine/base/text.h"
#include "engine/vfs/mod_install.h"
#include "engine/vfs/zip_archive.h"
#include "fuzz/support/fuzz_input.h"
#include "fuzz/support/fuzz_tree.h"
#include "fuzz/support/memory_file.h"

#include <filesystem>
#include <map>
#include <string>

namespace {

namespace fs = std::filesystem;

// Regular files below a folder with their sizes; links and other kinds are findings.
std::map<std::string, std::uint64_t> files_below(const fs::path& root) {
    std::map<std::string, std::uint64_t> out;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        const fs::file_status status = it->symlink_status(ec);
        if (fs::is_directory(status)) continue;
        if (!fs::is_regular_file(status)) __builtin_trap();
        out[it->path().lexically_relative(root).string()] = it->file_size(ec);
    }
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool quiet = (torv::log_set_level(torv::LogLevel::Error), true);
    (void)quiet;
    if (size == 0) return 0;
    return kelv::fuzz::guarded([&] {
        torv::ZipArchive archive(kelv::fuzz::memory_file(data, size, "fuzz.zip"));
        std::string error;
        if (!archive.parse(&error)) return;
        kelv::fuzz::FuzzTree tree;
        const std::string mods = tree.path("mods");
        const std::string staging = tree.path("mods-staging");
        // Small enough that a run stays quick; what exceeds it is refused before writing.
        const torv::ModInstallBudget budget{.bytes = 16u << 20, .files = 200};
        auto plan = torv::plan_mod_install(archive, "fuzz.zip", mods, &error, budget);
        if (!plan) {
            if (fs::exists(tree.root() / "mods") || fs::exists(tree.root() / "mods-staging")) __builtin_trap();
            return;
        }
        if (plan->total_bytes > budget.bytes || plan->total_files > budget.files) __builtin_trap();
        torv::ModInstallProgress progress;
        const bool installed = torv::install_mod_archive(archive, *plan, mods, staging, &progress, &error, budget);
        if (fs::exists(tree.root() / "mods-staging")) __builtin_trap();
        if (progress.done.load() > plan->total_bytes) __builtin_trap();
        const auto found = files_below(tree.root() / "mods");
        if (installed) {
            std::map<std::string, std::uint64_t> expected;
            for (const torv::ArchiveMod& mod : plan->mods)
                for (const torv::ZipArchive::Entry& entry : mod.files) {
                    std::string relative = entry.name.substr(mod.root.size());
                    if (torv::to_lower(relative) == "mod.ini") relative = "mod.ini";
                    expected[mod.id + "/" + relative] = entry.size;
                }
            if (found != expected) __builtin_trap();
            if (progress.done.load() != plan->total_bytes) __builtin_trap();
        } else if (!found.empty() && plan->mods.size() < 2) {
            // Only a commit of several mods may leave the earlier ones installed.
            __builtin_trap();
        }
        for (const torv::ArchiveMod& mod : plan->mods)
            if (!torv::remove_mod_folder(mods, mod.id, &error)) __builtin_trap();
        if (!files_below(tree.root() / "mods").empty()) __builtin_trap();
    });
}
