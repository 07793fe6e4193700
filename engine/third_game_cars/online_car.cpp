/*
 * Converts an online car and its wheel record to and from bytes, and car settings to and from
 * text. Encoder and decoder walk the same sequence of fields, and since most blocks carry no tag,
 * any change to the order or to a condition has to be made on both sides. Optional blocks are
 * recognised by the car kind, the bytes still left and the flags byte. The decoders validate what
 * they read and return nothing when a check fails, while the encoders leave out some values that
 * the decoder would refuse.
 */
#include "engine/third_game_cars/online_car.h"

#include "engine/net/message.h"
#include "engine/vfs/mod_wheel.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace torv::game {

namespace {

constexpr std::uint8_t kSettingsFlag = 1;
constexpr std::uint8_t kColorFlag = 2;
constexpr std::uint8_t kLiveryFlag = 4;
constexpr std::uint8_t kModColorFlag = 8;
constexpr std::uint8_t kModLiveryFlag = 16;
// Stands on the wire for tires == -1; it lies outside the valid types, so the two cannot be
// confused.
constexpr std::uint8_t kNoTires = 255;
constexpr std::size_t kDigestBytes = 32;

void put_settings(net::Writer& w, const sim::CarSettings& settings) {
    // Negative settings travel as their two's complement bits, and get_settings casts them back:
    // -1 is sent as 0xFFFFFFFF.
    for (std::size_t i = 0; i < sim::CarSettings::kCount; ++i) w.u32_(static_cast<std::uint32_t>(settings.at(i)));
}

sim::CarSettings get_settings(net::Reader& r) {
    sim::CarSettings settings{};
    each_setting(settings, [&](std::int32_t& v) { v = static_cast<std::int32_t>(r.u32_()); });
    return settings;
}

// Gives 0 once a read has failed, so the decoder skips the optional blocks and reaches its final
// r.ok test.
std::size_t remaining(const net::Reader& r) { return r.ok && r.pos < r.size ? r.size - r.pos : 0; }

} // namespace

bool package_hash(std::string_view text) {
    if (text.size() != 64) return false;
    for (char c : text)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    return true;
}

std::string filter_car_name(std::string_view name) {
    std::string out;
    out.reserve(name.size());
    for (char ch : name) {
        // Plain char may be signed, so the byte is made unsigned before the range tests; otherwise
        // 0xC3 could compare as negative and be dropped. "Café" in UTF-8 becomes "Caf-".
        const auto b = static_cast<std::uint8_t>(ch);
        if (b >= 0x20 && b <= 0x7E) out.push_back(ch);
        else if (b >= 0xC0) out.push_back('-');
    }
    return out;
}

std::vector<std::uint8_t> encode_online_car(const OnlineCar& car) {
    net::Writer w;
    w.u8_(kOnlineCarVersion);
    w.u8_(static_cast<std::uint8_t>(car.kind));
    w.str(car.label);
    w.str(car.name);
    w.u8_(car.paint);
    switch (car.kind) {
    case OnlineCarKind::Garage:
        for (std::uint64_t part : car.parts) net::put_u64(w, part);
        put_settings(w, car.settings);
        w.f32_(car.condition[0]);
        w.f32_(car.condition[1]);
        w.str(car.wheel);
        break;
    case OnlineCarKind::ModCar:
        w.str(car.mod_hash);
        w.u32_(car.mod_size);
        break;
    case OnlineCarKind::Arcade: w.str(car.arcade_label); break;
    case OnlineCarKind::Database: break;
    }
    // The digest is the gate to everything after it: without one, the tyres, custom settings,
    // colour, livery and donor are not sent, because the decoder looks for them only behind 32
    // digest bytes. The explicit move is needed to avoid a copy, as a member is not moved
    // implicitly on return.
    if (!car.digest) return std::move(w.data);
    w.data.insert(w.data.end(), car.digest->begin(), car.digest->end());
    if (car.kind == OnlineCarKind::Garage) {
        // A garage car ends here either way, so its tires, custom settings, colour and livery
        // fields never travel.
        if (!car.mod_hash.empty()) {
            w.str(car.mod_hash);
            w.u32_(car.mod_size);
            w.str(car.donor);
        }
        return std::move(w.data);
    }
    const bool mod = car.kind == OnlineCarKind::ModCar;
    const bool has_color = car.custom_color.has_value();
    // A livery hash of the wrong form drops the livery from the record instead of making the
    // receiver refuse the whole car.
    const bool has_livery = package_hash(car.livery_hash);
    const bool has_settings = car.custom_settings && car.kind != OnlineCarKind::Arcade;
    const bool tail = car.tires >= 0 || has_settings || has_color || has_livery;
    // An empty donor must still be written when a tail follows. The decoder reads a string first
    // whenever bytes remain for a mod car, and would otherwise take the tyre byte as its length.
    if (mod && (!car.donor.empty() || tail)) w.str(car.donor);
    if (!tail) return std::move(w.data);
    w.u8_(car.tires >= 0 ? static_cast<std::uint8_t>(car.tires) : kNoTires);
    std::uint8_t flags = 0;
    if (has_settings) flags |= kSettingsFlag;
    // Mod cars use their own colour and livery bits; the decoder refuses the ordinary ones for
    // them.
    if (has_color) flags |= mod ? kModColorFlag : kColorFlag;
    if (has_livery) flags |= mod ? kModLiveryFlag : kLiveryFlag;
    w.u8_(flags);
    if (has_settings) put_settings(w, *car.custom_settings);
    if (has_color) {
        // Lowest byte first: 0x00332211 is sent as 11 22 33, and bits 24 to 31 are lost.
        w.u8_(static_cast<std::uint8_t>(*car.custom_color));
        w.u8_(static_cast<std::uint8_t>(*car.custom_color >> 8));
        w.u8_(static_cast<std::uint8_t>(*car.custom_color >> 16));
    }
    if (has_livery) {
        w.str(car.livery_hash);
        w.u32_(car.livery_size);
    }
    return std::move(w.data);
}

std::optional<OnlineCar> decode_online_car(std::span<const std::uint8_t> bytes) {
    if (bytes.size() > kOnlineCarMaxBytes) return std::nullopt;
    net::Reader r(bytes);
    if (r.u8_() != kOnlineCarVersion) return std::nullopt;
    OnlineCar car;
    const std::uint8_t kind = r.u8_();
    // Checked before the cast, so that the switch below only ever sees a declared kind.
    if (kind > static_cast<std::uint8_t>(OnlineCarKind::Arcade)) return std::nullopt;
    car.kind = static_cast<OnlineCarKind>(kind);
    car.label = r.str();
    // Filtered again on receipt, so the name keeps its printable form whatever the sender wrote.
    car.name = filter_car_name(r.str());
    car.paint = r.u8_();
    switch (car.kind) {
    case OnlineCarKind::Garage:
        for (std::uint64_t& part : car.parts) part = net::get_u64(r);
        car.settings = get_settings(r);
        car.condition[0] = r.f32_();
        car.condition[1] = r.f32_();
        car.wheel = r.str();
        break;
    case OnlineCarKind::ModCar:
        car.mod_hash = r.str();
        car.mod_size = r.u32_();
        if (!package_hash(car.mod_hash)) return std::nullopt;
        break;
    case OnlineCarKind::Arcade:
        car.arcade_label = r.str();
        if (car.arcade_label.empty()) return std::nullopt;
        break;
    case OnlineCarKind::Database: break;
    }
    if (remaining(r) >= kDigestBytes) {
        const std::span<const std::uint8_t> digest = r.bytes(kDigestBytes);
        car.digest.emplace();
        std::memcpy(car.digest->data(), digest.data(), kDigestBytes);
        const bool mod = car.kind == OnlineCarKind::ModCar;
        if (remaining(r) > 0) {
            if (car.kind == OnlineCarKind::Garage) {
                // Any byte left after a garage car's digest commits the record to a full mod
                // block; a malformed hash there refuses the car.
                car.mod_hash = r.str();
                if (!package_hash(car.mod_hash)) return std::nullopt;
                car.mod_size = r.u32_();
                car.donor = r.str();
            } else if (mod) {
                car.donor = r.str();
            }
        }
        // Bytes are counted anew because the donor string may have used up the rest; a mod car
        // with a donor and no tail stops here with tires at -1.
        if (car.kind != OnlineCarKind::Garage && remaining(r) > 0) {
            const std::uint8_t tires = r.u8_();
            const std::uint8_t flags = r.u8_();
            if (tires >= kTireTypes && tires != kNoTires) return std::nullopt;
            car.tires = tires == kNoTires ? -1 : tires;
            if (flags & kSettingsFlag) {
                if (car.kind == OnlineCarKind::Arcade) return std::nullopt;
                car.custom_settings = get_settings(r);
            }
            if (mod && (flags & (kColorFlag | kLiveryFlag))) return std::nullopt;
            if (flags & (mod ? kModColorFlag : kColorFlag)) {
                const std::uint32_t b0 = r.u8_();
                const std::uint32_t b1 = r.u8_();
                const std::uint32_t b2 = r.u8_();
                car.custom_color = b0 | b1 << 8 | b2 << 16;
            }
            if (flags & (mod ? kModLiveryFlag : kLiveryFlag)) {
                car.livery_hash = r.str();
                car.livery_size = r.u32_();
                // These checks run only with the livery flag set; otherwise the hash stays empty
                // and the size 0.
                if (!package_hash(car.livery_hash) || car.livery_size < 1 || car.livery_size > kMaxLiveryBytes)
                    return std::nullopt;
            }
        }
    }
    // Read failures are collected in r.ok and tested once here, so no field may be relied on
    // before this point.
    if (!r.ok || car.label.empty()) return std::nullopt;
    return car;
}

// Writes the fields as given; the rules on label, hash and size are applied only by
// decode_online_car_extra.
std::vector<std::uint8_t> encode_online_car_extra(const OnlineCarExtra& extra) {
    net::Writer w;
    w.u8_(kOnlineCarVersion);
    w.str(extra.wheel);
    w.str(extra.wheel_hash);
    w.u32_(extra.wheel_size);
    return std::move(w.data);
}

std::optional<OnlineCarExtra> decode_online_car_extra(std::span<const std::uint8_t> bytes) {
    if (bytes.size() > kOnlineCarExtraMaxBytes) return std::nullopt;
    net::Reader r(bytes);
    if (r.u8_() != kOnlineCarVersion) return std::nullopt;
    OnlineCarExtra extra;
    extra.wheel = r.str();
    extra.wheel_hash = r.str();
    extra.wheel_size = r.u32_();
    if (!r.ok) return std::nullopt;
    // An empty wheel is valid and means that no wheel is carried, but then a wheel hash is refused
    // below.
    if (!extra.wheel.empty() && !valid_wheel_label(extra.wheel)) return std::nullopt;
    if (!extra.wheel_hash.empty() &&
        (extra.wheel.empty() || !package_hash(extra.wheel_hash) || extra.wheel_size < 1 ||
         extra.wheel_size > kMaxWheelPackageBytes))
        return std::nullopt;
    return extra;
}

std::string settings_text(const sim::CarSettings& settings) {
    std::string out;
    for (std::size_t i = 0; i < sim::CarSettings::kCount; ++i) {
        if (i) out.push_back(',');
        out += std::to_string(settings.at(i));
    }
    return out;
}

std::optional<sim::CarSettings> settings_from_text(std::string_view text) {
    sim::CarSettings settings{};
    std::size_t count = 0;
    std::size_t start = 0;
    // Each pass takes the piece up to the next comma, or to the end of the text. A trailing comma
    // leaves an empty last piece, so "1,2," is refused, as is empty text.
    while (true) {
        const std::size_t comma = text.find(',', start);
        const std::string piece(text.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start));
        // The count is tested before the store below, which keeps the index under kCount when
        // there are too many numbers.
        if (piece.empty() || count == sim::CarSettings::kCount) return std::nullopt;
        char* end = nullptr;
        // strtol sets errno on overflow but does not clear it on success, so an older ERANGE would
        // refuse a good number.
        errno = 0;
        const long value = std::strtol(piece.c_str(), &end, 10);
        // The end test refuses pieces such as "12x". The explicit 32-bit limits matter where long
        // has 64 bits: 3000000000 parses without ERANGE there but does not fit.
        if (end != piece.c_str() + piece.size() || end == piece.c_str() || errno == ERANGE ||
            value < std::numeric_limits<std::int32_t>::min() || value > std::numeric_limits<std::int32_t>::max())
            return std::nullopt;
        settings.at(count++) = static_cast<std::int32_t>(value);
        if (comma == std::string_view::npos) break;
        start = comma + 1;
    }
    // Too few numbers also refuse the text, so a partly filled result is never returned.
    if (count != sim::CarSettings::kCount) return std::nullopt;
    return settings;
}

} // namespace torv::game
