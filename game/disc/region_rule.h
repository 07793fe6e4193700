#pragma once

// What a disc's serial says of its region: the menus' zone, the country of its texts and the
// prefix of its save folders' product code. Serials of no known region count as US.

#include <string>
#include <string_view>

namespace kelv {

struct RegionRule {
    const char* region;
    const char* country;
    const char* save_prefix;
};

RegionRule region_rule(std::string_view serial);
// The save-folder product code of a disc of that serial: the prefix and the short serial
// ("SLUS_203.12" gives "BASLUS-20312"); empty for an empty serial.
std::string save_code_of(std::string_view serial);

// The save-folder code of an edition whose disc or runtime gives none: the full edition's
// North American code ("BA" prefix), or the shorter edition's Japanese code ("BI") when
// `forelap`. The releases' own codes are not known here, so both are the program's own.
std::string default_save_code(bool forelap);

} // namespace kelv
