/*
 * Gives tests a small arcade project that runs in the menu runtime, and lobbies that talk over
 * 127.0.0.1. add_lan_pages writes the project's scripts as assembler text, assembles them and
 * stores them with a matching layout in memory files. LanPages boots a runtime on those files;
 * start_arcade must then load the project before set_game or call can reach its pages. The script
 * functions report to a shared log, which is how a test sees what was called. LoopbackLan is
 * separate: it owns sessions with their lobbies and moves them forward only inside pump.
 */
#include "tests/support/lan_pages_kit.h"

#include "engine/net/session.h"
#include "game/menu_game/menu_libraries.h"
#include "game/menu/live_widget.h"
#include "game/net/lobby.h"
#include "game/menu_online/lan_pages.h"
#include "game/script/vm.h"
#include "tests/support/adch_assembler.h"
#include "tests/support/spec_files.h"

#include <chrono>
#include <stdexcept>
#include <thread>

namespace kelv::test {

namespace {

// A disc function: logs its name, the current game and its first argument, throws while
// `fail_now` holds, then pushes the answer.
std::string disc_function(const std::string& name, const std::string& logged, const std::string& answer) {
    // Many of these functions are assembled in one listing, so the counter gives each its own jump
    // label.
    static int labels = 0;
    const std::string fine = "fine" + std::to_string(++labels);
    std::string out = "FUNCTION_DEFINE " + name + "(a)\n";
    // The trailing numbers count the parameters first, then the outside names in order of use: a
    // is 0, so log is 1, current_game 2 and fail_now 3. A function with more parameters shifts
    // them, as openConfirmDialog does with log at 3.
    out += "  VARIABLE_PUSH main log 1\n  EVAL\n";
    out += "  STRING_CONST \"" + logged + "\"\n";
    out += "  VARIABLE_PUSH main ArcadeProject GameRoot current_game 2\n  EVAL\n";
    out += "  VARIABLE_PUSH a 0\n  EVAL\n  CALL 3\n  POP\n";
    // The log call comes before this test, so a call that throws is still recorded.
    out += "  VARIABLE_PUSH main fail_now 3\n  EVAL\n  JUMP_ZERO " + fine + "\n";
    out += "  STRING_CONST \"broken\"\n  THROW\n";
    out += fine + ":\n  NOP\n" + answer + "  POP\nend\n";
    return out;
}

// path lists nested names separated by spaces, such as "CarRoot CarScroll SelectBox", and follows
// the widget nesting in the layout.
std::string module(const std::string& path, const std::string& body) {
    return "MODULE_DEFINE ArcadeProject " + path + " x\n" + body + "SET_STATE 0\n";
}

LayoutWidget widget(const std::string& type, const std::string& name, const std::vector<LayoutWidget>& children = {}) {
    LayoutWidget w(type);
    w.set("name", name);
    for (const auto& c : children) w.child(c);
    return w;
}

} // namespace

void add_lan_pages(MemoryFiles& files) {
    files.add("projects/VX4Application.adc",
              assemble_adch("MODULE_DEFINE menu x\nSTRING_CONST \"menu\"\nREQUIRE\nSET_STATE 0\n",
                            "projects/VX4Application"));
    const std::string nil = "  NIL_CONST\n";
    std::string listing;
    listing += module("GameRoot", "STATIC_DEFINE current_game\n" +
                                      disc_function("isSkipMethod", "isSkipMethod", "  INT_CONST 5\n"));
    // The answers differ from function to function, so a returned value tells which one ran.
    listing += module("MethodRoot",
                      disc_function("getCurrentCategory", "getCurrentCategory", "  STRING_CONST \"category\"\n") +
                          disc_function("getCurrentCarList", "getCurrentCarList",
                                        "  STRING_CONST \"split_a\"\n  STRING_CONST \"split_b\"\n  ARRAY_PUSH 2\n"));
    // onCancel exists in two modules, so the logged text carries the module's name to keep them
    // apart.
    listing += module("MakerRoot", disc_function("onInitialize", "MakerRoot.onInitialize", "  INT_CONST 9\n") +
                                       disc_function("onCancel", "MakerRoot.onCancel", "  INT_CONST 3\n"));
    listing += module("CarRoot", "STATIC_DEFINE current_car\nSTATIC_DEFINE current_col\n");
    listing += module("CarRoot CarScroll SelectBox", disc_function("onCancel", "SelectBox.onCancel", "  INT_CONST 4\n"));
    listing += module("SettingPopup", disc_function("apply_setting", "apply_setting", nil));
    listing += module("SettingPopup Pane Button OK", disc_function("onActivate", "OK.onActivate", "  INT_CONST 6\n"));
    listing += module("CarData", "");
    for (const char* page : {"TopRoot", "MatchingRoot", "CourseRoot"}) listing += module(page, "");
    listing += "MODULE_DEFINE ArcadeProject x\n";
    // These two belong to the project itself, not to a page. They log their arguments from the
    // second on, leave out the current game and do not look at fail_now.
    listing += "FUNCTION_DEFINE start_page(a, b)\n  VARIABLE_PUSH main log 2\n  EVAL\n  STRING_CONST \"start_page\"\n"
               "  VARIABLE_PUSH b 1\n  EVAL\n  CALL 2\n  POP\n  NIL_CONST\n  POP\nend\n";
    listing += "FUNCTION_DEFINE openConfirmDialog(a, b, c)\n  VARIABLE_PUSH main log 3\n  EVAL\n"
               "  STRING_CONST \"openConfirmDialog\"\n  VARIABLE_PUSH b 1\n  EVAL\n  VARIABLE_PUSH c 2\n  EVAL\n"
               "  CALL 3\n  POP\n  NIL_CONST\n  POP\nend\nSET_STATE 0\n";
    // Widget names must match the module paths above. CarData has a module but no widget, and
    // Tab2p with its slots has widgets but no module.
    const LayoutWidget root = layout_root(
        "ArcadeProject",
        {widget("RootWindow", "TopRoot"), widget("RootWindow", "MatchingRoot"), widget("RootWindow", "CourseRoot"),
         widget("RootWindow", "GameRoot"), widget("RootWindow", "MethodRoot"),
         widget("RootWindow", "MakerRoot",
                {widget("Window", "Tab2p", {widget("Button", "Slot1"), widget("Button", "Slot2")})}),
         widget("RootWindow", "CarRoot", {widget("Window", "CarScroll", {widget("Window", "SelectBox")})}),
         widget("RootWindow", "SettingPopup",
                {widget("Window", "Pane", {widget("Window", "Button", {widget("Button", "OK")})})})});
    files.add("projects/arcade/arcade.mproject", root.text());
    files.add("projects/arcade/arcade.adc", assemble_adch(listing, "projects/arcade/arcade"));
}

LanPages::LanPages(bool forelap) {
    files.add("specdb/DB/GENERIC_CAR.idi", label_list({}));
    // The flag changes nothing but the presence of this one-byte file, which is in place before
    // the runtime boots.
    if (forelap) files.add("config/config-forelap.adc", std::vector<std::uint8_t>{0});
    add_lan_pages(files);
    menu::install_menu_libraries();
    menu::RuntimeConfig config;
    config.list_folder = files.lister();
    rt = std::make_unique<menu::Runtime>(files.reader(), std::move(config));
    rt->boot();
    // Each disc_function body reads log and fail_now from the root, so both are defined before the
    // project can start. A test sets fail_now to nonzero to make those functions throw.
    define_recorder(*rt, "log", log);
    rt->vm().root->define("fail_now", script::Value::of_int(0));
}

LanPages::~LanPages() = default;

void LanPages::open(const std::string& page) {
    // The cast is unchecked, so page must name a value that really is a live widget.
    rt->open_page(std::static_pointer_cast<menu::LiveWidget>(menu::page_value(*rt, page).heap), false);
}

void LanPages::start_arcade() {
    rt->start_project("arcade", "");
    // Drops whatever the project logged while starting, so a test sees only its own calls.
    log.clear();
}

script::Value LanPages::call(const std::string& page, const std::string& name, std::vector<script::Value> args) {
    const script::Value f = rt->vm().lookup("ArcadeProject::" + page + "::" + name);
    // A misspelt page or function name ends here with a clear message instead of a failed script
    // call.
    if (f.kind != script::Kind::function) throw std::runtime_error("no function " + page + "::" + name);
    return rt->vm().call(f, args);
}

void LanPages::set_game(const std::string& current_game) {
    // Neither lookup is checked, so GameRoot must already be loaded. The functions read the value
    // when they run, so a change shows in the next logged call.
    rt->vm().lookup("ArcadeProject::GameRoot").heap->member(rt->vm(), {}, "current_game")->set(
        rt->vm(), script::Value::string(current_game));
}

LoopbackLan::LoopbackLan() { torv::net::Session::set_advertise_lan(false); }

LoopbackLan::~LoopbackLan() {
    // Each lobby was built on a reference to its session, so the lobbies have to go first.
    lobbies_.clear();
    sessions_.clear();
}

// Returns a lobby whose session neither hosts nor has joined. Both are held by pointer, so
// references handed out earlier stay valid as the vectors grow.
net::Lobby& LoopbackLan::closed() {
    sessions_.push_back(std::make_unique<torv::net::Session>());
    lobbies_.push_back(std::make_unique<net::Lobby>(*sessions_.back()));
    return *lobbies_.back();
}

net::Lobby& LoopbackLan::host(const std::string& name) {
    net::Lobby& lobby = closed();
    std::string error;
    if (!lobby.session().host(0, name, "", 0, &error)) throw std::runtime_error("hosting failed: " + error);
    lobby.begin(name);
    return lobby;
}

net::Lobby& LoopbackLan::host_via(const std::string& server, const std::string& name) {
    net::Lobby& lobby = closed();
    std::string error;
    if (!lobby.session().host_via(server, name, "", 0, &error)) throw std::runtime_error("hosting failed: " + error);
    lobby.begin(name);
    // The code is filled in while the lobby is polled, so the lobby is handed back only once there
    // is one to join with.
    if (!pump([&] { return !lobby.session().relay.code.empty(); })) throw std::runtime_error("the relay gave no code");
    return lobby;
}

net::Lobby& LoopbackLan::join(net::Lobby& host, const std::string& name) {
    net::Lobby& lobby = closed();
    std::string error;
    // The port is read from the host's socket, so the host must already be open.
    const std::string address = "127.0.0.1:" + std::to_string(host.session().socket().local_port());
    if (!lobby.session().join(address, name, "", 0, &error)) throw std::runtime_error("joining failed: " + error);
    lobby.begin(name);
    // Both ends are pumped here, since the guest cannot get in unless the host is polled too. The
    // wait looks at roster places 0 and 1 alone, which suits one host with one guest.
    if (!pump([&] { return lobby.in_session() && host.heard(1) && lobby.heard(0) && lobby.heard(1); }))
        throw std::runtime_error("the guest did not join");
    return lobby;
}

bool LoopbackLan::pump(const std::function<bool()>& done) {
    // Up to 400 rounds with 5 ms of sleep each, about two seconds. done is first asked after one
    // poll of every lobby, and it may be asked many times, so it should only look.
    for (int round = 0; round < 400; ++round) {
        for (auto& l : lobbies_) l->poll();
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

} // namespace kelv::test
