/*
 * Backs the pit stop menu's movie: it builds the choices, answers the movie's calls and turns the
 * result into a pad request. An offer word and the owned tyre kinds go through pit_choice into a
 * PitChoice, which the host from pit_host reads and changes in place while the movie runs.
 * pit_request then reads the same PitChoice. In both tyre lists, an index equal to the list's size
 * stands for no change.
 */
#include "game/race/screen/pit_menu.h"

#include "engine/base/log.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <limits>

namespace kelv::race {

namespace {

using Value = StrobePlayer::Value;

// std::toupper is undefined for negative values other than EOF, so each char passes through
// unsigned char first.
std::string upper(std::string text) {
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// A number truncated toward zero and held to 32 bits; NaN counts as 0.
std::int32_t whole(double v) {
    // Converting NaN or an out-of-range double to an integer is undefined, so these cases are
    // settled before the cast.
    if (std::isnan(v)) return 0;
    if (v >= 2147483647.0) return std::numeric_limits<std::int32_t>::max();
    if (v <= -2147483648.0) return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(v);
}

enum class Section { front, rear, fuel, mode };

// A call without arguments, or with a name not listed here, falls to the mode section.
Section section_of(const std::vector<Value>& args) {
    const std::string s = args.empty() ? std::string() : args[0].to_string();
    if (s == "FTIRE") return Section::front;
    if (s == "RTIRE") return Section::rear;
    if (s == "FEED") return Section::fuel;
    return Section::mode;
}

bool enabled(const PitChoice& c, Section s) {
    switch (s) {
    case Section::front:
    case Section::rear: return c.tires_offered;
    case Section::fuel: return c.fuel_offered;
    case Section::mode: return c.mode_offered;
    }
    return false;
}

// Turns a list index into the byte for the mail. An index outside the list, including the "no
// change" one, gives kNoTireChange, and so does a kind above 254, which keeps the cast from
// cutting a number short.
std::uint8_t chosen_kind(const std::vector<std::uint32_t>& kinds, std::int32_t choice, bool offered) {
    if (!offered || choice < 0 || static_cast<std::size_t>(choice) >= kinds.size() || kinds[choice] > 254)
        return kNoTireChange;
    return static_cast<std::uint8_t>(kinds[static_cast<std::size_t>(choice)]);
}

// For kinds 2, 5, 9 a fitted 5 gives index 1, while a fitted 7 gives 3, the "no change" entry. An
// unoffered change or a negative fitted kind gives that entry too.
std::int32_t fitted_index(const std::vector<std::uint32_t>& kinds, int fitted, bool offered) {
    const auto n = static_cast<std::int32_t>(std::min<std::size_t>(kinds.size(), INT32_MAX));
    if (!offered || fitted < 0) return n;
    const auto at = std::find(kinds.begin(), kinds.end(), static_cast<std::uint32_t>(fitted));
    return at == kinds.end() ? n : static_cast<std::int32_t>(at - kinds.begin());
}

} // namespace

// Each of the low three bytes is a yes/no answer, with any non-zero value meaning yes, and bit 24
// marks the offer as made. 0x1000001 is therefore an offer of tyres without fuel or computer.
PitOffer PitOffer::from_word(std::uint32_t word) {
    PitOffer o;
    o.made = (word & 0x1000000u) != 0;
    o.tires = (word & 0xFFu) != 0;
    o.fuel = (word & 0xFF00u) != 0;
    o.computer = (word & 0xFF0000u) != 0;
    return o;
}

// Returns null when the file cannot be read, is not a Strobe file or fails to parse; only the
// parse failure is logged.
std::shared_ptr<const StrobeMovie> load_pit_movie(const FileReader& read) {
    const std::optional<std::vector<std::uint8_t>> bytes = read(kPitMovie);
    if (!bytes || !strobe_file(*bytes)) return nullptr;
    try {
        return std::make_shared<const StrobeMovie>(StrobeMovie::parse(*bytes));
    } catch (const std::exception& e) {
        torv::log_message(torv::LogLevel::Warn, "Pit stop menu: %s", e.what());
        return nullptr;
    }
}

// Keeps the order of the given kinds. The fitted kind is listed even when it is not owned, so the
// menu can start on it.
std::vector<std::uint32_t> owned_tire_kinds(std::span<const int> kinds, int fitted, std::int32_t owned_from,
                                            const std::function<bool(std::int32_t bit)>& owned) {
    std::vector<std::uint32_t> out;
    for (const int kind : kinds) {
        if (kind < 0) continue;
        // Added in 64 bits so that a large kind cannot overflow before the range check; with
        // owned_from 100, kind 5 asks about bit 105.
        const std::int64_t bit = std::int64_t{kind} + owned_from;
        const bool has = owned_from >= 0 && bit >= 0 && bit <= kLastOwnedBit && owned &&
                         owned(static_cast<std::int32_t>(bit));
        if (kind == fitted || has) out.push_back(static_cast<std::uint32_t>(kind));
    }
    return out;
}

PitChoice pit_choice(const PitOffer& offer, std::vector<std::uint32_t> front, std::vector<std::uint32_t> rear,
                     int fitted_front, int fitted_rear, bool japanese) {
    PitChoice c;
    c.tires_offered = offer.tires;
    c.fuel_offered = offer.fuel;
    c.front_kinds = std::move(front);
    c.rear_kinds = std::move(rear);
    // The lists and offer flags must already be in place, as the starting indexes are looked up in
    // them.
    c.front_choice = fitted_index(c.front_kinds, fitted_front, c.tires_offered);
    c.rear_choice = fitted_index(c.rear_kinds, fitted_rear, c.tires_offered);
    c.fuel_choice = c.fuel_offered ? 1 : 0;
    c.mode_choice = offer.computer ? 1 : 0;
    c.mode_offered = !japanese;
    return c;
}

// The fuel choice travels as the stay flag. The mode choice is not part of the mail.
sim::rules::PadMail pit_request(const PitChoice& c) {
    sim::rules::PadMail m;
    m.pit_kind = 1;
    m.front_tyres = chosen_kind(c.front_kinds, c.front_choice, c.tires_offered);
    m.rear_tyres = chosen_kind(c.rear_kinds, c.rear_choice, c.tires_offered);
    m.stay = c.fuel_choice != 0 ? 1 : 0;
    return m;
}

// The returned callable owns the context, but the PitChoice is reached through it and must outlive
// the calls. Names are matched without regard to case.
StrobePlayer::Host pit_host(PitHostContext context) {
    return [c = std::move(context)](const std::string& called, const std::vector<Value>& args) -> Value {
        // Without a choice every call gets an empty value, EXIT and PLAY_SOUND included.
        if (!c.choice) return Value{};
        PitChoice& choice = *c.choice;
        const std::string name = upper(called);
        const Section s = section_of(args);
        const bool on = enabled(choice, s);
        // These point into the live choice and are null for the fuel and mode sections, which is
        // how the branches below tell tyres from the two-way sections.
        const std::vector<std::uint32_t>* kinds =
            s == Section::front ? &choice.front_kinds : s == Section::rear ? &choice.rear_kinds : nullptr;
        std::int32_t* tire_choice =
            s == Section::front ? &choice.front_choice : s == Section::rear ? &choice.rear_choice : nullptr;
        // Without a word lookup the key itself is shown.
        const auto word = [&c](const std::string& key) { return c.word ? c.word(key) : key; };
        if (name == "ITEM") {
            if (!on) return Value::of(std::string("---"));
            const std::int32_t n = args.size() > 1 ? whole(args[1].to_number()) : 0;
            if (kinds) {
                // The index just past the last kind reads as "no change", as does any other index
                // outside the list.
                if (n < 0 || static_cast<std::size_t>(n) >= kinds->size()) return Value::of(word("Tire_NoChange"));
                char key[32];
                // Kind 7 looks up "Tire_07".
                std::snprintf(key, sizeof key, "Tire_%02u", static_cast<unsigned>((*kinds)[static_cast<std::size_t>(n)]));
                return Value::of(word(key));
            }
            if (s == Section::fuel) return Value::of(word(n == 1 ? "DoFeed" : "DontFeed"));
            return Value::of(word(n == 1 ? "BVexMode" : "AVexMode"));
        }
        if (name == "NITEM") {
            if (!on) return Value::of(1.0);
            // The extra item is the "no change" entry; a section that is not offered has a single
            // item, shown as "---".
            if (kinds) return Value::of(static_cast<double>(kinds->size()) + 1);
            return Value::of(2.0);
        }
        if (name == "RETURNVAL") {
            if (args.size() > 1) {
                const std::int32_t n = whole(args[1].to_number());
                // The tyre index is stored as given, even out of range; chosen_kind checks it when
                // the request is built.
                if (tire_choice) *tire_choice = n;
                else if (s == Section::fuel) choice.fuel_choice = n != 0 ? 1 : 0;
                else choice.mode_choice = n != 0 ? 1 : 0;
            }
            return Value{};
        }
        if (name == "DEFAULTVAL") {
            // Tyres answer with the stored index, the other sections with 0 or 1. The mode answers
            // 0 while it is not offered, whatever is stored.
            if (tire_choice) return Value::of(static_cast<double>(*tire_choice));
            if (s == Section::fuel) return Value::of(choice.fuel_choice != 0 ? 1.0 : 0.0);
            return Value::of(choice.mode_offered && choice.mode_choice != 0 ? 1.0 : 0.0);
        }
        if (name == "EXIT") {
            if (c.exit) c.exit();
            return Value{};
        }
        if (name == "PLAY_SOUND") {
            if (c.play_sound && !args.empty()) c.play_sound(args[0].to_string());
            return Value{};
        }
        // An unknown name is ignored and answered with an empty value.
        return Value{};
    };
}

} // namespace kelv::race
