// The save folders' readers of outside bytes over the same input: the icon picture (4,096
// opaque pixels or none), the icon.sys title (never empty, only the characters it decodes),
// the photo info record (a record encodes and decodes to itself, texts cut to their fields)
// and the card folder key of the input's first bytes as a name.

#include "game/save/photo_info.h"
#include "game/save/save_folder.h"
#include "game/save/save_icons.h"
#include "fuzz/support/fuzz_input.h"

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto bytes = kelv::fuzz::bytes(data, size);
    if (const auto picture = kelv::save::icon_picture(bytes)) {
        if (picture->size() != 4096) std::abort();
        for (const std::uint32_t p : *picture)
            if (p >> 24 != 0xFF) std::abort();
    }
    const std::string title = kelv::save::read_icon_title(bytes);
    if (title.empty() || title.size() > 34) std::abort();
    for (const char c : title)
        if (!std::isalnum(static_cast<unsigned char>(c)) && std::string(" .:'-").find(c) == std::string::npos) std::abort();

    const auto info = kelv::save::PhotoInfo::decode(bytes);
    if (info.has_value() != (size >= kelv::save::PhotoInfo::kBytes)) std::abort();
    if (info) {
        if (info->title.size() > 64 || info->course_label.size() > 64 || info->car_name.size() > 72) std::abort();
        const auto record = info->encode();
        if (record.size() != kelv::save::PhotoInfo::kBytes) std::abort();
        const auto again = kelv::save::PhotoInfo::decode(record);
        if (!again || again->car_code != info->car_code || again->course_code != info->course_code ||
            again->title != info->title.substr(0, 63) || again->car_name != info->car_name.substr(0, 71) ||
            again->portrait != info->portrait || again->picture_flag != info->picture_flag)
            std::abort();
    }

    const std::size_t prefix_size = size > 0 ? data[0] % 16 : 0;
    const std::string name(reinterpret_cast<const char*>(data), std::min<std::size_t>(size, prefix_size + 8));
    // A prefix the name begins with, or one it may not (a zero kind byte).
    const std::string prefix = size > 0 && (data[0] & 0x80) ? std::string("BESLES-55555").substr(0, prefix_size)
                                                            : name.substr(0, std::min(prefix_size, name.size()));
    if (const auto key = kelv::save::folder_entry(name, prefix)) {
        if (name.size() != prefix.size() + 8) std::abort();
        const auto id = kelv::save::folder_id(name.substr(prefix.size() + 1));
        if (!id || (*key & ((std::uint64_t{1} << 56) - 1)) != *id) std::abort();
        if (kelv::save::folder_letters(*id) != name.substr(prefix.size() + 1)) std::abort();
    }
    return 0;
}
