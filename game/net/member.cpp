/*
 * Turns a Member into its byte record and back, field by field in the same fixed order, so a
 * change to one function needs its match in the other. The text helpers hold the 63 byte limit in
 * two ways: writing cuts a string, reading refuses the record. Comparison is built on the encoder.
 */
#include "game/net/member.h"

#include <algorithm>
#include <string_view>

namespace kelv::net {

namespace {

constexpr std::size_t kTextMax = 63;

void put_text(torv::net::Writer& w, const std::string& s) { w.str(std::string_view(s).substr(0, kTextMax)); }

bool get_text(torv::net::Reader& r, std::string& out) {
    out = r.str();
    return out.size() <= kTextMax;
}

} // namespace

std::vector<std::uint8_t> encode_member(const Member& m, bool with_host_block) {
    torv::net::Writer w;
    w.u8_(kMemberVersion);
    put_text(w, m.account_name);
    put_text(w, m.style);
    put_text(w, m.target);
    put_text(w, m.course);
    put_text(w, m.car_name);
    w.u8_(m.car_color);
    w.u8_(static_cast<std::uint8_t>(m.sequence));
    w.u8_(static_cast<std::uint8_t>(m.client_count));
    w.u32_(m.time);
    w.u8_(static_cast<std::uint8_t>(m.ready));
    for (const std::uint32_t v : m.entry) w.u32_(v);
    w.u16_(m.sync_step);
    w.u16_(m.menu_end);
    // Comes before both optional parts because decode_member picks what to read from it. A host
    // record with a car that is not closed gives 1 | 2 = 3.
    w.u8_(static_cast<std::uint8_t>((with_host_block ? 1 : 0) | (m.car ? 2 : 0) | (m.closed ? 4 : 0)));
    if (with_host_block) {
        w.u16_(m.race_number);
        w.u8_(static_cast<std::uint8_t>(m.laps));
        w.u8_(m.tire_damage ? 1 : 0);
        w.u8_(static_cast<std::uint8_t>(m.handicap));
        w.u8_(static_cast<std::uint8_t>(m.boost));
        w.u8_(static_cast<std::uint8_t>(m.penalty));
        w.u8_(static_cast<std::uint8_t>(m.heavy));
        w.u16_(m.ghost_ms);
        w.u16_(m.limits.max_power);
        w.u8_(static_cast<std::uint8_t>((m.limits.garage_cars ? 1 : 0) | (m.limits.any_car ? 2 : 0)));
    }
    if (m.car) write_choice(w, *m.car);
    // w.data is a member of a local, which a plain return would copy.
    return std::move(w.data);
}

std::optional<Member> decode_member(std::span<const std::uint8_t> bytes) {
    torv::net::Reader r(bytes);
    if (r.u8_() != kMemberVersion) return std::nullopt;
    Member m;
    for (std::string* s : {&m.account_name, &m.style, &m.target, &m.course, &m.car_name})
        if (!get_text(r, *s)) return std::nullopt;
    m.car_color = r.u8_();
    m.sequence = r.u8_();
    m.client_count = r.u8_();
    m.time = r.u32_();
    m.ready = r.u8_();
    for (std::uint32_t& v : m.entry) v = r.u32_();
    m.sync_step = r.u16_();
    m.menu_end = r.u16_();
    const std::uint8_t flags = r.u8_();
    // Without the block the rule fields keep their Member defaults, such as 2 laps.
    if (flags & 1) {
        m.race_number = r.u16_();
        m.laps = std::clamp<int>(r.u8_(), 1, 99);
        m.tire_damage = r.u8_() != 0;
        // Signed, unlike its neighbours: -3 travels as 253 and comes back as -3.
        m.handicap = static_cast<std::int8_t>(r.u8_());
        m.boost = r.u8_();
        m.penalty = r.u8_();
        m.heavy = r.u8_();
        m.ghost_ms = r.u16_();
        m.limits.max_power = r.u16_();
        const std::uint8_t limit_flags = r.u8_();
        m.limits.garage_cars = limit_flags & 1;
        m.limits.any_car = limit_flags & 2;
    }
    m.closed = flags & 4;
    if (flags & 2) {
        CarChoice car;
        if (!read_choice(r, car)) return std::nullopt;
        m.car = std::move(car);
    }
    // The reads above are not checked one by one; a cut record is caught here, before a
    // half-filled Member can leave.
    if (!r.ok) return std::nullopt;
    return m;
}

// Compares what would be sent, not the fields: laps of 2 and 258 both give the byte 2 and count as
// equal.
bool Member::operator==(const Member& other) const { return encode_member(*this, true) == encode_member(other, true); }

} // namespace kelv::net
