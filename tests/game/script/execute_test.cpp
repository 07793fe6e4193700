/*
 * Runs small assembly listings and checks how the machine executes them: stack, slots, references,
 * scopes, imports, calls and waits. A listing's top level puts functions, classes and modules on
 * the Vm's root; the test then looks one up, calls it from C++ and reads the result. Within a
 * function POP stores the value it takes as the result and a later POP replaces it, which is why
 * many listings end in a read and a POP. The last two tests build a task by hand and call execute
 * directly to see its return code.
 */
#include "game/script/vm.h"
#include "tests/support/format_error.h"
#include "tests/support/script_listing.h"

#include <gtest/gtest.h>

namespace {

using kelv::script::Array;
using kelv::script::Element;
using kelv::script::Frame;
using kelv::script::Kind;
using kelv::script::Module;
using kelv::script::ScriptError;
using kelv::script::Task;
using kelv::script::Value;
using kelv::script::Vm;
using kelv::test::compile;
using kelv::test::error_of;
using kelv::test::run_listing;

// The error of running a listing's top level as the script "m".
std::string run_error(Vm& vm, const std::string& listing) {
    return error_of<ScriptError>([&] { run_listing(vm, listing, "m"); });
}

// With one instruction to a line, the instruction at index i sits on line i + 1.
std::string nops(std::size_t count) {
    std::string listing;
    for (std::size_t i = 0; i < count; ++i) listing += "NOP\n";
    return listing;
}

TEST(Execution, TheStepLimitStopsAtItsInstruction) {
    Vm vm;
    vm.step_limit = 100;
    // A limit of 100 lets exactly 100 instructions through; the next run shows that one more is
    // refused.
    run_listing(vm, nops(100));
    EXPECT_EQ(vm.steps, 100u);
    // The count outlives a run, as the check above shows, so it goes back to zero to give the next
    // listing its whole limit.
    vm.steps = 0;
    // The instruction at index 100 sits on listing line 101.
    EXPECT_EQ(run_error(vm, nops(110)), "m:101: the script does not end");
    vm.steps = 0;
    vm.step_limit = 1000;
    EXPECT_EQ(run_error(vm, "loop:\nJUMP loop\n"), "m:2: the script does not end");
}

struct ErrorCase {
    std::string name;
    std::string listing;
    std::string message;
};

class ExecutionErrors : public testing::TestWithParam<ErrorCase> {};

TEST_P(ExecutionErrors, AreLocated) {
    Vm vm;
    // Some rows need a class to work on, so K is on the root before the listing runs.
    vm.root->define("K", std::make_shared<Module>("K", vm.root, true)->as_value());
    EXPECT_EQ(run_error(vm, GetParam().listing), GetParam().message);
}

INSTANTIATE_TEST_SUITE_P(
    Execution, ExecutionErrors,
    testing::ValuesIn(std::vector<ErrorCase>{
        {"Throw", "@12 STRING_CONST \"abc\"\n@12 THROW\n", "m:12: thrown: abc"},
        {"CallShort", "INT_CONST 1\nCALL 2\n", "m:2: the value stack is short"},
        {"CallEmpty", "CALL 0\n", "m:1: the value stack is empty"},
        {"PopEmpty", "NOP\nPOP\n", "m:2: the value stack is empty"},
        {"EvalEmpty", "EVAL\n", "m:1: the value stack is empty"},
        {"LogicalEmpty", "LOGICAL_AND 0\n", "m:1: the value stack is empty"},
        {"TakeShort", "INT_CONST 1\nARRAY_PUSH 2\n", "m:2: the value stack is short"},
        {"HugeTake", "PRINT 4294967295\n", "m:1: the value stack is short"},
        {"ListAssignShort", "INT_CONST 1\nLIST_ASSIGN 1\n", "m:2: the value stack is short"},
        {"AssignToValue", "INT_CONST 1\nINT_CONST 2\nASSIGN\n", "m:3: assignment to a value"},
        {"OperatorAssignToValue", "INT_CONST 1\nINT_CONST 2\nBINARY_ASSIGN_OPERATOR +\n", "m:3: assignment to a value"},
        {"UnaryAssignToValue", "INT_CONST 1\nUNARY_ASSIGN_OPERATOR ++\n", "m:2: assignment to a value"},
        {"ListAssignToValue", "INT_CONST 1\nINT_CONST 2\nLIST_ASSIGN 1\n", "m:3: assignment to a value"},
        {"CallInt", "INT_CONST 5\nCALL 0\n", "m:2: not a function: 5"},
        {"RequireInt", "INT_CONST 5\nREQUIRE\n", "m:2: REQUIRE of 5"},
        {"TryCatch", "TRY_CATCH 0\n", "m:1: TRY_CATCH is not written"},
        {"Undef", "UNDEF a\n", "m:1: UNDEF is not written"},
        {"MissingAttribute", "VARIABLE_PUSH main K 0\nEVAL\nCALL 0\nATTRIBUTE_PUSH m\n", "m:4: no \"m\" in <K object>"},
        {"MissingImport", "IMPORT main K : nothing\n", "m:1: no \"nothing\" in <class K>"},
        {"VariableSlotTooFar", ".variables 0\nVARIABLE_PUSH 65536\n", "m:2: too many variables"},
        {"LocalSlotTooFar", ".variables 0\nLOCAL_DEFINE x 4294967295\n", "m:2: too many variables"},
        {"FunctionTooLarge", "FUNCTION_DEFINE f\n.variables 70000\nend\nVARIABLE_PUSH main f 0\nEVAL\nCALL 0\n",
         "m:6: too many variables"},
        // Not located: the operators' own messages pass through as they are.
        {"Operator", "INT_CONST 1\nINT_CONST 2\nBINARY_OPERATOR <=>\n", "no operator <=> for 1 and 2"},
    }),
    [](const testing::TestParamInfo<ErrorCase>& info) { return info.param.name; });

TEST(Execution, TheLargestSlotsAreUsable) {
    Vm vm;
    // Slot 65535 is the last one: VARIABLE_PUSH makes and then keeps its variable, and
    // LOCAL_DEFINE replaces it with a fresh one holding nil.
    run_listing(vm, R"(
FUNCTION_DEFINE last
  VARIABLE_PUSH v 65535
  INT_CONST 41
  ASSIGN
  POP
  VARIABLE_PUSH v 65535
  EVAL
  LOCAL_DEFINE v 65535
  VARIABLE_PUSH v 65535
  EVAL
  VARIABLE_PUSH 65535
  INT_CONST 42
  ASSIGN
  ARRAY_PUSH 3
  POP
end
)");
    // The 41 was read before LOCAL_DEFINE, the nil after it, and the 42 is what the last ASSIGN
    // leaves on the stack. ARRAY_PUSH gathers them in the order they were pushed.
    EXPECT_EQ(vm.call(vm.lookup("last")).to_string(), "[41, nil, 42]");
}

TEST(Execution, ACodeWithTooManyVariablesIsRefusedBeforeRunning) {
    Vm vm;
    // The message carries the script's name but no line, because the refusal comes before an
    // instruction has run.
    EXPECT_EQ(error_of<ScriptError>([&] { run_listing(vm, ".variables 4294967295\nNOP\n", "big"); }),
              "too many variables in big");
}

TEST(Execution, ClassesWithAScriptInitYieldTheNewObject) {
    Vm vm;
    // The initialiser ends with 77 as its own result, which must not take the place of the new
    // object. SET_STATE 0 closes the class body, so seen and make land on the root, where the path
    // "main seen" finds them.
    run_listing(vm, R"(
CLASS_DEFINE K
ATTRIBUTE_DEFINE x
FUNCTION_DEFINE __init__(a)
  VARIABLE_PUSH main seen 1
  VARIABLE_PUSH a 0
  EVAL
  ASSIGN
  POP
  INT_CONST 77
  POP
end
SET_STATE 0
STATIC_DEFINE seen
FUNCTION_DEFINE make
  VARIABLE_PUSH main K 0
  EVAL
  INT_CONST 5
  CALL 1
  POP
end
)");
    const Value object = vm.call(vm.lookup("make"));
    EXPECT_EQ(object.to_string(), "<K object>");
    EXPECT_EQ(vm.lookup("seen").integer, 5);
    // ATTRIBUTE_DEFINE gives the object a field x that holds nil until something is assigned.
    EXPECT_EQ(vm.attribute(object, "x").kind, Kind::nil);
    // Called from the program the class runs its initialiser the same way.
    const Value args[] = {Value::of_int(6)};
    EXPECT_EQ(vm.call(vm.lookup("K"), args).to_string(), "<K object>");
    EXPECT_EQ(vm.lookup("seen").integer, 6);
}

TEST(Execution, ANativeInitRunsOnTheNewObject) {
    Vm vm;
    Value received;
    auto cls = std::make_shared<Module>("N", vm.root, true);
    vm.root->define("N", cls->as_value());
    // The 1 returned here has to be ignored, just like the result of a script initialiser. The
    // copy of self is kept to compare identities below.
    cls->define("__init__", vm.native("__init__", [&](Vm&, const Value& self, std::span<const Value>) {
        received = self;
        return Value::of_int(1);
    }));
    run_listing(vm, "FUNCTION_DEFINE make\nVARIABLE_PUSH main N 0\nEVAL\nCALL 0\nPOP\nend\n");
    const Value object = vm.call(vm.lookup("make"));
    // Equal heap pointers show that the initialiser got the very object that the call returns, not
    // a copy of it.
    EXPECT_EQ(object.heap, received.heap);
    EXPECT_EQ(object.kind, Kind::object);
}

TEST(Execution, AssignedVariableReferencesAliasButElementsCopy) {
    Vm vm;
    // The argument has to be an array, as the cast does not check it. The list passed in is empty,
    // so index 0 does not exist yet and the assignment through the reference creates it.
    vm.root->define("first", vm.native("first", [](Vm&, const Value&, std::span<const Value> args) {
        auto array = std::static_pointer_cast<Array>(args[0].heap);
        return kelv::script::reference_value(std::make_shared<Element>(array, 0));
    }));
    run_listing(vm, R"(
FUNCTION_DEFINE alias
  LOCAL_DEFINE a 0
  LOCAL_DEFINE b 1
  VARIABLE_PUSH a 0
  INT_CONST 1
  ASSIGN
  POP
  VARIABLE_PUSH b 1
  VARIABLE_PUSH a 0
  ASSIGN            # b becomes an alias of a
  POP
  VARIABLE_PUSH b 1
  EVAL              # the alias itself, not its value
  INT_CONST 2
  ASSIGN            # reaches a
  POP
  VARIABLE_PUSH a 0
  EVAL
  POP
end
FUNCTION_DEFINE copy
  LOCAL_DEFINE a 0
  LOCAL_DEFINE list 1
  VARIABLE_PUSH list 1
  ARRAY_PUSH 0
  ASSIGN
  POP
  VARIABLE_PUSH a 0
  INT_CONST 3
  ASSIGN
  POP
  VARIABLE_PUSH main first 2
  EVAL
  VARIABLE_PUSH list 1
  EVAL
  CALL 1
  VARIABLE_PUSH a 0
  ASSIGN            # list[0] = a stores the value
  POP
  VARIABLE_PUSH a 0
  INT_CONST 4
  ASSIGN
  POP
  VARIABLE_PUSH list 1
  EVAL
  POP
end
)");
    // The 2 is assigned through what b reads as, and a, which held 1, shows it.
    EXPECT_EQ(vm.call(vm.lookup("alias")).integer, 2);
    const Value list = vm.call(vm.lookup("copy"));
    ASSERT_EQ(list.kind, Kind::array);
    ASSERT_EQ(list.items()->size(), 1u);
    // The element must hold a plain integer. Had it kept a reference to a, the later assignment of
    // 4 would show here in place of the 3.
    EXPECT_EQ((*list.items())[0].kind, Kind::integer);
    EXPECT_EQ((*list.items())[0].integer, 3);
}

TEST(Execution, AVariableArgumentReachesTheCallersVariable) {
    Vm vm;
    run_listing(vm, R"(
FUNCTION_DEFINE set(p)
  VARIABLE_PUSH p 0
  EVAL              # the pointer to the caller's variable
  INT_CONST 5
  ASSIGN
  POP
end
FUNCTION_DEFINE caller
  LOCAL_DEFINE v 0
  VARIABLE_PUSH main set 1
  EVAL
  VARIABLE_PUSH v 0 # passed as the variable, not its value
  CALL 1
  POP
  VARIABLE_PUSH v 0
  EVAL
  POP
end
)");
    // Nothing in caller assigns v, so the 5 can only have come through the parameter.
    EXPECT_EQ(vm.call(vm.lookup("caller")).integer, 5);
}

TEST(Execution, AVariableAssignedToItselfKeepsItsValue) {
    Vm vm;
    // Storing the reference in a = a would make the variable point at itself and lose the 4. The
    // later a = b leads to the same loop by a detour, since b already refers to a. Reading b at
    // the end checks both that the value is kept and that the alias still works.
    run_listing(vm, R"(
FUNCTION_DEFINE same
  LOCAL_DEFINE a 0
  LOCAL_DEFINE b 1
  VARIABLE_PUSH a 0
  INT_CONST 4
  ASSIGN
  POP
  VARIABLE_PUSH a 0
  VARIABLE_PUSH a 0
  ASSIGN            # a = a
  POP
  VARIABLE_PUSH b 1
  VARIABLE_PUSH a 0
  ASSIGN            # b is an alias of a
  POP
  VARIABLE_PUSH a 0
  VARIABLE_PUSH b 1
  ASSIGN            # a = b: the alias leads back to a
  POP
  VARIABLE_PUSH b 1
  EVAL
  POP
end
)");
    EXPECT_EQ(vm.call(vm.lookup("same")).integer, 4);
}

TEST(Execution, SetStateClosesScopesThenEndsTheFrame) {
    Vm vm;
    // The first SET_STATE 0 closes the body of m, so outside goes to the root. The second finds no
    // open body and ends the frame, and the last line is not reached.
    run_listing(vm, R"(
MODULE_DEFINE m
STATIC_DEFINE inside
SET_STATE 0
STATIC_DEFINE outside
SET_STATE 0
STATIC_DEFINE never
)");
    EXPECT_NE(vm.lookup("m").heap, nullptr);
    EXPECT_NE(static_cast<Module&>(*vm.lookup("m").heap).find("inside"), nullptr);
    EXPECT_NE(vm.root->find("outside"), nullptr);
    EXPECT_EQ(vm.root->find("never"), nullptr);
    // With no body open, SET_STATE 1 ends the frame as well.
    run_listing(vm, "SET_STATE 1\nSTATIC_DEFINE after_one\n");
    EXPECT_EQ(vm.root->find("after_one"), nullptr);
}

TEST(Execution, JumpsAndTests) {
    Vm vm;
    // In pick, the jump past the end comes after the POP, so the result "yes" is already stored.
    // In both, LOGICAL_AND keeps the tested value on the stack whether it jumps or not, so the POP
    // after skip has a value to take on either path.
    run_listing(vm, R"(
FUNCTION_DEFINE pick(v)
  VARIABLE_PUSH v 0
  EVAL
  JUMP_ZERO no
  STRING_CONST "yes"
  POP
  JUMP 99           # past the end: the frame ends
no:
  STRING_CONST "no"
  POP
end
FUNCTION_DEFINE both(v)
  VARIABLE_PUSH v 0
  EVAL
  LOGICAL_AND skip  # leaves the value on the stack either way
  STRING_CONST "kept"
  POP
skip:
  POP
end
)");
    const auto pick = [&](Value v) {
        const Value args[] = {std::move(v)};
        return vm.call(vm.lookup("pick"), args).to_string();
    };
    EXPECT_EQ(pick(Value::of_int(1)), "yes");
    EXPECT_EQ(pick(Value::of_int(0)), "no");
    EXPECT_EQ(pick(Value::string("12")), "yes");
    EXPECT_EQ(pick(Value{}), "no");
    const Value three[] = {Value::of_int(3)};
    // For 3 the text "kept" is stored first and then replaced by the 3 at skip. For 0 the jump
    // goes straight there, so both calls return their argument.
    EXPECT_EQ(vm.call(vm.lookup("both"), three).integer, 3);
    const Value zero[] = {Value::of_int(0)};
    EXPECT_EQ(vm.call(vm.lookup("both"), zero).integer, 0);
}

TEST(Execution, ListAssignmentFillsFromArraysStubsAndOtherValues) {
    Vm vm;
    vm.root->define("stub", vm.make_stub("s"));
    // The three targets are pushed as references before the source, and LIST_ASSIGN 3 fills them
    // from it. The source takes slot 0 as the parameter, which puts the locals at 1 to 3.
    run_listing(vm, R"(
FUNCTION_DEFINE spread(source)
  LOCAL_DEFINE a 1
  LOCAL_DEFINE b 2
  LOCAL_DEFINE c 3
  VARIABLE_PUSH a 1
  INT_CONST 7
  ASSIGN
  POP
  VARIABLE_PUSH b 2
  INT_CONST 8
  ASSIGN
  POP
  VARIABLE_PUSH c 3
  INT_CONST 9
  ASSIGN
  POP
  VARIABLE_PUSH a 1
  VARIABLE_PUSH b 2
  VARIABLE_PUSH c 3
  VARIABLE_PUSH source 0
  EVAL
  LIST_ASSIGN 3
  POP
  VARIABLE_PUSH a 1
  EVAL
  VARIABLE_PUSH b 2
  EVAL
  VARIABLE_PUSH c 3
  EVAL
  ARRAY_PUSH 3
  POP
end
)");
    const auto spread = [&](Value v) {
        const Value args[] = {std::move(v)};
        return vm.call(vm.lookup("spread"), args).to_string();
    };
    // The targets hold 7, 8 and 9 before: every target is set, those past a short source to nil.
    EXPECT_EQ(spread(Value::array({Value::of_int(1), Value::of_int(2)})), "[1, 2, nil]");
    EXPECT_EQ(spread(Value::array({})), "[nil, nil, nil]");
    // Elements beyond the number of targets are dropped.
    EXPECT_EQ(spread(Value::array({Value::of_int(1), Value::of_int(2), Value::of_int(3), Value::of_int(4)})), "[1, 2, 3]");
    EXPECT_EQ(spread(Value::of_int(9)), "[nil, nil, nil]");
    // A stub has no elements to hand out, so the targets receive the stub itself, where a plain 9
    // leaves them nil.
    EXPECT_EQ(spread(vm.lookup("stub")), "[<stub s>, <stub s>, <stub s>]");
}

TEST(Execution, PrintAndStringPushJoinTexts) {
    Vm vm;
    run_listing(vm, R"(
STRING_CONST "a"
INT_CONST 1
FLOAT_CONST 0.5
NIL_CONST
PRINT 4
POP
)");
    ASSERT_EQ(vm.printed.size(), 1u);
    // One PRINT adds one entry, with its four values joined in the order they were pushed and no
    // separator.
    EXPECT_EQ(vm.printed[0], "a10.500000nil");
}

TEST(Execution, NestingOfModulesIsBounded) {
    Vm vm;
    // Every class body opened inside the last one: the 256th open body is refused.
    EXPECT_EQ(run_error(vm, "loop:\nCLASS_DEFINE X\nJUMP loop\n"), "m:2: modules nested too deep");
    // Long paths nest modules without opening bodies.
    std::string path;
    // Each line names a path of 64 modules, so five lines come to 320 names while opening no more
    // than five bodies. The limit on depth has to catch this by itself, and its message has no
    // line.
    for (int i = 0; i < 64; ++i) path += " a";
    std::string listing;
    for (int i = 0; i < 5; ++i) listing += "MODULE_DEFINE" + path + "\n";
    EXPECT_EQ(run_error(vm, listing), "modules nested too deep");
}

TEST(Execution, TextsThatDoubleStopAtTheirLimit) {
    Vm vm;
    EXPECT_EQ(run_error(vm, R"(
LOCAL_DEFINE s 0
VARIABLE_PUSH s 0
STRING_CONST "ab"
ASSIGN
POP
loop:
VARIABLE_PUSH s 0
VARIABLE_PUSH s 0
EVAL
VARIABLE_PUSH s 0
EVAL
STRING_PUSH 2
ASSIGN
POP
JUMP loop
)"),
              "m:13: a text longer than 16777216 bytes");
}

TEST(Execution, PopGivesTheFunctionsResult) {
    Vm vm;
    // STRING_PUSH joins "x" and -2, and POP stores the text as the result. The nil pushed
    // afterwards stays on the stack and does not count.
    run_listing(vm, "FUNCTION_DEFINE f\nSTRING_CONST \"x\"\nINT_CONST -2\nSTRING_PUSH 2\nPOP\nNIL_CONST\nend\n");
    EXPECT_EQ(vm.call(vm.lookup("f")).to_string(), "x-2");
}

TEST(Execution, ImportsReachMembersAndImportAllSearchesAModule) {
    Vm vm;
    run_listing(vm, R"(
MODULE_DEFINE lib inner x
FUNCTION_DEFINE helper
  STRING_CONST "helped"
  POP
end
SET_STATE 0
MODULE_DEFINE lib
STATIC_DEFINE shared
SET_STATE 0
IMPORT main lib : inner
IMPORT main lib : *
FUNCTION_DEFINE use
  VARIABLE_PUSH inner helper 0
  EVAL
  CALL 0
  POP
end
)");
    // An import is kept apart from the root's own members: imports holds inner while find does
    // not. The star leaves no entry under its own sign. The function use gets to helper through
    // the imported name.
    EXPECT_EQ(vm.root->imports.count("inner"), 1u);
    EXPECT_EQ(vm.root->imports.count("*"), 0u);
    EXPECT_EQ(vm.root->find("inner"), nullptr);
    EXPECT_EQ(vm.call(vm.lookup("use")).to_string(), "helped");
    // A frame whose import_all holds lib resolves lib's members by their own name.
    Frame frame;
    frame.scopes.push_back(vm.root);
    frame.import_all.push_back(vm.lookup("lib"));
    // The root has no member named shared, so the answer has to come from the module in
    // import_all.
    EXPECT_NE(vm.resolve(frame, {"shared"}), nullptr);
}

TEST(Execution, NamesResolveOnTheReceiverFirst) {
    Vm vm;
    run_listing(vm, "CLASS_DEFINE K\nATTRIBUTE_DEFINE x\nSET_STATE 0\nSTATIC_DEFINE x\n");
    const Value object = vm.call(vm.lookup("K"));
    Frame frame;
    frame.scopes.push_back(vm.root);
    frame.self = object;
    const auto field = vm.resolve(frame, {"x"});
    // Two references named x exist, the object's field and the root's static. Comparing pointers
    // tells which one was found, whatever they hold.
    EXPECT_EQ(field, static_cast<kelv::script::Instance&>(*object.heap).fields.at("x"));
    frame.self = Value{};
    // With nil as the receiver the search goes on to the scopes.
    EXPECT_EQ(vm.resolve(frame, {"x"}), vm.root->find("x"));
}

TEST(Execution, ValueAfterAnEvalReachesTheReferenceItRead) {
    Vm vm;
    // The argument is a plain 8, so EVAL leaves a value that ASSIGN would refuse with "assignment
    // to a value". Asking for value right after the EVAL brings back the reference to v, and the 9
    // can be stored.
    run_listing(vm, R"(
FUNCTION_DEFINE set_through(v)
  VARIABLE_PUSH v 0
  EVAL
  ATTRIBUTE_PUSH value   # the reference EVAL just read, in place of its plain value
  INT_CONST 9
  ASSIGN
  POP
  VARIABLE_PUSH v 0
  EVAL
  POP
end
)");
    const Value args[] = {Value::of_int(8)};
    EXPECT_EQ(vm.call(vm.lookup("set_through"), args).integer, 9);
}

TEST(Execution, ANativeThatWaitsReturnsTwoAfterPushingItsResult) {
    Vm vm;
    vm.root->define("pause", vm.native("pause", [](Vm& machine, const Value&, std::span<const Value>) {
        machine.wait([] { return true; });
        return Value::of_int(11);
    }));
    const auto code = compile("VARIABLE_PUSH main pause 0\nEVAL\nCALL 0\nNOP\n");
    Task task;
    auto frame = std::make_unique<Frame>();
    frame->code = code;
    frame->scopes.push_back(vm.root);
    task.frames.push_back(std::move(frame));
    // The task is entered by hand, so the test sets the current task itself before the native
    // calls wait. It is cleared afterwards because the task is a local that is destroyed before
    // the Vm.
    vm.current = &task;
    Frame& f = *task.frames.back();
    // The 2 reports the wait, yet the call is already complete: its 11 is on the stack and pc is
    // 3, the NOP. Running the frame again would therefore go on after the CALL and not repeat it.
    EXPECT_EQ(vm.execute(task, f), 2);
    vm.current = nullptr;
    EXPECT_EQ(f.pc, 3u);
    ASSERT_EQ(f.stack.size(), 1u);
    EXPECT_EQ(f.stack.back().integer, 11);
}

TEST(Execution, CallOfAScriptFunctionReturnsOneWithThePcPastTheCall) {
    Vm vm;
    run_listing(vm, "FUNCTION_DEFINE f\nend\n");
    const auto code = compile("VARIABLE_PUSH main f 0\nEVAL\nCALL 0\nNOP\n");
    Task task;
    auto frame = std::make_unique<Frame>();
    frame->code = code;
    frame->scopes.push_back(vm.root);
    task.frames.push_back(std::move(frame));
    // The call adds a second frame to the vector, which may move its elements. This reference
    // stays valid because the vector holds pointers and the Frame itself does not move.
    Frame& f = *task.frames.front();
    // The 1 says that a frame for f was added and its code has yet to run. The caller's pc already
    // points at the NOP, so it will continue there once f has ended.
    EXPECT_EQ(vm.execute(task, f), 1);
    EXPECT_EQ(f.pc, 3u);
    EXPECT_EQ(task.frames.size(), 2u);
}

} // namespace
