/*
 * Checks the controller and steering options through two sources: running_game_options, which
 * works on a live menu GameState, and saved_game_options, which owns a save and writes it back on
 * close(). The first tests write entries of state.options directly and read them back through the
 * getters, or the other way round, so both must agree on names, kinds and text form. The save
 * tests use a FakeSave that counts writes. There, setters only take effect in the save when
 * close() is called and the save reports a difference.
 */
#include "game/app/game_options.h"

#include "tests/support/fake_saved_game.h"
#include "tests/support/log_capture.h"

#include <gtest/gtest.h>

#include <string>

namespace kelv {
namespace {

using input::Device;

TEST(GameOptions, PortsReadTheirOwnOption) {
    menu::GameState state;
    auto options = running_game_options(state);
    input::PortConfig second;
    input::set_feedback(second[Device::cheetah], Device::cheetah, "POWER", 7);
    state.options["controllers_2p"] = input::port_text(second);
    EXPECT_EQ(options->port(1), second);
    // Only index 1 reads controllers_2p. Ports 0, 2 and -1 share the first player's option, which
    // is not set yet, so they give the default configuration.
    for (int port : {0, 2, -1}) EXPECT_EQ(options->port(port), input::PortConfig()) << port;

    options->set_force_strength(0, 3);
    EXPECT_EQ(options->force_strength(0), 3);
    EXPECT_EQ(options->force_strength(5), 3); // any port but 1 is the first
    EXPECT_EQ(options->force_strength(1), 7);
    EXPECT_TRUE(state.changed);
}

TEST(GameOptions, ReadsFollowWritesMadeBehindTheirBack) {
    menu::GameState state;
    auto options = running_game_options(state);
    EXPECT_EQ(options->force_strength(0), 1);
    input::PortConfig config;
    for (int strength : {4, 9}) {
        input::set_feedback(config[Device::cheetah], Device::cheetah, "POWER", strength);
        // The text goes into the map without passing through options. A getter that kept its first
        // parsed result would still answer 4 in the second round, when 9 is expected.
        state.options["controllers_1p"] = input::port_text(config); // as the running menus write it
        EXPECT_EQ(options->force_strength(0), strength);
        EXPECT_EQ(options->force_strength(1), 1);
    }
    // A float where a text belongs counts as no configuration, just like the erased entry below
    // it.
    state.options["controllers_1p"] = 3.5f;
    EXPECT_EQ(options->port(0), input::PortConfig());
    state.options.erase("controllers_1p");
    EXPECT_EQ(options->port(0), input::PortConfig());
    // The same text under the other port's name.
    state.options["controllers_2p"] = input::port_text(config);
    // config still holds strength 9 from the last round of the loop. Port 1 must now read it,
    // while port 0, whose entry was erased, falls back to 1.
    EXPECT_EQ(options->force_strength(1), 9);
    EXPECT_EQ(options->force_strength(0), 1);
}

TEST(GameOptions, BadControllerTextsGiveTheDefaults) {
    const std::string good = input::port_text(input::PortConfig());
    std::string upper = good;
    upper[1] = 'A';
    std::string nul = good;
    nul[5] = '\0';
    std::string non_hex = good;
    non_hex[7] = 'g';
    // One character too few, one too many, an upper-case digit, an embedded NUL and a letter past
    // f: each spoils the whole text, so no part of it is used.
    for (const std::string& text : {good.substr(0, 191), good + "0", upper, nul, non_hex}) {
        menu::GameState state;
        state.options["controllers_1p"] = text;
        auto options = running_game_options(state);
        EXPECT_EQ(options->port(0), input::PortConfig());
    }
    menu::GameState state;
    state.options["controllers_1p"] = std::int32_t{5}; // the wrong kind
    EXPECT_EQ(running_game_options(state)->port(0), input::PortConfig());
}

TEST(GameOptions, SteeringOptions) {
    menu::GameState state;
    auto options = running_game_options(state);
    EXPECT_FALSE(options->active_steering(0));
    state.options["active_steering_1p"] = std::string("yes");
    // The setter replaces the value and its kind: the text "yes" becomes the integer 1, not
    // another text.
    options->set_active_steering(0, true);
    EXPECT_EQ(state.options["active_steering_1p"], menu::OptionValue(std::int32_t{1}));
    EXPECT_TRUE(options->active_steering(0));
    EXPECT_FALSE(options->active_steering(1));

    EXPECT_EQ(options->steering_type(0), "AMATEUR");
    // Case matters, and an unknown or empty name reads back as AMATEUR.
    for (const char* text : {"simulation", "EXPERT", ""}) {
        options->set_steering_type(0, text);
        EXPECT_EQ(options->steering_type(0), "AMATEUR") << text;
    }
    options->set_steering_type(1, "SIMULATION");
    EXPECT_EQ(options->steering_type(1), "SIMULATION");
    options->set_steering_type(1, "PROFESSIONAL");
    EXPECT_EQ(options->steering_type(1), "PROFESSIONAL");
    EXPECT_EQ(state.options["steering_assist_2p"], menu::OptionValue(std::string("PROFESSIONAL")));
}

TEST(GameOptions, RestoringKeysKeepsFeedback) {
    menu::GameState state;
    auto options = running_game_options(state);
    EXPECT_FALSE(options->keys_changed(0));
    input::PortConfig config = options->port(0);
    auto& key = config[Device::jaguar].buttons.at(0);
    // Picks a value that differs from the present one whatever the default is: 1 becomes 2,
    // anything else becomes 1.
    key = static_cast<std::int8_t>(key == 1 ? 2 : 1);
    options->set_port(0, config);
    EXPECT_TRUE(options->keys_changed(0));
    options->set_force_strength(0, 0);
    options->set_power_assist(0, false);
    options->set_vibration(0, false);
    // Strength 0 and assist off differ from the defaults (1 and on), so a restore that reset the
    // whole port would show below.
    options->restore_keys(0);
    EXPECT_FALSE(options->keys_changed(0));
    EXPECT_EQ(options->force_strength(0), 0);
    EXPECT_FALSE(options->power_assist(0));
    EXPECT_FALSE(input::get_option(options->port(0), "VIBRATION"));
}

using test::FakeSave;

TEST(GameOptions, WithoutASaveGettersGiveDefaultsAndSettersDoNothing) {
    auto options = saved_game_options(nullptr, "This disc has no game to hold them.", {});
    EXPECT_EQ(options->state(), nullptr);
    EXPECT_EQ(options->why(), "This disc has no game to hold them.");
    options->set_active_steering(0, true);
    options->set_force_strength(0, 9);
    EXPECT_FALSE(options->active_steering(0));
    EXPECT_EQ(options->steering_type(0), "AMATEUR");
    EXPECT_TRUE(options->power_assist(0));
    EXPECT_EQ(options->force_strength(0), 1);
    EXPECT_EQ(options->close(), "");
}

TEST(GameOptions, ClosingWritesOnlyChanges) {
    auto save = std::make_unique<FakeSave>();
    // Ownership moves into options on the next line. This pointer stays usable only while options
    // lives.
    FakeSave* fake = save.get();
    auto options = saved_game_options(std::move(save), "", "/saves/backups");
    EXPECT_EQ(options->close(), ""); // nothing set
    EXPECT_EQ(fake->writes, 0);

    // A setter was called, but the save says its contents equal what was read, so close() succeeds
    // without writing.
    fake->differs = false; // set back to what was read
    options->set_vibration(0, true);
    EXPECT_EQ(options->close(), "");
    EXPECT_EQ(fake->writes, 0);

    fake->differs = true;
    options->set_active_steering(1, true);
    EXPECT_EQ(options->close(), "");
    EXPECT_EQ(fake->writes, 1);
    EXPECT_EQ(fake->backups, "/saves/backups");
    EXPECT_EQ(options->close(), ""); // once per change
    EXPECT_EQ(fake->writes, 1);

    test::LogCapture log;
    fake->fail = "disk full";
    options->set_active_steering(1, false);
    EXPECT_EQ(options->close(), "disk full");
    EXPECT_EQ(log.count("Controls: the saved game was not written: disk full"), 1u);
    // The failed attempt used up the change: the second close() reports nothing and does not try
    // again, so the count stays at 2.
    EXPECT_EQ(options->close(), "");
    EXPECT_EQ(fake->writes, 2);
}

} // namespace
} // namespace kelv
