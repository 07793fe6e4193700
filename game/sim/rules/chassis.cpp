#include "game/sim/rules/chassis.h"

#include "engine/base/ee_math.h"

namespace kelv::sim::rules {

using namespace torv::ee;

void body_axes(F pitch, F roll, F heading, Vec3& fwd, Vec3& lat, Vec3& up) {
    const F sp = sin(pitch), cp = cos(pitch);
    const F sr = sin(roll), cr = cos(roll);
    const F sh = sin(heading), ch = cos(heading);
    const F shsp = mul(sh, sp);
    const F chsp = mul(ch, sp);
    fwd.x = mul(-sh, cp);
    fwd.y = mul(ch, cp);
    fwd.z = sp;
    lat.x = sub(mul(ch, cr), mul(shsp, sr));
    lat.y = add(mul(sh, cr), mul(chsp, sr));
    lat.z = mul(-cp, sr);
    up.x = add(mul(ch, sr), mul(shsp, cr));
    up.y = sub(mul(sh, sr), mul(chsp, cr));
    up.z = mul(cp, cr);
}

void hub_offsets_xy(Car&, const WheelLayout&) {}
void hub_offsets_z(Car&, const WheelLayout&) {}
void ground_frame(Car&, const WheelLayout&) {}
F wheel_angle(const Car&, const SteerExtra&, const WheelLayout&, int, F) { return F{}; }
F wheel_camber(const Car&, const WheelLayout&, int, F, F) { return F{}; }
F wheel_half_track(const Car&, const WheelLayout&, int, F) { return F{}; }
void wheel_spin(Car&, std::array<F, 4>&, const WheelLayout&, F, std::uint8_t, F, F, F) {}
BumpTables bump_tables(const Program&, std::uint8_t) { return BumpTables{}; }
SpeedTables speed_tables(const Program&, std::uint8_t) { return SpeedTables{}; }

} // namespace kelv::sim::rules
