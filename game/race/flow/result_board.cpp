/*
 * Keeps the list of places in step with a race. After begin(), follow() puts running cars in their
 * places and finished() fixes rows and writes their texts; both do nothing once the board is
 * complete. Rows are indexed by place but the shown flags by car, and both have the length given
 * to begin(). Changes collect in row flags until take_changed() reads them.
 */
#include "game/race/flow/result_board.h"

#include <algorithm>

namespace kelv::race {

void ResultBoard::begin(std::size_t row_count, std::int32_t player_car, std::string one_lap, std::string more_laps,
                        bool by_laps) {
    rows.assign(row_count, Row{});
    shown.assign(row_count, false);
    player = player_car;
    player_row = 0;
    complete = false;
    winner_ms = 0;
    winner_laps = 0;
    laps_mode = by_laps;
    lap_word = std::move(one_lap);
    laps_word = std::move(more_laps);
}

void ResultBoard::take(std::size_t row, std::int32_t car) {
    rows[row].car = car;
    rows[row].changed = true;
    if (car != player) return;
    const auto at = static_cast<std::int32_t>(row);
    // When the player's car moves, the row it left is flagged as well: a move from row 4 to row 2
    // flags both.
    if (player_row != at && player_row >= 0 && static_cast<std::size_t>(player_row) < rows.size())
        rows[static_cast<std::size_t>(player_row)].changed = true;
    player_row = at;
}

std::string ResultBoard::lap_text(std::int64_t count) const {
    // Counts of 0 and 1 both take the single-lap word.
    return std::to_string(count) + (count < 2 ? lap_word : laps_word);
}

void ResultBoard::follow(const RaceFlow& flow) {
    if (complete) return;
    for (std::size_t i = 0; i < flow.order.size() && i < rows.size(); ++i) {
        const std::uint64_t car = flow.order[i];
        // A finished row is fixed even where the running order puts another car at its place.
        if (rows[i].done || (car < shown.size() && shown[car])) continue;
        const auto as_row = static_cast<std::int32_t>(car);
        if (rows[i].car != as_row) take(i, as_row);
    }
}

void ResultBoard::finished(const RaceFlow& flow, std::span<const std::uint64_t> cars) {
    if (complete) return;
    for (std::uint64_t car : cars) {
        // Repeated cars and indexes out of range are skipped, so passing the same finishers again
        // changes nothing.
        if (car >= shown.size() || shown[car] || car >= flow.cars.size()) continue;
        const auto at = std::find(flow.order.begin(), flow.order.end(), car);
        const auto i = static_cast<std::size_t>(at - flow.order.begin());
        if (i >= rows.size()) continue;
        shown[car] = true;
        take(i, static_cast<std::int32_t>(car));
        rows[i].done = true;
        const std::int64_t c = flow.run_ms(car);
        const std::int32_t laps = flow.cars[car].laps;
        // The first place sets the time and laps that other rows are compared with, so the winner
        // has to be handled before them, in an earlier call or earlier in the span.
        if (i == 0) {
            winner_ms = c;
            winner_laps = laps;
            rows[i].text = laps_mode ? " " + lap_text(laps) : result_time(c, false);
        } else if (laps_mode) {
            // When ranking by laps, a car level with the winner shows its time gap and others show
            // their own lap count. The clamp keeps a gap from going negative.
            rows[i].text = laps == winner_laps ? result_time(std::max<std::int64_t>(c - winner_ms, 0), true)
                                               : " " + lap_text(laps);
        } else if (laps != winner_laps) {
            // Otherwise the row shows laps behind: 10 for the winner and 8 here gives "+2" and the
            // plural word.
            rows[i].text = "+" + lap_text(std::int64_t{winner_laps} - laps);
        } else {
            rows[i].text = result_time(std::max<std::int64_t>(c - winner_ms, 0), true);
        }
    }
    // Needs each car's flag, not just the player's; with no rows it is true at the first call.
    complete = std::all_of(shown.begin(), shown.end(), [](bool b) { return b; });
}

void ResultBoard::touch() {
    for (Row& r : rows) r.changed = true;
}

// Reading clears the flag, so a change is reported to one caller once.
bool ResultBoard::take_changed(std::size_t row) {
    if (row >= rows.size()) return false;
    const bool was = rows[row].changed;
    rows[row].changed = false;
    return was;
}

} // namespace kelv::race
