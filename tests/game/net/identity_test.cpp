// This game's online identity: its tag and version on a session, the disc's online tag, the
// player's sentences for refusals and the player's online name.

#include "engine/net/session.h"
#include "game/net/online_disc.h"
#include "game/net/version.h"

#include <gtest/gtest.h>

namespace {

using kelv::net::online_name;
using kelv::net::refusal_text;

TEST(OnlineIdentity, TheSessionCarriesThisGamesTagAndVersion) {
    torv::net::Session session;
    EXPECT_EQ(session.version, torv::net::this_game_version());
    // A new session has the version but no game tag, so the tag checked below can only come from
    // name_the_game.
    EXPECT_FALSE(session.game_tag);
    kelv::net::name_the_game(session);
    ASSERT_TRUE(session.game_tag);
    EXPECT_EQ(session.game_tag->game, "kelv");
    EXPECT_EQ(session.game_tag->version, (torv::net::GameVersion{0, 1, 0, {}}));
    EXPECT_EQ(session.version.to_string(), "0.1.0");
    // The same address twice: this_version() hands out a reference to one lasting object, not a
    // new one for each call.
    EXPECT_EQ(&kelv::net::this_version(), &kelv::net::this_version());
    // The hello then names this version.
    const torv::net::Writer hello = session.hello_msg("", "", 0);
    // The reader only moves forward, so three bytes, two strings and one byte have to be read off
    // before the version's string is reached.
    torv::net::Reader r(hello.data);
    r.bytes(3);
    r.str();
    r.str();
    r.u8_();
    EXPECT_EQ(r.str(), "0.1.0");
}

TEST(OnlineIdentity, TheDiscsTagFollowsItsCheck) {
    kelv::DiscInfo info;
    info.files_digest = "0123456789abcdef";
    info.game = kelv::Game::forelap;
    info.verified = true;
    // The edition decides before the check does: even a verified forelap disc has no online tag.
    EXPECT_FALSE(kelv::net::online_disc(info));
    info.game = kelv::Game::full;
    auto disc = kelv::net::online_disc(info);
    ASSERT_TRUE(disc);
    EXPECT_EQ(disc->tag, "vx4");
    EXPECT_EQ(disc->name, "another game");
    // Changed files add their digest to the tag, so two copies match only when their files do. A
    // disc that is not verified gets the same longer tag, as the last check shows.
    info.modified = true;
    disc = kelv::net::online_disc(info);
    ASSERT_TRUE(disc);
    EXPECT_EQ(disc->tag, "vx4:0123456789abcdef");
    EXPECT_EQ(disc->name, "a copy of another game");
    info.modified = false;
    info.verified = false;
    EXPECT_EQ(kelv::net::online_disc(info)->tag, "vx4:0123456789abcdef");
}

// One refusal and the sentence shown for it; out_of_date is the second argument of refusal_text.
struct SentenceCase {
    std::string text;
    bool out_of_date;
    std::string sentence;
};

class RefusalSentence : public testing::TestWithParam<SentenceCase> {};

TEST_P(RefusalSentence, ReadsAsThePlayersSentence) {
    EXPECT_EQ(refusal_text(GetParam().text, GetParam().out_of_date), GetParam().sentence);
}

// The mismatch texts are built by the session's own functions, so a change of wording there fails
// here. Other texts get a capital, a full stop if they lack one, and lobby for session; an empty
// text stays empty. An out-of-date copy gets its own sentence whatever the text says.
INSTANTIATE_TEST_SUITE_P(
    Texts, RefusalSentence,
    testing::Values(
        SentenceCase{torv::net::protocol_mismatch(5), false, "The host has a newer version of the game: this copy must be updated."},
        SentenceCase{torv::net::version_mismatch({0, 1, 0, {}}, {0, 2, 0, {}}), false,
                     "Update required: the host has version 0.2.0 (you have 0.1.0)."},
        SentenceCase{torv::net::disc_mismatch({"vx4:a", "a copy of another game"}, {"vx4:b", "a copy of another game"}), false,
                     "The host plays another copy of the disc: both must be the same."},
        SentenceCase{"the session is full", false, "The lobby is full."},
        SentenceCase{"the session is full", true, "This copy of the game is out of date: it must be updated to play online."},
        SentenceCase{"no more sessions today.", false, "No more lobbies today."},
        SentenceCase{"a race is running", false, "A race is running."}, SentenceCase{"", false, ""},
        SentenceCase{"1 session", false, "1 lobby."}));

TEST(OnlineName, TrimsCutsOnACharacterAndFallsBack) {
    // No name, a blank name and an empty name all end as the same fallback, so an online name is
    // not empty.
    EXPECT_EQ(online_name(std::nullopt), "Player1");
    EXPECT_EQ(online_name(std::string("   ")), "Player1");
    EXPECT_EQ(online_name(std::string("")), "Player1");
    EXPECT_EQ(online_name(std::string(" \tAnn\n")), "Ann");
    // The limit is 16 bytes. A plain cut would keep the first half of the last character and leave
    // broken UTF-8, so the character is dropped and 15 bytes remain.
    const std::string seventeen = std::string(15, 'a') + "\xc3\xa9"; // 15 bytes and one 2-byte character
    ASSERT_EQ(seventeen.size(), 17u);
    EXPECT_EQ(online_name(seventeen), std::string(15, 'a'));
    EXPECT_EQ(online_name(std::string(16, 'b') + "c"), std::string(16, 'b'));
    const std::string sixteen = std::string(14, 'a') + "\xc3\xa9";
    EXPECT_EQ(online_name(sixteen), sixteen);
    // A four-byte character across the cut goes whole.
    EXPECT_EQ(online_name(std::string(14, 'a') + "\xf0\x9f\x98\x80"), std::string(14, 'a'));
}

} // namespace
