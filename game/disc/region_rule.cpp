/*
 * Maps a serial's first four letters to a region, and builds save-folder codes from that region's
 * prefix.
 */
#include "game/disc/region_rule.h"

#include "engine/base/region.h"

namespace kelv {

RegionRule region_rule(std::string_view serial) {
    // A serial under four characters gives an empty head and so falls through to US; "SLES_500.01"
    // gives "SLES", hence uk.
    const std::string_view head = serial.substr(0, serial.size() >= 4 ? 4 : 0);
    if (head == "SCES" || head == "SLES") return {"uk", "GB", "BE"};
    if (head == "SCPS" || head == "SLPS" || head == "SCAJ") return {"jp", "JP", "BI"};
    return {"us", "US", "BA"};
}

std::string save_code_of(std::string_view serial) {
    const std::string short_serial = torv::short_serial(serial);
    return short_serial.empty() ? std::string() : region_rule(serial).save_prefix + short_serial;
}

std::string default_save_code(bool forelap) { return forelap ? "BIKELV-00402" : "BAKELV-00401"; }

} // namespace kelv
