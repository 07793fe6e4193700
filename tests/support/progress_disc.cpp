/*
 * Builds an in-memory game disc whose menu scripts lead a new player from boot through naming to
 * the career, with small database tables beside them. Scripts are written as listings for a stack
 * machine: Body collects one function's lines, handler and module wrap them, and assemble_adch
 * turns the listing into a file. Each project pairs a listing with a layout, so the widget names
 * in both must agree. Control passes between projects by setting next_menu_project on game and
 * calling finish; the ProgressDisc fields choose targets and switch in failing variants.
 */
#include "tests/support/progress_disc.h"

#include "tests/support/adch_assembler.h"
#include "tests/support/layout_builder.h"
#include "tests/support/spec_files.h"

#include <cstdio>

namespace kelv::test {

namespace {

// One function body of an assembled listing; every global reference takes a slot of its own
// after the parameters.
class Body {
public:
    // Slots from 0 belong to the parameters, so a three-parameter handler gives its first global
    // slot 3. Too low a count would let a global share a parameter's slot.
    explicit Body(int parameters) : slot_(parameters) {}

    Body& op(const std::string& line) {
        text_ += "  " + line + "\n";
        return *this;
    }
    Body& label(const std::string& name) {
        text_ += name + ":\n";
        return *this;
    }
    // A global by its space-separated path from the root, as a reference or its value.
    Body& ref(const std::string& path) { return op("VARIABLE_PUSH main " + path + " " + std::to_string(slot_++)); }
    Body& global(const std::string& path) { return ref(path).op("EVAL"); }
    Body& param(const std::string& name, int slot) { return op("VARIABLE_PUSH " + name + " " + std::to_string(slot)).op("EVAL"); }
    Body& text(const std::string& value) { return op("STRING_CONST \"" + value + "\""); }
    Body& integer(int value) { return op("INT_CONST " + std::to_string(value)); }
    Body& set_game(const std::string& field, const std::string& value) {
        return global("game").op("ATTRIBUTE_PUSH " + field).text(value).op("ASSIGN").op("POP");
    }
    // c.name(the page at the path) with the render context as parameter 0.
    Body& on_page(const std::string& method, const std::string& page) {
        return param("c", 0).op("ATTRIBUTE_PUSH " + method).global(page).op("CALL 1").op("POP");
    }
    // With no arg, next_menu_arg is left as it was, not cleared.
    Body& finish_to(const std::string& project, const std::string& arg = {}) {
        set_game("next_menu_project", project);
        if (!arg.empty()) set_game("next_menu_arg", arg);
        return param("c", 0).op("ATTRIBUTE_PUSH finish").op("CALL 0").op("POP");
    }
    // Adds one to the counter at the path and jumps to `below` while it is less than n.
    Body& count(const std::string& counter, int n, const std::string& below) {
        // With n = 2 the first event jumps to the label and the second falls through; the counter
        // is not reset here, so later events fall through too. The scripts set it to 0 at load,
        // which gives the first addition a number to work on.
        ref(counter).global(counter).integer(1).op("BINARY_OPERATOR +").op("ASSIGN").op("POP");
        return global(counter).integer(n).op("BINARY_OPERATOR <").op("JUMP_NOT_ZERO " + below);
    }
    // Compares the text parameter 0 and jumps to `other` when it differs.
    Body& unless_code(const std::string& code, const std::string& other) {
        return param("code", 0).text(code).op("BINARY_OPERATOR ==").op("JUMP_ZERO " + other);
    }
    Body& returns(int value) { return integer(value).op("POP"); }
    const std::string& str() const { return text_; }

private:
    std::string text_;
    int slot_;
};

std::string function(const std::string& head, const Body& body) { return "FUNCTION_DEFINE " + head + "\n" + body.str() + "end\n"; }
std::string module(const std::string& path, const std::string& content) {
    return "MODULE_DEFINE " + path + " x\n" + content + "SET_STATE 0\n";
}
// A handler of key or activate events: (c, e, w), the event claimed.
std::string handler(const std::string& path, const std::string& name, Body body) {
    // The body is a copy, so the caller's stays unchanged. The closing 1 comes after a trailing
    // "done" label, so the event is claimed on the skipped path as well.
    return module(path, function(name + "(c, e, w)", body.returns(1)));
}

LayoutWidget page(const std::string& name, const std::vector<LayoutWidget>& buttons) {
    LayoutWidget p("RootWindow");
    p.set("name", name);
    for (const auto& b : buttons) p.child(b);
    return p;
}
LayoutWidget button(const std::string& name, double x, double y) {
    LayoutWidget b("Button");
    b.set("name", name).set("geometry", "rect", {std::to_string(x), std::to_string(y), "50", "10"});
    return b;
}
LayoutWidget root(const std::string& name, const std::vector<LayoutWidget>& pages) {
    LayoutWidget r("Project");
    r.set("name", name);
    for (const auto& p : pages) r.child(p);
    return r;
}

// The flow is English, then boot again with ConfirmDialog as its argument, two activations there,
// MovieRoot, and a key press with keysym 65421 that leaves for after_movie. getStartPage yields
// the dialog for that one name and nil for others.
std::string boot_script(const ProgressDisc& d) {
    std::string s;
    s += module("BootRoot", "STATIC_DEFINE answers\n" +
                                function("getStartPage(name)", Body(1)
                                                                   .param("name", 0)
                                                                   .text("ConfirmDialog")
                                                                   .op("BINARY_OPERATOR ==")
                                                                   .op("JUMP_ZERO first")
                                                                   .global("BootRoot ConfirmDialog")
                                                                   .op("POP")
                                                                   .op("JUMP 9999")
                                                                   .label("first")
                                                                   .op("NIL_CONST")
                                                                   .op("POP")));
    Body english(3);
    // Without language_answers the handler still claims the event but does nothing else, so the
    // flow stops at the language page.
    if (d.language_answers) english.finish_to("boot", "ConfirmDialog");
    s += handler("BootRoot LanguageRoot English", "onActivate", english);
    s += handler("BootRoot ConfirmDialog", "onActivate",
                 Body(3).count("BootRoot answers", 2, "done").on_page("startPage", "BootRoot MovieRoot").label("done"));
    s += handler("BootRoot MovieRoot", "onKeyPress",
                 Body(3).param("e", 1).op("ATTRIBUTE_PUSH keysym").op("EVAL").integer(65421).op("BINARY_OPERATOR ==")
                     .op("JUMP_ZERO done").finish_to(d.after_movie).label("done"));
    // Appended after the modules, so that this load-time code finds BootRoot and its counter
    // defined.
    s += Body(0).ref("BootRoot answers").integer(0).op("ASSIGN").op("POP").str();
    return s;
}

std::string arcade_script(const ProgressDisc& d) {
    std::string s = module("ArcadeRoot", "STATIC_DEFINE asked\n");
    // An empty username marks a new player: the first activation just counts, and the second
    // leaves for new_game_project, or calls finish without naming a project when that is empty.
    // With a username the first activation goes straight to career_project.
    Body mode(3);
    mode.global("game").op("ATTRIBUTE_PUSH username").op("EVAL").text("").op("BINARY_OPERATOR ==").op("JUMP_ZERO started");
    mode.count("ArcadeRoot asked", 2, "done");
    if (d.new_game_project.empty()) mode.param("c", 0).op("ATTRIBUTE_PUSH finish").op("CALL 0").op("POP");
    else mode.finish_to(d.new_game_project);
    mode.op("JUMP done").label("started").finish_to(d.career_project).label("done");
    s += handler("ArcadeRoot " + d.title_page + " " + d.mode_button, "onActivate", mode);
    s += Body(0).ref("ArcadeRoot asked").integer(0).op("ASSIGN").op("POP").str();
    return s;
}

// Two activations pass CardRoot, key_enter names the player NEWCOMER whatever letter keys were
// used, and closing_questions activations end the questions. The script then returns to arcade,
// where the name now set leads to the career.
std::string newgame_script(const ProgressDisc& d) {
    std::string s = module("NewGameRoot", "STATIC_DEFINE cards\nSTATIC_DEFINE questions\n");
    s += handler("NewGameRoot CardRoot", "onActivate",
                 Body(3).count("NewGameRoot cards", 2, "done").on_page("startPage", "NewGameRoot NameRoot").label("done"));
    s += handler("NewGameRoot NameRoot key_enter", "onActivate",
                 Body(3).set_game("username", "NEWCOMER").on_page("startPage", "NewGameRoot QuestionRoot"));
    Body close(3);
    close.count("NewGameRoot questions", d.closing_questions, "done");
    // Each step works on the result the one before left on the stack: the manager called with the
    // save mode, its file, then saveNew(0, "Game Data"). The save comes before finish_to, which
    // leaves the project.
    if (d.save_new_game)
        close.global("menu MMemoryCardManager")
            .text("MODE_SAVE_GAME")
            .op("CALL 1")
            .op("ATTRIBUTE_PUSH getFile")
            .op("CALL 0")
            .op("ATTRIBUTE_PUSH saveNew")
            .integer(0)
            .text("Game Data")
            .op("CALL 2")
            .op("POP");
    close.finish_to("arcade").label("done");
    s += handler("NewGameRoot QuestionRoot", "onActivate", close);
    s += Body(0)
             .ref("NewGameRoot cards").integer(0).op("ASSIGN").op("POP")
             .ref("NewGameRoot questions").integer(0).op("ASSIGN").op("POP")
             .str();
    return s;
}

struct Event {
    std::string module;
    std::string code;
};

// The first two halls must stay Beginner and Professional, as career_script takes them by index 0
// and 1 for their own lists. The codes also become rows of the RACE table in files().
const std::vector<std::pair<std::string, std::vector<std::string>>>& halls() {
    static const std::vector<std::pair<std::string, std::vector<std::string>>> h = {
        {"BeginnerHall", {"beg_a00001", "beg_b00001", "beg_empty00001"}},
        {"ProfessionalHall", {"pro_a00001", "pro_champ00301", "pr_vxworld_1000"}},
        {"ExtremeHall", {"ext_a00001"}},
        {"EnduranceHall", {"end_a00001"}},
        {"SpecialHall",
         {"sp_a00001", "sp_b00001", "sp_c00001", "sp_d00001", "sp_e00001", "sp_f00001", "sp_g00001", "sp_h00001"}},
    };
    return h;
}

const std::vector<std::string> kChampionshipRaces = {"pro_champ00301_1", "pro_champ00301_2", "pro_champ00301_3"};

// The fields of d bend the script: missing_functions leaves functions out, wrong_kinds gives
// values of unexpected types, and won_throws makes wonRace throw.
std::string career_script(const ProgressDisc& d) {
    const auto missing = [&d](const std::string& name) {
        for (const auto& m : d.missing_functions)
            if (m == name) return true;
        return false;
    };
    std::string functions;
    if (!missing("isChampionship"))
        functions += function("isChampionship(code)", Body(1).param("code", 0).text("pro_champ00301").op("BINARY_OPERATOR ==").op("POP"));
    if (!missing("extractSubRaceCode")) {
        Body subs(1);
        // The usual answer is an array: empty for beg_empty00001, the three races for
        // pro_champ00301, and otherwise one element, the code itself. With wrong_kinds it is the
        // integer 7.
        if (d.wrong_kinds) {
            subs.integer(7).op("POP");
        } else {
            subs.unless_code("beg_empty00001", "races").op("ARRAY_PUSH 0").op("POP").op("JUMP 9999").label("races");
            subs.unless_code("pro_champ00301", "single");
            for (const auto& r : kChampionshipRaces) subs.text(r);
            // The 3 must match the size of kChampionshipRaces, whose texts were pushed just
            // before.
            subs.op("ARRAY_PUSH 3").op("POP").op("JUMP 9999").label("single").param("code", 0).op("ARRAY_PUSH 1").op("POP");
        }
        functions += function("extractSubRaceCode(code)", subs);
    }
    if (!missing("wonRace")) {
        Body won(1);
        if (d.won_throws) won.text("the career broke").op("THROW");
        // The unit in a local (slot 9): objects are not true as conditions.
        won.op("LOCAL_DEFINE u 9").op("VARIABLE_PUSH u 9");
        // The reference to u is already on the stack and waits there for ASSIGN while
        // getUnit(code) is called. A nil unit then answers 0; otherwise the answer is whether its
        // result equals the text "1".
        won.global("game").op("ATTRIBUTE_PUSH race_record").op("EVAL");
        won.op("ATTRIBUTE_PUSH getUnit");
        won.param("code", 0).op("CALL 1").op("ASSIGN").op("POP");
        won.param("u", 9).op("NIL_CONST").op("BINARY_OPERATOR ==").op("JUMP_NOT_ZERO none");
        won.param("u", 9).op("ATTRIBUTE_PUSH result").op("EVAL").text("1").op("BINARY_OPERATOR ==").op("POP");
        won.op("JUMP 9999").label("none").integer(0).op("POP");
        functions += function("wonRace(code)", won);
    }
    if (!missing("getRaceEventRecordStatistics"))
        functions += function("getRaceEventRecordStatistics()",
                              Body(0).global("game").op("ATTRIBUTE_PUSH getTotalRankCount").integer(1).op("CALL 1")
                                  .integer(20).op("BINARY_OPERATOR *").op("ARRAY_PUSH 1").op("POP"));
    std::string s = module("VXmodeProject", functions);

    // Each event a module holding its code; the lists at load time.
    std::string data = "STATIC_DEFINE BeginnerHallEvents\nSTATIC_DEFINE ProfessionalHallEvents\nSTATIC_DEFINE AllEvents\n";
    s += module("VXmodeProject EventData", data);
    Body load(0);
    // Numbering runs on across the halls, so Event3 is ProfessionalHall's first, pro_a00001. The
    // assignments gather in load, which is appended at the end, after the modules they name.
    int n = 0;
    std::vector<std::vector<std::string>> lists;
    for (const auto& [hall, codes] : halls()) {
        std::vector<std::string> modules;
        for (const auto& code : codes) {
            const std::string name = "Event" + std::to_string(n++);
            s += module("VXmodeProject EventData " + name, "STATIC_DEFINE race_code\n");
            load.ref("VXmodeProject EventData " + name + " race_code").text(code).op("ASSIGN").op("POP");
            modules.push_back(name);
        }
        lists.push_back(modules);
    }
    // The hall's name comes first and counts as an element: BeginnerHall with its three events
    // makes an array of four.
    const auto push_list = [&](std::size_t i) {
        load.text(halls()[i].first);
        for (const auto& m : lists[i]) load.global("VXmodeProject EventData " + m);
        load.op("ARRAY_PUSH " + std::to_string(lists[i].size() + 1));
    };
    // Three kinds of wrong value: a text in place of a list, an array whose items are no events,
    // and a number.
    if (d.wrong_kinds) {
        load.ref("VXmodeProject EventData BeginnerHallEvents").text("not a list").op("ASSIGN").op("POP");
        load.ref("VXmodeProject EventData ProfessionalHallEvents").text("x").integer(3).op("ARRAY_PUSH 2").op("ASSIGN").op("POP");
        load.ref("VXmodeProject EventData AllEvents").integer(5).op("ASSIGN").op("POP");
    } else {
        load.ref("VXmodeProject EventData BeginnerHallEvents");
        push_list(0);
        load.op("ASSIGN").op("POP");
        load.ref("VXmodeProject EventData ProfessionalHallEvents");
        push_list(1);
        load.op("ASSIGN").op("POP");
        load.ref("VXmodeProject EventData AllEvents");
        for (std::size_t i = 0; i < lists.size(); ++i) push_list(i);
        // Two odd elements close the list, a text and an empty array, so five halls make
        // ARRAY_PUSH 7. Code that walks AllEvents has to cope with elements that are no hall.
        load.text("not a list").op("ARRAY_PUSH 0").op("ARRAY_PUSH " + std::to_string(lists.size() + 2));
        load.op("ASSIGN").op("POP");
    }

    // The map, and the present while a race has been won.
    s += module("VXmodeProject", function("getStartPage(name)", Body(1)
                                                                      .global("game")
                                                                      .op("ATTRIBUTE_PUSH getTotalRankCount")
                                                                      .integer(1)
                                                                      .op("CALL 1")
                                                                      .op("JUMP_ZERO map")
                                                                      .global("VXmodeProject PresentRoot")
                                                                      .op("POP")
                                                                      .op("JUMP 9999")
                                                                      .label("map")
                                                                      .op("NIL_CONST")
                                                                      .op("POP")));
    // PresentRoot is the start page once getTotalRankCount(1) is not zero. Taking the present adds
    // present_car and course_a and leads over ConfirmDialog to the map page; without
    // present_answers the event is claimed and nothing follows.
    Body present(3);
    if (d.present_answers) {
        present.global("game").op("ATTRIBUTE_PUSH garage").op("EVAL").op("ATTRIBUTE_PUSH addNewCar").text("present_car")
            .integer(0).op("CALL 2").op("POP");
        present.global("game").op("ATTRIBUTE_PUSH setCourseAvailable").text("course_a").op("CALL 1").op("POP");
        present.on_page("startPage", "VXmodeProject ConfirmDialog");
    }
    s += handler("VXmodeProject PresentRoot", "onActivate", present);
    s += handler("VXmodeProject ConfirmDialog", "onActivate", Body(3).on_page("startPage", "VXmodeProject " + d.map_page));
    s += load.str();
    return s;
}

// Times are in milliseconds, split into a minute byte, a second byte and a little-endian 16-bit
// remainder: 83,456 becomes 1, 23 and 456, the last stored as 0xC8 0x01. Bronze seconds land at
// 0x7B, the last of the 124 bytes, so the row cannot be shorter.
DbBytes race_row(std::uint32_t gold, std::uint32_t silver, std::uint32_t bronze) {
    DbBytes row(124, 0);
    const auto put = [&row](std::size_t minutes, std::size_t ms, std::uint32_t time) {
        row[minutes] = static_cast<std::uint8_t>(time / 60'000);
        row[minutes + 1] = static_cast<std::uint8_t>(time / 1'000 % 60);
        row[ms] = static_cast<std::uint8_t>(time % 1'000);
        row[ms + 1] = static_cast<std::uint8_t>(time % 1'000 >> 8);
    };
    put(0x76, 0x1A, gold);
    put(0x78, 0x1C, silver);
    put(0x7A, 0x1E, bronze);
    return row;
}

} // namespace

std::map<std::string, std::vector<std::uint8_t>> ProgressDisc::files() const {
    std::map<std::string, std::vector<std::uint8_t>> f;
    const auto text = [](const std::string& s) { return std::vector<std::uint8_t>(s.begin(), s.end()); };
    // The layout and the assembled script share one path and differ in extension; the assembler is
    // given the same path.
    const auto project = [&](const std::string& name, const LayoutWidget& layout, const std::string& listing) {
        const std::string module_path = "projects/" + name + "/" + name;
        f[module_path + ".mproject"] = text(layout.text());
        f[module_path + ".adc"] = text(assemble_adch(listing, module_path));
    };
    f["projects/VX4Application.adc"] = text(assemble_adch("MODULE_DEFINE menu x\nSTRING_CONST \"menu\"\nREQUIRE\nSET_STATE 0\n"));
    std::vector<LayoutWidget> boot_pages = {page("ConfirmDialog", {button("Yes", 0, 0), button("No", 100, 0)}),
                                            page("MovieRoot", {button("Skip", 0, 0)})};
    // The language page goes in front of the others. The script defines its handler whether or not
    // the page exists.
    if (ask_language) boot_pages.insert(boot_pages.begin(), page("LanguageRoot", {button("English", 0, 0)}));
    project("boot", root("BootRoot", boot_pages), boot_script(*this));
    project("arcade", root("ArcadeRoot", {page(title_page, {button("Arcade", 0, 0), button(mode_button, 0, 20)})}),
            arcade_script(*this));
    project("newgame",
            root("NewGameRoot", {page("CardRoot", {button("Yes", 0, 0), button("No", 100, 0)}),
                                 page("NameRoot", {button("key_a", 0, 0), button("key_b", 100, 0), button("key_c", 200, 0),
                                                   button("key_d", 300, 0), button("key_enter", 400, 0)}),
                                 page("QuestionRoot", {button("Ok", 0, 0)})}),
            newgame_script(*this));
    project("vxmode",
            root("VXmodeProject", {page(map_page, {button("Map", 0, 0)}), page("PresentRoot", {button("Take", 0, 0)}),
                                   page("ConfirmDialog", {button("Ok", 0, 0)})}),
            career_script(*this));

    // present_car has to be listed, as PresentRoot hands it to addNewCar by name. Ids follow the
    // order from 1, so it gets 8, and the same id joins label and row.
    const std::vector<std::string> cars = {"panda_super_ie_90", "impreza_wrx_sti_02", "rx8_03",     "nsx_r_02",
                                           "ford_gt_05",        "r390_race_98",       "r34_gtr_v2_nur_02", "present_car"};
    std::vector<std::pair<std::string, std::uint32_t>> car_labels;
    std::vector<DbRow> car_rows;
    std::uint32_t id = 1;
    for (const auto& c : cars) {
        car_labels.emplace_back(c, id);
        car_rows.push_back({id++, DbBytes(21, 0)});
    }
    f["specdb/DB/GENERIC_CAR.idi"] = label_list(car_labels);
    f["specdb/DB/GENERIC_CAR.dbt"] = plain_table(21, car_rows);

    std::vector<std::pair<std::string, DbBytes>> races;
    // Codes are the prefix and a four-digit number, such as l0b0001. Among these tests l0s0001
    // alone has zero times.
    const auto tests = [&](const std::string& prefix, int last) {
        char code[32];
        for (int n = 1; n <= last; ++n) {
            std::snprintf(code, sizeof code, "%s%04d", prefix.c_str(), n);
            races.emplace_back(code, prefix == "l0s" && n == 1 ? race_row(0, 0, 0) : race_row(kGold, kSilver, kBronze));
        }
    };
    for (const char* prefix : {"l0b", "l0a", "lib", "l0s"}) tests(prefix, 16);
    tests("lia", 8);
    // Hall events and championship races take zero times: 16 and 3 rows after the 72 tests, so the
    // ids run from 100 to 190.
    for (const auto& [hall, codes] : halls())
        for (const auto& code : codes) races.emplace_back(code, race_row(0, 0, 0));
    for (const auto& r : kChampionshipRaces) races.emplace_back(r, race_row(0, 0, 0));
    std::vector<std::pair<std::string, std::uint32_t>> race_labels;
    std::vector<DbRow> race_rows;
    id = 100;
    for (auto& [label, row] : races) {
        // Label and row take the same id before it is raised, which keeps them matched. The row is
        // moved out, so races is not to be read again.
        race_labels.emplace_back(label, id);
        race_rows.push_back({id++, std::move(row)});
    }
    f["specdb/DB/RACE.idi"] = label_list(race_labels);
    // Rows are brought to the table's width here; a race_row_size below 124 would cut off the
    // bronze time.
    for (auto& row : race_rows) row.bytes.resize(race_row_size, 0);
    f["specdb/DB/RACE.dbt"] = plain_table(race_row_size, race_rows);
    f["specdb/DB/COURSE.idi"] = label_list({{"course_a", 1}, {"course_b", 2}});
    return f;
}

} // namespace kelv::test
