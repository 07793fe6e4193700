// The menus booting over a whole disc of the input's files: the application's main script,
// the common project, the start project's layout, text tables and script, the modules they
// load and the car database. The input is cut at each "\n--\n" into files, each its path on
// the first line and then its bytes. The runtime boots, loads every script module of the
// disc by name, reads and starts the first project, runs a few frames with keys, moves to
// the project the scripts ask for and unloads it.
//
// Runs are bounded without reaching into the runtime, whose step limits (40 and 160 million
// steps a run) take seconds here: a disc whose scripts can jump backwards (a loop) is not
// booted, so each call runs at most its code's length; a layout of more than kMaxWidgets
// widgets is not started, as each widget's handler is a run; nothing more starts once
// kBudget has passed; and the input is small. Loops are the script harnesses' part.

#include "engine/base/text.h"
#include "fuzz/support/fuzz_input.h"
#include "fuzz/support/menu_input.h"
#include "game/menu/project.h"
#include "game/menu/runtime.h"
#include "game/menu_game/menu_libraries.h"
#include "game/script/adch.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace {

constexpr std::size_t kMaxInput = 64 * 1024;
constexpr std::size_t kMaxFiles = 32;
constexpr std::size_t kMaxWidgets = 8;
constexpr int kFrames = 3;
constexpr auto kBudget = std::chrono::seconds(3);

kelv::fuzz::Files disc_files(std::string_view rest) {
    kelv::fuzz::Files files;
    while (!rest.empty() && files.size() < kMaxFiles) {
        const std::size_t cut = rest.find("\n--\n");
        std::string_view part = rest.substr(0, cut);
        const std::size_t line = part.find('\n');
        const std::string_view name = part.substr(0, line);
        part = line == std::string_view::npos ? std::string_view() : part.substr(line + 1);
        if (!name.empty()) files[std::string(name)] = std::vector<std::uint8_t>(part.begin(), part.end());
        if (cut == std::string_view::npos) break;
        rest.remove_prefix(cut + 4);
    }
    return files;
}

// No jump of the code or of its functions goes back.
bool forward_only(const kelv::script::Code& code) {
    using kelv::script::Op;
    for (std::size_t i = 0; i < code.instructions.size(); ++i) {
        const auto& in = code.instructions[i];
        const bool jumps = in.op == Op::JUMP || in.op == Op::JUMP_ZERO || in.op == Op::JUMP_NOT_ZERO ||
                           in.op == Op::LOGICAL_AND || in.op == Op::LOGICAL_OR;
        if (jumps && in.operand <= i) return false;
        if (in.code && !forward_only(*in.code)) return false;
    }
    return true;
}

bool loop_free(const kelv::fuzz::Files& files) {
    for (const auto& [name, bytes] : files) {
        const std::string_view tail = std::string_view(name).substr(name.size() < 4 ? 0 : name.size() - 4);
        if (torv::to_lower(tail) != ".adc") continue; // a module may be found in another letter case
        try {
            if (!forward_only(*kelv::script::Script::parse(bytes).code)) return false;
        } catch (const std::runtime_error&) {
            // The runtime refuses it too.
        }
    }
    return true;
}

// Starts the project when its layout reads and is small enough.
bool started(kelv::menu::Runtime& rt, const std::string& name) {
    try {
        if (rt.load_project_files(name, "US")->layout.count() > kMaxWidgets) return false;
    } catch (const std::runtime_error&) {
        return false;
    }
    rt.start_project(name, "");
    return true;
}

void frames(kelv::menu::Runtime& rt) {
    using kelv::menu::Key;
    const Key keys[] = {Key::down, Key::accept, Key::cancel};
    for (int i = 0; i < kFrames; ++i) {
        rt.update();
        rt.key(keys[i % 3], false);
    }
    rt.update();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > kMaxInput) return 0;
    const kelv::fuzz::Files files = disc_files(kelv::fuzz::text(data, size));
    if (!loop_free(files)) return 0;
    return kelv::fuzz::guarded([&] {
        kelv::menu::RuntimeConfig config;
        config.list_folder = kelv::fuzz::list_files(files);
        kelv::menu::install_menu_libraries();
        kelv::menu::Runtime rt(kelv::fuzz::reader_of(files), config);
        rt.boot();
        (void)rt.is_forelap();
        for (const auto& [name, bytes] : files)
            if (name.ends_with(".adc")) (void)rt.load_module(name.substr(0, name.size() - 4));
        const std::string first = rt.first_project();
        const auto start = std::chrono::steady_clock::now();
        auto in_time = [&] { return std::chrono::steady_clock::now() - start < kBudget; };
        if (!started(rt, first)) return;
        if (in_time()) frames(rt);
        const std::string next = rt.wanted_project();
        if (in_time() && !next.empty() && next != first && started(rt, next) && in_time()) frames(rt);
        rt.unload_project();
    });
}
