// The best-lap folder's readers of outside bytes: the disc's "icon.sys" template (the first
// byte gives the second title line's length, the text follows, the rest is the template) and
// the scrambler's small-record and film coding over the same bytes. A made "icon.sys" is 964
// bytes, keeps every template byte outside its fields and holds the cut title; the input
// scrambled as either shuffled kind comes back whole, and a particulars record made of the
// input's texts unscrambles to 232 bytes with its codes in place and decodes to them again.
// The input read as a "thumbnail" decodes or not without failing, and renaming one that
// decodes keeps every other member. The disc's "icon/icon.sys" given as the template makes the
// same titled file; a disc without it, or no disc, makes none.

#include "game/save/best_lap_save.h"
#include "game/save/save_folder.h"
#include "game/save/save_icons.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace {

const kelv::save::ScramblerValues& values() {
    static const kelv::save::ScramblerValues v = [] {
        kelv::save::ScramblerValues made;
        made.multiplier = 1103515245u;
        made.addend = 0x3039;
        for (std::size_t k = 0; k < 5; ++k)
            made.fractions[k] = {torv::ee::F(0x3F000000u + 0x10000u * k), torv::ee::F(0x3E800000u + 0x20000u * k)};
        return made;
    }();
    return v;
}

bool kept(std::size_t i) { return i < 6 || (i >= 8 && i < 192) || i >= 452; }

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    const std::size_t title_size = std::min<std::size_t>(data[0], size - 1);
    const std::string title(reinterpret_cast<const char*>(data + 1), title_size);
    const std::span<const std::uint8_t> templ(data + 1 + title_size, size - 1 - title_size);

    const std::vector<std::uint8_t> first = kelv::save::full_width_title("PISTARO 4");
    const std::vector<std::uint8_t> second = kelv::save::full_width_title(title);
    if (second.size() != 2 * title.size()) std::abort();
    const auto sys = kelv::save::icon_sys_from_template(templ, first, second, 964);
    if (templ.size() < 452) {
        if (sys) std::abort();
    } else {
        if (!sys || sys->size() != 964) std::abort();
        for (std::size_t i = 0; i < 964; ++i)
            if (kept(i) && (*sys)[i] != (i < templ.size() ? templ[i] : 0)) std::abort();
        std::vector<std::uint8_t> joined = first;
        joined.insert(joined.end(), second.begin(), second.end());
        joined.resize(std::min<std::size_t>(joined.size(), 66));
        if (!std::equal(joined.begin(), joined.end(), sys->begin() + 192)) std::abort();
        if ((*sys)[6] != (second.empty() ? 0 : first.size()) || (*sys)[7] != 0) std::abort();
    }
    const std::vector<std::uint8_t> disc_file(templ.begin(), templ.end());
    const kelv::save::DiscReader disc = [&](const std::string& path) -> std::optional<std::vector<std::uint8_t>> {
        if (path == "icon/icon.sys") return disc_file;
        return std::nullopt;
    };
    if (kelv::save::titled_icon_sys(disc, title) != sys) std::abort();
    const kelv::save::DiscReader bare = [](const std::string&) -> std::optional<std::vector<std::uint8_t>> {
        return std::nullopt;
    };
    if (kelv::save::titled_icon_sys(bare, title) || kelv::save::titled_icon_sys({}, title)) std::abort();

    const std::span<const std::uint8_t> bytes(data, size);
    for (const kelv::save::FileKind kind : {3u, 4u}) {
        (void)kelv::save::unscramble(bytes, 0, kind, values());
        const auto file = kelv::save::scramble(bytes, 0, static_cast<std::uint32_t>(size) * 2654435761u, kind, values());
        if (file.size() < size + 8 || file.size() % 64 != 0) std::abort();
        // Swap places that overlap the salt word are not undone; the made-up values keep the
        // check word's and salt word's places apart from 64 bytes on.
        const auto back = kelv::save::unscramble(file, 0, kind, values());
        if (!back || !std::equal(bytes.begin(), bytes.end(), back->begin())) std::abort();
    }

    kelv::save::ReplayParticulars p;
    p.name = title;
    p.course = std::string(templ.begin(), templ.begin() + static_cast<std::ptrdiff_t>(std::min<std::size_t>(templ.size(), 80)));
    p.time_ms = static_cast<std::int64_t>(size) - 100;
    p.mode_index = data[0];
    p.mode_number = -1;
    const auto thumbnail = kelv::save::encode_particulars(p, data[0], values());
    if (thumbnail.size() != 256) std::abort();
    const auto record = kelv::save::unscramble(thumbnail, 0, 4, values());
    if (!record || record->size() != 248) std::abort();
    if ((*record)[216] != data[0] || (*record)[217] != 0xFF) std::abort();
    const std::size_t name_size = std::min<std::size_t>(title.size(), 63);
    if (!std::equal(data + 1, data + 1 + name_size, record->begin() + 16)) std::abort();
    for (std::size_t i = 16 + name_size; i < 80; ++i)
        if ((*record)[i] != 0) std::abort();
    const std::string want_name = title.substr(0, std::min<std::size_t>(title.find('\0'), 63));
    const auto decoded = kelv::save::decode_particulars(thumbnail, values());
    if (!decoded || decoded->name != want_name || decoded->mode_number != -1 ||
        decoded->mode_index != (data[0] <= 18 ? data[0] : 0))
        std::abort();

    // The input as a thumbnail, its first 256 bytes, and the thumbnail made above.
    const std::span<const std::uint8_t> made(thumbnail);
    for (const std::span<const std::uint8_t> thumb : {bytes, bytes.first(std::min<std::size_t>(size, 256)), made}) {
        for (const bool own : {true, false}) {
            const auto p0 = own ? kelv::save::decode_particulars(thumb, values()) : kelv::save::decode_particulars(thumb);
            const auto renamed = own ? kelv::save::rename_particulars(thumb, title, values())
                                     : kelv::save::rename_particulars(thumb, title);
            if (p0.has_value() != renamed.has_value()) std::abort();
            if (!p0) continue;
            if (thumb.size() != 256 || p0->name.size() > 63 || p0->mode_index < 0 || p0->mode_index > 18) std::abort();
            const auto p1 = own ? kelv::save::decode_particulars(*renamed, values())
                                : kelv::save::decode_particulars(*renamed);
            if (!p1 || p1->name != want_name || p1->car_id != p0->car_id || p1->course_id != p0->course_id ||
                p1->course != p0->course || p1->car_name != p0->car_name || p1->time_ms != p0->time_ms ||
                p1->mode_index != p0->mode_index || p1->mode_number != p0->mode_number || p1->zero != p0->zero ||
                p1->license != p0->license)
                std::abort();
        }
    }
    return 0;
}
