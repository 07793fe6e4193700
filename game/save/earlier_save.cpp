/*
 * Recognises and decodes earlier games' saves, and works out what they hand over.
 * read_earlier_file picks a reader by the first bytes, size or ending; card images and exports are
 * unpacked into folders first and go through from_card, which picks the folder and passes its data
 * file to the same readers. All of them produce an EarlierGame, whose kind decides how
 * transferred_credits and transferred_licenses read the values. Folder names come from the edition
 * table, and no state is kept between calls.
 */
#include "game/save/earlier_save.h"

#include "engine/base/bytes.h"
#include "engine/base/error.h"
#include "engine/base/text.h"
#include "engine/saves/psu.h"
#include "engine/saves/save_library.h"
#include "engine/saves/vxmode_save.h"
#include "game/save/edition_codes.h"

#include <algorithm>
#include <exception>

namespace kelv::save {
namespace {

// Covers the fixed offsets read from the header; the last of them is the name's end at 176 + 16 =
// 192.
constexpr std::uint64_t kVx3MinBytes = 368;
constexpr std::uint64_t kVx3CountLimit = 100000;
constexpr std::uint64_t kVx3RecordA = 516;
constexpr std::uint64_t kVx3RecordB = 68;
// Equals 368 + 16 * 340: the fixed part before the licences plus the sixteen licence records.
// Change it together with those constants.
constexpr std::uint64_t kVx3Tail = 5808;
constexpr std::uint64_t kVx3LicensesAt = 368;
constexpr std::uint64_t kVx3LicenseStride = 340;
constexpr std::size_t kVx3Licenses = 16;
constexpr std::uint64_t kNameAt = 176;
constexpr std::uint64_t kForelapNameAt = 32;
constexpr std::size_t kNameBytes = 16;
// Equals 25 * 736, the full run of licence records counted from the medals offset.
constexpr std::uint64_t kForelapBytes = 18400;
constexpr std::uint64_t kForelapStride = 736;
constexpr std::size_t kForelapLicenses = 25;
constexpr std::uint64_t kCreditLimit = 100000;

// Returns the empty answer, so a reader can refuse in one return statement; a null message drops
// the words.
std::optional<EarlierGame> refuse(std::string* message, std::string words) {
    if (message) *message = std::move(words);
    return std::nullopt;
}

// 0 Japanese, 2 European, 1 US: the save's word by category, the disc's code by its text.
int save_region(std::uint16_t word) { return word == 0 ? 0 : word == 2 ? 2 : 1; }
// "jp" and "kr" both fall to 0, so a "kr" disc takes a save marked Japanese.
int disc_region(const std::string& region) { return region == "uk" ? 2 : region == "us" ? 1 : 0; }
const char* region_word(int category) { return category == 0 ? "Japanese" : category == 2 ? "European" : "US"; }

bool ends_in_psu(const std::string& path) {
    return path.size() >= 4 && torv::to_lower(std::string_view(path).substr(path.size() - 4)) == ".psu";
}

// Characters 7 to 11 of a 20-character name: "ABCDEFGHIJKLMNOPQRST" gives "HIJKL". Another length
// gives an empty string, which from_card must skip because find("") matches any folder.
std::string product_number(const std::string& folder) { return folder.size() == 20 ? folder.substr(7, 5) : std::string(); }

// The pointer leads into the folder's own list and is good only while that folder lives unchanged.
const torv::ps2::McFile* file_named(const torv::ps2::McDir& folder) {
    for (const auto& file : folder.files)
        if (file.name == folder.name) return &file;
    return nullptr;
}

// A stamp of 0 means unknown and leaves the game's time alone; a refusal passes through untouched.
std::optional<EarlierGame> with_time(std::optional<EarlierGame> game, std::int64_t modified) {
    if (game && modified != 0) game->time = modified;
    return game;
}

} // namespace

// Regions other than "uk" and "us", "kr" included, get the Japanese name.
std::string vx3_folder(const std::string& region) {
    if (region == "uk") return earlier_folder(EarlierFolder::vx3_europe);
    if (region == "us") return earlier_folder(EarlierFolder::vx3_us);
    return earlier_folder(EarlierFolder::vx3_japan);
}

// Only "us" names the third game's folder, in step with transferred_licenses, which grants
// licences for such a save on "us" alone.
std::string license_folder(const std::string& region) {
    if (region == "uk") return earlier_folder(EarlierFolder::forelap_europe);
    if (region == "us") return earlier_folder(EarlierFolder::vx3_us);
    if (region == "kr") return earlier_folder(EarlierFolder::forelap_korea);
    return earlier_folder(EarlierFolder::forelap_japan);
}

std::uint64_t forelap_medals_at(const std::string& folder) {
    const std::string europe = earlier_folder(EarlierFolder::forelap_europe);
    // While the table is empty, an empty folder would equal the empty European name and wrongly
    // pick 84; hence the first test.
    return !europe.empty() && folder == europe ? kForelapEuropeMedalsAt : kForelapMedalsAt;
}

std::optional<EarlierGame> read_vx3_data_file(std::span<const std::uint8_t> bytes, const std::string& region,
                                              std::string* message) {
    const torv::ByteView view(bytes);
    // The size test must stay first: it makes the two header reads valid.
    if (view.size() < kVx3MinBytes || view.u32(0) != kVx3DataKind || view.u16(10) != 7)
        return refuse(message, "it is no Pistaro 3 game data");
    const int saved = save_region(view.u16(8));
    const int disc = disc_region(region);
    if (saved != disc)
        return refuse(message, std::string("it is the ") + region_word(saved) + " Pistaro 3's game; this disc reads the " +
                                   region_word(disc) + " one's");
    // The counts are stored with their bits inverted, as are the credits, licences and name below:
    // a stored 0xFFFFFFFD means 2. The region word above is stored plain.
    const std::uint64_t a = static_cast<std::uint32_t>(~view.u32(112));
    const std::uint64_t b = static_cast<std::uint32_t>(~view.u32(116));
    // The two record lists push the licences back, so the size needed depends on the counts: a = 2
    // and b = 3 need 1,032 + 204 + 5,808 = 7,044 bytes.
    if (a > kVx3CountLimit || b > kVx3CountLimit || view.size() < kVx3RecordA * a + kVx3RecordB * b + kVx3Tail)
        return refuse(message, "its game data is cut short");

    EarlierGame game;
    game.kind = 0;
    game.source = "PS2 save";
    // May come out negative from a damaged save; transferred_credits turns such values away.
    game.credits = static_cast<std::int64_t>(~view.u64(80));
    // With a = 2 and b = 3 the first result is at 368 + 1,236 = 1,604 and the last at 1,604 + 15 *
    // 340 = 6,704, inside the 7,044 bytes checked above.
    const std::uint64_t licenses_at = kVx3LicensesAt + kVx3RecordA * a + kVx3RecordB * b;
    for (std::size_t i = 0; i < kVx3Licenses; ++i)
        game.licenses.push_back(static_cast<std::int8_t>(~view.u8(licenses_at + kVx3LicenseStride * i)));
    for (std::size_t i = 0; i < kNameBytes; ++i) {
        const std::uint8_t stored = view.u8(kNameAt + i);
        // 0xFF is an inverted zero and ends the name. A name that fills all sixteen bytes has no
        // end mark.
        if (stored == 0xFF) break;
        game.name.push_back(static_cast<char>(~stored));
    }
    return game;
}

std::optional<EarlierGame> read_forelap_data_file(std::span<const std::uint8_t> bytes, std::uint64_t medals_at,
                                                  std::string* message) {
    const torv::ByteView view(bytes);
    // medals_at is compared with the size before the subtraction, which would wrap otherwise. At
    // offset 52 the file needs at least 52 + 18,400 = 18,452 bytes.
    if (medals_at > view.size() || view.size() - medals_at < kForelapBytes || view.size() < 4 ||
        view.u32(0) != kForelapDataMagic)
        return refuse(message, "it is no Pistaro 4 Forelap game data");
    EarlierGame game;
    game.kind = 1;
    game.source = "VX4 Forelap";
    for (std::size_t i = 0; i < kNameBytes && view.has(kForelapNameAt + i, 1); ++i) {
        // Unlike the third game's save, the name is stored plain and ends at a zero byte.
        const std::uint8_t c = view.u8(kForelapNameAt + i);
        if (c == 0) break;
        game.name.push_back(static_cast<char>(c));
    }
    for (std::size_t i = 0; i < kForelapLicenses; ++i) game.licenses.push_back(view.i8(medals_at + kForelapStride * i));
    return game;
}

std::optional<EarlierGame> read_torv_save(std::span<const std::uint8_t> bytes, std::string* message) {
    torv::game::GameState state;
    try {
        state = torv::game::load_from_text(std::string(bytes.begin(), bytes.end()));
    } catch (const torv::FormatError& e) {
        return refuse(message, std::string("its Torvane save cannot be read (") + e.what() + ")");
    } catch (const std::exception&) {
        // The reader's number conversions name only themselves ("stoull").
        return refuse(message, "its Torvane save cannot be read (vxmode save: a number in it is damaged)");
    }
    EarlierGame game;
    game.kind = 0;
    game.source = "Torvane";
    game.name = std::move(state.comment);
    game.credits = state.credits;
    // Both groups go into one list, which transferred_licenses splits at index 8, so the first
    // group must hold eight tests. The low byte is read as signed: a result of -1 becomes 255 and
    // then -1 again, which counts as not passed.
    for (std::size_t l = 0; l < 2; ++l)
        for (const auto& test : state.licenses[l]) game.licenses.push_back(static_cast<std::int8_t>(test.result & 0xFF));
    return game;
}

std::optional<EarlierGame> from_card(const std::vector<torv::ps2::McDir>& folders, const std::string& region,
                                     std::string* message, bool allow_forelap) {
    const std::string expected = vx3_folder(region);
    const auto named = [&](const std::string& name) {
        // The empty test keeps a nameless folder from matching while the edition table has no name
        // to give.
        return std::find_if(folders.begin(), folders.end(),
                            [&](const torv::ps2::McDir& f) { return !name.empty() && f.name == name; });
    };
    const auto found = named(expected);
    // Forelap saves are tried only when the third game's folder is absent. A folder that is there
    // but damaged is refused below, with no fall back to Forelap.
    if (allow_forelap && found == folders.end()) {
        for (const auto which : {EarlierFolder::forelap_japan, EarlierFolder::forelap_europe, EarlierFolder::forelap_korea}) {
            const std::string name = earlier_folder(which);
            if (name.empty()) continue;
            for (const auto& folder : folders) {
                if (folder.name != name) continue;
                for (const auto& file : folder.files) {
                    if (file.name != name) continue;
                    // A Forelap file that is refused is passed over without its reason, and the
                    // search moves on to the next folder or release.
                    if (auto game = read_forelap_data_file(file.bytes, forelap_medals_at(name), nullptr))
                        return with_time(std::move(game), folder.modified);
                }
            }
        }
    }
    if (found != folders.end()) {
        const torv::ps2::McFile* file = file_named(*found);
        if (!file) return refuse(message, "its " + expected + " folder has no game data");
        return with_time(read_vx3_data_file(file->bytes, region, message), found->modified);
    }
    // Everything below only words the refusal, so it is skipped when nobody asked for the reason.
    if (!message) return std::nullopt;
    std::vector<std::string> numbers;
    for (const auto which : {EarlierFolder::vx3_us, EarlierFolder::vx3_europe, EarlierFolder::vx3_japan}) {
        const std::string number = product_number(earlier_folder(which));
        if (!number.empty()) numbers.push_back(number);
    }
    const torv::ps2::McDir* other = nullptr;
    // A later match replaces an earlier one, so the message names the last matching folder.
    for (const auto& folder : folders)
        for (const auto& number : numbers)
            if (folder.name.find(number) != std::string::npos) other = &folder;
    if (other) return refuse(message, "it holds another release's Pistaro 3 game (" + other->name + "); this disc reads " + expected);
    return refuse(message, std::string(allow_forelap ? "it holds no Pistaro 3 or VX4 Forelap game (" : "it holds no Pistaro 3 game (") +
                               expected + ")");
}

std::optional<EarlierGame> read_earlier_file(std::span<const std::uint8_t> bytes, const std::string& path,
                                             const std::string& region, std::string* message, bool allow_forelap) {
    constexpr std::string_view kTextMagic = torv::game::kTextSaveWord;
    const auto labelled = [](std::optional<EarlierGame> game, const char* forelap, const char* vx3) {
        // Replaces the reader's general source label with one that tells what container the save
        // came from; kind 1 is Forelap.
        if (game) game->source = game->kind == 1 ? forelap : vx3;
        return game;
    };
    std::optional<EarlierGame> game;
    // Tells a file of no known kind from one that was recognised and then refused. The second must
    // keep the reader's own message, which the general one would overwrite.
    bool tried = false;
    const torv::ByteView view(bytes);
    if (bytes.size() >= kTextMagic.size() && std::equal(kTextMagic.begin(), kTextMagic.end(), bytes.begin())) {
        game = read_torv_save(bytes, message);
        tried = true;
    } else if (torv::ps2::is_card_image(bytes)) {
        std::vector<torv::ps2::McDir> folders;
        try {
            folders = torv::ps2::read_card(bytes);
        } catch (const std::exception& e) {
            return refuse(message, std::string("its memory card cannot be read (") + e.what() + ")");
        }
        game = labelled(from_card(folders, region, message, allow_forelap), "VX4 Forelap, PS2 memory card image",
                        "PS2 memory card image");
        tried = true;
    } else if (bytes.size() >= 4 && view.u32(0) == kVx3DataKind) {
        game = read_vx3_data_file(bytes, region, message);
        tried = true;
    } else if (bytes.size() >= 4 && view.u32(0) == kForelapDataMagic && allow_forelap) {
        game = read_forelap_data_file(bytes, kForelapMedalsAt, message);
        tried = true;
    } else if (bytes.size() >= 1024 && (ends_in_psu(path) || bytes[64] == 'B')) {
        // Reached by the ending or by the byte at 64; the 1,024-byte test before them makes that
        // index valid.
        torv::ps2::McDir folder;
        try {
            folder = torv::ps2::read_psu(bytes);
        } catch (const std::exception& e) {
            return refuse(message, std::string("its save cannot be read (") + e.what() + ")");
        }
        // An export is treated as a card with a single folder, so the same choice and messages
        // apply.
        game = labelled(from_card({folder}, region, message, allow_forelap), "VX4 Forelap, PS2 save (.psu)", "PS2 save (.psu)");
        tried = true;
    }
    if (!tried)
        return refuse(message, allow_forelap ? "it is no Torvane save, memory card image, Pistaro 3 or VX4 Forelap save"
                                             : "it is no Torvane save, memory card image or Pistaro 3 save");
    if (game) {
        game->path = path;
        if (game->name.empty()) game->name = torv::game::base_name(path);
    }
    return game;
}

std::optional<std::uint64_t> transferred_credits(const EarlierGame& game, const std::string& region) {
    // The sign must be tested before the cast: -1 would turn into a huge unsigned number and come
    // out as the full 100,000.
    if (game.kind != 0 || game.credits <= 0) return std::nullopt;
    const auto held = static_cast<std::uint64_t>(game.credits);
    // The division comes before the limit: on "jp" 5,000,000 gives 50,000, and 25,000,000 gives
    // 250,000, cut to 100,000.
    const std::uint64_t credits = region == "jp" ? held / 100 : held;
    return std::min(credits, kCreditLimit);
}

std::int32_t transferred_licenses(const EarlierGame& game, const std::string& region) {
    const auto all = [&](std::size_t from, std::size_t to, auto passed) {
        return std::all_of(game.licenses.begin() + static_cast<std::ptrdiff_t>(from),
                           game.licenses.begin() + static_cast<std::ptrdiff_t>(to), passed);
    };
    if (game.kind != 0) {
        // The size test keeps the ranges passed to `all` inside the list.
        if (game.licenses.size() < kForelapLicenses) return 0;
        const auto earned = [](std::int8_t medal) { return medal > 0; };
        // All 25 medals above 0 give 2. Otherwise the first six decide: six earned and a later one
        // missing gives 1.
        if (all(0, kForelapLicenses, earned)) return 2;
        return all(0, 6, earned) ? 1 : 0;
    }
    if (region != "us" || game.licenses.size() < kVx3Licenses) return 0;
    const auto passed = [](std::int8_t result) { return result >= 0; };
    // Here 0 counts as passed and only negative results fail. Entries 8 to 15 are enough for 2 by
    // themselves; 0 to 7 are looked at only when one of those failed.
    if (all(8, 16, passed)) return 2;
    return all(0, 8, passed) ? 1 : 0;
}

} // namespace kelv::save
