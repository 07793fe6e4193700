/*
 * Builds the "MNetwork" script object through which the disc's pages see the lobby. make_network
 * creates the object and install registers its natives by way of the Natives helpers, which look
 * the lobby up again on every call and supply an answer when no session is live. Notify calls go
 * through lobby.change to edit this player's record, while most peek calls read the record of the
 * member whose index the script passes. Several natives have no lobby counterpart and give fixed
 * answers. The natives keep a pointer to the Runtime, so it must outlive the object.
 */
#include "game/menu_online/network_object.h"

#include "engine/net/session.h"
#include "game/menu/object.h"
#include "game/menu/runtime.h"
#include "game/menu/script_args.h"
#include "game/menu_online/battle_rules.h"
#include "game/menu_online/lan_battle.h"
#include "game/net/lobby.h"

#include <algorithm>
#include <functional>
#include <limits>
#include <span>

namespace kelv::menu {

namespace {

using script::Kind;
using script::Value;
using Args = std::span<const Value>;

// A lobby can exist without being in session; callers that need a running session use this and
// treat null as having none.
net::Lobby* live(Runtime& runtime) {
    net::Lobby* lobby = runtime.lobby();
    return lobby && lobby->in_session() ? lobby : nullptr;
}

// Both conditions are needed before rules or a course are published: an open socket and the host
// role.
bool hosting(const net::Lobby& lobby) { return lobby.session().socket().is_open() && lobby.is_host(); }

// Stands in for a member record when no session is live, so readers need no null case. It is
// static because readers receive it by reference, and its style is cleared so that
// raceMenuPeekStyle answers an empty text.
const net::Member& empty_member() {
    static const net::Member member = [] {
        net::Member m;
        m.style.clear();
        return m;
    }();
    return member;
}

Value text(const std::string& s) { return Value::string(s); }

// The natives of one object, registered with the Runtime that owns them.
class Natives {
public:
    Natives(Object& object, Runtime& runtime) : object_(object), runtime_(&runtime) {}

    void plain(const char* name, Value answer) {
        object_.method(name, [answer](script::Vm&, const Value&, Args) { return answer; });
    }
    // Unlike the helpers below, this one calls fn even without a live session, so fn has to test
    // the lobby itself.
    void plain(const char* name, std::function<Value(Runtime&, Args)> fn) {
        object_.method(name, [rt = runtime_, fn](script::Vm&, const Value&, Args a) { return fn(*rt, a); });
    }
    // The fallback is the answer without a live session; fn is not called then.
    void integer(const char* name, std::function<std::int32_t(net::Lobby&, Args)> fn, std::int32_t fallback = 0) {
        object_.method(name, [rt = runtime_, fn, fallback](script::Vm&, const Value&, Args a) {
            net::Lobby* lobby = live(*rt);
            return Value::of_int(lobby ? fn(*lobby, a) : fallback);
        });
    }
    // Without a live session the call does nothing; the script gets nil in both cases.
    void action(const char* name, std::function<void(net::Lobby&, Args)> fn) {
        object_.method(name, [rt = runtime_, fn](script::Vm&, const Value&, Args a) {
            if (net::Lobby* lobby = live(*rt)) fn(*lobby, a);
            return Value();
        });
    }
    // A change of this player's record.
    void writer(const char* name, std::function<void(net::Member&, Args)> fn) {
        action(name, [fn](net::Lobby& lobby, Args a) { lobby.change([&](net::Member& m) { fn(m, a); }); });
    }
    void reader(const char* name, std::function<Value(const net::Member&)> fn) {
        // The script's first argument is the member index.
        object_.method(name, [rt = runtime_, fn](script::Vm&, const Value&, Args a) {
            const net::Lobby* lobby = live(*rt);
            return fn(lobby ? lobby->member(args::integer(a, 0)) : empty_member());
        });
    }

private:
    Object& object_;
    // The natives copy this pointer rather than capturing the Natives object, which is why that
    // object can be a local of make_network.
    Runtime* runtime_;
};

void notify_car(Runtime& runtime, net::Lobby& lobby, Args a) {
    std::optional<net::CarChoice> choice = choice_of_pages(runtime);
    const std::int32_t paint = args::integer(a, 1);
    const std::string label = args::text(a, 0);
    // The script's label and paint override the choice only for an untuned car. A tuned garage car
    // keeps the label and paint of its record, which belong with the equipment already in the
    // choice. For an untuned car, a paint of 200 becomes 127.
    if (choice && !choice->tuned && !label.empty()) {
        choice->label = label;
        choice->paint = static_cast<std::uint8_t>(std::clamp(paint, 0, 127));
    }
    // The digest is taken after the override, so it covers the label and paint that are sent.
    if (choice && lobby.digest_hook) choice->digest = lobby.digest_hook(*choice);
    lobby.change([&](net::Member& m) {
        m.car_name = label;
        m.car_color = static_cast<std::uint8_t>(paint & 0xFF);
        // An empty choice is stored too and clears the car of an earlier call.
        m.car = choice;
    });
}

void notify_entries(net::Member& m, Args a) {
    const std::vector<Value>* items = a.empty() || a[0].kind != Kind::array ? nullptr : a[0].items();
    // Anything but an array leaves the entries as they were.
    if (!items) return;
    // The shorter length decides: surplus items are ignored, and a short array leaves the
    // remaining entries unchanged.
    const std::size_t n = std::min(items->size(), m.entry.size());
    for (std::size_t i = 0; i < n; ++i) {
        const Value& v = (*items)[i];
        // An item that is not an integer is stored as 0, so later items keep their positions.
        m.entry[i] = static_cast<std::uint32_t>(v.kind == Kind::integer ? v.integer : 0);
    }
}

void notify_rules(Runtime& runtime, net::Lobby& lobby) {
    // A guest's call is ignored, so its own options do not reach its record.
    if (!hosting(lobby)) return;
    const BattleRules rules = rules_from_options(runtime.state());
    lobby.change([&](net::Member& m) { put_rules(m, rules); });
}

// Narrows by clamping instead of wrapping: 3000000000 becomes 2147483647, not a negative number.
std::int32_t saturated(std::int64_t v) {
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(v, std::numeric_limits<std::int32_t>::min(),
                                                              std::numeric_limits<std::int32_t>::max()));
}

// Every native in the order of registration.
void install(Natives& n, Runtime* rt) {
    // Tests only that a lobby exists, so these answer 1 even before a session is live.
    const auto adaptor = [](Runtime& rt, Args) { return Value::of_int(rt.lobby() ? 1 : 0); };
    for (const char* name : {"isNetworkAdaptorAvailable", "isInterfaceInitialized", "isNetworkInitialized"})
        n.plain(name, adaptor);
    // With the default fallback of 0, this reports whether a session is live.
    n.integer("isRTIMEInitialized", [](net::Lobby&, Args) { return 1; });
    for (const char* name : {"isLoggedIn", "isMGCLworking", "imHaveMessage", "isEnableAbort", "getInterfaceCount"})
        n.plain(name, Value::of_int(0));
    for (const char* name : {"inLobby", "setLobbyMessageEnable", "disconnect", "logout", "leaveGame", "initCommunicator",
                             "exitCommunicator", "beginEnableAbort", "endEnableAbort", "setCallbackModule", "imClose",
                             "raceMenuStart", "raceMasterNotifySvoGameId"})
        n.plain(name, Value());
    n.plain("getLastErrorCode", text(""));
    const auto terminate = [](Runtime& rt, Args) {
        // Uses the plain lobby pointer rather than live, so a lobby that is not in session is
        // ended as well.
        if (net::Lobby* lobby = rt.lobby()) lobby->end();
        return Value();
    };
    n.plain("terminateRTIME", terminate);
    n.plain("terminateNetwork", terminate);
    // Creating a game only reports the role the lobby already has. gcreateLAN answers 1 for the
    // host and gjoinLAN answers 1 for a guest; without a live session both answer 0.
    const auto host = [](net::Lobby& l, Args) { return l.is_host() ? 1 : 0; };
    n.integer("gcreateLAN", host);
    n.integer("amIhost", host);
    n.integer("gjoinLAN", [](net::Lobby& l, Args) { return l.is_host() ? 0 : 1; });
    n.plain("getAvailableGameIdLAN", Value::of_int(0));
    const auto players = [](net::Lobby& l, Args) { return l.roster_size(); };
    n.integer("getMemberNumLAN", players);
    n.integer("raceMenuGamePlayers", players);
    n.plain("gatherMemberInfoLAN", Value::of_int(1));
    const auto name = [](Runtime& rt, Args a) {
        const net::Lobby* lobby = live(rt);
        return text(lobby ? lobby->name(args::integer(a, 0)) : std::string());
    };
    n.plain("getMemberNameLAN", name);
    n.plain("raceMenuPeekAccountName", name);
    n.integer("raceMenuMyIndex", [](net::Lobby& l, Args) { return l.my_index(); });
    n.integer("getStyleNumLAN", [](net::Lobby& l, Args a) { return l.style_count(args::text(a, 0)); });
    n.plain("gameTime", [](Runtime& rt, Args) {
        const net::Lobby* lobby = live(rt);
        return Value::of_int(lobby ? saturated(lobby->game_time()) : 0);
    });
    n.writer("setGameClosed", [](net::Member& m, Args) { m.closed = true; });
    n.writer("raceMenuNotifyAccountName", [](net::Member& m, Args a) { m.account_name = args::text(a, 0); });
    n.writer("raceMenuNotifyStyle", [](net::Member& m, Args a) { m.style = args::text(a, 0); });
    n.reader("raceMenuPeekStyle", [](const net::Member& m) { return text(m.style); });
    n.writer("raceMenuNotifyTarget", [](net::Member& m, Args a) { m.target = args::text(a, 0); });
    n.reader("raceMenuPeekTarget", [](const net::Member& m) { return text(m.target); });
    // Out-of-range values are limited rather than wrapped: 300 is stored as 255 and -1 as 0.
    n.writer("raceMenuNotifySequence", [](net::Member& m, Args a) { m.sequence = std::clamp(args::integer(a, 0), 0, 255); });
    n.reader("raceMenuPeekSequence", [](const net::Member& m) { return Value::of_int(m.sequence); });
    n.writer("raceMenuNotifyCourse", [](net::Member& m, Args a) { m.course = args::text(a, 0); });
    n.reader("raceMenuPeekCourse", [](const net::Member& m) { return text(m.course); });
    n.writer("raceMenuNotifyClientCount",
             [](net::Member& m, Args a) { m.client_count = std::clamp(args::integer(a, 0), 0, 127); });
    n.reader("raceMenuPeekClientCount", [](const net::Member& m) { return Value::of_int(m.client_count); });
    // The bits survive the round trip: -1 is stored as 4294967295 and raceMenuPeekTime casts it
    // back to -1.
    n.writer("raceMenuNotifyTime", [](net::Member& m, Args a) { m.time = static_cast<std::uint32_t>(args::integer(a, 0)); });
    n.reader("raceMenuPeekTime", [](const net::Member& m) { return Value::of_int(static_cast<std::int32_t>(m.time)); });
    n.writer("raceMenuNotifyReadyToRace", [](net::Member& m, Args a) { m.ready = args::integer(a, 0); });
    n.reader("raceMenuPeekReadyToRace", [](const net::Member& m) { return Value::of_int(m.ready); });
    n.action("raceMenuNotifyCar", [rt](net::Lobby& lobby, Args a) { notify_car(*rt, lobby, a); });
    n.reader("raceMenuPeekCar", [](const net::Member& m) { return text(m.car_name); });
    n.writer("raceMenuNotifyEntrySetting", notify_entries);
    // Takes no values from the script; the rules are read from the options at the moment of the
    // call.
    n.action("raceMasterNotifyRaceSetting", [rt](net::Lobby& lobby, Args) { notify_rules(*rt, lobby); });
    n.action("raceMasterNotifyCourse", [](net::Lobby& lobby, Args a) {
        if (hosting(lobby)) lobby.change([&](net::Member& m) { m.course = args::text(a, 0); });
    });
    // Takes no member index: the course comes from record 0 for every player, and is empty without
    // a live session.
    n.plain("raceMasterPeekCourse", [](Runtime& r, Args) {
        const net::Lobby* lobby = live(r);
        return text(lobby ? lobby->member(0).course : std::string());
    });
    n.integer("raceMenuAllConnected", [](net::Lobby& l, Args) { return l.all_connected() ? 1 : 0; });
    n.integer("raceMenuChanged", [](net::Lobby& l, Args) { return l.changed() ? 1 : 0; });
    n.action("raceMenuEnd", [](net::Lobby& l, Args) {
        // The end mark is record 0's race number rather than a flag, so a mark left from one round
        // differs from that of a round with another number.
        const std::uint16_t round = l.member(0).race_number;
        l.change([&](net::Member& m) { m.menu_end = round; });
    });
    n.integer("raceMenuForceEnd", [](net::Lobby& l, Args) { return l.menus_ended() ? 1 : 0; });
    n.action("enterNetSync", [](net::Lobby& l, Args) { l.enter_sync(); });
    // The fallback is 1 here, so a page that polls until the sync is done does not wait forever
    // once the session is gone.
    n.integer("netSync", [](net::Lobby& l, Args) { return l.synced() ? 1 : 0; }, 1);
    n.plain("leaveNetSync", Value());
    // These two answer 0 whatever the lobby's state, so a lost connection does not show through
    // them.
    n.plain("isClientDisconnected", Value::of_int(0));
    n.plain("isDisconnected", Value::of_int(0));
}

} // namespace

script::Value make_network(Runtime& runtime) {
    auto object = std::make_shared<Object>("MNetwork");
    Natives n(*object, runtime);
    install(n, &runtime);
    // Plain members with starting values; unlike the natives, they do not follow the lobby.
    for (const char* name : {"network_enable", "error_exit", "my_id"}) object->set(name, Value::of_int(0));
    for (const char* name : {"my_name", "language"}) object->set(name, text(""));
    for (const char* name : {"pipe", "im_pipe"}) object->set(name, Value());
    return object->as_value();
}

} // namespace kelv::menu
