/*
 * Finds the tyre record in two lookups: wheel 3 on surface 18 reads index entry 18.
 */
#include "engine/sim/exact/tire_record.h"

namespace torv::sim::exact {

const TireRecord& tire_record(const Params& p, int wheel, std::uint8_t surface) {
    const unsigned end = (static_cast<unsigned>(wheel) / 2) & 1u;
    return p.tire[p.tire_index[16 * end + surface % 16] % 6];
}

} // namespace torv::sim::exact
