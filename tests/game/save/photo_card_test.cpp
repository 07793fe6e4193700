// The photo card over a temporary card folder: numbering of photos and films, the listing's
// refusals, sizes, dates, info records, names from outside, the slide show, and the photo's
// save icon (packed or raw) read back by a python3 reader written from the icon layout.

#include "game/save/photo_card.h"

#include "engine/base/bytes.h"
#include "game/save/save_folder.h"
#include "game/save/save_icons.h"
#include "game/save/scrambler.h"
#include "tests/support/card_images.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <map>

namespace kelv::test {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;
using save::PhotoCard;
using save::Result;

// Card folders are named by this prefix, a kind letter ('P' photo, 'F' film) and the letters of
// the id. The tests build and cut names on that order.
const std::string kPrefix = "BAQXZV-20417";

Bytes text_bytes(const std::string& s) { return Bytes(s.begin(), s.end()); }

void put(const fs::path& path, const Bytes& bytes) { write_file(path, std::string(bytes.begin(), bytes.end())); }

// Steps of 5 run through all 256 byte values before repeating, so a byte taken from a neighbouring
// offset shows up as a different value.
Bytes sys_template() {
    Bytes t(964);
    for (std::size_t i = 0; i < t.size(); ++i) t[i] = static_cast<std::uint8_t>(i * 5 + 3);
    return t;
}

// A raw template icon: two shapes, three vertices, one frame of two keys, texels all 0x1234.
Bytes photo_template() { return icon_file(2, 3, {2}, false, flat_texture(0x1234)); }

// A disc with the icon.sys template, the four photo and film templates and the slide icon.
struct Disc {
    std::map<std::string, Bytes> files{{"icon/icon.sys", sys_template()},
                                       {"icon/VX4_photo_4_to_3_.ico", photo_template()},
                                       {"icon/VX4_photo_3_to_4_.ico", icon_file(1, 0, {}, false, flat_texture(0x0101))},
                                       {"icon/VX4_film_4_to_3_.ico", icon_file(1, 1, {}, false, flat_texture(0x0202))},
                                       {"icon/VX4_film_3_to_4_.ico", icon_file(1, 2, {}, false, flat_texture(0x0303))},
                                       {"icon/VX4_Playlist_slide.ico", text_bytes("slide icon")}};
    // The lambda keeps `this` and looks the path up at each call. The Disc must therefore outlive
    // any card that holds the reader, and a file erased later is missing from the next read on.
    save::DiscReader reader() const {
        return [this](const std::string& path) -> std::optional<Bytes> {
            const auto at = files.find(path);
            if (at == files.end()) return std::nullopt;
            return at->second;
        };
    }
};

// The default 4,096 texels are one 64 by 64 picture. The factor 37 is odd, so no two texels of a
// picture are equal, and the seed tells one picture from another.
std::vector<std::uint16_t> texels(std::uint16_t seed, std::size_t n = 4096) {
    std::vector<std::uint16_t> t(n);
    for (std::size_t i = 0; i < n; ++i) t[i] = static_cast<std::uint16_t>(i * 37 + seed);
    return t;
}

// Only the two opening bytes, FF D8, are those of a JPEG; the rest is a pattern. That start is
// enough for picture() to give the data back, while data without it is refused there.
Bytes jpeg_like(std::size_t n, int seed) {
    Bytes b(n);
    for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>(i * 11 + seed);
    if (n >= 2) {
        b[0] = 0xFF;
        b[1] = 0xD8;
    }
    return b;
}

// The title is left unset, since saving fills it in from the kind and number, as in "P0002".
save::PhotoInfo info(const std::string& course, bool portrait = false) {
    save::PhotoInfo i;
    i.course_label = course;
    i.car_name = "Car";
    i.car_code = 7;
    i.course_code = 9;
    i.portrait = portrait;
    i.picture_flag = 3;
    return i;
}

// The order of the members matters: `card` is built from `folder` and `disc`, so both must be
// declared before it. `folder` is only a path at first, which lets tests prove that a refused call
// did not even create it.
struct Card {
    TempDir dir;
    Disc disc;
    fs::path folder = dir / "memorycard";
    PhotoCard card{folder.string(), disc.reader(), kPrefix};

    // An empty folder of the kind and number, as the card names it.
    std::string make_folder(char kind, std::uint64_t number, std::uint32_t low = 2) {
        // The number sits above the low 32 bits of the id. Bit 0 of `low` marks a portrait
        // picture, so the default of 2 gives an upright-less, landscape entry.
        const std::string name = kPrefix + kind + save::folder_letters(number << 32 | low);
        fs::create_directories(folder / name);
        return name;
    }
    std::vector<std::string> names(char kind) const {
        std::vector<std::string> out;
        for (const auto& e : card.list(kind)) out.push_back(e.name);
        return out;
    }
};

// The title bytes of an icon.sys after its first line ("PISTARO 4", 18 bytes).
Bytes second_line(const fs::path& sys) {
    const Bytes b = read_bytes(sys);
    // Takes the 48 bytes from offset 210 to 258 and then drops the zero padding, so the result can
    // be compared with full_width_title() directly.
    Bytes line(b.begin() + 192 + 18, b.begin() + 192 + 66);
    while (!line.empty() && line.back() == 0) line.pop_back();
    return line;
}

TEST(PhotoCard, NumbersFillTheFirstGapAndCountPhotosAndFilmsApart) {
    Card c;
    for (int i = 0; i < 4; ++i)
        ASSERT_EQ(c.card.save(info("c_one"), jpeg_like(500, i), texels(1), "Photo data"), Result::OK);
    std::vector<save::PhotoEntry> listed = c.card.list('P');
    ASSERT_EQ(listed.size(), 4u);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(listed[static_cast<std::size_t>(i)].number, i);
    // The name is copied because `listed` is assigned again below, and the old entry is needed to
    // show that the new folder has another name.
    const std::string gone = listed[2].name;
    ASSERT_EQ(c.card.remove(gone), Result::OK);
    ASSERT_FALSE(fs::exists(c.folder / gone));

    ASSERT_EQ(c.card.save(info("c_two"), jpeg_like(600, 9), texels(2), "Photo data"), Result::OK);
    listed = c.card.list('P');
    ASSERT_EQ(listed.size(), 4u);
    // With 0, 1 and 3 still taken, the new photo gets 2 rather than 4 and so lists third. The
    // number in the icon.sys title counts from one, hence "[3]" beside "P0002".
    const save::PhotoEntry& fresh = listed[2];
    EXPECT_EQ(fresh.number, 2);
    EXPECT_NE(fresh.name, gone) << "the random bits differ";
    ASSERT_TRUE(fresh.info);
    EXPECT_EQ(fresh.info->title, "P0002");
    EXPECT_EQ(fresh.info->course_label, "c_two");
    EXPECT_EQ(fresh.info->picture_flag, 3);
    EXPECT_EQ(second_line(c.folder / fresh.name / "icon.sys"), save::full_width_title("Photo data[3]"));

    // Films count from 0 beside the photos.
    ASSERT_EQ(c.card.save_film(info("c_one"), text_bytes("film bytes"), texels(3), "Film data"), Result::OK);
    // A separate vector, because `fresh` still refers into `listed`.
    const auto films = c.card.list('F');
    ASSERT_EQ(films.size(), 1u);
    EXPECT_EQ(films[0].number, 0);
    ASSERT_TRUE(films[0].info);
    EXPECT_EQ(films[0].info->title, "F0000");
    EXPECT_EQ(second_line(c.folder / films[0].name / "icon.sys"), save::full_width_title("Film data[1]"));
    EXPECT_EQ(c.card.list('P').size(), 4u);
}

TEST(PhotoCard, PicturesAndFilmsComeBackWithTheirPaddingOnly) {
    Card c;
    const Bytes photo = jpeg_like(1000, 4);
    ASSERT_EQ(c.card.save(info("c"), photo, texels(1), "T"), Result::OK);
    const std::string name = c.card.list('P').at(0).name;
    const auto back = c.card.picture(name);
    ASSERT_TRUE(back);
    // 1,000 bytes + 8 rounded up to 1,024: 1,016 bytes of data and padding.
    ASSERT_EQ(back->size(), 1016u);
    EXPECT_TRUE(std::equal(photo.begin(), photo.end(), back->begin()));
    EXPECT_TRUE(std::all_of(back->begin() + 1000, back->end(), [](std::uint8_t b) { return b == 0; }));
    // The folder name is the card's own and its data is intact, so the refusal comes from asking
    // for the wrong kind.
    EXPECT_FALSE(c.card.film(name)) << "a picture does not unscramble as a film";

    // Data that is no JPEG is saved, but gives no picture; a film gives its bytes whatever they are.
    ASSERT_EQ(c.card.save(info("c"), text_bytes("not a jpeg"), texels(1), "T"), Result::OK);
    // The second photo took number 1 and the listing goes by number, so it is at index 1.
    EXPECT_FALSE(c.card.picture(c.card.list('P').at(1).name));
    ASSERT_EQ(c.card.save_film(info("c"), text_bytes("not a jpeg"), texels(1), "T"), Result::OK);
    const auto film = c.card.film(c.card.list('F').at(0).name);
    ASSERT_TRUE(film);
    // The film carries padding too, so only its first ten bytes are compared.
    EXPECT_EQ(Bytes(film->begin(), film->begin() + 10), text_bytes("not a jpeg"));
}

TEST(PhotoCard, NineHundredNinetyNinePhotosFillTheCard) {
    Card c;
    // Numbers 0 to 998 are all taken. Empty folders are enough, since the listing goes by the
    // folder's name and an entry needs no readable content to hold its number.
    for (std::uint64_t n = 0; n < 999; ++n) c.make_folder('P', n);
    ASSERT_EQ(c.card.list('P').size(), 999u);
    EXPECT_EQ(c.card.save(info("c"), jpeg_like(100, 1), texels(1), "T"), Result::DEVICE_ERROR);
    EXPECT_EQ(c.card.list('P').size(), 999u) << "nothing written";
    // Counts the directory itself as well, because a half-made folder with an unlisted name would
    // not show in list().
    EXPECT_EQ(std::distance(fs::directory_iterator(c.folder), fs::directory_iterator()), 999);
    EXPECT_EQ(c.card.save_film(info("c"), jpeg_like(100, 1), texels(1), "T"), Result::OK) << "films apart";
}

// A photo under a prefix that is no product code could never be read again: none is written.
TEST(PhotoCard, APrefixThatIsNoCodeWritesNoPhoto) {
    for (const std::string prefix : {"BABA", "BA", "", "BAbiKELV-00402", "BA../x"}) {
        SCOPED_TRACE(prefix);
        // A fresh card folder for each prefix, so that the last check speaks for this prefix
        // alone. `odd` works on the same path under its own prefix.
        Card c;
        PhotoCard odd(c.folder.string(), c.disc.reader(), prefix);
        EXPECT_EQ(odd.save(info("c"), jpeg_like(100, 1), texels(1), "T"), Result::NO_CARD);
        EXPECT_EQ(odd.save_film(info("c"), jpeg_like(100, 1), texels(1), "T"), Result::NO_CARD);
        EXPECT_FALSE(fs::exists(c.folder));
    }
}

TEST(PhotoCard, EmptyDataAndNoCardTouchNothing) {
    Card c;
    // Empty data is refused before the folder is made, as the missing folder shows two lines on.
    EXPECT_EQ(c.card.save(info("c"), {}, texels(1), "T"), Result::INVALID_FILE);
    EXPECT_EQ(c.card.save_film(info("c"), {}, texels(1), "T"), Result::INVALID_FILE);
    EXPECT_FALSE(fs::exists(c.folder));
    // An empty folder path means that no card is present: writes and removals answer NO_CARD, and
    // reads come back empty.
    PhotoCard none("", c.disc.reader(), kPrefix);
    EXPECT_EQ(none.save(info("c"), jpeg_like(10, 1), texels(1), "T"), Result::NO_CARD);
    EXPECT_EQ(none.write_info(kPrefix + "PAAAAAAA", info("c")), Result::NO_CARD);
    EXPECT_EQ(none.remove(kPrefix + "PAAAAAAA"), Result::NO_CARD);
    EXPECT_EQ(none.save_slides({}, "T"), Result::NO_CARD);
    EXPECT_EQ(none.remove_slides(), Result::NO_CARD);
    // Starts with one entry to show that load_slides() clears its output even when it fails.
    std::vector<PhotoCard::Listed> out{{1, 'P'}};
    EXPECT_EQ(none.load_slides(out), Result::NO_CARD);
    EXPECT_TRUE(out.empty());
    EXPECT_TRUE(none.list('P').empty());
    EXPECT_FALSE(none.has_slides());
    EXPECT_FALSE(none.picture(kPrefix + "PAAAAAAA"));
}

TEST(PhotoCard, ListsOnlyFoldersOfTheKindWithReadableIds) {
    Card c;
    // The one entry that must be listed as a photo. The others each break a single condition: the
    // kind, the alphabet, the length, the prefix, or being a folder at all.
    const std::string photo = c.make_folder('P', 5);
    c.make_folder('F', 1);
    c.make_folder('B', 2);
    const std::string letters = save::folder_letters(std::uint64_t{3} << 32);
    fs::create_directories(c.folder / (kPrefix + "P" + letters.substr(0, 6) + "!"));   // outside the alphabet
    fs::create_directories(c.folder / (kPrefix + "P" + letters + "A"));                // too long
    fs::create_directories(c.folder / ("BAQXZV-20418P" + letters));                    // another prefix
    write_file(c.folder / (kPrefix + "P" + save::folder_letters(std::uint64_t{4} << 32)), "a plain file");
    EXPECT_EQ(c.names('P'), std::vector<std::string>{photo});
    EXPECT_EQ(c.card.list('F').size(), 1u);
}

TEST(PhotoCard, AThumbnailNotOf256BytesLeavesTheEntryWithoutInfo) {
    Card c;
    ASSERT_EQ(c.card.save(info("c"), jpeg_like(100, 1), texels(1), "T"), Result::OK);
    const std::string name = c.card.list('P').at(0).name;
    const fs::path thumbnail = c.folder / name / "thumbnail";
    const Bytes good = read_bytes(thumbnail);
    ASSERT_EQ(good.size(), 256u);
    ASSERT_TRUE(c.card.list('P').at(0).info);
    // One byte short, one byte long and empty. The folder stays listed each time, so a damaged
    // thumbnail costs the entry its info but not its place, and the photo can still be found and
    // removed.
    for (const std::size_t size : {255u, 257u, 0u}) {
        Bytes cut = good;
        cut.resize(size, 0);
        put(thumbnail, cut);
        const auto listed = c.card.list('P');
        ASSERT_EQ(listed.size(), 1u) << size;
        EXPECT_FALSE(listed[0].info) << size;
    }
    Bytes garbage = good;
    // One flipped bit at the right size: the record's content is checked too, not just its length.
    garbage[100] ^= 0x40;
    put(thumbnail, garbage);
    EXPECT_FALSE(c.card.list('P').at(0).info);
    fs::remove(thumbnail);
    EXPECT_FALSE(c.card.list('P').at(0).info);
}

TEST(PhotoCard, SizesDatesAndOrder) {
    Card c;
    // Both have number 2 and differ only in the low bits, which makes the listing fall back on the
    // name. The third has low bit 0 set and is the portrait one.
    const std::string a = c.make_folder('P', 2, 8);
    const std::string b = c.make_folder('P', 2, 4);
    const std::string d = c.make_folder('P', 0, 1);
    // The sizes straddle the rounding to whole kilobytes: 1 and 1,024 bytes take one each, 1,025
    // takes two. The 5,000 bytes in the subfolder must not count.
    write_file(c.folder / a / "one", std::string(1, 'x'));
    write_file(c.folder / a / "two", std::string(1024, 'x'));
    write_file(c.folder / a / "three", std::string(1025, 'x'));
    fs::create_directories(c.folder / a / "sub");
    write_file(c.folder / a / "sub" / "deep", std::string(5000, 'x'));
    // The file named like its folder is the data file, whose time gives the entry its date. It is
    // empty, so it adds no kilobytes but still counts as a file.
    write_file(c.folder / a / a, "");
    ::setenv("TZ", "UTC", 1);
    ::tzset();
    // The struct counts years from 1900 and months from 0, so tm_mon = 2 is the 3 expected in the
    // date. The entry's date is in local time, which is why the zone is set to UTC first; that
    // setting lasts for the rest of the process.
    std::tm t{};
    t.tm_year = 2024 - 1900;
    t.tm_mon = 2;
    t.tm_mday = 2;
    t.tm_hour = 13;
    t.tm_min = 4;
    t.tm_sec = 5;
    const auto moment = std::chrono::system_clock::from_time_t(::timegm(&t));
    fs::last_write_time(c.folder / a / a, std::chrono::file_clock::from_sys(moment));

    const auto listed = c.card.list('P');
    ASSERT_EQ(listed.size(), 3u);
    EXPECT_EQ(listed[0].name, d);
    EXPECT_TRUE(listed[0].portrait);
    // No files: 0 kilobytes, (0 + 1) / 2 = 0, and the one more.
    EXPECT_EQ(listed[0].kb, 1) << "an empty folder";
    // Numbers equal: by name.
    EXPECT_EQ(listed[1].name, std::min(a, b));
    EXPECT_EQ(listed[2].name, std::max(a, b));
    const save::PhotoEntry& big = listed[1].name == a ? listed[1] : listed[2];
    EXPECT_FALSE(big.portrait);
    EXPECT_EQ(big.number, 2);
    // 0 + 1 + 1 + 2 kilobytes, (4 + 1) / 2 for the four files, and one more.
    EXPECT_EQ(big.kb, 7);
    EXPECT_EQ(big.date, (std::array<std::int32_t, 6>{2024, 3, 2, 13, 4, 5}));
    EXPECT_EQ(listed[0].date, (std::array<std::int32_t, 6>{})) << "no data file";
}

TEST(PhotoCard, NeededKilobytesFollowTheScrambledSizeAndTheIcon) {
    Card c;
    // An empty reader gives no templates, so this card reckons without an icon.
    PhotoCard bare(c.folder.string(), {}, kPrefix);
    const Bytes data(30000, 1);
    // (30,000 + 71) rounded down to 64 is 30,016: 30 KB, no icon, and 5.
    EXPECT_EQ(bare.needed_kb(data, texels(1), false), 35);
    EXPECT_EQ(bare.needed_film_kb(data, texels(1), false), 35);
    const auto icon = c.card.make_icon(texels(1), false, false);
    ASSERT_FALSE(icon.empty());
    EXPECT_EQ(c.card.needed_kb(data, texels(1), false),
              35 + static_cast<std::int32_t>((icon.size() + 1023) / 1024));
    // A save takes at most what was reckoned: data, thumbnail, icon and icon.sys.
    ASSERT_EQ(c.card.save(info("c"), data, texels(1), "T"), Result::OK);
    // By the folder rule the save comes to 30 for the data, 1 for the thumbnail, 1 for icon.sys,
    // the icon, (4 + 1) / 2 = 2 and 1 more: 35 plus the icon, right at the estimate.
    EXPECT_LE(c.card.list('P').at(0).kb, c.card.needed_kb(data, texels(1), false));
}

TEST(PhotoCard, IconTemplatesFollowPortraitAndFilm) {
    Card c;
    struct Case {
        bool portrait;
        bool film;
        const char* path;
    };
    for (const Case& k : {Case{false, false, "icon/VX4_photo_4_to_3_.ico"}, Case{true, false, "icon/VX4_photo_3_to_4_.ico"},
                          Case{false, true, "icon/VX4_film_4_to_3_.ico"}, Case{true, true, "icon/VX4_film_3_to_4_.ico"}}) {
        SCOPED_TRACE(k.path);
        EXPECT_EQ(c.card.make_icon(texels(1), k.portrait, k.film),
                  save::icon_with_picture(c.disc.files.at(k.path), texels(1)));
    }
    // Takes effect on the existing card, as the reader looks into the map at each call.
    c.disc.files.erase("icon/VX4_photo_4_to_3_.ico");
    EXPECT_TRUE(c.card.make_icon(texels(1), false, false).empty());
    EXPECT_TRUE(PhotoCard(c.folder.string(), {}, kPrefix).make_icon(texels(1), false, false).empty());
    // Without a template the photo is saved without an icon.
    ASSERT_EQ(c.card.save(info("c"), jpeg_like(100, 1), texels(1), "T"), Result::OK);
    const std::string name = c.card.list('P').at(0).name;
    EXPECT_FALSE(fs::exists(c.folder / name / "icon0.ico"));
    EXPECT_FALSE(c.card.icon(name));
    // A portrait save reads its icon back with the picture in the top-left quarter.
    ASSERT_EQ(c.card.save(info("c", true), jpeg_like(100, 1), texels(5), "T"), Result::OK);
    const auto listed = c.card.list('P');
    ASSERT_EQ(listed.size(), 2u);
    EXPECT_TRUE(listed[1].portrait);
    const auto picture = c.card.icon(listed[1].name);
    ASSERT_TRUE(picture);
    // The expected picture goes through the same building and reading as the saved one, because an
    // icon stores its texels with bit 15 set and the plain texels(5) would not compare equal.
    const auto expected = save::icon_picture(save::icon_with_picture(c.disc.files.at("icon/VX4_photo_3_to_4_.ico"), texels(5)));
    EXPECT_EQ(*picture, *expected);
}

TEST(PhotoCard, WriteInfoRewritesTheThumbnailOfAnExistingFolder) {
    Card c;
    ASSERT_EQ(c.card.save(info("c"), jpeg_like(100, 1), texels(1), "T"), Result::OK);
    const std::string name = c.card.list('P').at(0).name;
    // Starts from the stored record, so that only the title differs and the comparison below
    // covers the other fields as well.
    save::PhotoInfo renamed = *c.card.list('P').at(0).info;
    renamed.title = "Sunset";
    EXPECT_EQ(c.card.write_info(name, renamed), Result::OK);
    EXPECT_EQ(c.card.list('P').at(0).info, renamed);
    const std::string missing = kPrefix + "P" + save::folder_letters(std::uint64_t{7} << 32);
    // Writing info never creates a folder: a well-formed name with nothing behind it is refused
    // and leaves no trace.
    EXPECT_EQ(c.card.write_info(missing, renamed), Result::FILE_NOT_FOUND);
    EXPECT_FALSE(fs::exists(c.folder / missing));
    // A folder whose thumbnail cannot be written.
    fs::remove(c.folder / name / "thumbnail");
    fs::create_directories(c.folder / name / "thumbnail");
    EXPECT_EQ(c.card.write_info(name, renamed), Result::DEVICE_ERROR);
}

TEST(PhotoCard, NamesFromOutsideMustBeTheCardsOwn) {
    Card c;
    ASSERT_EQ(c.card.save(info("c"), jpeg_like(100, 1), texels(1), "T"), Result::OK);
    const std::string name = c.card.list('P').at(0).name;
    write_file(c.dir / "outside" / "keep", "x");
    // Same kind and letters under another prefix. The folder really exists, so a refusal must come
    // from the name and not from a failed lookup.
    const std::string other = "BAQXZV-20418P" + name.substr(kPrefix.size() + 1);
    fs::create_directories(c.folder / other);
    // Besides the dot names and separators, the list holds a name one letter short and one with a
    // trailing slash that would still lead to the real folder.
    for (const std::string& bad : {std::string(), std::string("."), std::string(".."), std::string("../outside"),
                                   name + "/", kPrefix + "P/../../x", kPrefix + "P\\AAAAAA", other,
                                   name.substr(0, name.size() - 1)}) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(c.card.remove(bad), Result::FILE_NOT_FOUND);
        EXPECT_EQ(c.card.write_info(bad, info("c")), Result::FILE_NOT_FOUND);
        EXPECT_FALSE(c.card.picture(bad));
        EXPECT_FALSE(c.card.film(bad));
        EXPECT_FALSE(c.card.icon(bad));
    }
    EXPECT_TRUE(fs::exists(c.dir / "outside" / "keep"));
    EXPECT_TRUE(fs::exists(c.folder / other));
    EXPECT_TRUE(fs::exists(c.folder / name));
    // An empty prefix is no product code: nothing is removed, ".." least of all.
    PhotoCard blank(c.folder.string(), {}, "");
    for (const std::string& bad : {std::string(".."), std::string("."), std::string(""), "P" + name.substr(kPrefix.size() + 1)}) {
        EXPECT_EQ(blank.remove(bad), Result::FILE_NOT_FOUND) << bad;
        EXPECT_FALSE(blank.picture(bad)) << bad;
    }
    EXPECT_TRUE(fs::exists(c.folder / name));
    // The card's own name: removed, and OK again once gone.
    EXPECT_EQ(c.card.remove(name), Result::OK);
    EXPECT_FALSE(fs::exists(c.folder / name));
    // A well-formed name that is already gone counts as removed, unlike the malformed names above,
    // which give FILE_NOT_FOUND.
    EXPECT_EQ(c.card.remove(name), Result::OK);
}

TEST(PhotoCard, SlideShowKeepsFourHundredKeysInOrder) {
    Card c;
    EXPECT_FALSE(c.card.has_slides());
    std::vector<PhotoCard::Listed> keys;
    EXPECT_EQ(c.card.load_slides(keys), Result::FILE_NOT_FOUND);
    // One key more than the list holds. The mask keeps ids to 56 bits, as the kind takes the
    // eighth byte of a key.
    std::vector<PhotoCard::Listed> many;
    for (std::uint64_t i = 0; i < 401; ++i)
        many.push_back({(i * 0x9E3779B97F4A7ull) & ((std::uint64_t{1} << 56) - 1), i % 2 ? 'F' : 'P'});
    ASSERT_EQ(c.card.save_slides(many, "Slideshow"), Result::OK);
    EXPECT_TRUE(c.card.has_slides());
    const fs::path dir = c.folder / (kPrefix + "LSTSLIDE");
    const Bytes file = read_bytes(dir / (kPrefix + "LSTSLIDE"));
    // 400 keys of 8 bytes fill the first 3,200 bytes, the count word follows, and zeros run to the
    // end at 3,264. The 401st key is dropped and the count says 400.
    ASSERT_EQ(file.size(), 3264u);
    EXPECT_EQ(torv::rd32(file, 3200), 400u);
    // Key 1 starts at byte 8 with its id, low byte first, so this reads the id's low 32 bits; its
    // kind letter is the last of its eight bytes, at 15.
    EXPECT_EQ(torv::rd32(file, 8), static_cast<std::uint32_t>(many[1].id));
    EXPECT_EQ(file[15], 'F');
    EXPECT_TRUE(std::all_of(file.begin() + 3204, file.end(), [](std::uint8_t b) { return b == 0; }));
    EXPECT_EQ(read_bytes(dir / "icon0.ico"), text_bytes("slide icon"));
    EXPECT_EQ(second_line(dir / "icon.sys"), save::full_width_title("Slideshow"));
    ASSERT_EQ(c.card.load_slides(keys), Result::OK);
    ASSERT_EQ(keys.size(), 400u);
    for (std::size_t i = 0; i < 400; ++i) {
        EXPECT_EQ(keys[i].id, many[i].id) << i;
        EXPECT_EQ(keys[i].kind, many[i].kind) << i;
    }
    EXPECT_EQ(c.card.folder(keys[1]), kPrefix + "F" + save::folder_letters(many[1].id));

    // A count word past 400, a count of 65,535 and a cut file are refused and leave nothing.
    for (const std::uint32_t count : {401u, 65535u}) {
        // Each round starts from the good file and changes only the count. `keys` still holds 400
        // entries on the first round, so its being empty afterwards is the work of the refused
        // load.
        Bytes bad = file;
        torv::put_le32_at(bad, 3200, count);
        put(dir / (kPrefix + "LSTSLIDE"), bad);
        EXPECT_EQ(c.card.load_slides(keys), Result::INVALID_FILE) << count;
        EXPECT_TRUE(keys.empty());
    }
    // 3,208 bytes is the shortest length taken: the padding behind it may be missing, but one byte
    // less is refused.
    put(dir / (kPrefix + "LSTSLIDE"), Bytes(file.begin(), file.begin() + 3207));
    EXPECT_EQ(c.card.load_slides(keys), Result::INVALID_FILE);
    put(dir / (kPrefix + "LSTSLIDE"), Bytes(file.begin(), file.begin() + 3208));
    EXPECT_EQ(c.card.load_slides(keys), Result::OK);
    EXPECT_EQ(keys.size(), 400u);

    EXPECT_EQ(c.card.remove_slides(), Result::OK);
    EXPECT_FALSE(fs::exists(dir));
    EXPECT_EQ(c.card.remove_slides(), Result::OK);
}

// The texture a python3 reader written from the icon layout finds in the icon.
std::string python_reads(const TempDir& dir, const Bytes& icon, const std::vector<std::uint16_t>& picture) {
    // Both files are overwritten at each call, so one directory serves several icons. The picture
    // must have at least 4,096 texels and is written low byte first.
    put(dir / "icon.ico", icon);
    Bytes raw;
    for (std::size_t i = 0; i < 4096; ++i) {
        raw.push_back(static_cast<std::uint8_t>(picture[i]));
        raw.push_back(static_cast<std::uint8_t>(picture[i] >> 8));
    }
    put(dir / "picture.bin", raw);
    const CommandOutput out = command_output("python3 " KELV_SAVE_TEST_DIR "/photo_icon.py " + (dir / "icon.ico").string() +
                                             " " + (dir / "picture.bin").string());
    // A failed run returns its output with a prefix, so the caller's comparison fails and shows
    // the reader's own message.
    return out.status == 0 ? out.out : "failed: " + out.out;
}

// Low byte first, as the icon stores its texels, and for any number of them.
Bytes texture_bytes(const std::vector<std::uint16_t>& t) {
    Bytes b;
    for (const std::uint16_t v : t) {
        b.push_back(static_cast<std::uint8_t>(v));
        b.push_back(static_cast<std::uint8_t>(v >> 8));
    }
    return b;
}

TEST(IconWithPicture, PythonFindsThePictureInPackedAndRawIcons) {
    if (!require_program("python3")) return;
    TempDir dir;
    // One colour everywhere: the rest of the texture packs into runs.
    const Bytes flat = icon_file(3, 4, {1, 0, 2}, false, flat_texture(0x0042));
    const std::vector<std::uint16_t> smooth(4096, 0x7C1F);
    const Bytes packed = save::icon_with_picture(flat, smooth);
    EXPECT_EQ(python_reads(dir, packed, smooth), "packed\n");
    // Header, vertices and frames are the template's; bit 3 of the type is set.
    const std::size_t head = 20 + 4 * (3 * 8 + 16) + 20 + 8 * 3 + 8 * 3;
    ASSERT_GT(packed.size(), head + 4);
    EXPECT_TRUE(std::equal(packed.begin(), packed.begin() + 8, flat.begin()));
    EXPECT_TRUE(std::equal(packed.begin() + 12, packed.begin() + static_cast<std::ptrdiff_t>(head), flat.begin() + 12));
    EXPECT_EQ(torv::rd32(packed, 8), 0x0Fu);
    // 64 rows of two runs (the picture's 64 and the rest's 64) at 4 bytes each, and the count.
    EXPECT_EQ(packed.size(), head + 4 + 128 * 4);

    // Texels that differ everywhere pack to more than 32,767 bytes: stored raw, bit 3 clear.
    std::vector<std::uint16_t> noisy(16384);
    // The factor is odd, so all 16,384 values differ and no run can form. As literals they take
    // 32,768 bytes before any code word.
    for (std::size_t i = 0; i < noisy.size(); ++i) noisy[i] = static_cast<std::uint16_t>(i * 7919 + 1);
    const Bytes compressed_template = [&] {
        // A packed template: one literal stretch of all 16,384 texels.
        Bytes code{0x00, 0xC0};
        const Bytes texture = texture_bytes(noisy);
        code.insert(code.end(), texture.begin(), texture.end());
        return icon_file(1, 0, {}, true, code);
    }();
    const std::vector<std::uint16_t> picture = texels(3);
    const Bytes raw = save::icon_with_picture(compressed_template, picture);
    EXPECT_EQ(python_reads(dir, raw, picture), "raw\n");
    EXPECT_EQ(torv::rd32(raw, 8), 0x07u);
    EXPECT_EQ(raw.size(), 20 + 20 + 2 * 16384u);
    // The rest of the texture kept its texels, with bit 15 set.
    EXPECT_EQ(torv::rd16(raw, 40 + 2 * 64), noisy[64] | 0x8000);
}

TEST(IconWithPicture, PackingCodesEveryTexelAsThePythonReaderSeesIt) {
    if (!require_program("python3")) return;
    TempDir dir;
    // Runs of one to five between literals, as a photo icon's edges make them.
    std::vector<std::uint16_t> mixed(16384);
    // A fixed start value makes the same texture at each run of the test, so a failing index can
    // be looked into again.
    std::uint32_t state = 12345;
    for (std::size_t i = 0; i < mixed.size();) {
        state = state * 1103515245u + 12345u;
        const std::size_t run = 1 + (state >> 16) % 5;
        const auto value = static_cast<std::uint16_t>(state >> 8);
        for (std::size_t k = 0; k < run && i < mixed.size(); ++k) mixed[i++] = value;
    }
    const Bytes templ = icon_file(1, 2, {}, false, texture_bytes(mixed));
    std::vector<std::uint16_t> picture(4096);
    // Runs of three do not divide the 64-texel rows, so runs are cut at the picture's edge. Bit 15
    // is set here already, which lets the picture be compared unchanged below.
    for (std::size_t i = 0; i < picture.size(); ++i) picture[i] = static_cast<std::uint16_t>((i / 3) * 977 | 0x8000);
    const Bytes icon = save::icon_with_picture(templ, picture);
    EXPECT_EQ(python_reads(dir, icon, picture), "packed\n");
    const auto read = save::icon_texture(icon);
    ASSERT_TRUE(read);
    for (std::size_t i = 0; i < 16384; ++i) {
        const std::size_t x = i % 128, y = i / 128;
        // The texture is 128 texels wide and the picture 64, so the two use different row strides:
        // texel 130 is x = 2, y = 1 and must equal picture[66].
        const std::uint16_t want = x < 64 && y < 64 ? picture[y * 64 + x] : static_cast<std::uint16_t>(mixed[i] | 0x8000);
        ASSERT_EQ(read->pixels[i], want) << i;
    }
}

TEST(IconWithPicture, RefusesShortPicturesAndBrokenTemplates) {
    // The header, vertices and frames of this template end at byte 176, so the cuts below, one
    // byte apart up to 200, stop inside each of its fields before moving on in steps of 997.
    const Bytes good = icon_file(2, 3, {2, 1}, false, flat_texture(0x1111));
    EXPECT_FALSE(save::icon_with_picture(good, texels(1, 4096)).empty());
    EXPECT_TRUE(save::icon_with_picture(good, texels(1, 4095)).empty());
    EXPECT_FALSE(save::icon_with_picture(good, texels(1, 5000)).empty()) << "more texels: the first 4,096";
    // Cut at every length short of the whole texture.
    for (std::size_t n = 0; n < good.size(); n += (n < 200 ? 1 : 997))
        EXPECT_TRUE(save::icon_with_picture(Bytes(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(n)), texels(1)).empty()) << n;
    Bytes bad = good;
    torv::put_le32_at(bad, 0, 0x00020000);
    EXPECT_TRUE(save::icon_with_picture(bad, texels(1)).empty());
    // One below and one above the accepted range of shape counts.
    for (const std::uint32_t shapes : {0u, 65u}) {
        bad = good;
        torv::put_le32_at(bad, 4, shapes);
        EXPECT_TRUE(save::icon_with_picture(bad, texels(1)).empty()) << shapes;
    }
    bad = good;
    // The vertex count is bounded by itself, apart from whether so many vertices would fit in the
    // file.
    torv::put_le32_at(bad, 16, 65537);
    EXPECT_TRUE(save::icon_with_picture(bad, texels(1)).empty());
    // A vertex count past the end.
    bad = good;
    // 4,000 vertices of 2 * 8 + 16 = 32 bytes need 128,000 bytes, more than the whole file, though
    // the count alone is within range.
    torv::put_le32_at(bad, 16, 4000);
    EXPECT_TRUE(save::icon_with_picture(bad, texels(1)).empty());
    // A frame count past the end.
    bad = good;
    // The frame count is the last word of the 20-byte animation header, which comes after the
    // 20-byte file header and three vertices of 32 bytes: offset 132.
    torv::put_le32_at(bad, 20 + 3 * (2 * 8 + 16) + 16, 0xFFFFFFFF);
    EXPECT_TRUE(save::icon_with_picture(bad, texels(1)).empty());
    // A coded texture that stops short of 16,384 texels.
    Bytes code{0x00, 0x10, 0x34, 0x12};   // 4,096 texels of 0x1234
    EXPECT_TRUE(save::icon_with_picture(icon_file(1, 0, {}, true, code), texels(1)).empty());
    // The run length is 0x4000, exactly the 128 by 128 texels, so this one code fills the texture.
    code = {0x00, 0x40, 0x34, 0x12};      // 16,384
    EXPECT_FALSE(save::icon_with_picture(icon_file(1, 0, {}, true, code), texels(1)).empty());
}

} // namespace
} // namespace kelv::test
