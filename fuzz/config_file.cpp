// The program's config.ini read at start: the input is the file in a data folder emptied for
// each input, read by the App. Whatever the bytes: the settings are what the file's text
// parses to; a file whose lines a write would not give back is first kept aside whole as
// "config.ini.bad" (or, when that name holds other bytes, a timed name beside it) and named
// in the start notice, and a file that reads whole leaves no notice and nothing beside it.
// The settings then saved read back whole as the same settings, and reading the damaged file
// again keeps no second copy.

#include "engine/base/file.h"
#include "engine/base/ini.h"
#include "engine/base/log.h"
#include "fuzz/support/scratch_folder.h"
#include "game/app/app.h"
#include "fuzz/support/fuzz_input.h"

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

using kelv::fuzz::check;

namespace {

namespace fs = std::filesystem;

std::string bytes_of(const fs::path& path) {
    const auto bytes = torv::read_host_file(path.string());
    return bytes ? std::string(bytes->begin(), bytes->end()) : std::string("(none)");
}

// The names in the folder besides config.ini.
std::vector<std::string> beside(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.path().filename() != "config.ini") names.push_back(entry.path().filename().string());
    return names;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool quiet = (torv::log_set_level(torv::LogLevel::Error), true);
    (void)quiet;
    static kelv::App app;
    if (size > 65536) return 0;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const fs::path folder = kelv::fuzz::emptied_scratch_folder("data");
    const fs::path config = folder / "config.ini";
    kelv::fuzz::write_scratch_file(config, text);
    app.use_data_dir(folder.string() + "/");

    std::size_t lost = 0;
    const std::string wanted = torv::IniDocument::parse(text, &lost).serialize();
    app.read_config();
    check(app.settings().serialize() == wanted);
    check(bytes_of(config) == text);
    if (lost == 0) {
        check(app.start_notice().empty() && beside(folder).empty());
    } else {
        check(beside(folder) == std::vector<std::string>{"config.ini.bad"});
        check(bytes_of(folder / "config.ini.bad") == text);
        check(app.start_notice() == "config.ini was damaged: the readable settings are kept, the file as config.ini.bad");
        // Read again, the copy already kept is the one named.
        app.read_config();
        check(beside(folder) == std::vector<std::string>{"config.ini.bad"});
        // A kept copy of other bytes stays, and this file gets a timed name of its own.
        kelv::fuzz::write_scratch_file(folder / "config.ini.bad", "other");
        app.read_config();
        const std::vector<std::string> names = beside(folder);
        check(names.size() == 2 && bytes_of(folder / "config.ini.bad") == "other");
        for (const std::string& name : names) {
            if (name == "config.ini.bad") continue;
            check(name.starts_with("config.ini.bad-") && bytes_of(folder / name) == text);
            check(app.start_notice().ends_with("the file as " + name));
        }
    }

    // What is saved reads back whole, as the same settings (a section of nothing but dropped
    // entries leaves a blank line the next writing does not repeat).
    check(app.save_config());
    std::size_t lost_again = 0;
    const auto saved = torv::IniDocument::load(config.string(), &lost_again);
    const std::string settled = torv::IniDocument::parse(wanted).serialize();
    check(saved && lost_again == 0 && saved->serialize() == settled);
    app.read_config();
    check(app.start_notice().empty() && app.settings().serialize() == settled);
    return 0;
}
