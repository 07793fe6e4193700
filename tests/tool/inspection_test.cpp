// The inspection commands of the built kelvtool on synthetic discs: scripts, menus, the
// database, models and roads, checked against whole listings.

#include "engine/gs/gs_memory.h"
#include "engine/vfs/vfs.h"
#include "game/db/spec_db.h"
#include "game/disc/disc.h"
#include "tests/support/adch_assembler.h"
#include "tests/support/course_files.h"
#include "tests/support/font_files.h"
#include "tests/support/gpb_builder.h"
#include "tests/support/layout_builder.h"
#include "tests/support/mdls_builder.h"
#include "tests/support/menu_runtime_kit.h"
#include "tests/support/program_memory.h"
#include "tests/support/spec_files.h"
#include "tests/support/tex1_builder.h"
#include "tests/support/text_table_builder.h"
#include "tests/support/game_disc.h"
#include "tests/support/game_volume.h"
#include "tests/support/temp_dir.h"
#include "tests/tool/tool_run.h"
#include "tool/cmd_save.h"
#include "tool/disc_access.h"
#include "tool/field_run.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using kelv::test::assemble_adch;
using kelv::test::errors;
using kelv::test::GameFile;
using kelv::test::run_tool;
using kelv::test::TempDir;
using kelv::test::ToolRun;

// Four top instructions and a function body of two.
const char* const kFunctionScript = R"(INT_CONST 1
POP
FUNCTION_DEFINE f(a)
  INT_CONST 2
  POP
end
NOP
)";

// Dropping the last 8 bytes leaves a script whose version can still be told but whose names are
// incomplete. Both forms of the adc command answer it with "name past the end". The assembled
// script must be at least 8 bytes long, or the size subtraction would wrap.
std::string cut_script() {
    std::string bytes = assemble_adch("STRING_CONST \"a longer text\"\nPOP\n");
    bytes.resize(bytes.size() - 8);
    return bytes;
}

// Each file stands for one way the survey can sort an entry: two readable scripts, one of version
// 4, one cut short, one that is plain text and one whose suffix is not .adc. A new .adc file here
// changes the totals in the survey test.
std::vector<GameFile> inspection_files() {
    return {
        {"scripts/a.adc", assemble_adch(kFunctionScript), true},
        {"scripts/old.adc", assemble_adch("NOP\n", "main", "004"), false},
        {"scripts/b.adc", assemble_adch("STRING_CONST \"x\"\nPRINT 1\n"), false},
        {"scripts/cut.adc", cut_script(), false},
        {"scripts/plain.adc", "plain text, not a script", false},
        {"scripts/b.adc.txt", assemble_adch("NOP\nNOP\n"), false},
    };
}

// Goes by iterators and not by a C string, so zero bytes inside binary files are kept.
std::string text_of(const std::vector<std::uint8_t>& bytes) { return {bytes.begin(), bytes.end()}; }

// An 8 x 4 CT32 texture set.
std::string picture_set() {
    kelv::test::Tex1Builder b;
    kelv::test::Tex0Fields f;
    f.psm = torv::kPsmCt32;
    // Width and height are stored as powers of two: 3 gives 2^3 = 8 and 2 gives 2^2 = 4. They must
    // agree with the 8 and 4 passed to the buffer below.
    f.tw = 3;
    f.th = 2;
    b.texture(f);
    // CT32 takes four bytes a texel, so 8 x 4 texels need 128 bytes.
    std::vector<std::uint8_t> texels(8 * 4 * 4, 0x40);
    b.buffer(0, 1, torv::kPsmCt32, 8, 4, texels);
    return text_of(b.build());
}

// Two fonts: three codes of which two have a glyph (a y offset alone is none), and two codes
// of which one has.
std::string menu_fonts() {
    kelv::test::Ft01V1Font small;
    small.name = "menu_16";
    // The codes 0x41 to 0x43 make three, which matches the three glyph records. The survey prints
    // the range in hexadecimal, as (41..43).
    small.first = 0x41;
    small.last = 0x43;
    small.glyphs.resize(3);
    small.glyphs[0].bytes[0] = 1;
    // This is the record with just a y offset. It is why the survey counts 2 glyphs for menu_16
    // and not 3.
    small.glyphs[1].bytes[1] = 5;
    small.glyphs[2].bytes[4] = 7;
    // The first two numbers are powers of two: 4 and 3 appear in the survey as picture 16x8, and 5
    // and 4 in the larger font as 32x16.
    small.texture = kelv::test::font_texture(4, 3, 1, [](int, std::uint32_t, std::uint32_t) { return 0x80FFFFFFu; });
    kelv::test::Ft01V1Font large;
    large.name = "menu_24";
    large.first = 0x20;
    large.last = 0x21;
    large.metrics[1] = 24;
    // One record for a range of two codes, so code 0x21 has no record at all. The survey still
    // prints the whole range, (20..21), with 1 glyph.
    large.glyphs.resize(1);
    large.glyphs[0].bytes[2] = 3;
    large.texture = kelv::test::font_texture(5, 4, 1, [](int, std::uint32_t, std::uint32_t) { return 0x80FFFFFFu; });
    return text_of(kelv::test::ft01_v1_file({small, large}).bytes);
}

// The name is an ordinary property of the widget, set like any other. The reports print it after
// the class, as in "Button ok", and focus paths are built from such names.
kelv::test::LayoutWidget named(const std::string& class_name, const std::string& name) {
    kelv::test::LayoutWidget widget(class_name);
    widget.set("name", name);
    return widget;
}

// Page "main": a button with a picture and a key that has a text, a text widget with a key
// that has none and a face widget (a property, not a child) whose picture is missing, and
// two levels below it; page "second": three buttons whose pictures are missing.
std::string shop_layout() {
    // The counts in the menu tests come from this tree. The ten widgets are main, ok, title, face,
    // deep, deeper, second, b2, b3 and b4; the root is not counted. Five of them name a picture
    // and two have a key.
    kelv::test::LayoutWidget ok = named("Button", "ok");
    // The four rectangle values are x, y, width and height, and the tree prints them as "10,20
    // 100x30.5". The fraction shows that sizes are not cut to whole numbers.
    ok.set("geometry", "rect", {"10", "20", "100", "30.5"}).set("image_path", "pic_a").set("key", "OK_KEY");
    kelv::test::LayoutWidget face("Face");
    face.set("image_path", "nope1");
    kelv::test::LayoutWidget deep = named("Label", "deep");
    deep.child(named("Label", "deeper"));
    kelv::test::LayoutWidget title = named("Text", "title");
    // The face goes in with widget() and the label with child(). The survey counts both, but the
    // tree listing prints children and leaves the face out, even though its missing picture is
    // reported.
    title.set("key", "MISSING_KEY").set("text", "Hello").set("font", "menu_16").widget("face", face).child(deep);
    kelv::test::LayoutWidget main = named("Page", "main");
    main.child(ok).child(title);
    kelv::test::LayoutWidget second = named("Page", "second");
    for (const char* name : {"b2", "b3", "b4"}) {
        kelv::test::LayoutWidget button = named("Button", name);
        // The second character of the button's name is its digit, so b2 asks for nope2, b3 for
        // nope3 and b4 for nope4. Distinct names give one "no picture" line for each button.
        button.set("image_path", std::string("nope") + name[1]);
        second.child(button);
    }
    kelv::test::LayoutWidget root = named("Project", "ShopRoot");
    root.child(main).child(second);
    return root.text();
}

// Good entries sit next to near misses: a font under another suffix, text under the font suffix, a
// layout that stops before its closing brace and a project folder without a layout. The text and
// picture files of shop lie under US, the language shown in the listings. The nolang project has
// no such folder and is still listed.
std::vector<GameFile> menu_files() {
    std::string cut_font = menu_fonts();
    // Forty bytes are too few for the font's header to pass, so the survey reports "bad header"
    // for this file and goes on with the others.
    cut_font.resize(40);
    kelv::test::LayoutWidget nolang = named("Project", "NoLang");
    nolang.child(named("Page", "p"));
    return {
        {"font/menu.fnt", menu_fonts(), true},
        {"font/notes.fnt", "plain notes, not a font", false},
        {"font/menu.bin", menu_fonts(), false},
        {"font/cut.fnt", cut_font, false},
        {"projects/shop/shop.mproject", shop_layout(), false},
        {"projects/shop/US/rtext.rt2", text_of(kelv::test::text_table({{"ShopRoot::main", {{"OK_KEY", "Okay"}}}})),
         false},
        {"projects/shop/US/main.gpb", text_of(kelv::test::gpb_pack({{"pic_a", picture_set()}}, 2)), false},
        {"projects/broken/broken.mproject", "Project { name string { \"x\" } ", false},
        {"projects/nolang/nolang.mproject", nolang.text(), false},
        {"projects/notaproject/readme.txt", "no layout here", false},
    };
}

// A key handler of a button that ends the project.
std::string finishing_script(const std::string& path) {
    // The path is a list of names parted by spaces, root first, which becomes the module the
    // handler is defined in. It must match the layout's names: "EndRoot End Go" is the button Go
    // on page End under EndRoot. The handler fetches finish from its first argument c and calls it
    // without arguments.
    return assemble_adch("MODULE_DEFINE " + path +
                             " x\nFUNCTION_DEFINE onKeyPress(c, e, w)\n  VARIABLE_PUSH c 0\n  EVAL\n"
                             "  ATTRIBUTE_PUSH finish\n  CALL 0\n  POP\n  NIL_CONST\n  POP\nend\nSET_STATE 0\n",
                         "script");
}

// A card page's handler: plays a sound whose arguments are the answers of a save game
// manager's file to `isExist`, `saveNew` and `save`, so that the tool's report shows them.
std::string card_page_script() {
    // Leaves one value on the stack: the file that getFile returns for a manager made with the
    // mode name and 0. The text is spliced in three times below, so each of the three questions is
    // put to a file fetched anew.
    const std::string file = "  VARIABLE_PUSH main MMemoryCardManager 3\n  EVAL\n  STRING_CONST \"MODE_SAVE_GAME\"\n"
                             "  INT_CONST 0\n  CALL 2\n  ATTRIBUTE_PUSH getFile\n  EVAL\n  CALL 0\n";
    // The arguments 0 and "Game Data" followed by the call itself. saveNew and save share it, so
    // their answers can be compared directly.
    const std::string save_args = "  INT_CONST 0\n  STRING_CONST \"Game Data\"\n  CALL 2\n";
    // The sound's play function is pushed first and the three answers are then left on the stack
    // above it, which is why the closing CALL takes 3. Each piece between must leave exactly one
    // value, or play would get the wrong arguments. The report then reads sound.play(1,
    // NO_OPERATION, NO_OPERATION).
    return assemble_adch("STRING_CONST \"menu\"\nREQUIRE\nMODULE_DEFINE CardRoot Card Go x\nFUNCTION_DEFINE onKeyPress(c, e, w)\n"
                         "  VARIABLE_PUSH main MSound 4\n  EVAL\n  CALL 0\n  ATTRIBUTE_PUSH play\n  EVAL\n" +
                             file + "  ATTRIBUTE_PUSH isExist\n  EVAL\n  CALL 0\n" + file +
                             "  ATTRIBUTE_PUSH saveNew\n  EVAL\n" + save_args + file + "  ATTRIBUTE_PUSH save\n  EVAL\n" +
                             save_args + "  CALL 3\n  POP\n  NIL_CONST\n  POP\nend\nSET_STATE 0\n",
                         "script");
}

// The project folder, the layout's file name and the script's name go together, as in
// projects/ender/ender.mproject and ender.adc. The boot and cursor projects have no script on
// purpose: the stubs step lists their two unmet requires.
std::vector<GameFile> runtime_files() {
    using kelv::test::layout_button;
    using kelv::test::layout_root;
    kelv::test::LayoutWidget cursor = named("RootWindow", "Cursor");
    kelv::test::LayoutWidget hidden = named("Text", "hidden");
    // An invisible widget: the expected tree in the run test goes from Button B straight to Text
    // label, without a line for this one.
    hidden.set("visible", 0.0).set("text", "unseen");
    kelv::test::LayoutWidget label = named("Text", "label");
    // Half opacity, a text and a key that no table on this disc answers. The tree prints all
    // three, as opacity 0.50 text="Hi" key="K".
    label.set("geometry", "rect", {"5", "80", "50", "10"}).set("opacity", 0.5).set("text", "Hi").set("key", "K");
    kelv::test::LayoutWidget window = named("Window", "W");
    // A stands above B and comes first, so it has the focus at the start. One press of up from A
    // lands on B, which the run test relies on.
    window.child(layout_button("A", 10, 10, 40, 20)).child(layout_button("B", 10, 40, 40, 20)).child(hidden).child(label);
    kelv::test::LayoutWidget main = named("RootWindow", "Main");
    main.child(window);
    kelv::test::LayoutWidget end_page = named("RootWindow", "End");
    end_page.child(layout_button("Go", 10, 10, 40, 20));
    kelv::test::LayoutWidget card_page = named("RootWindow", "Card");
    card_page.child(layout_button("Go", 10, 10, 40, 20));
    return {
        {"projects/VX4Application.adc",
         assemble_adch("VARIABLE_PUSH main StartProject 0\nSTRING_CONST \"boot\"\nASSIGN\nPOP\n", "app"), false},
        {"projects/cursor/cursor.mproject", layout_root("CursorRoot", {cursor}).text(), false},
        {"projects/boot/boot.mproject", layout_root("BootRoot", {main}).text(), false},
        {"projects/ender/ender.mproject", layout_root("EndRoot", {end_page}).text(), false},
        {"projects/ender/ender.adc", finishing_script("EndRoot End Go"), false},
        {"projects/cards/cards.mproject", layout_root("CardRoot", {card_page}).text(), false},
        {"projects/cards/cards.adc", card_page_script(), false},
    };
}

// A program whose memory holds the four name lists.
std::string named_program() {
    // The same base address goes to the memory here and to the program file below, so change both
    // together.
    kelv::test::ProgramMemory memory(0x100000);
    // The lists lie in memory in the reverse of the order in which menu-names prints them, so the
    // printed order does not come from their place in the program.
    memory.list({{0, "NORMAL"}, {1, "TUNING"}, {2, "CONCEPT"}, {3, "RACING"}});
    memory.list({{0, "JP"}, {1, "US"}, {3, "FR"}, {4, "DE"}});
    // Entries 0 and 1 are the same as in the makers' list, so the first two names do not tell
    // these lists apart. The numbers then jump to 100, which shows that entries carry their own
    // number and are not counted off.
    memory.list({{0, "renault"}, {1, "zentova"}, {100, "hks"}, {101, "trial"}});
    memory.list(kelv::test::sample_makers());
    return kelv::test::program_file(0x100000, text_of(memory.bytes()));
}

// Two cars, two courses, a table of three 3-byte rows of which two have labels, and a
// string pool.
std::vector<GameFile> database_files() {
    kelv::test::FileTree tree;
    // The car with the higher number is given first, yet the cars listing starts with number 10.
    // The listing also shows bravo_gt_01 as bravo_gt and alpha_s_02 as alpha_s, without the number
    // at the end. The last figure is the count of paints, and 3 + 1 gives the 4 rows of the
    // variation table.
    kelv::test::add_car_tables(tree, "specdb/DB/",
                               {{"car_b", 20, "Bravo GT", "bravo_gt_01", 200, 3},
                                {"car_a", 10, "Alpha", "alpha_s_02", 100, 1}});
    // Row numbers have gaps and row 9 is left without a label, so a listing has to print a blank
    // there. The bytes include 0xFF and 0 to check the two-digit hexadecimal output. The last
    // argument shows up as "flags 20", also hexadecimal.
    tree.add("specdb/DB/ZZ_PARTS.dbt", kelv::test::plain_table(3, {{5, {1, 2, 3}}, {9, {0xA, 0xB, 0xC}}, {12, {0xFF, 0, 0x10}}}, 0x20));
    tree.add("specdb/DB/ZZ_PARTS.idi", kelv::test::label_list({{"p_five", 5}, {"p_twelve", 12}}));
    // Given with number 7 before number 3; the courses listing prints 3 first.
    tree.add("specdb/DB/COURSE.idi", kelv::test::label_list({{"second_ring", 7}, {"first_ring", 3}}));
    tree.add("specdb/DB/NAMES.sdb", kelv::test::string_pool({"zero", "one", "two", "three"}));
    std::vector<GameFile> files;
    for (const auto& [path, bytes] : tree.files()) files.push_back({path, text_of(bytes), false});
    return files;
}

// The phrase is 38 characters long. The pack listing shows that size next to the packed one, and
// extraction must give back this text and not the packed bytes.
const std::string kPackedText = "hello packed world, hello packed world";

std::vector<GameFile> pack_files() {
    kelv::test::GpbLayout layout;
    // A valid pack is built first, and the layout tells where its table of entries begins and how
    // long a row is, so the damage below needs no fixed offsets.
    std::vector<std::uint8_t> outside = kelv::test::gpb_pack({{"one", "1234"}, {"two", "5678"}}, 2, &layout);
    // One row past the start of the table is the second entry, "two". Its word at offset 4 becomes
    // 0x10000, which the reader rejects as "entry outside the file" while the first entry stays
    // intact.
    kelv::test::poke32(outside, layout.table_at + layout.row_size + 4, 0x10000);
    // In "\x01Z" the escape ends before Z, since Z is no hexadecimal digit, so the entry is the
    // two bytes 0x01 and 'Z'. In escape.gpb a harmless entry comes before the one with the bad
    // name, which lets the failure test see whether anything was written before the refusal.
    return {
        {"menus/good.gpb",
         text_of(kelv::test::gpb_pack(
             {{"a.bin", "ABCDEFG"}, {"ab", "\x01Z"}, {"sub/c.txt", kelv::test::packed_file(kPackedText)}}, 2)),
         true},
        {"menus/outside.gpb", text_of(outside), false},
        {"menus/plain.bin", "not a pack of pictures", false},
        {"menus/escape.gpb", text_of(kelv::test::gpb_pack({{"fine", "ok"}, {"../evil", "bad"}}, 1)), false},
    };
}

// "run/main" requires "run/helper" and a module that is not on the disc, defines a module
// with a function and a class, asks the host for a name it lacks and prints.
std::vector<GameFile> run_files() {
    // The top level runs 21 instructions: 4 for the requires, 5 for the definitions with their
    // SET_STATE ends, 5 for each of the two calls and 2 for the print. The empty body of f is not
    // among them, as nothing calls it.
    const std::string main = "STRING_CONST \"/run/helper\"\nREQUIRE\n"
                             "STRING_CONST \"/run/absent\"\nREQUIRE\n"
                             "MODULE_DEFINE Outer x\n"
                             "FUNCTION_DEFINE f()\nend\n"
                             "CLASS_DEFINE Inner\nSET_STATE 0\n"
                             "SET_STATE 0\n"
                             "VARIABLE_PUSH host ask 0\nEVAL\nINT_CONST 1\nCALL 1\nPOP\n"
                             "VARIABLE_PUSH host ask 0\nEVAL\nINT_CONST 2\nCALL 1\nPOP\n"
                             "STRING_CONST \"hello\\n\"\nPRINT 1\n";
    // Adds 6 instructions, which makes the 27 the run test expects. Its text has no line break at
    // the end, so the next print continues on the same line of output.
    const std::string helper = "VARIABLE_PUSH other thing 0\nEVAL\nCALL 0\nPOP\nSTRING_CONST \"from helper\"\nPRINT 1\n";
    // loop.adc jumps to itself for ever and shows that the tool stops such a script. old.adc is of
    // version 4 and appears in neither count of the run survey.
    return {
        {"run/main.adc", assemble_adch(main), false},
        {"run/helper.adc", assemble_adch(helper), true},
        {"run/loop.adc", assemble_adch("top:\nJUMP top\n"), false},
        {"run/old.adc", assemble_adch("NOP\n", "main", "004"), false},
    };
}

// A model set of one model whose draw program is given, one material and no shapes.
std::string model_set(const std::vector<std::uint8_t>& program) {
    // The program bytes are the part that varies: {0} builds, and {95, 0} fails because 95 is not
    // a known draw command. With no shapes, the surveys have no meshes or triangles to count.
    kelv::test::MdlsSet set;
    set.materials({1.0f});
    set.models({program});
    return text_of(set.finish());
}

std::string padded(std::string bytes) {
    // Rounds up to a multiple of 16: 17 becomes 32, 16 stays 16 and an empty string stays empty.
    // It puts the second set of pair.bin on a 16-byte boundary, at 0x110 in the listing.
    bytes.resize((bytes.size() + 15) / 16 * 16, '\0');
    return bytes;
}

// models/pair.bin: a set that builds, then one whose program holds an unknown command.
std::vector<GameFile> model_files() {
    // Four sets in three files, two of which build: the first in pair.bin and the one in w.bin.
    // none.bin holds no set and is not counted as a file in the survey.
    return {
        {"models/pair.bin", padded(model_set({0})) + model_set({95, 0}), false},
        {"models/none.bin", "no model sets in here", false},
        {"wheel/w.bin", model_set({0}), true},
        {"other/bad.bin", model_set({95, 0}), false},
    };
}

// A 2 x 2 road of 8-unit squares with clusters one level deep, three grid places of which
// one lies on the road, a pit place and two wall vertices with three distinct tag bytes.
kelv::test::Rnw4 survey_road() {
    // Two by two squares give 3 x 3 = 9 vertices and, at two triangles a square, 8 triangles. The
    // road is 16 units along each side.
    kelv::test::Rnw4 road = kelv::test::flat_road(2, 2, 8.0f);
    kelv::test::face_up(road);
    kelv::test::add_clusters(road, 1);
    road.triangles[0].surface = 2;
    // 0x81 sets bits 0 and 7, and triangle 3 below sets bit 0 once more, so the survey tallies
    // "0:2 7:1". The surface set above gives "0:7 2:1": seven triangles of kind 0 and one of kind
    // 2.
    road.triangles[0].flags = 0x81;
    road.triangles[3].flags = 0x01;
    // The second place differs from the first just in its second number, 5 in place of 0, and does
    // not count as on the road. The third is at 100, far beyond the 16 units the road covers.
    road.places = {{4, 0, 4, 0}, {4, 5, 4, 0}, {100, 0, 100, 0}};
    road.second_places = {{8, 0, 8, 0}};
    kelv::test::Rnw4::Wall first;
    first.kept0 = 1;
    first.kept1 = 2;
    kelv::test::Rnw4::Wall second;
    second.x = 16;
    // The 2 repeats a tag of the first wall. The four tag bytes 1, 2, 2 and 3 therefore make three
    // distinct ones, so the survey must not simply count them.
    second.kept0 = 2;
    second.kept1 = 3;
    road.walls = {first, second};
    return road;
}

// Wraps road bytes, whole or damaged, in a course file together with a model set that has had
// nothing added. The road goes in under number 55, where runway-survey finds it.
std::string course_with(const kelv::test::CourseBytes& road) {
    kelv::test::MdlsSet set;
    return text_of(kelv::test::course_file({{1, set.finish()}, {55, road}}, 64));
}

std::vector<GameFile> course_files() {
    kelv::test::CourseBytes cut = survey_road().bytes();
    // The cut is made to the road before it is wrapped, so b.crs is still a course file and the
    // failure is the road's own: "not an RNW4 road".
    cut.resize(100);
    // other/c.crs holds the same road as a.crs but lies outside crs/. The survey without a folder
    // argument does not list it, which shows where it looks by default.
    return {
        {"crs/a.crs", course_with(survey_road().bytes()), false},
        {"crs/b.crs", course_with(cut), true},
        {"crs/notes.txt", "not a course", false},
        {"other/c.crs", course_with(survey_road().bytes()), false},
    };
}

// No file has the version the tool reads. Two of one foreign version and one of another let the
// test check both the counts and their order.
std::vector<GameFile> other_version_files() {
    return {
        {"one.adc", assemble_adch("NOP\n", "main", "006"), false},
        {"two.adc", assemble_adch("NOP\n", "main", "004"), false},
        {"three.adc", assemble_adch("NOP\nNOP\n", "main", "006"), true},
    };
}

// Builds the disc images once and lets the tests share them, since GoogleTest makes a new fixture
// object for each test but calls the suite functions once. The tests hand the images to the tool
// as input, so they do not depend on the order they run in. A test that needs another disc makes
// its own, as the two plain TESTs do.
class Inspection : public ::testing::Test {
protected:
    // A disc image of those files in the suite's folder; its path, kept for the whole suite.
    static std::string* disc_from(const char* name, const std::vector<GameFile>& files) {
        // Needs dir_ to be set already. The string is allocated for the suite and given back in
        // TearDownTestSuite, so a new disc needs a member, a definition, a line in the set-up and
        // a delete.
        return new std::string(kelv::test::make_game_iso(*dir_ / name, kelv::test::full_disc(files)).string());
    }
    static void SetUpTestSuite() {
        // Must come first: the images below are written into this folder.
        dir_ = new TempDir;
        iso_ = disc_from("disc.iso", inspection_files());
        menus_ = disc_from("menus.iso", menu_files());
        runtime_ = disc_from("runtime.iso", runtime_files());
        packs_ = disc_from("packs.iso", pack_files());
        runs_ = disc_from("runs.iso", run_files());
        models_ = disc_from("models.iso", model_files());
        courses_ = disc_from("courses.iso", course_files());
        // Built by hand and not by disc_from, because the program with the name lists has to be
        // put into the disc's description before the image is made.
        kelv::test::GameDiscSpec database = kelv::test::full_disc(database_files());
        database.program = named_program();
        database_ = new std::string(kelv::test::make_game_iso(*dir_ / "database.iso", database).string());
        other_ = disc_from("other.iso", other_version_files());
    }
    static void TearDownTestSuite() {
        delete other_;
        delete menus_;
        delete runtime_;
        delete database_;
        delete packs_;
        delete runs_;
        delete models_;
        delete courses_;
        delete iso_;
        // The folder goes last, after the strings that name files inside it.
        delete dir_;
    }
    // Static because the suite functions have no fixture object to work on. They are plain
    // pointers so that the folder and paths live from set-up to tear-down, and not from program
    // start to exit.
    static TempDir* dir_;
    static std::string* iso_;
    static std::string* other_;
    static std::string* menus_;
    static std::string* runtime_;
    static std::string* database_;
    static std::string* packs_;
    static std::string* runs_;
    static std::string* models_;
    static std::string* courses_;
};

// Static members that are not inline need a definition outside the class. They stay null until
// SetUpTestSuite runs.
TempDir* Inspection::dir_ = nullptr;
std::string* Inspection::iso_ = nullptr;
std::string* Inspection::other_ = nullptr;
std::string* Inspection::menus_ = nullptr;
std::string* Inspection::runtime_ = nullptr;
std::string* Inspection::database_ = nullptr;
std::string* Inspection::packs_ = nullptr;
std::string* Inspection::runs_ = nullptr;
std::string* Inspection::models_ = nullptr;
std::string* Inspection::courses_ = nullptr;

TEST_F(Inspection, ScriptSurveyCountsVersionFiveAndTalliesTheOthers) {
    const ToolRun run = run_tool({"adc", *iso_});
    EXPECT_EQ(run.status, 0) << run.err;
    // a.adc gives 4 + 2 = 6 instructions, with its function body counted in, and b.adc gives 2, in
    // all 8. The text file is tallied as version 0. The cut script gets a line of its own and
    // enters no count, and the command still ends with status 0.
    EXPECT_EQ(run.out, "scripts/cut.adc: ADCH: name past the end\n"
                       "2 scripts read: 8 instructions, 1 functions\n"
                       "  1 of version 0 (not read)\n"
                       "  1 of version 4 (not read)\n"
                       "  FUNCTION_DEFINE          1\n"
                       "  INT_CONST                2\n"
                       "  NOP                      1\n"
                       "  POP                      2\n"
                       "  PRINT                    1\n"
                       "  STRING_CONST             1\n");
}

TEST_F(Inspection, ScriptSurveyOfOtherVersionsReadsNothing) {
    const ToolRun run = run_tool({"adc", *other_});
    EXPECT_EQ(run.status, 0) << run.err;
    // The foreign versions are listed by number, 4 before 6, although the first file on the disc's
    // list is of version 6.
    EXPECT_EQ(run.out, "0 scripts read: 0 instructions, 0 functions\n"
                       "  1 of version 4 (not read)\n"
                       "  2 of version 6 (not read)\n");
}

TEST_F(Inspection, OneScriptIsDisassembled) {
    const ToolRun run = run_tool({"adc", *iso_, "scripts/a.adc"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "; main  ()  variables 0, stack 16\n"
                       "   0      1  INT_CONST              1\n"
                       "   1      2  POP                   \n"
                       "   2      3  FUNCTION_DEFINE        f\n"
                       "    ; f  (a)  variables 1, stack 16\n"
                       "       0      4  INT_CONST              2\n"
                       "       1      5  POP                   \n"
                       "   3      7  NOP                   \n");
}

// What the survey merely notes is an error when the script is asked for by name: the old version
// and the cut file both end with status 1 and print nothing to standard output.
TEST_F(Inspection, ScriptCommandFailures) {
    struct Case {
        const char* name;
        std::vector<std::string> args;
        std::string err;
    };
    const std::vector<Case> cases = {
        {"missing_path", {"adc", *iso_, "scripts/none.adc"}, "error: no such file: scripts/none.adc\n"},
        {"other_version", {"adc", *iso_, "scripts/old.adc"}, "error: ADCH: bytecode version 4 is not read\n"},
        {"cut_script", {"adc", *iso_, "scripts/cut.adc"}, "error: ADCH: name past the end\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ToolRun run = run_tool(c.args);
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(errors(run.err), c.err);
    }
}

TEST_F(Inspection, MenuSurveyOfFontsAndProjects) {
    const ToolRun run = run_tool({"menu", *menus_});
    EXPECT_EQ(run.status, 0) << run.err;
    // Files and projects that cannot be read get a line and are left out of the totals. The 11
    // widgets are the 10 of shop and the one page of nolang, and the class tallies 4 + 1 + 2 + 3 +
    // 1 add up to the same number. Neither notes.fnt, menu.bin nor the folder without a layout
    // leaves a trace.
    EXPECT_EQ(run.out,
              "font/cut.fnt: FT01: bad header\n"
              "menu.fnt: menu_16, 2 glyphs (41..43), line 16, picture 16x8\n"
              "menu.fnt: menu_24, 1 glyphs (20..21), line 24, picture 32x16\n"
              "broken: layout: expected a property in Project\n"
              "nolang               US  NoLang                   1 pages     1 widgets, pictures    0 (0 not found), "
              "keys    0 (0 without text)\n"
              "shop                 US  ShopRoot                 2 pages    10 widgets, pictures    5 (4 not found), "
              "keys    2 (1 without text)\n"
              "2 projects, 3 pages, 11 widgets; pictures 5 (4 not found); keys 2 (1 without text)\n"
              "  Button             4\n"
              "  Face               1\n"
              "  Label              2\n"
              "  Page               3\n"
              "  Text               1\n");
}

TEST_F(Inspection, MenuProjectTree) {
    // Naming a project does not skip the fonts, so the font error still comes first. Missing
    // pictures are listed with the page they belong to.
    const std::string head = "font/cut.fnt: FT01: bad header\n"
                             "  no picture nope1 in main\n"
                             "  no picture nope2 in second\n"
                             "  no picture nope3 in second\n"
                             "shop                 US  ShopRoot                 2 pages    10 widgets, pictures    5 (4 "
                             "not found), keys    2 (1 without text)\n";
    const std::string ok = "    Button ok  10,20 100x30.5  image_path=pic_a  key=OK_KEY\n";
    const std::string title = "    Text title  key=MISSING_KEY  text=Hello  font=menu_16\n";
    const std::string second = "  Page second\n"
                               "    Button b2  image_path=nope2\n"
                               "    Button b3  image_path=nope3\n"
                               "    Button b4  image_path=nope4\n";
    const ToolRun two = run_tool({"menu", *menus_, "shop"});
    EXPECT_EQ(two.status, 0) << two.err;
    EXPECT_EQ(two.out, head + "  Page main\n" + ok + title + second);
    // Without "all" the tree stops at the widgets directly on a page. With it, the two labels
    // below the title appear as well, between title and the second page.
    const ToolRun all = run_tool({"menu", *menus_, "shop", "all"});
    EXPECT_EQ(all.status, 0) << all.err;
    EXPECT_EQ(all.out, head + "  Page main\n" + ok + title + "      Label deep\n        Label deeper\n" + second);
    // An unknown project name is not an error: the status is 0 and just the font line is left.
    const ToolRun absent = run_tool({"menu", *menus_, "nothere"});
    EXPECT_EQ(absent.status, 0) << absent.err;
    EXPECT_EQ(absent.out, "font/cut.fnt: FT01: bad header\n");
}

// The opening that both runs of the boot project print before their first step. This disc carries
// no car database, and the menus start without one.
const std::string kBootStart = "-- start boot\n"
                               "   no car database: This disc has no car database (specdb/).\n"
                               "   project boot (BootRoot)\n"
                               "   page Main\n"
                               "   pages: Main; focus: BootRoot::Main::W::A\n";

TEST_F(Inspection, MenuRunPressesKeysAndReports) {
    // The words with "=" before the first step are options, the rest are steps. Accept changes
    // nothing, as boot has no script with a handler, and next reports that no project was asked
    // for.
    const ToolRun run = run_tool({"menu-run", *runtime_, "boot", "card=none", "credits=5", "up", "accept", "next"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, kBootStart + "-- up\n"
                                    "   sound.play(cursor)\n"
                                    "   pages: Main; focus: BootRoot::Main::W::B\n"
                                    "-- accept\n"
                                    "   pages: Main; focus: BootRoot::Main::W::B\n"
                                    "   nothing asked for next\n");
    // Focus paths start below the page, so W/B is enough. A path that matches no widget leaves the
    // focus where it was, on B. The state, tree and stubs steps print their report without a "--"
    // heading, and wait takes the word after it as its number.
    const ToolRun more = run_tool({"menu-run", *runtime_, "boot", "all", "credits=-7", "focus=W/B", "focus=W/nobody",
                                   "state", "tree", "stubs", "wait", "2", "settle"});
    EXPECT_EQ(more.status, 0) << more.err;
    EXPECT_EQ(more.out,
              kBootStart +
                  "-- focus=W/B\n"
                  "   pages: Main; focus: BootRoot::Main::W::B\n"
                  "-- focus=W/nobody\n"
                  "   pages: Main; focus: BootRoot::Main::W::B\n"
                  "   cars available 0, courses available 0 (all); garage 0; credits -7; menu stack 0\n"
                  "   sequence last \"boot\" next \"\"; project last \"\" next \"\" (); major \"\" page \"\"\n"
                  "   race: course \"\" car \"\" paint 0 laps 0 difficulty NORMAL entries 6 race \"\"\n"
                  "   RootWindow Main  [0 0 640 480] state 6\n"
                  "     Window W  [0 0 128 128] state 6\n"
                  "       Button A  [10 10 40 20]\n"
                  "       Button B  [10 40 40 20] state 6\n"
                  "       Text label  [5 80 50 10] opacity 0.50 text=\"Hi\" key=\"K\"\n"
                  "       1  StartProject\n"
                  "       1  require /projects/boot/boot\n"
                  "       1  require /projects/cursor/cursor\n"
                  "-- wait 2\n"
                  "   pages: Main; focus: BootRoot::Main::W::B\n"
                  "-- settle\n"
                  "   pages: Main; focus: BootRoot::Main::W::B\n");
    // The steps are checked before the menus run: a wrong one runs none of them.
    const std::string usage = "usage: kelvtool menu-run <disc> <project> [option...] [step...]\n";
    // "down" is a good step in front of the bad one, so the empty output shows that it was not run
    // either. Mistakes in the command line give status 2, unlike the status 1 of a failed read.
    const ToolRun bad = run_tool({"menu-run", *runtime_, "boot", "down", "x", "up"});
    EXPECT_EQ(bad.status, 2);
    EXPECT_EQ(bad.out, "");
    EXPECT_EQ(errors(bad.err), "kelvtool menu-run: no step named x; the steps are tree, stubs, state, settle, wait "
                               "<frames>, next, focus=<widget path> and the keys up down left right accept cancel "
                               "start select l1 r1 l2 r2 square triangle\n" + usage);
    // Here wait is the last word and has no number to take; in the case below it has one that is
    // not a number.
    const ToolRun waiting = run_tool({"menu-run", *runtime_, "boot", "down", "wait"});
    EXPECT_EQ(waiting.status, 2);
    EXPECT_EQ(waiting.out, "");
    EXPECT_EQ(errors(waiting.err), "kelvtool menu-run: wait needs a number of frames after it\n" + usage);
    const ToolRun frames = run_tool({"menu-run", *runtime_, "boot", "card=empty", "down", "wait", "two"});
    EXPECT_EQ(frames.status, 2);
    EXPECT_EQ(frames.out, "");
    EXPECT_EQ(errors(frames.err), "kelvtool menu-run: frames must be a whole number, got \"two\"\n" + usage);
}

TEST_F(Inspection, MenuRunSavesNothing) {
    // An empty data folder of the test's own, named by KELV_DATA_DIR for this one run. The
    // variable is removed straight after, before any check, so it does not reach the tests that
    // follow.
    TempDir data;
    ::setenv("KELV_DATA_DIR", data.path().c_str(), 1);
    const ToolRun run = run_tool({"menu-run", *runtime_, "ender", "accept"});
    ::unsetenv("KELV_DATA_DIR");
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "-- start ender\n"
                       "   no car database: This disc has no car database (specdb/).\n"
                       "   project ender (EndRoot)\n"
                       "   page End\n"
                       "   pages: End; focus: EndRoot::End::Go\n"
                       "-- accept\n"
                       "   page End closed\n"
                       "   the project finished; next: (none)\n"
                       "   pages: (none); focus: (none); finished\n");
    // The press ended the project, and still nothing may have been written to the data folder.
    EXPECT_TRUE(fs::is_empty(data.path()));
}

TEST_F(Inspection, MenuRunWalksACardPageWritingNothing) {
    TempDir data;
    ::setenv("KELV_DATA_DIR", data.path().c_str(), 1);
    // The same key is pressed twice to show that the first round of saveNew and save changed
    // nothing: the second press gets the same three answers.
    const ToolRun run = run_tool({"menu-run", *runtime_, "cards", "card=empty", "accept", "accept"});
    ::unsetenv("KELV_DATA_DIR");
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "-- start cards\n"
                       "   no car database: This disc has no car database (specdb/).\n"
                       "   project cards (CardRoot)\n"
                       "   page Card\n"
                       "   pages: Card; focus: CardRoot::Card::Go\n"
                       "-- accept\n"
                       "   sound.play(1, NO_OPERATION, NO_OPERATION)\n"
                       "   pages: Card; focus: CardRoot::Card::Go\n"
                       "-- accept\n"
                       "   sound.play(1, NO_OPERATION, NO_OPERATION)\n"
                       "   pages: Card; focus: CardRoot::Card::Go\n");
    EXPECT_TRUE(fs::is_empty(data.path()));
}

TEST_F(Inspection, ProgramNameTables) {
    const ToolRun run = run_tool({"menu-names", *database_});
    EXPECT_EQ(run.status, 0) << run.err;
    // The numbers are those stored with the names, so countries go from 1 to 3 without a 2 and
    // tuners from 1 to 100.
    EXPECT_EQ(run.out, "makers (5): 0=renault 1=zentova 2=alder 3=brenna 4=corvan\n"
                       "tuners (4): 0=renault 1=zentova 100=hks 101=trial\n"
                       "countries (4): 0=JP 1=US 3=FR 4=DE\n"
                       "categories (4): 0=NORMAL 1=TUNING 2=CONCEPT 3=RACING\n");
}

TEST_F(Inspection, DatabaseStringPool) {
    struct Case {
        const char* name;
        std::vector<std::string> args;
        int status;
        std::string out;
        std::string err;
    };
    // An index is printed as it was typed, and 0x2 is read as hexadecimal. Index 4 is one past the
    // end and gives an empty text with status 0. 4294967297 is 2^32 + 1, which comes out as entry
    // 1.
    const std::vector<Case> cases = {
        {"whole_pool", {"NAMES"}, 0, "     0  zero\n     1  one\n     2  two\n     3  three\n", ""},
        {"indexes_as_typed", {"NAMES", "0x2", "03", "1", "4", "4294967297"}, 0,
         "   0x2  two\n    03  three\n     1  one\n     4  \n4294967297  one\n", ""},
        {"missing_pool", {"OTHER", "1"}, 1, "", "error: no string pool named OTHER; the pools are NAMES american_StrDB\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args = {"db-strings", *database_};
        // The cases hold what follows the command and the disc; those two are the same for each
        // and are put in front here.
        args.insert(args.end(), c.args.begin(), c.args.end());
        const ToolRun run = run_tool(args);
        EXPECT_EQ(run.status, c.status);
        EXPECT_EQ(run.out, c.out);
        EXPECT_EQ(errors(run.err), c.err);
    }
}

std::string last_line(const std::string& text) {
    if (text.empty()) return text;
    // The search starts at the character before the last, so the line break that ends the text is
    // passed over. For "a\nb\n" it finds the break at 1 and returns "b\n". A text with no earlier
    // break is returned whole.
    const std::size_t from = text.rfind('\n', text.size() - 2);
    return from == std::string::npos ? text : text.substr(from + 1);
}

std::string sha256_of(const fs::path& file) {
    TempDir dir;
    // The cut keeps the 64 digits of the digest and drops the file name, so files in different
    // folders can be compared. For a file that is not there the result holds no digest and so does
    // not match that of a real one.
    EXPECT_EQ(kelv::test::run_command("sha256sum " + kelv::test::shell_quote(file.string()) + " | cut -c1-64 >" +
                                      (dir / "sum").string()),
              0);
    return kelv::test::read_file(dir / "sum");
}

TEST_F(Inspection, ImagePackListingAndExtraction) {
    if (!kelv::test::require_program("sha256sum")) return;
    // Worked out here and not typed in, because the size depends on how the packer compresses the
    // text.
    const std::size_t packed = kelv::test::packed_file(kPackedText).size();
    char third[96];
    // Sizes are right-aligned in 8 columns, packed size first. "hell" is the start of the unpacked
    // text, so the listing has to unpack an entry to show its first four bytes.
    std::snprintf(third, sizeof third, "%8zu %8zu  hell  sub/c.txt\n", packed, kPackedText.size());
    const std::string listing = std::string("       7        7  ABCD  a.bin\n"
                                            "       2        2  .Z    ab\n") +
                                third;
    const ToolRun run = run_tool({"gpb", *packs_, "menus/good.gpb"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, listing);

    TempDir out;
    const ToolRun extract = run_tool({"gpb", *packs_, "menus/good.gpb", (out / "x").string()});
    EXPECT_EQ(extract.status, 0) << extract.err;
    EXPECT_EQ(extract.out, listing);
    TempDir want;
    const std::vector<std::pair<std::string, std::string>> files = {
        {"a.bin", "ABCDEFG"}, {"ab", "\x01Z"}, {"sub/c.txt", kPackedText}};
    for (const auto& [name, bytes] : files) {
        SCOPED_TRACE(name);
        // The wanted bytes are written over the same file in each round and go through the same
        // digest as the extracted ones.
        kelv::test::write_file(want / "file", bytes);
        EXPECT_EQ(sha256_of(out / "x" / name), sha256_of(want / "file"));
    }
}

TEST_F(Inspection, ImagePackFailures) {
    TempDir out;
    struct Case {
        const char* name;
        std::vector<std::string> args;
        std::string out;
        std::string err;
    };
    const std::vector<Case> cases = {
        {"missing", {"gpb", *packs_, "menus/none.gpb"}, "", "error: no menus/none.gpb\n"},
        {"entry_outside", {"gpb", *packs_, "menus/outside.gpb"}, "", "error: gpb: entry outside the file\n"},
        {"escaping_name", {"gpb", *packs_, "menus/escape.gpb", (out / "x").string()}, "",
         "error: refusing a path that leaves the output folder: ../evil\n"},
        {"not_a_pack", {"gpb", *packs_, "menus/plain.bin"}, "", "error: not a gpb file\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ToolRun run = run_tool(c.args);
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.out, c.out);
        // The sub-program keeps the log level, so the disc's notes come first.
        EXPECT_EQ(last_line(run.err), c.err);
    }
    // The pack with the bad name starts with a good entry, yet not even the output folder was
    // made, so the names are checked before the first write. From x, "../evil" would lead to the
    // evil checked next; the last check looks one folder higher.
    EXPECT_FALSE(fs::exists(out / "x"));
    EXPECT_FALSE(fs::exists(out / "evil"));
    EXPECT_FALSE(fs::exists(out.path().parent_path() / "evil"));
}

TEST_F(Inspection, RunOneScript) {
    const ToolRun plain = run_tool({"run", *runs_, "run/main"});
    EXPECT_EQ(plain.status, 0) << plain.err;
    // The helper's print comes first, since main requires it before printing. The module that is
    // not on the disc is noted at the end and does not stop the run. Though main pushes host.ask
    // twice, host and host.ask are counted once each, while host.ask() goes up with the calls.
    EXPECT_EQ(plain.out, "27 instructions run\n"
                         "module main: 0 functions, 2 values, 2 modules\n"
                         "  class Object: 0 functions, 0 values, 0 modules\n"
                         "  module Outer: 1 functions, 0 values, 1 modules\n"
                         "    class Inner: 0 functions, 0 values, 0 modules\n"
                         "print: from helperprint: hello\n"
                         "asked of the program:\n"
                         "      1  host\n"
                         "      1  host.ask\n"
                         "      3  host.ask()\n"
                         "      1  other\n"
                         "      1  other.thing\n"
                         "      2  other.thing()\n"
                         "      1  require /run/absent\n");
    // The script may be named with or without .adc; the output must be the same to the letter.
    const ToolRun suffixed = run_tool({"run", *runs_, "run/main.adc"});
    EXPECT_EQ(suffixed.status, 0) << suffixed.err;
    EXPECT_EQ(suffixed.out, plain.out);
}

TEST_F(Inspection, RunSurvey) {
    const ToolRun run = run_tool({"run", *runs_});
    EXPECT_EQ(run.status, 0) << run.err;
    // The helper runs twice, once on its own and once because main requires it, so the counts for
    // other are double those of the single run. Names are ordered by count and, where equal, later
    // names first. A script that never ends is reported as stopped but leaves the status at 0.
    EXPECT_EQ(run.out, "run/loop.adc: main:2: the script does not end\n"
                       "2 scripts ran their top level, 1 stopped\n"
                       "asked of the program (7 names):\n"
                       "       4  other.thing()\n"
                       "       3  host.ask()\n"
                       "       2  other.thing\n"
                       "       2  other\n"
                       "       1  require /run/absent\n"
                       "       1  host.ask\n"
                       "       1  host\n");
}

// Forty names asked once each by one script, and their members: only the 60 most used are
// listed, equal counts by name, later names first.
TEST(InspectionSurvey, RunListsAtMostSixtyNames) {
    std::string listing;
    // Numbering from 10 keeps all names at two digits, so their order as text is their order as
    // numbers. Each push asks for two names, such as n10 and n10.v, which makes 80 for 40 pushes.
    for (int i = 0; i < 40; ++i) listing += "VARIABLE_PUSH n" + std::to_string(10 + i) + " v " + std::to_string(i) + "\nPOP\n";
    TempDir dir;
    const std::string iso =
        kelv::test::make_game_iso(dir / "many.iso", kelv::test::full_disc({{"many.adc", assemble_adch(listing), false}}))
            .string();
    const ToolRun run = run_tool({"run", iso});
    EXPECT_EQ(run.status, 0) << run.err;
    std::string expected = "1 scripts ran their top level, 0 stopped\nasked of the program (80 names):\n";
    // Thirty rounds of two lines give the 60 that are shown, n49 down to n20. Within a pair n49.v
    // comes before n49, because the longer name sorts later and later names go first.
    for (int i = 49; i >= 20; --i) {
        expected += "       1  n" + std::to_string(i) + ".v\n";
        expected += "       1  n" + std::to_string(i) + "\n";
    }
    EXPECT_EQ(run.out, expected);
}

TEST_F(Inspection, DatabaseListings) {
    const ToolRun tables = run_tool({"db", *database_});
    EXPECT_EQ(tables.status, 0) << tables.err;
    // The rows add up as 2 + 2 + 4 + 3 = 11. ZZ_PARTS has 3 rows but 2 labels, since row 9 was
    // given none.
    EXPECT_EQ(tables.out, "CAR_NAME_american                2 rows x   4 bytes  flags 1  0 labels\n"
                          "CAR_VARIATION_american           2 rows x   4 bytes  flags 1  0 labels\n"
                          "VARIATIONamerican                4 rows x  52 bytes  flags 1  2 labels\n"
                          "ZZ_PARTS                         3 rows x   3 bytes  flags 20  2 labels\n"
                          "4 tables, 11 rows in specdb/DB/\n");
    // These cars come without wheel data; the listing says so with "no" and prints zeros, and does
    // not leave the car out.
    const std::string no_layout =
        " no wheelbase 0.000  width 0.000 0.000  tire diameter 0.000 0.000  tire width 0.000 0.000\n";
    const std::vector<std::pair<std::string, std::string>> listings = {
        {"cars", "   10  car_a                            alpha_s     1 paints  Alpha\n"
                 "   20  car_b                            bravo_gt    3 paints  Bravo GT\n"},
        {"courses", "    3  first_ring               \n    7  second_ring              \n"},
        {"wheels", "car_a                           " + no_layout + "car_b                           " + no_layout},
    };
    for (const auto& [what, out] : listings) {
        SCOPED_TRACE(what);
        const ToolRun run = run_tool({"db", *database_, what});
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.out, out);
    }
    struct Case {
        const char* name;
        std::vector<std::string> args;
        int status;
        std::string out;
        std::string err;
    };
    const std::string row_5 = "    5 p_five                       01 02 03\n";
    const std::string row_9 = "    9                              0a 0b 0c\n";
    const std::string row_12 = "   12 p_twelve                     ff 00 10\n";
    // The word after the table is a row count if it is a number and a label otherwise. A count of
    // 0 prints nothing, and 99 is cut to the rows there are. A label that no row has is an error,
    // as is an unknown table, whose message lists the ones that exist.
    const std::vector<Case> cases = {
        {"all_rows", {"ZZ_PARTS"}, 0, row_5 + row_9 + row_12, ""},
        {"no_rows", {"ZZ_PARTS", "0"}, 0, "", ""},
        {"two_rows", {"ZZ_PARTS", "2"}, 0, row_5 + row_9, ""},
        {"more_than_held", {"ZZ_PARTS", "99"}, 0, row_5 + row_9 + row_12, ""},
        {"missing_table", {"NOTHING"}, 1, "",
         "error: no table named NOTHING; the tables are CAR_NAME_american CAR_VARIATION_american VARIATIONamerican "
         "ZZ_PARTS\n"},
        {"one_row_by_label", {"ZZ_PARTS", "p_twelve"}, 0, row_12, ""},
        {"no_row_of_the_label", {"ZZ_PARTS", "p_none"}, 1, "",
         "error: ZZ_PARTS has no row labelled p_none (give a row count or a label)\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args = {"db", *database_};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const ToolRun run = run_tool(args);
        EXPECT_EQ(run.status, c.status);
        EXPECT_EQ(run.out, c.out);
        EXPECT_EQ(errors(run.err), c.err);
    }
}

// A database whose file table is out of name order: two database folders, the later name
// given first, each with its tables in reverse name order and a string pool of its own.
std::vector<GameFile> unsorted_database_files() {
    // The table builders return bytes while the disc files take strings; the copy goes by
    // iterators, so zero bytes survive.
    const auto text = [](const kelv::test::DbBytes& bytes) { return std::string(bytes.begin(), bytes.end()); };
    // Both folders have a pool called POOL with a different text, so reading it tells which folder
    // was opened. Table names differ between the folders for the same reason.
    return {
        {"specdb/ZZ/B_ONE.dbt", text(kelv::test::plain_table(2, {{1, {1, 2}}})), false},
        {"specdb/ZZ/A_ONE.dbt", text(kelv::test::plain_table(2, {{1, {3, 4}}, {2, {5, 6}}})), false},
        {"specdb/ZZ/POOL.sdb", text(kelv::test::string_pool({"of the folder given first"})), false},
        {"specdb/AA/D_TWO.dbt", text(kelv::test::plain_table(1, {{4, {7}}, {5, {8}}, {6, {9}}})), false},
        {"specdb/AA/C_TWO.dbt", text(kelv::test::plain_table(3, {{8, {1, 2, 3}}})), false},
        {"specdb/AA/POOL.sdb", text(kelv::test::string_pool({"of the folder first by name"})), false},
    };
}

// db opens the database as the game's file system lists it: sorted names, so the database
// folder first by name and its tables in name order; the save and menu commands keep the
// volume's stored order of the tables. (The disc's volume lays sub-folders out by name, so
// both orders take the same folder.)
TEST(DatabaseOrder, DbListsTheDatabaseTheGameOpens) {
    TempDir dir;
    const fs::path iso = kelv::test::make_game_iso(dir / "unsorted.iso", kelv::test::full_disc(unsorted_database_files()));
    const std::unique_ptr<kelv::Disc> disc = kelv::Disc::open(iso.string());
    // The rest means something just while the stored order differs from the name order. If the
    // disc builder began to sort, both ways of listing would agree, so the test stops here.
    ASSERT_EQ(kelvtool::disc_lister(*disc)("specdb/AA/"), (std::vector<std::string>{"D_TWO.dbt", "C_TWO.dbt", "POOL.sdb"}))
        << "the fixture's file table keeps the order its files were given in";

    // Takes a bare pointer to the volume, so the disc has to outlive it. The two functions below
    // hold the file system by reference, so it must in turn outlive the database. The order of the
    // declarations sees to both.
    torv::Vfs vfs(disc->volume.get());
    kelv::db::SpecDb game([&vfs](const std::string& p) { return vfs.read(p); },
                          [&vfs](const std::string& p) { return vfs.list_dir(p); }, "american", {});
    EXPECT_EQ(game.folder(), "specdb/AA/");
    // In name order, C_TWO before D_TWO, the reverse of the stored order checked above. The tool's
    // listing below must follow this one.
    EXPECT_EQ(game.table_names(), (std::vector<std::string>{"C_TWO", "D_TWO"}));

    const ToolRun tables = run_tool({"db", iso.string()});
    EXPECT_EQ(tables.status, 0) << tables.err;
    EXPECT_EQ(tables.out, "C_TWO                            1 rows x   3 bytes  flags 0  0 labels\n"
                          "D_TWO                            3 rows x   1 bytes  flags 0  0 labels\n"
                          "2 tables, 4 rows in " + game.folder() + "\n");
    const ToolRun rows = run_tool({"db", iso.string(), "D_TWO"});
    EXPECT_EQ(rows.status, 0) << rows.err;
    EXPECT_EQ(rows.out, "    4                              07\n    5                              08\n"
                        "    6                              09\n");

    // The field runs and the Forelap survey list as the game does too.
    EXPECT_EQ(kelv::sim::ai::open_specdb(*disc).table_names(), game.table_names());
    const ToolRun survey = run_tool({"forelap", iso.string(), "survey"});
    EXPECT_EQ(survey.status, 0) << survey.err;
    // Finding the text at position 0 makes this a test of how the output begins; the figures after
    // it are left open.
    EXPECT_EQ(survey.out.rfind("database specdb/AA/: 2 tables (2 stored plain), 4 rows,", 0), 0u) << survey.out;

    // The save and menu commands list the volume in its stored order.
    const std::unique_ptr<kelv::db::SpecDb> saves = kelvtool::open_db(*disc);
    EXPECT_EQ(saves->folder(), game.folder());
    // The same folder as the game opens, but with the tables as the volume stores them. Sorting
    // this list as well would make the test fail.
    EXPECT_EQ(saves->table_names(), (std::vector<std::string>{"D_TWO", "C_TWO"}));
    const ToolRun pool = run_tool({"db-strings", iso.string(), "POOL"});
    EXPECT_EQ(pool.status, 0) << pool.err;
    EXPECT_EQ(pool.out, "     0  of the folder first by name\n");
}

TEST_F(Inspection, ModelSetsOfOneFile) {
    const ToolRun run = run_tool({"model", *models_, "models/pair.bin"});
    EXPECT_EQ(run.status, 0) << run.err;
    // Offsets are printed in hexadecimal; the second is where the padding after the first set
    // ends. A set that does not build is still described, with the reason below it, and the
    // command ends with status 0.
    EXPECT_EQ(run.out, "model set @0x0: 1 models, 0 shapes, 1 materials, 0 texture sets x 0 lists, 0 variations\n"
                       "model set @0x110: 1 models, 0 shapes, 1 materials, 0 texture sets x 0 lists, 0 variations\n"
                       "  could not build: MDLS draw program: unknown command\n");
    // A file without model sets gives no output and no error, while a path that is not on the disc
    // gives status 1.
    const ToolRun none = run_tool({"model", *models_, "models/none.bin"});
    EXPECT_EQ(none.status, 0) << none.err;
    EXPECT_EQ(none.out, "");
    const ToolRun missing = run_tool({"model", *models_, "models/absent.bin"});
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(errors(missing.err), "error: no such file: models/absent.bin\n");
}

TEST_F(Inspection, ModelSurvey) {
    const ToolRun all = run_tool({"model-survey", *models_});
    // Unlike the model command, the survey ends with status 1 when a set fails. Equal failures are
    // gathered in one line with their count and the first file they were met in.
    EXPECT_EQ(all.status, 1);
    EXPECT_EQ(all.out, "3 files, 4 model sets, 2 decoded: 0 meshes, 0 triangles, 0 textures\n"
                       "  0 shapes, 0 packets (0 packed), 0 vertex arrays left out, 2 commands (0 replaced)\n"
                       "  2 x MDLS draw program: unknown command (first: models/pair.bin)\n");
    // Under wheel/ lies one good set, so nothing fails and the status is 0.
    const ToolRun wheels = run_tool({"model-survey", *models_, "wheel/", "no textures"});
    EXPECT_EQ(wheels.status, 0) << wheels.err;
    EXPECT_EQ(wheels.out, "1 files, 1 model sets, 1 decoded: 0 meshes, 0 triangles, 0 textures\n"
                          "  0 shapes, 0 packets (0 packed), 0 vertex arrays left out, 1 commands (0 replaced)\n");
}

TEST_F(Inspection, MaterialLooks) {
    const ToolRun all = run_tool({"looks", *models_, "materials"});
    EXPECT_EQ(all.status, 0) << all.err;
    // Of the four sets on the disc the two that build are counted. They have no shapes, so the
    // heading is all there is.
    EXPECT_EQ(all.out, "2 model sets under \"\"; primitives by shininess < 6 | < 12 | >= 12\n");
    const ToolRun wheels = run_tool({"looks", *models_, "materials", "wheel/"});
    EXPECT_EQ(wheels.status, 0) << wheels.err;
    EXPECT_EQ(wheels.out, "1 model sets under \"wheel/\"; primitives by shininess < 6 | < 12 | >= 12\n");
    const ToolRun wrong = run_tool({"looks", *models_, "textures"});
    EXPECT_EQ(wrong.status, 2);
    EXPECT_EQ(wrong.out, "");
    EXPECT_EQ(errors(wrong.err), "kelvtool looks: unknown request 'textures'; the requests are materials\n"
                                 "usage: kelvtool looks <disc> materials [prefix]\n");
}

TEST_F(Inspection, RoadSurvey) {
    const ToolRun run = run_tool({"runway-survey", *courses_});
    EXPECT_EQ(run.status, 1);
    // The figures follow from survey_road: 9 vertices, 8 triangles, 3 grid places with 1 on the
    // road, 1 pit place and 2 walls. A change to that road has to be carried over here and to the
    // tallies below.
    const std::string road = "v4      0.0 m      9 verts     8 tris    2 clusters depth 1     0 checkpoints  grid 3 (1 on road)  pits 1  walls 2  tree 2/2\n";
    const std::string tallies = "  triangle kinds: 0:7 2:1\n  triangle flag bits: 0:2 7:1\n  wall tags: 3 distinct\n";
    // The road that cannot be read gets its own line and turns the status to 1, but adds nothing
    // to the tallies, which are those of a.crs alone.
    EXPECT_EQ(run.out, "crs/a.crs                    " + road + "crs/b.crs                    not an RNW4 road\n"
                       "1 roads read, 1 failed\n" + tallies);
    const ToolRun other = run_tool({"runway-survey", *courses_, "other/"});
    EXPECT_EQ(other.status, 0) << other.err;
    EXPECT_EQ(other.out, "other/c.crs                  " + road + "1 roads read, 0 failed\n" + tallies);
    // A folder that matches nothing counts as success. The tally headings are still printed, with
    // no figures after them.
    const ToolRun none = run_tool({"runway-survey", *courses_, "nothing/"});
    EXPECT_EQ(none.status, 0) << none.err;
    EXPECT_EQ(none.out, "0 roads read, 0 failed\n  triangle kinds:\n  triangle flag bits:\n  wall tags: 0 distinct\n");
}

} // namespace
