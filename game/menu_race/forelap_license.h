#pragma once

// The Forelap edition's licence record: the native object of class "MForelapLicense" that the
// game object holds as its member "license", with the 48 test records that a save keeps. This
// form holds the records only; its script members come with the licence tests.
//
// Threads: the Runtime's thread.

#include "game/menu/object.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace kelv::menu {

inline constexpr std::size_t kForelapLicenseUnits = 48;
inline constexpr std::size_t kForelapLicenseUnitSize = 736;
inline constexpr std::size_t kForelapLicenseBytes = kForelapLicenseUnits * kForelapLicenseUnitSize; // 35,328

class LicenseRecord final : public Object {
public:
    LicenseRecord() : Object("MForelapLicense") {}

    std::array<std::array<std::uint8_t, kForelapLicenseUnitSize>, kForelapLicenseUnits> units{};
};

// The licence record behind the game object's "license" member, or null.
LicenseRecord* license_record_of(const Object& game);
// The 48 units one after another (35,328 bytes); empty without a licence record.
std::vector<std::uint8_t> forelap_license_units(const Object& game);
// Copies 48 units from the bytes into the licence record: false, with nothing copied, without a
// record or when the bytes are not exactly 35,328 long.
bool forelap_license_load(Object& game, std::span<const std::uint8_t> bytes);

} // namespace kelv::menu
