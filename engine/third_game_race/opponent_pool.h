#pragma once

// The opponent pool of a third-game event and the draw of computer opponents from it. The
// event's raw record holds up to 32 pool ids at 16 + 8i (the id of "-" ends the list) and
// their colour ids as u32 at 272 + 4i. An entry is available when the car it leads to
// (arcade_car → car_variant → car through the ids at bytes 8..15) is offered in the
// database's language (byte 247 of the car record). The draw takes exactly one rand01 per
// opponent, so the same random state gives the same opponents in the same order.
//
// Also the three small mappings from a run's kind to what follows it.
//
// Threads: pure apart from the random state handed in; any thread.

#include "engine/third_game_data/car_database.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace torv::race {

// The entry labels in row order; "?" for an id without a label.
std::vector<std::string> event_pool(const data::CarDatabase& database, const data::Event& event);
bool pool_entry_available(const data::CarDatabase& database, const std::string& label);
// The colour id of entry index, or -1.
int pool_color_id(const data::Event& event, int index);

// `count` pool indices over the blocked flags; `rand01` is called once per draw. With a
// random that gives values outside [0, 1) an index may fall outside the pool.
std::vector<int> draw_pool_with(const std::function<float()>& rand01, const std::vector<bool>& blocked, int count);

template <class Random>
std::vector<int> draw_pool(Random& random, const std::vector<bool>& blocked, int count) {
    return draw_pool_with([&random] { return random.rand01(); }, blocked, count);
}

// The labels drawn, one per draw ("?" for an index past the pool); `colors`, when given, gets
// each one's colour id. An empty pool draws nothing.
std::vector<std::string> draw_opponents_with(const data::CarDatabase& database, const data::Event& event, int count,
                                             const std::function<float()>& rand01, std::vector<int>* colors);

template <class Random>
std::vector<std::string> draw_opponents(const data::CarDatabase& database, const data::Event& event, int count,
                                        Random& random, std::vector<int>* colors = nullptr) {
    return draw_opponents_with(database, event, count, [&random] { return random.rand01(); }, colors);
}

struct RunOutcome {
    std::uint8_t value = 0;
    std::int32_t status = 0;
    std::uint8_t level = 0;
};

struct PostRun {
    std::uint8_t value = 0;
    std::uint8_t level = 0;
    bool flag = false;
    bool operator==(const PostRun&) const = default;
};

PostRun post_run(int kind, const RunOutcome& outcome);
int menu_backdrop(int kind, bool flag);
bool replay_over(int mode, bool flag);

} // namespace torv::race
