// The lobby's package hooks: a player's mod car built into a package once a run and named in
// the car choice, the question whether to fetch another member's car, and the install of a
// received package as a downloaded mod.

#include "game/online/online_mod_cars.h"

#include "engine/base/png.h"
#include "engine/net/mod_package.h"
#include "engine/net/session.h"
#include "game/net/lobby.h"
#include "game/net/mod_package.h"
#include "tests/support/log_capture.h"
#include "tests/support/mod_car_db.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

using namespace kelv;
using Bytes = std::vector<std::uint8_t>;
namespace fs = std::filesystem;

struct Offer {
    std::string name;
    Bytes bytes;
};

// One machine: a car database, a mods folder, the consent and what it offered.
struct Machine {
    // The hooks set in the constructor read this database through a pointer to the Machine, so a
    // car or file a test adds later is seen at the next call.
    test::ModCarDb cars;
    test::TempDir data;
    torv::net::Session session;
    // Built on the session above, so the two must stay in this order: members are made from top to
    // bottom and destroyed from bottom to top.
    net::Lobby lobby{session};
    // Both switches are read anew at each hook call, so a test can turn them off after the hooks
    // are set.
    bool consent = true;
    bool with_db = true;
    std::vector<Offer> offers;
    int installs = 0;

    Machine() {
        // Built packages are cached outside any Machine. Emptying the cache here and in the
        // destructor keeps a package from an earlier test from standing in for a fresh build,
        // which would upset the counts of offers.
        forget_cached_packages();
        ModCarServices s;
        s.db = [this] { return with_db ? &cars.db() : nullptr; };
        s.mods_folder = [this] { return (data / "mods").string(); };
        s.accepts_cars = [this] { return consent; };
        s.offer = [this](const std::string& name, Bytes bytes) { offers.push_back({name, std::move(bytes)}); };
        s.installed = [this] { ++installs; };
        // The lambdas hold `this`, so a Machine has to stay at one address for as long as its
        // lobby may call them.
        set_mod_car_hooks(lobby, std::move(s));
    }
    ~Machine() { forget_cached_packages(); }

    // The mod car abc with a thumbnail.
    void mod_car() {
        // The thumbnail is named twice, in the ini text and in the definition the call returns.
        // The ini and the picture are the two files the package is expected to hold.
        cars.car("abc", "[car]\nlabel = abc\nname = A\ndonor = g1\n[dealer]\nthumb = pics/abc.png\n").thumb = "pics/abc.png";
        cars.file("pics/abc.png", torv::encode_png(2, 1, {0xFF0000FF, 0xFF00FF00}));
    }
    // This player races abc: the choice as the lobby would publish it.
    net::CarChoice race_mod_car() {
        mod_car();
        net::CarChoice choice;
        choice.label = "abc";
        // The hook fills the choice in place: digest, size and donor are written next to the label
        // given here.
        lobby.car_changed(choice);
        return choice;
    }
};

// Hashes with the system's sha256sum command, so the expected name comes from code other than the
// game's own. The command prints 64 hex digits and then the file name, hence the cut at 64. It
// needs a shell with that command on its path.
std::string sha256sum(const Bytes& bytes) {
    test::TempDir dir;
    test::write_file(dir / "p", std::string(bytes.begin(), bytes.end()));
    EXPECT_EQ(test::run_command("sha256sum '" + (dir / "p").string() + "' > '" + (dir / "sum").string() + "'"), 0);
    return test::read_file(dir / "sum").substr(0, 64);
}

TEST(OnlineModCars, PreparingOffersAModCarsPackageOnceARun) {
    Machine m;
    const net::CarChoice choice = m.race_mod_car();
    ASSERT_EQ(m.offers.size(), 1u);
    EXPECT_EQ(m.offers[0].name, sha256sum(m.offers[0].bytes));
    EXPECT_EQ(choice.package_digest, m.offers[0].name);
    EXPECT_EQ(choice.package_size, m.offers[0].bytes.size());
    EXPECT_EQ(choice.donor, "g1");
    const auto read = torv::game::parse_mod_package(m.offers[0].bytes, nullptr);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->files.size(), 2u);
    // The cache is looked up by the path of the car's definition, not by its label.
    const CachedPackage* cached = cached_package(m.cars.defs["abc"].path);
    ASSERT_TRUE(cached);
    EXPECT_EQ(cached->name, choice.package_digest);

    // A fresh choice for the same car gets the digest from the cache. The offer count stays at one
    // because nothing is built again.
    net::CarChoice again;
    again.label = "abc";
    m.lobby.car_changed(again);
    EXPECT_EQ(m.offers.size(), 1u);
    EXPECT_EQ(again.package_digest, choice.package_digest);

    // A disc car carries no package.
    again.label = "g1";
    // The choice still carries abc's digest, size and donor from the call above, so this shows
    // that they are cleared and not merely left unset.
    m.lobby.car_changed(again);
    EXPECT_EQ(again.package_digest, "");
    EXPECT_EQ(again.package_size, 0u);
    EXPECT_EQ(again.donor, "");
}

TEST(OnlineModCars, AFailedBuildIsLoggedAndTriedAgain) {
    Machine m;
    // The logo is named but its file does not exist yet, which makes the build fail.
    m.cars.car("gone").logo = "logo.png";
    test::LogCapture log;
    net::CarChoice choice;
    choice.label = "gone";
    // A marker value: a failed build must leave the choice's donor as it was.
    choice.donor = "kept";
    m.lobby.car_changed(choice);
    EXPECT_TRUE(log.has("Online: mod car gone: no package: the file 'logo.png' is not read"));
    EXPECT_TRUE(m.offers.empty());
    EXPECT_EQ(choice.donor, "kept");
    // A failure is not cached. That is what lets the same call succeed once the logo exists, with
    // no reset in between.
    EXPECT_FALSE(cached_package(m.cars.defs["gone"].path));
    m.cars.file("logo.png", torv::encode_png(1, 1, {0xFFFFFFFF}));
    m.lobby.car_changed(choice);
    ASSERT_EQ(m.offers.size(), 1u);
    EXPECT_EQ(choice.donor, "g1");
}

TEST(OnlineModCars, WantedOnlyForUnknownCarsOfDiscDonorsWithConsent) {
    Machine m;
    m.mod_car();
    struct Case {
        const char* label;
        const char* donor;
        bool want;
    };
    const Case cases[] = {
        {"new", "g1", true},   // a car this machine lacks, of a disc car
        {"g2", "g1", false},   // a disc car
        {"new", "abc", false}, // its donor is a mod car
        {"new", "zz", false},  // its donor is unknown
        {"new", "", false},
    };
    for (const Case& c : cases) {
        net::CarChoice choice;
        choice.label = c.label;
        choice.donor = c.donor;
        // A package is wanted if the label is unknown here and the donor is a disc car. For
        // example, "new" of "g1" is wanted, while "new" of "abc" is not, though both cars are
        // known donors by name.
        EXPECT_EQ(m.lobby.needs_package(choice), c.want) << c.label << " of " << c.donor;
    }
    net::CarChoice choice;
    choice.label = "new";
    choice.donor = "g1";
    // The choice is one the table shows as wanted, and consent and database are taken away one at
    // a time, so each refusal has a single cause.
    m.consent = false;
    EXPECT_FALSE(m.lobby.needs_package(choice));
    m.consent = true;
    m.with_db = false;
    EXPECT_FALSE(m.lobby.needs_package(choice));
}

TEST(OnlineModCars, InstallsAReceivedCarAsADownloadedMod) {
    Machine sender;
    const net::CarChoice choice = sender.race_mod_car();
    ASSERT_EQ(sender.offers.size(), 1u);

    // Making the second Machine empties the package cache, but the sender's offer holds its own
    // bytes and is not affected.
    Machine m;
    test::LogCapture log;
    // An empty answer means success; any refusal comes back as text.
    const std::string answer = m.lobby.install_package(choice.package_digest, sender.offers[0].bytes, choice, "Ann");
    EXPECT_EQ(answer, "");
    // The folder is "dl-" and the first 12 of the digest's 64 hex digits.
    const std::string folder = (m.data / "mods").string() + "/dl-" + choice.package_digest.substr(0, 12);
    EXPECT_TRUE(log.has("Online: Ann's car abc installed in " + folder));
    EXPECT_EQ(m.installs, 1);
    const std::string ini = test::read_file(folder + "/mod.ini");
    EXPECT_NE(ini.find("name = A (downloaded)\nauthor = Ann\n"), std::string::npos) << ini;
    EXPECT_TRUE(fs::exists(folder + "/cars/abc.ini"));
    EXPECT_TRUE(fs::exists(folder + "/pics/abc.png"));
}

TEST(OnlineModCars, InstallRefusals) {
    Machine sender;
    const net::CarChoice choice = sender.race_mod_car();
    ASSERT_EQ(sender.offers.size(), 1u);
    const Bytes& bytes = sender.offers[0].bytes;

    Machine m;
    test::LogCapture log;
    EXPECT_EQ(m.lobby.install_package(choice.package_digest, Bytes{1, 2, 3}, choice, "Ann"),
              "its files were refused: package: not a car package");
    EXPECT_TRUE(log.has("Online: Ann's package for abc refused: package: not a car package"));
    net::CarChoice other = choice;
    other.label = "xyz";
    EXPECT_EQ(m.lobby.install_package(choice.package_digest, bytes, other, "Ann"),
              "its files were refused: the package is abc's, not xyz's");
    // The eight characters of "/../../x" and 56 zeros make 64, the length of a real digest, so it
    // is the characters that are refused and not the length. The digest becomes part of a folder
    // name, so this check has to come before any path is built from it.
    EXPECT_EQ(m.lobby.install_package("/../../x" + std::string(56, '0'), bytes, choice, "Ann"),
              "its files were not written: bad package hash");
    // A plain file now holds the name of the mods folder, so no folder can be made below it.
    test::write_file(m.data / "mods", "a file where the mods folder goes");
    const std::string answer = m.lobby.install_package(choice.package_digest, bytes, choice, "Ann");
    // Tests only the start of the answer, since the rest depends on the step that failed and on
    // the path.
    EXPECT_EQ(answer.rfind("its files were not written: cannot ", 0), 0u) << answer;
    // The blocked mods folder is still in place, yet the answer is about consent: consent is asked
    // before anything is written. With the database gone as well the answer changes again, so the
    // database is checked first of all.
    m.consent = false;
    EXPECT_EQ(m.lobby.install_package(choice.package_digest, bytes, choice, "Ann"), "cars from other players are turned off");
    m.with_db = false;
    EXPECT_EQ(m.lobby.install_package(choice.package_digest, bytes, choice, "Ann"), "no car database");
    EXPECT_EQ(m.installs, 0);
}

TEST(OnlineModCars, HooksAlreadySetAreKept) {
    torv::net::Session session;
    net::Lobby lobby{session};
    lobby.needs_package = [](const net::CarChoice&) { return true; };
    // Only empty hooks are filled: the test's needs_package still answers true, while the other
    // two are set. With no services behind them, install_package reports a missing database.
    set_mod_car_hooks(lobby, ModCarServices{});
    EXPECT_TRUE(lobby.needs_package(net::CarChoice{}));
    ASSERT_TRUE(lobby.car_changed);
    ASSERT_TRUE(lobby.install_package);
    EXPECT_EQ(lobby.install_package("", {}, net::CarChoice{}, "x"), "no car database");
}

} // namespace
