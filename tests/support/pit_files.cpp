/*
 * Builds pit and licence scene files in memory, from motion objects up to the finished bytes. The
 * object builders fill clips, sequences and a program; the motion builders add name records that
 * tie each row name to a sequence number and turn the result into Mot1 bytes. pit_file then lays
 * those bytes out behind a header of offsets. Licence scenes use the same layout, with the staff
 * in the crew's place.
 */
#include "tests/support/pit_files.h"

#include "engine/base/bytes.h"
#include "tests/support/mdls_builder.h"

#include <cstring>
#include <initializer_list>

namespace kelv::test {

namespace {

void put_u32(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint32_t value) {
    torv::put_le32_at(bytes, at, value);
}

// Pads with zeros to a multiple of 16 and returns where the part starts. After the 20-byte header
// the first part lands at 32, and if it is 100 bytes long the next lands at 144. Returning 0 for
// an empty part is unambiguous only because the header is already in place, so no real part can
// start there.
std::uint32_t append(std::vector<std::uint8_t>& bytes, const std::vector<std::uint8_t>& part) {
    if (part.empty()) return 0;
    bytes.resize((bytes.size() + 15) / 16 * 16);
    const auto at = static_cast<std::uint32_t>(bytes.size());
    bytes.insert(bytes.end(), part.begin(), part.end());
    return at;
}

} // namespace

PitFile pit_file(const PitFileParts& parts) {
    PitFile file;
    // The header's space is taken first, and its offsets are written once the parts are placed.
    // The first word stays zero.
    file.bytes.assign(20, 0);
    file.crew = append(file.bytes, parts.crew);
    file.cameras = append(file.bytes, parts.cameras);
    file.set = append(file.bytes, parts.set);
    file.shadow = append(file.bytes, parts.shadow);
    put_u32(file.bytes, 4, file.crew);
    put_u32(file.bytes, 8, file.cameras);
    put_u32(file.bytes, 12, file.set);
    put_u32(file.bytes, 16, file.shadow);
    return file;
}

// A name's position is also its sequence number in pit_crew_object, so the order here and the fuel
// man's index 4 there must change together.
const std::vector<std::string>& pit_crew_rows() {
    static const std::vector<std::string> rows{"tiremanLF_1seq", "tiremanRF_1seq", "tiremanLR_1seq",
                                               "tiremanRR_1seq", "fuelman_1seq", "lollipopman_1seq"};
    return rows;
}

Mot1Object pit_crew_object(float tire_z, float accel) {
    Mot1Object object;
    Mot1Clip clip;
    clip.name = "work";
    clip.end = 10.0f;
    // The events go in before the clip is copied into the object; later changes to `clip` would
    // not reach it.
    for (const char* name : {"wheel_gun", "wheel_nut", "tire_sound2", "jack_up"})
        clip.events.push_back({name, {{0.05f, 1.0f}}});
    object.clips = {clip};
    struct Step {
        float start, duration;
        std::int32_t stage;
        const char* name;
    };
    // Every entry plays clip 0, the object's only clip. The length is passed separately and not
    // worked out from the steps.
    const auto row = [](float length, std::initializer_list<Step> steps) {
        Mot1Sequence sequence;
        sequence.length = length;
        for (const Step& s : steps) {
            Mot1Entry entry;
            entry.clips = {0};
            entry.start = s.start;
            entry.duration = s.duration;
            entry.stage = s.stage;
            entry.name = s.name;
            sequence.entries.push_back(entry);
        }
        return sequence;
    };
    // Each step starts where the one before ends, and the last, 7 + 1, meets the length of 8.
    // "fix" and "tire_end" share stage 2, so the stage alone does not tell them apart.
    const Mot1Sequence crew = row(8.0f, {{0, 1, 0, "walk"}, {1, 1, 1, "release"}, {2, 2, 2, "fix"},
                                         {4, 1, 2, "tire_end"}, {5, 2, 3, "back"}, {7, 1, 4, "wave"}});
    object.sequences.assign(6, crew);
    object.sequences[4] = row(4.0f, {{0, 1, 0, "walk"}, {1, 2, 1, "refuel"}, {3, 1, 2, "back"}});
    Mot1Program p;
    // The push and pop keep the tire's offset from carrying over to whatever the program places
    // next.
    p.push().op(5, {mot1_constant(0), mot1_constant(0), mot1_constant(tire_z)}).node("tire1").pop();
    p.op(16, {mot1_constant(accel)}, "cable_accel_x");
    p.op(16, {mot1_constant(-accel)}, "cable_accel_z");
    object.program = p.end();
    return object;
}

std::vector<std::uint8_t> pit_crew_motions(const Mot1Object& object, int rows) {
    std::vector<Mot1NameRecord> names;
    // Leaving a man out drops only his name; the object still holds all its sequences. With `rows`
    // 4 the four tire men are named and the fuel and lollipop men are not.
    for (int i = 0; i < rows && i < 6; ++i) names.push_back({pit_crew_rows()[std::size_t(i)], 0, 0, std::int16_t(i)});
    return mot1_file({object}, names).bytes;
}

std::vector<std::uint8_t> pit_camera_motions(const std::vector<std::uint16_t>& variants) {
    Mot1Object object;
    // Four clips exist, so `variants` can use the numbers 0 to 3; nothing here checks them.
    for (const char* name : {"a", "b", "c", "d"}) {
        Mot1Clip clip;
        clip.name = name;
        clip.end = 100.0f;
        object.clips.push_back(clip);
    }
    Mot1Sequence row;
    row.length = 60.0f;
    float start = 0.0f;
    // Six entries of 10 seconds starting at 0, 10 and so on to 50 fill the row's 60.
    for (std::int32_t stage : {4, 8, 12, 14, 16, 20}) {
        Mot1Entry entry;
        entry.clips = variants;
        entry.start = start;
        entry.duration = 10.0f;
        entry.stage = stage;
        row.entries.push_back(entry);
        start += 10.0f;
    }
    object.sequences = {row};
    Mot1Program p;
    p.op(10, {mot1_constant(45.0f)});
    std::vector<Mot1Value> nine;
    // Three triples: the eye (0, 1, 5), the point looked at (0, 0.5, 0) and up (0, 1, 0). All are
    // constants, so every variant shows the same view.
    for (float v : {0.0f, 1.0f, 5.0f, 0.0f, 0.5f, 0.0f, 0.0f, 1.0f, 0.0f}) nine.push_back(mot1_constant(v));
    p.op(11, nine);
    object.program = p.end();
    return mot1_file({object}, {{"pitcam_tire_unknown_seq", 0, 0, 0}}).bytes;
}

std::vector<std::uint8_t> sample_pit_file() {
    return pit_file({pit_crew_motions(pit_crew_object()), {}, MdlsSet().finish(), {}}).bytes;
}

// Rows run by outcome, then by man: number = outcome * 3 + man, so success (1) for man 2 is row 5.
const std::vector<std::string>& license_staff_rows() {
    static const std::vector<std::string> rows{
        "license_stand_master",   "license_stand_staff_1",   "license_stand_staff_2",
        "license_success_master", "license_success_staff_1", "license_success_staff_2",
        "license_failed_master",  "license_failed_staff_1",  "license_failed_staff_2"};
    return rows;
}

std::vector<std::uint8_t> license_staff_motions(const std::string& left_out) {
    Mot1Object object;
    Mot1Clip clip;
    clip.name = "staff";
    clip.end = 10.0f;
    object.clips = {clip};
    Mot1Sequence row;
    row.length = 3.0f;
    Mot1Entry walk;
    walk.clips = {0};
    walk.start = 0.0f;
    walk.duration = 1.0f;
    walk.name = "walk";
    // Copied from `walk` to keep its clip; only the times and the name differ.
    Mot1Entry loop = walk;
    loop.start = 1.0f;
    loop.duration = 2.0f;
    loop.name = "loop";
    row.entries = {walk, loop};
    object.sequences.assign(9, row);
    Mot1Program p;
    p.push().node("body").pop();
    p.push().op(5, {mot1_constant(0), mot1_constant(1), mot1_constant(0)}).node("gun").pop();
    object.program = p.end();
    std::vector<Mot1NameRecord> names;
    // Skipping a name does not renumber the rest: without row 4, row 5 is still recorded as 5.
    for (std::size_t i = 0; i < 9; ++i)
        if (license_staff_rows()[i] != left_out) names.push_back({license_staff_rows()[i], 0, 0, std::int16_t(i)});
    return mot1_file({object}, names).bytes;
}

std::vector<std::uint8_t> license_camera_motions(bool reversed) {
    Mot1Object object;
    for (int k = 0; k < 3; ++k) {
        Mot1Clip clip;
        clip.name = "cam" + std::to_string(k);
        clip.end = 100.0f;
        // The channel holds one height throughout, so the eye stays still during a row and its
        // height tells which row is playing: 2, 3 or 4.
        const float h = 2.0f + static_cast<float>(k);
        clip.channels = {{0.0f, h, {{h, h, 100.0f, h}}}};
        object.clips.push_back(clip);
        Mot1Sequence row;
        row.length = 2.0f;
        Mot1Entry entry;
        entry.clips = {std::uint16_t(k)};
        entry.duration = 2.0f;
        row.entries = {entry};
        object.sequences.push_back(row);
    }
    Mot1Program p;
    p.op(10, {mot1_constant(40.0f)});
    p.op(11, {mot1_constant(0), mot1_channel(0), mot1_constant(5), mot1_constant(0), mot1_constant(1),
              mot1_constant(0), mot1_constant(0), mot1_constant(1), mot1_constant(0)});
    object.program = p.end();
    std::vector<Mot1NameRecord> names;
    // `reversed` swaps which row a name leads to, not the rows themselves: "license_cam01_seq"
    // then plays row 2 with the eye at height 4, and the second camera is unchanged.
    for (int k = 0; k < 3; ++k)
        names.push_back({"license_cam0" + std::to_string(k + 1) + "_seq", 0, 0, std::int16_t(reversed ? 2 - k : k)});
    return mot1_file({object}, names).bytes;
}

std::vector<std::uint8_t> sample_license_file() {
    return pit_file({license_staff_motions(), license_camera_motions(), MdlsSet().finish(), {}}).bytes;
}

} // namespace kelv::test
