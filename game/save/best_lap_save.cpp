#include "game/save/best_lap_save.h"

#include "engine/base/bytes.h"
#include "engine/base/file.h"
#include "engine/base/log.h"
#include "game/save/save_folder.h"
#include "game/save/save_icons.h"

#include <algorithm>
#include <filesystem>

namespace kelv::save {
namespace {

constexpr std::size_t kRecord = 232;
constexpr std::size_t kText = 63;
constexpr int kNameTries = 64;

void put_text(std::vector<std::uint8_t>& b, std::size_t at, const std::string& text) {
    const std::size_t n = std::min(text.size(), kText);
    std::copy_n(text.begin(), n, b.begin() + static_cast<std::ptrdiff_t>(at));
}

bool plain_best_lap_name(const std::string& name) { return is_plain_name(name) && is_best_lap_folder(name); }

std::string drawn_name(const std::string& prefix) {
    const std::uint32_t a = chance();
    const std::uint32_t b = chance();
    const std::uint64_t id = std::uint64_t{b} ^ (std::uint64_t{a} << 10);
    return prefix + "B" + folder_letters(id);
}

// The icon files: their failures never change the writer's result.
void write_icons(const std::string& folder, const DiscReader& reader, const std::string& icon_path,
                 const std::string& title) {
    if (!reader) return;
    try {
        if (const auto icon = reader(icon_path)) write_file(folder + "/icon0.ico", *icon);
        if (const auto templ = reader("icon/icon.sys")) {
            const std::vector<std::uint8_t> first = full_width_title("PISTARO 4");
            const std::vector<std::uint8_t> second = full_width_title(title);
            if (const auto sys = icon_sys_from_template(*templ, first, second, 964))
                write_file(folder + "/icon.sys", *sys);
        }
    } catch (const std::exception& e) {
        torv::log_message(torv::LogLevel::Warn, "No icon files in %s: %s", folder.c_str(), e.what());
    }
}

} // namespace

std::vector<std::uint8_t> encode_particulars(const ReplayParticulars& p, std::uint32_t salt,
                                             const ScramblerValues& values) {
    std::vector<std::uint8_t> record(kRecord, 0);
    torv::put_le64_at(record, 0, p.car_id);
    torv::put_le64_at(record, 8, p.course_id);
    put_text(record, 16, p.name);
    put_text(record, 80, p.course);
    put_text(record, 144, p.car_name);
    torv::put_le32_at(record, 208, static_cast<std::uint32_t>(std::clamp<std::int64_t>(p.time_ms, 0, 0xFFFFFFFFll)));
    record[216] = static_cast<std::uint8_t>(p.mode_index);
    record[217] = static_cast<std::uint8_t>(p.mode_number);
    torv::put_le32_at(record, 224, p.zero != 0 ? 1 : 0);
    torv::put_le32_at(record, 228, p.license ? 1 : 0);
    return scramble(record, 0, salt, 4, values);
}

Result write_best_lap(const std::string& card, const std::string& prefix, const DiscReader& reader,
                      std::span<const std::uint8_t> data, const ReplayParticulars& particulars,
                      const std::string& icon_path, const std::string& title, const std::string& previous,
                      std::string* written, const ScramblerValues& values) {
    if (card.empty()) return Result::NO_CARD;
    if (data.empty()) return Result::INVALID_FILE;
    if (plain_best_lap_name(previous)) {
        std::error_code ec;
        std::filesystem::remove_all(std::filesystem::path(card) / previous, ec);
    }
    std::string name;
    for (int tries = 0; tries < kNameTries; ++tries) {
        if (!name.empty() && !torv::host_path_exists(card + "/" + name)) break;
        name = drawn_name(prefix);
    }
    const std::string folder = card + "/" + name;
    if (!torv::host_is_directory(folder) && !torv::host_make_dir(folder)) return Result::DEVICE_ERROR;
    if (!torv::write_host_file(folder + "/" + name, scramble(data, 0, chance(), kReplayFile, values)))
        return Result::DEVICE_ERROR;
    if (!torv::write_host_file(folder + "/thumbnail", encode_particulars(particulars, chance(), values)))
        return Result::DEVICE_ERROR;
    write_icons(folder, reader, icon_path, title);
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
