#include "game/menu_editor/save_editor.h"

#include "game/menu/menu_services.h"
#include "game/menu_game/game_natives.h"
#include "game/menu_game/menu_libraries.h"
#include "game/script/module.h"
#include "game/script/vm.h"
#include "game/session/game_state.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

namespace kelv::menu {

std::string one_line(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        const char s = c == '\r' || c == '\n' ? ' ' : c;
        if (s == ' ' && (out.empty() || out.back() == ' ')) continue;
        out.push_back(s);
    }
    if (!out.empty() && out.back() == ' ') out.pop_back();
    return out;
}

SaveEditor::SaveEditor(ReadFile reader, RuntimeConfig config) : reader_(std::move(reader)), config_(std::move(config)) {}

SaveEditor::~SaveEditor() {
    events.clear();
    runtime_.reset();
}

void SaveEditor::start(const GameState& state) {
    // The table is written only when missing: the editor may start on a worker thread
    // while the program's own runtime reads it.
    if (!menu_services_installed()) install_menu_libraries();
    runtime_.reset();
    auto runtime = std::make_unique<Runtime>(reader_, config_);
    runtime->state() = state;
    runtime_ = std::move(runtime);
    runtime_->boot();
}

Runtime& SaveEditor::runtime() {
    if (!runtime_) throw std::logic_error("the save editor has not started");
    return *runtime_;
}

GameState& SaveEditor::state() { return runtime().state(); }

script::Vm& SaveEditor::vm() { return runtime().vm(); }

GameNatives& SaveEditor::natives() {
    const std::shared_ptr<GameNatives> natives = runtime_ ? natives_of(*runtime_) : nullptr;
    if (!natives) throw std::runtime_error("the game's natives are not there");
    return *natives;
}

std::string SaveEditor::text(const std::string& module, const std::string& page, const std::string& key) {
    const script::Value context = lookup("VXmodeProject::" + module);
    return one_line(runtime().translate(context, page, key));
}

script::Value SaveEditor::lookup(const std::string& name) {
    // Walks the modules without the machine's stubs for missing names, so a missing
    // career function is nil and calling it fails.
    script::Vm& machine = vm();
    script::Value current = machine.root->as_value();
    for (std::size_t start = 0; start <= name.size();) {
        const std::size_t end = std::min(name.find("::", start), name.size());
        const std::string part = name.substr(start, end - start);
        start = end + 2;
        if (part.empty()) continue;
        if (part == machine.root->name && current.heap == machine.root) continue;
        const auto* module = script::heap_as<script::Module>(current);
        if (!module) return {};
        std::shared_ptr<script::Variable> found;
        if (!module->find_entry(part, found) || !found) return {};
        current = found->value;
    }
    return current;
}

script::Value SaveEditor::call(const script::Value& function, std::span<const script::Value> arguments) {
    script::Vm& machine = vm();
    machine.steps = 0;
    machine.step_limit = kRunStepLimit;
    return machine.call(function, arguments);
}

script::Value SaveEditor::method(const script::Value& value, const std::string& name,
                                 std::span<const script::Value> arguments) {
    const script::Value member = vm().attribute(value, name);
    return call(member, arguments);
}

} // namespace kelv::menu
