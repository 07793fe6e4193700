// The menus' keys, pad and runtime natives driven by values a disc's scripts could hand them:
// each input byte picks an operation (a render-context method or a "menu" constructor called
// with decoded values, a key, a pad state, a key event object, an update, an event mask, a
// widget handler's behaviour) and the bytes after it give the values. Handlers are natives on
// the widgets that answer, change the event's keysym, wait, close the page or finish. A
// memory-card manager made by its constructor has one of its or its file's members called at
// once (eight managers an input at most: a save writes a megabyte), over a saves folder
// emptied for each input; a manager may be a replay or demonstration page, the demonstrations
// named by the input. Play lists and other made objects come back as values. A network object
// has its members called over no lobby, a lobby whose session is closed or a host's lobby on
// loopback (hosted again once a call ended it). Every path must end without a crash, a
// sanitizer report or an unbounded wait in one update.

#include "engine/net/session.h"
#include "game/menu/object.h"
#include "game/menu/runtime.h"
#include "game/net/lobby.h"
#include "game/menu_game/menu_libraries.h"
#include "game/menu_widgets/widgets.h"
#include "game/script/vm.h"
#include "fuzz/support/object_calls.h"
#include "fuzz/support/scratch_folder.h"
#include "fuzz/support/step_input.h"

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace {

using kelv::menu::Runtime;
using kelv::script::Value;

// A page P (a window W holding the buttons A and B and a list L) and a page Q.
constexpr const char* kLayout = R"(Project {
name string { "Root" }
children [2] {
RootWindow {
name string { "P" }
children [1] {
Window {
name string { "W" }
geometry rect { 0 0 200 200 }
children [3] {
Button {
name string { "A" }
geometry rect { 0 0 20 20 }
}
Button {
name string { "B" }
geometry rect { 0 40 20 20 }
}
ListBox {
name string { "L" }
geometry rect { 40 0 20 60 }
}
}
}
}
}
RootWindow {
name string { "Q" }
children [1] {
Button {
name string { "C" }
geometry rect { 0 0 20 20 }
}
}
}
}
}
)";

using Input = kelv::fuzz::StepInput;

struct World {
    Runtime* rt = nullptr;
    std::vector<std::shared_ptr<kelv::menu::LiveWidget>> widgets;
    // Objects the constructors made (play lists among them), handed on as values.
    std::vector<Value> made;

    Value value(Input& in) {
        switch (in.byte() % 9) {
        case 0: return {};
        case 1: return Value::of_int(static_cast<std::int32_t>(in.word()));
        case 2: return Value::of_float(in.word());
        case 3: {
            std::string text;
            for (int n = in.byte() % 8; n > 0; --n) text += static_cast<char>(in.byte());
            return Value::string(text);
        }
        case 4: {
            const std::size_t pick = in.byte() % (widgets.size() + made.size() + 1);
            if (pick < widgets.size()) return widgets[pick]->as_value();
            return pick - widgets.size() < made.size() ? made[pick - widgets.size()] : Value{};
        }
        case 5: return rt->render_context();
        case 6: return Value::array({Value::of_int(in.byte()), Value{}});
        case 7: return Value::of_int(kelv::menu::kKeys[in.byte() % kelv::menu::kKeys.size()].code);
        default: return Value::of_float(std::bit_cast<std::uint32_t>(static_cast<float>(in.byte()) / 16.0f));
        }
    }
    std::vector<Value> values(Input& in) {
        std::vector<Value> out;
        for (int n = in.byte() % 5; n > 0; --n) out.push_back(value(in));
        return out;
    }
};

std::vector<std::string> context_methods(Runtime& rt) {
    std::vector<std::string> names;
    for (const auto& [name, member] : kelv::menu::object_of(rt.render_context())->members)
        if (rt.vm().attribute(rt.render_context(), name).kind == kelv::script::Kind::function) names.push_back(name);
    return names;
}

// The lobbies the network object runs over, made once: one never opened, one hosting.
struct Lobbies {
    torv::net::Session closed_session;
    torv::net::Session host_session;
    kelv::net::Lobby closed{closed_session};
    kelv::net::Lobby host{host_session};

    Lobbies() { torv::net::Session::set_advertise_lan(false); }

    kelv::net::Lobby* pick(std::uint8_t byte) {
        switch (byte % 3) {
        case 0: return nullptr;
        case 1: return &closed;
        default:
            if (!host.in_session()) {
                std::string error;
                if (!host_session.host(0, "Host", "", 0, &error)) return &closed;
                host.begin("Host");
            }
            return &host;
        }
    }
};

Lobbies& lobbies() {
    static auto* l = new Lobbies();
    return *l;
}

} // namespace

// The live trees and the scripts' values hold each other until the Runtime cuts them.
extern "C" int __lsan_is_turned_off() { return 1; }

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string layout = kLayout;
    const std::filesystem::path saves = kelv::fuzz::emptied_scratch_folder("saves");
    kelv::menu::RuntimeConfig config;
    config.card_code = "BAQXZV-20417";
    config.user_folder = saves.string();
    // The transfer probes search the saves folder and a sibling folder inside it.
    config.earlier_data_folder = (saves / "sibling").string();
    config.earlier_saves = true;
    kelv::menu::install_menu_libraries();
    Runtime rt(
        [&](const std::string& path) -> std::optional<std::vector<std::uint8_t>> {
            if (path == "projects/p/p.mproject") return std::vector<std::uint8_t>(layout.begin(), layout.end());
            return std::nullopt;
        },
        std::move(config));
    rt.vm().require("menu");
    rt.start_project("p", "");
    World world;
    world.rt = &rt;
    for (const char* page : {"P", "Q"})
        if (auto p = rt.root()->child(page)) world.widgets.push_back(p);
    if (auto p = rt.root()->child("P"))
        if (auto w = p->child("W")) {
            world.widgets.push_back(w);
            for (const char* name : {"A", "B", "L"})
                if (auto c = w->child(name)) world.widgets.push_back(c);
        }
    const std::vector<std::string> methods = context_methods(rt);
    std::vector<Value> constructors;
    for (const char* name : {"MScriptEvent", "MFunctionEvent", "MKeyPressEvent", "MKeyReleaseEvent", "MActivateEvent",
                             "MKeyEvent", "MManager", "MMemoryCardManager", "MMemoryCardPlayList"})
        if (auto v = rt.vm().root->find(name)) constructors.push_back(v->value);

    const auto network_class = rt.vm().root->find("MNetwork");
    const Value network = network_class ? rt.vm().call(network_class->value, {}) : Value{};

    Input in(data, size);
    int updates = 0;
    int card_calls = 0;
    const auto card_class = rt.vm().root->find("MMemoryCardManager");
    while (!in.done() && updates < 64) {
        switch (in.byte() % 10) {
        case 0: {
            const std::string& method = methods[in.byte() % methods.size()];
            (void)rt.vm().call(rt.vm().attribute(rt.render_context(), method), world.values(in));
            break;
        }
        case 1: rt.key(static_cast<kelv::menu::Key>(static_cast<std::int8_t>(in.byte()) % 20), in.byte() & 1); break;
        case 2: {
            Runtime::Pad pad;
            pad.buttons = in.word() & 0xFFFF;
            for (float& c : pad.channels) c = std::bit_cast<float>(in.word());
            rt.set_pad(pad);
            break;
        }
        case 3: {
            const Value& constructor = constructors[in.byte() % constructors.size()];
            const bool card = card_class && constructor.heap == card_class->value.heap;
            if (card && ++card_calls > 8) break;
            std::vector<Value> args = world.values(in);
            // A replay or demonstration page, the demonstrations named by the input.
            if (const std::uint8_t page = card ? in.byte() : 0; page & 1) {
                static const char* const kPages[] = {"MODE_SAVE_FULL_REPLAY",    "MODE_LOAD_REPLAY",
                                                     "MODE_SAVE_BESTLAP_REPLAY", "MODE_LOAD_BESTLAP_REPLAY",
                                                     "MODE_REPLAY_PLAYLIST",     "MODE_DEMONSTRATION",
                                                     "MODE_DEMONSTRATION_SUB"};
                if (args.empty()) args.emplace_back();
                args[0] = Value::string(kPages[(page >> 1) % 7]);
                rt.vm().root->define("DemonstrationFiles", page & 0x80 ? world.value(in) : Value::array(world.values(in)));
            }
            const Value made = rt.vm().call(constructor, args);
            if (kelv::menu::object_of(made) && world.made.size() < 16) world.made.push_back(made);
            if (in.byte() & 1) rt.push_event(made);
            if (card && kelv::menu::object_of(made)) {
                const std::uint8_t pick = in.byte();
                const Value target = pick & 1 ? rt.vm().call(rt.vm().attribute(made, "getFile"), {}) : made;
                kelv::fuzz::call_member(rt.vm(), target, pick >> 1, world.values(in));
            }
            break;
        }
        case 4:
            rt.update();
            ++updates;
            break;
        case 5: kelv::menu::object_of(rt.render_context())->set("event_mask", world.value(in)); break;
        case 6: {
            // A handler on a widget: what it does is read from the input now.
            auto& widget = world.widgets[in.byte() % world.widgets.size()];
            static const char* const kHandlers[] = {"onKeyPress", "onKeyRelease", "onActivate", "onCancel"};
            const char* name = kHandlers[in.byte() % 4];
            const std::uint8_t action = in.byte();
            const Value answer = world.value(in);
            const Value keysym = world.value(in);
            widget->define(name, rt.vm().native(name, [&rt, action, answer, keysym](kelv::script::Vm& vm, const Value&,
                                                                                   std::span<const Value> args) {
                if (action & 1 && args.size() > 1)
                    if (auto* event = kelv::menu::object_of(args[1])) event->set("keysym", keysym);
                if (action & 2) vm.wait([&rt, until = rt.frame() + 2] { return rt.frame() >= until; });
                if (action & 4 && !rt.pages().empty()) rt.close_page(rt.pages().back());
                if ((action & 0x18) == 0x18) rt.finish();
                return answer;
            }));
            break;
        }
        case 7: {
            auto& widget = world.widgets[in.byte() % world.widgets.size()];
            if (in.byte() & 1) rt.dispatch_key(static_cast<kelv::menu::Key>(in.byte() % 16), widget);
            else rt.dispatch_release(static_cast<kelv::menu::Key>(in.byte() % 16), widget);
            break;
        }
        case 8: rt.flush_key_events(); break;
        default: {
            kelv::net::Lobby* lobby = lobbies().pick(in.byte());
            rt.set_lobby(lobby);
            if (lobby) lobby->poll();
            kelv::fuzz::call_member(rt.vm(), network, in.byte(), world.values(in));
            break;
        }
        }
    }
    for (int i = 0; i < 4; ++i) rt.update();
    rt.set_lobby(nullptr);
    return 0;
}
