#pragma once

// The menu script machine. It owns the root module "main" (with the base class "Object"),
// the providers of native modules, the loader of compiled scripts and the limits, and runs
// script code as cooperative tasks: a task is a stack of frames that runs until it ends,
// fails, or waits for something the program does first; its owner resumes it later.
//
// Limits: 200 frames a task ("calls nested too deep in " + name), 64 nested runs of script
// code from the program ("calls from the program nested too deep"), `step_limit`
// instructions since the owner last reset `steps` ("the script does not end"), 65,536
// variable slots a frame ("too many variables"), 256 open module bodies a frame and 256
// modules nested in each other ("modules nested too deep").
//
// Natives take the machine, the receiver and the arguments. A native that must wait for
// the program calls `wait`, one that must call script code and use its result calls
// `then_call`; both take effect after the native returns.
//
// `start` and `resume` never let an error out: it fails the task (state 3, `error`).
// `call`, `invoke`, `run_to_end`, `run`, `require` and `load_into` pass errors on.
//
// Modules the scripts declare hold their functions and the functions hold them: the machine
// clears such a module when its owner lets it go (`cut_detached`) and every one at teardown.
//
// Notes: when KELV_VM_NOTES names a file at program start, `mixed_notes` exists and the
// counted notes are appended to that file at exit ("%zu\t%s\n", sorted by text).
//
// Threads: a machine, its tasks and values belong to one thread; separate machines may run
// on separate threads. The notes table is the one process-wide state and takes a lock.

#include "game/script/adch.h"
#include "game/script/module.h"
#include "game/script/value.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace kelv::script {

inline constexpr std::size_t kMaxFrames = 200;
inline constexpr std::int32_t kMaxRunDepth = 64;
inline constexpr std::uint64_t kDefaultStepLimit = 200'000'000;
// Module and class bodies a frame may have open, and modules nested in modules: name
// resolution walks every scope and its enclosing modules.
inline constexpr std::size_t kMaxScopes = 256;
inline constexpr std::size_t kMaxModuleNesting = 256;
// A Code's stack count is a hint: the reserve is capped, the stack still grows.
inline constexpr std::size_t kMaxStackReserve = 4096;

struct Frame {
    std::shared_ptr<const Code> code;
    std::uint64_t pc = 0;
    std::uint64_t own_scopes = 1;
    std::shared_ptr<Reference> last_ref;
    std::uint64_t last_ref_pc = 0;
    std::uint8_t has_result = 0;
    Value result;
    std::function<Value(Vm&, const Value&)> after;
    std::vector<std::shared_ptr<Reference>> variables;
    std::vector<std::shared_ptr<Module>> scopes;
    std::vector<Value> import_all;
    std::map<std::string, std::shared_ptr<Reference>, std::less<>> imports;
    Value self;
    std::vector<Value> stack;
};

struct Task {
    enum class State : std::int32_t { running = 0, waiting = 1, done = 2, failed = 3 };

    struct Chained {
        Value callee;
        std::vector<Value> args;
        std::function<Value(Vm&, const Value&)> then;

        Chained(Value c, std::vector<Value> a, std::function<Value(Vm&, const Value&)> t)
            : callee(std::move(c)), args(std::move(a)), then(std::move(t)) {}
        Chained(Chained&&) = default;
        Chained& operator=(Chained&&) = default;
        Chained(const Chained&) = delete;
        Chained& operator=(const Chained&) = delete;
    };

    State state = State::running;
    Value result;
    std::string error;
    std::function<bool()> wait_until;
    std::function<void(Vm&)> then;
    std::uint8_t can_suspend = 1;
    std::vector<std::unique_ptr<Frame>> frames;
    Value return_value;
    std::optional<Chained> chained;
};

// The process-wide notes table; null unless notes are on.
extern std::map<std::string, std::uint64_t>* mixed_notes;
// Adds one to a note's count (under the table's lock); nothing when notes are off.
void add_note(const std::string& key);

class Vm {
public:
    using Loader = std::function<std::optional<std::string>(const std::string& path)>;
    using Provider = std::function<void(Vm&, const std::shared_ptr<Module>&)>;
    using LoadHook = std::function<void(Vm&, const std::string& path, const std::shared_ptr<Module>&)>;

    explicit Vm(Loader loader = {});
    ~Vm();
    Vm(const Vm&) = delete;
    Vm& operator=(const Vm&) = delete;

    std::uint8_t stub_everything = 0;
    LoadHook load_hook;
    std::map<std::string, std::uint32_t> stub_counts;
    std::vector<std::string> printed;
    std::uint64_t steps = 0;
    std::uint64_t step_limit = kDefaultStepLimit;
    Loader loader;
    std::map<std::string, Provider> providers;
    std::shared_ptr<Module> root;
    std::vector<std::string> folders;
    Task* current = nullptr;
    std::int32_t depth = 0;

    // A function value for a native callable.
    Value native(std::string name, NativeFunction function);

    Value call(const Value& callee, std::span<const Value> args = {});
    Value invoke(Function& function, const Value& self, std::span<const Value> args);
    std::shared_ptr<Task> start(const Value& callee, std::span<const Value> args = {});
    void resume(Task& task);
    Value run_to_end(Task& task);
    void wait(std::function<bool()> condition, std::function<void(Vm&)> then = {});
    void then_call(const Value& callee, std::vector<Value> args, std::function<Value(Vm&, const Value&)> then = {});

    bool begin(Task& task, const Value& callee, std::span<const Value> args);
    void push_frame(Task& task, const Function& function, const Value& self, std::span<const Value> args);
    bool push_chained(Task& task, Value& value);
    void run_task(Task& task);
    [[noreturn]] void fail(const Frame& frame, std::size_t pc, const std::string& message) const;
    // Runs the frame until its code ends (0), a new frame must run (1) or the task waits (2).
    int execute(Task& task, Frame& frame);
    // The CALL instruction: what `execute` answers (1 or 2), or -1 when the frame runs on.
    int call_instruction(Task& task, Frame& frame, const Instruction& in);

    std::shared_ptr<Reference> member(const Value& value, const std::string& name);
    Value attribute(const Value& value, const std::string& name);
    Value lookup(const std::string& path);
    std::shared_ptr<Variable> find_name(Frame& frame, const std::string& name);
    std::shared_ptr<Reference> resolve(Frame& frame, const std::vector<std::string>& names);
    std::shared_ptr<Module> module_at(Frame& frame, const std::vector<std::string>& path, bool is_class,
                                      const std::string& name, const std::vector<std::string>& bases);
    Value make_stub(const std::string& name);
    // A new module `name` defined in `parent`, counted among the modules the machine made.
    std::shared_ptr<Module> make_module(const std::shared_ptr<Module>& parent, const std::string& name);
    // Clears every module the machine made whose owner let it go: its parent is gone, no
    // longer holds it, or is such a module itself. Its functions hold it, so nothing else
    // would free it.
    void cut_detached();
    void require(const std::string& path, std::shared_ptr<Module> into = {});
    void load_into(const std::shared_ptr<Module>& module, const std::string& path);
    void run(std::shared_ptr<const Code> code, std::shared_ptr<Module> module = {});
    // The members built into every kind of value.
    std::shared_ptr<Reference> builtin_member(const Value& value, const std::string& name);

    Value binary(const std::string& op, const Value& l, const Value& r);
    Value binary(Operator oper, const std::string& op, const Value& l, const Value& r);
    Value unary(const std::string& op, const Value& v);
    Value unary(Operator oper, const std::string& op, const Value& v);
    void note_mixed(const Frame& frame, std::size_t pc, const std::string& op, const Value& l, const Value& r);
    void note_test(const Frame& frame, std::size_t pc, const Value& v, const char* text);

private:
    // Frames whose calls returned, kept with their storage for the next calls.
    std::unique_ptr<Frame> take_frame();
    void recycle(std::unique_ptr<Frame> frame);

    std::vector<std::unique_ptr<Frame>> spare_frames_;
    std::vector<std::weak_ptr<Module>> made_;
    std::size_t prune_at_ = 64;

    void run_loaded(const std::string& path, const std::string& bytes, const std::shared_ptr<Module>& into);
    void finish_unsuspended(Task& task);
};

// The value a reference finally holds (the value itself when it is none).
Value deref_reference(Vm& vm, Value value);
inline Value deref(Vm& vm, Value value) {
    if (value.kind == Kind::reference) return deref_reference(vm, std::move(value));
    return value;
}
// How ASSIGN stores a value and CALL passes an argument to a script function: a variable
// reference becomes a Pointer to the variable; other references are read.
Value keep_variable(Vm& vm, Value value);

} // namespace kelv::script
