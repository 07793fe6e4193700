// The instruction loop: runs one frame of a task until its code ends, a script function is
// entered in a new frame, or a native makes the task wait. Script-to-script calls push a
// frame and return to the task runner, so the host's stack never grows with script calls.

#include "game/script/vm.h"

#include <algorithm>

namespace kelv::script {

namespace {

// True only for a reference whose heap pointer is set, which is what reference_of relies on for
// its unchecked cast and dereference.
bool is_reference(const Value& v) { return v.kind == Kind::reference && v.heap; }

Reference* reference_of(const Value& v) { return static_cast<Reference*>(v.heap.get()); }

// Texts that double at every step would fill memory within a few dozen instructions.
std::string text_too_long() { return "a text longer than " + std::to_string(kMaxTextLength) + " bytes"; }

// Compares the larger of the name count and the variable count with the limit, so either one alone
// can refuse a call. A function with no code passes.
bool code_too_large(const Function& f) {
    return f.code && std::max<std::size_t>(f.code->names.size(), f.code->variables) > kMaxVariables;
}

} // namespace

// CALL: a script function, or a class whose constructor is one, runs in a new frame (1); a
// native that makes the task wait ends the step (2); otherwise the result is pushed (-1).
int Vm::call_instruction(Task& task, Frame& frame, const Instruction& in) {
    // The callee lies below its arguments: with an operand of 2, the stack [f, a, b] gives the
    // arguments [a, b] and then f. The moved-from slots have to be erased before the callee can be
    // taken from the back.
    std::vector<Value>& stack = frame.stack;
    const std::uint64_t n = in.operand;
    if (stack.size() < n) fail(frame, frame.pc, "the value stack is short");
    const auto first = stack.end() - static_cast<std::ptrdiff_t>(n);
    std::vector<Value> args(std::make_move_iterator(first), std::make_move_iterator(stack.end()));
    stack.erase(first, stack.end());
    if (stack.empty()) fail(frame, frame.pc, "the value stack is empty");
    Value top = std::move(stack.back());
    stack.pop_back();
    const Value callee = deref(*this, std::move(top));
    if (!callee.heap || !callee.heap->callable()) fail(frame, frame.pc, "not a function: " + callee.to_string());
    Function* function = heap_as<Function>(callee);
    if (function && !function->native) {
        // Script functions get their arguments through keep_variable, which can leave a reference
        // in place; constructors and natives get dereferenced values instead.
        for (auto& a : args) a = keep_variable(*this, std::move(a));
        if (code_too_large(*function)) fail(frame, frame.pc, "too many variables");
        // The caller's pc moves past the CALL before the new frame is pushed, because execute
        // returns at once on 1 and skips its own increment. The size check comes earlier so that a
        // failure still names the CALL itself.
        ++frame.pc;
        push_frame(task, *function, function->self, args);
        return 1;
    }
    for (auto& a : args) a = deref(*this, std::move(a));
    // A class with a native class behind it does not match here and goes through the general heap
    // call below.
    if (Module* cls = heap_as<Module>(callee); cls && cls->is_class && !cls->native_class()) {
        Value object = cls->make_object();
        std::shared_ptr<Variable> init;
        cls->find_entry("__init__", init);
        // Holding a copy of the value keeps the constructor alive while it runs. If there is no
        // __init__, or it is not a function, the object is pushed as made and the arguments go
        // unused.
        const Value init_value = init ? init->value : Value{};
        if (Function* f = heap_as<Function>(init_value)) {
            if (f->native) {
                // What a native constructor returns is dropped; the call's value is the object.
                f->native(*this, object, args);
            } else {
                if (code_too_large(*f)) fail(frame, frame.pc, "too many variables");
                ++frame.pc;
                push_frame(task, *f, object, args);
                Frame& made = *task.frames.back();
                // The frame's result is set beforehand to the new object, so that the construction
                // yields the object and not a value from the constructor's body. The object is
                // moved only after push_frame has had it as self.
                made.has_result = 1;
                made.result = std::move(object);
                return 1;
            }
        }
        stack.push_back(std::move(object));
        return -1;
    }
    Value result = callee.heap->call(*this, args);
    if (task.chained) {
        // The pc is advanced first because a chained frame, once pushed, returns 1 past the loop's
        // increment. If nothing was pushed the step is undone, so that the paths below advance
        // exactly once.
        ++frame.pc;
        if (push_chained(task, result)) return 1;
        --frame.pc;
    }
    // The result goes on the stack before the wait is reported, and the pc moves on, so a resumed
    // task finds the value there and does not repeat the call.
    stack.push_back(std::move(result));
    if (task.wait_until) {
        ++frame.pc;
        return 2;
    }
    return -1;
}

// Returns 0 when the frame's code has ended, and passes on 1 or 2 from call_instruction. The pc,
// stack, scopes and variables live in the frame, so calling it again with the same frame carries
// on where it stopped.
int Vm::execute(Task& task, Frame& frame) {
    const Code& code = *frame.code;
    const std::vector<Instruction>& instructions = code.instructions;
    std::vector<Value>& stack = frame.stack;
    // The reservation only saves regrowth; the stack may still grow past it. The cap keeps a large
    // stack figure in the code from claiming memory up front.
    const std::size_t reserve = std::min<std::size_t>(std::size_t{code.stack} + 4, kMaxStackReserve);
    if (stack.capacity() < reserve) stack.reserve(reserve);

    // Like the other helpers, this relies on fail not returning: the lines after it would read an
    // empty stack.
    const auto pop = [&]() {
        if (stack.empty()) fail(frame, frame.pc, "the value stack is empty");
        Value v = std::move(stack.back());
        stack.pop_back();
        return v;
    };
    // The top n values, deepest first, dereferenced.
    const auto take = [&](std::uint64_t n) {
        if (stack.size() < n) fail(frame, frame.pc, "the value stack is short");
        const auto first = stack.end() - static_cast<std::ptrdiff_t>(n);
        std::vector<Value> out(std::make_move_iterator(first), std::make_move_iterator(stack.end()));
        stack.erase(first, stack.end());
        for (auto& v : out) v = deref(*this, std::move(v));
        return out;
    };
    // Gives a bare pointer into what the value holds, so the caller must keep that value alive, in
    // a local or on the stack, for as long as it uses the place.
    const auto target = [&](const Value& t) {
        if (!is_reference(t)) fail(frame, frame.pc, "assignment to a value");
        return reference_of(t);
    };
    // A frame without scopes gets the root module on first use. The returned reference points into
    // frame.scopes and does not survive a later push there.
    const auto scope = [&]() -> const std::shared_ptr<Module>& {
        if (frame.scopes.empty()) frame.scopes.push_back(root);
        return frame.scopes.back();
    };
    // Grows the table on demand: slot 5 in a table of 2 makes it 6 long, with empty pointers in
    // the new places. The limit is tested before the resize, so a huge operand cannot allocate.
    // The returned reference is lost at the next resize.
    const auto slot = [&](std::uint32_t n) -> std::shared_ptr<Reference>& {
        if (n >= kMaxVariables) fail(frame, frame.pc, "too many variables");
        if (frame.variables.size() <= n) frame.variables.resize(std::size_t{n} + 1);
        return frame.variables[n];
    };

    while (frame.pc < instructions.size()) {
        // With a limit of 1000 the 1000th instruction still runs and the next one fails. The count
        // is not reset here, so it runs on across frames and calls.
        if (++steps > step_limit) fail(frame, frame.pc, "the script does not end");
        const Instruction& in = instructions[frame.pc];
        switch (in.op) {
        case Op::ARRAY_PUSH: {
            auto items = take(in.operand);
            stack.push_back(Value::array(std::move(items)));
            break;
        }
        case Op::ASSIGN: {
            // The value is on top and its target beneath it. Only a variable may be given a
            // reference; for any other place the value is dereferenced first.
            Value v = keep_variable(*this, pop());
            const Value t = pop();
            Reference* place = target(t);
            if (v.kind == Kind::reference && place->type() != HeapType::variable) v = deref(*this, std::move(v));
            // A variable given a pointer to itself would lead back to itself for ever.
            const Pointer* pointer = heap_as<Pointer>(v);
            if (!pointer || pointer->target.get() != place) place->set(*this, v);
            // The assignment's own value is pushed even when the set was skipped, and
            // dereferenced, so a chained assignment passes on the value and not the reference.
            stack.push_back(deref(*this, std::move(v)));
            break;
        }
        case Op::ATTRIBUTE_DEFINE: {
            // The search keeps each name once, in order of first definition, when the same class
            // body runs again.
            auto& fields = scope()->field_names;
            if (std::find(fields.begin(), fields.end(), in.name) == fields.end()) fields.push_back(in.name);
            break;
        }
        case Op::ATTRIBUTE_PUSH: {
            // Undoes an EVAL that came directly before: it had replaced a reference with its plain
            // value, and the marked instruction wants the reference back. An EVAL at pc 7 counts
            // only for an instruction at pc 8, so an older last_ref is ignored.
            if ((in.marks & kMarkValue) && frame.last_ref && frame.last_ref_pc + 1 == frame.pc && !stack.empty() &&
                stack.back().kind <= Kind::text) {
                stack.back() = reference_value(frame.last_ref);
                break;
            }
            const Value object = deref(*this, pop());
            std::shared_ptr<Reference> found;
            // The object's own dotted lookup goes first and member is the fallback; a value
            // without a heap part has only the fallback.
            if (object.heap) found = object.heap->dotted(*this, object, in.name);
            if (!found) found = member(object, in.name);
            if (!found) fail(frame, frame.pc, "no \"" + in.name + "\" in " + object.to_string());
            stack.push_back(reference_value(std::move(found)));
            break;
        }
        case Op::BINARY_ASSIGN_OPERATOR: {
            // The right operand is on top. The place is read, combined and written back: a place
            // holding 10 with 3 on top and "-" stores 7 and pushes 7.
            const Value r = deref(*this, pop());
            const Value t = pop();
            Reference* place = target(t);
            const Value l = deref(*this, place->get(*this));
            if (mixed_notes) note_mixed(frame, frame.pc, in.name, l, r);
            Value x = binary(in.oper, in.name, l, r);
            place->set(*this, x);
            stack.push_back(std::move(x));
            break;
        }
        case Op::BINARY_OPERATOR: {
            // The right operand was pushed last, so it is popped first: [10, 3] with "-" gives 7,
            // not -7.
            const Value r = deref(*this, pop());
            const Value l = deref(*this, pop());
            if (mixed_notes) note_mixed(frame, frame.pc, in.name, l, r);
            stack.push_back(binary(in.oper, in.name, l, r));
            break;
        }
        case Op::CALL:
            // A result of -1 falls through to the shared increment; for 1 and 2 the pc has already
            // been moved.
            if (const int ended = call_instruction(task, frame, in); ended >= 0) return ended;
            break;
        case Op::CLASS_DEFINE: {
            if (frame.scopes.size() >= kMaxScopes) fail(frame, frame.pc, "modules nested too deep");
            auto cls = module_at(frame, {}, true, in.name, in.names);
            // The body runs in this same frame with the class as innermost scope, until a
            // SET_STATE with operand 0 closes it.
            frame.scopes.push_back(std::move(cls));
            break;
        }
        case Op::EVAL: {
            if (stack.empty()) fail(frame, frame.pc, "the value stack is empty");
            Value& top = stack.back();
            if (is_reference(top)) {
                // Besides serving a following ATTRIBUTE_PUSH, last_ref keeps the variable alive
                // while top, perhaps its only other owner, is overwritten with the variable's own
                // value.
                frame.last_ref = std::static_pointer_cast<Reference>(top.heap);
                frame.last_ref_pc = frame.pc;
                const Variable* variable = heap_as<Variable>(top);
                // A variable that holds a pointer yields the pointer itself; a full dereference is
                // used for everything else.
                if (variable && variable->value.kind == Kind::reference && heap_as<Pointer>(variable->value)) top = variable->value;
                else top = deref(*this, std::move(top));
            }
            break;
        }
        case Op::FLOAT_CONST: stack.push_back(Value::of_float(in.float_bits)); break;
        case Op::FUNCTION_DEFINE:
        case Op::METHOD_DEFINE: {
            auto function = std::make_shared<Function>();
            function->name = in.name;
            function->code = in.code;
            // The function remembers the module that is innermost when the definition is reached,
            // not the one it is later called from.
            function->module = scope();
            function->is_method = in.op == Op::METHOD_DEFINE ? 1 : 0;
            scope()->define(in.name, Value::holding(Kind::function, std::move(function)));
            break;
        }
        case Op::IMPORT: {
            const auto reference = in.names.size() == 1 ? resolve(frame, {in.names[0], in.names[0]}) : resolve(frame, in.names);
            const Value v = deref(*this, reference->get(*this));
            if (in.marks & kMarkAll) {
                // Only the value is noted here; no member is copied into the scope's imports.
                frame.import_all.push_back(v);
                break;
            }
            auto found = member(v, in.name);
            if (!found) fail(frame, frame.pc, "no \"" + in.name + "\" in " + v.to_string());
            // The frame's own table gets the import only while no module or class opened by this
            // frame is still open; inside such a body the name goes to that scope alone. This copy
            // must come before the move below.
            if (frame.scopes.size() <= frame.own_scopes) frame.imports[in.name] = found;
            scope()->imports[in.name] = std::move(found);
            break;
        }
        // The low 32 bits are read as signed, so 4294967295 stands for -1.
        case Op::INT_CONST: stack.push_back(Value::of_int(static_cast<std::int32_t>(in.operand))); break;
        // Targets are absolute indexes, and continue skips the increment that would step past
        // them. A target at or beyond the end finishes the frame.
        case Op::JUMP: frame.pc = in.operand; continue;
        case Op::JUMP_NOT_ZERO:
        case Op::JUMP_ZERO: {
            const Value v = deref(*this, pop());
            if (mixed_notes) note_test(frame, frame.pc, v, nullptr);
            // One comparison serves both instructions: for a false value JUMP_ZERO compares false
            // with false and jumps, while JUMP_NOT_ZERO compares false with true and goes on.
            if (v.truthy() == (in.op == Op::JUMP_NOT_ZERO)) {
                frame.pc = in.operand;
                continue;
            }
            break;
        }
        case Op::LIST_ASSIGN: {
            const Value source = deref(*this, pop());
            const std::uint64_t n = in.operand;
            if (stack.size() < n) fail(frame, frame.pc, "the value stack is short");
            // The deepest of the n targets takes item 0. They stay on the stack until all are set,
            // which keeps the places alive.
            const std::size_t base = stack.size() - static_cast<std::size_t>(n);
            const bool stub = source.kind == Kind::object && heap_as<Stub>(source);
            for (std::size_t i = 0; i < n; ++i) {
                Reference* place = target(stack[base + i]);
                Value v;
                // The items are fetched anew on every pass, since setting a target may change the
                // list. Three targets and two items leave the third nil; surplus items are
                // ignored. A source without items gives nil to all, except a stub, which is given
                // to each.
                if (const auto* items = source.items()) {
                    if (i < items->size()) v = (*items)[i];
                } else if (stub) {
                    v = source;
                }
                place->set(*this, v);
            }
            stack.resize(base);
            stack.push_back(source);
            break;
        }
        // A fresh variable replaces the old one each time this runs, so whoever still holds the
        // earlier variable does not see later changes.
        case Op::LOCAL_DEFINE: slot(in.operand) = std::make_shared<Variable>(); break;
        case Op::LOGICAL_AND:
        case Op::LOGICAL_OR: {
            if (stack.empty()) fail(frame, frame.pc, "the value stack is empty");
            // The operand is read but not popped, so when the jump is taken it is the result of
            // the whole expression. For LOGICAL_AND a false left side jumps over the right one;
            // for LOGICAL_OR a true one does.
            const Value v = deref(*this, stack.back());
            if (mixed_notes) note_test(frame, frame.pc, v, nullptr);
            if (v.truthy() == (in.op == Op::LOGICAL_OR)) {
                frame.pc = in.operand;
                continue;
            }
            break;
        }
        case Op::MODULE_DEFINE: {
            if (frame.scopes.size() >= kMaxScopes) fail(frame, frame.pc, "modules nested too deep");
            auto m = module_at(frame, in.names, false, {}, {});
            frame.scopes.push_back(std::move(m));
            break;
        }
        case Op::NIL_CONST: stack.emplace_back(); break;
        case Op::NOP: break;
        // The last value popped this way stays behind as the task's return value.
        case Op::POP: task.return_value = deref(*this, pop()); break;
        case Op::PRINT: {
            const auto items = take(in.operand);
            std::string line;
            for (const auto& v : items) {
                line += v.to_string();
                // Checked after every item, so the text can pass the limit by at most one item
                // before it fails.
                if (line.size() > kMaxTextLength) fail(frame, frame.pc, text_too_long());
            }
            printed.push_back(std::move(line));
            // Printing is an expression too, and nil is its value for the instructions that
            // follow.
            stack.emplace_back();
            break;
        }
        case Op::REQUIRE: {
            const Value v = deref(*this, pop());
            if (v.kind != Kind::text) fail(frame, frame.pc, "REQUIRE of " + v.to_string());
            const std::string path = v.as_string();
            require(path, scope());
            break;
        }
        case Op::SET_STATE:
            // With one own scope and two open, operand 0 closes the inner one and goes on; a
            // second such instruction finds only the frame's own scope and ends the frame. Any
            // other operand ends it at once.
            if (in.operand != 0 || frame.scopes.size() <= frame.own_scopes) return 0;
            frame.scopes.pop_back();
            break;
        case Op::STATIC_DEFINE:
            // An existing member is left alone, so running the definition again keeps its current
            // value.
            if (!scope()->members.contains(in.name)) scope()->define(in.name, Value{});
            break;
        case Op::STRING_CONST: stack.push_back(Value::string(in.name)); break;
        case Op::STRING_PUSH: {
            const auto items = take(in.operand);
            std::string text;
            for (const auto& v : items) {
                if (mixed_notes && v.kind == Kind::floating) note_test(frame, frame.pc, v, "text of a float");
                text += v.to_string();
                if (text.size() > kMaxTextLength) fail(frame, frame.pc, text_too_long());
            }
            stack.push_back(Value::string(std::move(text)));
            break;
        }
        case Op::THROW: {
            const Value v = deref(*this, pop());
            fail(frame, frame.pc, "thrown: " + v.to_string());
        }
        case Op::TRY_CATCH:
        case Op::UNDEF: fail(frame, frame.pc, std::string(op_name(in.op)) + " is not written");
        case Op::UNARY_ASSIGN_OPERATOR: {
            const Value t = pop();
            Reference* place = target(t);
            const Value old = deref(*this, place->get(*this));
            const bool increment = (in.marks & kMarkIncrement) != 0;
            Value updated = binary(increment ? Operator::add : Operator::sub, increment ? "+" : "-", old, Value::of_int(1));
            place->set(*this, updated);
            // A place holding 5 becomes 6 on increment; the postfix form pushes 5 and the prefix
            // form 6.
            stack.push_back((in.marks & kMarkPostfix) ? old : std::move(updated));
            break;
        }
        case Op::UNARY_OPERATOR: {
            const Value v = deref(*this, pop());
            stack.push_back(unary(in.oper, in.name, v));
            break;
        }
        case Op::VARIABLE_PUSH: {
            std::shared_ptr<Reference>& place = slot(in.operand);
            if (!place) {
                // The place is made on first use and kept in the slot, so a longer path is
                // resolved once per frame and later pushes share the same reference. The slot is
                // indexed again afterwards because place would dangle if the table were resized
                // during resolve.
                auto made = in.names.size() <= 1 ? std::make_shared<Variable>() : resolve(frame, in.names);
                frame.variables[in.operand] = std::move(made);
            }
            stack.push_back(reference_value(frame.variables[in.operand]));
            break;
        }
        }
        // Reached by every instruction that ends with break; the jumps avoid it with continue.
        ++frame.pc;
    }
    return 0;
}

} // namespace kelv::script
