#pragma once

// The save editor's engine: a private menu Runtime without a window, booted on a copy of a
// game state, whose career scripts callers query for texts, globals and function results.
//
// Every `call` starts a fresh step count with the runtime's run limit, so no script call
// runs without end. Errors of `call` and `method` propagate as exceptions (the boot notes
// the main script's errors as the runtime does); `natives` throws "the game's natives are
// not there" when the runtime has none. `lookup` makes no stubs: a missing name is nil.
//
// Threads: one thread at a time (the machine is not safe for concurrent use); the editor
// may live on a worker thread.

#include "game/menu/runtime.h"
#include "game/script/value.h"

#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kelv::script {
class Vm;
}

namespace kelv::menu {

// Line breaks to spaces, runs of spaces to one, trimmed.
std::string one_line(std::string_view text);

class GameNatives;
class GameState;

class SaveEditor {
public:
    struct Race {
        std::string code;
    };
    // One event of a hall: its race code, display name, level text and races (only races
    // whose race unit the database knows).
    struct Event {
        std::string code;
        std::string name;
        std::string level;
        std::vector<Race> races;
    };
    struct Hall {
        std::string name;
        std::vector<Event> events;
    };
    using EventList = std::vector<Hall>;

    SaveEditor(ReadFile reader, RuntimeConfig config);
    ~SaveEditor();
    SaveEditor(const SaveEditor&) = delete;
    SaveEditor& operator=(const SaveEditor&) = delete;

    // Boots the private runtime on a copy of `state`; errors propagate.
    void start(const GameState& state);
    bool started() const { return runtime_ != nullptr; }

    // The private runtime's game natives; throws std::runtime_error when there are none.
    GameNatives& natives();
    // The key's translation in the text tables of "VXmodeProject::" + module, one line.
    std::string text(const std::string& module, const std::string& page, const std::string& key);
    // The Value of a "::"-separated global name; nil when missing.
    script::Value lookup(const std::string& name);
    // Calls a script function or class with a fresh step count, to its end.
    script::Value call(const script::Value& function, std::span<const script::Value> arguments);
    // The member `name` of `value`, called with the arguments.
    script::Value method(const script::Value& value, const std::string& name, std::span<const script::Value> arguments);

    // The private runtime and its parts; the runtime must have been started.
    Runtime& runtime();
    GameState& state();
    script::Vm& vm();
    const RuntimeConfig& config() const { return config_; }

    // The event halls in order; empty until something fills it (the career project's start
    // does not yet).
    EventList events;

private:
    ReadFile reader_;
    RuntimeConfig config_;
    std::unique_ptr<Runtime> runtime_;
};

} // namespace kelv::menu
