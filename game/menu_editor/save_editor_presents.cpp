/*
 * Reads the game's list of presents, tells which are earned but not yet given, and hands them out.
 * The list comes from the game's script as columns of five values; columns for winning an event
 * are attached to that event as its prize, the others become entries in presents. Given presents
 * are remembered as bits in present_flags, given event prizes as the value 15 in the present field
 * of the race words. receive_presents brings this together: it finds what is due, marks it as
 * given and passes cars to give_car. The events and car names have to be read before
 * read_presents, which uses both.
 */
#include "game/menu_editor/save_editor.h"

#include "game/menu_cars/menu_database.h"
#include "game/menu_editor/race_words.h"
#include "game/menu_game/game_natives.h"
#include "game/menu_race/completion.h"
#include "game/script/vm.h"
#include "game/session/game_state.h"

#include <algorithm>
#include <cstdint>
#include <limits>

namespace kelv::menu {

namespace {

constexpr std::size_t kColumnValues = 5;
constexpr std::uint32_t kGiven = 15;
constexpr const char* kRoot = "VXmodeProject::PresentRoot::";

using namespace editor_words;

// A leading decimal number with an optional sign, saturated; 0 without digits.
std::int64_t leading_number(std::string_view text) {
    std::size_t at = 0;
    bool negative = false;
    if (at < text.size() && (text[at] == '-' || text[at] == '+')) negative = text[at++] == '-';
    std::int64_t value = 0;
    constexpr std::int64_t kLimit = std::numeric_limits<std::int32_t>::max();
    for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at)
        value = std::min(kLimit, value * 10 + (text[at] - '0'));
    return negative ? -value : value;
}

// The script counts paints from 1 and the editor from 0, so "3" becomes 2, and "1", "0" or text
// without digits becomes 0. The result -1 means no fixed paint, which give_car turns into a random
// one.
std::int32_t column_paint(bool car, const std::string& paint) {
    if (!car || paint == "ending" || paint == "-") return -1;
    const std::int64_t n = leading_number(paint);
    return n < 2 ? 0 : static_cast<std::int32_t>(n - 1);
}

// The event codes match whole, or without their last two characters unless a championship.
bool event_matches(const SaveEditor::Event& event, const std::string& argument) {
    if (event.code == argument) return true;
    if (event.championship) return false;
    // Dropping the last two characters lets one column cover all races of an event: codes ending
    // in 01 and 02 match if the rest is equal.
    const std::string code = event.code.size() < 2 ? event.code : event.code.substr(0, event.code.size() - 2);
    const std::string wanted = argument.size() < 2 ? std::string() : argument.substr(0, argument.size() - 2);
    return code == wanted;
}

// "1,10" becomes "Missions 1 to 10"; without a comma the one number is used for both ends.
std::string mission_sentence(const std::string& argument, const char* places) {
    const std::size_t comma = argument.find(',');
    const std::int64_t a = leading_number(argument.substr(0, comma));
    const std::int64_t b = comma == std::string::npos ? a : leading_number(std::string_view(argument).substr(comma + 1));
    return "Missions " + std::to_string(a) + " to " + std::to_string(b) + ", " + places + " in each";
}

// Indexes from 896 on share the last word, as the game's present natives fold them.
std::size_t flag_word(std::int32_t index, std::size_t words) {
    return std::min<std::size_t>(static_cast<std::size_t>(index) / 32, words - 1);
}

} // namespace

// Leaves the list empty when the script has no present data. Columns that are too short or have an
// empty condition are skipped.
void SaveEditor::read_presents() {
    presents.clear();
    if (lookup("VXmodeProject::PresentData").kind == script::Kind::nil) return;
    const script::Value list = lookup("VXmodeProject::PresentData::condition_carlist");
    const std::vector<script::Value>* items = list.kind == script::Kind::array ? list.items() : nullptr;
    if (!items || items->empty()) return;
    const std::size_t columns = items->size();
    const script::Value make = lookup(std::string(kRoot) + "makeColumn");
    for (std::size_t i = 0; i < columns; ++i) {
        const script::Value index = script::Value::of_int(static_cast<std::int32_t>(i));
        const script::Value column = call(make, {&index, 1});
        const std::vector<script::Value>* values = column.kind == script::Kind::array ? column.items() : nullptr;
        if (!values || values->size() < kColumnValues) continue;
        std::array<std::string, kColumnValues> v;
        for (std::size_t k = 0; k < kColumnValues; ++k) v[k] = text_of((*values)[k]);
        if (v[0].empty()) continue;
        const bool is_car = v[2] == "car";
        const std::int32_t paint = column_paint(is_car, v[4]);
        // A win column names an event, not a present of its own, so it only fills in the prize of
        // each event that matches. Wins that do not give a car are ignored.
        if (v[0] == "win") {
            if (!is_car) continue;
            for (Hall& hall : events)
                for (Event& event : hall.events)
                    if (event_matches(event, v[1])) {
                        event.prize_car = v[3];
                        event.prize_paint = paint;
                        event.prize_at_ending = v[4] == "ending";
                    }
            continue;
        }
        Present present;
        // The place in the script's own list, which the flags and makeColumn use. It is not the
        // place in presents, because skipped and win columns leave gaps.
        present.index = static_cast<std::int32_t>(i);
        // Kept as the script spells it, since present_earned looks up a condition function of this
        // name.
        present.kind = v[0];
        present.argument = v[1];
        present.paint = paint;
        // Presents tied to a movie or the ending are listed but never handed out by
        // receive_presents.
        present.ending = v[2] == "movie" || v[4] == "ending";
        // The first three characters of the argument are the licence code, and 0000 asks for the
        // name of the whole licence. The text is used only by the licence conditions and the
        // certificate.
        const std::string license = text("PresentRoot", "LicenseName", v[1].substr(0, 3) + "0000");
        if (is_car) {
            present.car = v[3];
            present.name = car_name(v[3]);
        } else {
            present.name = v[2] == "paper" ? license + ": its certificate" : "A movie";
        }
        if (v[0] == "license") present.condition = license;
        else if (v[0] == "all_gold") present.condition = license + ", gold in every test";
        else if (v[0] == "all_silver") present.condition = license + ", silver or better in every test";
        else if (v[0] == "mission_1st") present.condition = mission_sentence(v[1], "first");
        else if (v[0] == "mission_2nd") present.condition = mission_sentence(v[1], "second or better");
        else if (v[0] == "mission_3rd") present.condition = mission_sentence(v[1], "third or better");
        else if (v[0] == "achievement") present.condition = v[1] + " % of the game complete";
        else present.condition = v[0] + " " + v[1];
        presents.push_back(std::move(present));
    }
}

bool SaveEditor::present_given(const Present& present) const {
    if (present.index < 0) return false;
    const auto& flags = runtime_->state().present_flags;
    // Index 70 is bit 6 of word 2.
    return (flags[flag_word(present.index, flags.size())] >> (present.index % 32) & 1u) != 0;
}

void SaveEditor::set_present_given(const Present& present, bool given) {
    if (present.index < 0) return;
    auto& flags = state().present_flags;
    std::uint32_t& word = flags[flag_word(present.index, flags.size())];
    const std::uint32_t bit = 1u << (present.index % 32);
    word = given ? word | bit : word & ~bit;
}

// True only for a present whose condition holds and which has not been given yet. The condition is
// the game's own script function, so the rule is not repeated here; a kind without such a function
// is never earned.
bool SaveEditor::present_earned(const Present& present) {
    if (present.index < 0 || present_given(present)) return false;
    // Run for its effect alone, before the achievement condition is asked.
    if (present.kind == "achievement") (void)completion();
    const script::Value index = script::Value::of_int(present.index);
    const script::Value column = call(lookup(std::string(kRoot) + "makeColumn"), {&index, 1});
    const script::Value condition = lookup(std::string(kRoot) + present.kind);
    if (condition.kind != script::Kind::function) return false;
    const script::Value arguments[] = {index, column};
    return call(condition, arguments).truthy();
}

// Counts cars only. A certificate that is due is not included, although receive_presents will mark
// it as given.
std::int32_t SaveEditor::presents_waiting() {
    std::int32_t count = 0;
    for (const Present& present : presents)
        if (!present.ending && !present.car.empty() && present_earned(present)) ++count;
    for (const Hall& hall : events)
        for (const Event& event : hall.events)
            if (!event.prize_car.empty() && !event.prize_at_ending && prize_waiting(event)) ++count;
    return count;
}

std::int32_t SaveEditor::give_car(const std::string& code, std::int32_t paint, bool* garage_full) {
    const std::int32_t count = std::max<std::int32_t>(1, static_cast<std::int32_t>(paints(code).size()));
    // A draw of 0.6 with four paints gives 2. The clamp below also catches a draw that rounds up
    // to the count itself.
    if (paint < 0) paint = static_cast<std::int32_t>(natives().random.next01() * static_cast<float>(count));
    paint = std::clamp(paint, 0, count - 1);
    // This local hides the method of the same name, hence the explicit this in the calls below.
    GameState& game = state();
    std::int32_t kept = 0;
    // A full garage keeps the car out, sets the caller's flag and makes the result 0. The car
    // still becomes available and still counts as a prize won.
    if (static_cast<std::size_t>(game.garage_count()) < GameState::kGarageSize) {
        const script::Value arguments[] = {script::Value::string(code), script::Value::of_int(paint)};
        (void)method(vm().attribute(this->game(), "garage"), "addNewCar", arguments);
        (void)method(vm().attribute(this->game(), "calendar"), "putPresentCarEvent", arguments);
        kept = 1;
    } else if (garage_full) {
        *garage_full = true;
    }
    game.available_cars.insert(code);
    ++game.total_prize_cars;
    return kept;
}

// Returns how many cars reached the garage, not how many presents were given. The flag is cleared
// once here and only ever set by give_car, so it tells whether any car of the whole round found no
// room.
std::int32_t SaveEditor::receive_presents(bool* garage_full) {
    if (garage_full) *garage_full = false;
    std::int32_t count = 0;
    for (const Hall& hall : events)
        for (const Event& event : hall.events) {
            if (event.prize_car.empty() || event.prize_at_ending) continue;
            if (event.championship) {
                // A championship keeps its prize state in one word, and its prize is due only
                // while the present field is 0. Writing 15 there keeps the next call from giving
                // it again.
                if (event.unit < 0 || present_of(word(event.unit)) != 0) continue;
                put_word(event.unit, (word(event.unit) & ~0xF00u) | kGiven << 8);
            } else {
                if (event.races.empty() || !prize_waiting(event)) continue;
                // An event of single races gives one car, but every race is marked, since the
                // prize is judged over all of them.
                for (const Race& race : event.races) {
                    std::uint32_t w = word(race.unit);
                    const std::uint32_t p = present_of(w);
                    if (p == kGiven) continue;
                    // The present result is about to be overwritten by 15, so it is first copied
                    // to bits 12 to 15 if it is lower than the place spot_of reports.
                    if (p < spot_of(w)) w = (w & ~0xF000u) | p << 12;
                    put_word(race.unit, (w & ~0xF00u) | kGiven << 8);
                }
            }
            count += give_car(event.prize_car, event.prize_paint, garage_full);
        }
    for (const Present& present : presents) {
        if (present.ending || !present_earned(present)) continue;
        // Certificates have no car, so setting the flag is all that receiving one does.
        set_present_given(present, true);
        if (!present.car.empty()) count += give_car(present.car, present.paint, garage_full);
    }
    return count;
}

} // namespace kelv::menu
