/*
 * Fits the records copied from a donor car to the figures in a mod car's definition, reading and
 * writing fields at fixed byte offsets. Both stages share one Work: fit_body handles chassis,
 * body, suspension, tyres and brakes and leaves the new weight there, which fit_powertrain needs
 * for its regeneration figures, so the body goes first. The copies in Work::records are edited in
 * place and the caller puts them in the database; new tyre sizes and compounds are put at once.
 * The get and set helpers let a short or missing record pass without a test at each field.
 */
#include "engine/third_game_data/mod_car_rows.h"

#include "engine/base/bytes.h"
#include "engine/base/error.h"
#include "engine/base/saturate.h"
#include "engine/base/vxdt_table.h"
#include "engine/gs/game_text.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <numbers>

namespace torv::data::rows {

namespace {

constexpr float kGravity = 9.80665F;
constexpr std::size_t kCurvePoints = 16;


// A write past the end is skipped.
template <class T>
void set_le(std::vector<std::uint8_t>& r, std::size_t at, T v) {
    // Subtracting from the size, not adding to the offset, keeps a huge offset from wrapping
    // round. In a 32-byte record an 8-byte value fits at 24 and is skipped at 25. The record never
    // grows.
    if (at <= r.size() && sizeof(T) <= r.size() - at) torv::detail::put_le_at(std::span<std::uint8_t>(r), at, v);
}

std::string rpm_text(float rpm) {
    // Rounds to the nearest hundred, so 7320 gives "7300rpm".
    return std::to_string(saturate_round<std::int64_t>(rpm / 100.0F) * 100) + "rpm";
}

// String fields in the records are two bytes wide, so the pool index is cut to 16 bits.
std::uint16_t unistr(Work& w, const std::string& text) {
    return static_cast<std::uint16_t>(w.db.unistrings().add(text));
}
std::uint16_t str(Work& w, const std::string& text) { return static_cast<std::uint16_t>(w.db.strings().add(text)); }

} // namespace

std::uint8_t get8(std::span<const std::uint8_t> r, std::size_t at) { return at < r.size() ? r[at] : 0; }
std::uint16_t get16(std::span<const std::uint8_t> r, std::size_t at) {
    return at + 2 <= r.size() ? ByteView(r).u16(at) : 0;
}
float getf(std::span<const std::uint8_t> r, std::size_t at) {
    return at + 4 <= r.size() ? std::bit_cast<float>(ByteView(r).u32(at)) : 0.0F;
}
void set8(std::vector<std::uint8_t>& r, std::size_t at, std::uint8_t v) { set_le(r, at, v); }
void set16(std::vector<std::uint8_t>& r, std::size_t at, std::uint16_t v) { set_le(r, at, v); }
void set32(std::vector<std::uint8_t>& r, std::size_t at, std::uint32_t v) { set_le(r, at, v); }
void set64(std::vector<std::uint8_t>& r, std::size_t at, std::uint64_t v) { set_le(r, at, v); }
void setf(std::vector<std::uint8_t>& r, std::size_t at, float v) { set_le(r, at, std::bit_cast<std::uint32_t>(v)); }

NewRecord* Work::find(std::uint64_t id) {
    // A linear search that returns a pointer into the vector, so the result is valid only until a
    // record is added to it.
    for (NewRecord& r : records)
        if (ByteView(r.bytes).u64(0) == id) return &r;
    return nullptr;
}

std::string game_text(const std::string& text, const text::JisTable* jis) {
    if (text.empty()) return {};
    return text::encode_game_text(text::utf8_decode(text), jis);
}

std::string Work::game_text(const std::string& text) const { return rows::game_text(text, jis); }

std::uint64_t tire_size_record(CarDatabase& db, const ModCarDef::TireSize& size) {
    const auto sizes = db.records(TableId::tire_size);
    // An existing record with the same three bytes is reused, so two cars with equal tyres share
    // one id.
    for (const Record& r : sizes)
        if (r.bytes.size() >= 11 && r.bytes[8] == size.rim && r.bytes[9] == size.aspect && r.bytes[10] == size.width)
            return ByteView(r.bytes).u64(0);
    // Width and aspect are held in steps of 5 and the rim as it is: width 41, aspect 8 and rim 18
    // give "szm205_40r18".
    const std::string name = "szm" + std::to_string(size.width * 5) + "_" + std::to_string(size.aspect * 5) + "r" +
                             std::to_string(size.rim);
    // Starts from the first record of the table so that the bytes not set below hold plausible
    // values; an empty table gives 16 zero bytes.
    std::vector<std::uint8_t> copy = sizes.empty() ? std::vector<std::uint8_t>(16, 0) : sizes.front().bytes;
    const std::uint64_t id = db::id_hash(name);
    set64(copy, 0, id);
    set8(copy, 8, size.rim);
    set8(copy, 9, size.aspect);
    set8(copy, 10, size.width);
    db.names().add(name);
    db.put_record(TableId::tire_size, std::move(copy));
    return id;
}

void fit_body(Work& w) {
    const ModCarDef& d = w.def;
    NewRecord* chassis = w.find(w.slots[3]);
    NewRecord* body = w.find(w.slots[5]);
    // Stands in for a missing record: reads from it give 0 and writes are skipped, so it stays
    // empty even when both references point to it.
    std::vector<std::uint8_t> none;
    std::vector<std::uint8_t>& ch = chassis ? chassis->bytes : none;
    std::vector<std::uint8_t>& bo = body ? body->bytes : none;

    // The donor's figures are all read before the first write, because the ratios below need old
    // and new side by side.
    const std::uint16_t l0 = get16(ch, 20), h0 = get16(ch, 22), b0 = get16(ch, 24), m0 = get16(ch, 26);
    const std::uint8_t p0 = get8(ch, 16);
    const std::uint16_t w0 = get16(bo, 54);
    // A figure the definition leaves out keeps the donor's value, which makes its ratio 1.
    const std::uint16_t l1 = d.length_mm.value_or(l0), h1 = d.height_mm.value_or(h0), b1 = d.wheelbase_mm.value_or(b0);
    const std::uint16_t m1 = d.weight_kg.value_or(m0), w1 = d.width_mm.value_or(w0);
    const std::uint8_t p1 = d.front_weight_pct.value_or(p0);
    w.weight = m1;

    set8(ch, 16, p1);
    set16(ch, 20, l1);
    set16(ch, 22, h1);
    set16(ch, 24, b1);
    set16(ch, 26, m1);
    // Byte 28 grows with the mass and with length squared plus width squared. At unchanged size,
    // 100 on a car going from 1000 to 1200 kg becomes 120. Both divisors are held at 1 or more, so
    // a donor with zero fields does not divide by zero.
    if (ch.size() > 28) {
        const double old = ch[28];
        const double mass = double(m1) / std::max<double>(m0, 1);
        const double size1 = double(l1) * l1 + double(w1) * w1;
        const double size0 = std::max(double(l0) * l0 + double(w0) * w0, 1.0);
        ch[28] = saturate_round<std::uint8_t>(old * mass * size1 / size0);
    }

    const float length_ratio = l0 == 0 ? 1.0F : float(l1) / float(l0);
    const float width_ratio = w0 == 0 ? 1.0F : float(w1) / float(w0);
    const float height_ratio = h0 == 0 ? 1.0F : float(h1) / float(h0);

    if (!d.model.empty()) {
        set64(bo, 24, db::id_hash(d.model));
        w.db.names().add(d.model);
    }
    // Rounds to a whole number and leaves zero and negative values alone.
    const auto scale = [&](std::size_t at, float ratio) {
        const float v = getf(bo, at);
        if (v > 0) setf(bo, at, std::round(ratio * v));
    };
    scale(32, length_ratio);
    scale(36, length_ratio);
    scale(40, width_ratio);
    scale(44, height_ratio);
    if (d.front_track_mm) set16(bo, 50, *d.front_track_mm);
    if (d.rear_track_mm) set16(bo, 52, *d.rear_track_mm);
    set16(bo, 54, w1);
    if (d.cd) set8(bo, 57, saturate_round<std::uint8_t>(*d.cd * 100.0F));
    // A given area wins; otherwise the donor's area follows the width and height ratios, since it
    // is a product of both.
    if (d.frontal_area_m2) setf(bo, 68, *d.frontal_area_m2);
    else if (const float old = getf(bo, 68); old > 0) setf(bo, 68, old * width_ratio * height_ratio);

    // The before and after sizes are kept only when the car has no model of its own. Otherwise
    // both arrays stay zero. The order is length, wheelbase, width, height.
    if (d.fit_body && d.model.empty()) {
        w.fit_from = {float(l0), float(b0), float(w0), float(h0)};
        w.fit_to = {float(l1), float(b1), float(w1), float(h1)};
    }

    // The difference is taken from the record in slot 19 before the loop below changes it, then
    // applied to the suspension copies alike, so they keep their distances from each other. With
    // 120 asked and 135 stored the shift is -15, and a field of 150 becomes 135.
    std::optional<int> shift;
    if (d.ride_height_mm)
        if (NewRecord* s = w.find(w.slots[19]); s && s->bytes.size() >= 92)
            shift = int(*d.ride_height_mm) - int(get16(s->bytes, 84));

    // Byte offsets that follow the load on the front axle, and below them those for the rear.
    static constexpr std::size_t kFront[] = {33, 34, 35, 44, 45, 47, 48, 51, 52, 54, 55, 72, 73};
    static constexpr std::size_t kRear[] = {36, 37, 38, 58, 59, 61, 62, 65, 66, 68, 69, 76, 77};
    for (NewRecord& r : w.records) {
        // The length test allows the direct indexing below, whose highest offset is 77, and the
        // words written up to offset 90.
        if (r.table != TableId::suspension || r.bytes.size() < 124) continue;
        if (d.scale_suspension && m0 != 0) {
            // Each factor is the new axle load over the old one. From 1000 kg with 60 % in front
            // to 1200 kg with 50 %, the front factor is 600/600 = 1 and the rear 600/400 = 1.5, so
            // a rear byte of 8 becomes 12.
            const double front = (double(m1) * p1) / std::max(double(m0) * p0, 1.0);
            const double rear = (double(m1) * (100 - int(p1))) / std::max(double(m0) * (100 - int(p0)), 1.0);
            for (std::size_t at : kFront) r.bytes[at] = saturate_round<std::uint8_t>(r.bytes[at] * front);
            for (std::size_t at : kRear) r.bytes[at] = saturate_round<std::uint8_t>(r.bytes[at] * rear);
        }
        if (shift)
            for (std::size_t at = 80; at <= 90; at += 2)
                set16(r.bytes, at, static_cast<std::uint16_t>(std::clamp(int(get16(r.bytes, at)) + *shift, 0, 65535)));
    }

    std::optional<std::uint64_t> front_size, rear_size;
    if (d.front_tire) front_size = tire_size_record(w.db, *d.front_tire);
    if (d.rear_tire) rear_size = tire_size_record(w.db, *d.rear_tire);
    for (NewRecord& r : w.records) {
        if (r.bytes.size() < 32) continue;
        if (r.table == TableId::front_tire && front_size) set64(r.bytes, 24, *front_size);
        if (r.table == TableId::rear_tire && rear_size) set64(r.bytes, 24, *rear_size);
    }

    // The compounds are shared with other cars, so the grip change goes to copies named after this
    // car's label, and its tyres are pointed at them below. At 90 % a grip byte of 200 becomes
    // 180. Values within 0.01 of 100 make no copies.
    if (d.grip_pct && std::fabs(*d.grip_pct - 100.0F) > 0.01F) {
        std::unordered_map<std::uint64_t, std::uint64_t> compounds;
        for (const char* compound : {"normal", "arc_normal", "arc_d_normal"}) {
            const std::uint64_t old_id = db::id_hash(compound);
            const auto found = w.db.record(TableId::tire_compound, old_id);
            if (!found) continue;
            std::vector<std::uint8_t> copy(found->begin(), found->end());
            const std::string name = d.label + "_" + compound;
            const std::uint64_t id = db::id_hash(name);
            set64(copy, 0, id);
            if (copy.size() > 8) copy[8] = saturate_round<std::uint8_t>(*d.grip_pct * float(copy[8]) / 100.0F);
            w.db.names().add(name);
            w.db.put_record(TableId::tire_compound, std::move(copy));
            compounds[old_id] = id;
        }
        for (NewRecord& r : w.records) {
            if (r.table != TableId::front_tire && r.table != TableId::rear_tire) continue;
            // Four compound ids in a row; an id without a scaled copy keeps its compound. These
            // reads go through ByteView and not get8, so a tyre record has to reach 64 bytes.
            for (std::size_t at = 32; at <= 56; at += 8) {
                const auto it = compounds.find(ByteView(r.bytes).u64(at));
                if (it != compounds.end()) set64(r.bytes, at, it->second);
            }
        }
    }

    if (d.scale_brakes && m0 != 0)
        for (NewRecord& r : w.records) {
            if (r.table != TableId::brake || r.bytes.size() < 20) continue;
            // Scaled by the weight ratio: 100 at 1000 kg becomes 120 at 1200 kg.
            for (std::size_t at = 17; at <= 19; ++at)
                r.bytes[at] = saturate_round<std::uint8_t>(float(m1) * float(r.bytes[at]) / float(m0));
        }
}

bool fit_powertrain(Work& w, ModCar& car, std::string& error) {
    const ModCarDef& d = w.def;
    std::vector<std::uint8_t> none;
    NewRecord* engine_record = w.find(w.slots[6]);
    NewRecord* drive_record = w.find(w.slots[13]);
    NewRecord* gear_record = w.find(w.slots[18]);
    std::vector<std::uint8_t>& en = engine_record ? engine_record->bytes : none;

    std::optional<Engine> donor_engine;
    try {
        // Read by the donor's own part id, so this is the engine before any change made here.
        donor_engine = w.db.engine(w.donor->parts[slot::engine]);
    } catch (const FormatError&) {
        donor_engine.reset(); // too short to decode: the donor's curve is not used
    }

    // The curve comes from the first source that yields points: the one written in the definition,
    // one computed from the motor's figures, or the donor's scaled to the wanted power. With none
    // of these the copied curve stays. For 150 kW, or 203.9 PS, on a donor peaking at 170 PS, each
    // torque is multiplied by about 1.2.
    std::vector<CurvePoint> points = d.curve;
    if (points.empty() && d.electric)
        points = electric_curve(d.torque_nm.value_or(0), d.power_kw.value_or(0), d.max_rpm.value_or(0),
                                d.base_rpm.value_or(0));
    if (points.empty() && d.power_kw && donor_engine && !donor_engine->torque.empty()) {
        const float scale = *d.power_kw * kPsPerKw / std::max(donor_engine->curve_peak_ps(), 1.0F);
        const auto rpms = donor_engine->curve_rpms();
        const auto kgfm = donor_engine->curve_kgfm();
        for (std::size_t i = 0; i < rpms.size(); ++i) points.push_back({float(rpms[i]), kgfm[i] * kGravity * scale});
    }

    float peak_kw = 0, peak_nm = 0;
    if (!points.empty()) {
        // The loop below needs rising rpm. At equal rpm the lower torque comes first and is the
        // one kept.
        std::sort(points.begin(), points.end(), [](const CurvePoint& a, const CurvePoint& b) {
            return a.rpm < b.rpm || (a.rpm == b.rpm && a.torque_nm < b.torque_nm);
        });
        std::size_t n = 0;
        float previous = -1;
        float power_rpm = 0, torque_rpm = 0;
        for (const CurvePoint& p : points) {
            // Speeds are stored in hundreds of rpm in one byte. Points at 1990 and 2010 rpm both
            // round to 20, and the second is dropped. Points above 25500 rpm or beyond the
            // sixteenth are dropped too, and dropped points do not count towards the peaks.
            const float k = std::round(p.rpm / 100.0F);
            if (k <= previous || k > 255 || n >= kCurvePoints) continue;
            set8(en, 71 + n, static_cast<std::uint8_t>(k));
            // Torque is stored in steps of 0.098 Nm, so 196 Nm is written as 2000.
            set16(en, 24 + 2 * n, saturate_round<std::uint16_t>(double(p.torque_nm) / 0.098));
            // Torque times angular speed, in kW: 200 Nm at 6000 rpm gives about 125.7.
            const float power = p.torque_nm * k * 100.0F * 2.0F * std::numbers::pi_v<float> / 60.0F / 1000.0F;
            if (p.torque_nm > peak_nm) {
                peak_nm = p.torque_nm;
                torque_rpm = k * 100.0F;
            }
            if (power > peak_kw) {
                peak_kw = power;
                power_rpm = k * 100.0F;
            }
            ++n;
            previous = k;
        }
        if (n < 2) {
            error = "[powertrain] curve needs at least two distinct points (100 rpm apart)";
            return false;
        }
        // Unused places get speed 255 and torque 0, which clears what the donor had there.
        for (std::size_t i = n; i < kCurvePoints; ++i) {
            set8(en, 71 + i, 255);
            set16(en, 24 + 2 * i, 0);
        }
        set8(en, 87, static_cast<std::uint8_t>(n));
        // The new curve already holds the final torque, so the donor's output percentage must not
        // reduce it again. An explicit output_pct further down still replaces this.
        set8(en, 66, 100);
        // Without a given limit, the last kept point sets it. For 8000 rpm byte 69 is 80 and byte
        // 70 is 75; the max keeps a limit below 5 from wrapping to a large byte.
        const std::uint8_t rev = saturate_round<std::uint8_t>(d.max_rpm.value_or(previous * 100.0F) / 100.0F);
        set8(en, 69, rev);
        set8(en, 70, static_cast<std::uint8_t>(std::max<int>(rev, 5) - 5));
        const float shown_kw = d.rated_kw ? *d.rated_kw : d.power_kw ? *d.power_kw : peak_kw;
        set16(en, 58, saturate_round<std::uint16_t>(shown_kw * kPsPerKw));
        set16(en, 62, saturate_round<std::uint16_t>(d.torque_nm.value_or(peak_nm) / kGravity * 100.0F));
        set16(en, 60, unistr(w, rpm_text(power_rpm)));
        set16(en, 64, unistr(w, d.electric ? std::string("0rpm") : rpm_text(torque_rpm)));
    } else if (d.max_rpm) {
        const std::uint8_t rev = saturate_round<std::uint8_t>(*d.max_rpm / 100.0F);
        set8(en, 69, rev);
        set8(en, 70, static_cast<std::uint8_t>(std::max<int>(rev, 5) - 5));
    }

    if (d.output_pct) set8(en, 66, *d.output_pct);
    w.output_pct = get8(en, 66);
    // Without a new curve the donor's peak is used, because the caller picks the arcade class from
    // this figure.
    if (!(peak_kw > 0) && donor_engine) peak_kw = donor_engine->curve_peak_ps() / kPsPerKw;
    w.peak_kw = peak_kw;
    w.peak_nm = peak_nm;

    const auto text_or = [&](const std::string& text, const char* fallback) {
        return text.empty() ? std::string(fallback) : w.game_text(text);
    };
    if (d.electric) {
        set8(en, 68, 0);
        set16(en, 22, 0);
        set16(en, 16, unistr(w, text_or(d.layout, "Electric")));
        set16(en, 18, unistr(w, "Motor"));
        set16(en, 20, unistr(w, text_or(d.aspiration, "EV")));
        set16(en, 56, str(w, text_or(d.displacement, "-")));
    } else {
        if (d.idle_rpm) set8(en, 68, saturate_round<std::uint8_t>(*d.idle_rpm / 10.0F));
        if (d.sound_id) set16(en, 22, *d.sound_id);
        if (!d.layout.empty()) set16(en, 16, unistr(w, w.game_text(d.layout)));
        if (!d.aspiration.empty()) set16(en, 20, unistr(w, w.game_text(d.aspiration)));
        if (!d.displacement.empty()) set16(en, 56, str(w, w.game_text(d.displacement)));
    }

    std::vector<std::uint8_t>& dt = drive_record ? drive_record->bytes : none;
    const std::uint8_t layout = d.drive ? *d.drive : get8(dt, 20);
    w.drive = layout;
    set8(dt, 20, layout);
    if (layout == 2) {
        // The definition's share comes first, then the donor's if it is not 0, then 40. It is
        // written only when asked for or for an electric car; otherwise the donor's three bytes
        // stay.
        const std::uint8_t share = d.front_torque_pct ? *d.front_torque_pct : get8(dt, 19) != 0 ? get8(dt, 19) : 40;
        if (d.electric || get8(dt, 21) == 254) set8(dt, 21, 7);
        if (d.front_torque_pct || d.electric)
            for (std::size_t at = 17; at <= 19; ++at) set8(dt, at, share);
    } else {
        set8(dt, 21, 254);
    }
    if (d.electric) {
        set16(dt, 22, 12);
        set16(dt, 32, d.motor_inertia ? saturate_round<std::uint16_t>(*d.motor_inertia * 1000.0F) : 60);
    } else if (d.motor_inertia) {
        set16(dt, 32, saturate_round<std::uint16_t>(*d.motor_inertia * 1000.0F));
    }

    std::vector<std::uint8_t>& gb = gear_record ? gear_record->bytes : none;
    if (d.electric || !d.gears.empty() || d.final_drive) {
        std::vector<float> gears = d.gears;
        float final_drive = d.final_drive.value_or(0);
        if (d.electric) {
            if (gears.empty()) gears = {1.0F};
            // With no final drive given, the first gear takes its place and becomes 1: a single
            // gear of 9.0 turns into final drive 9.0 and gear 1.0, and the overall ratio stays the
            // same.
            if (!(final_drive > 0)) {
                final_drive = gears[0];
                gears[0] = 1.0F;
            }
        }
        // Ratios are stored in thousandths as signed 16-bit numbers: 3.587 becomes 3587.
        const auto ratio = [](float r) { return static_cast<std::uint16_t>(saturate_round<std::int16_t>(r * 1000.0F)); };
        if (!gears.empty()) {
            set8(gb, 16, 0);
            set8(gb, 17, static_cast<std::uint8_t>(gears.size()));
            for (std::size_t i = 0; i < 7; ++i) set16(gb, 20 + 2 * i, i < gears.size() ? ratio(gears[i]) : 0);
            if (gb.size() > 40) set8(gb, 40, 0);
        }
        if (final_drive > 0) {
            w.low_ratio = gears.empty() ? 0.0F : final_drive * gears[0];
            const std::uint16_t v = ratio(final_drive);
            // Read before the stock gearbox is overwritten below, since the other gearboxes are
            // compared with the old value.
            const std::uint16_t old = get16(gb, 34);
            for (NewRecord& r : w.records) {
                if (r.table != TableId::gear || &r == gear_record || r.bytes.size() < 40) continue;
                // Field 36 is the upper and 38 the lower limit of the final drive in 34. Limits
                // that sat on the old value move with it, then both widen until the new one fits.
                // Going from 4100 to 3700, limits 5500 and 4100 become 5500 and 3700. The stock
                // gearbox gets all three equal, so it has no range.
                if (get16(r.bytes, 36) == old) set16(r.bytes, 36, v);
                if (get16(r.bytes, 38) == old) set16(r.bytes, 38, v);
                set16(r.bytes, 34, v);
                if (std::int16_t(get16(r.bytes, 36)) < std::int16_t(v)) set16(r.bytes, 36, v);
                if (std::int16_t(get16(r.bytes, 38)) > std::int16_t(v)) set16(r.bytes, 38, v);
            }
            set16(gb, 34, v);
            set16(gb, 36, v);
            set16(gb, 38, v);
        }
        if (d.reverse || d.electric) {
            float reverse = d.reverse ? *d.reverse : !gears.empty() ? gears[0] : 1.0F;
            // The sign of the copied reverse ratio is kept, whatever sign convention the donor's
            // record uses.
            if (std::int16_t(get16(gb, 18)) < 0) reverse = -reverse;
            set16(gb, 18, ratio(reverse));
        }
    }

    if (d.electric) {
        const auto& tire = layout == 1 ? d.front_tire : d.rear_tire;
        float radius = 0.33F;
        // Driven wheel radius in metres: half the rim, at 0.0127 per inch, plus the sidewall. A
        // 205/40 R18 gives 0.2286 + 0.082 = 0.3106.
        if (tire)
            radius = float(tire->rim) * 0.0127F + (float(tire->width * 5) * 0.001F) * (float(tire->aspect * 5) * 0.01F);
        const float mass = float(w.weight) + 120.0F;
        const float force = mass * d.regen_g.value_or(0.2F) * 9.81F;
        // Braking force at the wheel, brought back through the overall ratio to the motor. A 1880
        // kg car at 0.2 g needs 2000 × 0.2 × 9.81 = 3924 N; with radius 0.33 and ratio 9 that is
        // about 144 Nm. Explicit regeneration figures replace the computed ones.
        float torque = w.low_ratio > 0 ? radius * force / w.low_ratio : d.torque_nm.value_or(peak_nm) * 0.3F;
        if (d.regen_torque_nm) torque = *d.regen_torque_nm;
        float power = std::min(force * 19.444445F / 1000.0F, 0.7F * d.power_kw.value_or(peak_kw));
        if (d.regen_kw) power = *d.regen_kw;
        car.regen_torque_nm = torque;
        car.regen_kw = power;
    }
    return true;
}

} // namespace torv::data::rows
