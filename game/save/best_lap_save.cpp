/*
 * Packs a replay's particulars into a fixed 232-byte record, scrambles that into a thumbnail, and
 * stores a best lap as a folder on the card. Encoding and decoding use the same byte offsets, so a
 * field moved in one must move in the other. Decoding and renaming check the thumbnail's size,
 * unscramble it and pass the optional result to a helper that turns failure into nothing. The
 * best-lap writer saves the replay and thumbnail first, then the icons, and deletes the previous
 * folder last, so an earlier failure leaves the old lap in place.
 */
#include "game/save/best_lap_save.h"

#include "engine/base/bytes.h"
#include "engine/base/file.h"
#include "engine/base/log.h"
#include "game/save/edition_codes.h"
#include "game/save/save_folder.h"
#include "game/save/save_icons.h"

#include <algorithm>
#include <filesystem>

namespace kelv::save {
namespace {

// The last field is the 32-bit word at 228, so 228 + 4 = 232 bytes is the least the reads below
// need.
constexpr std::size_t kRecord = 232;
// The text fields start at 16, 80 and 144 and take 64 bytes each; stopping at 63 leaves the last
// byte of each field zero as its end mark.
constexpr std::size_t kText = 63;
constexpr int kNameTries = 64;
constexpr std::size_t kThumbnail = 256;
constexpr std::size_t kNameAt = 16;
// Any fixed odd word: the salt is stored in the file.
constexpr std::uint32_t kRenameSalt = 0x9E3779B1u;

// Writes no end mark and clears nothing: the field must already be zero, and the buffer must reach
// past the copied bytes.
void put_text(std::vector<std::uint8_t>& b, std::size_t at, const std::string& text) {
    const std::size_t n = std::min(text.size(), kText);
    std::copy_n(text.begin(), n, b.begin() + static_cast<std::ptrdiff_t>(at));
}

// The search stays inside the 63 bytes, so a field without a zero byte gives 63 characters and
// does not run into the next field.
std::string record_text(std::span<const std::uint8_t> record, std::size_t at) {
    const auto field = record.subspan(at, kText);
    const auto end = std::find(field.begin(), field.end(), std::uint8_t{0});
    return std::string(field.begin(), end);
}

// An empty optional (a failed unscramble) and a short record both give nothing, so callers can
// pass the unscrambler's answer straight in.
std::optional<ReplayParticulars> particulars_of(const std::optional<std::vector<std::uint8_t>>& record) {
    if (!record || record->size() < kRecord) return std::nullopt;
    const torv::ByteView view(*record);
    ReplayParticulars p;
    p.car_id = view.u64(0);
    p.course_id = view.u64(8);
    p.name = record_text(*record, kNameAt);
    p.course = record_text(*record, 80);
    p.car_name = record_text(*record, 144);
    p.time_ms = view.u32(208);
    // The byte is read unsigned: an index of -1 was stored as 255 and comes back as 0, while 18 is
    // kept. The result can therefore index kReplayModes without a further check.
    const std::uint8_t mode = view.u8(216);
    p.mode_index = mode < kReplayModes.size() ? mode : 0;
    p.mode_number = view.i8(217);
    p.zero = view.u32(224) != 0 ? 1 : 0;
    p.license = view.u32(228) != 0;
    return p;
}

std::optional<std::vector<std::uint8_t>> renamed(std::optional<std::vector<std::uint8_t>> data,
                                                 const std::string& name, const ScramblerValues& values) {
    if (!data || data->size() < kRecord) return std::nullopt;
    // All 64 bytes are cleared before the new name goes in. Otherwise "XY" written over "ABCDEF"
    // would read back as "XYCDEF".
    std::fill_n(data->begin() + kNameAt, kText + 1, std::uint8_t{0});
    put_text(*data, kNameAt, name);
    // Taken after the name is in place, so the salt depends on the new name too and no random word
    // is drawn. The product wraps at 32 bits and is formed before the exclusive or.
    const std::uint32_t salt = static_cast<std::uint32_t>(data->size()) * kRenameSalt ^ crc32(*data);
    return scramble(*data, 0, salt, 4, values);
}

// Guards a recursive delete: the name gets joined to the card path, so it must pass both tests
// before anything is removed.
bool plain_best_lap_name(const std::string& name) { return is_plain_name(name) && is_best_lap_folder(name); }

std::string drawn_name(const std::string& prefix) {
    const std::uint32_t a = chance();
    const std::uint32_t b = chance();
    // The id has 42 bits: the low ten come from b alone, the top ten from a alone, and the rest
    // mix both. For a = 1 and b = 5 it is 5 ^ 1024 = 1029. Widening a before the shift keeps its
    // top ten bits.
    const std::uint64_t id = std::uint64_t{b} ^ (std::uint64_t{a} << 10);
    return prefix + "B" + folder_letters(id);
}

} // namespace

std::optional<std::vector<std::uint8_t>> titled_icon_sys(const DiscReader& reader, const std::string& title) {
    if (!reader) return std::nullopt;
    const auto templ = reader("icon/icon.sys");
    if (!templ) return std::nullopt;
    return icon_sys_from_template(*templ, full_width_title("PISTARO 4"), full_width_title(title), 964);
}

// One try block covers both files, so an exception while handling the icon also skips icon.sys.
// Nothing is reported to the caller, which lets a save succeed without icons.
void write_replay_icons(const std::string& folder, const DiscReader& reader, const std::string& icon_path,
                        const std::string& title, bool keep) {
    if (!reader) return;
    try {
        // Without `keep` the existence test is skipped and an existing file is written again.
        if (!keep || !torv::host_path_exists(folder + "/icon0.ico"))
            if (const auto icon = reader(icon_path)) write_file(folder + "/icon0.ico", *icon);
        if (!keep || !torv::host_path_exists(folder + "/icon.sys"))
            if (const auto sys = titled_icon_sys(reader, title)) write_file(folder + "/icon.sys", *sys);
    } catch (const std::exception& e) {
        torv::log_message(torv::LogLevel::Warn, "No icon files in %s: %s", folder.c_str(), e.what());
    }
}

std::vector<std::uint8_t> encode_particulars(const ReplayParticulars& p, std::uint32_t salt,
                                             const ScramblerValues& values) {
    // Starting from zeros supplies the end marks of the texts and fixed values for the unused
    // bytes 218 to 223.
    std::vector<std::uint8_t> record(kRecord, 0);
    torv::put_le64_at(record, 0, p.car_id);
    torv::put_le64_at(record, 8, p.course_id);
    put_text(record, 16, p.name);
    put_text(record, 80, p.course);
    put_text(record, 144, p.car_name);
    // Clamped rather than wrapped: -5 is stored as 0 and 5000000000 as 4294967295.
    torv::put_le32_at(record, 208, static_cast<std::uint32_t>(std::clamp<std::int64_t>(p.time_ms, 0, 0xFFFFFFFFll)));
    // Just the low byte of each number is kept. A mode number of -1 becomes 0xFF and reads back as
    // -1, but 200 would read back as -56.
    record[216] = static_cast<std::uint8_t>(p.mode_index);
    record[217] = static_cast<std::uint8_t>(p.mode_number);
    torv::put_le32_at(record, 224, p.zero != 0 ? 1 : 0);
    torv::put_le32_at(record, 228, p.license ? 1 : 0);
    return scramble(record, 0, salt, 4, values);
}

std::vector<std::uint8_t> encode_particulars(const ReplayParticulars& p, std::uint32_t salt) {
    return encode_particulars(p, salt, console_scrambler_values());
}

std::optional<ReplayParticulars> decode_particulars(std::span<const std::uint8_t> thumbnail,
                                                    const ScramblerValues& values) {
    if (thumbnail.size() != kThumbnail) return std::nullopt;
    return particulars_of(unscramble(thumbnail, 0, 4, values));
}

std::optional<ReplayParticulars> decode_particulars(std::span<const std::uint8_t> thumbnail) {
    if (thumbnail.size() != kThumbnail) return std::nullopt;
    return particulars_of(unscramble(thumbnail, 0, 4));
}

std::optional<std::vector<std::uint8_t>> rename_particulars(std::span<const std::uint8_t> thumbnail,
                                                            const std::string& name, const ScramblerValues& values) {
    if (thumbnail.size() != kThumbnail) return std::nullopt;
    return renamed(unscramble(thumbnail, 0, 4, values), name, values);
}

std::optional<std::vector<std::uint8_t>> rename_particulars(std::span<const std::uint8_t> thumbnail,
                                                            const std::string& name) {
    if (thumbnail.size() != kThumbnail) return std::nullopt;
    return renamed(unscramble(thumbnail, 0, 4), name, console_scrambler_values());
}

Result write_best_lap(const std::string& card, const std::string& prefix, const DiscReader& reader,
                      std::span<const std::uint8_t> data, const ReplayParticulars& particulars,
                      const std::string& icon_path, const std::string& title, const std::string& previous,
                      std::string* written, const ScramblerValues& values) {
    if (card.empty() || !valid_product_code(prefix)) return Result::NO_CARD;
    if (data.empty()) return Result::INVALID_FILE;
    std::string name;
    // The first pass has no name to test and draws one; each later pass stops at a name that is
    // free in the card or draws again. The limit of 64 draws keeps the loop finite.
    for (int tries = 0; tries < kNameTries; ++tries) {
        if (!name.empty() && !torv::host_path_exists(card + "/" + name)) break;
        name = drawn_name(prefix);
    }
    const std::string folder = card + "/" + name;
    // Remembered before the folder is created, so the cleanup below removes a folder made by this
    // call and not one that was already there.
    const bool made_here = !torv::host_is_directory(folder);
    if (made_here && !torv::host_make_dir(folder)) return Result::DEVICE_ERROR;
    // The replay and the thumbnail get separate salts. If the replay cannot be written, the
    // thumbnail is neither encoded nor attempted.
    const bool complete = torv::write_host_file(folder + "/" + name, scramble(data, 0, chance(), kReplayFile, values)) &&
                          torv::write_host_file(folder + "/thumbnail", encode_particulars(particulars, chance(), values));
    if (!complete) {
        // A half-written best lap is no best lap: take it away and keep the previous one.
        std::error_code ec;
        if (made_here) std::filesystem::remove_all(folder, ec);
        return Result::DEVICE_ERROR;
    }
    write_replay_icons(folder, reader, icon_path, title, false);
    // Reached once the new lap is stored. The comparison protects the folder just written, and a
    // failed removal still gives OK because the error code is dropped.
    if (previous != name && plain_best_lap_name(previous)) {
        std::error_code ec;
        std::filesystem::remove_all(std::filesystem::path(card) / previous, ec);
    }
    if (written) *written = name;
    return Result::OK;
}

Result write_best_lap(const std::string& card, const std::string& prefix, const DiscReader& reader,
                      std::span<const std::uint8_t> data, const ReplayParticulars& particulars,
                      const std::string& icon_path, const std::string& title, const std::string& previous,
                      std::string* written) {
    return write_best_lap(card, prefix, reader, data, particulars, icon_path, title, previous, written,
                          console_scrambler_values());
}

} // namespace kelv::save
