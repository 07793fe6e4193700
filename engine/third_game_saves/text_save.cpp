/*
 * Turns a GameState into the save text by appending to one string: save_to_text owns that string
 * and hands it to a Writer, whose chained calls add words, spaces, numbers and escaped texts at
 * its end. Helpers for a car, a setting file, a test record and the championship write through the
 * same Writer, so the order of calls is the order of tokens in the save. Several optional parts
 * are left out when they are empty or unset, rather than written with a default.
 */
#include "engine/third_game_saves/text_save.h"

#include "engine/base/text.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <string_view>
#include <system_error>

namespace torv::game {
namespace {

// Lowercase digits serve the owned map of a car, uppercase ones the %XX escapes.
constexpr char kHex[] = "0123456789abcdef";
constexpr char kHexUpper[] = "0123456789ABCDEF";

// Tab, line feed, vertical tab, form feed, carriage return and space split the reader's
// tokens; '%' starts an escape.
bool escaped(unsigned char c) { return c >= 128 || (c >= 9 && c <= 13) || c == ' ' || c == '%'; }

// Since '%' is itself escaped, a '%' in the result can only start an escape, which keeps decoding
// unambiguous: "A 5%" becomes "A%205%25".
std::string esc(const std::string& text) {
    if (text.empty()) return "-";
    std::string out;
    out.reserve(text.size());
    for (const char ch : text) {
        // Where char is signed, a byte such as 0xE9 is negative and its shifted value would index
        // before kHexUpper; as unsigned it gives "%E9".
        const auto c = static_cast<unsigned char>(ch);
        if (escaped(c)) {
            out.push_back('%');
            out.push_back(kHexUpper[c >> 4]);
            out.push_back(kHexUpper[c & 15]);
        } else {
            out.push_back(ch);
        }
    }
    // A lone "-" already means the empty text, so a real one must be escaped. Longer texts such as
    // "-a" keep their dash.
    if (out == "-") return "%2D";
    return out;
}

// Holds only a reference, so the string must outlive the Writer. Calls chain except end(), which
// closes the line. No separator is added by itself: callers put sp() between tokens or a space
// inside the keyword.
class Writer {
public:
    explicit Writer(std::string& out) : out_(out) {}

    // Appends without escaping, so it is for fixed keywords and for text already reduced to plain
    // characters.
    Writer& word(std::string_view w) {
        out_.append(w);
        return *this;
    }
    Writer& sp() {
        out_.push_back(' ');
        return *this;
    }
    Writer& text(const std::string& t) { return word(esc(t)); }
    template <class Int>
    Writer& num(Int value) {
        // The longest 64-bit integer takes 20 characters with its sign, so the conversion cannot
        // run out of room and its error code is not looked at.
        char buf[24];
        const auto r = std::to_chars(buf, buf + sizeof buf, value);
        out_.append(buf, r.ptr);
        return *this;
    }
    // General form, 12 significant digits; a non-finite value becomes `none`.
    Writer& real(double value, double none = 0.0) {
        // Must come before the conversion, which would otherwise write "inf" or "nan" as the
        // token.
        if (!std::isfinite(value)) value = none;
        char buf[40];
        const auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::general, 12);
        out_.append(buf, r.ptr);
        return *this;
    }
    // Lowercase, without prefix or leading zeros: 255 gives "ff" and 0 gives "0".
    Writer& hex(std::uint64_t value) {
        char buf[20];
        const auto r = std::to_chars(buf, buf + sizeof buf, value, 16);
        out_.append(buf, r.ptr);
        return *this;
    }
    void end() { out_.push_back('\n'); }

private:
    std::string& out_;
};

double finite_or(double value, double none) { return std::isfinite(value) ? value : none; }

// The space goes before each id, so the caller's keyword has none after it. A zero id is still
// written as "0", because an id is known only by its position.
void write_parts(Writer& w, const std::array<std::uint64_t, 27>& parts) {
    for (const std::uint64_t part : parts) w.sp().hex(part);
    w.end();
}

// The values carry no names, so the order of settings_fields is part of the save format.
void write_settings(Writer& w, const sim::CarSettings& settings) {
    for (const std::int32_t* field : settings_fields(settings)) w.sp().num(*field);
    w.end();
}

void write_car(Writer& w, const GarageCar& car) {
    w.word("car ").num(car.serial).sp().text(car.label).sp().num(car.value).sp().text(car.text3).sp().text(car.text2);
    w.end();
    w.word(" parts");
    write_parts(w, car.parts);
    w.word(" owned ");
    // Writes 22 digits for 88 bits, lowest four bits first: owned[0] == 0x21 starts "12". As 64 is
    // a multiple of 4, no digit straddles the two words, and the digits from bit 64 on come from
    // owned[1].
    for (std::size_t bit = 0; bit < 88; bit += 4) w.word(std::string_view(&kHex[(car.owned[bit / 64] >> (bit % 64)) & 15], 1));
    w.end();
    w.word(" settings");
    write_settings(w, car.settings);
    w.word(" ref_final ").num(car.ref_final).end();
    w.word(" cond ").real(car.cond_value).sp().real(car.cond_a).sp().real(car.cond_b).sp().real(car.cond_c).end();
}

void write_setting_file(Writer& w, const SettingFile& file) {
    w.word("setfile ").text(file.name).sp().num(file.value_b).sp().num(file.value_a).end();
    w.word(" sparts");
    write_parts(w, file.parts);
    w.word(" ssettings");
    write_settings(w, file.settings);
    w.word(" sinfo ").num(file.info_value).sp().num(file.info_int).sp().text(file.info_text).end();
}

void write_machine_test(Writer& w, const char* word, double time, const std::string& car) {
    // A non-finite time becomes -1 and then fails the test below, so a record without a positive
    // time leaves no line.
    time = finite_or(time, -1.0);
    if (time > 0) w.word(word).real(time).sp().text(car).end();
}

void write_champ(Writer& w, const Championship& champ) {
    if (champ.name.empty()) return;
    // A championship whose round lies past its last event is dropped whole: with 5 events, round 4
    // is written and round 5 is not. The sign is tested first because a negative round would turn
    // into a huge number in the cast.
    if (champ.round >= 0 && static_cast<std::size_t>(champ.round) >= champ.events.size()) return;
    w.word("champ ").text(champ.name).sp().num(champ.round).sp().num(champ.events.size());
    for (const std::string& event : champ.events) w.sp().text(event);
    w.sp().num(champ.entrants.size());
    for (const std::string& car : champ.entrants) w.sp().text(car);
    for (const std::int32_t points : champ.points) w.sp().num(points);
    // Places have no count of their own in the line, so they are written only when there is
    // exactly one for each entrant.
    if (!champ.places.empty() && champ.places.size() == champ.entrants.size())
        for (const std::int32_t paint : champ.places) w.sp().num(paint);
    w.end();
}

} // namespace

std::string save_to_text(const GameState& state) {
    std::string out;
    // Only an estimate that saves regrowing; longer texts simply enlarge the string.
    out.reserve(256 + state.garage.size() * 900 + state.setting_files.size() * 700);
    Writer w(out);
    w.word(kTextSaveWord).word(" 1").end();
    w.word("credits ").num(state.credits).end();
    w.word("day ").num(state.day).end();
    w.word("races ").num(state.races).end();
    w.word("wins ").num(state.wins).end();
    w.word("prize_money ").num(state.prize_money).end();
    w.word("distance ").real(state.distance).end();
    w.word("next_serial ").num(state.next_serial).end();
    w.word("trophies ").num(state.trophies).end();
    w.word("prize_cars ").num(state.prize_cars).end();
    w.word("rng ").num(state.rng).end();
    w.word("ride ").num(state.ride).end();
    for (const GarageCar& car : state.garage) write_car(w, car);
    for (const std::string& wheel : state.wheels) w.word("wheel ").text(wheel).end();
    for (const SettingFile& file : state.setting_files) write_setting_file(w, file);
    const MachineRecords& tests = state.machine_records;
    write_machine_test(w, "mtest 400 ", tests.time_400, tests.car_400);
    write_machine_test(w, "mtest 1000 ", tests.time_1000, tests.car_1000);
    write_machine_test(w, "mtest max ", tests.time_max, tests.car_max);
    // Each entry repeats its key on its own line, in list order. A key without entries leaves no
    // line.
    for (const auto& [key, entries] : state.rankings)
        for (const RankEntry& e : entries)
            w.word("rank ").text(key).sp().real(e.time).sp().text(e.name).sp().num(e.value).sp().text(e.text2).sp()
                .num(e.value2).sp().text(e.text3).end();
    if (state.trophy_flags != 0) w.word("trophyflags ").num(state.trophy_flags).end();
    w.word("player ").text(state.player).end();
    if (!state.comment.empty()) w.word("fcomment ").text(state.comment).end();
    if (!state.ps2_options.empty()) w.word("ps2opt ").word(to_hex(state.ps2_options)).end();
    // Packs the flags into one number, bit i for flag i: flags 0 and 2 give 1 + 4 = 5. The 32-bit
    // word sets the limit on how many flags fit.
    std::uint32_t levels = 0;
    for (std::size_t i = 0; i < state.arcade_flags.size(); ++i)
        if (state.arcade_flags[i]) levels |= 1u << i;
    w.word("arcade ").num(state.arcade_value).sp().num(levels).sp().num(state.arcade_extra).end();
    // Slots without a position are skipped, so each line has to carry its index.
    for (std::size_t i = 0; i < state.arcade_best.size(); ++i)
        if (state.arcade_best[i] != kArcadeNoPosition) w.word("abest ").num(i).sp().num(state.arcade_best[i]).end();
    for (std::size_t i = 0; i < state.arcade_rank.size(); ++i)
        if (state.arcade_rank[i] != kArcadeNoPosition) w.word("atrank ").num(i).sp().num(state.arcade_rank[i]).end();
    if (state.endings[0] || state.endings[1])
        w.word("endings ").num(int{state.endings[0]}).sp().num(int{state.endings[1]}).end();
    if (state.ombrel_transfer) w.word("ombreltransfer 1").end();
    for (std::size_t l = 0; l < kLicenseCount; ++l)
        for (std::size_t t = 0; t < kLicenseTests; ++t) {
            const LicenseResult& slot = state.licenses[l][t];
            // Made finite before the test, since NaN < 0 is false and an unset slot would then get
            // a line. A slot is skipped only when both parts are unset: result -1 with a time of 0
            // or more is still written.
            const double time = finite_or(slot.time, -1.0);
            if (slot.result == -1 && time < 0) continue;
            w.word("license ").num(l).sp().num(t).sp().num(slot.result).sp().real(time).end();
        }
    for (const auto& [key, position] : state.race_results) w.word("race ").text(key).sp().num(position).end();
    for (const std::string& prize : state.prizes) w.word("prize ").text(prize).end();
    write_champ(w, state.championship);
    for (const auto& [key, license] : state.ombrel_licenses)
        w.word("clicense ").num(key).sp().num(license.result).sp().real(license.time, -1.0).end();
    for (const auto& [keys, value] : state.ombrel_places)
        w.word("cplace ").num(keys.first).sp().num(keys.second).sp().num(value).end();
    for (const std::string& present : state.ombrel_presents) w.word("cpresent ").text(present).end();
    w.word("end").end();
    return out;
}

} // namespace torv::game
