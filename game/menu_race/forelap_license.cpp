#include "game/menu_race/forelap_license.h"

#include <algorithm>

namespace kelv::menu {

LicenseRecord* license_record_of(const Object& game) {
    return dynamic_cast<LicenseRecord*>(object_of(game.get("license")));
}

std::vector<std::uint8_t> forelap_license_units(const Object& game) {
    const LicenseRecord* record = license_record_of(game);
    if (!record) return {};
    std::vector<std::uint8_t> out(kForelapLicenseBytes, 0);
    for (std::size_t i = 0; i < kForelapLicenseUnits; ++i)
        std::copy(record->units[i].begin(), record->units[i].end(), out.begin() + i * kForelapLicenseUnitSize);
    return out;
}

bool forelap_license_load(Object& game, std::span<const std::uint8_t> bytes) {
    LicenseRecord* record = license_record_of(game);
    if (!record || bytes.size() != kForelapLicenseBytes) return false;
    for (std::size_t i = 0; i < kForelapLicenseUnits; ++i) {
        const auto slice = bytes.subspan(i * kForelapLicenseUnitSize, kForelapLicenseUnitSize);
        std::copy(slice.begin(), slice.end(), record->units[i].begin());
    }
    return true;
}

} // namespace kelv::menu
