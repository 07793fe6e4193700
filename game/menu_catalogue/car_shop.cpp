// The catalogue's tune-shop and event tables and the texts its upgrade and event answers
// are made of.

#include "game/menu_catalogue/car_database.h"

#include <algorithm>
#include <cctype>
#include <cmath>

namespace kelv::menu {

const std::vector<CarDatabase::UpgradeKind>& CarDatabase::kUpgradeKinds() {
    static const std::vector<UpgradeKind> kinds = {
        {"Muffler", "Exhaust", {20}},
        {"Brake", "Brakes", {1, 2}},
        {"Engine", "Engine", {12, 13, 15, 16, 17, 18, 27}},
        {"DriveTrain", "Drivetrain", {11, 21, 22, 24, 23}},
        {"Turbo", "Turbo", {14, 19, 28}},
        {"Suspension", "Suspension", {3}},
        {"Tire", "Tires", {25}},
        {"Others", "Other", {10, 7, 8, 31, 32}},
    };
    return kinds;
}

const std::vector<CarDatabase::CodeRule>& CarDatabase::kCodeRules() {
    static const std::vector<CodeRule> rules = {
        {"getNeedCarType", "CarTypeSpec", "cartype", "Car type", {"", "Production cars", "Race cars", "Convertibles"}},
        {"getNeedDrivetrain", "DrivetrainSpec", "drivetrain", "Drivetrain", {"", "FR", "FF", "4WD", "MR", "RR"}},
        {"getNeedAspiration",
         "AspirationSpec",
         "aspiration",
         "Engine type",
         {"", "Naturally aspirated", "Turbo", "Supercharged"}},
        {"getNeedTire", "TireRequired", "tiretype", "Tires", {"", "Standard", "Standard or sports", "Dirt", "Snow"}},
    };
    return rules;
}

std::vector<CarDatabase::PartKind> CarDatabase::upgrades(const std::string&) { return {}; }

std::vector<CarDatabase::Event> CarDatabase::events(const std::string&) { return {}; }

std::vector<std::int32_t> CarDatabase::tried_stages(std::int32_t type, std::int32_t count) {
    std::vector<std::int32_t> out;
    const std::int32_t first = type == 25 || type == 32 ? 0 : 1;
    if (first < std::max(count, 1)) out.push_back(first);
    for (std::int32_t s = first + 1; s < count; ++s) out.push_back(s);
    return out;
}

std::string CarDatabase::shop_readable(const std::string& shop, std::int32_t stage) {
    if (shop.empty()) return "Stage " + std::to_string(stage);
    std::string out;
    out.reserve(shop.size());
    bool first = true;
    for (const char c : shop) {
        const auto u = static_cast<unsigned char>(c);
        if (c == '_') {
            out += ' ';
        } else if (first) {
            out += static_cast<char>(std::toupper(u));
            first = false;
        } else {
            out += static_cast<char>(std::tolower(u));
        }
    }
    return out;
}

std::string CarDatabase::code_name(const std::string& code) {
    std::string t = code.size() >= 6 ? code.substr(0, code.size() - 5) : code;
    if (t.size() >= 4 && t[2] == '_')
        t.erase(0, 3);
    else if (t.size() >= 6 && t[2] == 'r')
        t.erase(0, 5);
    std::string name;
    std::size_t start = 0;
    while (true) {
        const std::size_t end = std::min(t.find('_', start), t.size());
        std::string piece = t.substr(start, end - start);
        for (std::size_t i = 0; i < piece.size() && (i == 0 || piece.size() < 4); ++i)
            piece[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(piece[i])));
        if (!name.empty()) name += ' ';
        name += piece;
        if (end == t.size()) break;
        start = end + 1;
    }
    return name;
}

std::string CarDatabase::place(const std::string& caption, const std::string& value) {
    const std::size_t at = caption.find('%');
    if (at == std::string::npos || at + 1 == caption.size()) return caption;
    return caption.substr(0, at) + value + caption.substr(at + 2);
}

std::string CarDatabase::tidy_label(std::string_view label) {
    std::string out = one_line(label);
    if (!out.empty() && out.back() == ':') out.pop_back();
    return out;
}

std::int64_t CarDatabase::power_amount(float factor, std::int32_t p) {
    const float product = factor * static_cast<float>(p);
    return std::llround(product);
}

std::string CarDatabase::code_text(const std::vector<std::string>& names, std::int32_t v) {
    if (v >= 0 && static_cast<std::size_t>(v) < names.size()) return names[static_cast<std::size_t>(v)];
    return std::to_string(v);
}

std::string CarDatabase::nation_text(std::int32_t c) {
    if (c >= 1 && c <= 7) return std::string(kNations[static_cast<std::size_t>(c)]) + " only";
    return std::to_string(c);
}

std::string CarDatabase::license_text(std::int32_t n) {
    if (n >= 1 && n <= 5) return std::string(kLicenses[static_cast<std::size_t>(n)]) + " License";
    return std::to_string(n);
}

std::optional<std::string> CarDatabase::year_text(std::int32_t from, std::int32_t to, const std::string& both,
                                                  const std::string& up_to) {
    if (from >= 1 && to >= 1) return place(place(both, std::to_string(from)), std::to_string(to));
    if (to >= 1) return place(up_to, std::to_string(to));
    if (from >= 1) return std::to_string(from) + " or later";
    return std::nullopt;
}

} // namespace kelv::menu
