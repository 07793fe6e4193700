/*
 * Builds small trees of modules, classes and functions, by hand or from listings, and checks how a
 * Vm names, finds, calls and loads them. Each test makes its own Vm, so variables, stub counts and
 * folders start afresh. Names are reached by a path from the root, through a Frame that holds the
 * starting scope, or as attributes of a value. Several loading tests hand the Vm a lambda as its
 * source of scripts, which decides what exists and can record the paths asked for.
 */
#include "game/script/vm.h"
#include "tests/support/format_error.h"
#include "tests/support/script_listing.h"

#include <gtest/gtest.h>

namespace {

using kelv::script::Frame;
using kelv::script::Function;
using kelv::script::Kind;
using kelv::script::Module;
using kelv::script::ScriptError;
using kelv::script::Value;
using kelv::script::Vm;
using kelv::test::assemble_adch;
using kelv::test::error_of;
using kelv::test::run_listing;

// Two links are made: the constructor gets the parent, on which path() depends, and define()
// enters the module in the parent, so that a lookup such as "a::b" can reach it.
std::shared_ptr<Module> add_module(const std::shared_ptr<Module>& parent, const std::string& name, bool is_class = false) {
    auto m = std::make_shared<Module>(name, parent, is_class);
    parent->define(name, m->as_value());
    return m;
}

// Only the given module is pushed as a scope. What resolve() finds in an enclosing module is
// therefore reached through the module's parent, not through a second scope.
Frame frame_in(const std::shared_ptr<Module>& scope) {
    Frame f;
    f.scopes.push_back(scope);
    return f;
}

TEST(Modules, PathsLeaveTheRootOut) {
    Vm vm;
    auto a = add_module(vm.root, "a");
    auto b = add_module(a, "b");
    EXPECT_EQ(b->path(), "a::b");
    EXPECT_EQ(a->path(), "a");
    EXPECT_EQ(vm.root->path(), "main");
    EXPECT_EQ(b->describe(), "<module a::b>");
    EXPECT_EQ(add_module(b, "C", true)->describe(), "<class a::b::C>");
}

TEST(Modules, ASecondDefinitionKeepsTheVariable) {
    Vm vm;
    const auto first = vm.root->define("x", Value::of_int(1));
    const auto second = vm.root->define("x", Value::of_int(2));
    // The second define writes into the variable made by the first, so a pointer taken earlier
    // sees the new 2.
    EXPECT_EQ(first, second);
    EXPECT_EQ(first->value.integer, 2);
}

TEST(Modules, FindSeesBasesAndResolveAlsoEnclosingModules) {
    Vm vm;
    auto a = add_module(vm.root, "a");
    a->define("outer", Value::of_int(1));
    auto base = add_module(a, "B", true);
    base->define("inherited", Value::of_int(2));
    auto cls = add_module(a, "C", true);
    cls->base = base;
    EXPECT_NE(cls->find("inherited"), nullptr);
    EXPECT_EQ(cls->find("outer"), nullptr);
    Frame f = frame_in(cls);
    EXPECT_EQ(vm.resolve(f, {"inherited"})->get(vm).integer, 2);
    EXPECT_EQ(vm.resolve(f, {"outer"})->get(vm).integer, 1);
    EXPECT_EQ(vm.find_name(f, "outer")->value.integer, 1);
}

TEST(Modules, InstancesHaveOneFieldPerNameAndBindMethodsOnEveryRead) {
    Vm vm;
    auto e = add_module(vm.root, "E", true);
    e->field_names = {"x", "y"};
    auto d = add_module(vm.root, "D", true);
    d->base = e;
    d->field_names = {"x"};
    auto method = std::make_shared<Function>();
    method->name = "m";
    method->is_method = 1;
    d->define("m", Value::holding(Kind::function, method));
    const Value object = d->make_object();
    auto& instance = static_cast<kelv::script::Instance&>(*object.heap);
    // "x" is named by both D and its base E: three names give two fields, x and y.
    EXPECT_EQ(instance.fields.size(), 2u);
    EXPECT_EQ(instance.fields.at("x")->value.kind, Kind::nil);
    const Value m1 = vm.attribute(object, "m");
    const Value m2 = vm.attribute(object, "m");
    ASSERT_EQ(m1.kind, Kind::function);
    // Each read makes a new function bound to the object through self, so two reads of one method
    // differ in identity.
    EXPECT_NE(m1.heap, m2.heap);
    EXPECT_EQ(static_cast<Function&>(*m1.heap).self.heap, object.heap);
    EXPECT_EQ(object.to_string(), "<D object>");
}

TEST(Modules, CallingClassesAndModules) {
    Vm vm;
    auto native_base = add_module(vm.root, "N", true);
    native_base->constructor = [](Vm&, std::span<const Value> args) { return Value::of_int(static_cast<int>(args.size()) + 40); };
    auto derived = add_module(vm.root, "M", true);
    derived->base = native_base;
    const Value args[] = {Value{}, Value{}};
    // M has no constructor of its own. The base's one adds 40 to the argument count, so 42 shows
    // both that it ran and that the two nil arguments arrived.
    EXPECT_EQ(vm.call(derived->as_value(), args).integer, 42);
    auto a = add_module(vm.root, "a");
    auto b = add_module(a, "b");
    EXPECT_EQ(error_of<ScriptError>([&] { b->call(vm, {}); }), "not a class: a::b");
    EXPECT_EQ(error_of<ScriptError>([&] { vm.call(b->as_value()); }), "not a function: <module a::b>");
}

TEST(Modules, StubsStandInForWhatIsMissing) {
    Vm vm;
    vm.stub_everything = 1;
    const Value v = vm.lookup("a::b");
    EXPECT_EQ(v.to_string(), "<stub a.b>");
    EXPECT_EQ(vm.lookup("a").to_string(), "<stub a>");
    EXPECT_EQ(vm.lookup("main::a").to_string(), "<stub a>");
    const auto n1 = vm.member(Value::of_int(5), "n");
    const auto n2 = vm.member(Value::of_int(5), "n");
    EXPECT_EQ(n1->get(vm).to_string(), "<stub (int).n>");
    EXPECT_NE(n1->get(vm).heap, n2->get(vm).heap);
    EXPECT_EQ(vm.member(Value{}, "n"), nullptr);
    // Two calls of member() and three of get() leave a count of 2: asking for the member counts,
    // reading it does not.
    EXPECT_EQ(vm.stub_counts["(int).n"], 2u);
    auto m = add_module(vm.root, "m");
    EXPECT_EQ(vm.attribute(m->as_value(), "q").to_string(), "<stub m::q>");
}

TEST(Modules, WithoutStubsMissingThingsFail) {
    Vm vm([](const std::string&) { return std::nullopt; });
    Frame f = frame_in(vm.root);
    EXPECT_EQ(error_of<ScriptError>([&] { vm.resolve(f, {"x"}); }), "no \"x\" in reach");
    vm.root->define("x", Value::of_int(3));
    EXPECT_EQ(error_of<ScriptError>([&] { vm.resolve(f, {"x", "y"}); }), "no \"y\" in 3");
    EXPECT_EQ(error_of<ScriptError>([&] { vm.require("p"); }), "nothing provides \"p\"");
    EXPECT_EQ(error_of<ScriptError>([&] { vm.load_into(vm.root, "p"); }), "no script \"p\" to load");
    // Unlike resolve(), lookup() answers a missing path with nil and throws nothing.
    EXPECT_EQ(vm.lookup("nothing::here").kind, Kind::nil);
}

TEST(Modules, MissingScriptsAreCountedWithStubs) {
    Vm vm;
    vm.stub_everything = 1;
    auto into = add_module(vm.root, "into");
    vm.require("menu_x", into);
    EXPECT_TRUE(into->stub_missing);
    vm.require("dir/y", into);
    vm.load_into(into, "z");
    EXPECT_EQ(vm.stub_counts["require menu_x"], 1u);
    EXPECT_EQ(vm.stub_counts["require dir/y"], 1u);
    EXPECT_EQ(vm.stub_counts["load z"], 1u);
}

TEST(Modules, ProvidersRunOnEveryRequire) {
    int asked = 0;
    Vm vm([&](const std::string&) {
        ++asked;
        return std::nullopt;
    });
    int provided = 0;
    vm.providers["menu"] = [&](Vm& machine, const std::shared_ptr<Module>& into) {
        ++provided;
        EXPECT_EQ(into, machine.root);
    };
    vm.require("menu");
    vm.require("menu");
    EXPECT_EQ(provided, 2);
    // The provider is taken before any script is asked for, and the second require runs it again.
    EXPECT_EQ(asked, 0);
}

TEST(Modules, RelativeRequiresTryTheLastLoadedFolderFirst) {
    std::vector<std::string> asked;
    const std::string script = assemble_adch("NOP\n");
    Vm vm([&](const std::string& path) -> std::optional<std::string> {
        asked.push_back(path);
        if (path == "projects/x/first.adc" || path == "projects/x/second.adc") return script;
        return std::nullopt;
    });
    std::vector<std::string> hooked;
    vm.load_hook = [&](Vm&, const std::string& path, const std::shared_ptr<Module>&) { hooked.push_back(path); };
    vm.folders = {"other/"};
    vm.require("projects/x/first.adc");
    EXPECT_EQ(vm.folders, (std::vector<std::string>{"other/", "projects/x/"}));
    asked.clear();
    vm.require("second.adc");
    // The folder of the script loaded last was appended to folders and is tried first; its hit
    // ends the search, so "other/" is not asked.
    EXPECT_EQ(asked, (std::vector<std::string>{"projects/x/second.adc"}));
    // The hook gets the path as the caller wrote it, not the one it was found under.
    EXPECT_EQ(hooked, (std::vector<std::string>{"projects/x/first.adc", "second.adc"}));
    asked.clear();
    vm.folders.clear();
    EXPECT_EQ(error_of<ScriptError>([&] { vm.load_into(vm.root, "second.adc"); }), "no script \"second.adc\" to load");
    // With no folders left, a bare file name has no place to be looked up, so the source is not
    // asked at all.
    EXPECT_TRUE(asked.empty());
}

TEST(Modules, ParseErrorsOfRequiredScriptsReachTheCaller) {
    Vm vm([](const std::string&) -> std::optional<std::string> { return std::string("not a script"); });
    EXPECT_EQ(error_of([&] { vm.require("x/y"); }), "not an ADCH script");
    // The folder is recorded before the script is parsed, and stays after the parse error.
    EXPECT_EQ(vm.folders, (std::vector<std::string>{"x/"}));
}

TEST(Modules, ModuleDefineOfThreeNamesEntersTheFirstTwo) {
    Vm vm;
    run_listing(vm, R"(
MODULE_DEFINE a b c
FUNCTION_DEFINE f
end
SET_STATE 0
MODULE_DEFINE main
STATIC_DEFINE top
SET_STATE 0
)");
    EXPECT_EQ(vm.lookup("a::b::f").kind, Kind::function);
    EXPECT_EQ(vm.lookup("a::b::c").kind, Kind::nil);
    EXPECT_NE(vm.root->find("top"), nullptr);
}

TEST(Modules, ASingleBaseNameResolvesItsOwnMember) {
    Vm vm;
    auto outer = add_module(vm.root, "E");
    auto inner = add_module(outer, "E", true);
    run_listing(vm, "CLASS_DEFINE E : D\nSET_STATE 0\n");
    // In "E : D" the base comes first and D is the class defined. E alone first finds the outer
    // module, then the class E inside it.
    auto d = static_cast<Module&>(*vm.lookup("D").heap).shared();
    EXPECT_TRUE(d->is_class);
    EXPECT_EQ(d->base, inner);
}

TEST(Modules, BasesNeverFormALoop) {
    Vm vm;
    run_listing(vm, R"(
CLASS_DEFINE A
SET_STATE 0
CLASS_DEFINE main A : B
SET_STATE 0
CLASS_DEFINE main B : A
SET_STATE 0
)");
    auto a = static_cast<Module&>(*vm.lookup("A").heap).shared();
    auto b = static_cast<Module&>(*vm.lookup("B").heap).shared();
    // The second definition gives B the base A. The third would give A the base B, so that link is
    // not made; with it, a search for a missing name could go round without end.
    EXPECT_EQ(b->base, a);
    EXPECT_EQ(a->base, nullptr);
    EXPECT_EQ(vm.attribute(a->as_value(), "missing").kind, Kind::nil);
}

} // namespace
