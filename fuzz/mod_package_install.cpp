// Received mod-car packages read and, when they read, installed into a scratch mods folder
// made once per process, emptied after every input and removed at exit.

#include "engine/net/mod_package.h"

#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

// Removed when the process ends.
struct Scratch {
    std::string dir = [] {
        std::string pattern = (std::filesystem::temp_directory_path() / "kelv-fuzz-package-XXXXXX").string();
        if (!mkdtemp(pattern.data())) std::abort();
        return pattern;
    }();
    ~Scratch() {
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
};

const std::string& scratch() {
    static const Scratch folder;
    return folder.dir;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string error;
    const auto package = torv::game::parse_mod_package({data, size}, &error);
    if (!package) return 0;
    const std::string mods = scratch() + "/mods";
    const std::string hash(64, 'a');
    const auto folder = torv::game::install_mod_package(*package, hash, mods, package->name, "fuzz", &error);
    // Nothing may land outside the one folder the name gives.
    for (const auto& entry : std::filesystem::directory_iterator(scratch())) {
        const std::string name = entry.path().filename().string();
        if (name != "mods") std::abort();
    }
    if (folder && *folder != mods + "/dl-aaaaaaaaaaaa") std::abort();
    std::error_code ec;
    std::filesystem::remove_all(mods, ec);
    return 0;
}
