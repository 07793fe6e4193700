/*
 * Runs script calls as tasks made of frames, tracks which modules are still owned, and counts
 * optional notes. A call enters through begin, which either pushes a frame for a script function
 * or runs any other callable on the spot; run_task then executes the top frame until the stack is
 * empty or the task waits. Natives cannot re-enter the loop for a result, so they leave a request
 * in the current task, and push_chained carries it out once they have returned. `current` and
 * `depth` are shared by nested runs and are put back by a scope object, also when an error passes
 * through.
 */
#include "game/script/vm.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <set>

namespace kelv::script {

// Starts as null before any dynamic initialiser runs, so the setup below can fill it during
// program start.
std::map<std::string, std::uint64_t>* mixed_notes = nullptr;

namespace {

// Never destroyed: the exit handler that writes the notes may run after static destructors,
// and machines on other threads may still add notes.
std::mutex& notes_mutex() {
    static auto* m = new std::mutex;
    return *m;
}

std::string& notes_path() {
    static auto* path = new std::string;
    return *path;
}

// Takes the lock because another thread may still be counting while the exit handler runs. If the
// file cannot be opened, the notes are dropped silently.
void write_notes() {
    std::lock_guard lock(notes_mutex());
    if (!mixed_notes) return;
    std::FILE* file = std::fopen(notes_path().c_str(), "a");
    if (!file) return;
    for (const auto& [text, count] : *mixed_notes)
        std::fprintf(file, "%zu\t%s\n", static_cast<std::size_t>(count), text.c_str());
    std::fclose(file);
}

// An unset or empty variable leaves the table null, which is what turns add_note into a no-op. The
// path is copied because the storage getenv returns may change later.
const bool kNotesReady = [] {
    const char* path = std::getenv("KELV_VM_NOTES");
    if (!path || !*path) return false;
    notes_path() = path;
    mixed_notes = new std::map<std::string, std::uint64_t>();
    std::atexit(write_notes);
    return true;
}();

// Restores the machine's running task (and run depth) on every way out.
class CurrentScope {
public:
    // Saving the depth here is what undoes the increment in run_task: entered at depth 3, the run
    // counts as 4, and the destructor puts 3 back whether the task ended, waited or threw.
    CurrentScope(Vm& vm, Task* task) : vm_(vm), saved_(vm.current), depth_(vm.depth) { vm.current = task; }
    ~CurrentScope() {
        vm_.current = saved_;
        vm_.depth = depth_;
    }
    CurrentScope(const CurrentScope&) = delete;
    CurrentScope& operator=(const CurrentScope&) = delete;

private:
    Vm& vm_;
    Task* saved_;
    std::int32_t depth_;
};

// Leaves the state, result and error alone; callers set the failed state themselves.
void drop_run(Task& task) {
    task.frames.clear();
    task.chained.reset();
    task.wait_until = nullptr;
    task.then = nullptr;
}

// Null for natives and for callables that are not functions, such as stubs. Those have no code to
// push a frame for and must go through their own call.
Function* script_function(const Value& v) {
    Function* f = heap_as<Function>(v);
    return f && !f->native ? f : nullptr;
}

// Every module reachable from the root through members, imports, bases and functions, found
// without recursion: module trees can be deep.
std::vector<std::shared_ptr<Module>> reachable_modules(const std::shared_ptr<Module>& root) {
    // This list is both the result and the work queue: the loop below walks it by index while
    // visit appends to it. The set keeps cycles from adding a module twice.
    std::vector<std::shared_ptr<Module>> found{root};
    std::set<const Module*> seen{root.get()};
    const auto visit = [&](const std::shared_ptr<Module>& m) {
        if (m && seen.insert(m.get()).second) found.push_back(m);
    };
    const auto visit_value = [&](const Value& v) {
        if (Module* m = heap_as<Module>(v)) visit(m->shared());
        else if (Function* f = heap_as<Function>(v)) visit(f->module);
        else if (Instance* i = heap_as<Instance>(v)) visit(i->module);
    };
    for (std::size_t i = 0; i < found.size(); ++i) {
        // A copy, not a reference: visit may grow the vector and move its elements while this
        // module's members are still being read.
        const auto m = found[i];
        visit(m->base);
        for (const auto& [name, variable] : m->members)
            if (variable) visit_value(variable->value);
        for (const auto& [name, reference] : m->imports)
            if (auto* variable = heap_as<Variable>(reference.get())) visit_value(variable->value);
    }
    return found;
}

} // namespace

void add_note(const std::string& key) {
    std::lock_guard lock(notes_mutex());
    if (mixed_notes) ++(*mixed_notes)[key];
}

Vm::Vm(Loader l) : loader(std::move(l)) {
    (void)kNotesReady;
    root = std::make_shared<Module>("main", std::weak_ptr<Module>{});
    auto object = std::make_shared<Module>("Object", root, true);
    root->define("Object", object->as_value());
}

Vm::~Vm() {
    // Functions hold their modules and modules their functions: clearing every module the
    // root reaches cuts those loops, so the machine's objects go with it.
    for (const auto& m : reachable_modules(root)) m->clear();
    // Catches made modules that the walk from the root did not reach, for instance one that was
    // removed from its parent. Those already freed fail to lock and are skipped.
    for (const auto& made : made_)
        if (auto m = made.lock()) m->clear();
}

// Works in two passes: first it decides for every living module, then it clears. Clearing during
// the decision would empty member tables that later lookups still depend on.
void Vm::cut_detached() {
    std::vector<std::shared_ptr<Module>> alive;
    for (const auto& made : made_)
        if (auto m = made.lock()) alive.push_back(std::move(m));
    std::set<const Module*> made_here;
    for (const auto& m : alive) made_here.insert(m.get());
    std::map<const Module*, bool> detached;
    // Whether the owner let `m` go; walks up through made modules only.
    const auto let_go = [&](const std::shared_ptr<Module>& start) {
        // Collects the modules passed on the way up, since they all share the answer. Example: the
        // root no longer holds A, and A holds B. Starting at B, the walk finds B held, moves to A,
        // finds A dropped, and marks both as detached.
        std::vector<const Module*> path;
        bool answer = false;
        for (std::shared_ptr<Module> m = start;;) {
            if (const auto known = detached.find(m.get()); known != detached.end()) {
                answer = known->second;
                break;
            }
            path.push_back(m.get());
            const auto parent = m->parent.lock();
            if (!parent) {
                answer = true;
                break;
            }
            // Holding the name is not enough: if another object has since been stored under it,
            // the old module counts as let go.
            const auto held = parent->members.find(m->name);
            if (held == parent->members.end() || !held->second || held->second->value.heap != m) {
                answer = true;
                break;
            }
            // A parent the machine did not make ends the walk with the answer false, so the module
            // is kept.
            if (!made_here.contains(parent.get())) break;
            m = parent;
        }
        for (const Module* m : path) detached[m] = answer;
        return answer;
    };
    std::vector<std::shared_ptr<Module>> cut;
    // The list is rebuilt from the survivors, which also drops entries whose module is already
    // gone.
    made_.clear();
    for (auto& m : alive) {
        if (let_go(m)) cut.push_back(std::move(m));
        else made_.push_back(m);
    }
    alive.clear();
    for (const auto& m : cut) m->clear();
}

// An empty `function` gives a value that passes for a script function without code, so calling it
// fails in push_frame with "not a function".
Value Vm::native(std::string name, NativeFunction function) {
    auto f = std::make_shared<Function>();
    f->name = std::move(name);
    f->native = std::move(function);
    return Value::holding(Kind::function, std::move(f));
}

void Vm::fail(const Frame& frame, std::size_t pc, const std::string& message) const {
    const auto& instructions = frame.code->instructions;
    const std::uint32_t line = pc < instructions.size() ? instructions[pc].line : 0;
    throw ScriptError(frame.code->name + ":" + std::to_string(line) + ": " + message);
}

std::unique_ptr<Frame> Vm::take_frame() {
    if (spare_frames_.empty()) return std::make_unique<Frame>();
    auto frame = std::move(spare_frames_.back());
    spare_frames_.pop_back();
    return frame;
}

void Vm::recycle(std::unique_ptr<Frame> frame) {
    // Only small frames are kept, so that one deep stack does not stay allocated.
    constexpr std::size_t kMaxSpare = 64, kMaxKeptSlots = 64;
    // Capacity is tested rather than size, because clearing a vector keeps its storage. A stack
    // that once had room for 65 values makes the frame be freed here.
    if (spare_frames_.size() >= kMaxSpare || frame->stack.capacity() > kMaxKeptSlots ||
        frame->variables.capacity() > kMaxKeptSlots || frame->scopes.capacity() > kMaxKeptSlots)
        return;
    // Each field of Frame must be reset here, as take_frame hands the frame out as it is; a field
    // left out would leak into an unrelated call.
    Frame& f = *frame;
    f.code.reset();
    f.pc = 0;
    f.own_scopes = 1;
    f.last_ref.reset();
    f.last_ref_pc = 0;
    f.has_result = 0;
    f.result = Value{};
    f.after = nullptr;
    f.variables.clear();
    f.scopes.clear();
    f.import_all.clear();
    f.imports.clear();
    f.self = Value{};
    f.stack.clear();
    spare_frames_.push_back(std::move(frame));
}

void Vm::push_frame(Task& task, const Function& function, const Value& self, std::span<const Value> args) {
    if (task.frames.size() >= kMaxFrames) throw ScriptError("calls nested too deep in " + function.name);
    const Code* code = function.code.get();
    if (!code) throw ScriptError("not a function: " + function.describe());
    // Parameters take the first slots. With 3 names, 5 variables and 2 arguments there are 5
    // slots: two filled, the third a variable holding nil, the last two null. Arguments beyond the
    // names are ignored.
    const std::size_t slots = std::max<std::size_t>(code->names.size(), code->variables);
    if (slots > kMaxVariables) throw ScriptError("too many variables in " + function.name);
    auto frame = take_frame();
    frame->code = function.code;
    frame->variables.resize(slots);
    for (std::size_t i = 0; i < code->names.size(); ++i)
        frame->variables[i] = std::make_shared<Variable>(i < args.size() ? args[i] : Value{});
    frame->scopes.push_back(function.module ? function.module : root);
    frame->self = self;
    // Cleared so that a value left by an earlier call cannot become this function's result.
    task.return_value = Value{};
    task.frames.push_back(std::move(frame));
}

// True means a frame is waiting to be run by run_task; false means the call has returned and
// task.result holds its value, though the task may still have a wait pending.
bool Vm::begin(Task& task, const Value& callee_in, std::span<const Value> args) {
    Value read;
    if (callee_in.kind == Kind::reference) read = deref(*this, callee_in);
    const Value& callee = callee_in.kind == Kind::reference ? read : callee_in;
    if (!callee.heap || !callee.heap->callable()) throw ScriptError("not a function: " + callee.to_string());
    if (Function* f = script_function(callee)) {
        push_frame(task, *f, f->self, args);
        return true;
    }
    // Makes this task the current one, so that wait and then_call inside the native record their
    // requests on it.
    CurrentScope scope(*this, &task);
    task.result = deref(*this, callee.heap->call(*this, args));
    if (task.chained) return push_chained(task, task.result);
    return false;
}

// Works off requests until one needs a frame (true, its result comes later) or none is left
// (false, `value` holds the last result).
bool Vm::push_chained(Task& task, Value& value) {
    while (task.chained) {
        Task::Chained record = std::move(*task.chained);
        // Emptied before the call, because the callee or its continuation may leave a new request
        // here, which the loop then picks up.
        task.chained.reset();
        const Value callee = deref(*this, record.callee);
        if (Function* f = script_function(callee)) {
            push_frame(task, *f, f->self, record.args);
            task.frames.back()->after = std::move(record.then);
            return true;
        }
        // A callee that cannot be called is no error here: the continuation simply receives nil.
        Value result;
        if (callee.heap && callee.heap->callable()) result = deref(*this, callee.heap->call(*this, record.args));
        if (record.then) {
            if (!task.wait_until || task.then) {
                result = record.then(*this, result);
            } else {
                // The native asked to wait, so the continuation is put off until resume. It
                // captures the result by value, as this function's locals are gone by then.
                task.then = [then = std::move(record.then), result](Vm& vm) { then(vm, result); };
            }
        }
        value = std::move(result);
    }
    return false;
}

void Vm::run_task(Task& task) {
    CurrentScope scope(*this, &task);
    try {
        if (depth >= kMaxRunDepth) throw ScriptError("calls from the program nested too deep");
        ++depth;
        task.state = Task::State::running;
        // A resumed task still carries its old condition; left in place, the check after a frame
        // returns would take it for a new wait.
        task.wait_until = nullptr;
        while (!task.frames.empty()) {
            Frame& frame = *task.frames.back();
            const int answer = execute(task, frame);
            if (answer == 1) continue;
            if (answer == 2) {
                task.state = Task::State::waiting;
                return;
            }
            Value value = frame.has_result ? frame.result : task.return_value;
            // Moved out before recycling, which resets the field and may destroy the frame;
            // `frame` must not be used past that point.
            auto after = std::move(frame.after);
            recycle(std::move(task.frames.back()));
            task.frames.pop_back();
            if (after) value = after(*this, value);
            // The continuation may itself have asked for a call. If that pushes a frame, this
            // value is dropped and the new frame's result takes its place.
            if (task.chained && push_chained(task, value)) continue;
            if (task.frames.empty()) {
                task.result = std::move(value);
                break;
            }
            task.frames.back()->stack.push_back(std::move(value));
            // A continuation may have called wait. The result is already on the caller's stack, so
            // the caller can go on from there when resumed.
            if (task.wait_until) {
                task.state = Task::State::waiting;
                return;
            }
        }
        task.state = Task::State::done;
    } catch (...) {
        drop_run(task);
        task.state = Task::State::failed;
        throw;
    }
}

// For tasks that may not wait: one that stops in the waiting state is run on at once, without
// asking its condition.
void Vm::finish_unsuspended(Task& task) {
    run_task(task);
    while (task.state == Task::State::waiting) {
        task.wait_until = nullptr;
        task.then = nullptr;
        run_task(task);
    }
}

Value Vm::call(const Value& callee, std::span<const Value> args) {
    Task task;
    task.can_suspend = 0;
    if (begin(task, callee, args)) finish_unsuspended(task);
    return std::move(task.result);
}

// Unlike call, this uses the receiver it is given instead of the bound one. A native runs without
// a task of its own, so a wait inside it acts on whichever task is current.
Value Vm::invoke(Function& function, const Value& self, std::span<const Value> args) {
    if (function.native) return function.native(*this, self, args);
    Task task;
    task.can_suspend = 0;
    push_frame(task, function, self, args);
    finish_unsuspended(task);
    return std::move(task.result);
}

Value Vm::run_to_end(Task& task) {
    task.can_suspend = 0;
    finish_unsuspended(task);
    return task.result;
}

std::shared_ptr<Task> Vm::start(const Value& callee, std::span<const Value> args) {
    auto task = std::make_shared<Task>();
    try {
        if (begin(*task, callee, args)) run_task(*task);
        else task->state = task->wait_until ? Task::State::waiting : Task::State::done;
    } catch (const std::exception& e) {
        // Needed for errors from begin, which have not passed through the cleanup in run_task.
        drop_run(*task);
        task->state = Task::State::failed;
        task->error = e.what();
    }
    return task;
}

// Does not test the condition itself; asking wait_until is up to the owner. Tasks that are done,
// failed or running are left as they are.
void Vm::resume(Task& task) {
    if (task.state != Task::State::waiting) return;
    try {
        task.wait_until = nullptr;
        if (task.then) {
            // Taken out first, since the continuation may call wait and store a new one.
            auto then = std::move(task.then);
            task.then = nullptr;
            CurrentScope scope(*this, &task);
            then(*this);
            if (task.chained) {
                Frame* frame = task.frames.empty() ? nullptr : task.frames.back().get();
                Value value;
                // The waiting native's result is on top of the caller's stack and must give way to
                // the chained one. With a stack of a, n and a chained native returning r, n is
                // popped and r pushed, leaving a, r.
                if (frame && !frame->stack.empty()) {
                    value = std::move(frame->stack.back());
                    frame->stack.pop_back();
                }
                if (!push_chained(task, value)) {
                    if (frame) frame->stack.push_back(std::move(value));
                    else task.result = std::move(value);
                }
            }
            // The continuation asked for another wait, so the state stays waiting and the frames
            // stay untouched.
            if (task.wait_until) return;
        }
        // A native started directly has no frames; once its wait is over the task is done.
        if (!task.frames.empty()) run_task(task);
        else task.state = Task::State::done;
    } catch (const std::exception& e) {
        drop_run(task);
        task.state = Task::State::failed;
        task.error = e.what();
    }
}

// Without a task that can suspend, the condition is never asked and `then` runs immediately,
// before the calling native returns. A second wait in the same native replaces the first.
void Vm::wait(std::function<bool()> condition, std::function<void(Vm&)> then) {
    if (current && current->can_suspend) {
        // A wait without a condition lasts until the owner resumes the task.
        current->wait_until = condition ? std::move(condition) : [] { return true; };
        current->then = std::move(then);
    } else if (then) {
        then(*this);
    }
}

void Vm::then_call(const Value& callee, std::vector<Value> args, std::function<Value(Vm&, const Value&)> then) {
    if (current) {
        // There is one slot, so a second request before the native returns replaces the first.
        current->chained.emplace(callee, std::move(args), std::move(then));
        return;
    }
    // With no task running there is nothing to defer to, so the call runs to its end here and the
    // continuation's return value is ignored.
    const Value result = call(callee, args);
    if (then) then(*this, result);
}

} // namespace kelv::script
