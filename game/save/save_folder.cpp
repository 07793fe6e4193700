#include "game/save/save_folder.h"

namespace kelv::save {
namespace {

constexpr char kIdLetters[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz+-";
static_assert(sizeof kIdLetters == 65);

} // namespace

std::string card_prefix(const std::string& product) {
    if (product.size() >= 3 && product[0] == 'B' && (product[1] == 'A' || product[1] == 'E' || product[1] == 'I'))
        return product;
    return "BA" + product;
}

std::string game_folder_name(const std::string& prefix) { return prefix + "GAMEDATA"; }

std::string folder_letters(std::uint64_t id) {
    std::string out;
    for (int i = 0; i < 7; ++i) out += kIdLetters[(id >> (6 * i)) & 63];
    return out;
}

bool is_best_lap_folder(const std::string& name) { return name.size() == 20 && name[12] == 'B'; }

std::vector<std::uint8_t> full_width_title(const std::string& text) {
    std::vector<std::uint8_t> out;
    out.reserve(text.size() * 2);
    for (const char ch : text) {
        const auto c = static_cast<std::uint8_t>(ch);
        std::uint8_t high = 0x81, low = 0x40;
        if ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z')) {
            high = 0x82;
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
        } else if (c == '[') {
            low = 0x6D;
        } else if (c == ']') {
            low = 0x6E;
        }
        out.push_back(high);
        out.push_back(low);
    }
    return out;
}

} // namespace kelv::save
