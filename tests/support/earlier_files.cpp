/*
 * Lays out saves as byte images or text for the transfer tests to read. The binary ones start as
 * zero-filled buffers sized up front, with little-endian fields written at fixed offsets, so bytes
 * not named here stay zero. The text save passes its comment through token, which keeps it on one
 * line.
 */
#include "tests/support/earlier_files.h"

#include "engine/base/bytes.h"
#include "game/save/edition_codes.h"

#include <algorithm>
#include <cctype>
#include <cstring>

namespace kelv::test {
namespace {

using Bytes = std::vector<std::uint8_t>;

// A token of the text save: bytes other than letters and digits as "%" and two hex digits.
std::string token(const std::string& text) {
    static const char* const kHex = "0123456789ABCDEF";
    std::string out;
    for (const char c : text) {
        // The unsigned value keeps isalnum defined and the table index in range for bytes above
        // 127. A space becomes "%20" and a "%" itself "%25".
        const auto u = static_cast<unsigned char>(c);
        if (std::isalnum(u)) out += c;
        else out += {'%', kHex[u >> 4], kHex[u & 15]};
    }
    return out;
}

} // namespace

bool set_made_up_earlier_folders() {
    using save::EarlierFolder;
    // Stops at the first refused name, so the ones after it are not set.
    return save::set_earlier_folder(EarlierFolder::vx3_us, kVx3Us) &&
           save::set_earlier_folder(EarlierFolder::vx3_europe, kVx3Europe) &&
           save::set_earlier_folder(EarlierFolder::vx3_japan, kVx3Japan) &&
           save::set_earlier_folder(EarlierFolder::forelap_japan, kForelapJapan) &&
           save::set_earlier_folder(EarlierFolder::forelap_europe, kForelapEurope) &&
           save::set_earlier_folder(EarlierFolder::forelap_korea, kForelapKorea);
}

std::vector<std::uint8_t> Vx3File::bytes() const {
    // The defaults need 516 * 2 + 68 * 3 + 5808 = 7044 bytes; 5808 is the 368 bytes before the
    // tables plus 16 records of 340.
    Bytes b(needed() + extra, 0);
    torv::put_le32_at(b, 0, 64);
    torv::put_le16_at(b, 8, static_cast<std::uint16_t>(region));
    torv::put_le16_at(b, 10, 7);
    // Stored with its bits inverted, as are the counts, name and licences: 5000 (0x1388) begins
    // with bytes 77 EC.
    torv::put_le64_at(b, 80, static_cast<std::uint64_t>(~credits));
    torv::put_le32_at(b, 112, static_cast<std::uint32_t>(~count_a));
    torv::put_le32_at(b, 116, static_cast<std::uint32_t>(~count_b));
    for (std::size_t i = 0; i < 16; ++i) b[176 + i] = i < name.size() ? static_cast<std::uint8_t>(~name[i]) : 0xFF;
    // The records follow both tables, so with the default counts licence 0 lies at 1604 and
    // licence 15 at 6704. `licenses` must hold 16 values.
    for (std::size_t i = 0; i < 16; ++i)
        b[368 + 516 * count_a + 68 * count_b + 340 * i] = static_cast<std::uint8_t>(~licenses[i]);
    return b;
}

std::vector<std::uint8_t> forelap_file(std::size_t medals_at, const std::vector<std::int8_t>& medals,
                                       const std::string& name) {
    // 18400 bytes are 25 steps of 736, so `medals` may hold at most 25 values.
    Bytes b(medals_at + 18400, 0);
    torv::put_le32_at(b, 0, 0xFF60BAD0u);
    std::memcpy(b.data() + 32, name.data(), std::min<std::size_t>(name.size(), 16));
    for (std::size_t i = 0; i < medals.size(); ++i) b[medals_at + 736 * i] = static_cast<std::uint8_t>(medals[i]);
    return b;
}

std::string torv_save_text(std::int64_t credits, const std::string& comment) {
    std::string text = "TORV-VXMODE 1\ncredits " + std::to_string(credits) + "\n";
    if (!comment.empty()) text += "fcomment " + token(comment) + "\n";
    return text + "end\n";
}

} // namespace kelv::test
