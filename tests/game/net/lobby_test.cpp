// Lobbies over sessions on 127.0.0.1 with LAN advertising off and a test clock: publishing,
// the synchronised menu steps, names, whom the host waits for, car problems and packages,
// the lobby's six places, the race from the Load event and the race number after it.

#include "game/net/lobby.h"

#include "engine/net/session.h"
#include "tests/support/lan_lobbies.h"
#include "tests/support/log_capture.h"
#include "tests/support/session_access.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <thread>

namespace kelv::net {
namespace {

using Access = torv::net::SessionTestAccess;

using torv::net::Event;
using torv::net::Session;

using test::Lan;
using test::car;
using test::ready;

// Counts the events still waiting in the session's queue. The test using it does not poll between
// its counts, so a rise of one means one more record was published.
std::size_t car_data_events(const Session& s) {
    return static_cast<std::size_t>(
        std::count_if(s.events.begin(), s.events.end(), [](const Event& e) { return e.kind == Event::CarData; }));
}

TEST(Lobby, ARecordPublishedTwiceIsSentOnce) {
    Lan lan;
    Lobby& host = lan.host();
    EXPECT_EQ(car_data_events(host.session()), 1u); // begin published
    // changed() reports a change once and clears it, so the second call is false until another
    // record differs.
    EXPECT_TRUE(host.changed());
    EXPECT_FALSE(host.changed());
    // An edit that changes nothing and one that sets the style to the value it already has both
    // leave the record as it was, so neither is sent. Only the new sequence is.
    host.change([](Member&) {});
    host.change([](Member& m) { m.style = "play"; });
    EXPECT_EQ(car_data_events(host.session()), 1u);
    EXPECT_FALSE(host.changed());
    host.change([](Member& m) { m.sequence = 3; });
    EXPECT_EQ(car_data_events(host.session()), 2u);
    EXPECT_TRUE(host.changed());
    EXPECT_FALSE(host.changed());
    ASSERT_NE(host.session().car_info(0), nullptr);
    EXPECT_EQ(*host.session().car_info(0), encode_member(host.me(), true));
}

TEST(Lobby, ARecordOver1024BytesIsNeverPublished) {
    Lan lan;
    Lobby& host = lan.host();
    // A copy, because the check at the end has to compare with the record as it was before the
    // change.
    const std::vector<std::uint8_t> before = *host.session().car_info(0);
    host.change([](Member& m) {
        CarChoice c = car(std::string(255, 'l')); // longer than any reader takes
        c.tuned = true;
        c.package_digest = std::string(64, 'a');
        c.donor = std::string(255, 'd');
        m.car = c;
    });
    // Without this the last check would prove nothing if the record came out shorter. The host's
    // own Member keeps the long car; only the published record stays as it was.
    ASSERT_GT(encode_member(host.me(), true).size(), 1024u);
    EXPECT_EQ(*host.session().car_info(0), before);
}

TEST(Lobby, NothingIsPublishedWithoutASession) {
    Lan lan;
    Lobby& l = lan.make();
    l.begin("me");
    EXPECT_EQ(l.session().car_info(0), nullptr);
    EXPECT_EQ(l.waiting_for(), "the connection");
    EXPECT_EQ(l.game_time(), 0);
    EXPECT_TRUE(l.synced());
    // Before this the lobby only answers as if alone. The poll finds no connection and ends the
    // lobby.
    l.poll();
    EXPECT_TRUE(l.ended());
}

TEST(Lobby, TheCarChangedHookSeesTheCarBeforeItIsPublished) {
    Lan lan;
    Lobby& host = lan.host();
    host.car_changed = [](CarChoice& c) {
        c.package_digest = std::string(64, 'e');
        c.package_size = 99;
    };
    host.change([](Member& m) { m.sequence = 1; });
    EXPECT_FALSE(host.me().car);
    host.change([](Member& m) { m.car = car("x"); });
    ASSERT_TRUE(host.me().car);
    EXPECT_EQ(host.me().car->package_size, 99u);
    // Reads the published bytes back, because the host's own record alone would not show that the
    // hook ran before they were sent.
    EXPECT_EQ(decode_member(*host.session().car_info(0))->car->package_size, 99u);
}

TEST(Lobby, StepsNamesAndCounts) {
    Lan lan;
    Lobby& host = lan.host("Ann");
    Lobby& joiner = lan.join(host, "Bea", "Ann");
    Lobby& quiet = lan.join(host, "Cy", "");
    ASSERT_TRUE(lan.heard_all());
    EXPECT_EQ(host.name(0), "Ann");
    // Two players with the same account name are told apart by a number on the later one, and
    // every lobby derives the same name for that player.
    EXPECT_EQ(host.name(1), "Ann (2)");
    EXPECT_EQ(host.name(2), "Cy"); // no account name: the roster's
    EXPECT_EQ(joiner.name(1), "Ann (2)");
    // An index outside the roster is answered and not an error: the name is empty and the id is
    // 255.
    EXPECT_EQ(host.name(7), "");
    EXPECT_EQ(host.id_of(1), 1);
    EXPECT_EQ(host.id_of(3), 255);
    EXPECT_EQ(host.id_of(-1), 255);
    EXPECT_EQ(joiner.my_index(), 1);
    EXPECT_EQ(quiet.my_index(), 2);
    EXPECT_EQ(host.style_count("play"), 3);
    joiner.change([](Member& m) { m.style = "watch"; });
    ASSERT_TRUE(lan.spread(joiner));
    EXPECT_EQ(host.style_count("play"), 2);
    EXPECT_EQ(host.style_count("watch"), 1);

    // Synchronised steps: a joiner at 3 holds me at 4 back; at 0 or 4 it does not.
    host.change([](Member& m) { m.sync_step = 4; });
    for (const auto& [step, synced] : {std::pair{3, false}, std::pair{0, true}, std::pair{4, true}}) {
        joiner.change([&](Member& m) { m.sync_step = static_cast<std::uint16_t>(step); });
        ASSERT_TRUE(lan.spread(joiner));
        EXPECT_EQ(host.synced(), synced) << step;
    }
    // The menus end when one player's end equals the host's race number.
    EXPECT_FALSE(host.menus_ended());
    // The host's race number is 1, so an end of 2 does not match it. The next change to 1 does,
    // and a single player is enough.
    quiet.change([](Member& m) { m.menu_end = 2; });
    ASSERT_TRUE(lan.spread(quiet));
    EXPECT_FALSE(host.menus_ended());
    quiet.change([](Member& m) { m.menu_end = 1; });
    ASSERT_TRUE(lan.spread(quiet));
    EXPECT_TRUE(host.menus_ended());
    EXPECT_TRUE(joiner.menus_ended());

    // Everyone connected: client count 3 and time 1,000, once the game time passes 1,000.
    for (Lobby* l : {&host, &joiner, &quiet}) l->change([](Member& m) { m.client_count = 3, m.time = 1000; });
    for (Lobby* l : {&host, &joiner, &quiet}) ASSERT_TRUE(lan.spread(*l));
    // 999.6 rounds to a game time of 1,000, which has reached the players' time but not passed it.
    // 1000.6 rounds to 1,001 and does.
    lan.clock = 999.6;
    EXPECT_EQ(host.game_time(), 1000);
    EXPECT_FALSE(host.all_connected());
    lan.clock = 1000.6;
    EXPECT_TRUE(host.all_connected());
    // One player who counts four clients among three is enough to undo it.
    quiet.change([](Member& m) { m.client_count = 4; });
    ASSERT_TRUE(lan.spread(quiet));
    EXPECT_FALSE(host.all_connected());
}

TEST(Lobby, EnterSyncDropsTheCarAndTakesTheHostsRaceNumber) {
    Lan lan;
    Lobby& host = lan.host();
    // Fills the fields that enter_sync must reset, so the checks below cannot pass on values that
    // were never set.
    host.change([](Member& m) {
        m.sequence = 9;
        m.ready = 1;
        m.car = car("x");
    });
    host.want_race("r");
    host.enter_sync();
    EXPECT_EQ(host.me().sync_step, 1);
    EXPECT_EQ(host.me().sequence, 2);
    EXPECT_EQ(host.me().ready, 0);
    EXPECT_FALSE(host.me().car);
    // The reset record is also published, so the other players see the new step without a further
    // change.
    EXPECT_EQ(decode_member(*host.session().car_info(0))->sync_step, 1);
}

TEST(Lobby, WhomTheHostWaitsFor) {
    Lan lan;
    Lobby& host = lan.host();
    // The answer is the first obstacle found: too few players, then the first player in roster
    // order who is not ready. The host counts as one, so without a car it is named before Bea.
    EXPECT_EQ(host.waiting_for(), "another player");
    Lobby& joiner = lan.join(host, "Bea", "Bea");
    ASSERT_TRUE(lan.heard_all());
    EXPECT_EQ(host.waiting_for(), "Host");
    ready(host, "a");
    EXPECT_EQ(host.waiting_for(), "Bea");
    joiner.change([](Member& m) { m.sequence = 8, m.car = car("b"); });
    ASSERT_TRUE(lan.spread(joiner));
    EXPECT_EQ(host.waiting_for(), "Bea"); // step 0, not the host's race number
    ready(joiner, "b");
    ASSERT_TRUE(lan.spread(joiner));
    EXPECT_EQ(host.waiting_for(), "");
    int checks = 0;
    LobbyLimits checked_under;
    // A non-empty result is the car's problem and is shown after the player's name; an empty one
    // lets the car through, as for the host's car here.
    host.car_check = [&](const CarChoice& c, const LobbyLimits& limits) {
        ++checks;
        checked_under = limits;
        return c.label == "b" ? std::string("not on this disc") : std::string();
    };
    EXPECT_EQ(host.waiting_for(), "Bea: not on this disc");
    EXPECT_EQ(host.waiting_for(), "Bea: not on this disc");
    // Two calls asked about two cars, yet the hook ran only twice in all: the second call was
    // served from the cache.
    EXPECT_EQ(checks, 2); // one check a car, then the cache
    // New host limits empty the cache.
    host.change([](Member& m) { m.limits.max_power = 300; });
    EXPECT_EQ(host.car_problem(1), "not on this disc");
    EXPECT_EQ(checks, 3);
    EXPECT_EQ(checked_under.max_power, 300);
}

TEST(Lobby, TheProblemCacheStaysSmall) {
    Lan lan;
    Lobby& host = lan.host();
    int checks = 0;
    // Returns a running number, so each result shows which check it came from and a cached one can
    // be told from a new one.
    host.car_check = [&](const CarChoice&, const LobbyLimits&) { return std::to_string(++checks); };
    for (int k = 0; k < 200; ++k) {
        host.change([&](Member& m) {
            m.car = car("c");
            // A new paint makes it a different car for the cache, so each of the 200 rounds runs
            // one check, and the cache may still not grow past 65.
            m.car->paint = static_cast<std::uint8_t>(k);
        });
        EXPECT_EQ(host.car_problem(0), std::to_string(k + 1));
        EXPECT_LE(host.cached_problems(), 65u);
    }
    EXPECT_EQ(host.car_problem(0), "200"); // the newest stays cached
    EXPECT_EQ(checks, 200);
}

TEST(Lobby, PackagesThatFailOrAreOnTheirWay) {
    Lan lan;
    Lobby& host = lan.host();
    Lobby& joiner = lan.join(host, "Bea", "Bea");
    ASSERT_TRUE(lan.heard_all());
    const std::string name(64, 'a');
    host.car_check = [](const CarChoice&, const LobbyLimits&) { return std::string(); };
    joiner.change([&](Member& m) {
        m.car = car("mod");
        m.car->package_digest = name;
        m.car->package_size = 3072;
    });
    ASSERT_TRUE(lan.spread(joiner));
    // The package is missing, but without the package hooks that is no problem: the car check
    // alone decides.
    EXPECT_EQ(host.car_problem(1), "");
    EXPECT_FALSE(host.download_text(name)); // no hooks: nothing fetched
    std::vector<std::string> asked;
    host.needs_package = [&](const CarChoice& c) {
        asked.push_back(c.label);
        return true;
    };
    host.install_package = [](const std::string&, std::vector<std::uint8_t>, const CarChoice&, const std::string&) {
        return std::string();
    };
    // The second poll must not ask again: a package already being fetched is left alone.
    host.poll();
    host.poll();
    EXPECT_EQ(asked, std::vector<std::string>{"mod"}); // asked once
    ASSERT_NE(host.session().download(name), nullptr);
    // Sets the progress by hand, as no bytes move in this test. 2,048 and 3,072 bytes are shown as
    // 2 of 3 KB.
    host.session().packages.downloads[name].total = 3072;
    host.session().packages.downloads[name].received = 2048;
    EXPECT_EQ(host.car_problem(1), "its files are on their way (2 of 3 KB)");
    Event failed;
    failed.kind = Event::PackageFailed;
    failed.text = name;
    failed.text2 = "not available";
    // Puts the failure straight into the session's queue, where the next poll finds it as if the
    // transfer had ended.
    host.session().push(failed);
    host.poll();
    EXPECT_EQ(host.car_problem(1), "its files did not come: not available");
    // The host has no car itself and comes first in the roster, so it is named before Bea's failed
    // package.
    EXPECT_EQ(host.waiting_for(), "Host");
}

TEST(Lobby, AReadyPackageIsInstalledForItsOwner) {
    Lan lan;
    Lobby& host = lan.host();
    Lobby& joiner = lan.join(host, "Roster Bea", "");
    ASSERT_TRUE(lan.heard_all());
    const std::string name(64, 'b');
    joiner.change([&](Member& m) {
        m.car = car("mod");
        m.car->package_digest = name;
    });
    ASSERT_TRUE(lan.spread(joiner));
    std::string seen;
    host.needs_package = [](const CarChoice&) { return true; };
    host.install_package = [&](const std::string& n, std::vector<std::uint8_t> bytes, const CarChoice& c,
                               const std::string& owner) {
        // Joins what the hook was given into one string, so a single comparison checks the name,
        // the size, the car and the owner.
        seen = n.substr(0, 2) + "|" + std::to_string(bytes.size()) + "|" + c.label + "|" + owner;
        // A non-empty result means the installation failed. The text is kept under the package's
        // name and returned by download_text.
        return std::string("its weight is not a car's");
    };
    host.poll();
    // A reference into the session's downloads. The poll below takes the entry out, so it must not
    // be used after that.
    auto& in = host.session().packages.downloads[name];
    in.done = true;
    in.bytes = {1, 2, 3};
    Event ready;
    ready.kind = Event::PackageReady;
    ready.text = name;
    host.session().push(ready);
    host.poll();
    EXPECT_EQ(seen, "bb|3|mod|Roster Bea");
    EXPECT_EQ(host.download_text(name), "its weight is not a car's");
    EXPECT_EQ(host.session().download(name), nullptr); // taken
    // The check passes the car, yet the text from the installation is still its problem.
    host.car_check = [](const CarChoice&, const LobbyLimits&) { return std::string(); };
    EXPECT_EQ(host.car_problem(1), "its weight is not a car's");
}

TEST(Lobby, ASeventhPlayerIsTurnedAway) {
    Lan lan;
    Lobby& host = lan.host();
    for (int k = 0; k < 5; ++k) lan.join(host, "P" + std::to_string(k), "");
    // The first six must be settled before the seventh joins; otherwise it could take a place
    // meant for one of them.
    ASSERT_TRUE(lan.heard_all());
    Lobby& seventh = lan.join(host, "late", "");
    ASSERT_TRUE(lan.pump([&] { return seventh.ended(); }));
    EXPECT_EQ(seventh.take_error(), "The lobby is full.");
    // take_error hands the text over and clears it, so a menu shows it once.
    EXPECT_EQ(seventh.take_error(), "");
    // The result is not checked here because the comparison on the next line reports a wrong size
    // with its number.
    lan.pump([&] { return host.roster_size() == 6; });
    EXPECT_EQ(host.roster_size(), 6);
}

TEST(Lobby, TheLoadEventBecomesTheRace) {
    Lan lan;
    Lobby& host = lan.host();
    Lobby& joiner = lan.join(host, "Bea", "Bea");
    ASSERT_TRUE(lan.heard_all());
    host.change([](Member& m) {
        m.laps = 5;
        m.handicap = -2;
        m.boost = 1;
        m.ghost_ms = 250;
        m.tire_damage = true;
    });
    ready(host, "hostcar");
    // Ready for the race: a car chosen and the step at the host's race number 1. The car's fields
    // are set to values that can be recognised in the race built from it.
    joiner.change([](Member& m) {
        m.sequence = 8;
        m.sync_step = 1;
        CarChoice c = car("tuned");
        c.tuned = true;
        c.paint = 6;
        c.garage_tail[0] = 5;
        // Uses the top bit, so a digest narrowed or rounded on its way through the record and the
        // race would show. The check casts value back to unsigned for the comparison.
        c.digest = 0xFFFFFFFFFFFFFFFEull;
        c.asm_on = false;
        m.car = c;
    });
    ASSERT_TRUE(lan.spread(host));
    ASSERT_TRUE(lan.spread(joiner));
    std::vector<std::string> equipped;
    // The result type is spelt out because the two returns differ in type. Without equipment the
    // car still enters the race, with its equipment field empty.
    host.race_equipment = [&](const CarChoice& c, const std::string& race) -> std::optional<sim::Equipment> {
        equipped.push_back(c.label + "@" + race);
        if (c.label == "hostcar") return std::nullopt;
        sim::Equipment e;
        e.set_u8(300, 1);
        return e;
    };
    host.want_race("ring");
    // Asking for a race does not make one: take_race stays empty until the Load event has come
    // back and been worked through.
    EXPECT_FALSE(host.take_race());
    ASSERT_TRUE(lan.pump([&] { return host.loading(); }));
    EXPECT_EQ(host.session().settings.race, "ring");
    EXPECT_EQ(host.session().settings.laps, 5);
    // The host's tire_damage arrives as opt_flag_3 and its ghost_ms as opt_value_1, both from the
    // record set above.
    EXPECT_TRUE(host.session().settings.opt_flag_3);
    EXPECT_EQ(host.session().settings.opt_value_1, 250);
    ASSERT_TRUE(lan.pump([&] { return !host.loading() || equipped.size() == 2; }));
    auto race = host.take_race();
    ASSERT_TRUE(race);
    EXPECT_TRUE(host.racing());
    EXPECT_EQ(race->name, "ring");
    EXPECT_EQ(race->laps, 5);
    EXPECT_EQ(race->handicap, -2);
    EXPECT_EQ(race->boost, 1);
    EXPECT_EQ(race->ghost_ms, 250);
    EXPECT_TRUE(race->tire_damage);
    EXPECT_EQ(race->race_number, 1);
    ASSERT_EQ(race->cars.size(), 2u);
    EXPECT_EQ(race->local, 0u);
    EXPECT_EQ(race->cars[0].car, "hostcar");
    EXPECT_FALSE(race->cars[0].equipment);
    const RaceCar& bea = race->cars[1];
    EXPECT_EQ(bea.player, 1);
    EXPECT_EQ(bea.name, "Bea");
    EXPECT_EQ(bea.paint, 6);
    ASSERT_TRUE(bea.equipment);
    EXPECT_EQ(bea.equipment->u8(300), 1); // the hook's
    ASSERT_TRUE(bea.condition);
    EXPECT_EQ((*bea.condition)[0], 5);
    EXPECT_FALSE(bea.asm_on);
    EXPECT_EQ(static_cast<std::uint64_t>(bea.value), 0xFFFFFFFFFFFFFFFEull);
    EXPECT_EQ(equipped, (std::vector<std::string>{"hostcar@ring", "tuned@ring"}));
    // The race is handed out once; a second call finds nothing.
    EXPECT_FALSE(host.take_race());
    (void)joiner;
}

TEST(Lobby, AGridEntryWithoutACarIsLeftOut) {
    Lan lan;
    Lobby& host = lan.host();
    Lobby& joiner = lan.join(host, "Bea", "Bea");
    ASSERT_TRUE(lan.heard_all());
    ready(joiner, "b");
    ASSERT_TRUE(lan.spread(joiner));
    // Has to exist before the poll below, which writes the log lines it looks for.
    test::LogCapture log;
    Event load;
    load.kind = Event::Load;
    load.text2 = "ring";
    load.number = 0;
    // The grid by player id: 9 is unknown, 1 is the joiner and 0 is the host, who has chosen no
    // car.
    load.bytes = {9, 1, 0};
    joiner.session().push(load);
    joiner.poll();
    const auto race = joiner.take_race();
    ASSERT_TRUE(race);
    ASSERT_EQ(race->cars.size(), 1u); // the host has no car either
    EXPECT_EQ(race->cars[0].player, 1);
    // local counts among the cars kept, not the grid's places: the joiner was second in the grid
    // and is first here.
    EXPECT_EQ(race->local, 0u);
    EXPECT_EQ(race->laps, 2); // the host record's
    EXPECT_TRUE(log.has("Online: player 9 has no car"));
    EXPECT_TRUE(log.has("Online: player 0 has no car"));
    // While racing the lobby does not poll.
    joiner.session().push(load);
    joiner.poll();
    // The event is still in the queue, so nothing is lost while the race runs.
    EXPECT_EQ(joiner.session().events.size(), 1u);
    // Back in the lobby, the next step is past the race taken even before the host's record says so.
    joiner.end_race();
    EXPECT_FALSE(joiner.racing());
    joiner.enter_sync();
    // The race taken was number 1, so the step is 1 + 1 = 2, although the host's record here still
    // names race 1. Staying at 1 would repeat the step of the race just driven.
    EXPECT_EQ(joiner.me().sync_step, 2);
}

TEST(Lobby, TheRaceNumberAfter65535Is1) {
    Lan lan;
    Lobby& host = lan.host();
    Lobby& joiner = lan.join(host, "Bea", "Bea");
    ASSERT_TRUE(lan.heard_all());
    host.change([](Member& m) { m.race_number = 65535; });
    // Starts the load directly, without anyone being ready, since only the number after the race
    // matters here.
    host.session().load();
    host.poll();
    ASSERT_TRUE(host.take_race());
    EXPECT_EQ(host.session().race_phase, 1);
    host.end_race();
    EXPECT_FALSE(host.racing());
    EXPECT_EQ(host.session().race_phase, 0);
    // One more than 65,535 would be 0 in 16 bits; 0 is passed over and the count starts again at
    // 1.
    EXPECT_EQ(host.me().race_number, 1);
    EXPECT_EQ(decode_member(*host.session().car_info(0))->race_number, 1);
    // The joiner has to hear the new number as well, since players take their next step from the
    // host's record.
    ASSERT_TRUE(lan.pump([&] { return joiner.member(0).race_number == 1; }));
    // The floor after race 65,535 wraps to 0: the step is the host's race number.
    host.enter_sync();
    EXPECT_EQ(host.me().sync_step, 1);
}

TEST(Lobby, ALostConnectionEndsTheLobbyWithItsReason) {
    Lan lan;
    Lobby& host = lan.host();
    Lobby& joiner = lan.join(host, "Bea", "Bea");
    ASSERT_TRUE(lan.heard_all());
    Event lost;
    // The event carries no text, so the lobby supplies a sentence of its own.
    lost.kind = Event::Disconnected;
    joiner.session().push(lost);
    joiner.poll();
    EXPECT_TRUE(joiner.ended());
    EXPECT_EQ(joiner.take_error(), "The connection was lost.");
    // Once an update is required, that is the reason given: the refusal's own text is replaced.
    joiner.session().update_required = torv::net::UpdateRequired{};
    Event refused;
    refused.kind = Event::RaceRefused;
    refused.text = "relay busy";
    joiner.session().push(refused);
    joiner.poll();
    EXPECT_EQ(joiner.take_error(), "This copy of the game is out of date: it must be updated to play online.");
    // A record that does not decode counts as not heard.
    Access::car_infos(host.session())[1] = {2, 0, 0};
    ASSERT_TRUE(host.heard(1));
    host.poll();
    EXPECT_FALSE(host.heard(1));
    // Ending closes the socket and forgets every record, the host's own included, so heard(0)
    // turns false too.
    host.end();
    EXPECT_FALSE(host.active());
    EXPECT_FALSE(host.session().socket().is_open());
    EXPECT_FALSE(host.heard(0));
}

} // namespace
} // namespace kelv::net
