// The network object over no lobby, a lobby whose session is closed, and host and guest
// lobbies on loopback sessions in one process: defaults, the clamps of the member writers,
// the car a page holds, entry arrays, host-only natives and hostile arguments.

#include "game/menu_online/network_object.h"

#include "engine/net/session.h"
#include "game/menu/object.h"
#include "game/menu/runtime.h"
#include "game/net/lobby.h"
#include "game/script/vm.h"
#include "game/session/game_state.h"
#include "tests/support/lan_pages_kit.h"

#include <gtest/gtest.h>

#include <bit>

namespace kelv::test {
namespace {

using script::Kind;
using script::Value;

// Calls the natives of the network object by name through the virtual machine and compares their
// answers with the member records of the lobby set on the runtime. The object is made once, but it
// reads the lobby at every call, so a test may set, change or end the lobby afterwards. Natives
// named Notify write the side's own record and those named Peek read a member by index. On
// loopback, a change made by one lobby is visible in another only after the sessions have been
// pumped.
Value f32(float v) { return Value::of_float(std::bit_cast<std::uint32_t>(v)); }
Value text(const std::string& s) { return Value::string(s); }

// The pages come first because the object is made from their runtime, and members are initialised
// in order of declaration.
struct Network {
    LanPages pages;
    Value object = menu::make_network(*pages.rt);

    Value call(const std::string& name, std::vector<Value> args = {}) {
        const Value f = menu::object_of(object)->get(name);
        // A misspelt native ends the test with its name, instead of a nil value being called.
        if (f.kind != Kind::function) throw std::runtime_error("no native " + name);
        return pages.rt->vm().call(f, args);
    }
    std::int32_t integer(const std::string& name, std::vector<Value> args = {}) {
        const Value v = call(name, std::move(args));
        // An answer of the wrong kind is reported together with the native's name, and the test
        // goes on.
        EXPECT_EQ(v.kind, Kind::integer) << name;
        return v.integer;
    }
};

TEST(NetworkObject, WithoutOnlinePlayTheNativesAnswerTheirDefaults) {
    Network n;
    EXPECT_EQ(n.integer("isNetworkAdaptorAvailable"), 0);
    // Not every default is zero: netSync and gatherMemberInfoLAN answer 1 even with no lobby.
    EXPECT_EQ(n.integer("netSync"), 1);
    EXPECT_EQ(n.integer("gcreateLAN"), 0);
    EXPECT_EQ(n.integer("gjoinLAN"), 0);
    EXPECT_EQ(n.integer("amIhost"), 0);
    // The kind is checked apart from the content, since a page expects empty text here and not
    // nil.
    EXPECT_EQ(n.call("raceMenuPeekStyle", {Value::of_int(0)}).kind, Kind::text);
    EXPECT_EQ(n.call("raceMenuPeekStyle", {Value::of_int(0)}).as_string(), "");
    EXPECT_EQ(n.call("getLastErrorCode").as_string(), "");
    EXPECT_EQ(n.integer("gatherMemberInfoLAN"), 1);
    EXPECT_EQ(n.call("terminateNetwork").kind, Kind::nil);
    // The plain properties.
    const menu::Object& o = *menu::object_of(n.object);
    EXPECT_EQ(o.class_name, "MNetwork");
    EXPECT_EQ(o.get("network_enable").integer, 0);
    EXPECT_EQ(o.get("my_name").kind, Kind::text);
    EXPECT_EQ(o.get("pipe").kind, Kind::nil);
}

TEST(NetworkObject, AClosedLobbyHasAnAdaptorButNoSession) {
    Network n;
    LoopbackLan lan;
    net::Lobby& lobby = lan.closed();
    n.pages.rt->set_lobby(&lobby);
    // The adaptor and the network count as present as soon as a lobby is set, while
    // isRTIMEInitialized follows the session. The two must be kept apart.
    EXPECT_EQ(n.integer("isNetworkAdaptorAvailable"), 1);
    EXPECT_EQ(n.integer("isNetworkInitialized"), 1);
    EXPECT_EQ(n.integer("isRTIMEInitialized"), 0);
    for (const char* name : {"gcreateLAN", "amIhost", "gjoinLAN", "getMemberNumLAN", "raceMenuMyIndex",
                             "raceMenuAllConnected", "raceMenuChanged", "raceMenuForceEnd", "gameTime"})
        EXPECT_EQ(n.integer(name), 0) << name;
    EXPECT_EQ(n.integer("netSync"), 1);
    EXPECT_EQ(n.integer("getStyleNumLAN", {text("play")}), 0);
    // With no session the writer is ignored, so the sequence stays 0.
    n.call("raceMenuNotifySequence", {Value::of_int(5)});
    EXPECT_EQ(lobby.me().sequence, 0);
}

TEST(NetworkObject, AHostAnswersFromItsLobbyAtEveryCall) {
    Network n;
    LoopbackLan lan;
    net::Lobby& host = lan.host();
    EXPECT_EQ(n.integer("gcreateLAN"), 0); // no lobby set yet
    n.pages.rt->set_lobby(&host);
    EXPECT_EQ(n.integer("isRTIMEInitialized"), 1);
    EXPECT_EQ(n.integer("gcreateLAN"), 1);
    EXPECT_EQ(n.integer("amIhost"), 1);
    EXPECT_EQ(n.integer("gjoinLAN"), 0);
    EXPECT_EQ(n.integer("getMemberNumLAN"), 1);
    EXPECT_EQ(n.call("getMemberNameLAN", {Value::of_int(0)}).as_string(), host.name(0));
    // This ends the session but leaves the lobby set on the runtime, so the adaptor is still
    // reported.
    n.call("terminateNetwork");
    EXPECT_EQ(n.integer("isRTIMEInitialized"), 0);
    EXPECT_EQ(n.integer("isNetworkAdaptorAvailable"), 1);
}

TEST(NetworkObject, MemberWritersClampAndPublish) {
    Network n;
    LoopbackLan lan;
    net::Lobby& host = lan.host();
    n.pages.rt->set_lobby(&host);
    struct Case {
        const char* native;
        Value argument;
        // Widened to 64 bits so that fields of different types compare in one table. A time of
        // 0xFFFFFFFE stays a positive number this way.
        std::function<std::int64_t(const net::Member&)> field;
        std::int64_t stored;
    };
    const auto sequence = [](const net::Member& m) { return m.sequence; };
    const auto clients = [](const net::Member& m) { return m.client_count; };
    const auto time = [](const net::Member& m) { return static_cast<std::int64_t>(m.time); };
    const auto ready = [](const net::Member& m) { return m.ready; };
    // Sequences are held to 0..255 and client counts to 0..127. Floats are cut, so 2.9 gives 2,
    // and text is not parsed, so "7" gives 0. A time of -2 is kept as its unsigned 32-bit pattern,
    // while the ready value is not cut to a byte.
    const std::vector<Case> cases = {
        {"raceMenuNotifySequence", Value::of_int(300), sequence, 255},
        {"raceMenuNotifySequence", Value::of_int(-5), sequence, 0},
        {"raceMenuNotifySequence", f32(2.9f), sequence, 2},
        {"raceMenuNotifySequence", text("7"), sequence, 0},
        {"raceMenuNotifyClientCount", Value::of_int(200), clients, 127},
        {"raceMenuNotifyClientCount", Value::of_int(-1), clients, 0},
        {"raceMenuNotifyClientCount", Value::of_int(6), clients, 6},
        {"raceMenuNotifyTime", Value::of_int(-2), time, 0xFFFFFFFE},
        {"raceMenuNotifyReadyToRace", Value::of_int(1'000'000), ready, 1'000'000},
    };
    for (const Case& c : cases) {
        n.call(c.native, {c.argument});
        EXPECT_EQ(c.field(host.me()), c.stored) << c.native << " " << c.argument.to_string();
    }
    // Member 0 gets a nonzero sequence first, so the zeros below come from a refused index and not
    // from an empty field. The float index 2147483648 is one more than a signed 32-bit integer can
    // hold.
    n.call("raceMenuNotifySequence", {Value::of_int(300)});
    EXPECT_EQ(n.integer("raceMenuPeekSequence", {Value::of_int(0)}), 255);
    EXPECT_EQ(n.integer("raceMenuPeekSequence", {Value::of_int(-1)}), 0);
    EXPECT_EQ(n.integer("raceMenuPeekSequence", {f32(2147483648.0f)}), 0);
    n.call("raceMenuNotifyStyle", {text("watch")});
    n.call("raceMenuNotifyTarget", {text("target")});
    n.call("raceMenuNotifyCourse", {text("course")});
    // A number is not turned into text, so the name is stored empty.
    n.call("raceMenuNotifyAccountName", {Value::of_int(3)});
    n.call("setGameClosed");
    EXPECT_EQ(host.me().style, "watch");
    EXPECT_EQ(host.me().target, "target");
    EXPECT_EQ(host.me().course, "course");
    EXPECT_EQ(host.me().account_name, "");
    EXPECT_TRUE(host.me().closed);
    // The readers see the published record.
    EXPECT_EQ(n.call("raceMenuPeekStyle", {Value::of_int(0)}).as_string(), "watch");
    EXPECT_EQ(n.call("raceMenuPeekCourse", {Value::of_int(0)}).as_string(), "course");
    EXPECT_EQ(n.call("raceMasterPeekCourse").as_string(), "course");
    EXPECT_EQ(n.integer("raceMenuPeekReadyToRace", {Value::of_int(0)}), 1'000'000);
    // The stored 0xFFFFFFFE is handed back as a signed number, which restores the -2 written
    // above.
    EXPECT_EQ(n.integer("raceMenuPeekTime", {Value::of_int(0)}), -2);
    EXPECT_EQ(n.integer("getStyleNumLAN", {text("watch")}), 1);
}

TEST(NetworkObject, NotifyCarStoresTheLowPaintBitsAndThePagesChoiceClamped) {
    Network n;
    LoopbackLan lan;
    net::Lobby& host = lan.host();
    // The digest depends on the label's length. "car_x" has five letters and gives 1005, where
    // "page_car" would give 1008, so the hook must run after the label has been put in.
    host.digest_hook = [](const net::CarChoice& c) { return c.label.size() + 1000u; };
    n.pages.rt->set_lobby(&host);
    n.pages.start_arcade();
    n.pages.rt->state().race_request.car_code = "page_car";
    // The colour 300 is stored in two ways: car_color keeps the low eight bits, 300 - 256 = 44,
    // while the choice's paint is clamped to 127.
    n.call("raceMenuNotifyCar", {text("car_x"), Value::of_int(300)});
    EXPECT_EQ(host.me().car_name, "car_x");
    EXPECT_EQ(host.me().car_color, 44);
    ASSERT_TRUE(host.me().car.has_value());
    EXPECT_EQ(host.me().car->label, "car_x");
    EXPECT_EQ(host.me().car->paint, 127);
    EXPECT_EQ(host.me().car->digest, 1005u);
    EXPECT_EQ(n.call("raceMenuPeekCar", {Value::of_int(0)}).as_string(), "car_x");

    // No label: the page's car stays; no second argument: paint 0.
    n.call("raceMenuNotifyCar");
    EXPECT_EQ(host.me().car_name, "");
    EXPECT_EQ(host.me().car_color, 0);
    ASSERT_TRUE(host.me().car.has_value());
    EXPECT_EQ(host.me().car->label, "page_car");

    // Without a car on the pages the choice goes.
    n.pages.rt->state().race_request.car_code.clear();
    // The name and colour are written all the same, but with no car on the pages there is nothing
    // to build a choice from, and the earlier one must not linger.
    n.call("raceMenuNotifyCar", {text("car_y"), Value::of_int(3)});
    EXPECT_FALSE(host.me().car.has_value());
    EXPECT_EQ(host.me().car_color, 3);
}

TEST(NetworkObject, EntryArraysSetTheFirstEightEntries) {
    Network n;
    LoopbackLan lan;
    net::Lobby& host = lan.host();
    n.pages.rt->set_lobby(&host);
    int changes = 0;
    // Distinct starting values show which entries a shorter array leaves alone.
    host.change([](net::Member& m) {
        m.entry = {10, 11, 12, 13, 14, 15, 16, 17};
        m.car = net::CarChoice{};
    });
    // Set after the change above, so only the natives' own writes are counted. The record was
    // given a car because the hook takes one.
    host.car_changed = [&](net::CarChoice&) { ++changes; };
    // Three values replace entries 0 to 2, and 13 to 17 stay behind them.
    n.call("raceMenuNotifyEntrySetting", {Value::array({Value::of_int(1), Value::of_int(2), Value::of_int(3)})});
    EXPECT_EQ(host.me().entry, (std::array<std::uint32_t, 8>{1, 2, 3, 13, 14, 15, 16, 17}));
    std::vector<Value> ten;
    for (int i = 0; i < 10; ++i) ten.push_back(Value::of_int(100 + i));
    // A text element becomes 0 and keeps its place, so the values after it do not shift. Elements
    // 8 and 9 have no entry and are dropped.
    ten[4] = text("4");
    n.call("raceMenuNotifyEntrySetting", {Value::array(ten)});
    EXPECT_EQ(host.me().entry, (std::array<std::uint32_t, 8>{100, 101, 102, 103, 0, 105, 106, 107}));
    // One notice for each call, not one for each entry.
    EXPECT_EQ(changes, 2);
    n.call("raceMenuNotifyEntrySetting", {Value::of_int(9)});
    EXPECT_EQ(host.me().entry, (std::array<std::uint32_t, 8>{100, 101, 102, 103, 0, 105, 106, 107}));
    EXPECT_EQ(changes, 3); // published all the same
}

TEST(NetworkObject, HostOnlyNativesDoNothingOnAGuest) {
    Network guest_side;
    Network host_side;
    LoopbackLan lan;
    net::Lobby& host = lan.host();
    // The host is member 0 and the guest member 1, which the index and the member count below rely
    // on.
    net::Lobby& guest = lan.join(host);
    guest_side.pages.rt->set_lobby(&guest);
    host_side.pages.rt->set_lobby(&host);
    EXPECT_EQ(guest_side.integer("gjoinLAN"), 1);
    EXPECT_EQ(guest_side.integer("amIhost"), 0);
    EXPECT_EQ(guest_side.integer("getMemberNumLAN"), 2);
    EXPECT_EQ(guest_side.integer("raceMenuMyIndex"), 1);

    // Differs from the 150 that the rules from the options carry, so it shows that notifying the
    // settings leaves the host's ghost time alone.
    host.change([](net::Member& m) { m.ghost_ms = 90; });
    // Both sides get the same options and make the same calls, so being the host is the only
    // difference. The guest keeps its 2 laps and empty course, while the host's 150 laps are
    // clamped to 99.
    for (Network* side : {&guest_side, &host_side}) {
        menu::GameState& state = side->pages.rt->state();
        state.options["split_race_laps"] = 150;
        state.options["penalty_type"] = std::string("SPEED_LIMITATION");
        state.options["split_handicap"] = -3;
        side->call("raceMasterNotifyRaceSetting");
        side->call("raceMasterNotifyCourse", {text("course_h")});
    }
    EXPECT_EQ(guest.me().laps, 2);
    EXPECT_EQ(guest.me().course, "");
    EXPECT_EQ(host.me().laps, 99);
    EXPECT_EQ(host.me().penalty, 1);
    EXPECT_EQ(host.me().handicap, -3);
    EXPECT_EQ(host.me().ghost_ms, 90);
    EXPECT_EQ(host.me().course, "course_h");

    // raceMenuEnd copies the host's round number.
    host.change([](net::Member& m) { m.race_number = 7; });
    // The guest has to receive the new round number first, because raceMenuEnd copies it from the
    // guest's own view of member 0.
    ASSERT_TRUE(lan.pump([&] { return guest.member(0).race_number == 7; }));
    guest_side.call("raceMenuEnd");
    EXPECT_EQ(guest.me().menu_end, 7);
    ASSERT_TRUE(lan.pump([&] { return host.member(0).race_number == 7; }));
    // The master's course is read from member 0 and not from the guest's own record, which is
    // empty.
    EXPECT_EQ(guest_side.call("raceMasterPeekCourse").as_string(), guest.member(0).course);
}

TEST(NetworkObject, HostileArgumentsNeverRaiseAnError) {
    // Declared before the network, so the lobbies outlive the runtime that points to them.
    LoopbackLan lan;
    net::Lobby& host = lan.host();
    net::Lobby& closed = lan.closed();
    Network n;
    n.pages.start_arcade();
    const Value object = menu::make_network(*n.pages.rt);
    std::vector<Value> many;
    for (int i = 0; i < 1000; ++i) many.push_back(i % 2 ? text("t") : f32(1.5f));
    // Covers no argument, nil, a long mixed array, an object, negative numbers, floats beyond the
    // integer range and a very long text. If "fail_now" is not defined at the root, the reference
    // row is just a second nil.
    const std::vector<std::vector<Value>> argument_sets = {
        {},
        {Value()},
        {Value::array(many)},
        {object},
        {n.pages.rt->vm().root->find("fail_now") ? Value::holding(Kind::reference, n.pages.rt->vm().root->find("fail_now"))
                                                  : Value()},
        {Value::of_int(-1), Value::of_int(-1)},
        {f32(2147483648.0f), f32(-1e30f)},
        {text(std::string(10'000, 'l')), Value::of_int(300)},
    };
    // No lobby, one without a session, and a live host. The host comes last, and its record is
    // checked afterwards.
    for (net::Lobby* lobby : {static_cast<net::Lobby*>(nullptr), &closed, &host}) {
        n.pages.rt->set_lobby(lobby);
        for (const auto& [name, member] : menu::object_of(object)->members) {
            // terminateNetwork would end the host's session halfway through, so the natives after
            // it would be tried without one and the in_session check below would fail.
            // terminateRTIME is left out as well.
            if (name == "terminateRTIME" || name == "terminateNetwork") continue;
            // The members also include plain properties, which are skipped because they cannot be
            // called.
            const Value f = menu::object_of(object)->get(name);
            if (f.kind != Kind::function) continue;
            for (const auto& args : argument_sets) EXPECT_NO_THROW(n.pages.rt->vm().call(f, args)) << name;
        }
    }
    EXPECT_TRUE(host.in_session());
    // The long text is in the last argument set, so it is what raceMenuNotifyCar wrote last.
    EXPECT_EQ(host.me().car_name.size(), 10'000u); // the record keeps it; the wire refuses it
}

TEST(NetworkObject, TheScriptClassMakesANewObjectEachTime) {
    LanPages pages;
    const Value cls = pages.rt->vm().lookup("menu::MNetwork");
    ASSERT_EQ(cls.kind, Kind::module);
    // Calling the class module creates an object. The differing heap pointers show that two pages
    // would not share one.
    const Value a = pages.rt->vm().call(cls);
    const Value b = pages.rt->vm().call(cls);
    EXPECT_NE(a.heap, b.heap);
    EXPECT_EQ(menu::object_of(a)->get("gatherMemberInfoLAN").kind, Kind::function);
}

} // namespace
} // namespace kelv::test
