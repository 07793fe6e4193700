/*
 * Holds what a race and its quick menu exchange as named integers, plus one pending command. A new
 * record is filled from a fixed table of defaults, after which any name can be read or written.
 * Commands are consumed on reading: take_command hands one over and resets it. The free functions
 * prepare the tuning values from a race request and fetch the record that the game state shares.
 */
#include "game/session/quick_work.h"

#include "game/session/game_state.h"
#include "game/session/race_request.h"

namespace kelv::menu {

namespace {

constexpr std::int32_t kNone = static_cast<std::int32_t>(kNoTime);

constexpr QuickValue kDefaults[] = {
    {"canReplay", 0},
    {"canLoadGhost", 0},
    {"canSaveGhost", 0},
    {"numberOfEntries", 0},
    {"cursorPosition", 0},
    {"IsSessionFinished", 0},
    {"SessionNumber", 0},
    {"IsQuickTuned", 0},
    {"IsDryCourse", 0},
    {"IsAVex", 0},
    {"IsBVex", 0},
    {"BestMaxSpeed", 0},
    {"prize", 0},
    {"GrandPrize", 0},
    {"CanLogger", 0},
    {"DisableLogger", 0},
    {"IsFinalSession", 0},
    {"carYear", 0},
    {"CourseLength", 0},
    {"Laps", 0},
    {"QuickTuneWeightLevel", 0},
    {"QuickTunePowerLevel", 0},
    {"QuickTuneGearMaxSpeed", 0},
    {"QuickTuneGearMaxSpeedMin", 0},
    {"QuickTuneGearMaxSpeedMax", 0},
    {"QuickTuneTransmission", 0},
    {"QuickTuneDrivingAssist", 0},
    {"dispGuidePage", 0},
    {"isRankQualify", 0},
    {"QuickTuneFrontTireType", -1},
    {"QuickTuneRearTireType", -1},
    {"playerGridNumber", -1},
    {"SeriesRank", -1},
    {"PsValue", -1},
    {"TorqueValue", -1},
    {"driveTrainType", -1},
    {"carCategory", -1},
    {"goldTime", kNone},
    {"silverTime", kNone},
    {"bronzeTime", kNone},
    {"BestTime", 0},
};

} // namespace

QuickWork::QuickWork() {
    // emplace keeps the first of two equal names, so a name repeated in the table would leave the
    // map shorter than defaults().
    for (const QuickValue& v : kDefaults) values.emplace(v.name, v.initial);
}

std::int32_t QuickWork::get(std::string_view key) const {
    // The map's transparent comparator lets find take the string view without building a string,
    // and an absent name is not created.
    const auto it = values.find(key);
    return it != values.end() ? it->second : 0;
}

std::string QuickWork::take_command() {
    // An empty command counts as "COMMAND_NOTHING". The move leaves the member's content
    // unspecified, so the assignment that follows must stay.
    std::string taken = command.empty() ? std::string("COMMAND_NOTHING") : std::move(command);
    command = "COMMAND_NOTHING";
    return taken;
}

const std::vector<std::string>& QuickWork::command_names() {
    // The position is the command's number: inserting or reordering a name renumbers the ones
    // after it.
    static const std::vector<std::string> names{
        "COMMAND_NOTHING",       "COMMAND_START",         "COMMAND_EXIT",
        "COMMAND_REPLAY",        "COMMAND_DEMONSTRATION", "COMMAND_RECORDS",
        "COMMAND_LOAD_GAME",     "COMMAND_SAVE_GAME",     "COMMAND_LOAD_REPLAY",
        "COMMAND_SAVE_REPLAY",   "COMMAND_LOAD_GHOST",    "COMMAND_SAVE_GHOST",
        "COMMAND_CANCEL",        "COMMAND_CONTINUE",      "COMMAND_SPECTATOR",
        "COMMAND_SETTINGS",      "COMMAND_QUICK_TUNE",    "COMMAND_RETURN_MENU",
        "COMMAND_NEXT_RACE",     "COMMAND_RETIRE_CHAMPIONSHIP", "COMMAND_FREE_QUALIFY",
        "COMMAND_LOGGER",        "COMMAND_OPTION"};
    return names;
}

std::span<const QuickValue> QuickWork::defaults() { return kDefaults; }

void start_quick_tune(QuickWork& work, std::int32_t road_kind, const RaceRequest& request) {
    // Kind 3 overrides the requested tyre on both axles. Kind 2 is also not dry but keeps the
    // requested tyre, and an unknown kind -1 counts as dry.
    const std::int32_t tyre = road_kind == 3 ? 12 : request.tire_idx;
    work.set("IsDryCourse", road_kind == 2 || road_kind == 3 ? 0 : 1);
    work.set("QuickTunePowerLevel", 0);
    work.set("QuickTuneWeightLevel", 0);
    work.set("QuickTuneFrontTireType", tyre);
    work.set("QuickTuneRearTireType", tyre);
    work.set("QuickTuneTransmission", request.manual != 0 ? 1 : 0);
    // The ASM setting wins over TCS: both on gives 2, TCS alone 1, neither 0.
    work.set("QuickTuneDrivingAssist", request.assist_asm != 0 ? 2 : request.assist_tcs != 0 ? 1 : 0);
    work.set("IsQuickTuned", 0);
}

std::shared_ptr<QuickWork> quick_work(GameState& game) {
    // Ownership is shared, so a caller that keeps the pointer still holds its old record after the
    // state is given another.
    if (!game.quick_work) game.quick_work = std::make_shared<QuickWork>();
    return game.quick_work;
}

} // namespace kelv::menu
