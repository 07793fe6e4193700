#pragma once

// A recorded race turned into the race's setup: the bytes of the setup's `replay_file` become
// a demonstration run (the full game's recording, or the Forelap edition's recorded run,
// chosen by the open database's edition), and the setup is rewritten to build the race as it
// was recorded: course, event, laps, the cars with their equipment, paints and grid places,
// the recorded world data, the event's pace and row, the skip and the sequence or start.
//
// load_recorded_race answers false, changing nothing, without bytes, disc or database; it
// throws torv::FormatError "<replay_file>: <reason>" when no demonstration can be made ("no
// entries" when the reader gave no reason; "no car <decimal code>" for a Forelap entry whose
// car has no label), leaving the setup untouched. A car code without a label in an accepted
// recording logs WARN "Drive: the recorded race: no car %llx" and keeps the entry; success
// logs INFO "Drive: the recorded race %s: %s on %s, %zu cars, %d laps, %zu steps (%d ms,
// best lap %d ms)".
//
// Threads: the main thread (it reads through the App's disc and file system).

#include "game/race/flow/demo_run.h"
#include "game/sim/record/equipment.h"

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace kelv {

class App;
class Race;
struct Setup;

inline constexpr std::size_t kRunEntryBytes = 365;
inline constexpr std::size_t kDemoEntryBytes = 440;

// The demonstration entry of a Forelap run entry (its 365 bytes in file order) and the
// equipment filled for its car.
std::array<std::uint8_t, kDemoEntryBytes> forelap_demo_entry(std::span<const std::uint8_t, kRunEntryBytes> run,
                                                             const sim::Equipment& equipment);

// The part of a path after its last "/" or "\".
std::string recorded_name(const std::string& path);

bool load_recorded_race(App& app, Setup& setup, const std::optional<std::vector<std::uint8_t>>& bytes);
// The setup rewritten from a demonstration run as load_recorded_race does once it has one;
// torv::FormatError "<replay_file>: no entries" (or ": no database"), the setup untouched.
void setup_from_recording(App& app, Setup& setup, sim::ai::DemoRun recording);

// The setup's recording entered as the race's demonstration (the computer driving car 0 for
// a recording of kind 1) and run `skipped` steps ahead with an all-zero input, stopping at
// the recording's end. False, doing nothing, without a recording.
bool run_recorded_race(Race& race, const Setup& setup);

} // namespace kelv
