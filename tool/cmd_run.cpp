/*
 * Runs the disc's compiled scripts in a script machine that answers for the surrounding program
 * with stubs, and reports what they defined and asked for. With a path, one script is run and its
 * module tree, printed text and stub counts are shown. Without one, each version 5 script on the
 * volume is run, and the stub counts are added up over them. A new machine is made for each script
 * run this way, so nothing one script defines reaches the next.
 */
#include "game/disc/disc.h"
#include "game/script/adch.h"
#include "game/script/module.h"
#include "game/script/value.h"
#include "game/script/vm.h"
#include "tool/commands.h"
#include "tool/disc_access.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace kelvtool {

namespace {

// The module loader of the script machine: a module name to its compiled script's bytes.
kelv::script::Vm::Loader script_loader(kelv::Disc& disc) {
    // The reader is moved into the closure because the machine calls the loader long after this
    // function has returned. Leading slashes are dropped, so "/menu/main" reads "menu/main.adc",
    // and a missing file gives nullopt.
    return [read = disc_reader(disc)](const std::string& name) -> std::optional<std::string> {
        const std::size_t start = name.find_first_not_of('/');
        const std::string path = (start == std::string::npos ? std::string() : name.substr(start)) + ".adc";
        const std::optional<std::vector<std::uint8_t>> bytes = read(path);
        if (!bytes) return std::nullopt;
        return std::string(bytes->begin(), bytes->end());
    };
}

// Set on each new machine, so in the full sweep the limit applies to one script at a time and not
// to the whole run.
constexpr std::uint64_t kRunStepLimit = 5'000'000;

std::unique_ptr<kelv::script::Vm> script_machine(kelv::Disc& disc) {
    auto vm = std::make_unique<kelv::script::Vm>(script_loader(disc));
    vm->stub_everything = 1;
    vm->step_limit = kRunStepLimit;
    return vm;
}

// One module line and, above depth 2, its own sub-modules.
void print_module(const kelv::script::Module& module, int depth) {
    std::size_t functions = 0;
    std::size_t values = 0;
    std::vector<const kelv::script::Module*> own;
    for (const auto& [name, variable] : module.members) {
        const kelv::script::Value value = variable ? variable->value : kelv::script::Value{};
        if (value.kind == kelv::script::Kind::module) {
            const auto* inner = kelv::script::heap_as<kelv::script::Module>(value);
            // A module held as a member may belong elsewhere. Only those whose parent is this
            // module are counted and descended into, so a module that is merely referred to is not
            // listed again here.
            if (inner && inner->parent.lock().get() == &module) own.push_back(inner);
            continue;
        }
        if (value.kind == kelv::script::Kind::function) {
            ++functions;
        } else {
            ++values;
        }
    }
    std::printf("%*s%s %s: %zu functions, %zu values, %zu modules\n", depth * 2, "",
                module.is_class ? "class" : "module", module.name.c_str(), functions, values, own.size());
    // The root is depth 0, so three levels are printed. Modules at depth 2 still give the number
    // of their own modules without listing them.
    if (depth < 2)
        for (const kelv::script::Module* inner : own) print_module(*inner, depth + 1);
}

} // namespace

int cmd_run(kelv::Disc& disc, const Args& args) {
    if (!args.empty()) {
        std::string path = args[0];
        // The loader adds the extension itself, so one typed by the user is taken off. The size
        // test leaves a bare ".adc" alone.
        if (path.size() > 4 && path.ends_with(".adc")) path.resize(path.size() - 4);
        const std::unique_ptr<kelv::script::Vm> vm = script_machine(disc);
        // Not caught here, unlike in the sweep below: an exception from the script leaves the
        // command before anything is printed.
        vm->require("/" + path);
        std::printf("%llu instructions run\n", static_cast<unsigned long long>(vm->steps));
        print_module(*vm->root, 0);
        for (const std::string& text : vm->printed) std::printf("print: %s", text.c_str());
        std::printf("asked of the program:\n");
        for (const auto& [name, count] : vm->stub_counts) std::printf("  %5u  %s\n", count, name.c_str());
        return 0;
    }
    std::size_t ran = 0;
    std::size_t stopped = 0;
    std::map<std::string, std::size_t> messages;
    std::map<std::string, std::uint64_t> stubs;
    for (const torv::Volume::Entry& entry : disc.volume->entries()) {
        if (!entry.path.ends_with(".adc")) continue;
        // Scripts of another version are passed over before a machine is made, and count neither
        // as run nor as stopped.
        if (kelv::script::Script::version_of(disc.volume->read(entry)) != 5) continue;
        const std::unique_ptr<kelv::script::Vm> vm = script_machine(disc);
        try {
            vm->require("/" + entry.path.substr(0, entry.path.size() - 4));
            ++ran;
        } catch (const std::exception& error) {
            ++stopped;
            // Each distinct message is printed once, with the first script that raised it: three
            // scripts stopped by the same message give one line but add 3 to stopped.
            if (messages[error.what()]++ == 0) std::printf("%s: %s\n", entry.path.c_str(), error.what());
        }
        // Stands after the catch, so what a stopped script asked for before it stopped is counted
        // too.
        for (const auto& [name, count] : vm->stub_counts) stubs[name] += count;
    }
    std::printf("%zu scripts ran their top level, %zu stopped\n", ran, stopped);
    std::printf("asked of the program (%zu names):\n", stubs.size());
    std::vector<std::pair<std::string, std::uint64_t>> order(stubs.begin(), stubs.end());
    std::sort(order.begin(), order.end(), [](const auto& a, const auto& b) {
        // Highest count first, equal counts by name, which keeps the order the same from run to
        // run.
        return a.second != b.second ? a.second > b.second : a.first > b.first;
    });
    // Cut only after the heading has printed the full number of names, so the heading may announce
    // more than the 60 shown.
    if (order.size() > 60) order.resize(60);
    for (const auto& [name, count] : order)
        std::printf("  %6u  %s\n", static_cast<unsigned>(count), name.c_str());
    return 0;
}

} // namespace kelvtool
