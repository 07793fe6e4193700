/*
 * Sets up the menu runtime, boots its scripts and takes it apart again, with the options file,
 * notes and sound record that go along. The constructor prepares the player's state and the script
 * machine but runs neither the application script nor the common project; boot does that once.
 * Boot runs the main script, fills in missing globals, builds the common project and then calls
 * the scripts' last_strap. Errors thrown by those scripts become notes, so the menus carry on with
 * what did load. The destructor releases everything that holds script values before the machine
 * itself.
 */
#include "game/menu/runtime.h"

#include "engine/base/error.h"
#include "engine/base/file.h"
#include "engine/base/log.h"
#include "game/menu/card.h"
#include "game/menu/live_widget.h"
#include "game/menu/menu_services.h"
#include "game/menu/object.h"
#include "game/script/vm.h"
#include "game/session/game_state.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace kelv::menu {

using script::Value;

namespace {

constexpr const char* kMainScriptFile = "projects/VX4Application.adc";
constexpr const char* kMainScriptModule = "/projects/VX4Application";
constexpr const char* kCommonProject = "cursor";
constexpr const char* kOptionsFile = "kelv-options.txt";

// Changes ASCII letters only, whatever the locale; other bytes pass through, so UTF-8 names stay
// intact.
std::string lower(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

bool menu_log_on() {
    // The environment is read once per process, at the first note; changing the variable later has
    // no effect.
    static const bool on = std::getenv("KELV_MENU_LOG") != nullptr;
    return on;
}

} // namespace

std::shared_ptr<const torv::CoreImage> RuntimeConfig::image() const {
    // A set `program_image` decides alone: if it returns null, `read_program` is not tried.
    if (program_image) return program_image();
    if (read_program) {
        const std::vector<std::uint8_t> bytes = read_program();
        return std::make_shared<const torv::CoreImage>(torv::CoreImage::decode(bytes));
    }
    return nullptr;
}

std::string SoundCall::text() const {
    std::string out = object + "." + method + "(";
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (i) out += ", ";
        out += args[i].to_string();
    }
    return out + ")";
}

Runtime::Runtime(ReadFile reader, RuntimeConfig configuration)
    : read_file_(std::move(reader)), config_(std::move(configuration)) {
    state_ = std::make_unique<GameState>();
    // Defaults come first so that the options file read next can replace them; without a file they
    // stand.
    state_->option_defaults(config_.region);
    load_options();
    // The loader captures `this`, which holds because a Runtime can be neither copied nor moved.
    // The machine must exist before the natives are installed.
    vm_ = std::make_unique<script::Vm>([this](const std::string& name) { return load_module(name); });
    vm_->stub_everything = 1;
    install_natives();
}

Runtime::~Runtime() {
    // Tasks, events, watchers and contexts can hold script values, so they are let go while the
    // machine still exists.
    tasks_.running.clear();
    pump_.events.clear();
    tasks_.watchers.clear();
    tasks_.fired_watchers.clear();
    view_.pages.clear();
    pump_.render_context = {};
    pump_.update_context = {};
    // The live trees and the scripts' values hold each other: cut them before the machine goes.
    if (view_.root) view_.root->clear();
    if (view_.common_root) view_.common_root->clear();
    vm_.reset();
}

std::optional<std::string> Runtime::load_module(const std::string& name) const {
    const auto as_text = [](std::optional<std::vector<std::uint8_t>> bytes) -> std::optional<std::string> {
        if (!bytes) return std::nullopt;
        return std::string(bytes->begin(), bytes->end());
    };
    if (!read_file_) return std::nullopt;
    const auto start = name.find_first_not_of('/');
    const std::string path = (start == std::string::npos ? std::string() : name.substr(start)) + ".adc";
    if (auto bytes = read_file_(path)) return as_text(std::move(bytes));
    constexpr std::string_view kProjects = "projects/";
    // "projects/boot/lib/util.adc" has a folder below the project, so "lib/util.adc" is tried
    // next. "projects/boot/util.adc" has no second slash after "projects/" and gets no such
    // fallback.
    if (path.size() > kProjects.size() && path.compare(0, kProjects.size(), kProjects) == 0) {
        const auto slash = path.find('/', kProjects.size());
        if (slash != std::string::npos && path.find('/', slash + 1) != std::string::npos)
            if (auto bytes = read_file_(path.substr(slash + 1))) return as_text(std::move(bytes));
    }
    if (!config_.list_folder) return std::nullopt;
    // Only the file name is matched without regard to case; the folder is listed as written, and
    // the first matching entry is read under its listed spelling.
    const auto last = path.rfind('/');
    const std::string folder = last == std::string::npos ? std::string() : path.substr(0, last + 1);
    const std::string file = lower(last == std::string::npos ? path : path.substr(last + 1));
    for (const std::string& entry : config_.list_folder(folder))
        if (lower(entry) == file) return as_text(read_file_(folder + entry));
    return std::nullopt;
}

void Runtime::reset_steps(std::uint64_t limit) {
    vm_->steps = 0;
    vm_->step_limit = limit;
}

void Runtime::for_each_widget(LiveWidget& top, const std::function<void(LiveWidget&)>& visit) {
    // Post-order over a snapshot of the tree, so that handlers that change it do not upset the walk.
    std::vector<std::shared_ptr<LiveWidget>> order;
    // The flag tells whether a widget's children have already been pushed.
    std::vector<std::pair<std::shared_ptr<LiveWidget>, bool>> stack{{top.self(), false}};
    while (!stack.empty()) {
        auto [w, expanded] = std::move(stack.back());
        stack.pop_back();
        if (expanded) {
            order.push_back(std::move(w));
            continue;
        }
        // The parent goes back beneath its children and so comes out after them. They are pushed
        // last to first: a root with children A and B gives A, B, root.
        stack.emplace_back(w, true);
        for (auto it = w->children.rbegin(); it != w->children.rend(); ++it) stack.emplace_back(*it, false);
    }
    // The list shares ownership, so a widget that a handler removes stays alive and is still
    // visited, while one added meanwhile is not.
    for (const auto& w : order) visit(*w);
}

void Runtime::load_options() {
    if (config_.user_folder.empty()) return;
    const auto bytes = torv::read_host_file(config_.user_folder + "/" + kOptionsFile);
    if (!bytes) return;
    state_->options_from_text(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
}

void Runtime::save_options() {
    if (config_.user_folder.empty() || config_.no_saving) return;
    const std::string path = config_.user_folder + "/" + kOptionsFile;
    const std::string temporary = path + ".new";
    const std::string text = state_->options_text();
    const auto* data = reinterpret_cast<const std::uint8_t*>(text.data());
    // Written beside the old file and moved over it, so a failed write keeps the old options.
    if (torv::write_host_file(temporary, std::span<const std::uint8_t>(data, text.size())) &&
        torv::host_rename(temporary, path))
        return;
    // Reached when either the write or the rename failed, so no partial file is left beside the
    // options.
    torv::host_remove(temporary);
    note("the options could not be kept in " + path);
}

void Runtime::options_changed() {
    if (sounds_.on_options) sounds_.on_options(settings_from(state_->options));
}

void Runtime::note(const std::string& text) {
    // The text is passed as an argument, not as the format, so a percent sign in it is harmless.
    if (menu_log_on()) torv::log_message(torv::LogLevel::Info, "Menu: %s", text.c_str());
    pump_.notes.push_back(text);
    while (pump_.notes.size() > kMaxNotes) pump_.notes.pop_front();
}

void Runtime::sound(const std::string& object, const std::string& method, std::vector<Value> arguments) {
    // Without the console card flow, sound.play on the boot project's CheckRoot page is dropped
    // entirely: no note, no callback and no record.
    if (!config_.console_card_flow && object == "sound" && method == "play" && view_.project_name == "boot" &&
        !view_.pages.empty() && view_.pages.back()->name == "CheckRoot")
        return;
    SoundCall call{object, method, std::move(arguments)};
    note(call.text());
    if (sounds_.on_sound) sounds_.on_sound(call);
    sounds_.sound_calls.push_back(std::move(call));
    // Drops the oldest half at once instead of shifting the vector on every call: the 4097th call
    // removes 2048 and leaves 2049.
    if (sounds_.sound_calls.size() > kMaxSoundCalls)
        sounds_.sound_calls.erase(sounds_.sound_calls.begin(), sounds_.sound_calls.begin() + kMaxSoundCalls / 2);
}

void Runtime::keep_alive(std::shared_ptr<void> object) { pump_.kept.push_back(std::move(object)); }

void Runtime::add_text(const std::string& table, const std::string& key, const std::string& text) {
    view_.texts[table][key] = text;
}

void Runtime::boot() {
    if (booted_) return;
    // Set before any script runs, so a nested call returns at once and a failed boot is not
    // repeated.
    booted_ = true;
    reset_steps(kMainStepLimit);
    if (read_file_ && read_file_(kMainScriptFile)) {
        try {
            vm_->require(kMainScriptModule);
        } catch (const torv::FormatError& e) {
            note(std::string("the main script does not read: ") + e.what());
        } catch (const std::exception& e) {
            note(std::string("the main script stopped: ") + e.what());
        }
    }
    const auto native_global = [&](const char* name) {
        const auto v = vm_->root->find(name);
        return v && object_of(v->value);
    };
    // Also reached when the main script failed or was absent. One missing global is enough, and a
    // global that holds no object counts as missing.
    if (!native_global("game") || !native_global("sound")) menu_services().install_fallback_world(*this);

    const std::string layout = std::string("projects/") + kCommonProject + "/" + kCommonProject + ".mproject";
    if (read_file_ && read_file_(layout)) {
        try {
            view_.common_project = load_project_files(kCommonProject, config_.language);
            view_.common_root = LiveWidget::build(view_.common_project->layout, vm_->root, this);
            // The main script has used up steps, so the common project starts from zero with the
            // smaller limit.
            reset_steps(kRunStepLimit);
            vm_->require(std::string("/projects/") + kCommonProject + "/" + kCommonProject);
            for_each_widget(*view_.common_root, [&](LiveWidget& w) { call_now(w, "onLoad", {pump_.update_context}); });
        } catch (const std::exception& e) {
            note(std::string("no common project: ") + e.what());
            // Undoes a half-built common project: the tree's global goes first, while its name is
            // still at hand, then the links inside the tree. The root is null if loading the files
            // already failed.
            if (view_.common_root) {
                vm_->root->members.erase(view_.common_root->name);
                view_.common_root->clear();
                vm_->cut_detached();
            }
            view_.common_project.reset();
            view_.common_root.reset();
        }
    }

    // A balance that is not zero survives last_strap: 5000 is put back whatever the script sets.
    // From zero, the script's own amount stays.
    const std::int64_t credits = state_->money;
    if (const auto strap = vm_->root->find("last_strap"); strap && strap->value.heap && strap->value.heap->callable()) {
        reset_steps(kRunStepLimit);
        try {
            vm_->call(strap->value);
        } catch (const std::exception& e) {
            note(std::string("last_strap stopped: ") + e.what());
        }
    }
    if (credits != 0) state_->money = credits;
    options_changed();
}

std::string Runtime::first_project() {
    // StartProject is a script global, so it can only be looked up after boot.
    boot();
    if (const auto start = vm_->root->find("StartProject"))
        if (start->value.kind == script::Kind::text && !start->value.as_string().empty()) return start->value.as_string();
    return "boot";
}

bool Runtime::is_forelap() {
    if (forelap_state_ < 0) {
        forelap_state_ = 0;
        // True only when the Forelap configuration is present and the main one is not; a disc with
        // both counts as the ordinary game. The answer is kept, so replacing the file reader later
        // does not change it.
        if (read_file_ && read_file_("config/config-forelap.adc")) forelap_state_ = read_file_("config/config-main.adc") ? 0 : 1;
    }
    return forelap_state_ == 1;
}

void Runtime::set_language(const std::string& language) {
    if (language.empty() || language == config_.language) return;
    // Stored even if the reload below fails, and before boot it is all that is needed, since boot
    // loads the common project in this language.
    config_.language = language;
    if (!view_.common_project) return;
    try {
        // The assignment happens only after a successful load, so a failure keeps the previous
        // project. The widgets already built in `common_root` are not rebuilt.
        view_.common_project = load_project_files(kCommonProject, language);
    } catch (const std::exception& e) {
        note("the common project in " + language + ": " + e.what());
    }
}

std::shared_ptr<Project> Runtime::load_project_files(const std::string& name, const std::string& language) {
    auto p = std::make_shared<Project>(read_file_, name, language);
    // Set before the project is handed out, because image() consults it on each call to choose the
    // face variant.
    p->forelap = is_forelap();
    if (!config_.console_card_flow) reword_card_texts(*p, language);
    return p;
}

} // namespace kelv::menu
