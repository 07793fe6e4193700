// The photo command over a synthetic disc with photo locations and icon templates, card
// folders written by the photo card, films from the film writer and card images from the
// card builder.

#include "tool/cmd_photo.h"

#include "engine/base/error.h"
#include "engine/saves/memory_card.h"
#include "game/race/photo/film.h"
#include "game/race/photo/jpeg_writer.h"
#include "game/save/photo_card.h"
#include "game/save/scrambler.h"
#include "tests/support/card_images.h"
#include "tests/support/course_files.h"
#include "tests/support/crpm_files.h"
#include "tests/support/game_disc.h"
#include "tests/support/temp_dir.h"
#include "tests/tool/fixture_discs.h"
#include "tests/tool/tool_run.h"
#include "tool/commands.h"
#include "tool/disc_access.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using kelv::Disc;
using kelv::test::capture_call;
using kelv::test::TempDir;
using Bytes = std::vector<std::uint8_t>;

namespace {

std::string text_of(const Bytes& b) { return std::string(b.begin(), b.end()); }
Bytes bytes_of(const std::string& s) { return Bytes(s.begin(), s.end()); }

// The camera's point (1.5, 2.5) lies in the 10 x 10 square of shape 0, the shape of cell 0, and
// outside shape 1. The car's point (1.5, 0.5) lies in the square and in shape 1's triangle; the
// listing names shape 1, which car_shapes puts first. The second cell leaves out eye range,
// targets and extra, so that the listing also shows their defaults.
const char* kLocation = R"({"camera_start": [1.5, 2.5], "car_at": [1.5, 0.5], "car_heading": 90,
  "shapes": [[[[0,0],[10,0],[10,10],[0,10]]], [[[0,0],[2,0],[2,2]], [[5,5],[6,5],[6,6],[5,6]]]],
  "cells": [{"flags": 0, "shape": 0, "car_shapes": [1, 0], "look": [3, 4], "eye_min": 2, "eye_max": 40,
             "targets": [[1,1],[2,2]], "extra": 0.25},
            {"flags": 1, "shape": 1, "look": [0, 0]}]})";

std::vector<kelv::test::GameFile> disc_files() {
    // Section 51 is what makes a course a photo location here. c_plain has no such section and
    // readme is no course, so the listing has to pass over both.
    const Bytes crpm = kelv::test::write_crpm(kLocation);
    std::vector<kelv::test::GameFile> files;
    files.push_back({"crs/c_photo", text_of(kelv::test::course_file({{1, kelv::test::bytes_of("VXM1")}, {51, crpm}}, 64))});
    files.push_back({"crs/c_plain", text_of(kelv::test::course_file({{1, kelv::test::bytes_of("VXM1")}}))});
    files.push_back({"crs/readme", "not a course"});
    const auto icon = [](std::uint16_t pixel) {
        return text_of(kelv::test::icon_file(1, 3, {2}, false, kelv::test::flat_texture(pixel)));
    };
    // There are templates for both photo shapes but none for a portrait film:
    // IconLineIsLeftOutWithoutATemplate depends on that gap, so adding one would break it.
    files.push_back({"icon/VX4_photo_4_to_3_.ico", icon(0x1234)});
    files.push_back({"icon/VX4_photo_3_to_4_.ico", icon(0x0101)});
    files.push_back({"icon/VX4_film_4_to_3_.ico", icon(0x0202)});
    return files;
}

// Builds one disc image per suite and shares it through static members instead of making it for
// each test. The tests read the disc and write into folders of their own. PhotoCardFolder inherits
// these members, so its suite runs the same set-up again; that works because the suites run one
// after another and the tear-down clears both pointers.
class PhotoCommand : public testing::Test {
protected:
    static void SetUpTestSuite() {
        // The folder comes first because the image is written into it. release() below hands the
        // disc over to the raw pointer, so the tear-down has to delete it.
        dir_ = new TempDir;
        disc_ = Disc::open(kelv::test::make_game_iso(*dir_ / "photo.iso", kelv::test::full_disc(disc_files())).string())
                    .release();
    }
    static void TearDownTestSuite() {
        // The disc goes before the folder that holds its image.
        delete disc_;
        delete dir_;
        disc_ = nullptr;
        dir_ = nullptr;
    }

    // Calls the command in this process on the shared disc; args start at the word after the disc
    // path of the command line. The result carries the status, both output streams and the text of
    // an exception, which the test of crafted pictures reads from thrown.
    static kelv::test::CallRun run(const std::vector<std::string>& args) {
        return capture_call([&] { return kelvtool::cmd_photo(*disc_, args); });
    }
    static std::string product() { return disc_->disc_info.save_code; }
    kelv::save::PhotoCard card_at(const fs::path& folder) {
        return kelv::save::PhotoCard(folder.string(), kelvtool::disc_reader(*disc_), product());
    }

    static TempDir* dir_;
    static Disc* disc_;
};

TempDir* PhotoCommand::dir_ = nullptr;
Disc* PhotoCommand::disc_ = nullptr;

// A picture of w x h with a gradient.
Bytes rgb_picture(int w, int h) {
    Bytes rgb(static_cast<std::size_t>(w) * h * 3);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const std::size_t i = (static_cast<std::size_t>(y) * w + x) * 3;
            // Up to 64 pixels a side the factor 4 stays within a byte (63 * 4 = 252); a larger
            // picture would wrap and get hard edges.
            rgb[i] = static_cast<std::uint8_t>(x * 4);
            rgb[i + 1] = static_cast<std::uint8_t>(y * 4);
            rgb[i + 2] = static_cast<std::uint8_t>(x + y);
        }
    return rgb;
}

// A film of one car and one frame, with one car entry in the frame to go with the one in the film.
// The camera position, the paint and the engine speed are values that the film listing prints
// again, so changing them breaks the expected text.
kelv::photo::film::Film sample_film() {
    kelv::photo::film::Film f;
    f.course = "c_photo";
    kelv::photo::film::FilmCar car;
    car.label = "car_a";
    car.variation = "red";
    f.cars.push_back(car);
    kelv::photo::film::Frame frame;
    frame.camera.position = {1, 2, 3};
    frame.cars.emplace_back();
    frame.cars[0].params.engine = 4500;
    f.frames.push_back(frame);
    return f;
}

// The two codes come back in the card listing in hexadecimal, as "(ab cd)".
kelv::save::PhotoInfo info_of(const std::string& course) {
    kelv::save::PhotoInfo i;
    i.course_label = course;
    i.car_name = "car_a";
    i.car_code = 0xAB;
    i.course_code = 0xCD;
    return i;
}

// Copies the bit pattern instead of converting the value: 0.125f gives 0x3E000000, not 0. The copy
// avoids reading a float through an integer pointer, which the language does not define.
std::uint32_t bits_of(float f) {
    std::uint32_t u;
    std::memcpy(&u, &f, 4);
    return u;
}

TEST_F(PhotoCommand, LocationsListEveryCourseWithALocationAndOneShowsItsCellsAndShapes) {
    const auto all = run({"locations"});
    EXPECT_EQ(all.status, 0);
    EXPECT_EQ(all.out, "c_photo           2 cells (1 spots)  2 shapes  camera 1.50 2.50 in cell 0  car 1.50 0.50 "
                       "heading 90.00 in shape 1  map at 0x0\n");

    const auto one = run({"location", "c_photo"});
    EXPECT_EQ(one.status, 0);
    EXPECT_EQ(one.out, all.out +
                           "  cell 0 shape 0, look at 3.00 4.00, eye 2.00 .. 40.00 m, 2 targets, car in 1 0, +0x20 0.25\n"
                           "  cell 1 (spot) shape 1, look at 0.00 0.00, eye 0.00 .. 100.00 m, 0 targets, car in, "
                           "+0x20 0.00\n"
                           "  shape 0: 4 points\n"
                           "  shape 1: 3 points 4 points\n");

    // A course without a location, or no course at all, is named as not found.
    for (const char* course : {"c_plain", "c_nowhere"}) {
        const auto none = run({"location", course});
        EXPECT_EQ(none.status, 1) << course;
        EXPECT_EQ(none.out, "") << course;
        EXPECT_NE(none.err.find(std::string("error: crs/") + course +
                                " is no photo location (no course of that name with a photo section)\n"),
                  std::string::npos)
            << none.err;
    }
}

TEST(PhotoLocations, ADiscWithoutAnySaysSo) {
    // A disc of its own, because the shared one has a location. Finding none is an answer and not
    // a failure, so the status stays 0.
    const std::filesystem::path disc = kelv::test::named_disc("no_locations", {{"crs/x", "not a course", false}});
    const kelv::test::ToolRun r = kelv::test::run_tool({"photo", disc.string(), "locations"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "no photo locations: no course under crs/ has a photo section\n");
}

TEST_F(PhotoCommand, UsageErrorsReturnTwoWithTheUsageOnStandardError) {
    for (const std::vector<std::string>& args :
         std::vector<std::vector<std::string>>{{"card"}, {"import", "x"}, {"nonsense"}, {"locations", "x"}}) {
        const auto r = run(args);
        EXPECT_EQ(r.status, 2) << args[0];
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(kelv::test::errors(r.err).rfind("kelvtool photo: ", 0), 0u) << r.err;
        EXPECT_NE(r.err.find("usage: kelvtool photo <disc> "), std::string::npos) << r.err;
    }
}

// What make() put on the card: the folder names as listed, and the landscape picture as encoded,
// whose size the check's output repeats. The names stay empty when the listing does not hold two
// photos and one film.
struct SavedCard {
    fs::path folder;
    std::string photo, portrait, film;
    Bytes jpeg;
};

class PhotoCardFolder : public PhotoCommand {
protected:
    // Fills a card with a landscape photo with focus data, a portrait photo without, and a
    // landscape film. It returns a value, so the fatal ASSERT macros cannot be used in it; a
    // failed EXPECT is recorded and the run goes on, which is why the counts are tested again
    // before the lists are indexed.
    SavedCard make(const TempDir& dir) {
        SavedCard s;
        s.folder = dir / "card";
        fs::create_directories(s.folder);
        auto card = card_at(s.folder);
        const Bytes rgb = rgb_picture(64, 48);
        kelv::photo::JpegFocus focus;
        // The focus values are stored as float bit patterns. They are 0.125 to 0.75 in steps of
        // 0.125, exact in binary, so the check prints them back without rounding.
        for (int i = 0; i < 6; ++i) focus.values[i] = bits_of(0.125f * float(i + 1));
        s.jpeg = kelv::photo::encode_jpeg(rgb, 64, 48, 50, focus);
        EXPECT_EQ(card.save(info_of("c_photo"), s.jpeg, kelv::photo::icon_pixels(rgb, 64, 48), "Photo"),
                  kelv::save::Result::OK);
        kelv::save::PhotoInfo upright = info_of("c_plain");
        upright.portrait = true;
        const Bytes tall = rgb_picture(32, 48);
        EXPECT_EQ(card.save(upright, kelv::photo::encode_jpeg(tall, 32, 48, 50, std::nullopt),
                            kelv::photo::icon_pixels(tall, 32, 48), "Photo"),
                  kelv::save::Result::OK);
        EXPECT_EQ(card.save_film(info_of("c_photo"), sample_film().encode(), kelv::photo::icon_pixels(rgb, 64, 48),
                                 "Film"),
                  kelv::save::Result::OK);
        const auto photos = card.list('P');
        const auto films = card.list('F');
        EXPECT_EQ(photos.size(), 2u);
        EXPECT_EQ(films.size(), 1u);
        if (photos.size() == 2 && films.size() == 1) {
            s.photo = photos[0].portrait ? photos[1].name : photos[0].name;
            s.portrait = photos[0].portrait ? photos[0].name : photos[1].name;
            s.film = films[0].name;
        }
        return s;
    }
};

TEST_F(PhotoCardFolder, CardListsPhotosThenFilmsAndExportsPicturesThatDjpegReads) {
    TempDir dir;
    const SavedCard s = make(dir);
    const fs::path out = dir / "out";
    fs::create_directories(out);
    const auto r = run({"card", s.folder.string(), out.string()});
    EXPECT_EQ(r.status, 0) << r.err;
    const auto photo_line = r.out.find("P " + s.photo + " number ");
    const auto film_line = r.out.find("F " + s.film + " number ");
    ASSERT_NE(photo_line, std::string::npos) << r.out;
    ASSERT_NE(film_line, std::string::npos) << r.out;
    EXPECT_LT(photo_line, film_line);
    EXPECT_NE(r.out.find(" portrait "), std::string::npos);
    EXPECT_NE(r.out.find("  car car_a  course c_photo (ab cd)  JPEG "), std::string::npos) << r.out;
    // The search starts at the film's line: from there to the end no JPEG may be mentioned, which
    // also places both photos before the film.
    EXPECT_EQ(r.out.find("JPEG", film_line), std::string::npos);

    const fs::path jpg = out / (s.photo + ".jpg");
    ASSERT_TRUE(fs::exists(jpg));
    EXPECT_TRUE(fs::exists(out / (s.portrait + ".jpg")));
    EXPECT_FALSE(fs::exists(out / (s.film + ".jpg")));
    const auto dj = kelv::test::run_command("djpeg -pnm " + kelv::test::shell_quote(jpg.string()) + " > " +
                                            kelv::test::shell_quote((dir / "p.pnm").string()));
    ASSERT_EQ(dj, 0);
    EXPECT_EQ(kelv::test::read_file(dir / "p.pnm").substr(0, 9), "P6\n64 48\n");
}

TEST_F(PhotoCardFolder, CardExportRefusesALinkAndReportsAFolderItCannotWrite) {
    TempDir dir;
    const SavedCard s = make(dir);
    const fs::path out = dir / "out";
    fs::create_directories(out);
    const fs::path victim = dir / "victim";
    kelv::test::write_file(victim, "keep");
    // The link carries the very name the export is about to write. Following it would overwrite
    // the victim, whose content is compared afterwards.
    fs::create_symlink(victim, out / (s.photo + ".jpg"));
    const auto r = run({"card", s.folder.string(), out.string()});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("symbolic link"), std::string::npos);
    EXPECT_EQ(kelv::test::read_file(victim), "keep");

    // The export does not create its target folder, while import does.
    const auto missing = run({"card", s.folder.string(), (dir / "no" / "such").string()});
    EXPECT_EQ(missing.status, 1);
    EXPECT_NE(missing.err.find("cannot write"), std::string::npos);
}

TEST_F(PhotoCardFolder, CheckMakesTheCardsBytesAgain) {
    TempDir dir;
    const SavedCard s = make(dir);
    const auto r = run({"check", s.folder.string()});
    EXPECT_EQ(r.status, 0) << r.err;
    const std::string head = (s.folder / s.photo).string() + ":\n";
    const auto at = r.out.find(head);
    ASSERT_NE(at, std::string::npos) << r.out;
    // The photo's part of the output: from behind its heading to the colon and line break that end
    // the next heading. When it is the last part, find returns npos, the count stays huge and
    // substr clips it to the end.
    const std::string block = r.out.substr(at + head.size(), r.out.find(":\n", at + head.size()) - at - head.size());
    EXPECT_NE(block.find("  record: reads, 0 bytes differ made again\n"), std::string::npos) << block;
    EXPECT_NE(block.find("  thumbnail scrambled again: the same bytes\n"), std::string::npos);
    EXPECT_NE(block.find("  " + s.photo + " scrambled again: the same bytes\n"), std::string::npos);
    EXPECT_NE(block.find("  icon made again: "), std::string::npos);
    EXPECT_NE(block.find(", the same\n"), std::string::npos) << block;
    EXPECT_NE(block.find("  picture 64 x 48, JPEG " + std::to_string(s.jpeg.size()) + " bytes; coded again " +
                         std::to_string(s.jpeg.size())),
              std::string::npos)
        << block;
    EXPECT_NE(block.find("  focus 0.1250 0.2500 in 0.3750 0.5000 0.6250 0.7500\n"), std::string::npos) << block;
    EXPECT_NE(r.out.find("  " + s.film + " scrambled again: the same bytes\n"), std::string::npos);
    // The portrait photo's icon comes from its own template.
    const std::string portrait_head = (s.folder / s.portrait).string() + ":\n";
    const auto p = r.out.find(portrait_head);
    ASSERT_NE(p, std::string::npos);
    const std::string portrait_block = r.out.substr(p, r.out.find(":\n", p + portrait_head.size()) - p);
    EXPECT_NE(portrait_block.find("icon made again"), std::string::npos);
}

TEST_F(PhotoCardFolder, CheckSaysWhatDiffers) {
    TempDir dir;
    const SavedCard s = make(dir);
    const fs::path main_file = s.folder / s.photo / s.photo;
    std::string bytes = kelv::test::read_file(main_file);
    bytes[bytes.size() / 2] ^= 0x40;
    kelv::test::write_file(main_file, bytes);
    // Five bytes cannot hold a record, so the film's check reports both an unreadable record and a
    // difference.
    kelv::test::write_file(s.folder / s.film / "thumbnail", "short");
    const auto r = run({"check", s.folder.string()});
    // Differences are findings of the check and do not change its status.
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("  " + s.photo + " scrambled again: differs\n"), std::string::npos) << r.out;
    const std::string film_head = (s.folder / s.film).string() + ":\n  record: does not read\n"
                                  "  thumbnail scrambled again: differs\n";
    EXPECT_NE(r.out.find(film_head), std::string::npos) << r.out;
}

TEST_F(PhotoCardFolder, IconLineIsLeftOutWithoutATemplate) {
    TempDir dir;
    const SavedCard s = make(dir);
    // A portrait film: the disc has no "icon/VX4_film_3_to_4_.ico". Its folder gets a readable
    // icon from the photo so that only the template is missing.
    auto card = card_at(s.folder);
    kelv::save::PhotoInfo upright = info_of("c_photo");
    upright.portrait = true;
    ASSERT_EQ(card.save_film(upright, sample_film().encode(), kelv::photo::icon_pixels(rgb_picture(64, 48), 64, 48),
                             "Film"),
              kelv::save::Result::OK);
    std::string tall;
    for (const auto& e : card.list('F'))
        if (e.portrait) tall = e.name;
    ASSERT_FALSE(tall.empty());
    fs::copy_file(s.folder / s.photo / "icon0.ico", s.folder / tall / "icon0.ico",
                  fs::copy_options::overwrite_existing);
    const auto r = run({"check", s.folder.string()});
    EXPECT_EQ(r.status, 0);
    const std::string head = (s.folder / tall).string() + ":\n";
    const auto at = r.out.find(head);
    ASSERT_NE(at, std::string::npos) << r.out;
    const auto next = r.out.find(":\n", at + head.size());
    const std::string block = r.out.substr(at, next == std::string::npos ? std::string::npos : next - at);
    EXPECT_NE(block.find("scrambled again: the same bytes"), std::string::npos) << block;
    EXPECT_EQ(block.find("icon made again"), std::string::npos) << block;
    // The landscape film's icon is made again from its template.
    EXPECT_NE(r.out.find("icon made again", r.out.find((s.folder / s.film).string() + ":\n")), std::string::npos);
}

TEST_F(PhotoCardFolder, ShortThumbnailReadsWithoutAComparison) {
    TempDir dir;
    const SavedCard s = make(dir);
    // A record of 120 bytes scrambled by the writer: 128 bytes on the card, too short to list
    // an info record, so nothing is compared and nothing past it read.
    Bytes record = info_of("c_photo").encode();
    record.resize(120);
    kelv::test::write_file(s.folder / s.photo / "thumbnail", text_of(kelv::save::scramble(record, 0, 0x12345678, 4)));
    const auto r = run({"check", s.folder.string()});
    EXPECT_EQ(r.status, 0);
    // The line break directly after "reads" is the point: with a comparison, a count of differing
    // bytes would follow.
    EXPECT_NE(r.out.find((s.folder / s.photo).string() + ":\n  record: reads\n  thumbnail scrambled again: the same bytes\n"),
              std::string::npos)
        << r.out;
}

TEST_F(PhotoCardFolder, CraftedPicturesEndTheCheckWithTheDecodersError) {
    // python3 writes a picture cut inside its quantisation table and one whose frame header
    // claims 65,535 x 65,535 pixels.
    TempDir dir;
    // The first picture announces a table segment of 0x43 = 67 bytes, its length field included,
    // but ends after 11 of the 65 that belong behind the length. The second is little more than a
    // frame header with both sides at 65535, so a decoder that went by it would reserve memory for
    // over four billion pixels.
    const std::string script =
        "import struct,sys\n"
        "cut = b'\\xff\\xd8\\xff\\xdb\\x00\\x43\\x00' + bytes(10)\n"
        "big = b'\\xff\\xd8\\xff\\xc0' + struct.pack('>HBHHB', 11, 8, 65535, 65535, 1) + b'\\x01\\x11\\x00'"
        " + b'\\xff\\xd9'\n"
        "open(sys.argv[1], 'wb').write(cut)\n"
        "open(sys.argv[2], 'wb').write(big)\n";
    kelv::test::write_file(dir / "make.py", script);
    ASSERT_EQ(kelv::test::run_command("python3 " + kelv::test::shell_quote((dir / "make.py").string()) + " " +
                                      kelv::test::shell_quote((dir / "cut.jpg").string()) + " " +
                                      kelv::test::shell_quote((dir / "big.jpg").string())),
              0);
    for (const char* name : {"cut.jpg", "big.jpg"}) {
        const fs::path folder = dir / (std::string("card_") + name);
        fs::create_directories(folder);
        auto card = card_at(folder);
        const std::string jpeg = kelv::test::read_file(dir / name);
        ASSERT_EQ(card.save(info_of("c_photo"), bytes_of(jpeg), kelv::photo::icon_pixels(rgb_picture(64, 48), 64, 48),
                            "Photo"),
                  kelv::save::Result::OK);
        const auto r = run({"check", folder.string()});
        // The decoder's exception leaves the command, and capture_call keeps its text in thrown.
        // The output printed before it is kept as well, which the next line relies on.
        EXPECT_EQ(r.thrown.rfind("JPEG: ", 0), 0u) << name << ": " << r.thrown;
        EXPECT_NE(r.out.find("  record: reads, 0 bytes differ made again\n"), std::string::npos) << r.out;
        const auto listed = run({"card", folder.string()});
        EXPECT_EQ(listed.status, 0);
        EXPECT_NE(listed.out.find("  JPEG "), std::string::npos) << listed.out;
    }
}

TEST_F(PhotoCommand, CheckAndCardOfAnEmptyFolderPrintNothing) {
    TempDir dir;
    fs::create_directories(dir / "card" / "unrelated");
    for (const char* word : {"check", "card"}) {
        const auto r = run({word, (dir / "card").string()});
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, "");
    }
}

TEST_F(PhotoCommand, FilmIsTheSameWithZeroPaddingAndDifferentWithAChangedByte) {
    TempDir dir;
    const Bytes plain = sample_film().encode();
    Bytes padded = plain;
    // Zeros behind the film count as padding: the film is written again at its plain size and
    // still passes as the same.
    padded.resize(plain.size() + 40, 0);
    kelv::test::write_file(dir / "same", text_of(kelv::save::scramble(padded, 0, 77, 3)));
    const auto same = run({"film", (dir / "same").string()});
    EXPECT_EQ(same.status, 0) << same.err;
    // Asks for the text at the very end: its last position must be the output's length minus its
    // own. If it is missing, rfind gives npos and the comparison fails.
    EXPECT_EQ(same.out.rfind("written again: " + std::to_string(plain.size()) + " bytes, the same\n"),
              same.out.size() - ("written again: " + std::to_string(plain.size()) + " bytes, the same\n").size());
    EXPECT_NE(same.out.find("PMDI "), std::string::npos);
    EXPECT_NE(same.out.find("race: c_photo (photo_drive), 1 cars, 1 frames\n"), std::string::npos) << same.out;
    EXPECT_NE(same.out.find("  car car_a paint red; "), std::string::npos);
    EXPECT_NE(same.out.find("  camera eye (1.000 2.000 3.000)"), std::string::npos);
    EXPECT_NE(same.out.find(" rpm 4500 "), std::string::npos);

    Bytes changed = padded;
    // The changed byte lies in the padding, not in the film. What follows the film is then no
    // longer zeros, so the result is DIFFERENT with status 1.
    changed[plain.size() + 3] = 1;
    kelv::test::write_file(dir / "changed", text_of(kelv::save::scramble(changed, 0, 77, 3)));
    const auto diff = run({"film", (dir / "changed").string()});
    EXPECT_EQ(diff.status, 1);
    EXPECT_NE(diff.out.find("bytes, DIFFERENT\n"), std::string::npos);
}

TEST_F(PhotoCommand, FilmWheelLinesShowAllThirteenValuesOfTheRecord) {
    TempDir dir;
    kelv::photo::film::Film f = sample_film();
    // The second wheel is filled and the first left at zero, so the expected text shows both. The
    // thirteen values differ from one another, so two swapped fields would change the line.
    kelv::photo::film::WheelParams& w = f.frames[0].cars[0].params.wheels[1];
    w.spin = 10.5f, w.steer = -3.25f, w.spare_turn = 0.5f;
    w.offset = {0.7f, 0.3f, -1.2f};
    w.spare = {1, 2, 3};
    w.spin_back = -4, w.spin_step = 4;
    w.spare_spin = {5, 6};
    const Bytes plain = f.encode();
    kelv::test::write_file(dir / "wheels", text_of(kelv::save::scramble(plain, 0, 77, 3)));
    const auto r = run({"film", (dir / "wheels").string()});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("\n      wheel turn (0.00 0.00 0.00) at (0.000 0.000 0.000) 0 0 0 0 spun 0 0 0\n"
                         "      wheel turn (10.50 -3.25 0.50) at (0.700 0.300 -1.200) 1 2 3 -4 spun 4 5 6\n"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("bytes, the same\n"), std::string::npos) << "the spare values are written back as read";

    // A film cut inside a wheel record does not read as a film.
    Bytes cut = plain;
    cut.resize(plain.size() - 200);
    kelv::test::write_file(dir / "cut", text_of(kelv::save::scramble(cut, 0, 77, 3)));
    const auto short_film = run({"film", (dir / "cut").string()});
    EXPECT_EQ(short_film.status, 1);
    EXPECT_EQ(short_film.err, "error: " + (dir / "cut").string() + " does not read as a film\n");
}

TEST_F(PhotoCommand, FilmThatDoesNotUnscrambleOrDecodeFails) {
    TempDir dir;
    kelv::test::write_file(dir / "junk", std::string(128, 'x'));
    const auto junk = run({"film", (dir / "junk").string()});
    EXPECT_EQ(junk.status, 1);
    EXPECT_EQ(junk.err, "error: " + (dir / "junk").string() + " is not a photo film file: it does not unscramble\n");
    EXPECT_EQ(junk.out, "");
    const auto absent = run({"film", (dir / "absent").string()});
    EXPECT_EQ(absent.status, 1);
    EXPECT_EQ(absent.err, "error: cannot read " + (dir / "absent").string() + "\n");

    kelv::test::write_file(dir / "nofilm", text_of(kelv::save::scramble(bytes_of("ABCD\x10\0\0\0xxxxxxxx"), 0, 5, 3)));
    const auto nofilm = run({"film", (dir / "nofilm").string()});
    EXPECT_EQ(nofilm.status, 1);
    // The chunks are printed even though the film does not decode, so a file that unscrambles but
    // is no film still shows its structure along with the error.
    EXPECT_NE(nofilm.out.find("ABCD 16\n"), std::string::npos) << nofilm.out;
    EXPECT_EQ(nofilm.err, "error: " + (dir / "nofilm").string() + " does not read as a film\n");
}

// Catches in a string what dump_chunks writes to a FILE. An end of SIZE_MAX stands for the end of
// the data. The pointer and size of open_memstream are valid after a flush or close, so fclose
// comes before the string is built, and the buffer belongs to the caller, who frees it.
std::string dump(const Bytes& b, std::size_t begin = 0, std::size_t end = SIZE_MAX) {
    char* text = nullptr;
    std::size_t size = 0;
    std::FILE* out = open_memstream(&text, &size);
    kelvtool::dump_chunks(b, begin, end == SIZE_MAX ? b.size() : end, 0, out);
    std::fclose(out);
    std::string s(text, size);
    std::free(text);
    return s;
}

// Makes a chunk: the tag, a little-endian 32-bit size that counts the 8 header bytes, and the
// body. A body of one byte gives size 9. The tag has to be four characters long, which is not
// tested here.
Bytes chunk(const std::string& tag, const Bytes& body) {
    Bytes c(tag.begin(), tag.end());
    const std::uint32_t n = static_cast<std::uint32_t>(body.size() + 8);
    for (int i = 0; i < 4; ++i) c.push_back(static_cast<std::uint8_t>(n >> (8 * i)));
    c.insert(c.end(), body.begin(), body.end());
    return c;
}

Bytes cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

TEST(ChunkDump, RawBytesBeforeBetweenAndInsideChunksTakeOneLineEach) {
    // OUTR begins at 2 and its size is 8 + 9 + 2 = 19, so it ends at 21 = 0x15, where the AA byte
    // stands. INNR begins at 10, and its body at 18 = 0x12. The offsets count from the start of
    // the data and not from the enclosing chunk, while the indent follows the depth.
    const Bytes b = cat({{1, 2}, chunk("OUTR", cat({chunk("INNR", {9}), {7, 7}})), {0xAA}, chunk("LAST", {})});
    EXPECT_EQ(dump(b), "+0000: 01 02\n"
                       "OUTR 19\n"
                       "  INNR 9\n"
                       "    +0012: 09\n"
                       "  +0013: 07 07\n"
                       "+0015: AA\n"
                       "LAST 8\n");
}

TEST(ChunkDump, SizesThatAreNoChunkAreRaw) {
    // A size of 7, a size past the range, lower-case letters.
    Bytes seven = bytes_of("ABCD");
    seven.insert(seven.end(), {7, 0, 0, 0});
    EXPECT_EQ(dump(seven), "+0000: 41 42 43 44 07 00 00 00\n");
    Bytes past = bytes_of("ABCD");
    past.insert(past.end(), {9, 0, 0, 0});
    EXPECT_EQ(dump(past), "+0000: 41 42 43 44 09 00 00 00\n");
    Bytes lower = bytes_of("abcd");
    lower.insert(lower.end(), {8, 0, 0, 0});
    EXPECT_EQ(dump(lower), "+0000: 61 62 63 64 08 00 00 00\n");
    std::uint32_t size = 0;
    EXPECT_FALSE(kelvtool::chunk_at(seven, 0, 8, size));
    EXPECT_TRUE(kelvtool::chunk_at(cat({chunk("ABCD", {})}), 0, 8, size));
    EXPECT_EQ(size, 8u);
    // A range that ends past the data reads the size past the end.
    EXPECT_THROW(kelvtool::chunk_at(bytes_of("ABCD"), 0, 8, size), torv::FormatError);
}

TEST(ChunkDump, OffsetsPastFourDigitsKeepTheirDigits) {
    // 65536 zeros and one more byte, plus the 8 of the header, make 65545.
    Bytes b(0x10000, 0);
    b.push_back(1);
    b = cat({chunk("BIGG", b)});
    const std::string text = dump(b);
    EXPECT_EQ(text.substr(0, text.find('\n')), "BIGG 65545");
    EXPECT_EQ(text.substr(text.find('\n') + 1, 9), "  +0008: ");
}

TEST(ChunkDump, DeepNestingStopsAtAFixedDepth) {
    const std::size_t levels = 100000;
    Bytes b(levels * 8);
    for (std::size_t i = 0; i < levels; ++i) {
        std::memcpy(&b[i * 8], "NEST", 4);
        // Each header claims the rest of the buffer, so every chunk but the last holds the next
        // one: the first has size 800000, the last 8. Without a depth limit a reader that calls
        // itself for each level would go 100000 calls deep.
        const std::uint32_t n = static_cast<std::uint32_t>((levels - i) * 8);
        for (int k = 0; k < 4; ++k) b[i * 8 + 4 + k] = static_cast<std::uint8_t>(n >> (8 * k));
    }
    const std::string text = dump(b);
    std::size_t lines = 0;
    for (char c : text) lines += c == '\n';
    // One heading for each permitted level, then a single raw line for the rest.
    EXPECT_EQ(lines, static_cast<std::size_t>(kelvtool::kMostChunkDepth) + 1);
    // The text ends in a line break, so the search starts one character before it to find the
    // break in front of the last line.
    const std::string last = text.substr(text.rfind('\n', text.size() - 2) + 1);
    EXPECT_EQ(last.substr(0, 2 * kelvtool::kMostChunkDepth + 1), std::string(2 * kelvtool::kMostChunkDepth, ' ') + "+");
}

Bytes pattern(std::size_t n, int seed) {
    Bytes b(n);
    for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>(i * 13 + seed);
    return b;
}

// Replaces the one place of `from` in the image with `to` (same length).
void patch(Bytes& image, const std::string& from, const std::string& to) {
    // The replacement is written over the match in place, so a longer one would damage what
    // follows and a shorter one leave a remainder. ASSERT_NE returns from patch() alone; the
    // calling test goes on with a recorded failure.
    const auto at = std::search(image.begin(), image.end(), from.begin(), from.end());
    ASSERT_NE(at, image.end()) << from;
    std::copy(to.begin(), to.end(), at);
}

TEST_F(PhotoCommand, ImportCopiesOnlyThisDiscsPhotoAndFilmFolders) {
    TempDir dir;
    const std::string code = product();
    using torv::ps2::McDir;
    // Two folders are to be copied: this disc's code followed by P or F. The second has another
    // product's code, the third this code without either letter after it, and the last is renamed
    // below.
    std::vector<McDir> folders{
        {code + "PAAAAAAA", {{"thumbnail", pattern(256, 1)}, {code + "PAAAAAAA", pattern(5000, 2)}}, 0},
        {"BESLES-55555PAAAAAAA", {{"thumbnail", pattern(256, 3)}}, 0},
        {code + "LSTSLIDE", {{"slides", pattern(64, 4)}}, 0},
        {code + "FBBBBBBB", {{"film", pattern(3000, 5)}, {"icon0.ico", pattern(100, 6)}, {"YY", pattern(9, 7)}}, 0},
        {code + "PXXXXXXX", {{"thumbnail", pattern(10, 8)}}, 0},
    };
    Bytes image = torv::ps2::make_card(folders, 1700000000);
    // The names are changed in the finished image and keep their length: PXXXXXXX and Pa/../..
    // both have eight characters.
    patch(image, code + "PXXXXXXX", code + "Pa/../..");
    // The explicit length 3 takes the closing zero into the pattern, so a longer name that starts
    // with YY is not hit.
    patch(image, std::string("YY\0", 3), std::string("..\0", 3));
    kelv::test::write_file(dir / "card.ps2", text_of(image));
    const fs::path out = dir / "out" / "deeper";
    const auto r = run({"import", (dir / "card.ps2").string(), out.string()});
    // The refused names make the status 1, yet the good folders are copied and counted. FBBBBBBB
    // counts three files although one of them is refused, which is why four files are found on
    // disk below and not five.
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, code + "PAAAAAAA: 2 files\n" + code + "FBBBBBBB: 3 files\n2 folders\n");
    EXPECT_NE(r.err.find("Pa/../..: not a plain folder name"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("..: not a plain file name"), std::string::npos) << r.err;
    std::size_t count = 0;
    // Counting starts at "out", one level above the target, so a file that climbed that far out of
    // it is counted too.
    for (const auto& e : fs::recursive_directory_iterator(dir / "out")) count += e.is_regular_file();
    EXPECT_EQ(count, 4u);
    EXPECT_EQ(kelv::test::read_file(out / (code + "PAAAAAAA") / (code + "PAAAAAAA")), text_of(pattern(5000, 2)));
    EXPECT_EQ(kelv::test::read_file(out / (code + "FBBBBBBB") / "film"), text_of(pattern(3000, 5)));
    kelv::test::write_file(dir / "icon.ref", text_of(pattern(100, 6)));
    const std::string copied = kelv::test::shell_quote((out / (code + "FBBBBBBB") / "icon0.ico").string());
    const std::string ref = kelv::test::shell_quote((dir / "icon.ref").string());
    // The hashes are taken by an outside program, with the files on standard input so that their
    // names stay out of its output.
    EXPECT_EQ(kelv::test::run_command("test \"$(sha256sum < " + copied + ")\" = \"$(sha256sum < " + ref + ")\""), 0);
}

TEST_F(PhotoCommand, ImportRefusesWhatIsNoCardImageAndATargetThatIsALink) {
    TempDir dir;
    kelv::test::write_file(dir / "small", "not a card");
    const auto r = run({"import", (dir / "small").string(), (dir / "out").string()});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "error: " + (dir / "small").string() + " is not a memory card image\n");

    const std::string code = product();
    const Bytes image = torv::ps2::make_card({{code + "PCCCCCCC", {{"thumbnail", pattern(256, 1)}}, 0}}, 1700000000);
    kelv::test::write_file(dir / "card.ps2", text_of(image));
    fs::create_directories(dir / "out" / (code + "PCCCCCCC"));
    kelv::test::write_file(dir / "victim", "keep");
    fs::create_symlink(dir / "victim", dir / "out" / (code + "PCCCCCCC") / "thumbnail");
    const auto link = run({"import", (dir / "card.ps2").string(), (dir / "out").string()});
    EXPECT_EQ(link.status, 1);
    EXPECT_NE(link.err.find("symbolic link"), std::string::npos);
    EXPECT_EQ(kelv::test::read_file(dir / "victim"), "keep");
}

} // namespace
