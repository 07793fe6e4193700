/*
 * Exercises the update check from the stored settings to the texts, prompts and links that come
 * out of it. A check begins with startup, check_now or start, runs through a transport that a test
 * may replace, and reaches the object's state when poll is called, so tests that ask a server wait
 * in a polling loop. Tests about the answer itself skip that path and hand it over with
 * set_answer. Answers and choices live in the "online" section of the App's settings, which
 * startup reads back. The expected texts rest on the running program being version 0.1.0.
 */
#include "game/app/updates.h"

#include "engine/base/ini.h"
#include "game/app/app.h"
#include "tests/support/log_capture.h"
#include "tests/support/test_relay.h"

#include <gtest/gtest.h>
#include <netdb.h>

#include <SDL3/SDL_error.h>

#include <atomic>
#include <chrono>
// GCC 12 warns falsely inside <regex>'s std::function members.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include <regex>
#pragma GCC diagnostic pop
#include <string>
#include <thread>
#include <vector>

namespace {

using kelv::App;
using kelv::Updates;
using kelv::net::VersionAnswer;
using kelv::net::VersionCheck;
using kelv::net::VersionResult;
using torv::net::GameVersion;

GameVersion v(std::uint16_t a, std::uint16_t b, std::uint16_t c, std::string suffix = {}) {
    return GameVersion{a, b, c, std::move(suffix)};
}

// A transport that answers at once with a fixed result and counts the queries.
struct FakeServer {
    // Built by the default constructor and given only an error text, this makes the check end as
    // failed; the other constructor sets ok for a good answer.
    VersionResult result;
    // Atomic, so that a test can read the count whichever thread runs the transport.
    std::atomic<int> queries{0};
    // A plain string without a lock, so tests read it only after wait_answer has seen the check
    // end.
    std::string server;

    // The returned function keeps a pointer to this object, so the FakeServer must outlive the
    // Updates that uses it. The tests declare the server first, which destroys it last.
    VersionCheck::Transport transport() {
        return [this](const VersionCheck::Query& q, const std::atomic<bool>&) {
            server = q.server;
            ++queries;
            return result;
        };
    }
    FakeServer() = default;
    FakeServer(GameVersion latest, GameVersion minimum, std::string url) {
        result.ok = true;
        result.latest = std::move(latest);
        result.min_online = std::move(minimum);
        result.url = std::move(url);
    }
};

// Polls with a sleep of 1 ms for up to 2000 rounds, so a stuck check fails after a little over two
// seconds instead of hanging. If the check has already ended, as it has when no server is set, the
// loop is skipped. An ASSERT in a helper leaves only the helper; the calling test goes on to its
// own expectations.
void wait_answer(Updates& u, App& app) {
    for (int i = 0; i < 2000 && u.state() == Updates::State::checking; ++i) {
        u.poll(app);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_NE(u.state(), Updates::State::checking);
}

// Waits, at most ten seconds, for a real query to fail.
void wait_failed(Updates& u, App& app) {
    // The steady clock keeps the limit right even if the system time is changed during the wait.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (u.state() == Updates::State::checking && std::chrono::steady_clock::now() < end) {
        u.poll(app);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_EQ(u.state(), Updates::State::failed);
}

// The INFO lines of the log that begin so.
std::vector<std::string> info_lines(kelv::test::LogCapture& log, const std::string& prefix) {
    std::vector<std::string> out;
    // Filtering by priority here lets a test compare the whole list: a second INFO line, or the
    // right text at another priority, makes the comparison fail.
    for (const auto& line : log.starting(prefix))
        if (line.priority == SDL_LOG_PRIORITY_INFO) out.push_back(line.text);
    return out;
}

std::string online(App& app, const char* key) { return app.settings().get("online", key).value_or("<none>"); }

struct SwitchCase {
    const char* note;
    // Null means that the key is not written at all, which is a different case from an empty
    // value.
    const char* value;
    bool enabled;
};

class UpdateSwitch : public testing::TestWithParam<SwitchCase> {};

TEST_P(UpdateSwitch, OnlyOffInAnyCaseDisables) {
    torv::IniDocument settings;
    if (GetParam().value) settings.set("online", "update_check", GetParam().value);
    EXPECT_EQ(Updates::enabled(settings), GetParam().enabled);
}

// The switch is on unless the value spells "off" in some mix of cases, so "no", "false" and "0"
// leave it on. The notes become part of the test names, which must be unique and made of letters,
// digits and underscores; "OFF", "off" and "Off" differ by case alone.
INSTANTIATE_TEST_SUITE_P(Values, UpdateSwitch,
                         testing::Values(SwitchCase{"missing", nullptr, true}, SwitchCase{"OFF", "OFF", false},
                                         SwitchCase{"off", "off", false}, SwitchCase{"Off", "Off", false},
                                         SwitchCase{"no", "no", true}, SwitchCase{"false", "false", true},
                                         SwitchCase{"zero", "0", true}, SwitchCase{"on", "on", true}),
                         [](const auto& info) { return std::string(info.param.note); });

TEST(Updates, SetEnabledWritesOnAndOff) {
    App app;
    Updates::set_enabled(app, false);
    EXPECT_EQ(online(app, "update_check"), "off");
    EXPECT_FALSE(Updates::enabled(app));
    // Switching on writes "on" over the old value instead of removing the key, though a missing
    // key would also count as enabled.
    Updates::set_enabled(app, true);
    EXPECT_EQ(online(app, "update_check"), "on");
}

// The launch check asks only when the settings name a server, even with its permission argument
// true. Updates::server falls back to the built-in name, and check_now uses that fallback.
TEST(Updates, LaunchCheckNeedsAServerKeyButCheckNowAsksTheBuiltInOne) {
    App app;
    FakeServer server(v(0, 1, 0), {}, "");
    Updates u;
    u.set_transport(server.transport());
    u.startup(app, true);
    EXPECT_EQ(u.state(), Updates::State::idle);
    EXPECT_EQ(server.queries, 0);
    EXPECT_EQ(Updates::server(app), kelv::kVersionServer);
    u.check_now(app);
    wait_answer(u, app);
    // A build without a version server asks nobody and says so.
    const bool built_in = !std::string(kelv::kVersionServer).empty();
    // Without a built-in server check_now fails before it reaches the transport, so the count
    // stays 0 and wait_answer above has returned at once.
    EXPECT_EQ(server.queries, built_in ? 1 : 0);
    if (built_in) {
        EXPECT_EQ(server.server, kelv::kVersionServer);
    } else {
        EXPECT_EQ(u.state(), Updates::State::failed);
        EXPECT_EQ(u.status_text(), "No update server is set");
    }
}

TEST(Updates, CheckNowWithoutAnyServerAsksNobodyAndSaysSo) {
    App app;
    kelv::test::LogCapture log;
    FakeServer server(v(0, 1, 0), {}, "");
    Updates u;
    u.set_transport(server.transport());
    u.startup(app, false);
    // A server name of blanks counts as no server. The failure is set inside start, so the next
    // line can read it without a poll.
    u.start(app, "   ");
    EXPECT_EQ(u.state(), Updates::State::failed);
    EXPECT_EQ(server.queries, 0);
    EXPECT_EQ(u.status_text(), "No update server is set");
    EXPECT_TRUE(log.contains("Update check: no update server is set; nothing asked"));
}

TEST(Updates, LaunchCheckAsksTheTrimmedServerWhenAllowedAndOn) {
    App app;
    app.settings().set("online", "server", "  srv  ");
    FakeServer server(v(0, 1, 0), {}, "");
    Updates u;
    u.set_transport(server.transport());
    // With false, startup reads the settings but asks nobody, even though a server is set and the
    // check is switched on. The second startup on the same object then asks once, hence the count
    // of 1 and not 2.
    u.startup(app, false);
    EXPECT_EQ(server.queries, 0);
    u.startup(app, true);
    wait_answer(u, app);
    EXPECT_EQ(server.queries, 1);
    EXPECT_EQ(server.server, "srv");
    EXPECT_EQ(Updates::server(app), "srv");
}

// The stored switch governs only the check at launch. A check the user asks for goes out even when
// the value is "off".
TEST(Updates, SwitchedOffTheLaunchSkipsButCheckNowStillAsks) {
    App app;
    app.settings().set("online", "server", "srv");
    app.settings().set("online", "update_check", "off");
    FakeServer server(v(0, 1, 0), {}, "");
    Updates u;
    u.set_transport(server.transport());
    u.startup(app, true);
    EXPECT_EQ(server.queries, 0);
    u.check_now(app);
    wait_answer(u, app);
    EXPECT_EQ(server.queries, 1);
}

struct AddressCase {
    const char* note;
    std::string url;
    // An empty text means the address was refused.
    std::string stored;
};

class AnswerAddress : public testing::TestWithParam<AddressCase> {};

TEST_P(AnswerAddress, OnlyASecureWebAddressIsKept) {
    App app;
    Updates u;
    u.set_answer(app, VersionAnswer{v(0, 2, 0), {}, GetParam().url});
    EXPECT_EQ(u.url(), GetParam().stored);
    EXPECT_EQ(online(app, "update_url"), GetParam().stored);
}

INSTANTIATE_TEST_SUITE_P(
    Addresses, AnswerAddress,
    testing::Values(AddressCase{"https", "https://srv/d/{asset}", "https://srv/d/{asset}"},
                    AddressCase{"ftp", "ftp://srv/file", ""}, AddressCase{"http", "http://srv/page", ""},
                    AddressCase{"upper_scheme", "HTTPS://srv/page", ""}, AddressCase{"empty", "", ""},
                    AddressCase{"newline", "https://srv/a\n[online]\nserver=x", ""},
                    AddressCase{"control", std::string("https://srv/\x01", 13), ""},
                    AddressCase{"blank", "https://srv/a b", ""},
                    AddressCase{"huge", "https://srv/" + std::string(1 << 20, 'a'), ""}),
    [](const auto& info) { return std::string(info.param.note); });

TEST(Updates, AnAnswerIsStoredWithoutSuffixesAndLogged) {
    App app;
    kelv::test::LogCapture log;
    // Both versions carry a suffix, so the stored values, the log line and latest() all show
    // whether it was dropped.
    FakeServer server(v(0, 3, 1, "-rc2"), v(0, 2, 0, "-x"), "https://srv/{asset}");
    Updates u;
    u.set_transport(server.transport());
    u.start(app, "srv");
    // This relies on the state staying at checking until poll runs, however quickly the transport
    // has answered.
    EXPECT_EQ(u.status_text(), "checking...");
    wait_answer(u, app);
    EXPECT_EQ(u.state(), Updates::State::answered);
    EXPECT_EQ(online(app, "update_latest"), "0.3.1");
    EXPECT_EQ(online(app, "update_min_online"), "0.2.0");
    EXPECT_EQ(u.latest(), v(0, 3, 1));
    // The time of the check differs on each run, so only its shape is compared; regex_match needs
    // the whole text to fit.
    EXPECT_TRUE(std::regex_match(online(app, "update_checked"),
                                 std::regex(R"(\d{4}-\d\d-\d\d \d\d:\d\d UTC)")));
    EXPECT_TRUE(log.contains("Update check: this is 0.1.0; latest 0.3.1, online play needs 0.2.0 (update required)"));
    EXPECT_EQ(u.status_text(), "update required to play online: version 0.3.1");
    // The prompt level is 2 when this version is below the minimum for online play, 1 when a newer
    // release is merely available and 0 when there is nothing to say. Here 0.1.0 is below 0.2.0,
    // so the requirement wins over the newer 0.3.1.
    EXPECT_EQ(u.prompt(), 2);
}

// Suffixes do not take part in the comparison: 0.1.0-beta counts as 0.1.0, which is this version,
// so nothing is offered. An answer without a minimum is logged as "needs any".
TEST(Updates, ThisVersionWithAnySuffixOfLatestIsUpToDate) {
    App app;
    kelv::test::LogCapture log;
    FakeServer server(v(0, 1, 0, "-beta"), {}, "");
    Updates u;
    u.set_transport(server.transport());
    u.start(app, "srv");
    wait_answer(u, app);
    EXPECT_EQ(online(app, "update_latest"), "0.1.0");
    EXPECT_EQ(u.prompt(), 0);
    EXPECT_FALSE(u.due());
    EXPECT_EQ(u.status_text(), "up to date");
    EXPECT_TRUE(log.contains("Update check: this is 0.1.0; latest 0.1.0, online play needs any"));
}

TEST(Updates, AFailureKeepsWhatWasStored) {
    App app;
    app.settings().set("online", "update_latest", "0.2.0");
    kelv::test::LogCapture log;
    FakeServer server;
    server.result.error = "no answer from srv";
    Updates u;
    u.set_transport(server.transport());
    // Loads the stored 0.2.0 into the object without asking; the failed check below must leave
    // both this copy and the setting alone.
    u.startup(app, false);
    u.start(app, "srv");
    wait_answer(u, app);
    EXPECT_EQ(u.state(), Updates::State::failed);
    EXPECT_EQ(u.status_text(), "could not check (no answer from srv)");
    EXPECT_EQ(info_lines(log, "Update check: "), std::vector<std::string>{"Update check: no answer from srv"});
    EXPECT_EQ(u.latest(), v(0, 2, 0));
    EXPECT_EQ(online(app, "update_latest"), "0.2.0");
}

// The real query, over loopback only: the network code's own reason reaches the row and an
// INFO line of the log.
TEST(Updates, AServerThatCannotBeResolvedIsNamedWithTheResolversReason) {
    App app;
    // The bracket is never closed, so the query fails while reading the address, with a reason of
    // its own and not one from the resolver.
    app.settings().set("online", "server", "[::1");
    kelv::test::LogCapture log;
    Updates u;
    u.startup(app, true);
    wait_failed(u, app);
    EXPECT_EQ(u.status_text(), "could not check (missing ']' in [::1)");
    EXPECT_EQ(info_lines(log, "Update check: "), std::vector<std::string>{"Update check: missing ']' in [::1"});
    // The time of the last check is written for an answer only, so after a failure the key is
    // still absent.
    EXPECT_EQ(online(app, "update_checked"), "<none>");

    // A port that is no number: the resolver's text, as the socket layer gives it.
    u.start(app, "127.0.0.1:notaport");
    wait_failed(u, app);
    // The wording of gai_strerror depends on the C library, so the expected text is built from the
    // same call at run time.
    EXPECT_EQ(u.status_text(),
              std::string("could not check (cannot resolve 127.0.0.1:notaport: ") + gai_strerror(EAI_SERVICE) + ")");
}

TEST(Updates, ARelayThatNeverAnswersOrIsOutOfDateSaysSo) {
    kelv::test::TestRelay relay;
    // A relay that is reachable but silent makes the query run into its own time limit, which has
    // to be shorter than the ten seconds wait_failed allows.
    relay.silent = true;
    App app;
    kelv::test::LogCapture log;
    Updates u;
    u.start(app, relay.loopback_text());
    wait_failed(u, app);
    EXPECT_EQ(u.status_text(), "could not check (no answer from " + relay.loopback_text() + ")");
    EXPECT_EQ(info_lines(log, "Update check: "),
              std::vector<std::string>{"Update check: no answer from " + relay.loopback_text()});

    relay.silent = false;
    // An answer with this protocol number gives a message of its own, so an old server is told
    // apart from one that cannot be reached. The same Updates object can start again after a
    // failure.
    relay.protocol = 2;
    u.start(app, relay.loopback_text());
    wait_failed(u, app);
    EXPECT_EQ(u.status_text(), "could not check (the relay server is out of date)");
}

// An error of several lines stays one line on the row; the log keeps it as it came.
TEST(Updates, AReasonWithLineBreaksIsShownOnOneLine) {
    App app;
    kelv::test::LogCapture log;
    FakeServer server;
    // The three characters \r\n\t in a row become a single space on the row, while the log check
    // below expects them unchanged.
    server.result.error = "no answer from srv\r\n\t(tried twice)";
    Updates u;
    u.set_transport(server.transport());
    u.start(app, "srv");
    wait_answer(u, app);
    EXPECT_EQ(u.status_text(), "could not check (no answer from srv (tried twice))");
    EXPECT_TRUE(log.has("Update check: no answer from srv\r\n\t(tried twice)"));
}

// Each bad value is put into every stored version. A part must fit in 16 bits, so 65536 is one too
// many; the text of 300 digits would overflow any built-in integer, and "1.2" lacks its third
// part. The address has the wrong scheme, which shows that the rule for addresses also holds for
// values read from the settings. A new App for each value keeps the rounds apart.
TEST(Updates, MalformedStoredValuesReadAsNone) {
    for (const std::string& bad :
         std::vector<std::string>{"65536.1.1", "-1.0.0", std::string(300, '7') + ".0.0", "text", "1.2", ""}) {
        App app;
        app.settings().set("online", "update_latest", bad);
        app.settings().set("online", "update_min_online", bad);
        app.settings().set("online", "update_dismissed", bad);
        app.settings().set("online", "update_url", "ftp://srv/" + bad);
        Updates u;
        u.startup(app, false);
        EXPECT_TRUE(u.latest().none()) << bad;
        EXPECT_TRUE(u.minimum().none()) << bad;
        EXPECT_TRUE(u.dismissed().none()) << bad;
        EXPECT_EQ(u.url(), "") << bad;
        EXPECT_FALSE(u.due()) << bad;
        EXPECT_EQ(u.status_text(), "not checked yet") << bad;
    }
}

TEST(Updates, ADismissedReleaseIsNotDueUntilANewerOneIsAnnounced) {
    App app;
    app.settings().set("online", "update_latest", "0.2.0");
    app.settings().set("online", "update_dismissed", "0.2.0");
    Updates u;
    u.startup(app, false);
    // Dismissing a release stops the dialog from being due but does not lower the prompt level:
    // 0.2.0 is still newer than 0.1.0. Announcing the same 0.2.0 again changes nothing, and 0.3.0
    // makes the dialog due.
    EXPECT_EQ(u.prompt(), 1);
    EXPECT_FALSE(u.due());
    u.set_answer(app, VersionAnswer{v(0, 2, 0), {}, ""});
    EXPECT_FALSE(u.due());
    u.set_answer(app, VersionAnswer{v(0, 3, 0), {}, ""});
    EXPECT_TRUE(u.due());
}

TEST(Updates, OneReleaseOpensByItselfOncePerRun) {
    App app;
    Updates u;
    u.startup(app, false);
    u.set_answer(app, VersionAnswer{v(0, 2, 0), {}, ""});
    ASSERT_TRUE(u.due());
    // Opening the dialog marks this release as shown for the rest of the run. That mark lives in
    // the object and not in the settings, which is why due() is false below while
    // "update_dismissed" is still absent.
    u.open_dialog();
    EXPECT_TRUE(u.is_open());
    EXPECT_FALSE(u.due());
    // Closed without remembering (the download button): the same release is not due again.
    u.close_dialog(app, false);
    EXPECT_EQ(online(app, "update_dismissed"), "<none>");
    u.set_answer(app, VersionAnswer{v(0, 2, 0), {}, ""});
    EXPECT_FALSE(u.due());
    // The mark belongs to one release, so a step in the last number alone is enough to make the
    // dialog due again.
    u.set_answer(app, VersionAnswer{v(0, 2, 1), {}, ""});
    EXPECT_TRUE(u.due());
}

// One object takes several answers in turn, and each must fully replace the one before. An equal
// version counts as up to date, and an equal minimum as met.
TEST(Updates, StatusTexts) {
    App app;
    Updates u;
    u.startup(app, false);
    EXPECT_EQ(u.status_text(), "not checked yet");
    u.set_answer(app, VersionAnswer{{}, {}, ""});
    EXPECT_EQ(u.status_text(), "no release announced");
    u.set_answer(app, VersionAnswer{v(0, 1, 0), v(0, 1, 0), ""});
    EXPECT_EQ(u.status_text(), "up to date");
    u.set_answer(app, VersionAnswer{v(0, 4, 0), v(0, 1, 0), ""});
    EXPECT_EQ(u.status_text(), "version 0.4.0 is available");
    EXPECT_EQ(u.badge_text(), "Update available");
    // Required with no latest announced: the minimum is what to get.
    u.set_answer(app, VersionAnswer{{}, v(0, 2, 0), ""});
    EXPECT_EQ(u.status_text(), "update required to play online: version 0.2.0");
    EXPECT_EQ(u.badge_text(), "Update required for online");
    u.set_answer(app, VersionAnswer{v(0, 1, 0), {}, ""});
    EXPECT_EQ(u.badge_text(), "");
}

TEST(Updates, LinksFollowTheReleaseFileOfThisPlatform) {
    App app;
    Updates u;
    u.set_answer(app, VersionAnswer{v(0, 2, 0), {}, "https://srv/r/download/v0.2.0/{asset}"});
    const auto [download, notes] = u.links();
    // The notes link is the address cut before "/download/", which leaves the page of the
    // releases.
    EXPECT_EQ(notes, "https://srv/r");
    const std::string asset = kelv::net::this_release_asset();
    // The download link puts this platform's file name in place of "{asset}". On a platform
    // without a release file it falls back to the notes page.
    EXPECT_EQ(download, asset.empty() ? notes : "https://srv/r/download/v0.2.0/" + asset);
}

TEST(Updates, WebAddress) {
    EXPECT_EQ(kelv::web_address("https://srv/x"), "https://srv/x");
    EXPECT_EQ(kelv::web_address("https://"), "https://");
    EXPECT_EQ(kelv::web_address(" https://srv"), "");
    EXPECT_EQ(kelv::web_address("https://srv/\x7f"), "");
    EXPECT_EQ(kelv::web_address("https://" + std::string(2039, 'a')), "https://" + std::string(2039, 'a'));
    EXPECT_EQ(kelv::web_address("https://" + std::string(2040, 'a')), "");
}

TEST(Updates, ALinkTheSystemRefusesIsLoggedAndTheDialogClosesAnyway) {
    App app; // not scripted: links go to the opener
    kelv::test::LogCapture log;
    Updates u;
    u.startup(app, false);
    std::vector<std::string> asked;
    u.set_url_opener([&asked](const std::string& link) {
        asked.push_back(link);
        // SDL_SetError stores the text and returns false, so this one line both reports the
        // failure and supplies the reason that the log line must quote.
        return SDL_SetError("no browser here");
    });
    u.set_answer(app, VersionAnswer{v(0, 2, 0), {}, "https://srv/get"});
    u.open_dialog();
    ASSERT_TRUE(u.is_open());
    u.activate(app, Updates::kDownload);
    EXPECT_FALSE(u.is_open());
    EXPECT_TRUE(u.latched());
    // The address holds no "{asset}" mark, so the opener receives it unchanged.
    EXPECT_EQ(asked, std::vector<std::string>{"https://srv/get"});
    EXPECT_TRUE(log.contains("Could not open https://srv/get: no browser here"));
    // Choosing the download does not dismiss the release, even when the link could not be opened.
    EXPECT_EQ(online(app, "update_dismissed"), "<none>");

    // Without an address there is nothing to open: false, and the opener is not asked.
    u.set_answer(app, VersionAnswer{v(0, 2, 0), {}, "ftp://srv/get"});
    EXPECT_FALSE(u.open_download());
    EXPECT_FALSE(u.open_notes());
    // Still the one request from the dialog above; the two calls without an address added none.
    EXPECT_EQ(asked.size(), 1u);

    u.set_url_opener([&asked](const std::string& link) {
        asked.push_back(link);
        return true;
    });
    u.set_answer(app, VersionAnswer{v(0, 2, 0), {}, "https://srv/notes"});
    EXPECT_TRUE(u.open_notes());
    EXPECT_TRUE(log.contains("Opened https://srv/notes"));
}

} // namespace
