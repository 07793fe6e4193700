// The race's steps without live drivers: the standing race's scenic shots, the licence page's
// recorded run, replay playback of the kept frames with a saved replay's recording simulated
// beside it; and the recorded runs and demonstrations those steps and the run start use.

#include "game/race/screen/race_run.h"

#include "engine/base/error.h"
#include "engine/base/log.h"
#include "engine/vfs/vfs.h"
#include "game/app/app.h"
#include "game/db/race_labels.h"
#include "game/disc/disc.h"
#include "game/program/program.h"
#include "game/race/flow/forelap_run.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <type_traits>

namespace kelv {

namespace {

using torv::LogLevel;

bool license_sequence(const std::string& sequence) { return sequence == "license" || sequence == "license_race"; }

replay::PadRecord pad_record(const std::array<std::uint8_t, 32>& bytes) {
    replay::PadRecord record;
    // The byte copy is valid only while the record is exactly 32 plain bytes; a changed layout
    // stops the build here.
    static_assert(sizeof(record) == 32 && std::is_trivially_copyable_v<replay::PadRecord>);
    std::memcpy(&record, bytes.data(), sizeof record);
    return record;
}

// Stricter than ==: 0.0 and -0.0 differ, while two NaNs with the same bits match. step_behind
// needs this to find the first step where a simulation drifts.
bool same_bits(float a, float b) { return std::bit_cast<std::uint32_t>(a) == std::bit_cast<std::uint32_t>(b); }

// The 365 bytes of a Forelap run entry in file order.
std::vector<std::uint8_t> entry_bytes(const replay::forelap::Entry& e) {
    std::vector<std::uint8_t> out(e.block.begin(), e.block.end());
    out.insert(out.end(), e.settings.begin(), e.settings.end());
    // Low byte first. Block and settings fill the first 352 bytes, so word_a starts at the gearbox
    // offset that recorded_entry reads.
    for (const std::uint32_t word : {e.word_a, e.word_b})
        for (int b = 0; b < 4; ++b) out.push_back(static_cast<std::uint8_t>(word >> (8 * b)));
    out.insert(out.end(), {e.byte_a, e.byte_b, e.byte_c, e.byte_d, e.byte_e});
    return out;
}

// Steps of a recording: ceil(records x 60 / rate), 0 without a rate.
std::size_t recorded_steps(std::size_t records, int rate) {
    // Rounds up: 7 records at rate 50 give (420 + 49) / 50 = 9 steps, where plain division would
    // give 8.
    if (rate <= 0) return 0;
    const auto r = static_cast<std::uint64_t>(rate);
    return static_cast<std::size_t>((static_cast<std::uint64_t>(records) * 60 + r - 1) / r);
}

} // namespace

// The run entry's driving choices: the gearbox, stability and traction bytes.
inline constexpr std::size_t kRunGearboxAt = 352;
// These three offsets are the lowest bytes of word_a: a word of 0x00000102 means gearbox 2,
// stability 1 and traction 0.
inline constexpr std::size_t kRunStabilityAt = 353;
inline constexpr std::size_t kRunTractionAt = 354;

sim::Program RaceWorld::recorded_program(Disc& from) const { return load_program(from); }

// Callers run this before they advance, so the "before" members hold the last step's cars and
// cameras. It also clears the cut mark, which a camera change later in the step must then set
// anew.
void Race::keep_drawn(std::span<const race::CarState> cars) {
    cameras.cars_before_.assign(cars.begin(), cars.end());
    cameras.drive_camera_before_ = cameras.drive_camera_;
    cameras.start_camera_before_ = cameras.start_camera_;
    cameras.view_pose_before_ = cameras.view_pose_;
    cameras.view_shown_before_ = cameras.view_shown_;
    cameras.orbit_degrees_before_ = cameras.orbit_degrees_;
    cameras.view_cut_ = false;
}

// Standing comes before replaying. On the licence page, state 1 shows one round of scenic shots,
// and the other states go to page_run_step.
void Race::still_step() {
    if (standing) {
        if (!license.page_run_on_) {
            scenic_step();
        } else if (license.page_state_ == 1) {
            // The index drops when the shots start over, for example from 3 back to 0, and that
            // ends the round. It has to be read before scenic_step moves the camera.
            const std::size_t before = cameras.scenic_camera_.index;
            scenic_step();
            if (cameras.scenic_camera_.index < before) license.page_state_ = 2;
        } else {
            page_run_step();
        }
        return;
    }
    if (replaying) replay_step();
}

void Race::scenic_step() {
    // Remembered before the step so that a change of shot can be seen after it.
    const std::size_t shot = cameras.scenic_camera_.index;
    cameras.scenic_camera_.step();
    if (cameras.scenic_camera_.index != shot && cameras.scenic_camera_.dissolve() > 0) {
        const float seconds = static_cast<float>(cameras.scenic_camera_.dissolve_length) / 60.0f;
        // Rounding to the nearest whole number undoes any float error from dividing by 60 and
        // multiplying back: a length of 30 becomes 0.5 s and then 30 again.
        const long n = std::lround(static_cast<double>(seconds * 60.0f));
        if (n >= 1) cameras.start_dissolve(n);
    }
    // Also runs in the step that starts a dissolve, so that step counts towards it.
    cameras.count_dissolve();
}

// Drives the licence page's world one step. In state 0 the recorded run is played until its pads
// are used up and then stand(false) is called; in state 2 a wait counter also runs and finally
// sets page_done_.
void Race::page_run_step() {
    // 1.
    keep_drawn(world->simulation->cars());
    const std::size_t records = license.page_run_ ? license.page_run_->pads.size() : 0;
    // 2.
    if (license.page_state_ == 2) {
        // The wait is at least 660 steps and grows with the run: 400 records are done at step 661,
        // 900 records at step 961.
        ++license.page_wait_;
        if (static_cast<std::uint64_t>(license.page_wait_) > std::max<std::uint64_t>(records, 600) + 60)
            license.page_done_ = true;
    }
    // 3.
    const std::int32_t h = license.page_hold_;
    // `h` keeps the value from before the decrement. A hold of 3 passes h > 1 as true with 2 left,
    // and a hold of 1 passes false with 0 left.
    if (h >= 1) --license.page_hold_;
    // 4.
    for (race::CarInput& input : inputs) input = empty_input();
    if (license.page_run_) {
        // 5.
        if (!inputs.empty() && license.page_step_ < records) {
            const auto& bytes = license.page_run_->pads[license.page_step_];
            inputs[0] = sim::ai::pad_input(pad_record(bytes));
            // Points into the stored recording, not at a copy, so page_run_ must stay in place
            // while the world steps.
            inputs[0].pad_bytes = bytes.data();
        }
        const auto cars = world->simulation->cars();
        if (const std::uint64_t every = run_log_period(std::getenv("KELV_DEMO_LOG"));
            every >= 1 && license.page_step_ % every == 0 && !cars.empty())
            torv::log_message(LogLevel::Info, "Drive: the page's run step %zu: %.2f km/h at (%.2f, %.2f)",
                              static_cast<std::size_t>(license.page_step_), static_cast<double>(cars[0].speed * 3.6f),
                              static_cast<double>(cars[0].position[0]), static_cast<double>(cars[0].position[2]));
        // Counts on past the last record, which the end test below relies on: with 400 records it
        // holds after the 401st step, which ran on empty input.
        ++license.page_step_;
        world->step(inputs, h > 1, false, static_cast<unsigned>(std::max(license.page_hold_, 0)));
        // The page has a flow of its own, so its laps and starts do not touch the race's `flow`.
        // Cars that this flow reports as started are released in the world at once.
        const race::RaceFlow::Events events = license.page_flow_.step(world->simulation->cars());
        for (const std::uint64_t car : events.started) world->release_start(static_cast<std::size_t>(car));
        set_flow_crossings(license.page_flow_);
    } else {
        // 6.
        world->step(inputs, h > 1, true, 0);
    }
    // 7.
    if (license.page_run_ && license.page_step_ > records && license.page_state_ == 0) {
        stand(false);
        // Leaves before the camera steps below, so they do not move on after the call to stand.
        return;
    }
    cameras.start_camera_.step();
    const auto cars = world->simulation->cars();
    if (!cars.empty()) {
        cameras.drive_camera_.step(cars[0], 1.0f / 60.0f);
        step_tv(cars[0], 0);
    }
}

// Shows one kept frame per step. The current frame is saved as "before" first; then the index
// advances, and recording, cameras and gear display follow the new frame.
void Race::replay_step() {
    // 1.
    if (frame_index < frames.size()) keep_drawn(frames[frame_index]);
    // 2.
    if (frame_index + 1 >= frames.size()) {
        // On the last frame a replay started from the stand begins again, and the others are
        // marked as over. Comparing frame_index + 1 also covers an empty list, where size() - 1
        // would wrap around.
        if (replay_from_stand) start_replay(true);
        else replay_over = true;
        return;
    }
    // 3.
    ++frame_index;
    // Must follow the increment, because the recording is compared with the frame at the new
    // index.
    step_behind();
    cameras.start_camera_.step();
    const std::vector<race::CarState>& frame = frames[frame_index];
    step_view(frame);
    // 4.
    if (frame.empty()) return;
    // Frames can hold fewer cars than the focus index expects; car 0 stands in then.
    const std::size_t car = director.focus_car_ < frame.size() ? director.focus_car_ : 0;
    cameras.drive_camera_.step(frame[car], 1.0f / 60.0f);
    // A new gear counts once the clutch is engaged, so the display skips the shift itself. The
    // flash starts at 1 and loses a ninth per step, fading out in about nine steps.
    if (frame[car].clutch_engaged == 1 && frame[car].gear != hud_facts.shown_gear_) {
        hud_facts.shown_gear_ = frame[car].gear;
        hud_facts.gear_flash_ = 1;
    } else {
        hud_facts.gear_flash_ = std::max(0.0f, hud_facts.gear_flash_ - 1.0f / 9.0f);
    }
    // 5-6.
    replay_cameras(frame, car);
}

// A replay that already runs is restarted only if it came from the stand. That test needs the old
// replay_from_stand, so it comes before the flag is overwritten.
void Race::start_replay(bool from_stand) {
    // 1.
    if (frames.empty() || (replaying && !replay_from_stand)) return;
    // 2.
    world->ghost.reset();
    world->ghost_opacity = 0.5f;
    // 3.
    replaying = true;
    replay_over = false;
    replay_from_stand = from_stand;
    // 4.
    begin_replay_view();
    director.focus_car_ = 0;
    // still_step tests `standing` first, so it must be off for replay_step to be reached.
    standing = false;
    // Drops the cars kept from before the replay, so they are not paired with its first frame.
    cameras.cars_before_.clear();
    // 5.
    if (from_stand)
        world->quiet();
    else if (audio::RaceSound* sound = world->sound())
        sound->replay();
    // 6.
    frame_index = 0;
    // A replay that starts again needs a fresh simulation, since the old one has already run
    // ahead.
    demo.recorded_.reset();
    // 7.
    if (!replay_bytes.empty() && disc && db) try {
            const sim::Program program = world->recorded_program(*disc);
            std::string error;
            std::optional<sim::ai::DemoRun> run = sim::ai::DemoRun::load_replay(replay_bytes, program, "saved", &error);
            // Thrown so that a refused recording and a failed load end in the same warning. The
            // replay then goes on from its frames alone.
            if (!run) throw torv::FormatError(error);
            demo.recorded_ = std::make_unique<race::RecordedRace>(*disc, *db, std::move(*run));
            // The recording's first step belongs to frame 0, so it is taken here, after
            // frame_index is reset. From then on replay_step adds one step per frame and the two
            // stay aligned.
            step_behind();
        } catch (const std::exception& e) {
            torv::log_message(LogLevel::Warn, "Drive: the saved replay's recording: %s", e.what());
            demo.recorded_.reset();
        }
    // 8.
    if (!frames.front().empty()) cameras.drive_camera_.reset(frames.front()[0]);
    cameras.replay_camera_.shot = nullptr;
    world->clear_effects();
    begin_start_camera(true, -1);
}

// Advances the saved replay's simulation by one step and checks that each car is exactly where the
// kept frame has it. The first difference drops the simulation for the rest of this replay.
void Race::step_behind() {
    if (!demo.recorded_) return;
    demo.recorded_->step();
    const std::span<const race::CarState> cars = demo.recorded_->session().cars();
    if (!cars.empty() && frame_index < frames.size()) {
        const std::vector<race::CarState>& frame = frames[frame_index];
        const std::size_t n = std::min(cars.size(), frame.size());
        for (std::size_t i = 0; i < n; ++i) {
            bool same = true;
            for (std::size_t k = 0; k < 3; ++k) same = same && same_bits(cars[i].position[k], frame[i].position[k]);
            if (!same) {
                torv::log_message(LogLevel::Warn,
                                  "Drive: the saved replay's recording leaves its states at step %zu (car %zu): heard from the states",
                                  frame_index + 1, i);
                demo.recorded_.reset();
                // Has to leave at once: `cars` views the session that the reset has just dropped.
                return;
            }
        }
    }
    // Reached on the last frame only if no step differed, since a mismatch returns above.
    if (frame_index + 1 == frames.size())
        torv::log_message(LogLevel::Info, "Drive: the saved replay's recording ran its %zu steps beside it", frames.size());
}

// Reads the licence event's recorded run once and keeps the answer, failures included. The pointer
// refers to the race's own record and holds until that record is replaced or cleared.
const RecordedRun* Race::recorded_run() {
    if (license.page_record_read_) return license.page_record_ ? &*license.page_record_ : nullptr;
    // Set before the attempt, so a missing or broken file is not read again on each call.
    license.page_record_read_ = true;
    // A run a test placed before the first call stands.
    if (license.page_record_) return &*license.page_record_;
    if (!license_sequence(setup.sequence) || setup.event.empty() || !app.vfs() || !disc) return nullptr;
    try {
        const std::optional<std::vector<std::uint8_t>> bytes = app.vfs()->read(replay::forelap::run_path(setup.event));
        // A missing file is normal and stays silent; a file that does not parse is thrown below
        // and logged as a warning.
        if (!bytes) return nullptr;
        const sim::Program program = world->recorded_program(*disc);
        std::string error;
        const std::optional<replay::forelap::Run> run =
            replay::forelap::Run::parse(*bytes, replay::forelap::delta_bases(program), &error);
        if (!run) throw torv::FormatError(error);
        // The first entry and the first recorder's pads are used. If either list is empty, the
        // result is null without a message.
        if (!run->entries.empty() && !run->recorders.empty()) {
            RecordedRun loaded;
            loaded.entry = entry_bytes(run->entries.front());
            for (const replay::PadRecord& pad : run->recorders.front().pads) {
                // The reverse of pad_record: each pad becomes 32 raw bytes, which page_run_step
                // turns back into a record.
                std::array<std::uint8_t, 32> record{};
                std::memcpy(record.data(), &pad, record.size());
                loaded.pads.push_back(record);
            }
            license.page_record_ = std::move(loaded);
        }
    } catch (const std::exception& e) {
        torv::log_message(LogLevel::Warn, "Drive: the recorded run of %s: %s", setup.event.c_str(), e.what());
        license.page_record_.reset();
    }
    return license.page_record_ ? &*license.page_record_ : nullptr;
}

// Returns one slot per world entry with just the first filled, so the other cars keep their setup.
// It reads the stored record without loading it, so recorded_run has to come first for the
// recorded choices to count.
std::vector<std::optional<WorldEntry>> Race::recorded_entry() const {
    std::vector<std::optional<WorldEntry>> overrides(world->setup.entries.size());
    if (overrides.empty()) return overrides;
    const std::vector<std::uint8_t> none;
    const std::vector<std::uint8_t>& entry = license.page_record_ ? license.page_record_->entry : none;
    // Reads past the end as 0, so a missing or short record still gives defined choices.
    const auto byte = [&](std::size_t at) -> std::uint8_t { return at < entry.size() ? entry[at] : 0; };
    WorldEntry car = world->setup.entries[0];
    const std::uint8_t gearbox = byte(kRunGearboxAt);
    // A gearbox byte of 1 gives first = 0 and value = 1; a byte of 0 gives first = 1 and value =
    // 0.
    car.choice.first = gearbox == 1 ? 0 : 1;
    car.choice.value = gearbox;
    car.choice.bytes[0] = byte(kRunStabilityAt) != 0 ? 1 : 0;
    car.choice.bytes[1] = byte(kRunTractionAt) != 0 ? 1 : 0;
    overrides[0] = std::move(car);
    return overrides;
}

// Without a demonstration nothing is touched, so entry overrides set for another purpose survive
// the call.
void Race::end_demo() {
    if (!demo.run_) return;
    demo.run_.reset();
    world->set_entry_overrides({});
}

// Drops the old demonstration first, then tries the name's labels for the disc's region in order
// and enters the first that loads. Failures are logged and answered with false, not thrown.
bool Race::begin_demo(App& from, const std::string& name) {
    // 1.
    demo.run_.reset();
    // 2.
    Disc* const d = from.disc();
    if (!d) return false;
    try {
        // 3.
        const sim::Program program = world->recorded_program(*d);
        std::string error;
        std::optional<sim::ai::DemoRun> found;
        for (const std::string& label : db::race_labels(name, d->disc_info.region)) {
            found = sim::ai::DemoRun::load(*d, program, label, &error);
            if (found) break;
        }
        // 4.
        if (!found) {
            torv::log_message(LogLevel::Warn, "Demonstration %s: %s", name.c_str(), error.c_str());
            return false;
        }
        demo.run_ = std::move(found);
    } catch (const std::exception& e) {
        torv::log_message(LogLevel::Warn, "Demonstration %s: %s", name.c_str(), e.what());
        demo.run_.reset();
        return false;
    }
    // 5.
    enter_demo(false);
    return true;
}

// Fits the world to the recording and starts it. Overrides, driver choice and counters are all set
// before begin_run, and the view is set up after it.
void Race::enter_demo(bool autodrive) {
    if (!demo.run_) return;
    // 1.
    const std::vector<sim::Entry> entries = demo.run_->entries();
    std::vector<std::optional<WorldEntry>> overrides(world->setup.entries.size());
    for (std::size_t i = 0; i < overrides.size() && i < entries.size(); ++i) {
        // Starts from the setup's own entry, so whatever the recording does not carry is kept.
        // World entries beyond the recording's list get no override.
        WorldEntry car = world->setup.entries[i];
        const sim::Entry& e = entries[i];
        car.equipment = e.equipment;
        car.has_equipment = true;
        car.choice.first = e.pedal_choice ? 1 : 0;
        car.choice.value = e.pedal_style;
        for (std::size_t k = 0; k < 3; ++k) car.choice.bytes[k] = e.aid_flags[k] ? 1 : 0;
        // Slots 0 to 2 hold the aids reduced to 0 or 1; slot 3 takes the setup byte unchanged.
        car.choice.bytes[3] = e.setup_byte;
        if (e.condition) car.condition = entry_condition(*e.condition);
        overrides[i] = std::move(car);
    }
    // 2.
    world->computer_drives_player = autodrive;
    world->set_entry_overrides(std::move(overrides));
    // 3.
    demo.step_ = 0;
    demo.end_logged_ = false;
    demo.autodrive_ = autodrive;
    begin_run(false, true);
    // 4.
    begin_replay_view();
    director.focus_car_ = 0;
    // 6.
    const std::size_t steps = recorded_steps(demo.run_->pads().size(), demo.run_->rate());
    // A demonstration with neither recorders nor entries is logged with a time of 0 ms.
    const bool has_recording =
        !demo.run_->demonstration().recorders.empty() || !demo.run_->demonstration().entries.empty();
    const int ms = has_recording ? demo.run_->demonstration().run_ms : 0;
    const int wear = world->session && (world->session->wear_on || world->fuel_on) ? 1 : 0;
    torv::log_message(LogLevel::Info,
                      "Drive: the demonstration %s: %zu steps recorded (%d ms); wear %d, fuel %.1f of %.1f l, race %s",
                      demo.run_->name().c_str(), steps, ms, wear, static_cast<double>(world->fuel(0)),
                      static_cast<double>(world->tank(0)), setup.event.c_str());
}

void Race::demo_commands(std::uint64_t mail) {
    std::array<std::uint8_t, 6> command{};
    // Byte 0 is the lowest, and the top 16 bits of the mail are ignored. Mail 0x030400000000 gives
    // command[4] = 4 and command[5] = 3, which sets pace 4.
    for (std::size_t k = 0; k < command.size(); ++k) command[k] = static_cast<std::uint8_t>(mail >> (8 * k));
    demo_commands(command);
}

// One command can do two things: byte 4 selects pace, push or a pit request with byte 5 as its
// value, and bytes 0 to 3 carry a separate pit choice.
void Race::demo_commands(const std::array<std::uint8_t, 6>& command) {
    const auto send = [&](std::int32_t level, std::int32_t push) {
        if (world->bvex_commands.empty()) world->bvex_commands.resize(1);
        // The stored level counts from 1 while the field's counts from 0, so pace 4 is passed on
        // as 3.
        world->bvex_commands[0] = {level, static_cast<std::uint8_t>(push)};
        if (world->field) world->field->command(0, {level - 1, push});
    };
    // Both lists must hold a car, because the pit calls below address index 0.
    const bool pits = world->pit_stops && !world->cars.empty() && !world->pit_stops->cars.empty();
    switch (command[4]) {
    case 4:
        // Values above 4 are capped, so the pace runs from 1 to 5: 0 gives 1 and 9 gives 5. The
        // current push is sent along so that a new pace does not reset it.
        bvex_recorder.pace_ = std::min<std::int32_t>(command[5], 4) + 1;
        send(bvex_recorder.pace_, bvex_recorder.push_ > 0 ? 1 : 0);
        break;
    case 5:
        bvex_recorder.push_ = command[5] != 0 ? 1 : 0;
        send(bvex_recorder.pace_, bvex_recorder.push_);
        break;
    case 6:
        if (pits) world->pit_stops->request(0, command[5] != 0);
        break;
    default:
        break;
    }
    if (!pits) return;
    // Packs the choice with the kind in the low byte: the bytes 1, 2, 3, 1 become 0x01030201. Any
    // non-zero fourth byte sets bit 24. Kind 2 carries no values and posts a fixed word.
    if (command[0] == 1)
        world->pit_stops->post_choice(0, 1u | (static_cast<std::uint32_t>(command[1]) << 8) |
                                             (static_cast<std::uint32_t>(command[2]) << 16) |
                                             (command[3] != 0 ? 1u << 24 : 0u));
    else if (command[0] == 2)
        world->pit_stops->post_choice(0, 0xFFFF02u);
}

} // namespace kelv
