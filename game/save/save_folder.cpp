/*
 * Builds and reads the names of save folders, draws the random words and encodes save titles as
 * two-byte Shift-JIS. One 64-letter alphabet serves both directions: the reverse table is computed
 * from it at compile time, so folder_letters and folder_id undo each other for ids below 2^42.
 * folder_entry builds on folder_id and packs the kind letter above the id. The two random sources
 * each keep their own generator, so drawing from one does not advance the other.
 */
#include "game/save/save_folder.h"

#include "engine/base/file.h"
#include "engine/saves/memory_card.h"
#include "game/disc/region_rule.h"
#include "game/save/mt19937.h"

#include <array>
#include <chrono>
#include <random>
#include <string_view>

namespace kelv::save {
namespace {

constexpr char kIdLetters[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz+-";
// 64 letters and the terminating zero: a six-bit value must index a letter without a range check.
static_assert(sizeof kIdLetters == 65);
constexpr std::size_t kIdLength = 7;

// The 6-bit value of each byte; -1 for bytes outside the alphabet.
constexpr std::array<int, 256> kIdValues = [] {
    std::array<int, 256> values{};
    values.fill(-1);
    // The cast matters where char is signed; a letter must not become a negative index.
    for (int i = 0; i < 64; ++i) values[static_cast<unsigned char>(kIdLetters[i])] = i;
    return values;
}();

std::uint32_t monotonic_low() {
    return static_cast<std::uint32_t>(std::chrono::steady_clock::now().time_since_epoch().count());
}

} // namespace

std::string card_prefix(const std::string& product) {
    // The size test comes first so the indexes are valid. "BESCES-1" stays as it is, while
    // "SCES-1" becomes "BASCES-1".
    if (product.size() >= 3 && product[0] == 'B' && (product[1] == 'A' || product[1] == 'E' || product[1] == 'I'))
        return product;
    return "BA" + product;
}

std::string card_code_or_default(const std::string& code, bool forelap) {
    return code.empty() ? default_save_code(forelap) : code;
}

std::string game_folder_name(const std::string& prefix) { return prefix + "GAMEDATA"; }

std::string folder_letters(std::uint64_t id) {
    std::string out;
    // Id 65 is 1 + 1 * 64, so the first two letters are "1" and the text is "1100000".
    for (int i = 0; i < 7; ++i) out += kIdLetters[(id >> (6 * i)) & 63];
    return out;
}

std::optional<std::uint64_t> folder_id(const std::string& letters) {
    if (letters.size() != kIdLength) return std::nullopt;
    std::uint64_t id = 0;
    for (std::size_t i = 0; i < kIdLength; ++i) {
        const int value = kIdValues[static_cast<unsigned char>(letters[i])];
        if (value < 0) return std::nullopt;
        // Widened before the shift, because the last letter moves up by 36 bits, past a 32-bit
        // int.
        id |= std::uint64_t(value) << (6 * i);
    }
    return id;
}

std::optional<std::uint64_t> folder_entry(const std::string& name, const std::string& prefix) {
    // The exact length also makes the substr and the index of the kind letter below valid.
    if (name.size() != prefix.size() + 1 + kIdLength) return std::nullopt;
    const auto id = folder_id(name.substr(prefix.size() + 1));
    if (!id) return std::nullopt;
    const bool prefixed = name.compare(0, prefix.size(), prefix) == 0;
    const std::uint64_t kind = prefixed ? static_cast<unsigned char>(name[prefix.size()]) : 0;
    // The id fills 42 bits at most, so the kind in the top byte cannot overlap it.
    return *id | kind << 56;
}

bool is_plain_name(const std::string& name) {
    // The length 3 is given because the set contains a zero byte, at which a plain C string would
    // end.
    return !name.empty() && name.size() <= 255 && name != "." && name != ".." &&
           name.find_first_of(std::string_view("/\\\0", 3)) == std::string::npos;
}

bool is_card_image(std::span<const std::uint8_t> bytes) { return torv::ps2::is_card_image(bytes); }

std::uint32_t chance() {
    static Mt19937 twister = [] {
        std::random_device device;
        return Mt19937(monotonic_low() ^ static_cast<std::uint32_t>(device()));
    }();
    return twister.next();
}

std::uint32_t clock_word() {
    static Mt19937 twister(monotonic_low());
    const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(
                            std::chrono::system_clock::now().time_since_epoch())
                            .count();
    return twister.next() ^ static_cast<std::uint32_t>(micros);
}

void write_file(const std::filesystem::path& path, std::span<const std::uint8_t> bytes) {
    (void)torv::write_host_file(path.string(), bytes);
}

bool is_best_lap_folder(const std::string& name) { return name.size() == 20 && name[12] == 'B'; }

namespace {

// The full-width encoder of both title forms; `brackets` keeps "[" and "]".
std::vector<std::uint8_t> full_width_of(const std::string& text, bool brackets) {
    std::vector<std::uint8_t> out;
    out.reserve(text.size() * 2);
    // Works byte by byte, so a character of several UTF-8 bytes gives one space for each of them.
    for (const char ch : text) {
        const auto c = static_cast<std::uint8_t>(ch);
        // Starts as the full-width space 0x8140; the punctuation branches replace just the low
        // byte and keep the lead 0x81.
        std::uint8_t high = 0x81, low = 0x40;
        if ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z')) {
            high = 0x82;
            // "0" is 0x30 and gives 0x824F, "A" is 0x41 and gives 0x8260; lower case needs one
            // more, "a" giving 0x8281.
            low = static_cast<std::uint8_t>(c + 0x1F);
        } else if (c >= 'a' && c <= 'z') {
            high = 0x82;
            low = static_cast<std::uint8_t>(c + 0x20);
        } else if (c == '\'') {
            low = 0x66;
        } else if (c == '-') {
            low = 0x7C;
        } else if (c == '.') {
            low = 0x44;
        } else if (c == ':') {
            low = 0x46;
        } else if (brackets && c == '[') {
            low = 0x6D;
        } else if (brackets && c == ']') {
            low = 0x6E;
        }
        out.push_back(high);
        out.push_back(low);
    }
    return out;
}

} // namespace

std::vector<std::uint8_t> full_width_title(const std::string& text) { return full_width_of(text, true); }

std::vector<std::uint8_t> full_width(const std::string& text) { return full_width_of(text, false); }

} // namespace kelv::save
