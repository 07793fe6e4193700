#pragma once

// A best-lap replay kept as a memory-card save folder of its own: the card prefix, "B" and
// seven letters of a random folder id, holding the scrambled replay in a file named like the
// folder, the replay's particulars as "thumbnail", and the disc's icon and "icon.sys".
//
// Threads: main thread (the random words come from one process-wide generator).

#include "game/save/save_result.h"
#include "game/save/scrambler.h"

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace kelv::save {

struct ReplayParticulars {
    std::uint64_t car_id = 0;
    std::uint64_t course_id = 0;
    std::string name;
    std::string course;
    std::string car_name;
    std::int64_t time_ms = 0;
    std::int32_t mode_index = 0;
    std::int32_t mode_number = -1;
    // The spectator flag of the record.
    std::uint8_t zero = 0;
    bool license = false;
};

using DiscReader = std::function<std::optional<std::vector<std::uint8_t>>(const std::string&)>;

// The race modes a particulars record's mode index names, from 0.
inline constexpr std::array<const char*, 19> kReplayModes = {
    "NOTHING", "ARCADE_SINGLE_RACE", "ARCADE_TIME_TRIAL", "VXMODE_LICENSE", "VXMODE_LICENSE_B", "VXMODE_LICENSE_A",
    "VXMODE_LICENSE_IB", "VXMODE_LICENSE_IA", "VXMODE_LICENSE_S", "VXMODE_LICENSE_COFFEE_BREAK",
    "VXMODE_LICENSE_MISSION", "VXMODE_FREE_RUN", "VXMODE_FREE_PRACTICE", "VXMODE_EVENT_RACE", "VXMODE_CHAMPIONSHIP",
    "VXMODE_MACHINE_TEST", "VXMODE_MACHINE_TEST_0_400", "VXMODE_MACHINE_TEST_0_1000",
    "VXMODE_MACHINE_TEST_MAX_SPEED"};

// The 232-byte particulars record (car and course ids, name, course and car name cut to 63
// bytes, time, mode index and number as low bytes, spectator and licence words), scrambled as
// a small info record with the salt: 256 bytes.
std::vector<std::uint8_t> encode_particulars(const ReplayParticulars& particulars, std::uint32_t salt,
                                             const ScramblerValues& values);
std::vector<std::uint8_t> encode_particulars(const ReplayParticulars& particulars, std::uint32_t salt);

// The particulars of a "thumbnail": nothing unless it is exactly 256 bytes that unscramble as a
// small info record. Texts stop at their first zero byte and at 63 bytes; a mode index above
// 18 reads as 0, the mode number is the signed low byte (0xFF gives -1).
std::optional<ReplayParticulars> decode_particulars(std::span<const std::uint8_t> thumbnail,
                                                    const ScramblerValues& values);
// Under any of the readers' sets.
std::optional<ReplayParticulars> decode_particulars(std::span<const std::uint8_t> thumbnail);

// The same "thumbnail" with another name (cut to 63 bytes): every other unscrambled byte kept,
// scrambled again under a salt made from the data; nothing when it does not decode.
std::optional<std::vector<std::uint8_t>> rename_particulars(std::span<const std::uint8_t> thumbnail,
                                                            const std::string& name, const ScramblerValues& values);
// Read under any of the readers' sets, written under the writers' set.
std::optional<std::vector<std::uint8_t>> rename_particulars(std::span<const std::uint8_t> thumbnail,
                                                            const std::string& name);

// The 964-byte "icon.sys" of a folder titled "PISTARO 4" and `title`, made from the disc's
// "icon/icon.sys"; nothing without a reader, that file or a usable template.
std::optional<std::vector<std::uint8_t>> titled_icon_sys(const DiscReader& reader, const std::string& title);

// "icon0.ico" (the disc's `icon_path`) and "icon.sys" (the disc's template with the title lines
// "PISTARO 4" and `title`, 964 bytes) in the folder, each only when the reader gives it; with
// `keep` an existing one stays. Failures are logged and dropped.
void write_replay_icons(const std::string& folder, const DiscReader& reader, const std::string& icon_path,
                        const std::string& title, bool keep);

// Writes a best lap into the card: draws a fresh folder name that is not in the card, writes
// the replay, "thumbnail", "icon0.ico" (the disc's `icon_path`) and "icon.sys" (the disc's
// template with the title lines "PISTARO 4" and `title`), and only then removes the best-lap
// folder `previous` (a best-lap folder name without separators; anything else removes
// nothing). The icon files are written only when the reader gives them and never change the
// result. `written` takes the new folder's name. An empty card or a prefix that is no product
// code gives NO_CARD, no replay bytes INVALID_FILE, both touching nothing; a folder or file
// that cannot be written DEVICE_ERROR, with the new folder taken away again and `previous`
// kept.
Result write_best_lap(const std::string& card, const std::string& prefix, const DiscReader& reader,
                      std::span<const std::uint8_t> data, const ReplayParticulars& particulars,
                      const std::string& icon_path, const std::string& title, const std::string& previous,
                      std::string* written, const ScramblerValues& values);
// The same with the writers' scrambler set.
Result write_best_lap(const std::string& card, const std::string& prefix, const DiscReader& reader,
                      std::span<const std::uint8_t> data, const ReplayParticulars& particulars,
                      const std::string& icon_path, const std::string& title, const std::string& previous,
                      std::string* written);

} // namespace kelv::save
