/*
 * Converts a pad frame to and from its 32 recorded bytes, moves posted mail into a frame and
 * derives two car display values from the controls. The frame's layout is the record itself, so a
 * field that moves changes both conversion paths.
 */
#include "game/sim/rules/pad_frame.h"

#include "engine/base/bytes.h"
#include "engine/sim/exact/car.h"

#include <bit>
#include <cstring>

namespace kelv::sim::rules {

namespace {

std::uint16_t u16(const std::uint8_t* p) { return torv::ByteView(p, 2).u16(0); }

void put16(std::uint8_t* p, std::uint16_t v) { torv::put_le16_at({p, 2}, 0, v); }

} // namespace

// The record's fields lie at their recorded offsets (asserted in the header), so a
// little-endian host copies the 32 bytes whole.
PadFrame PadFrame::from_bytes(const std::uint8_t* bytes) {
    PadFrame f;
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(&f, bytes, kBytes);
        return f;
    }
    // Other hosts go field by field; these indices must match the asserted offsets. The signed
    // cast turns a shift byte of 0xFF into -1.
    f.analog = bytes[0];
    f.steer_source = bytes[1];
    f.shift = static_cast<std::int8_t>(bytes[2]);
    f.mail_length = bytes[3];
    f.steer = static_cast<std::int16_t>(u16(bytes + 4));
    f.zero6 = bytes[6];
    f.special = bytes[7];
    f.accel = u16(bytes + 8);
    f.brake = u16(bytes + 10);
    f.reverse = u16(bytes + 12);
    f.side_brake = u16(bytes + 14);
    for (std::size_t k = 0; k < f.mail.size(); ++k) f.mail[k] = bytes[16 + k];
    for (std::size_t k = 0; k < f.zero22.size(); ++k) f.zero22[k] = bytes[22 + k];
    return f;
}

void PadFrame::to_bytes(std::uint8_t* out) const {
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(out, this, kBytes);
        return;
    }
    out[0] = analog;
    out[1] = steer_source;
    out[2] = static_cast<std::uint8_t>(shift);
    out[3] = mail_length;
    put16(out + 4, static_cast<std::uint16_t>(steer));
    out[6] = zero6;
    out[7] = special;
    put16(out + 8, accel);
    put16(out + 10, brake);
    put16(out + 12, reverse);
    put16(out + 14, side_brake);
    for (std::size_t k = 0; k < mail.size(); ++k) out[16 + k] = mail[k];
    for (std::size_t k = 0; k < zero22.size(); ++k) out[22 + k] = zero22[k];
}

void post_mail(PadFrame& frame, PadMail& mail, std::int8_t control, bool write) {
    PadMail taken;
    if (mail.pit_kind != 0) {
        taken.pit_kind = mail.pit_kind;
        taken.front_tyres = mail.front_tyres;
        taken.rear_tyres = mail.rear_tyres;
        taken.stay = mail.stay;
        // The box is emptied even when write is false, so an answer taken then reaches no frame.
        mail.pit_kind = mail.front_tyres = mail.rear_tyres = mail.stay = 0;
    }
    // A control of -1 becomes 255 here and so keeps its command in the box.
    const bool full = static_cast<std::uint8_t>(control) < 2;
    if (full && mail.command != 0) {
        taken.command = mail.command;
        taken.command_arg = mail.command_arg;
        mail.command = mail.command_arg = 0;
    }
    if (!write) return;
    const std::uint8_t bytes[6] = {taken.pit_kind, taken.front_tyres, taken.rear_tyres,
                                   taken.stay,     taken.command,     taken.command_arg};
    // With a length of 4, the frame's last two mail bytes keep what they held.
    frame.mail_length = full ? 6 : 4;
    for (std::size_t k = 0; k < frame.mail_length; ++k) frame.mail[k] = bytes[k];
}

void pad_hud(torv::sim::exact::Car& car, const PadFrame& frame) {
    std::int32_t pct;
    if (frame.analog & 1) {
        // Multiplied before dividing to keep the fraction: 1024 gives 25. The quotient drops
        // towards zero, so -100 gives -2. A steer beyond the normal range wraps in the low byte:
        // 8192 gives 200, stored as -56.
        pct = frame.steer * 100 / 4096;
    } else {
        pct = frame.steer > 0 ? 100 : frame.steer < 0 ? -100 : 0;
    }
    car.steer_pct = static_cast<std::int8_t>(static_cast<std::uint8_t>(pct & 0xFF));
    // An analog pedal must read exactly 4096, so 4095 already clears the flag; a button counts at
    // any non-zero value. The flag is never set here.
    const bool full = (frame.analog & 2) ? frame.accel == 4096 : frame.accel != 0;
    if (!full) car.full_throttle = 0;
}

} // namespace kelv::sim::rules
