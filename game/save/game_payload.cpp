/*
 * Writes the full edition's saved game as a block of fixed offsets, and converts that block
 * between the two payload layouts. `write_game` copies the payload last read, or a new one, and
 * overwrites the fields the game state knows, so other bytes carry over. Labels turn into numeric
 * codes through the `Codes` passed in. The header holds a CRC of the body and therefore goes in
 * last, both here and after a layout conversion. `write_game` produces layout 0; `to_layout` and
 * `from_layout` translate to and from layout 1.
 */
#include "game/save/game_payload.h"

#include "engine/base/bytes.h"
#include "game/input/port_config.h"
#include "game/save/game_payload_fields.h"
#include "game/save/scrambler.h"

#include <algorithm>
#include <cstring>
#include <string_view>
#include <tuple>
#include <utility>

namespace kelv::save {

using namespace payload;

namespace {

using Bytes = std::vector<std::uint8_t>;

void put8(Bytes& b, std::size_t at, std::uint8_t v) { b[at] = v; }
// The value is split with shifts, so the low byte comes first on any host and `at` needs no
// alignment. Offsets are not checked; the caller keeps them inside the payload.
void put16(Bytes& b, std::size_t at, std::uint16_t v) {
    for (std::size_t i = 0; i < 2; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}
void put32(Bytes& b, std::size_t at, std::uint32_t v) {
    for (std::size_t i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}
void put64(Bytes& b, std::size_t at, std::uint64_t v) {
    for (std::size_t i = 0; i < 8; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}
std::uint32_t get32(std::span<const std::uint8_t> b, std::size_t at) { return torv::ByteView(b).u32(at); }

// Zero-fills the field, then copies at most size - 1 characters.
void put_text(Bytes& b, std::size_t at, std::size_t size, std::string_view text) {
    // Clearing first matters because the base may hold a longer text from an earlier save. The
    // last byte stays zero as terminator, and `size` must be at least 1 or `size - 1` would wrap.
    std::fill_n(b.begin() + static_cast<std::ptrdiff_t>(at), size, std::uint8_t{0});
    std::memcpy(b.data() + at, text.data(), std::min(text.size(), size - 1));
}

// Copies whatever length it is given, so callers compare or cut the block to the field's size
// beforehand.
void put_block(Bytes& b, std::size_t at, std::span<const std::uint8_t> block) {
    std::copy(block.begin(), block.end(), b.begin() + static_cast<std::ptrdiff_t>(at));
}

// The CRC runs from byte 16 to the end of `b`, so `b` must already have its final size and
// contents. The header's own words lie outside it.
void put_header(Bytes& b, std::uint32_t length_word) {
    put32(b, 0, kGameMagic);
    put32(b, 4, length_word);
    put32(b, 12, 0);
    put32(b, 8, crc32(std::span(b).subspan(16)));
}

// The size test guards the reads after it. Input may be longer than `size`; the CRC stops at
// `size`, so the extra bytes play no part.
bool checked(std::span<const std::uint8_t> p, std::size_t size, std::uint32_t length_word) {
    return p.size() >= size && get32(p, 0) == kGameMagic && get32(p, 4) == length_word &&
           get32(p, 8) == crc32(p.subspan(16, size - 16));
}

// Null stands both for a missing key and for a value of another type, and callers then leave the
// base's bytes alone. The pointer leads into the state's own options and lasts only as long as
// that entry does.
const std::int32_t* int_option(const menu::GameState& state, std::string_view key) {
    const auto it = state.options.find(key);
    return it == state.options.end() ? nullptr : std::get_if<std::int32_t>(&it->second);
}
const std::string* text_option(const menu::GameState& state, std::string_view key) {
    const auto it = state.options.find(key);
    return it == state.options.end() ? nullptr : std::get_if<std::string>(&it->second);
}

// A key the table lacks gives 0, which is also a usable offset, so pass only keys listed in
// `kIntOptions`.
std::size_t int_offset(std::string_view key) {
    for (const IntOption& o : kIntOptions)
        if (o.key == key) return o.offset;
    return 0;
}

void put_port(Bytes& b, std::size_t at, const input::PortConfig& port) {
    port.write(std::span<std::uint8_t, input::kPortBlockSize>(b.data() + at, input::kPortBlockSize));
}

void put_garage_record(Bytes& b, std::size_t at, const menu::GarageEntry& e, const Codes& codes) {
    // An entry without a label that still carries a code from the save. Its words go back as they
    // were read, so a car that could not be named survives a load and a save. The same test
    // appears in `write_game` for the car in use.
    const bool kept = e.used == 0 && e.label.empty() && e.unknown_code != -1;
    if (kept) {
        put64(b, at, static_cast<std::uint64_t>(e.unknown_code));
        put32(b, at + 8, e.raw_words[0]);
        put32(b, at + 12, e.raw_words[1]);
        put32(b, at + 16, static_cast<std::uint32_t>(e.raw_day));
        put32(b, at + 20, e.odometer);
        put64(b, at + 24, static_cast<std::uint64_t>(e.raw_word));
        return;
    }
    put64(b, at, e.label.empty() ? kNoCode : codes.code_of(0, e.label));
    // Bit 0 is `used`, bit 1 `has_record`, bits 2 to 8 the paint, bits 9 to 26 the shown power;
    // the top five bits come from the word as read. With both flags 1, paint 5 and power 300 the
    // low part is 1 + 2 + 20 + 153,600 = 153,623. The masks stop an oversized value from spilling
    // into its neighbour.
    const std::uint32_t flags = (e.raw_words[0] & 0xF8000000u) | (e.used & 1u) | ((e.has_record & 1u) << 1) |
                                (e.paint & 0x7Fu) << 2 | (e.shown_power & 0x3FFFFu) << 9;
    put32(b, at + 8, flags);
    // The weight has the low 13 bits, up to 8,191; the bits above are kept from the word as read.
    put32(b, at + 12, (e.raw_words[1] & ~0x1FFFu) | (static_cast<std::uint32_t>(e.shown_weight) & 0x1FFFu));
    // Days are stored counted from `kNewGameDay`. The subtraction is unsigned, so an earlier day
    // wraps: one day before gives 0xFFFFFF in the low 24 bits. The top byte is carried from
    // `raw_day`.
    const std::uint32_t day = static_cast<std::uint32_t>(e.obtained_day) - static_cast<std::uint32_t>(menu::kNewGameDay);
    put32(b, at + 16, (day & 0xFFFFFFu) | (static_cast<std::uint32_t>(e.raw_day) & 0xFF000000u));
    put32(b, at + 20, e.odometer);
    // The ride order takes the low 10 bits and the rest of the word is preserved. An order of -1
    // becomes 0x3FF.
    put64(b, at + 24, (static_cast<std::uint64_t>(e.raw_word) & ~std::uint64_t{0x3FF}) |
                          (static_cast<std::uint32_t>(e.ride_order) & 0x3FFu));
}

void put_empty_garage_record(Bytes& b, std::size_t at) {
    std::fill_n(b.begin() + static_cast<std::ptrdiff_t>(at), kGarageEntrySize, std::uint8_t{0});
    put64(b, at, kNoCode);
    // These two bytes make the low 10 bits of the word all ones, the same pattern a ride order of
    // -1 gives in a filled record.
    b[at + 24] = 0xFF;
    b[at + 25] = 0x03;
}

// The codes of the labels in ascending order, none dropped, at most `slots`; all ones after.
template <typename Labels>
void put_code_set(Bytes& b, std::size_t at, std::size_t slots, std::uint32_t kind, const Labels& labels,
                  const Codes& codes) {
    std::vector<std::uint64_t> list;
    list.reserve(labels.size());
    for (const auto& label : labels)
        if (const std::uint64_t code = codes.code_of(kind, label); code != kNoCode) list.push_back(code);
    // Labels without a code have been left out by now. Sorting precedes the cut to `slots`, so if
    // there are too many codes the largest ones are lost. Codes 7 and 3 in four slots give 3, 7
    // and two `kNoCode`.
    std::sort(list.begin(), list.end());
    for (std::size_t k = 0; k < slots; ++k) put64(b, at + 8 * k, k < list.size() ? list[k] : kNoCode);
}

void put_code_list(Bytes& b, std::size_t at, std::uint32_t kind, const std::vector<std::string>& labels,
                   const Codes& codes) {
    std::vector<std::uint64_t> list;
    for (const std::string& label : labels) {
        // The limit counts codes found, not labels looked at, so a label without a code uses up no
        // slot. Unlike `put_code_set`, the order of the labels is kept.
        if (list.size() == kFavoriteSlots) break;
        if (const std::uint64_t code = codes.code_of(kind, label); code != kNoCode) list.push_back(code);
    }
    put32(b, at, kFavoriteFirstWord);
    put32(b, at + 4, static_cast<std::uint32_t>(list.size()));
    for (std::size_t k = 0; k < kFavoriteSlots; ++k) put64(b, at + 8 + 8 * k, k < list.size() ? list[k] : kNoCode);
}

// Numbers start at 1 because 0 stands for no zone: the third name in `kGameZones` gives 3, while a
// missing or unlisted text gives 0.
std::uint32_t game_zone(const std::string* text) {
    if (!text) return 0;
    for (std::size_t i = 0; i < std::size(kGameZones); ++i)
        if (*text == kGameZones[i]) return static_cast<std::uint32_t>(i + 1);
    return 0;
}

// Lays the options over the base already in `b`. Mostly an option that is missing, or has the
// wrong type, leaves the base's value; the play lists and the game zone are written regardless.
void put_options(Bytes& b, const menu::GameState& state) {
    for (std::size_t p = 0; p < 2; ++p) {
        const std::string* text = text_option(state, p == 0 ? "controllers_1p" : "controllers_2p");
        if (text && !text->empty()) put_port(b, kPorts[p], input::port_from_text(*text));
    }
    for (const IntOption& o : kLanTexts)
        if (const std::string* text = text_option(state, o.key); text && !text->empty())
            put_text(b, kLan + o.offset, kLanTextSize, *text);
    for (const IntOption& o : kLanInts)
        if (const std::int32_t* v = int_option(state, o.key)) put32(b, kLan + o.offset, static_cast<std::uint32_t>(*v));
    for (const IntOption& o : kIntOptions)
        if (const std::int32_t* v = int_option(state, o.key)) put32(b, kOptions + o.offset, static_cast<std::uint32_t>(*v));

    // Starts from the stored word so that bits whose key is absent keep their value. The new
    // game's 1018 has bits 0 and 2 clear and bits 1 and 3 to 9 set; turning on bit 0 gives 1019.
    std::uint32_t switches = get32(b, kOptions + kDisplaySwitches);
    for (std::size_t bit = 0; bit < std::size(kDisplaySwitchKeys); ++bit)
        if (const std::int32_t* v = int_option(state, kDisplaySwitchKeys[bit]))
            switches = *v != 0 ? switches | 1u << bit : switches & ~(1u << bit);
    put32(b, kOptions + kDisplaySwitches, switches);

    // The block is taken only at its exact size, as `put_block` would otherwise write part of it
    // or run past the field.
    if (state.monitor_block.size() == kMonitorSize) put_block(b, kOptions + kMonitor, state.monitor_block);
    for (const auto& [key, at] : {std::pair{"race_color_correction", kRaceColour},
                                  std::pair{"replay_color_correction", kReplayColour}}) {
        const std::string* text = text_option(state, key);
        if (!text) continue;
        // A text that does not read leaves the base's numbers.
        menu::PictureNumbers base{};
        for (std::size_t k = 0; k < 4; ++k) base[k] = static_cast<std::int32_t>(get32(b, kOptions + at + 4 * k));
        const menu::PictureNumbers numbers = menu::picture_from_text(*text, base);
        for (std::size_t k = 0; k < 4; ++k) put32(b, kOptions + at + 4 * k, static_cast<std::uint32_t>(numbers[k]));
    }
    for (std::size_t l = 0; l < 2; ++l) put_block(b, kPlayLists[l], playlist_block(state.play_lists[l]));

    for (const WordOption& o : kWordOptions) {
        const std::string* text = text_option(state, o.key);
        if (!text) continue;
        // The stored number is the word's position in the option's list, so the fourth word is
        // stored as 3. A text not in the list changes nothing. Options of width 1 must write a
        // single byte, or they would clear the three bytes after it.
        const auto word = std::find(o.words.begin(), o.words.end(), *text);
        if (word == o.words.end()) continue;
        const auto index = static_cast<std::uint32_t>(word - o.words.begin());
        if (o.width == 1) put8(b, kOptions + o.offset, static_cast<std::uint8_t>(index));
        else put32(b, kOptions + o.offset, index);
    }
    if (!state.unit_language.empty()) {
        const std::int32_t n = menu::language_number(state.option_text("language_for_unit"));
        // A negative number leaves the base's byte as it is.
        if (n >= 0) put8(b, kOptions + kLanguageForUnit, static_cast<std::uint8_t>(n));
    }
    // Written without a presence test, so a state with no "game_zone" text resets the word to 0.
    put32(b, kGameZone, game_zone(text_option(state, "game_zone")));
}

} // namespace

// A 16-byte head is followed by 16 bytes per entry, so entry 2 starts at 48. The writes are
// unchecked: the head and the entries together must fit in `kPlayListBlockSize`. Bytes 10 and 11
// of the head stay zero.
std::vector<std::uint8_t> playlist_block(const menu::GameState::PlayList& list) {
    Bytes b(kPlayListBlockSize, 0);
    put32(b, 0, list.count);
    put16(b, 4, list.position);
    put8(b, 6, list.shuffle);
    put8(b, 7, list.all_played);
    put16(b, 8, static_cast<std::uint16_t>(list.seed));
    put32(b, 12, list.word);
    for (std::size_t k = 0; k < list.entries.size(); ++k) {
        const auto& e = list.entries[k];
        const std::size_t at = 16 + 16 * k;
        put64(b, at, e.value);
        put8(b, at + 8, e.played);
        put8(b, at + 9, e.on);
        put8(b, at + 10, static_cast<std::uint8_t>(e.order));
        put8(b, at + 11, static_cast<std::uint8_t>(e.extra));
        put32(b, at + 12, e.word);
    }
    return b;
}

// Gives the defaults for a game with no stored payload. The header is not filled in here;
// `write_game` adds it after laying the state on top, and also fills the garage, calendar and code
// lists that are still zero at this point.
std::vector<std::uint8_t> new_game_payload() {
    Bytes b(kGamePayloadSize, 0);
    put32(b, kOptionsSizeWord, kOptionsSize);
    const auto set = [&b](std::string_view key, std::uint32_t value) { put32(b, kOptions + int_offset(key), value); };
    put32(b, kOptions + 32, 1); // "sharpness_mode" "MILD"
    for (const char* key : {"menu_bgm", "menu_se", "race_bgm", "race_se", "replay_bgm", "replay_se"}) set(key, 1);
    for (const char* key : {"menu_bgm_volume_raw", "menu_se_volume_raw", "race_bgm_volume_raw", "race_se_volume_raw",
                            "replay_bgm_volume_raw", "replay_se_volume_raw", "slide_bgm_volume_raw"})
        set(key, 115);
    put32(b, kOptions + 4272, 1); // "sound_type" "STEREO"
    for (const char* key : {"narration", "auto_save", "automatic_gear", "automatic_ghost", "assist_asm", "assist_tcs",
                            "split_boost_level", "replay_2p_split", "opening_after_autoload", "album_slide_effect"})
        set(key, 1);
    set("race_laps", 2);
    set("split_race_laps", 2);
    set("photo_save_method", 2);
    put32(b, kOptions + kDisplaySwitches, 1018);
    set("timeout_count_to_autodemo", 20);
    set("timeout_count_to_topmenu", 600);
    set("demo_movie_interval", 3);
    set("album_slide_play_time", 8);
    put32(b, kOptions + 4476, 2); // "ustorage_photo_quality" "SUPER_FINE"
    set("album_slide_transition_time", 4);
    put32(b, kOptions + kRaceColour, 3);
    // The two default lists differ only in their seed.
    for (std::size_t l = 0; l < 2; ++l) {
        menu::GameState::PlayList list;
        list.seed = l == 0 ? 13141 : 13430;
        put_block(b, kPlayLists[l], playlist_block(list));
    }
    const input::PortConfig port;
    for (const std::size_t at : kPorts) put_port(b, at, port);
    for (const IntOption& o : kLanTexts) put_text(b, kLan + o.offset, kLanTextSize, "Player1");
    for (const std::size_t at : {136, 140, 156, 164}) put32(b, kLan + at, 1);
    put32(b, kLan + 144, 2);
    put32(b, 236716, 1);
    put32(b, 236912, 1);
    put32(b, 237112, 80);
    put32(b, kDisplayFlags, 0x01010101u);
    put8(b, kDisplayFlag, 1);
    return b;
}

std::vector<std::uint8_t> write_game(const menu::GameState& state, const Codes& codes) {
    // Only the size is tested, since the header is rebuilt at the end anyway. A payload of another
    // size, such as a Forelap one, would not match the offsets below and is replaced by the new
    // game's.
    Bytes b = state.payload.size() == kGamePayloadSize ? state.payload : new_game_payload();

    put_text(b, kName, kNameSize, state.username);
    put_text(b, kPassword, kPasswordSize, state.password);
    put_text(b, kLastEntry, kLastEntrySize, state.last_entry_name);
    put64(b, kScore, static_cast<std::uint64_t>(state.score));
    put64(b, kPrizeMoney, static_cast<std::uint64_t>(state.total_prize_money));
    put32(b, kPrizeCars, state.total_prize_cars);
    for (std::size_t k = 0; k < state.race_counts.size(); ++k) put32(b, kRaceCounts + 4 * k, state.race_counts[k]);
    put64(b, kAvex, static_cast<std::uint64_t>(state.avex_distance));
    put64(b, kBvex, static_cast<std::uint64_t>(state.bvex_distance));
    put32(b, kWithdrawn, static_cast<std::uint32_t>(state.withdrawn));
    put32(b, kWithdrawnForelap, static_cast<std::uint32_t>(state.withdrawn_forelap));
    put8(b, kMetType, static_cast<std::uint8_t>(state.met_type));
    for (std::size_t k = 0; k < state.bvex_driver.size(); ++k) put16(b, kBvexRecord + 2 * k, state.bvex_driver[k]);

    // The state keeps at most 2,922 events; a longer calendar keeps its newest.
    const std::size_t events = std::min(state.calendar.size(), menu::GameState::kCalendarDays);
    put32(b, kCalendarCount, static_cast<std::uint32_t>(events));
    // The whole area is cleared because the base may hold more events than the state does now.
    std::fill_n(b.begin() + kCalendar, menu::GameState::kCalendarDays * kDayEventSize, std::uint8_t{0});
    // With 3,000 events 2,922 are written and `first` is 78, so the 78 at the front are left out.
    const std::size_t first = state.calendar.size() - events;
    for (std::size_t k = 0; k < events; ++k) {
        const menu::DayEvent& e = state.calendar[first + k];
        const std::size_t at = kCalendar + kDayEventSize * k;
        b[at] = e.kind;
        b[at + 1] = e.sub_kind;
        b[at + 2] = e.result;
        b[at + 3] = e.detail;
        put32(b, at + 4, static_cast<std::uint32_t>(e.time));
        put64(b, at + 8, static_cast<std::uint64_t>(e.code));
    }
    put32(b, kDay, static_cast<std::uint32_t>(state.day));

    const std::size_t entries = std::min(state.garage.size(), kGarageRecords);
    // Runs over the full number of records, not just the cars owned, so that cars gone since the
    // last save do not remain in the base's slots. Cars beyond `kGarageRecords` are not written.
    for (std::size_t i = 0; i < kGarageRecords; ++i) {
        const std::size_t at = kGarage + kGarageEntrySize * i;
        if (i < entries) put_garage_record(b, at, state.garage[i], codes);
        else put_empty_garage_record(b, at);
    }
    // When no current car is set, the hidden one is used, provided it is among the records written
    // and is still an entry kept by its raw code. Otherwise the negative index is written as it
    // stands.
    std::int32_t in_use = state.current_car;
    if (in_use < 0 && state.hidden_current_car >= 0 && static_cast<std::size_t>(state.hidden_current_car) < entries) {
        const menu::GarageEntry& e = state.garage[static_cast<std::size_t>(state.hidden_current_car)];
        if (e.used == 0 && e.label.empty() && e.unknown_code != -1) in_use = state.hidden_current_car;
    }
    put32(b, kCarInUse, static_cast<std::uint32_t>(in_use));
    put32(b, kGarageKey, state.garage_key);
    for (std::size_t k = 0; k < state.save_words.size(); ++k)
        put32(b, kSaveWords + 4 * k, static_cast<std::uint32_t>(state.save_words[k]));
    put32(b, kGarageId, static_cast<std::uint32_t>(state.garage_id));
    const bool has_record = in_use >= 0 && static_cast<std::size_t>(in_use) < state.garage.size() &&
                            (state.garage[static_cast<std::size_t>(in_use)].has_record & 1);
    const menu::CarRecord fresh;
    // The payload has room for one car's record, that of the car in use. A car without one gets a
    // default record; leaving the field alone would give it the record the base held for another
    // car.
    const menu::CarRecord& record = has_record ? state.garage[static_cast<std::size_t>(in_use)].record : fresh;
    // Copies the object's bytes directly, so the memory layout of `CarRecord` is the stored layout
    // and must not change.
    std::memcpy(b.data() + kCarRecord, &record, menu::CarRecord::kSize);

    for (std::size_t k = 0; k < state.license_words.size(); ++k) put32(b, kRaceResults + 4 * k, state.license_words[k]);
    for (const auto& [block, at, size] : {std::tuple{&state.course_units, kCourseUnits, kCourseUnitsSize},
                                          std::tuple{&state.extra_course_units, kRankingUnits, kRankingUnitsSize},
                                          std::tuple{&state.course_records, kRecordBlock, kRecordBlockSize}})
        if (block->size() >= size) put_block(b, at, std::span(*block).first(size));

    // The number before the label list is the kind passed to `code_of`: 0 for cars, as in the
    // garage records, and 34 for courses.
    put_code_set(b, kAvailableCars, kAvailableCarSlots, 0, state.available_cars, codes);
    put_code_set(b, kAvailableCourses, kAvailableCourseSlots, 34, state.available_courses, codes);
    put32(b, kAllAvailable, state.all_available != 0 ? 1 : 0);
    put_code_list(b, kFavoriteCars, 0, state.favorite_cars, codes);
    put_code_list(b, kFavoriteCourses, 34, state.favorite_courses, codes);
    for (std::size_t k = 0; k < state.present_flags.size(); ++k) put32(b, kCareerWords + 4 * k, state.present_flags[k]);

    put_text(b, kSuspendedRace, kSuspendedRaceSize, state.suspended_racecode);
    put8(b, kSuspended, static_cast<std::uint8_t>(state.suspended));
    put8(b, kSuspendedSession, static_cast<std::uint8_t>(state.suspended_session));
    // The raw series block goes in first, because the count and the entrants written below lie
    // over parts of the payload it can cover.
    if (state.series_block.size() == kSeriesBlockSize) put_block(b, kSeriesBlock, state.series_block);
    // The results are used only while a race is suspended and the series has that race's name, so
    // those of another series do not get in.
    if (state.suspended != 0 && state.series.name == state.suspended_racecode) {
        put8(b, kSeriesBlock, static_cast<std::uint8_t>(state.series.count));
        for (std::size_t k = 0; k < kSeriesEntrantCount; ++k) {
            const std::size_t at = kSeriesEntrants + 16 * k;
            // Slots past the last result are filled with `kNoCode` and zeros, which removes
            // entrants left by the base.
            const bool listed = k < state.series.results.size();
            put64(b, at, listed ? static_cast<std::uint64_t>(state.series.results[k].code) : kNoCode);
            put32(b, at + 8, listed ? static_cast<std::uint32_t>(state.series.results[k].first) : 0);
            put32(b, at + 12, listed ? static_cast<std::uint32_t>(state.series.results[k].second) : 0);
        }
    }
    for (std::size_t k = 0; k < state.used_car_flags.size(); ++k) put32(b, kSeriesWords + 4 * k, state.used_car_flags[k]);
    put32(b, kSeriesWords + 32, static_cast<std::uint32_t>(state.used_car_week));

    put_options(b, state);

    put_text(b, kMenuProject, kMenuTextSize, state.major_menu_project);
    put_text(b, kMenuPage, kMenuTextSize, state.major_menu_page);
    put_block(b, kDisplayFlags, state.display_flags);
    put8(b, kDisplayFlag, state.display_flag);
    put32(b, kMenuStackSize, static_cast<std::uint32_t>(state.saved_menu_stack_length));
    if (state.saved_menu_stack.size() == kMenuStackBytes) put_block(b, kMenuStack, state.saved_menu_stack);

    // Has to stay the last write: a change after it would make `valid_game` refuse the payload.
    put_header(b, kLengthWord);
    return b;
}

// Accepts layout 0 only; a layout 1 payload is checked in `from_layout` against its own size and
// length word.
bool valid_game(std::span<const std::uint8_t> bytes) { return checked(bytes, kGamePayloadSize, kLengthWord); }

std::size_t payload_size(Layout layout) { return layout == 1 ? kJapanPayloadSize : kGamePayloadSize; }

// Layout 1 moves the game zone onwards by 32 bytes, the colour corrections back by 4 and the
// word at option offset 4,480 behind them, and keeps one language word in place of the
// unit bytes.
std::vector<std::uint8_t> to_layout(std::span<const std::uint8_t> p, Layout layout) {
    // Other layouts, and input too short for the fixed offsets below, come back as an unchanged
    // copy. The header is not checked here.
    if (layout != 1 || p.size() < kGamePayloadSize) return Bytes(p.begin(), p.end());
    Bytes b(kJapanPayloadSize, 0);
    std::copy_n(p.begin(), 236200, b.begin());
    // The tail moves up by 32, from 236,272 to 236,304. The 32 bytes at 236,204 move down to
    // 236,200, and the word that was there goes behind them to 236,232. Source bytes 236,236 to
    // 236,271 are not carried over, and the gap before the new tail stays zero.
    std::copy(p.begin() + 236272, p.begin() + kGamePayloadSize, b.begin() + 236304);
    std::copy_n(p.begin() + 236204, 32, b.begin() + 236200);
    std::copy_n(p.begin() + 236200, 4, b.begin() + 236232);
    // Comes after the copies, which have just put the unit bytes here. The single language byte is
    // widened to a 32-bit word over them.
    put32(b, kOptions + 16, p[kOptions + kLanguageForUnit]);
    put32(b, kOptionsSizeWord, kJapanOptionsSize);
    // Bytes have moved and the length differs, so the length word and the CRC are made anew.
    put_header(b, kJapanLengthWord);
    return b;
}

std::optional<std::vector<std::uint8_t>> from_layout(std::span<const std::uint8_t> p, Layout layout) {
    if (layout != 1) {
        if (!checked(p, kGamePayloadSize, kLengthWord)) return std::nullopt;
        // Cut to the exact size, which `write_game` needs in order to accept the payload as its
        // base.
        return Bytes(p.begin(), p.begin() + kGamePayloadSize);
    }
    if (!checked(p, kJapanPayloadSize, kJapanLengthWord)) return std::nullopt;
    Bytes b(kGamePayloadSize, 0);
    // The reverse of the moves in `to_layout`: the tail goes down by 32, the 32-byte block up by
    // 4, and the word at 236,232 returns to 236,200. Bytes 236,236 to 236,271 have no source and
    // stay zero.
    std::copy_n(p.begin(), 236200, b.begin());
    std::copy(p.begin() + 236304, p.begin() + kJapanPayloadSize, b.begin() + 236272);
    std::copy_n(p.begin() + 236200, 32, b.begin() + 236204);
    std::copy_n(p.begin() + 236232, 4, b.begin() + 236200);
    const std::uint32_t language = get32(p, kOptions + 16);
    const std::uint32_t units = menu::japan_units(language);
    // The language word copied above still occupies these bytes, so they are replaced by the units
    // derived from it, low byte first: 0x030201 would be stored as 1, 2, 3. The language itself
    // then goes into its own byte.
    for (std::size_t k = 0; k < 3; ++k) b[kOptions + 16 + k] = static_cast<std::uint8_t>(units >> (8 * k));
    b[kOptions + kLanguageForUnit] = static_cast<std::uint8_t>(language);
    put32(b, kOptionsSizeWord, kOptionsSize);
    put_header(b, kLengthWord);
    return b;
}

} // namespace kelv::save
