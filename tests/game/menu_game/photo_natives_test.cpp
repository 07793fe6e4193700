// The photo natives over a temporary saves folder with JPEG files made by cjpeg: photo file
// objects of the card's folders, the photo queries (kilobytes, slides, apertures from a fake
// program, the photo day, the photo face's picture read back by djpeg), the photo pages'
// dialogs, and the photo manager of the seven photo modes with its slide show and its save of
// the pending photo.

#include "game/menu_game/photo_natives.h"

#include "engine/base/bytes.h"
#include "game/menu/card.h"
#include "game/menu/live_widget.h"
#include "game/menu/photo_file.h"
#include "game/race/photo/jpeg_writer.h"
#include "game/race/photo/photo_shoot.h"
#include "game/save/save_folder.h"
#include "game/save/save_icons.h"
#include "tests/game/menu_game/card_kit.h"
#include "tests/support/card_images.h"
#include "tests/support/program_fixtures.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <ctime>
#include <filesystem>

namespace kelv::test {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;
using script::Kind;
using script::Value;
using save::Result;

Bytes text_bytes(const std::string& s) { return Bytes(s.begin(), s.end()); }

// A JPEG of a colour gradient, made by cjpeg from a PPM.
Bytes cjpeg(const TempDir& dir, int width, int height, int seed) {
    // A binary PPM: the text header, then three bytes per pixel, row by row from the top.
    std::string ppm = "P6\n" + std::to_string(width) + " " + std::to_string(height) + "\n255\n";
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // The ramp reaches 255 at the last column: for width 16, x = 15 gives 15 * 255 / 15.
            // The max keeps a picture one pixel wide from dividing by zero.
            ppm += static_cast<char>((x * 255) / std::max(width - 1, 1));
            ppm += static_cast<char>((y * 255) / std::max(height - 1, 1));
            // The seed changes the third channel, so pictures of one size still differ. It also
            // names the files, so using a seed again in the same folder overwrites the earlier
            // picture.
            ppm += static_cast<char>((x + y + seed) & 255);
        }
    const fs::path in = dir / ("in" + std::to_string(seed) + ".ppm");
    const fs::path out = dir / ("out" + std::to_string(seed) + ".jpg");
    write_file(in, ppm);
    // EXPECT is used because gtest's ASSERT macros return without a value and cannot stand in a
    // function that returns one.
    EXPECT_EQ(run_command("cjpeg -quality 90 -outfile " + out.string() + " " + in.string()), 0);
    return read_bytes(out);
}

// 4096 texels are a 64 by 64 picture. The cast wraps the values to 16 bits, and the seed keeps a
// photo's picture apart from a film's.
std::vector<std::uint16_t> texels(std::uint16_t seed) {
    std::vector<std::uint16_t> t(4096);
    for (std::size_t i = 0; i < t.size(); ++i) t[i] = static_cast<std::uint16_t>(i * 31 + seed);
    return t;
}

save::PhotoInfo record(const std::string& course, const std::string& car) {
    save::PhotoInfo i;
    i.course_label = course;
    i.car_name = car;
    return i;
}

// A card kit whose disc holds the icon templates; the portrait photo template carries enough
// vertices to make its icon some kilobytes larger than the landscape one.
struct PhotoKit {
    // The time zone is set for the whole process so that dates do not depend on the machine. tzset
    // has to follow setenv for the C library to take the new value up.
    PhotoKit() {
        ::setenv("TZ", "UTC", 1);
        ::tzset();
        // A patterned template rather than zeros, so that a title written into it can be told from
        // bytes left alone.
        Bytes sys(964);
        for (std::size_t i = 0; i < sys.size(); ++i) sys[i] = static_cast<std::uint8_t>(i * 3 + 1);
        k.kit.files.add("icon/icon.sys", sys);
        k.kit.files.add("icon/VX4_photo_4_to_3_.ico", icon_file(1, 0, {}, false, flat_texture(0x0101)));
        // The 200 here, against 0 in the landscape template, is what makes this icon larger; the
        // size test relies on the two differing.
        k.kit.files.add("icon/VX4_photo_3_to_4_.ico", icon_file(3, 200, {}, false, flat_texture(0x0202)));
        k.kit.files.add("icon/VX4_film_4_to_3_.ico", icon_file(1, 1, {}, false, flat_texture(0x0303)));
        k.kit.files.add("icon/VX4_film_3_to_4_.ico", icon_file(1, 2, {}, false, flat_texture(0x0404)));
        // Plain text and not an icon: the slide show test expects these bytes unchanged in the
        // saved folder.
        k.kit.files.add("icon/VX4_Playlist_slide.ico", std::string("slide icon"));
    }

    // Asks for a new card object on each call, so every check sees the folder as it is now.
    save::PhotoCard card() { return menu::photo_card(*k.rt); }
    fs::path folder() const { return fs::path(k.saves) / "memorycard"; }
    // Saves a photo into the card; its listed entry.
    save::PhotoEntry save_photo(const Bytes& jpeg, const std::string& course = "c_dry", bool portrait = false) {
        save::PhotoInfo info = record(course, "Car");
        info.portrait = portrait;
        // The count before saving doubles as the number the new photo should get, which holds as
        // long as the test has left no gap in the numbers.
        const std::size_t before = card().list('P').size();
        EXPECT_EQ(card().save(info, jpeg, texels(1), "Photo data"), Result::OK);
        const auto listed = card().list('P');
        EXPECT_EQ(listed.size(), before + 1);
        // An empty list is reported and left early, because back() at the end needs at least one
        // entry.
        if (listed.empty()) {
            ADD_FAILURE() << "the card lists no photo";
            return {};
        }
        // Finds the new entry by its number and by its picture. Only the JPEG's own length is
        // compared, since the stored file is padded and runs on past it.
        for (const auto& e : listed)
            if (card().picture(e.name) && std::equal(jpeg.begin(), jpeg.end(), card().picture(e.name)->begin()) &&
                e.number == static_cast<std::int32_t>(before))
                return e;
        return listed.back();
    }
    // Returns the last film listed, so it gives the new one only while films are listed in the
    // order they were saved.
    save::PhotoEntry save_film(const Bytes& film) {
        EXPECT_EQ(card().save_film(record("c_dry", "Car"), film, texels(2), "Film data"), Result::OK);
        return card().list('F').back();
    }
    // Makes a new object on every call; two calls for one entry share the folder on the card but
    // no unsaved title.
    Value object(const save::PhotoEntry& e, std::int32_t port = 0) {
        return menu::make_file(*k.natives, e, port)->as_value();
    }
    Value get(const Value& o, const std::string& name) { return k.member(o, name); }
    std::string text(const Value& o, const std::string& name) { return k.member(o, name).to_string(); }
    Value call(const Value& o, const std::string& name, std::vector<Value> a = {}) { return k.call(o, name, std::move(a)); }
    // The member is looked up with at(), so it must exist already; the setter then decides whether
    // the value is taken.
    void set(const Value& o, const std::string& name, const Value& v) {
        menu::object_of(o)->members.at(name)->set(k.rt->vm(), v);
    }
    Value manager(const std::string& mode, std::int32_t port = 0) {
        return k.manager({Value::string(mode), Value::of_int(port)});
    }
    // A pending photo of the JPEG, its size and labels.
    std::shared_ptr<menu::PhotoPicture> pend(const Bytes& jpeg, int width, int height, const std::string& course,
                                             const std::string& car) {
        auto p = std::make_shared<menu::PhotoPicture>();
        p->width = width;
        p->height = height;
        // One colour all over: the tests that use this helper depend on the size, the JPEG and the
        // labels, not on what the pixels show.
        p->pixels.assign(static_cast<std::size_t>(width * height), 0xFF336699u);
        p->jpeg = jpeg;
        p->course_label = course;
        p->car_label = car;
        // The value has a bit above the low byte on purpose: the saved record is expected to hold
        // 5, the low byte of 0x105.
        p->picture_flag = 0x105;
        // The runtime and the caller share one object, so a test can still change the pending
        // photo through the returned pointer, as the film test does.
        k.rt->set_photo_picture(p);
        return p;
    }

    CardKit k;
    TempDir dir;
};

TEST(PhotoFile, AFolderWithoutInfoShowsEmptyTextsAndWritesNothing) {
    // Without cjpeg on the machine the test ends here and checks nothing more.
    if (!require_program("cjpeg")) return;
    PhotoKit p;
    const save::PhotoEntry saved = p.save_photo(cjpeg(p.dir, 16, 16, 1));
    // The record is kept in this file, so removing it leaves a folder with a picture but no info.
    fs::remove(p.folder() / saved.name / "thumbnail");
    // The card is listed again because the entry from the save still carries the record that was
    // just removed.
    const save::PhotoEntry bare = p.card().list('P').at(0);
    ASSERT_FALSE(bare.info);
    const Value o = p.object(bare);
    EXPECT_EQ(p.text(o, "objectName"), "FilePhoto");
    for (const char* name : {"title", "carName", "courseName", "time"}) EXPECT_EQ(p.text(o, name), "") << name;
    EXPECT_EQ(p.call(o, "isInfoValid").integer, 0);
    // With no record to hold it the title is dropped, and writeInfo must not create a new record
    // file either.
    p.set(o, "title", Value::string("New"));
    EXPECT_EQ(p.text(o, "title"), "");
    EXPECT_EQ(p.call(o, "writeInfo").as_string(), "INVALID_FILE");
    EXPECT_FALSE(fs::exists(p.folder() / saved.name / "thumbnail"));
}

TEST(PhotoFile, ShowsItsRecordAndRenamesThroughWriteInfo) {
    if (!require_program("cjpeg")) return;
    PhotoKit p;
    const save::PhotoEntry e = p.save_photo(cjpeg(p.dir, 32, 16, 2), "c_snow");
    const Value o = p.object(e);
    EXPECT_EQ(p.text(o, "title"), "P0000");
    EXPECT_EQ(p.text(o, "carName"), "Car");
    EXPECT_EQ(p.text(o, "courseName"), "c_snow");
    EXPECT_EQ(p.get(o, "size").integer, e.kb);
    EXPECT_EQ(p.call(o, "readSize").integer, e.kb);
    EXPECT_EQ(p.get(o, "portrait").integer, 0);
    EXPECT_EQ(p.call(o, "isInfoValid").integer, 1);
    EXPECT_EQ(p.call(o, "isIconValid").integer, 1);
    // For a photo in a present folder isExist answers 0, whereas the save mode's new file answers
    // 1.
    EXPECT_EQ(p.call(o, "isExist").integer, 0);
    const auto file = std::dynamic_pointer_cast<menu::PhotoFileObject>(o.heap);
    ASSERT_TRUE(file);
    // The id is the folder name decoded: the kind letter sits in the top 8 bits, and the other 56
    // bits are the rest of the key.
    EXPECT_EQ(file->entry_id, *save::folder_entry(e.name, p.card().prefix()));
    EXPECT_EQ(file->entry_id >> 56, 'P');
    EXPECT_FALSE(file->missing);

    // Seventy letters are cut to 63 as soon as the title is set, before anything is written.
    const std::string seventy(70, 'q');
    p.set(o, "title", Value::string(seventy));
    EXPECT_EQ(p.text(o, "title"), std::string(63, 'q'));
    // Setting the title changes the object alone; the record on the card keeps P0000 until
    // writeInfo.
    EXPECT_EQ(p.card().list('P').at(0).info->title, "P0000") << "not written before writeInfo";
    EXPECT_EQ(p.call(o, "writeInfo").as_string(), "OK");
    EXPECT_EQ(p.card().list('P').at(0).info->title, std::string(63, 'q'));
}

TEST(PhotoFile, DatesByTheEntrysYear) {
    PhotoKit p;
    save::PhotoEntry e;
    // The entry is made by hand and has no folder on the card, which is enough to show a date but
    // not to have a valid icon.
    e.name = p.card().prefix() + "P" + save::folder_letters(std::uint64_t{1} << 32);
    e.kind = 'P';
    // A date that was never filled in shows dashes. Otherwise the year is cut to two digits with
    // its leading zero, so 2009 gives 09.
    EXPECT_EQ(p.text(p.object(e), "date"), "--/--/--");
    e.date = {2024, 3, 2, 10, 0, 0};
    EXPECT_EQ(p.text(p.object(e), "date"), "24/03/02");
    e.date = {2009, 12, 31, 0, 0, 0};
    EXPECT_EQ(p.text(p.object(e), "date"), "09/12/31");
    EXPECT_EQ(p.call(p.object(e), "isIconValid").integer, 0) << "no folder";
}

TEST(PhotoFile, IconTextureIsStoredOnceUnderItsKey) {
    if (!require_program("cjpeg")) return;
    PhotoKit p;
    const save::PhotoEntry with = p.save_photo(cjpeg(p.dir, 16, 16, 3));
    // The template is replaced by text that is no icon. The next photo still saves, but its folder
    // gets no icon file.
    p.k.kit.files.add("icon/VX4_photo_4_to_3_.ico", std::string("gone"));
    const save::PhotoEntry without = p.save_photo(cjpeg(p.dir, 16, 16, 4));
    ASSERT_FALSE(fs::exists(p.folder() / without.name / "icon0.ico"));
    // A reference to the live map, so the size checks below see what each call adds.
    auto& pictures = p.k.state().kept_pictures;
    const std::size_t before = pictures.size();

    const Value none = p.object(without, 1);
    // No icon means an empty key, and nothing may be added to the map for it.
    EXPECT_EQ(p.call(none, "isIconValid").integer, 0);
    EXPECT_EQ(p.call(none, "getIconTexture").as_string(), "");
    EXPECT_EQ(pictures.size(), before);

    const Value o = p.object(with, 1);
    // The key holds the port as well as the folder name, so one folder opened through two ports
    // has two keys.
    const std::string key = "photo:1:" + with.name;
    EXPECT_EQ(p.call(o, "getIconTexture").as_string(), key);
    ASSERT_EQ(pictures.size(), before + 1);
    // The expected pixels are decoded straight from the saved icon file, independently of the
    // object being tested.
    const auto expected = save::icon_picture(read_bytes(p.folder() / with.name / "icon0.ico"));
    ASSERT_TRUE(expected);
    EXPECT_EQ(pictures.at(key).width, 64);
    EXPECT_EQ(pictures.at(key).pixels, *expected);
    // The second answer comes from the picture map: the folder's icon is not read again.
    fs::remove(p.folder() / with.name / "icon0.ico");
    EXPECT_EQ(p.call(o, "getIconTexture").as_string(), key);
    EXPECT_EQ(pictures.size(), before + 1);
}

TEST(PhotoFile, LoadReadsThePictureOrTheFilm) {
    if (!require_program("cjpeg")) return;
    PhotoKit p;
    const Bytes jpeg = cjpeg(p.dir, 24, 16, 5);
    const save::PhotoEntry photo = p.save_photo(jpeg);
    const save::PhotoEntry film = p.save_film(text_bytes("the film"));
    const Value f = p.object(film);
    EXPECT_EQ(p.call(f, "load").as_string(), "OK");
    // A loaded film goes into the game state and not into the object, whose picture stays empty; a
    // photo does the opposite.
    const Bytes& pending = p.k.state().film;
    // The stored film may be longer than what was saved, so only its first 8 bytes are compared.
    ASSERT_GE(pending.size(), 8u);
    EXPECT_EQ(Bytes(pending.begin(), pending.begin() + 8), text_bytes("the film"));
    EXPECT_TRUE(std::dynamic_pointer_cast<menu::PhotoFileObject>(f.heap)->picture.empty());

    const Value o = p.object(photo);
    EXPECT_EQ(p.call(o, "load").as_string(), "OK");
    const Bytes& picture = std::dynamic_pointer_cast<menu::PhotoFileObject>(o.heap)->picture;
    ASSERT_GE(picture.size(), jpeg.size());
    EXPECT_TRUE(std::equal(jpeg.begin(), jpeg.end(), picture.begin()));
    // The picture file bears the name of its folder. With only that file gone the folder still
    // exists, but a new object cannot load it.
    fs::remove(p.folder() / photo.name / photo.name);
    EXPECT_EQ(p.call(p.object(photo), "load").as_string(), "INVALID_FILE");
}

TEST(PhotoFile, RemoveDeletesTheFolderAndAGoneObjectAnswersSafely) {
    if (!require_program("cjpeg")) return;
    PhotoKit p;
    const save::PhotoEntry e = p.save_photo(cjpeg(p.dir, 16, 16, 6));
    // Not const, because the test lets go of the object further down.
    Value o = p.object(e);
    EXPECT_EQ(p.call(o, "remove").integer, 1);
    EXPECT_FALSE(fs::exists(p.folder() / e.name));
    // Nothing there is still OK on the card.
    EXPECT_EQ(p.call(o, "remove").integer, 1);
    EXPECT_EQ(p.text(o, "courseName"), "c_dry") << "the object outlives its folder";
    // The functions are fetched while the object lives and called after its last reference is
    // dropped. They must therefore not keep the object alive, and each has its own answer for when
    // it is gone: 0, INVALID_FILE or an empty key.
    const Value remove = p.get(o, "remove");
    const Value load = p.get(o, "load");
    const Value write = p.get(o, "writeInfo");
    const Value icon = p.get(o, "getIconTexture");
    o = Value{};
    EXPECT_EQ(p.k.rt->vm().call(remove).integer, 0);
    EXPECT_EQ(p.k.rt->vm().call(load).as_string(), "INVALID_FILE");
    EXPECT_EQ(p.k.rt->vm().call(write).as_string(), "INVALID_FILE");
    EXPECT_EQ(p.k.rt->vm().call(icon).as_string(), "");
}

TEST(PhotoQueries, KilobytesOfPhotosAndFilms) {
    PhotoKit p;
    EXPECT_EQ(menu::photos_kb(*p.k.rt), 0);
    const std::string prefix = p.card().prefix();
    // 27 KB and a 1-byte file: 28, one for the two entries and one more.
    for (const auto& [kind, number, kb] : {std::tuple{'P', 0, 27}, std::tuple{'P', 1, 27}, std::tuple{'F', 0, 97}}) {
        // The number goes into the upper 32 bits of the key, so the two photos get different
        // folder names.
        const std::string name = prefix + kind + save::folder_letters(std::uint64_t(number) << 32);
        write_file(p.folder() / name / name, std::string(static_cast<std::size_t>(kb) * 1024, 'x'));
        write_file(p.folder() / name / "thumbnail", "x");
    }
    // The film adds up in the same way: 97 + 1 for its files and 2 more make 100, so the total is
    // 160.
    EXPECT_EQ(menu::photos_kb(*p.k.rt), 30 + 30 + 100);
}

TEST(PhotoQueries, SlidesNameTheirFoldersEvenWhenGone) {
    if (!require_program("cjpeg")) return;
    PhotoKit p;
    EXPECT_TRUE(menu::slide_folders(*p.k.rt).empty());
    const Bytes first = cjpeg(p.dir, 16, 16, 7);
    const save::PhotoEntry a = p.save_photo(first);
    const save::PhotoEntry b = p.save_photo(cjpeg(p.dir, 16, 16, 8));
    std::vector<save::PhotoCard::Listed> keys;
    // Saved in the order b, a, the reverse of the order the photos were made, to show that the
    // show's own order is kept.
    for (const auto& e : {b, a}) {
        const std::uint64_t key = *save::folder_entry(e.name, p.card().prefix());
        // Splits the 64-bit id again: the mask keeps the low 56 bits as the key, and the top byte
        // is the kind letter.
        keys.push_back({key & ((std::uint64_t{1} << 56) - 1), static_cast<char>(key >> 56)});
    }
    ASSERT_EQ(p.card().save_slides(keys, "Slides"), Result::OK);
    // Removing the photo leaves the show untouched, so its folder is still named there although
    // its picture can no longer be read.
    ASSERT_EQ(p.card().remove(b.name), Result::OK);
    EXPECT_EQ(menu::slide_folders(*p.k.rt), (std::vector<std::string>{b.name, a.name}));
    EXPECT_FALSE(menu::slide_photo(*p.k.rt, b.name));
    const auto back = menu::slide_photo(*p.k.rt, a.name);
    ASSERT_TRUE(back);
    // The card hands back the padded file: the JPEG first, then nothing but zeros.
    ASSERT_GT(back->size(), first.size());
    EXPECT_TRUE(std::equal(first.begin(), first.end(), back->begin()));
    EXPECT_TRUE(std::all_of(back->begin() + static_cast<std::ptrdiff_t>(first.size()), back->end(),
                            [](std::uint8_t v) { return v == 0; }));
    // Only a plain folder name is accepted; the same photo reached through a path gives nothing.
    EXPECT_FALSE(menu::slide_photo(*p.k.rt, "../" + a.name));
}

TEST(PhotoQueries, AperturesAreTheProgramsSixteenFloats) {
    PhotoKit p;
    EXPECT_TRUE(menu::photo_apertures(*p.k.rt).empty()) << "no program tables: no list, not 16 zeros";
    FakeProgram fake;
    std::vector<std::uint32_t> words;
    for (std::uint32_t i = 0; i < 16; ++i) {
        // Sixteen different bit patterns, each an ordinary float: the first is 2.0 and the last a
        // little above 9. Comparing bits rather than values makes the check exact.
        words.push_back(0x40000000u + i * 0x00123457u);
        fake.put32(0x620E70 + 4 * i, words.back());
    }
    // A marker on each side of the 64 bytes shows up if the read starts one word early or runs on
    // too far.
    fake.put32(0x620E70 + 64, 0xDEADBEEF);
    fake.put32(0x620E70 - 4, 0xDEADBEEF);
    menu::Database& database = *p.k.natives->database;
    // The database is fetched first and the fake program set afterwards, so the fake is what the
    // query finds.
    database.get(p.k.natives->config);
    database.program = test_program(fake.image());
    const std::vector<float> apertures = menu::photo_apertures(*p.k.rt);
    ASSERT_EQ(apertures.size(), 16u);
    for (std::size_t i = 0; i < 16; ++i) EXPECT_EQ(std::bit_cast<std::uint32_t>(apertures[i]), words[i]) << i;
}

TEST(PhotoQueries, PhotoDayBooksTheCourseCode) {
    PhotoKit p;
    menu::GameState& s = p.k.state();
    const std::size_t before = s.calendar.size();
    const auto day = s.day;
    // Cleared so that the check at the end can see the bookings set it.
    s.need_save = 0;
    menu::photo_day(*p.k.rt, "c_snow");
    menu::photo_day(*p.k.rt, "no_such_course");
    ASSERT_EQ(s.calendar.size(), before + 2);
    // Two bookings were made, so the known course is the last entry but one.
    const menu::DayEvent& known = s.calendar[s.calendar.size() - 2];
    const menu::DayEvent& unknown = s.calendar.back();
    EXPECT_EQ((std::array<int, 4>{known.kind, known.sub_kind, known.result, known.detail}),
              (std::array<int, 4>{8, 15, 14, 5}));
    EXPECT_EQ(known.time, 359999999);
    // A code holds the table number in its upper half and the row in its lower half: table 34, row
    // 2. A course that is not in the table gets -1.
    EXPECT_EQ(known.code, (std::int64_t{34} << 32) | 2);
    EXPECT_EQ(unknown.code, -1);
    // The day moves on for both bookings, the unknown course included.
    EXPECT_EQ(s.day, day + 2);
    EXPECT_NE(s.need_save, 0);
}

TEST(PhotoQueries, TrailingZerosGoWhileMoreThanTwoBytesRemain) {
    struct Case {
        Bytes in;
        std::size_t kept;
    };
    Bytes hundred(100, 7);
    hundred[97] = hundred[98] = hundred[99] = 0;
    Bytes inner_zero{1, 0, 2, 0, 0};
    // The hundred bytes lose their three zeros, three zeros stop at two, and a buffer of two bytes
    // or fewer is left alone. In 1, 0, 2, 0, 0 only the zeros after the 2 go, since trimming stops
    // at the first byte that is not zero.
    for (const Case& c : {Case{hundred, 97}, Case{{0, 0, 0}, 2}, Case{{0, 0}, 2}, Case{{5}, 1}, Case{{}, 0},
                          Case{inner_zero, 3}}) {
        Bytes b = c.in;
        menu::trim_trailing_zeros(b);
        EXPECT_EQ(b, Bytes(c.in.begin(), c.in.begin() + static_cast<std::ptrdiff_t>(c.kept))) << c.in.size();
    }
}

TEST(PhotoQueries, ThePhotoFaceTakesTheLoadedPictureAsDjpegReadsIt) {
    if (!require_program("cjpeg") || !require_program("djpeg")) return;
    PhotoKit p;
    const Bytes jpeg = cjpeg(p.dir, 40, 24, 9);
    const save::PhotoEntry e = p.save_photo(jpeg);
    // Nothing is pending at the start, so the first call has to create the picture itself.
    ASSERT_FALSE(p.k.rt->photo_picture());

    // Another object, or a photo file not loaded: a default picture, its serial one up.
    menu::Object other("MMemoryCardFile");
    menu::photo_file_picture(*p.k.rt, other);
    ASSERT_TRUE(p.k.rt->photo_picture());
    EXPECT_EQ(p.k.rt->photo_picture()->serial, 1);
    const Value o = p.object(e);
    // A plain pointer into the object that o holds, so o has to stay alive to the end of the test.
    auto* file = dynamic_cast<menu::PhotoFileObject*>(o.heap.get());
    // Fills the current picture with odd values, so the checks below show that an unloaded file
    // resets it instead of leaving it.
    p.k.rt->photo_picture()->width = 5;
    p.k.rt->photo_picture()->jpeg = {1, 2};
    menu::photo_file_picture(*p.k.rt, *file);
    // The serial goes up on every call, whether or not a picture was found: 1, 2, 3 and 4 over
    // this test.
    EXPECT_EQ(p.k.rt->photo_picture()->serial, 2);
    EXPECT_EQ(p.k.rt->photo_picture()->width, 0);
    EXPECT_TRUE(p.k.rt->photo_picture()->jpeg.empty());

    ASSERT_EQ(p.call(o, "load").as_string(), "OK");
    ASSERT_GT(file->picture.size(), jpeg.size()) << "the card file's padding";
    menu::photo_file_picture(*p.k.rt, *file);
    const menu::PhotoPicture& shown = *p.k.rt->photo_picture();
    EXPECT_EQ(shown.serial, 3);
    EXPECT_EQ(shown.width, 40);
    EXPECT_EQ(shown.height, 24);
    EXPECT_EQ(shown.pixels.size(), 40u * 24u);
    EXPECT_EQ(shown.jpeg, jpeg) << "cjpeg's file ends in its end marker: only the padding goes";
    const fs::path out = p.dir / "shown.jpg";
    write_file(out, std::string(shown.jpeg.begin(), shown.jpeg.end()));
    // Only the start of djpeg's output is needed. The header "P6", "40 24" and their two line ends
    // come to 9 characters.
    const CommandOutput header = command_output("djpeg -pnm " + out.string() + " | head -c 16");
    ASSERT_EQ(header.status, 0);
    EXPECT_EQ(header.out.substr(0, 9), "P6\n40 24\n");

    // Bytes that do not decode: the default picture and the decoder's message in a note.
    file->picture = {0xFF, 0xD8, 0xFF, 0x00, 0x12};
    // A failed decode must not leave the earlier 40 by 24 picture on show.
    menu::photo_file_picture(*p.k.rt, *file);
    EXPECT_EQ(p.k.rt->photo_picture()->serial, 4);
    EXPECT_EQ(p.k.rt->photo_picture()->width, 0);
    EXPECT_TRUE(p.k.rt->photo_picture()->jpeg.empty());
    const auto& notes = p.k.rt->notes();
    ASSERT_FALSE(notes.empty());
    // rfind with position 0 tests for a prefix. The prefix has 7 characters, so a longer note has
    // the decoder's text after it.
    EXPECT_EQ(notes.back().rfind("photo: ", 0), 0u) << notes.back();
    EXPECT_GT(notes.back().size(), 7u);
}

// A small widget tree with dialogs as its children. The function from script_open keeps a pointer
// to this struct, so the struct must stay where it is for as long as that function can be called.
struct Dialogs {
    explicit Dialogs(script::Vm& vm, const std::string& root_name) : vm(vm) {
        root = std::make_shared<menu::LiveWidget>(root_name, std::weak_ptr<script::Module>{});
    }
    std::shared_ptr<menu::LiveWidget> add(const std::string& name, bool with_kind, Value open) {
        auto child = std::make_shared<menu::LiveWidget>(name, root);
        EXPECT_TRUE(root->append(child, nullptr));
        // The kind starts at 0 and the slot at 5, so that the 2 and 0 written when a dialog
        // answers are both visible as changes.
        if (with_kind) child->define("kind", Value::of_int(0));
        child->define("slot", Value::of_int(5));
        child->define("open", std::move(open));
        return child;
    }
    // Counts its calls and answers 7, which cannot be mistaken for the 1 of a replaced open or the
    // 0 of a dialog that is gone.
    Value script_open() {
        return vm.native("scripted", [this](script::Vm&, const Value&, std::span<const Value>) {
            ++scripted;
            return Value::of_int(7);
        });
    }
    script::Vm& vm;
    std::shared_ptr<menu::LiveWidget> root;
    int scripted = 0;
};

TEST(PhotoDialogs, OpenAnswersAtOnceExceptThePhotoSavesOwnSaveDialog) {
    PhotoKit p;
    script::Vm& vm = p.k.rt->vm();
    for (const std::string root_name : {"PhotoSaveProject", "PhotoAlbum"}) {
        SCOPED_TRACE(root_name);
        Dialogs d(vm, root_name);
        const auto save = d.add("SaveDialog", true, d.script_open());
        const auto destination = d.add("DestinationDialog", true, d.script_open());
        // Kept from before the call, so that comparing heap pointers tells whether the function
        // itself was replaced.
        const Value save_open = save->find("open")->value;
        menu::answer_photo_destination(*d.root);
        // One combination differs: under PhotoSaveProject the SaveDialog keeps its scripted open.
        // The DestinationDialog is answered under both roots.
        const bool save_answers = root_name != "PhotoSaveProject";
        EXPECT_EQ(save->find("open")->value.heap == save_open.heap, !save_answers);
        EXPECT_EQ(vm.call(destination->find("open")->value).integer, 1);
        EXPECT_EQ(destination->find("kind")->value.integer, 2);
        EXPECT_EQ(destination->find("slot")->value.integer, 0);
        EXPECT_EQ(vm.call(save->find("open")->value).integer, save_answers ? 1 : 7);
        EXPECT_EQ(save->find("kind")->value.integer, save_answers ? 2 : 0);
        // The scripted function runs only where it was kept, so a replaced open does not call the
        // old one behind the scenes.
        EXPECT_EQ(d.scripted, save_answers ? 0 : 1);
    }
}

TEST(PhotoDialogs, DialogsWithoutKindOrAFunctionKeepTheirOpen) {
    PhotoKit p;
    script::Vm& vm = p.k.rt->vm();
    Dialogs d(vm, "PhotoAlbum");
    // This dialog has a function but no kind, and the next one a kind but a number for open. Both
    // are needed before open is replaced.
    const auto save = d.add("SaveDialog", false, d.script_open());
    const auto destination = d.add("DestinationDialog", true, Value::of_int(3));
    menu::answer_photo_destination(*d.root);
    EXPECT_EQ(vm.call(save->find("open")->value).integer, 7);
    EXPECT_EQ(destination->find("open")->value.integer, 3);
    EXPECT_EQ(destination->find("kind")->value.integer, 0);

    // A dialog that is gone answers 0.
    Dialogs e(vm, "PhotoAlbum");
    auto gone = e.add("DestinationDialog", true, e.script_open());
    menu::answer_photo_destination(*e.root);
    const Value open = gone->find("open")->value;
    // Taking the dialog out of the tree and dropping the last pointer destroys it, while its open
    // function lives on in the variable.
    e.root->remove(gone);
    gone.reset();
    EXPECT_EQ(vm.call(open).integer, 0);
}

TEST(PhotoManager, OnlyTheSevenModesInstallIt) {
    PhotoKit p;
    // The near misses differ in case, by a missing or added ending, or by one trailing space, so
    // the name must match exactly. A refusal leaves the manager without any of the members.
    for (const std::string mode : {"mode_save_photo_picture", "MODE_SAVE_PHOTO", "MODE_SAVE_PHOTO_PICTUREX",
                                   "MODE_SAVE_PHOTO_PICTUR", "MODE_LOAD_PHOTO_PICTURE_AND_TRANSFER_USB_MEMORY ", ""}) {
        menu::Object manager("MMemoryCardManager");
        EXPECT_FALSE(menu::install_photo_manager(*p.k.natives, manager, mode, 0)) << mode;
        EXPECT_EQ(manager.get("free").kind, Kind::nil) << mode;
        EXPECT_EQ(manager.get("getNewFile").kind, Kind::nil) << mode;
    }
    for (const std::string mode : {"MODE_PHOTO_PLAYLIST", "MODE_PHOTO_PRINTLIST", "MODE_LOAD_PHOTO_FILM",
                                   "MODE_SAVE_PHOTO_FILM", "MODE_LOAD_PHOTO_PICTURE", "MODE_SAVE_PHOTO_PICTURE",
                                   "MODE_LOAD_PHOTO_PICTURE_AND_TRANSFER_USB_MEMORY"}) {
        menu::Object manager("MMemoryCardManager");
        EXPECT_TRUE(menu::install_photo_manager(*p.k.natives, manager, mode, 0)) << mode;
        EXPECT_EQ(manager.get("free").integer, 7999) << mode;
    }
}

TEST(PhotoManager, TheSaveModeListsNothingAndAnswersAtOnce) {
    if (!require_program("cjpeg")) return;
    PhotoKit p;
    // There is a photo on the card, so the count of 0 below comes from the mode and not from an
    // empty card.
    p.save_photo(cjpeg(p.dir, 16, 16, 10));
    const Value m = p.manager("MODE_SAVE_PHOTO_PICTURE");
    EXPECT_EQ(p.get(m, "count").integer, 0);
    EXPECT_EQ(p.call(m, "isNoFile").integer, 1);
    EXPECT_EQ(p.call(m, "getFile", {Value::of_int(0)}).kind, Kind::nil);
    for (const char* name : {"free", "realFree"}) EXPECT_EQ(p.get(m, name).integer, 7999) << name;
    for (const char* name : {"isConnect", "isFormat", "isUseNewFile"}) EXPECT_EQ(p.call(m, name).integer, 1) << name;
    for (const char* name : {"isChanged", "isAutoSaveDisabled"}) EXPECT_EQ(p.call(m, name).integer, 0) << name;
    EXPECT_EQ(p.get(m, "cursorPos").integer, 0);
    const Value progress = p.get(m, "progress");
    EXPECT_EQ(menu::object_of(progress)->class_name, "MProgress");
    EXPECT_EQ(p.get(m, "list").kind, Kind::nil);
    EXPECT_EQ(p.get(m, "autoloadPlayListResult").as_string(), "FILE_NOT_FOUND");
    EXPECT_EQ(p.get(m, "mode").as_string(), "MODE_SAVE_PHOTO_PICTURE");
    // Only the load modes read the card again on clear.
    EXPECT_EQ(p.call(m, "clear").kind, Kind::nil);
    EXPECT_EQ(p.get(m, "count").integer, 0);
    const Value file = p.call(m, "getNewFile");
    // The new file is made once: asking again gives the same object, so what a script keeps on it
    // is not lost.
    EXPECT_EQ(p.call(m, "getNewFile").heap, file.heap);
    EXPECT_EQ(p.call(file, "readSize").integer, 0);
    EXPECT_EQ(p.call(file, "format").integer, 1);
    EXPECT_EQ(p.call(file, "remove").integer, 1);
    EXPECT_EQ(p.card().list('P').size(), 1u) << "the new file's remove removes nothing";
}

TEST(PhotoManager, LoadModesHandOutOneObjectPerFolderUntilClear) {
    if (!require_program("cjpeg")) return;
    for (const std::string mode : {"MODE_LOAD_PHOTO_PICTURE", "MODE_LOAD_PHOTO_PICTURE_AND_TRANSFER_USB_MEMORY"}) {
        SCOPED_TRACE(mode);
        PhotoKit p;
        for (int i = 0; i < 3; ++i) p.save_photo(cjpeg(p.dir, 16, 16, 20 + i));
        // The film is there to show that it is not counted among the three photos.
        p.save_film(text_bytes("film"));
        const Value m = p.manager(mode, 1);
        EXPECT_EQ(p.get(m, "count").integer, 3);
        EXPECT_EQ(p.call(m, "isNoFile").integer, 0);
        // Value::of_float takes the bits of the float, hence the cast. The index is cut to a whole
        // number, so 1.9 gives the second photo.
        const Value one = p.call(m, "getFile", {Value::of_float(std::bit_cast<std::uint32_t>(1.9f))});
        ASSERT_EQ(one.kind, Kind::object);
        EXPECT_EQ(p.text(one, "title"), "P0001");
        EXPECT_EQ(p.call(m, "getFile", {Value::of_int(1)}).heap, one.heap);
        EXPECT_EQ(std::dynamic_pointer_cast<menu::PhotoFileObject>(one.heap)->port, 1);
        // A negative index, no argument, a string and the first index past the end all give nil
        // instead of an error.
        for (const std::vector<Value>& bad : {std::vector<Value>{Value::of_int(-1)}, std::vector<Value>{},
                                              std::vector<Value>{Value::string("1")}, std::vector<Value>{Value::of_int(3)}})
            EXPECT_EQ(p.call(m, "getFile", bad).kind, Kind::nil);
        // A photo saved meanwhile shows after clear, with new objects.
        p.save_photo(cjpeg(p.dir, 16, 16, 30));
        // The list was read when the manager was made, so the new photo does not show until clear.
        EXPECT_EQ(p.get(m, "count").integer, 3);
        EXPECT_EQ(p.call(m, "clear").kind, Kind::nil);
        EXPECT_EQ(p.get(m, "count").integer, 4);
        // The old object is still held by this test, so the new one cannot have been given the
        // same address and the comparison is sound.
        EXPECT_NE(p.call(m, "getFile", {Value::of_int(1)}).heap, one.heap);
    }
    PhotoKit p;
    p.save_film(text_bytes("film"));
    const Value films = p.manager("MODE_LOAD_PHOTO_FILM");
    EXPECT_EQ(p.get(films, "count").integer, 1);
    EXPECT_EQ(p.text(p.call(films, "getFile", {Value::of_int(0)}), "title"), "F0000");
}

TEST(PhotoManager, PlayListModesShowTheListTheyAreGiven) {
    if (!require_program("cjpeg")) return;
    PhotoKit p;
    const save::PhotoEntry e = p.save_photo(cjpeg(p.dir, 16, 16, 40));
    const Value m = p.manager("MODE_PHOTO_PRINTLIST");
    // Making a manager in this mode leaves a print list in the natives, and the manager shows that
    // same list, not a copy.
    const auto print = menu::play_list_of(p.k.natives->print_list);
    ASSERT_TRUE(print) << "the natives' print list";
    EXPECT_EQ(p.get(m, "list").heap, print->as_value().heap);
    EXPECT_EQ(p.get(m, "count").integer, 0);

    const Value m2 = p.manager("MODE_PHOTO_PLAYLIST");
    EXPECT_EQ(p.get(m2, "list").kind, Kind::nil);
    EXPECT_EQ(p.get(m2, "count").integer, 0);
    EXPECT_EQ(p.call(m2, "isNoFile").integer, 1);
    // Neither nil nor a number is a play list, so the member stays nil. The last lines repeat this
    // with a list already held, which is then kept.
    p.set(m2, "list", Value{});
    p.set(m2, "list", Value::of_int(4));
    EXPECT_EQ(p.get(m2, "list").kind, Kind::nil);
    auto list = menu::make_play_list();
    // The entry is put into the list directly. The manager hands out that very object, so list and
    // manager do not make separate ones.
    list->entries.push_back(menu::make_file(*p.k.natives, e, 0));
    p.set(m2, "list", list->as_value());
    EXPECT_EQ(p.get(m2, "count").integer, 1);
    EXPECT_EQ(p.call(m2, "getFile", {Value::of_int(0)}).heap, list->entries[0]);
    EXPECT_EQ(p.call(m2, "getFile", {Value::of_int(1)}).kind, Kind::nil);
    p.set(m2, "list", Value::of_int(4));
    EXPECT_EQ(p.get(m2, "list").heap, list->as_value().heap);
}

TEST(PhotoManager, SlideShowsLoadWithoutGonePhotosAndSave) {
    if (!require_program("cjpeg")) return;
    PhotoKit p;
    const save::PhotoEntry a = p.save_photo(cjpeg(p.dir, 16, 16, 50));
    const save::PhotoEntry b = p.save_photo(cjpeg(p.dir, 16, 16, 51));
    const Value m = p.manager("MODE_PHOTO_PLAYLIST", 2);
    const Value file = p.get(m, "autoloadPlayList");
    EXPECT_EQ(p.get(file, "size").integer, 76);
    EXPECT_EQ(p.call(file, "readSize").integer, 76);
    EXPECT_EQ(p.call(file, "isExist").integer, 1);
    EXPECT_EQ(p.get(m, "autoloadPlayListResult").as_string(), "FILE_NOT_FOUND");

    // No slide show on the card: the list keeps its entries, the card's code shows.
    auto list = menu::make_play_list();
    list->entries.push_back(menu::make_file(*p.k.natives, a, 0));
    // Assigning the list is what loads the show from the card. The outcome is found in the
    // manager's autoloadPlayListResult, not in the assignment.
    p.set(file, "list", list->as_value());
    EXPECT_EQ(p.get(file, "list").heap, list->as_value().heap);
    EXPECT_EQ(list->entries.size(), 1u);
    EXPECT_EQ(p.get(m, "autoloadPlayListResult").as_string(), "FILE_NOT_FOUND");

    // Saved without a play list of its own first: an empty show titled "Slideshow".
    const Value fresh = p.get(p.manager("MODE_PHOTO_PLAYLIST"), "autoloadPlayList");
    EXPECT_EQ(p.call(fresh, "save").as_string(), "OK");
    // Seeded with an entry that is not in the show, so an empty result proves that loading
    // replaces the contents.
    std::vector<save::PhotoCard::Listed> keys{{1, 'P'}};
    ASSERT_EQ(p.card().load_slides(keys), Result::OK);
    EXPECT_TRUE(keys.empty());
    const fs::path slides = p.folder() / (p.card().prefix() + "LSTSLIDE");
    const Bytes sys = read_bytes(slides / "icon.sys");
    const Bytes title = save::full_width_title("Slideshow");
    // The title is compared where the saved icon.sys holds it, from byte 192 + 18 = 210, in its
    // full-width form.
    EXPECT_TRUE(std::equal(title.begin(), title.end(), sys.begin() + 192 + 18));
    EXPECT_EQ(read_bytes(slides / "icon0.ico"), text_bytes("slide icon"));

    // The held list saved: b then a, under the given title.
    list->entries.insert(list->entries.begin(), menu::make_file(*p.k.natives, b, 0));
    // The title is the second argument; the first may be nil. This save replaces the empty show
    // saved just above.
    EXPECT_EQ(p.call(file, "saveNew", {Value{}, Value::string("Trip")}).as_string(), "OK");
    EXPECT_EQ(p.get(m, "autoloadPlayListResult").as_string(), "OK");
    // The file answered 1 before any show was saved and answers 0 now that one is there.
    EXPECT_EQ(p.call(file, "isExist").integer, 0);
    EXPECT_EQ(menu::slide_folders(*p.k.rt), (std::vector<std::string>{b.name, a.name}));

    // b is deleted: loading the show gives a alone, as new objects of the manager's port.
    ASSERT_EQ(p.card().remove(b.name), Result::OK);
    auto shown = menu::make_play_list();
    p.set(file, "list", shown->as_value());
    EXPECT_EQ(p.get(m, "autoloadPlayListResult").as_string(), "OK");
    ASSERT_EQ(shown->entries.size(), 1u);
    const auto loaded = std::dynamic_pointer_cast<menu::PhotoFileObject>(shown->entries[0]);
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->entry.name, a.name);
    // The entries were made with port 0, so the 2 shows that loading gives the new objects the
    // manager's port.
    EXPECT_EQ(loaded->port, 2);

    // A damaged list shows its code and leaves the list as it was.
    const fs::path list_file = slides / (p.card().prefix() + "LSTSLIDE");
    Bytes damaged = read_bytes(list_file);
    torv::put_le32_at(damaged, 3200, 65535);
    write_file(list_file, std::string(damaged.begin(), damaged.end()));
    // The list still holds a from the last load. A failed load must change the result code only
    // and not empty the list.
    p.set(file, "list", shown->as_value());
    EXPECT_EQ(p.get(m, "autoloadPlayListResult").as_string(), "INVALID_FILE");
    EXPECT_EQ(shown->entries.size(), 1u);
    EXPECT_EQ(p.call(file, "remove").integer, 1);
    EXPECT_FALSE(fs::exists(slides));
}

TEST(PhotoManager, SaveNewSavesThePendingPhotoWithItsRecord) {
    if (!require_program("cjpeg")) return;
    PhotoKit p;
    const Value m = p.manager("MODE_SAVE_PHOTO_PICTURE");
    const Value file = p.call(m, "getNewFile");
    EXPECT_EQ(p.text(file, "objectName"), "FilePhoto");
    EXPECT_EQ(p.call(file, "isExist").integer, 1);
    EXPECT_EQ(p.call(file, "isInfoValid").integer, 0);
    EXPECT_EQ(p.get(file, "size").integer, 0) << "no photo";
    EXPECT_EQ(p.call(file, "saveNew").as_string(), "INVALID_FILE");
    const Bytes jpeg = cjpeg(p.dir, 64, 48, 60);
    // Each pending photo lacks one thing, first the JPEG and then the course. Both are refused,
    // and the card must still be empty afterwards.
    p.pend({}, 64, 48, "c_dry", "car_a");
    EXPECT_EQ(p.get(file, "size").integer, 0) << "no JPEG";
    EXPECT_EQ(p.call(file, "saveNew").as_string(), "INVALID_FILE");
    p.pend(jpeg, 64, 48, "", "car_a");
    EXPECT_EQ(p.call(file, "saveNew").as_string(), "INVALID_FILE") << "no course outside a shoot";
    EXPECT_TRUE(p.card().list('P').empty());

    const auto photo = p.pend(jpeg, 64, 48, "c_snow", "car_a");
    EXPECT_EQ(p.call(file, "saveNew").as_string(), "OK");
    const auto listed = p.card().list('P');
    ASSERT_EQ(listed.size(), 1u);
    ASSERT_TRUE(listed[0].info);
    const save::PhotoInfo& info = *listed[0].info;
    menu::Database& database = *p.k.natives->database;
    EXPECT_EQ(info.course_label, "c_snow");
    EXPECT_EQ(info.course_code, static_cast<std::uint64_t>(database.code(34, "c_snow")));
    EXPECT_EQ(info.car_code, static_cast<std::uint64_t>(database.code(0, "car_a")));
    // The car's code has the same form as the course's: table 0 in the upper half and row 1 in the
    // lower.
    EXPECT_EQ(info.car_code, (std::uint64_t{0} << 32) | 1);
    const Value car = menu::make_car_object(*p.k.rt, "car_a", 0);
    ASSERT_NE(car.kind, Kind::nil);
    // The record stores the car's short name, looked up through the car object, and not the label
    // the pending photo carries.
    EXPECT_EQ(info.car_name, p.k.rt->vm().attribute(car, "short_name").to_string());
    EXPECT_EQ(info.picture_flag, 5);
    EXPECT_FALSE(info.portrait);
    EXPECT_EQ(info.title, "P0000");
    const Bytes sys = read_bytes(p.folder() / listed[0].name / "icon.sys");
    // The number in brackets is one higher than the folder's: photo P0000 is titled with [1].
    const Bytes title = save::full_width_title("Photo data[1]");
    EXPECT_TRUE(std::equal(title.begin(), title.end(), sys.begin() + 192 + 18));
    // The outside check: the saved picture is cjpeg's file and zero padding.
    const auto back = menu::slide_photo(*p.k.rt, listed[0].name);
    ASSERT_TRUE(back);
    EXPECT_TRUE(std::equal(jpeg.begin(), jpeg.end(), back->begin()));
    EXPECT_TRUE(std::all_of(back->begin() + static_cast<std::ptrdiff_t>(jpeg.size()), back->end(),
                            [](std::uint8_t v) { return v == 0; }));
    EXPECT_EQ(p.k.rt->photo_picture(), photo) << "saving keeps the pending photo";

    // A running shoot gives the course and car; the title may be given.
    auto shoot_photo = p.pend(jpeg, 64, 48, "", "");
    (void)shoot_photo;
    // The pending photo's labels are empty this time, so the course and car in the record can only
    // come from the shoot.
    auto shoot = std::make_shared<menu::PhotoShoot>(photo::PhotoCourse{}, photo::PhotoCamera::Probe{});
    shoot->course_code = "c_dirt";
    shoot->car_label = "car_b";
    p.k.rt->set_photo_shoot(shoot);
    EXPECT_EQ(p.call(file, "saveNew", {Value{}, Value::string("Dirt")}).as_string(), "OK");
    // Index 1 is the second photo, as the one saved earlier in this test is still on the card.
    const auto second = p.card().list('P').at(1);
    EXPECT_EQ(second.info->course_label, "c_dirt");
    EXPECT_EQ(second.info->car_code, static_cast<std::uint64_t>(database.code(0, "car_b")));
    const Bytes dirt = save::full_width_title("Dirt[2]");
    const Bytes sys2 = read_bytes(p.folder() / second.name / "icon.sys");
    EXPECT_TRUE(std::equal(dirt.begin(), dirt.end(), sys2.begin() + 192 + 18));
}

TEST(PhotoManager, FilmModeSavesTheFilmBytes) {
    if (!require_program("cjpeg")) return;
    PhotoKit p;
    const Value file = p.call(p.manager("MODE_SAVE_PHOTO_FILM"), "getNewFile");
    const Bytes jpeg = cjpeg(p.dir, 32, 24, 61);
    auto photo = p.pend(jpeg, 32, 24, "c_dry", "car_a");
    // The photo has a JPEG and a course, but in film mode only the film bytes count.
    EXPECT_EQ(p.call(file, "saveNew").as_string(), "INVALID_FILE") << "no film bytes";
    // Changes the photo the runtime already holds, so it does not have to be set again.
    photo->film = Bytes(3000, 0x5A);
    const std::vector<std::uint16_t> small = menu::small_picture(*photo);
    EXPECT_EQ(p.get(file, "size").integer, p.card().needed_film_kb(photo->film, small, false));
    EXPECT_EQ(p.call(file, "saveNew").as_string(), "OK");
    // The film save must not leave a photo beside the film, even though a JPEG was pending too.
    EXPECT_TRUE(p.card().list('P').empty());
    const auto films = p.card().list('F');
    ASSERT_EQ(films.size(), 1u);
    const auto film = p.card().film(films[0].name);
    ASSERT_TRUE(film);
    // As with photos, only the saved length is compared, because the stored film may run on.
    EXPECT_TRUE(std::equal(photo->film.begin(), photo->film.end(), film->begin()));
    const Bytes title = save::full_width_title("Film data[1]");
    const Bytes sys = read_bytes(p.folder() / films[0].name / "icon.sys");
    EXPECT_TRUE(std::equal(title.begin(), title.end(), sys.begin() + 192 + 18));
}

TEST(PhotoManager, SizeOfAPortraitPhotoUsesThePortraitIcon) {
    if (!require_program("cjpeg")) return;
    PhotoKit p;
    const Value file = p.call(p.manager("MODE_SAVE_PHOTO_PICTURE"), "getNewFile");
    const Bytes jpeg = cjpeg(p.dir, 48, 64, 62);
    for (const bool portrait : {false, true}) {
        SCOPED_TRACE(portrait);
        // The same JPEG is used both times, and just the pending size is swapped. The icon is
        // chosen by the taller side, so the JPEG's share of the result stays equal.
        auto photo = portrait ? p.pend(jpeg, 48, 64, "c_dry", "car_a") : p.pend(jpeg, 64, 48, "c_dry", "car_a");
        const auto small = menu::small_picture(*photo);
        const std::string templ = portrait ? "icon/VX4_photo_3_to_4_.ico" : "icon/VX4_photo_4_to_3_.ico";
        // The icon is built here from the same template, so its length includes the picture placed
        // in it.
        const std::size_t icon = save::icon_with_picture(*p.k.kit.files.reader()(templ), small).size();
        ASSERT_GT(icon, 0u);
        // (length + 71) rounded down to 64 bytes, the icon and 5, each in whole kilobytes.
        const auto want = static_cast<std::int32_t>(((jpeg.size() + 71) / 64 * 64 + 1023) / 1024 + (icon + 1023) / 1024 + 5);
        // For example, a JPEG of 1016 bytes gives 1087, rounded down to 1024, which is 1 KB; one
        // of 1017 bytes gives 1088 and needs 2 KB.
        EXPECT_EQ(p.get(file, "size").integer, want);
    }
}

TEST(PhotoManager, SmallPictureHandsThePixelsOverAsRgb) {
    menu::PhotoPicture photo;
    photo.width = 8;
    photo.height = 6;
    // Only 40 of the 48 pixels an 8 by 6 picture needs are supplied.
    for (std::uint32_t i = 0; i < 40; ++i) photo.pixels.push_back(0xFF000000u | i * 0x030507u);
    std::vector<std::uint8_t> rgb(8 * 6 * 3, 0);
    for (std::size_t i = 0; i < 40; ++i) {
        // Red is the lowest byte of a pixel: for i = 1 the pixel 0xFF030507 becomes the bytes 7,
        // 5, 3. The top byte is not handed over.
        rgb[3 * i] = static_cast<std::uint8_t>(i * 7);
        rgb[3 * i + 1] = static_cast<std::uint8_t>(i * 5);
        rgb[3 * i + 2] = static_cast<std::uint8_t>(i * 3);
    }
    EXPECT_EQ(menu::small_picture(photo), photo::icon_pixels(rgb, 8, 6)) << "the 8 missing pixels stay black";
    // Now there are 100 pixels. The 60 added ones are white: 40 to 47 belong to the picture and
    // show as 255, and 48 to 99 must make no difference.
    photo.pixels.resize(100, 0xFFFFFFFFu);
    rgb.assign(8 * 6 * 3, 0);
    for (std::size_t i = 0; i < 48; ++i) {
        rgb[3 * i] = static_cast<std::uint8_t>(i < 40 ? i * 7 : 255);
        rgb[3 * i + 1] = static_cast<std::uint8_t>(i < 40 ? i * 5 : 255);
        rgb[3 * i + 2] = static_cast<std::uint8_t>(i < 40 ? i * 3 : 255);
    }
    EXPECT_EQ(menu::small_picture(photo), photo::icon_pixels(rgb, 8, 6)) << "pixels past the size are not read";
}

} // namespace
} // namespace kelv::test
