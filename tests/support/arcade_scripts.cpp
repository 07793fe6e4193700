/*
 * Turns an ArcadeScripts description into two text listings, one for the main script and one for
 * the project, and hands both to a RuntimeKit. Body builds up a function's instructions, and the
 * per-module helpers join such functions into module text. The scripted functions raise counters
 * in the script module arcade_calls, which arcade_calls and arcade_shifted read back through the
 * VM once a runtime has run. The main listing must run before the project's, because the project's
 * wrap step and set_enemy_cars use the main script's counted_game module.
 */
#include "tests/support/arcade_scripts.h"

#include "game/script/vm.h"

#include <cstdio>

namespace kelv::test {

namespace {

// Escapes only the quote and the backslash, so a"b becomes "a\"b". A raw line break would pass
// through and split the instruction, since a listing holds one instruction a line.
std::string quoted(const std::string& text) {
    std::string out = "\"";
    for (const char c : text) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + "\"";
}

// One Code's instructions; every VARIABLE_PUSH of a path takes a slot of its own, since a
// slot keeps the variable that it first resolved.
class Body {
public:
    // first_slot must lie past the function's parameters, which own the slots from 0. A function
    // of two parameters starts at 2, so its first ref cannot overwrite one of them.
    explicit Body(std::uint32_t first_slot) : slot_(first_slot) {}

    Body& line(const std::string& text) {
        text_ += "  " + text + "\n";
        return *this;
    }
    // Appends verbatim, so the text must bring its own line breaks; this is how a ScriptAnswer's
    // ready-made lines go in.
    Body& lines(const std::string& text) {
        text_ += text;
        return *this;
    }
    Body& ref(const std::string& path) { return line("VARIABLE_PUSH " + path + " " + std::to_string(slot_++)); }
    Body& value(const std::string& path) { return ref(path).line("EVAL"); }
    // Reads a parameter from its fixed slot and leaves the running slot counter alone, so it can
    // be repeated freely.
    Body& param(const std::string& name, std::uint32_t slot) {
        return line("VARIABLE_PUSH " + name + " " + std::to_string(slot)).line("EVAL");
    }
    // `path` += 1.
    Body& count(const std::string& name) { return ref("main arcade_calls " + name).line("UNARY_ASSIGN_OPERATOR ++").line("POP"); }
    // The NOP gives the label an instruction to stand on even when it is the last thing in the
    // body, as "done" and "wrapped" are.
    Body& label(const std::string& name) { return lines(name + ":\n").line("NOP"); }
    const std::string& text() const { return text_; }

private:
    std::uint32_t slot_;
    std::string text_;
};

std::string function(const std::string& head, const Body& body) { return "FUNCTION_DEFINE " + head + "\n" + body.text() + "end\n"; }

// A static that counts its call and gives the answer.
std::string answering(const std::string& name, const std::string& params, std::uint32_t slots, const ScriptAnswer& answer) {
    // `slots` is the number of parameters. The count comes before the answer, so a call whose
    // answer throws is still counted. The value taken by the final POP is what the function gives
    // back.
    Body body(slots);
    body.count(name).lines(answer.lines).line("POP");
    return function(name + "(" + params + ")", body);
}

// Names passed to Body::count must be listed here, because this table both defines the statics and
// sets them to 0 before the first increment.
const char* const kCounted[] = {"GetMaxCarNum", "GetType",      "GetOpenModelType", "IsTireNormal",
                                "ShiftCarCode", "GetRaceCode",  "set_enemy_cars",   "getEntryCarCode",
                                "setEntryCarCode"};

std::string counts_module() {
    std::string out = "MODULE_DEFINE arcade_calls x\n";
    for (const char* name : kCounted) out += std::string("STATIC_DEFINE ") + name + "\n";
    out += "STATIC_DEFINE shifted\nSET_STATE 0\n";
    Body zero(0);
    for (const char* name : kCounted) zero.ref(std::string("main arcade_calls ") + name).line("INT_CONST 0").line("ASSIGN").line("POP");
    zero.ref("main arcade_calls shifted").line("STRING_CONST \"\"").line("ASSIGN").line("POP");
    return out + zero.text();
}

std::string course_data(const ArcadeScripts& s) {
    std::string out = "MODULE_DEFINE menu MCourseData x\n";
    out += answering("GetMaxCarNum", "course", 1, s.max_cars);
    Body type(1);
    type.count("GetType");
    int n = 0;
    // Builds a chain of comparisons. With {"c1": "dirt"}, a course "c1" gives "dirt" and jumps to
    // done, while another course jumps to other0 and falls through to "tarmac". The running number
    // keeps the labels distinct.
    for (const auto& [course, surface] : s.surfaces) {
        const std::string next = "other" + std::to_string(n++);
        type.param("course", 0).line("STRING_CONST " + quoted(course)).line("BINARY_OPERATOR ==").line("JUMP_ZERO " + next);
        type.line("STRING_CONST " + quoted(surface)).line("POP").line("JUMP done").label(next);
    }
    type.line("STRING_CONST \"tarmac\"").line("POP").label("done");
    out += function("GetType(course)", type);
    return out + "SET_STATE 0\n";
}

std::string car_data(const ArcadeScripts& s) {
    std::string out = "MODULE_DEFINE menu MCarData x\n";
    out += answering("GetOpenModelType", "car", 1, s.model_type);
    out += answering("IsTireNormal", "car", 1, s.tire_normal);
    out += answering("GetRaceCode", "car, surface, difficulty", 3, s.race_code);
    Body shift(2);
    // The first push of `shifted` is the target of the ASSIGN and the second is its present text.
    // STRING_PUSH 5 joins that text, the car, "@", the course and ";", so car "a" on course "b"
    // appends "a@b;". This happens before the answer, so a throwing ShiftCarCode still leaves its
    // arguments behind.
    shift.count("ShiftCarCode").ref("main arcade_calls shifted").value("main arcade_calls shifted");
    shift.param("car", 0).line("STRING_CONST \"@\"").param("course", 1).line("STRING_CONST \";\"");
    shift.line("STRING_PUSH 5").line("ASSIGN").line("POP");
    if (s.shift) shift.lines(s.shift->lines).line("POP");
    else shift.param("car", 0).line("STRING_CONST " + quoted(s.shift_suffix)).line("STRING_PUSH 2").line("POP");
    out += function("ShiftCarCode(car, course)", shift);
    return out + "SET_STATE 0\n";
}

// The game object's two entry methods, counted, passing to the object kept in `real`.
std::string counted_game(const ArcadeScripts& s) {
    std::string out = "MODULE_DEFINE counted_game x\nSTATIC_DEFINE real\n";
    Body get(1);
    get.count("getEntryCarCode");
    for (const std::int32_t index : s.short_entries) {
        const std::string next = "long" + std::to_string(index < 0 ? 0 : index);
        // A listed index answers with a one-element array and jumps past the call to `real`, so
        // the game object never sees that request.
        get.param("i", 0).line("INT_CONST " + std::to_string(index)).line("BINARY_OPERATOR ==").line("JUMP_ZERO " + next);
        get.line("STRING_CONST \"lone\"").line("ARRAY_PUSH 1").line("POP").line("JUMP done").label(next);
    }
    get.value("main counted_game real").line("ATTRIBUTE_PUSH getEntryCarCode").param("i", 0).line("CALL 1").line("POP");
    get.label("done");
    out += function("getEntryCarCode(i)", get);
    Body set(3);
    set.count("setEntryCarCode");
    set.value("main counted_game real").line("ATTRIBUTE_PUSH setEntryCarCode");
    set.param("i", 0).param("car", 1).param("colour", 2).line("CALL 3").line("POP").line("NIL_CONST").line("POP");
    out += function("setEntryCarCode(i, car, colour)", set);
    return out + "SET_STATE 0\n";
}

std::string forelap_values(const ArcadeScripts& s) {
    if (s.dirt_race_code.empty() && s.dirt_prefix.empty()) return {};
    std::string out = "MODULE_DEFINE forelap x\nSTATIC_DEFINE DIRT_RACECODE\nSTATIC_DEFINE DIRT_PREFIX\nSET_STATE 0\n";
    // The nine counted names and `shifted` take slots 0 to 9, so starting at 20 leaves room
    // between them.
    Body set(20); // past the counts' slots of the same top level
    set.ref("main forelap DIRT_RACECODE").line("STRING_CONST " + quoted(s.dirt_race_code)).line("ASSIGN").line("POP");
    set.ref("main forelap DIRT_PREFIX").line("STRING_CONST " + quoted(s.dirt_prefix)).line("ASSIGN").line("POP");
    return out + set.text();
}

std::string set_enemy_cars(const ArcadeScripts& s) {
    Body body(1);
    body.count("set_enemy_cars");
    // The throw follows the count but precedes the entries, so a failed draw is counted and
    // changes nothing in the game object.
    if (!s.draw_throws.empty()) body.lines(ScriptAnswer::thrown(s.draw_throws).lines);
    // Entries are set on `real` directly rather than through the wrapper, so the draw's own calls
    // do not raise the setEntryCarCode count.
    body.value("main counted_game real").line("ATTRIBUTE_PUSH setEntryCarCode").line("INT_CONST 0");
    body.value("main counted_game real").line("ATTRIBUTE_PUSH car_code").line("EVAL");
    body.value("main counted_game real").line("ATTRIBUTE_PUSH car_color").line("EVAL");
    body.line("CALL 3").line("POP");
    for (std::size_t i = 0; i < s.draw.size(); ++i) {
        body.value("main counted_game real").line("ATTRIBUTE_PUSH setEntryCarCode");
        // Entry 0 is the request's car, so draw[0] goes to entry 1 and a draw of two fills entries
        // 1 and 2.
        body.line("INT_CONST " + std::to_string(i + 1)).line("STRING_CONST " + quoted(s.draw[i].first));
        body.line("INT_CONST " + std::to_string(s.draw[i].second)).line("CALL 3").line("POP");
    }
    // drawn_count changes only the number reported, not the entries set above, so the two can be
    // made to disagree.
    const std::int32_t drawn = s.drawn_count.value_or(static_cast<std::int32_t>(s.draw.size()));
    body.value("main counted_game real").line("ATTRIBUTE_PUSH overwrite_enemy_num");
    body.line("INT_CONST " + std::to_string(drawn)).line("ASSIGN").line("POP").line("NIL_CONST").line("POP");
    return function("set_enemy_cars(course)", body);
}

} // namespace

ScriptAnswer ScriptAnswer::integer(std::int32_t value) { return {"  INT_CONST " + std::to_string(value) + "\n"}; }

// Writing the raw pattern instead of a decimal keeps the exact bits, with no rounding on the way
// through the listing.
ScriptAnswer ScriptAnswer::float_bits(std::uint32_t bits) {
    char hex[16];
    std::snprintf(hex, sizeof hex, "0x%08x", bits);
    return {std::string("  FLOAT_CONST ") + hex + "\n"};
}

ScriptAnswer ScriptAnswer::text(const std::string& value) { return {"  STRING_CONST " + quoted(value) + "\n"}; }

ScriptAnswer ScriptAnswer::nil() { return {"  NIL_CONST\n"}; }

ScriptAnswer ScriptAnswer::thrown(const std::string& message) {
    return {"  STRING_CONST " + quoted(message) + "\n  THROW\n"};
}

std::string arcade_main_listing(const ArcadeScripts& scripts) {
    // The natives are required first so that the course and car modules further down put their
    // statics over them.
    std::string out = "MODULE_DEFINE menu x\nSTRING_CONST \"menu\"\nREQUIRE\nSET_STATE 0\n";
    out += counts_module();
    out += course_data(scripts);
    out += car_data(scripts);
    out += counted_game(scripts);
    out += forelap_values(scripts);
    return out;
}

std::string arcade_project_listing(const ArcadeScripts& scripts) {
    // A project throw stands at the very top, so none of the project's modules are defined and the
    // game object is not wrapped.
    std::string out = scripts.project_throws.empty() ? std::string() : ScriptAnswer::thrown(scripts.project_throws).lines;
    if (scripts.members) {
        out += "MODULE_DEFINE ArcadeProject CourseRoot x\nSTATIC_DEFINE current_crs\nSET_STATE 0\n";
        out += "MODULE_DEFINE ArcadeProject CarRoot x\nSTATIC_DEFINE current_car\nSTATIC_DEFINE current_col\nSET_STATE 0\n";
    }
    out += "MODULE_DEFINE ArcadeProject GameRoot x\n";
    if (scripts.members) out += "STATIC_DEFINE current_game\n";
    out += set_enemy_cars(scripts) + "SET_STATE 0\n";
    // The game object is wrapped once, by the project's first start in the runtime.
    Body wrap(0);
    // Skips the wrap when `real` is already set. A second pass would store counted_game in its own
    // `real`, and its methods would then call themselves without end.
    wrap.value("main counted_game real").line("JUMP_NOT_ZERO wrapped");
    // The game object must be saved before the next line replaces `main::game`, or the reference
    // to it would be lost.
    wrap.ref("main counted_game real").value("main game").line("ASSIGN").line("POP");
    wrap.ref("main game").value("main counted_game").line("ASSIGN").line("POP");
    wrap.label("wrapped");
    return out + wrap.text();
}

void add_arcade(RuntimeKit& kit, const ArcadeScripts& scripts) {
    kit.add_main(arcade_main_listing(scripts));
    std::vector<LayoutWidget> pages;
    for (const char* name : {"CourseRoot", "CarRoot", "GameRoot"}) {
        // The pages must match the modules in the project listing, which leaves out CourseRoot and
        // CarRoot when members is false.
        if (!scripts.members && std::string(name) != "GameRoot") continue;
        LayoutWidget page("RootWindow");
        page.set("name", std::string(name));
        pages.push_back(page);
    }
    kit.add_project("arcade", layout_root("ArcadeProject", pages), arcade_project_listing(scripts));
}

std::unique_ptr<menu::Runtime> ArcadeRuntimes::make(const ArcadeScripts& scripts) {
    // Holding kits by pointer keeps their addresses fixed while the vector grows, so earlier
    // runtimes are undisturbed. The kit is stored before booting, so made() counts it even if boot
    // throws.
    kits_.push_back(std::make_unique<RuntimeKit>());
    add_arcade(*kits_.back(), scripts);
    std::unique_ptr<menu::Runtime> runtime = kits_.back()->runtime();
    runtime->boot();
    return runtime;
}

std::int32_t arcade_calls(menu::Runtime& runtime, const std::string& name) {
    const script::Value v = runtime.vm().lookup("arcade_calls::" + name);
    // A name that yields anything but an integer reads as 0, so a misspelt name looks the same as
    // one never called.
    return v.kind == script::Kind::integer ? v.integer : 0;
}

std::vector<std::string> arcade_shifted(menu::Runtime& runtime) {
    const script::Value v = runtime.vm().lookup("arcade_calls::shifted");
    std::vector<std::string> out;
    if (v.kind != script::Kind::text) return out;
    const std::string text = v.as_string();
    // Cuts at each ";", so "a@b;c@d;" gives "a@b" and "c@d". A tail without its ";" is dropped,
    // and car or course texts must not contain ";" themselves.
    for (std::size_t start = 0; start < text.size();) {
        const std::size_t end = text.find(';', start);
        if (end == std::string::npos) break;
        out.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return out;
}

} // namespace kelv::test
