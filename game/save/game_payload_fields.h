/*
 * Gives the byte offsets, sizes and word lists by which the saved game's block is taken apart and
 * put together, so that both directions work from one set of numbers. The plain constants count
 * from the start of the payload, while the option tables pair a key with an offset inside a block,
 * and a loop over such a table moves its values without code for single options. Word lists turn a
 * stored index into a text by position. Many regions touch, so a changed size or offset has to be
 * checked against the start of its neighbour.
 */
#pragma once

// The places of the game payload's fields, shared by its writer and reader (game_payload.h).
// Option offsets count from the options block at 231,720.

#include <array>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <span>
#include <string_view>

namespace kelv::save::payload {

// Minus the bytes after the 16-byte header: 237,696 - 16 = 237,680, and 237,728 - 16 = 237,712 in
// the other layout. The cast keeps the two's complement pattern, so the constant compares directly
// with an unsigned word.
inline constexpr std::uint32_t kLengthWord = static_cast<std::uint32_t>(-237680);
inline constexpr std::uint32_t kJapanLengthWord = static_cast<std::uint32_t>(-237712);

// The three texts lie back to back: 16 + 32 = 48, 48 + 8 = 56, and 56 + 16 = 72, where the score
// begins. A text written past its width would run into the next field.
inline constexpr std::size_t kName = 16, kNameSize = 32;
inline constexpr std::size_t kPassword = 48, kPasswordSize = 8;
inline constexpr std::size_t kLastEntry = 56, kLastEntrySize = 16;
inline constexpr std::size_t kScore = 72, kPrizeMoney = 80, kPrizeCars = 88;
// Races not finished, then the six finishing counts.
inline constexpr std::size_t kRaceCounts = 92;
inline constexpr std::size_t kAvex = 120, kBvex = 128, kWithdrawn = 136, kWithdrawnForelap = 140, kMetType = 144;
inline constexpr std::size_t kBvexRecord = 164;
// Room for 2,922 events of 16 bytes ends at 564 + 46,752 = 47,316, which is kDay, so a larger
// count would reach into the day and the garage.
inline constexpr std::size_t kCalendarCount = 560, kCalendar = 564, kDayEventSize = 16;
inline constexpr std::size_t kDay = 47316;
inline constexpr std::size_t kGarage = 47328, kGarageEntrySize = 32;
inline constexpr std::size_t kCarInUse = 79328, kGarageKey = 79332, kSaveWords = 79336, kGarageId = 79352;
inline constexpr std::size_t kCarRecord = 79356;
inline constexpr std::size_t kRaceResults = 80576;
inline constexpr std::size_t kCourseUnits = 83648, kCourseUnitsSize = 72704;
inline constexpr std::size_t kRankingUnits = 156352, kRankingUnitsSize = 2272;
inline constexpr std::size_t kRecordBlock = 158624, kRecordBlockSize = 63000;
// 1,024 codes of 8 bytes reach 229,824 and 128 more reach 230,848, so both tables and
// kAllAvailable adjoin without a gap.
inline constexpr std::size_t kAvailableCars = 221632, kAvailableCarSlots = 1024;
inline constexpr std::size_t kAvailableCourses = 229824, kAvailableCourseSlots = 128;
inline constexpr std::size_t kAllAvailable = 230848;
// A favourites block is two words and 32 codes, 8 + 32 * 8 = 264 bytes; the cars end at 231,128, 8
// bytes before the courses.
inline constexpr std::size_t kFavoriteCars = 230864, kFavoriteCourses = 231136, kFavoriteSlots = 32;
inline constexpr std::uint32_t kFavoriteFirstWord = 30;
inline constexpr std::size_t kCareerWords = 231408;
inline constexpr std::size_t kSuspendedRace = 231536, kSuspendedRaceSize = 32;
inline constexpr std::size_t kSuspended = 231568, kSuspendedSession = 231569;
// The entrants overlay this block: they begin 6 bytes in, and six of 16 bytes end it exactly, 6 +
// 96 = 102. Both names describe the same bytes and must move together.
inline constexpr std::size_t kSeriesBlock = 231570, kSeriesBlockSize = 102;
inline constexpr std::size_t kSeriesEntrants = 231576, kSeriesEntrantCount = 6;
inline constexpr std::size_t kSeriesWords = 231680;
inline constexpr std::size_t kOptions = 231720;
inline constexpr std::size_t kOptionsSizeWord = kOptions + 8;
inline constexpr std::uint32_t kOptionsSize = 4544, kJapanOptionsSize = 4568;
// Both lists lie inside the options block, at its offsets 144 and 2,208. With 2,064 bytes each
// they end at 4,272, where sound_type begins.
inline constexpr std::size_t kPlayLists[2] = {231864, 233928};
inline constexpr std::size_t kGameZone = 236272;
inline constexpr std::size_t kPorts[2] = {236288, 236384};
inline constexpr std::size_t kLan = 236480, kLanTextSize = 64;
inline constexpr std::size_t kDisplayFlags = 237340, kDisplayFlag = 237344;
inline constexpr std::size_t kMenuProject = 237360, kMenuPage = 237392, kMenuTextSize = 32;
inline constexpr std::size_t kMenuStackSize = 237424, kMenuStack = 237428, kMenuStackBytes = 256;

// Within the options block.
inline constexpr std::size_t kLanguageForUnit = 19;
inline constexpr std::size_t kMonitor = 36, kMonitorSize = 44;
inline constexpr std::size_t kDisplaySwitches = 4416;
inline constexpr std::size_t kRaceColour = 4484, kReplayColour = 4500;

// An option kept in the payload as an index into `words` and in the option map as the word itself.
struct WordOption {
    std::string_view key;
    std::size_t offset;
    std::size_t width; // 1 or 4 bytes
    std::span<const std::string_view> words;
};

// The position is the stored number, here and in the word lists below: 0 is JP, 3 is FR, 11 is DB.
// Inserting or sorting would change what the numbers in existing saves mean.
inline constexpr std::string_view kLanguages[] = {"JP", "US", "GB", "FR", "DE", "IT",
                                                  "ES", "PT", "KR", "CN", "TW", "DB"};
inline constexpr std::string_view kVelocityUnits[] = {"KMPH", "MPH"};
inline constexpr std::string_view kPowerUnits[] = {"PS", "HP", "BHP", "CH", "KW", "CV", "PF"};
inline constexpr std::string_view kTorqueUnits[] = {"KGFM", "FTLB", "NM"};
inline constexpr std::string_view kSharpness[] = {"NORMAL", "MILD"};
inline constexpr std::string_view kSoundTypes[] = {"MONOPHONIC", "STEREO", "PROLOGIC2"};
inline constexpr std::string_view kPenalties[] = {"NONE", "SPEED_LIMITATION", "PASSING_PITLANE"};
inline constexpr std::string_view kViews[] = {"SUBJECTIVE", "BONNET", "OVERLOOK"};
inline constexpr std::string_view kPhotoQualities[] = {"STANDARD", "FINE", "SUPER_FINE"};
inline constexpr std::string_view kPhotoAspects[] = {"4x3", "16x9", "3x2", "1x1"};
inline constexpr std::string_view kShutters[] = {"typeA", "typeB", "typeC", "typeD", "typeE", "typeF", "typeG",
                                                 "typeH", "typeI", "typeJ", "typeK", "typeL", "typeM", "typeN",
                                                 "typeO", "typeP", "typeQ", "typeR", "typeS"};
inline constexpr std::string_view kSteeringAssists[] = {"AMATEUR", "PROFESSIONAL", "SIMULATION"};
inline constexpr std::string_view kReplayModes[] = {"NORMAL", "DIVE"};
inline constexpr std::string_view kReplayPlayModes[] = {"STRAIGHT", "SHUFFLE"};

// The units are single bytes at 16 to 18, next to the language byte at 19, so a four-byte read
// there would mix them. The key photo_aspect also stands in kIntOptions; as the reader takes
// integers first, a stored 1 ends as the word 16x9, while an index past the list stays a number.
inline constexpr WordOption kWordOptions[] = {
    {"language", 12, 4, kLanguages},
    {"unit_velocity", 16, 1, kVelocityUnits},
    {"unit_power", 17, 1, kPowerUnits},
    {"unit_torque", 18, 1, kTorqueUnits},
    {"sharpness_mode", 32, 4, kSharpness},
    {"sound_type", 4272, 4, kSoundTypes},
    {"penalty_type", 4324, 4, kPenalties},
    {"view_type", 4340, 4, kViews},
    {"view_type_2p", 4344, 4, kViews},
    {"photo_quality", 4364, 4, kPhotoQualities},
    {"photo_aspect", 4372, 4, kPhotoAspects},
    {"photo_shutter", 4376, 4, kShutters},
    {"steering_assist_1p", 4396, 4, kSteeringAssists},
    {"steering_assist_2p", 4400, 4, kSteeringAssists},
    {"replay_mode", 4412, 4, kReplayModes},
    {"replay_play_mode", 4428, 4, kReplayPlayModes},
    {"ustorage_photo_quality", 4476, 4, kPhotoQualities},
};

// Carries neither base nor width: the loop that walks a table supplies both, so an entry put in
// the wrong table is read from another block.
struct IntOption {
    std::string_view key;
    std::size_t offset;
};

// view_type_1p shares the word at 4,340 with view_type of the word table, so one field fills two
// keys, once as a number and once as a word.
inline constexpr IntOption kIntOptions[] = {
    {"wide_mode", 20},
    {"screen_adjust_h", 24},
    {"screen_adjust_v", 28},
    {"menu_bgm", 92},
    {"menu_bgm_volume_raw", 96},
    {"menu_se", 100},
    {"menu_se_volume_raw", 104},
    {"race_bgm", 108},
    {"race_bgm_volume_raw", 112},
    {"race_se", 116},
    {"race_se_volume_raw", 120},
    {"replay_bgm", 124},
    {"replay_bgm_volume_raw", 128},
    {"replay_se", 132},
    {"replay_se_volume_raw", 136},
    {"slide_bgm_volume_raw", 140},
    {"narration", 4276},
    {"enableAC3", 4280},
    {"auto_save", 4284},
    {"race_laps", 4288},
    {"tire_damage", 4292},
    {"automatic_gear", 4296},
    {"automatic_ghost", 4300},
    {"assist_asm", 4304},
    {"assist_tcs", 4308},
    {"difficulty", 4312},
    {"run_with_enemies", 4316},
    {"license_transmission_MT", 4320},
    {"limit_favorite_car_only", 4328},
    {"limit_favorite_course_only", 4332},
    {"limit_enemies_to_favorite_car_only", 4336},
    {"view_type_1p", 4340},
    {"view_type_2p", 4344},
    {"split_race_laps", 4348},
    {"split_tire_damage", 4352},
    {"split_handicap", 4356},
    {"split_boost_level", 4360},
    {"photo_manual_focus", 4368},
    {"photo_aspect", 4372},
    {"photo_shutter", 4376},
    {"photo_professional", 4380},
    {"photo_saturation", 4384},
    {"photo_save_slot", 4388},
    {"photo_save_method", 4392},
    {"active_steering_1p", 4404},
    {"active_steering_2p", 4408},
    {"replay_2p_split", 4420},
    {"replay_memory_card_slot", 4424},
    {"timeout_count_to_autodemo", 4432},
    {"timeout_count_to_topmenu", 4436},
    {"arcade_skip_to_favorite", 4448},
    {"opening_after_autoload", 4452},
    {"can_watch_ending", 4456},
    {"demo_movie_interval", 4460},
    {"album_slide_effect", 4464},
    {"album_slide_play_time", 4468},
    {"album_memory_card_slot", 4472},
    {"album_slide_transition_time", 4480},
};
// Catches an entry lost or added by accident. It checks the number of entries, not their keys or
// offsets.
static_assert(std::size(kIntOptions) == 58);

// Bit k of the display-switch word.
inline constexpr std::string_view kDisplaySwitchKeys[] = {
    "replay_display_enable", "race_display_map",   "race_display_steering", "race_display_meter",
    "race_display_time",     "race_display_lap",   "race_display_position", "race_display_car_name",
    "race_display_suggested_gear", "race_display_g_meter", "race_display_config"};

// The network block's texts and integers, offsets from 236,480.
inline constexpr IntOption kLanTexts[] = {{"LAN_machine_name", 0}, {"LAN_live_target", 68}};
// The second text ends at 68 + 64 = 132, where these ten words start; they run without a gap to
// 172.
inline constexpr IntOption kLanInts[] = {
    {"LAN_monitor_num", 132},      {"LAN_monitor_position_x", 136}, {"LAN_monitor_position_y", 140},
    {"LAN_delay_buffer_size", 144}, {"LAN_host", 148},              {"LAN_heavy", 152},
    {"LAN_player_num", 156},       {"LAN_auto_connect", 160},       {"LAN_auto_machine_num", 164},
    {"LAN_auto_machine_idx", 168}};

// Game zone texts of the values 1 to 5.
inline constexpr std::string_view kGameZones[] = {"JP", "US", "UK", "EU", "KR"};

} // namespace kelv::save::payload
