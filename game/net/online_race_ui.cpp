/*
 * Paints the race overlays afresh at each call from what NetRace reports, keeping only a list of
 * timed messages between frames. frame() moves new texts out of the race, ages them and drops the
 * expired; draw_race() then just reads that list. The other drawing functions depend on their
 * arguments alone. Within each one, what is drawn later lies on top, so panels and shadows come
 * before their text.
 */
#include "game/net/online_race_ui.h"

#include "engine/ui/ui.h"
#include "game/net/version.h"
#include "game/session/lap_time.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numeric>

namespace kelv::net {
namespace {

constexpr torv::Color kLight = torv::colors::kText;
constexpr torv::Color kGrey = torv::colors::kDim;
constexpr torv::Color kAmber = torv::colors::kAccent;
constexpr torv::Color kPanel = torv::rgba(12, 14, 20, 225);
constexpr torv::Color kLeftPanel = torv::rgba(12, 14, 20, 215);
constexpr torv::Color kEdge = torv::colors::kOutline;
constexpr torv::Color kBar = torv::rgba(0, 0, 0, 170);
constexpr torv::Color kNotice = torv::rgba(0, 0, 0, 160);
constexpr torv::Color kOwnLine = torv::rgba(255, 214, 90, 235);
constexpr torv::Color kOutLine = torv::rgba(150, 150, 150, 160);
constexpr torv::Color kOtherLine = torv::rgba(255, 255, 255, 220);

constexpr float kTagReach = 150.0f; // farther tags are not drawn
constexpr float kTagFade = 40.0f;   // over this much nearer than the reach a tag comes to full strength

// A colour holds its alpha in the top byte and the other channels in the lower 24 bits.
std::uint8_t alpha_of(torv::Color c) { return static_cast<std::uint8_t>(c >> 24); }
// Replaces the alpha and keeps the lower 24 bits. The mask stops a value above 255 from being
// shifted out of its byte.
torv::Color with_alpha(torv::Color c, unsigned alpha) { return (c & 0x00FFFFFFu) | static_cast<torv::Color>(alpha & 0xFFu) << 24; }
torv::Color black(unsigned alpha) { return torv::rgba(0, 0, 0, static_cast<std::uint8_t>(alpha)); }

// A message's alpha: twice its seconds left, clamped to 0..1, times 255.
unsigned message_alpha(double seconds) { return static_cast<unsigned>(std::clamp(seconds * 2.0, 0.0, 1.0) * 255.0); }

// Farthest first; NaN counts as farthest, so the order is total.
bool farther(const CarLabel& a, const CarLabel& b) {
    constexpr float inf = std::numeric_limits<float>::infinity();
    const float da = std::isnan(a.depth) ? inf : a.depth;
    const float db = std::isnan(b.depth) ? inf : b.depth;
    return da > db;
}

// The standing's letter for its car in the race's list, when the seat order has it.
std::string car_letter(const NetRace& race, std::size_t standing) {
    const std::vector<std::size_t>& order = race.order();
    if (standing >= order.size()) return {};
    // The letter follows the car's index in the race's list, not its seat: index 2 gives C.
    // Indexes above 25 all show Z, so the character never runs past the alphabet.
    return std::string("  ") + static_cast<char>('A' + std::min<std::size_t>(order[standing], 25));
}

// Leaving is tested first, so a car that both finished and left shows as out. Ghost reasons that
// belong to a normal start or finish show nothing, and any reason beginning with "round trip" is
// shortened whatever follows it.
std::string standing_state(const NetRace::Standing& s) {
    if (s.left) return "  out";
    if (s.finished) return "  finished";
    if (!s.ghost) return {};
    const std::string& why = s.ghost_reason;
    if (why.empty() || why == "finished" || why == "the start") return {};
    if (why.starts_with("round trip")) return "  (slow link)";
    return "  (" + why + ")";
}

// Filters first, then draws from far to near, so that a nearer name covers a farther one where
// they overlap. A label's `car` is an index into the standings, hence the bounds test.
void draw_tags(torv::Ui& ui, const std::vector<NetRace::Standing>& standings, std::span<const CarLabel> labels) {
    std::vector<CarLabel> shown;
    shown.reserve(labels.size());
    for (const CarLabel& l : labels) {
        if (!l.visible || l.car >= standings.size()) continue;
        const NetRace::Standing& s = standings[l.car];
        // NaN fails the reach; a point off every axis has no place to draw at.
        if (s.own || s.left || !(l.depth <= kTagReach) || !std::isfinite(l.x) || !std::isfinite(l.y)) continue;
        shown.push_back(l);
    }
    std::stable_sort(shown.begin(), shown.end(), farther);
    for (const CarLabel& l : shown) {
        const NetRace::Standing& s = standings[l.car];
        // At a depth of 130 the strength is (150 - 130) / 40 = 0.5, which gives alpha 110, or 55
        // for a ghost. From 110 inwards the tag has full strength.
        const float strength = std::clamp((kTagReach - l.depth) / kTagFade, 0.0f, 1.0f);
        const auto alpha = static_cast<unsigned>(strength * (s.ghost ? 110.0f : 220.0f));
        const std::string name = shown_name(s.name);
        // The 8 units leave a margin of 4 on each side of the name, matching the text offset
        // below.
        const float w = torv::Ui::text_width(name, 1) + 8.0f;
        const float left = l.x - w / 2.0f;
        ui.fill_round(left, l.y - 13.0f, w, 13.0f, 3.0f, black(alpha / 2));
        ui.text(left + 4.0f, l.y - 12.0f, name, torv::rgba(255, 255, 255, static_cast<std::uint8_t>(alpha)));
    }
}

void draw_standings(torv::Ui& ui, const NetRace& race, const std::vector<NetRace::Standing>& standings,
                    std::span<const int> places) {
    // Sorts indexes instead of the standings, because car_letter() needs each line's original
    // seat. Equal places keep their seat order.
    std::vector<std::size_t> rank(standings.size());
    std::iota(rank.begin(), rank.end(), std::size_t{0});
    // A standing without a place goes after every placed one, so the order stays total.
    constexpr long long kUnplaced = std::numeric_limits<long long>::max();
    auto place_of = [&](std::size_t i) { return i < places.size() ? static_cast<long long>(places[i]) : kUnplaced; };
    std::stable_sort(rank.begin(), rank.end(), [&](std::size_t a, std::size_t b) { return place_of(a) < place_of(b); });
    for (std::size_t r = 0; r < rank.size(); ++r) {
        const std::size_t k = rank[r];
        const NetRace::Standing& s = standings[k];
        // The number shown is the row, not the value in `places`, so the list counts 1, 2, 3 even
        // with gaps, ties or missing places.
        std::string line = std::to_string(r + 1) + "  " + torv::Ui::elide(shown_name(s.name), 92.0f);
        line += car_letter(race, k);
        line += standing_state(s);
        // Having left comes before being the own car, so the own line turns grey too after
        // retiring.
        const torv::Color colour = s.left ? kOutLine : s.own ? kOwnLine : kOtherLine;
        const float y = 122.0f + 12.0f * static_cast<float>(r);
        const float x = ui.width - 8.0f - torv::Ui::text_width(line, 1);
        // The shadow has three quarters of the text's alpha, so it fades with the colour: 235
        // gives 176.
        ui.text(x + 1.0f, y + 1.0f, line, black(alpha_of(colour) * 3u / 4u));
        ui.text(x, y, line, colour);
    }
}

} // namespace

void OnlineRaceUi::frame(NetRace* race, double dt) {
    if (!race) return;
    // Written as a negation so that NaN also becomes 0; a NaN subtracted from the seconds would
    // keep a message from ever expiring.
    if (!(dt > 0)) dt = 0;
    // The texts are moved out and the race's list cleared, or the same ones would be added again
    // next frame. New messages are aged below in this same frame.
    for (std::string& text : race->messages) messages_.push_back({std::move(text), kMessageSeconds});
    race->messages.clear();
    for (Message& m : messages_) m.seconds -= dt;
    std::erase_if(messages_, [](const Message& m) { return m.seconds <= 0; });
    // New texts are added at the back, so erasing from the front drops the oldest.
    if (messages_.size() > kMostMessages)
        messages_.erase(messages_.begin(), messages_.end() - static_cast<std::ptrdiff_t>(kMostMessages));
}

void OnlineRaceUi::draw_race(torv::Ui& ui, const NetRace& race, std::span<const Label> labels,
                             std::span<const int> places) const {
    // One copy serves both the tags and the list, so they agree within a frame.
    const std::vector<NetRace::Standing> standings = race.standings();
    draw_tags(ui, standings, labels);
    draw_standings(ui, race, standings, places);
    float y = 262.0f;
    for (const Message& m : messages_) {
        const unsigned alpha = message_alpha(m.seconds);
        ui.text_center(y + 1.0f, m.text, black(alpha * 3u / 4u));
        ui.text_center(y, m.text, with_alpha(torv::rgba(255, 255, 255), alpha));
        y += 13.0f;
    }
}

// Draws nothing once the race is running or over, as no text is chosen then.
void OnlineRaceUi::draw_waiting(torv::Ui& ui, const NetRace& race) {
    const char* text = nullptr;
    if (race.state == NetRace::kLoading) text = "Waiting for the other players...";
    else if (race.state == NetRace::kWaiting && !(race.start_in() < 0.3)) text = "Everyone is here.";
    if (!text) return;
    const float w = torv::Ui::text_width(text, 1) + 24.0f;
    ui.fill_round((ui.width - w) / 2.0f, 250, w, 20, 5, kNotice);
    ui.text_center(254, text, kLight);
}

// Only draws: `confirm` picks the question or the first prompt, and `host` changes just the
// wording of the question.
void OnlineRaceUi::draw_pause(torv::Ui& ui, bool host, bool confirm) {
    const float x = (ui.width - 340.0f) * 0.5f;
    ui.fill_round(x, 130, 340, 84, 6, kPanel);
    ui.frame_round(x, 130, 340, 84, 6, 1, kEdge);
    ui.text_center(140, "The race goes on", kAmber);
    if (confirm) {
        ui.text_center(160, host ? "Leave the race? The others race on; the lobby stays." : "Leave the race? The lobby stays.",
                       kLight);
        ui.text_center(188, torv::Ui::expand_prompts("{Cross}: leave   {Triangle}: race on"), kGrey);
    } else {
        ui.text_center(160, "It stops for nobody: the car rolls on without you.", kGrey);
        ui.text_center(188, torv::Ui::expand_prompts("{Start}: race on   {Square}: leave the race"), kGrey);
    }
}

void OnlineRaceUi::draw_results_hint(torv::Ui& ui, const NetRace& race, bool host) {
    std::string line;
    // Tested first because a lost connection marks the unfinished others as left, so all_done()
    // can be true as well and would point to a lobby the player is no longer connected to.
    if (race.connection_lost) {
        line = "The connection was lost.   {Cross}: back to the menus";
    } else if (race.all_done()) {
        line = host ? "{Cross}: everyone back to the lobby"
                    : "The host takes everyone back to the lobby.   {Cross}: wait in the menus";
    } else {
        line = "Still racing: ";
        bool first = true;
        // Names only the other players still driving; the comma goes before each name except the
        // first, so none trails.
        for (const NetRace::Standing& s : race.standings()) {
            if (s.own || s.finished || s.left) continue;
            if (!first) line += ", ";
            line += shown_name(s.name);
            first = false;
        }
        line += host ? "   {Square}: end the race now" : "   {Cross}: wait in the menus";
    }
    ui.fill(0, 342, ui.width, 18, kBar);
    ui.text_center(346, torv::Ui::expand_prompts(line), kLight);
}

void OnlineRaceUi::draw_left(torv::Ui& ui, const NetRace& race, bool host) {
    std::vector<NetRace::Standing> standings = race.standings();
    // Finished cars come first, by time. Two unfinished cars compare as equal whatever their
    // finish ticks, and the stable sort then keeps them in seat order.
    std::stable_sort(standings.begin(), standings.end(), [](const NetRace::Standing& a, const NetRace::Standing& b) {
        if (a.finished != b.finished) return a.finished;
        return a.finished && a.finish_ticks < b.finish_ticks;
    });
    const float x = (ui.width - 360.0f) * 0.5f;
    // The height follows the number of rows: 44 units for title and margins plus 16 a car, so four
    // cars need 108.
    ui.fill_round(x, 90, 360, 44.0f + 16.0f * static_cast<float>(standings.size()), 6, kLeftPanel);
    ui.text_center(100, "You left the race", kAmber);
    for (std::size_t k = 0; k < standings.size(); ++k) {
        const NetRace::Standing& s = standings[k];
        const float y = 122.0f + 16.0f * static_cast<float>(k);
        ui.text(x + 14, y, shown_name(s.name), s.own ? kAmber : kLight);
        // Dividing ticks by 3 gives milliseconds: 250500 ticks become 83500. A finish is tested
        // before leaving, so a player who finished and then left still shows a time.
        const std::string state = s.finished ? kelv::race::format_lap_time(s.finish_ticks / 3) : s.left ? "out" : "racing";
        ui.text_right(x + 360 - 14, y, state, kGrey);
    }
    draw_results_hint(ui, race, host);
}

} // namespace kelv::net
