/*
 * Parses a line-based text save into a GameState. load_from_text checks the word and version on
 * the first line, then hands each later non-blank line up to "end" to apply, which picks a branch
 * by the first token and pulls the remaining values through Tokens. Lines take effect in file
 * order: a "car" or "setfile" line appends an entry, and the detail lines after it fill in the
 * newest one. settings_fields fixes the order in which car settings stand on a line.
 */
#include "engine/saves/vxmode_save.h"

#include "engine/base/error.h"

#include <algorithm>
#include <cctype>
#include <sstream>

namespace torv::game {
namespace {

// Carries no text, since the thrower knows only its token; load_from_text catches it and reports
// the whole line.
struct BadLine {};

// One line's tokens, read as a standard stream reads them.
class Tokens {
public:
    explicit Tokens(const std::string& line) : in_(line) {}

    // Fails when the token is missing, does not start as a number or does not fit T. Reading stops
    // at the first character that cannot belong to the number, so "1.5" read as an integer gives 1
    // and leaves ".5" as the next token.
    template <class T>
    T number() {
        T value{};
        if (!(in_ >> value)) throw BadLine{};
        return value;
    }
    std::string raw() {
        std::string token;
        if (!(in_ >> token)) throw BadLine{};
        return token;
    }
    std::string text() { return decode(raw()); }
    std::uint64_t hex() { return std::stoull(raw(), nullptr, 16); }
    // Whether another token follows.
    bool more() {
        // Skipping the blanks first is what makes the end visible: after "ride 3 " the stream
        // still holds a space and would not yet report its end.
        in_ >> std::ws;
        return !in_.eof();
    }

    // Undoes the escaping that lets any text travel as one blank-free token. "-" stands for the
    // empty string, which could not be a token itself, so a real dash is written "%2D". "My%20Run"
    // becomes "My Run", and a "%" with fewer than two characters after it is kept as it stands.
    static std::string decode(const std::string& token) {
        if (token == "-") return {};
        std::string out;
        out.reserve(token.size());
        for (std::size_t i = 0; i < token.size(); ++i) {
            if (token[i] == '%' && token.size() - i >= 3) {
                out.push_back(static_cast<char>(std::stoi(token.substr(i + 1, 2), nullptr, 16)));
                i += 2;
            } else {
                out.push_back(token[i]);
            }
        }
        return out;
    }

private:
    std::istringstream in_;
};

// A line may hold fewer values than there are fields; the fields it does not reach keep what the
// caller put in them.
void read_settings(Tokens& tokens, sim::CarSettings& settings) {
    for (std::int32_t* field : settings_fields(settings)) {
        if (!tokens.more()) return;
        *field = tokens.number<std::int32_t>();
    }
}

void read_parts(Tokens& tokens, std::array<std::uint64_t, 27>& parts) {
    for (auto& part : parts) part = tokens.hex();
}

// Unpacks a bit set written as hex digits, lowest digit first: digit i fills bits 4i to 4i + 3.
// "1F" sets bit 0 and bits 4 to 7, giving 0xF1. Digit 16 starts the second word, and as 64 is a
// multiple of 4 no digit straddles the two. Digits past the 22nd are ignored and absent ones leave
// their bits clear.
std::array<std::uint64_t, 2> read_owned(const std::string& digits) {
    std::array<std::uint64_t, 2> set{};
    const std::size_t count = std::min<std::size_t>(digits.size(), 22);
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint64_t nibble = std::stoul(std::string(1, digits[i]), nullptr, 16);
        const std::size_t bit = 4 * i;
        set[bit / 64] |= nibble << (bit % 64);
    }
    return set;
}

// The starting values for a new car or setting file; fields 11 and 12 stay 1 unless a settings
// line reaches them.
sim::CarSettings fresh_settings() {
    sim::CarSettings settings{};
    settings.at(11) = 1;
    settings.at(12) = 1;
    return settings;
}

void read_rank(Tokens& tokens, GameState& state) {
    const std::string key = tokens.text();
    RankEntry entry;
    entry.time = tokens.number<double>();
    entry.name = tokens.text();
    entry.value = tokens.number<std::uint32_t>();
    // The last three fields are optional, but only from the end: value2 cannot be present without
    // text2.
    if (tokens.more()) entry.text2 = tokens.text();
    if (tokens.more()) entry.value2 = tokens.number<std::uint32_t>();
    if (tokens.more()) entry.text3 = tokens.text();

    auto& ranking = state.rankings[key];
    // rfind with position 0 tests for the prefix only. The key "at:tt03" gives index 2; other keys
    // give -1 and skip the marker step.
    const std::int32_t index = key.rfind("at:", 0) == 0 ? time_trial_index(key.substr(3)) : -1;
    if (index >= 0 && entry.name.empty()) {
        const std::string& t = entry.text2;
        const bool placeholder = t.empty() || t == "-" || (t.size() == 1 && static_cast<unsigned char>(t[0]) >= 0x80);
        // Markers are single bytes holding a small negative number, three per index: index 2 owns
        // -7, -8 and -9. Indexes 0 to 9 therefore use -1 to -30 without overlap and within a
        // signed char.
        const auto is_marker = [&](int k) { return t.size() == 1 && static_cast<signed char>(t[0]) == -3 * index - k; };
        if (placeholder && !is_marker(1) && !is_marker(2) && !is_marker(3)) {
            // Counts the unnamed entries already in this ranking, so it has to run before the
            // push_back below. For index 2 the first unnamed entry gets -7, the second -8, and the
            // third and later ones -9.
            const auto unnamed = std::count_if(ranking.begin(), ranking.end(), [](const RankEntry& e) { return e.name.empty(); });
            const int c = static_cast<int>(std::min<std::ptrdiff_t>(unnamed, 2));
            entry.text2 = std::string(1, static_cast<char>(static_cast<signed char>(-(3 * index + c + 1))));
        }
    }
    ranking.push_back(std::move(entry));
}

void read_champ(Tokens& tokens, GameState& state) {
    Championship champ;
    champ.name = tokens.text();
    champ.round = tokens.number<std::int32_t>();
    const auto n = tokens.number<std::uint64_t>();
    // The limit bounds the loop below. A count written as "-1" wraps to a huge unsigned value and
    // is rejected here too.
    if (n >= 64) throw BadLine{};
    for (std::uint64_t i = 0; i < n; ++i) champ.events.push_back(tokens.text());
    const auto m = tokens.number<std::uint64_t>();
    if (m >= 64) throw BadLine{};
    for (std::uint64_t i = 0; i < m; ++i) champ.entrants.push_back(tokens.text());
    // Runs to m inclusive: there is one more points value than there are entrants.
    for (std::uint64_t i = 0; i <= m; ++i) champ.points.push_back(tokens.number<std::int32_t>());
    std::vector<std::int32_t> places;
    for (std::uint64_t i = 0; i < m; ++i) {
        std::int32_t place = 0;
        if (!tokens.more()) break;
        try {
            place = tokens.number<std::int32_t>();
        } catch (const BadLine&) {
            // After a failed read the stream stays failed, so nothing further could be read from
            // this line.
            break;
        }
        places.push_back(place);
    }
    // The places are optional but count only as a full set; with 3 entrants and 2 readable places,
    // both are dropped and the line is still accepted.
    if (places.size() == m) champ.places = std::move(places);
    state.championship = std::move(champ);
}

bool in_range(std::int32_t v, std::int32_t low, std::int32_t high) { return v >= low && v <= high; }

// Applies one line; false at "end".
bool apply(const std::string& key, Tokens& tokens, GameState& state) {
    // Detail lines carry no car number and apply to the latest "car" line, so one that comes
    // before any car is a bad line. The same goes for setting files.
    GarageCar* car = state.garage.empty() ? nullptr : &state.garage.back();
    SettingFile* file = state.setting_files.empty() ? nullptr : &state.setting_files.back();
    const auto need_car = [&] {
        if (!car) throw BadLine{};
        return car;
    };
    const auto need_file = [&] {
        if (!file) throw BadLine{};
        return file;
    };

    if (key == "end") return false;
    if (key == "credits") state.credits = tokens.number<std::int64_t>();
    else if (key == "prize_money") state.prize_money = tokens.number<std::int64_t>();
    else if (key == "day") state.day = tokens.number<std::uint32_t>();
    else if (key == "races") state.races = tokens.number<std::uint32_t>();
    else if (key == "wins") state.wins = tokens.number<std::uint32_t>();
    else if (key == "next_serial") state.next_serial = tokens.number<std::uint32_t>();
    else if (key == "trophies") state.trophies = tokens.number<std::uint32_t>();
    else if (key == "prize_cars") state.prize_cars = tokens.number<std::uint32_t>();
    else if (key == "trophyflags") state.trophy_flags = tokens.number<std::uint32_t>();
    else if (key == "rng") state.rng = tokens.number<std::uint32_t>();
    else if (key == "distance") state.distance = tokens.number<double>();
    else if (key == "ride") state.ride = tokens.number<std::int32_t>();
    else if (key == "car") {
        GarageCar added;
        // Defaults go in before the car's detail lines are read, since any of those lines may be
        // absent.
        added.settings = fresh_settings();
        added.cond_a = -300000.0f;
        added.serial = tokens.number<std::uint32_t>();
        added.label = tokens.text();
        added.value = tokens.number<std::int32_t>();
        added.text3 = tokens.text();
        added.text2 = tokens.text();
        state.garage.push_back(std::move(added));
    } else if (key == "parts") {
        auto* c = need_car();
        std::array<std::uint64_t, 27> parts{};
        read_parts(tokens, parts);
        c->parts = parts;
    } else if (key == "owned") {
        auto* c = need_car();
        // Going through text() lets "-" stand for an empty set.
        c->owned = read_owned(tokens.text());
    } else if (key == "settings") {
        auto* c = need_car();
        // Starts from the car's present settings so that a short line keeps the remaining ones.
        auto settings = c->settings;
        read_settings(tokens, settings);
        c->settings = settings;
    } else if (key == "ref_final") {
        need_car()->ref_final = tokens.number<std::int32_t>();
    } else if (key == "cond") {
        auto* c = need_car();
        const auto value = tokens.number<double>();
        const auto a = tokens.number<float>();
        const auto b = tokens.number<float>();
        const auto cc = tokens.number<float>();
        c->cond_value = value;
        c->cond_a = a;
        c->cond_b = b;
        c->cond_c = cc;
    } else if (key == "wheel") {
        state.wheels.push_back(tokens.text());
    } else if (key == "setfile") {
        SettingFile added;
        added.settings = fresh_settings();
        added.name = tokens.text();
        added.value_b = tokens.number<std::uint32_t>();
        added.value_a = tokens.number<std::int32_t>();
        state.setting_files.push_back(std::move(added));
    } else if (key == "sparts") {
        auto* f = need_file();
        std::array<std::uint64_t, 27> parts{};
        read_parts(tokens, parts);
        f->parts = parts;
    } else if (key == "ssettings") {
        auto* f = need_file();
        auto settings = f->settings;
        read_settings(tokens, settings);
        f->settings = settings;
    } else if (key == "sinfo") {
        auto* f = need_file();
        const auto value = tokens.number<std::int64_t>();
        const auto number = tokens.number<std::int32_t>();
        f->info_text = tokens.text();
        f->info_value = value;
        f->info_int = number;
    } else if (key == "mtest") {
        const std::string word = tokens.raw();
        const auto time = tokens.number<double>();
        std::string car_text = tokens.text();
        auto& records = state.machine_records;
        if (word == "400") records.time_400 = time, records.car_400 = std::move(car_text);
        else if (word == "1000") records.time_1000 = time, records.car_1000 = std::move(car_text);
        else if (word == "max") records.time_max = time, records.car_max = std::move(car_text);
    } else if (key == "rank") {
        read_rank(tokens, state);
    } else if (key == "ps2opt") {
        const std::string digits = tokens.text();
        // Two digits make one byte, as in "0A10" for 0x0A and 0x10, so an odd count cannot be
        // split.
        if (digits.size() % 2 != 0) throw BadLine{};
        std::vector<std::uint8_t> bytes;
        bytes.reserve(digits.size() / 2);
        for (std::size_t i = 0; i < digits.size(); i += 2)
            bytes.push_back(static_cast<std::uint8_t>(std::stoi(digits.substr(i, 2), nullptr, 16)));
        state.ps2_options = std::move(bytes);
    } else if (key == "fcomment") {
        state.comment = tokens.text();
    } else if (key == "player") {
        state.player = tokens.text();
    } else if (key == "arcade") {
        const auto value = tokens.number<std::int32_t>();
        const auto flags = tokens.number<std::uint32_t>();
        const auto extra = tokens.number<std::uint32_t>();
        state.arcade_value = value;
        // Overwrites every flag, so a clear bit switches its flag off; "endings" below can only
        // switch flags on.
        for (std::size_t i = 0; i < state.arcade_flags.size(); ++i) state.arcade_flags[i] = ((flags >> i) & 1u) != 0;
        state.arcade_extra = extra;
    } else if (key == "abest" || key == "atrank") {
        const auto index = tokens.number<std::uint64_t>();
        const auto value = tokens.number<std::int32_t>();
        // An index past the array is ignored rather than treated as a bad line.
        if (key == "abest" && index < state.arcade_best.size()) state.arcade_best[index] = value;
        if (key == "atrank" && index < state.arcade_rank.size()) state.arcade_rank[index] = value;
    } else if (key == "endings") {
        const auto first = tokens.number<std::int32_t>();
        const auto second = tokens.number<std::int32_t>();
        if (first != 0) state.endings[0] = true;
        if (second != 0) state.endings[1] = true;
    } else if (key == "ombreltransfer") {
        if (tokens.number<std::int32_t>() != 0) state.ombrel_transfer = true;
    } else if (key == "license") {
        const auto l = tokens.number<std::int32_t>();
        const auto t = tokens.number<std::int32_t>();
        const auto result = tokens.number<std::int32_t>();
        const auto time = tokens.number<double>();
        // Checked before the values are used as array indexes.
        if (!in_range(l, 0, 5) || !in_range(t, 0, 7) || !in_range(result, -1, 2)) throw BadLine{};
        state.licenses[static_cast<std::size_t>(l)][static_cast<std::size_t>(t)] = {result, time};
    } else if (key == "race") {
        std::string name = tokens.text();
        state.race_results[std::move(name)] = tokens.number<std::int32_t>();
    } else if (key == "prize") {
        state.prizes.insert(tokens.text());
    } else if (key == "champ") {
        read_champ(tokens, state);
    } else if (key == "clicense") {
        const auto k = tokens.number<std::int32_t>();
        const auto result = tokens.number<std::int32_t>();
        const auto time = tokens.number<double>();
        if (k < 0 || !in_range(result, -1, 2)) throw BadLine{};
        // Replaces an earlier line for the same key, without the keep-the-best rule of
        // record_license.
        state.ombrel_licenses[k] = {result, time};
    } else if (key == "cplace") {
        const auto a = tokens.number<std::int32_t>();
        const auto b = tokens.number<std::int32_t>();
        const auto v = tokens.number<std::int32_t>();
        if (!in_range(a, 0, 2) || b < 0 || v < 0) throw BadLine{};
        state.ombrel_places[{a, b}] = v;
    } else if (key == "cpresent") {
        state.ombrel_presents.insert(tokens.text());
    }
    // A key that matched no branch also ends here, so unknown lines are skipped without an error,
    // as are extra tokens on known ones.
    return true;
}

} // namespace

// The pointers lead into the caller's object and are valid only while it lives. Their order is the
// order of values in the text, so changing it would change the meaning of existing saves.
std::array<std::int32_t*, sim::CarSettings::kCount> settings_fields(sim::CarSettings& settings) {
    std::array<std::int32_t*, sim::CarSettings::kCount> fields{};
    for (std::size_t i = 0; i < fields.size(); ++i) fields[i] = &settings.at(i);
    return fields;
}

std::array<const std::int32_t*, sim::CarSettings::kCount> settings_fields(const sim::CarSettings& settings) {
    // The cast only lets both overloads share one field order; nothing is written, and the
    // pointers are returned as const again.
    const auto mutable_fields = settings_fields(const_cast<sim::CarSettings&>(settings));
    std::array<const std::int32_t*, sim::CarSettings::kCount> fields{};
    for (std::size_t i = 0; i < fields.size(); ++i) fields[i] = mutable_fields[i];
    return fields;
}

// Turns the two digits after "AT" (8 characters in all) or "tt" (4 in all) into an index from 0 to
// 9, or -1. "tt01" gives 0 and "tt10" gives 9, while "tt00" and "tt11" fall outside the range. The
// length is tested first, so the digit positions exist when they are read.
std::int32_t time_trial_index(const std::string& name) {
    const auto digit = [&](std::size_t i) { return std::isdigit(static_cast<unsigned char>(name[i])) != 0; };
    const bool at = name.size() == 8 && name.compare(0, 2, "AT") == 0;
    const bool tt = name.size() == 4 && name.compare(0, 2, "tt") == 0;
    if ((!at && !tt) || !digit(2) || !digit(3)) return -1;
    const int index = (name[2] - '0') * 10 + (name[3] - '0') - 1;
    return index >= 0 && index <= 9 ? index : -1;
}

GameState load_from_text(const std::string& text) {
    std::istringstream lines(text);
    std::string line;
    if (!std::getline(lines, line)) throw FormatError("vxmode save: empty");
    {
        std::istringstream first(line);
        std::string word;
        int version = 0;
        first >> word;
        first >> version; // 0 when no integer follows
        // The word is tested before the version, so an unrelated file is not reported as a save of
        // some odd version.
        if (word != kTextSaveWord) throw FormatError("vxmode save: not a VX mode save");
        if (version > 1) throw FormatError("vxmode save: from a newer version (" + std::to_string(version) + ")");
        if (version != 1) throw FormatError("vxmode save: unsupported version " + std::to_string(version));
    }

    GameState state;
    bool ended = false;
    // Testing ended first stops the reading at "end"; whatever follows that line is ignored.
    while (!ended && std::getline(lines, line)) {
        Tokens tokens(line);
        if (!tokens.more()) continue;
        const std::string key = tokens.raw();
        try {
            ended = !apply(key, tokens, state);
        } catch (const BadLine&) {
            throw FormatError("vxmode save: bad line: " + line);
        }
    }
    // Without the closing "end", a file cut off between two lines would pass as complete. The ride
    // index is checked only after the loop because its line may come before the cars it refers to.
    if (!ended) throw FormatError("vxmode save: truncated");
    // A negative index other than -1 would name no car either.
    if (state.ride < 0 || static_cast<std::size_t>(state.ride) >= state.garage.size()) state.ride = -1;
    return state;
}

} // namespace torv::game
