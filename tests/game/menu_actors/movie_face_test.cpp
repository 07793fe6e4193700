/*
 * Tests the movie widget's logic as plain functions, without a runtime or a decoder: settings read
 * from a parsed layout, file paths built from names, and the event bits for one picture. The event
 * function keeps no state of its own, so the caller passes in whether the end was already
 * reported.
 */
#include "game/menu_actors/movie_face.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace kelv::menu;

Widget layout(const std::string& body) { return parse_layout("MovieFace { " + body + " }"); }

TEST(MovieFace, SettingsDefaultWithoutProperties) {
    const MovieFaceSettings s = movie_face_settings(layout(""));
    EXPECT_EQ(s.movie_name, "");
    EXPECT_EQ(s.pixel_width, 640);
    EXPECT_EQ(s.pixel_height, 0);
    EXPECT_TRUE(s.interlace);
    EXPECT_FALSE(s.audio);
    EXPECT_TRUE(s.repeat);
    EXPECT_FALSE(s.ac3);
    EXPECT_EQ(s.audio_track, 0);
}

TEST(MovieFace, SettingsReadTheirProperties) {
    // The fractions are cut, so 511.9 gives 511 and -7.8 gives -7 rather than -8. The audio value
    // 2 shows that a digit other than 1 also switches a flag on.
    const MovieFaceSettings s = movie_face_settings(
        layout("movie_name string { \"intro\" } pixel_width float { 511.9 } pixel_height float { -7.8 } "
               "interlace digit { 0 } audio digit { 2 } repeat digit { 0 } AC3 digit { 0 } ac3 digit { 1 } "
               "audio_track digit { 3 }"));
    EXPECT_EQ(s.movie_name, "intro");
    EXPECT_EQ(s.pixel_width, 511) << "truncated toward zero";
    EXPECT_EQ(s.pixel_height, -7);
    EXPECT_FALSE(s.interlace);
    EXPECT_TRUE(s.audio);
    EXPECT_FALSE(s.repeat);
    EXPECT_FALSE(s.ac3) << "\"AC3\" wins over \"ac3\"";
    EXPECT_EQ(s.audio_track, 3);
    // On its own the lower-case spelling is still read.
    EXPECT_TRUE(movie_face_settings(layout("ac3 digit { 1 }")).ac3);
}

TEST(MovieFace, SettingsHoldAgainstHugeAndNonFiniteNumbers) {
    // Converting such floats straight to int is undefined in C++, so the values are held at the
    // ends of the int range and a NaN becomes 0.
    const MovieFaceSettings s =
        movie_face_settings(layout("pixel_width float { 1e30 } pixel_height float { -1e30 } audio_track float { \"nan\" }"));
    EXPECT_EQ(s.pixel_width, 2147483647);
    // Written as a subtraction because 2147483648 does not fit an int before the minus is applied.
    EXPECT_EQ(s.pixel_height, -2147483647 - 1);
    EXPECT_EQ(s.audio_track, 0);
}

TEST(MovieFace, Paths) {
    EXPECT_EQ(movie_path("opening", "intro"), "mpeg/opening/intro.pss");
    // An empty first name selects the preview folder.
    EXPECT_EQ(movie_path("", "intro"), "mpeg/preview/intro.pss");
    EXPECT_EQ(movie_stills_path("opening"), "mpeg/opening/course.ipic");
    EXPECT_EQ(movie_stills_path(""), "mpeg/preview/course.ipic");
}

TEST(MovieFace, EndIsReportedOnceAndOnlyWithoutRepeat) {
    MovieFaceSettings once;
    once.repeat = false;
    // The drawer marks the end reported after the first report.
    bool reported = false;
    int ends = 0;
    for (long picture = 0; picture < 5; ++picture) {
        // The movie counts as ended from picture 2 on. That picture raises the event and sets the
        // flag, which silences pictures 3 and 4. The hook of -1 keeps the other bit out.
        const std::uint32_t events = movie_face_events(once, picture, -1, picture >= 2, reported);
        if (events & kMovieFinishEvent) {
            ++ends;
            reported = true;
        }
    }
    EXPECT_EQ(ends, 1);
    EXPECT_EQ(movie_face_events(once, 9, -1, true, false), kMovieFinishEvent);

    // Default settings repeat, so an ended movie raises nothing whether or not an end was reported
    // before.
    const MovieFaceSettings repeating;
    for (const bool reported_before : {false, true})
        EXPECT_EQ(movie_face_events(repeating, 9, -1, true, reported_before), 0u);
}

TEST(MovieFace, HookRaisesBitZeroOnlyAtItsPicture) {
    const MovieFaceSettings s;
    EXPECT_EQ(movie_face_events(s, 12, 12, false, false), kMovieHookEvent);
    EXPECT_EQ(movie_face_events(s, 11, 12, false, false), 0u);
    EXPECT_EQ(movie_face_events(s, 0, 0, false, false), kMovieHookEvent);
    EXPECT_EQ(movie_face_events(s, -1, -1, false, false), 0u) << "a hook of -1 is no hook";
    MovieFaceSettings once;
    once.repeat = false;
    // Hook and end can fall on the same picture; both bits then come back in one result.
    EXPECT_EQ(movie_face_events(once, 30, 30, true, false), kMovieHookEvent | kMovieFinishEvent);
}

} // namespace
