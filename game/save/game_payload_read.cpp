/*
 * Turns a checked payload into a running game state. read_game refuses a bad block first, then
 * resets the state and fills it section by section, calling the garage, set, list and options
 * readers on one shared byte view. Order matters: the car in use has to be known before the garage
 * is read, because that car's record lies in the payload itself, and among the options the plain
 * integers come before the words that may replace them. Codes become labels through label_of, and
 * the raw words of a garage record are kept beside the fields decoded from them.
 */
#include "engine/base/bytes.h"
#include "engine/base/log.h"
#include "game/input/port_config.h"
#include "game/save/game_payload.h"
#include "game/save/game_payload_fields.h"

#include <algorithm>
#include <cstring>

namespace kelv::save {

using namespace payload;

namespace {

// The label of a code of that table kind only: a code of another table names no car (or no
// course) here, and a garage record holding one is kept as it came.
std::string label_of(const Codes& codes, std::uint64_t code, std::uint32_t kind) {
    // The upper half of a code is its table: 0x0000002200000005 belongs to table 34, so it yields
    // a label for courses and an empty text for cars. The all-ones code has 0xFFFFFFFF there and
    // matches neither.
    return code >> 32 == kind ? codes.label_of(code) : std::string();
}

// 1023 is the highest value of the ten-bit ride order field, which read_garage then fills from the
// record.
menu::GarageEntry blank_entry() {
    menu::GarageEntry e;
    e.ride_order = 1023;
    return e;
}

// Needs state.current_car already read from the payload: it decides whose car record is copied
// here and whose slot goes to `record_slots`.
void read_garage(const torv::ByteView& v, menu::GameState& state, const Codes& codes, std::vector<int>* record_slots) {
    std::size_t size = 0;
    // Searches from the back, so the garage ends at its last filled record and gaps before it stay
    // as entries. With codes in records 0 and 4 the size is 5, and an entry's index remains its
    // record number, on which current_car and `record_slots` depend. An empty table gives size 0.
    for (std::size_t i = kGarageRecords; i > 0; --i)
        if (v.u64(kGarage + kGarageEntrySize * (i - 1)) != kNoCode) {
            size = i;
            break;
        }
    state.garage.assign(size, blank_entry());
    for (std::size_t i = 0; i < size; ++i) {
        const std::size_t at = kGarage + kGarageEntrySize * i;
        const std::uint64_t code = v.u64(at);
        const std::uint32_t flags = v.u32(at + 8);
        const std::uint32_t word = v.u32(at + 12);
        const std::uint32_t day = v.u32(at + 16);
        const std::uint64_t raw = v.u64(at + 24);
        menu::GarageEntry& e = state.garage[i];
        e.label = label_of(codes, code, 0);
        e.used = static_cast<std::uint8_t>(flags & 1);
        // Bit 0 is the used flag, bit 1 marks a car record, bits 2 to 8 hold the paint and bits 9
        // to 26 the power. For example 153,623 = 300 * 512 + 5 * 4 + 3 gives power 300, paint 5
        // and both flags set.
        e.paint = flags >> 2 & 0x7F;
        e.shown_power = flags >> 9 & 0x3FFFF;
        e.shown_weight = static_cast<std::int32_t>(word & 0x1FFF);
        // The low 24 bits count days from the new game's day, so a stored 0 means that day itself.
        e.obtained_day = static_cast<std::int32_t>((day & 0xFFFFFF) + static_cast<std::uint32_t>(menu::kNewGameDay));
        e.odometer = v.u32(at + 20);
        e.ride_order = static_cast<std::int32_t>(raw & 0x3FF);
        // The words are kept whole because the fields above drop some of their bits, such as bits
        // 27 to 31 of the flags and the top byte of the day.
        e.raw_words = {flags, word};
        e.raw_day = static_cast<std::int32_t>(day);
        e.raw_word = static_cast<std::int64_t>(raw);
        e.unknown_code = -1;
        if (flags & 2) {
            // The payload has room for one car record, that of the car in use; for the others the
            // index is handed to the caller.
            if (static_cast<std::int64_t>(i) == state.current_car) {
                std::memcpy(&e.record, v.data() + kCarRecord, menu::CarRecord::kSize);
                e.has_record = 1;
            } else if (record_slots) {
                record_slots->push_back(static_cast<int>(i));
            }
        }
        // A gap has the all-ones code and is passed over; a real code without a label is kept. As
        // all ones is excluded here, -1 in unknown_code can stand for "none". Clearing `used`
        // leaves the stored flag intact in raw_words.
        if (e.label.empty() && code != kNoCode) {
            e.unknown_code = static_cast<std::int64_t>(code);
            e.used = 0;
            torv::log_message(torv::LogLevel::Warn,
                              "Saved game: the garage's car %zu (code %016llX) is not a car of this game (a mod's "
                              "that is not loaded?): kept in the save, not shown",
                              i, static_cast<unsigned long long>(code));
        }
    }
    // Comes after the loop, which still needs the original index to find the car record. A current
    // car of unknown code moves to hidden_current_car, so its index is not lost while current_car
    // says none.
    state.hidden_current_car = -1;
    if (state.current_car >= 0 && static_cast<std::size_t>(state.current_car) < size) {
        const menu::GarageEntry& e = state.garage[static_cast<std::size_t>(state.current_car)];
        if (e.unknown_code != -1 && e.used == 0 && e.label.empty()) {
            state.hidden_current_car = state.current_car;
            state.current_car = -1;
        }
    }
}

// Walks the full width of the table, as empty slots may lie between filled ones and no count is
// stored.
template <typename Set>
void read_code_set(const torv::ByteView& v, std::size_t at, std::size_t slots, std::uint32_t kind, Set& set,
                   const Codes& codes) {
    for (std::size_t k = 0; k < slots; ++k) {
        const std::uint64_t code = v.u64(at + 8 * k);
        if (code == kNoCode) continue;
        if (std::string label = label_of(codes, code, kind); !label.empty()) set.insert(std::move(label));
    }
}

void read_code_list(const torv::ByteView& v, std::size_t at, std::uint32_t kind, std::vector<std::string>& list,
                    const Codes& codes) {
    // The count is the block's second word and the codes start 8 bytes in; the limit keeps a
    // larger count from reading past the 32 slots. Skipped codes close up: of three codes with the
    // middle one unknown, two labels remain.
    const std::size_t n = std::min<std::size_t>(v.u32(at + 4), kFavoriteSlots);
    for (std::size_t k = 0; k < n; ++k)
        if (std::string label = label_of(codes, v.u64(at + 8 + 8 * k), kind); !label.empty())
            list.push_back(std::move(label));
}

// A 16-byte head is followed by entries of 16 bytes; the 2,064-byte block has room for (2,064 -
// 16) / 16 = 128 of them.
menu::GameState::PlayList read_play_list(const torv::ByteView& v, std::size_t at) {
    menu::GameState::PlayList list;
    list.count = v.u32(at);
    list.position = v.u16(at + 4);
    list.shuffle = v.u8(at + 6);
    list.all_played = v.u8(at + 7);
    list.seed = v.i16(at + 8);
    // Bytes 10 and 11 of the head are not read; the field is set to zero whatever they hold.
    list.zero = {0, 0};
    list.word = v.u32(at + 12);
    for (std::size_t k = 0; k < list.entries.size(); ++k) {
        auto& e = list.entries[k];
        const std::size_t p = at + 16 + 16 * k;
        e.value = v.u64(p);
        e.played = v.u8(p + 8);
        e.on = v.u8(p + 9);
        e.order = v.i8(p + 10);
        e.extra = v.i8(p + 11);
        e.word = v.u32(p + 12);
    }
    return list;
}

std::string port_text_at(const torv::ByteView& v, std::size_t at) {
    input::PortConfig port;
    port.read(std::span<const std::uint8_t, input::kPortBlockSize>(v.data() + at, input::kPortBlockSize));
    return input::port_text(port);
}

// Later steps may replace values set by earlier ones under the same key, so the order of the loops
// is part of the result.
void read_options(const torv::ByteView& v, menu::GameState& state) {
    menu::OptionMap& options = state.options;
    options["controllers_1p"] = port_text_at(v, kPorts[0]);
    options["controllers_2p"] = port_text_at(v, kPorts[1]);
    for (const IntOption& o : kLanTexts) options[std::string(o.key)] = v.text(kLan + o.offset, kLanTextSize);
    for (const IntOption& o : kLanInts) options[std::string(o.key)] = v.i32(kLan + o.offset);
    for (const IntOption& o : kIntOptions) options[std::string(o.key)] = v.i32(kOptions + o.offset);

    const std::uint32_t zone = v.u32(kGameZone);
    // Zones count from 1, hence the index minus one: 3 gives UK. Zero and values above 5 leave the
    // option as it was.
    if (zone >= 1 && zone <= std::size(kGameZones)) options["game_zone"] = std::string(kGameZones[zone - 1]);

    const std::uint32_t switches = v.u32(kOptions + kDisplaySwitches);
    // Each bit becomes an option of 0 or 1. A word of 5 has bits 0 and 2 set, so
    // replay_display_enable and race_display_steering are 1 and the rest 0.
    for (std::size_t bit = 0; bit < std::size(kDisplaySwitchKeys); ++bit)
        options[std::string(kDisplaySwitchKeys[bit])] = static_cast<std::int32_t>(switches >> bit & 1);

    const auto monitor = v.sub(kOptions + kMonitor, kMonitorSize);
    // 44 zero bytes count as no monitor block, which the state expresses as an empty vector.
    if (std::all_of(monitor.begin(), monitor.end(), [](std::uint8_t x) { return x == 0; })) state.monitor_block.clear();
    else state.monitor_block.assign(monitor.begin(), monitor.end());

    for (const auto& [key, at] : {std::pair{"race_color_correction", kRaceColour},
                                  std::pair{"replay_color_correction", kReplayColour}}) {
        menu::PictureNumbers numbers{};
        for (std::size_t k = 0; k < 4; ++k) numbers[k] = v.i32(kOptions + at + 4 * k);
        options[key] = menu::picture_text(numbers);
    }
    for (std::size_t l = 0; l < 2; ++l) state.play_lists[l] = read_play_list(v, kPlayLists[l]);

    // Has to follow the integer loop: the other way round, the numbers would overwrite the words
    // of the keys both tables share.
    for (const WordOption& o : kWordOptions) {
        const std::uint32_t index = o.width == 1 ? v.u8(kOptions + o.offset) : v.u32(kOptions + o.offset);
        if (index < o.words.size()) options[std::string(o.key)] = std::string(o.words[index]);
    }
    // Runs after the word loop, so the unit bytes read there cannot overwrite what
    // units_by_language sets. A language byte without a name leaves the option's earlier value,
    // which is then the one used.
    if (!state.unit_language.empty()) {
        if (std::string name = menu::language_name(v.u8(kOptions + kLanguageForUnit)); !name.empty())
            options["language_for_unit"] = std::move(name);
        state.units_by_language(state.option_text("language_for_unit"));
    }
}

} // namespace

bool read_game(std::span<const std::uint8_t> bytes, menu::GameState& state, const Codes& codes,
               std::vector<int>* record_slots) {
    if (!valid_game(bytes)) return false;
    // A longer buffer is accepted, but bytes past the layout-0 size are neither read nor stored.
    const auto p = bytes.first(kGamePayloadSize);
    const torv::ByteView v(p);

    // The reset comes before any field is filled, since the calendar and the favourites are
    // appended to what the state holds.
    state.new_game();
    state.payload.assign(p.begin(), p.end());
    state.username = v.text(kName, kNameSize);
    state.password = v.text(kPassword, kPasswordSize);
    state.last_entry_name = v.text(kLastEntry, kLastEntrySize);

    state.score = v.i64(kScore);
    state.total_prize_money = v.i64(kPrizeMoney);
    state.total_prize_cars = v.u32(kPrizeCars);
    for (std::size_t k = 0; k < state.race_counts.size(); ++k) state.race_counts[k] = v.u32(kRaceCounts + 4 * k);
    state.avex_distance = v.i64(kAvex);
    state.bvex_distance = v.i64(kBvex);
    state.withdrawn = v.i32(kWithdrawn);
    state.withdrawn_forelap = v.i32(kWithdrawnForelap);
    state.met_type = v.u8(kMetType);
    for (std::size_t k = 0; k < state.bvex_driver.size(); ++k) state.bvex_driver[k] = v.u16(kBvexRecord + 2 * k);

    const std::size_t events = std::min<std::size_t>(v.u32(kCalendarCount), menu::GameState::kCalendarDays);
    for (std::size_t k = 0; k < events; ++k) {
        const std::size_t at = kCalendar + kDayEventSize * k;
        state.calendar.push_back(
            {v.u8(at), v.u8(at + 1), v.u8(at + 2), v.u8(at + 3), v.i32(at + 4), v.i64(at + 8)});
    }
    state.day = v.i32(kDay);
    // Must be set before read_garage, which compares each record's index with it and may change it
    // to -1.
    state.current_car = v.i32(kCarInUse);
    state.garage_key = v.u32(kGarageKey);
    for (std::size_t k = 0; k < state.save_words.size(); ++k) state.save_words[k] = v.i32(kSaveWords + 4 * k);
    state.garage_id = v.i32(kGarageId);
    read_garage(v, state, codes, record_slots);

    for (std::size_t k = 0; k < state.license_words.size(); ++k) state.license_words[k] = v.u32(kRaceResults + 4 * k);
    // Copies the bytes out, so the state does not depend on the caller's buffer after the call.
    const auto block = [&v](std::size_t at, std::size_t size) {
        const auto s = v.sub(at, size);
        return std::vector<std::uint8_t>(s.begin(), s.end());
    };
    state.course_units = block(kCourseUnits, kCourseUnitsSize);
    state.extra_course_units = block(kRankingUnits, kRankingUnitsSize);
    state.course_records = block(kRecordBlock, kRecordBlockSize);

    read_code_set(v, kAvailableCars, kAvailableCarSlots, 0, state.available_cars, codes);
    read_code_set(v, kAvailableCourses, kAvailableCourseSlots, 34, state.available_courses, codes);
    // Any nonzero word is reduced to 1.
    state.all_available = v.u32(kAllAvailable) != 0 ? 1 : 0;
    read_code_list(v, kFavoriteCars, 0, state.favorite_cars, codes);
    read_code_list(v, kFavoriteCourses, 34, state.favorite_courses, codes);

    for (std::size_t k = 0; k < state.present_flags.size(); ++k) state.present_flags[k] = v.u32(kCareerWords + 4 * k);
    state.suspended_racecode = v.text(kSuspendedRace, kSuspendedRaceSize);
    state.suspended = v.u8(kSuspended);
    state.suspended_session = v.u8(kSuspendedSession);
    state.series_block = block(kSeriesBlock, kSeriesBlockSize);
    // The series starts empty and is rebuilt when a championship is suspended; the raw block above
    // is kept in both cases. All six entrants are read whatever the count byte says.
    state.series = menu::SeriesState{};
    if (state.suspended != 0) {
        state.series.name = state.suspended_racecode;
        state.series.session = state.suspended_session;
        state.series.count = v.u8(kSeriesBlock);
        for (std::size_t k = 0; k < kSeriesEntrantCount; ++k) {
            const std::size_t at = kSeriesEntrants + 16 * k;
            state.series.results.push_back({v.i64(at), v.i32(at + 8), v.i32(at + 12)});
        }
    }
    for (std::size_t k = 0; k < state.used_car_flags.size(); ++k) state.used_car_flags[k] = v.u32(kSeriesWords + 4 * k);
    // The week is the ninth word of the group, at 8 * 4 = 32 bytes.
    state.used_car_week = v.i32(kSeriesWords + 32);

    read_options(v, state);

    state.major_menu_project = v.text(kMenuProject, kMenuTextSize);
    state.major_menu_page = v.text(kMenuPage, kMenuTextSize);
    for (std::size_t k = 0; k < state.display_flags.size(); ++k) state.display_flags[k] = v.u8(kDisplayFlags + k);
    state.display_flag = v.u8(kDisplayFlag);
    state.saved_menu_stack_length = v.i32(kMenuStackSize);
    // The whole 256-byte area is copied, independent of the length stored before it.
    state.saved_menu_stack = block(kMenuStack, kMenuStackBytes);
    return true;
}

} // namespace kelv::save
