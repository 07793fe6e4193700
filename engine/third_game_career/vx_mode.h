#pragma once

// One player's third-game career: the game state held by value over the shared career data,
// and the career's rules for the garage, the tuning shop, wheels and upkeep, licences, event
// entry, race records and championships, prize cars and completion, arcade progress and the
// ranking lists. "can ..." questions answer a Check; actions answer success and change nothing
// when they fail; lookups answer -1, 0, an empty text or nothing. Nothing here throws for bad
// input: database errors met on the way count as a missing row.
//
// Money: database prices are 32-bit numbers times the data's money_scale, the product taken
// in unsigned 32 bits and read as a signed number.
//
// Random draws and completion figures are console float arithmetic over the object's own
// `rng`, stirred from the hardware and shared randoms where the rules say; championships draw
// their opponents from the race-information random. Record stamps come from `clock`.
//
// Threads: an object and its state belong to one thread; the career data is only read. The
// stirs read and step the process-wide shared random.

#include "engine/base/game_random.h"
#include "engine/saves/vxmode_save.h"
#include "engine/third_game_career/career_texts.h"
#include "engine/third_game_career/vx_data.h"
#include "engine/third_game_data/goods.h"
#include "engine/third_game_exact/car_spec.h"
#include "engine/third_game_exact/engine_condition.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace torv::game {

inline constexpr std::size_t kGarageLimit = 200;
inline constexpr std::size_t kWheelLimit = 199;

// 88 bits by goods id, low word first.
using GoodsSet = std::array<std::uint64_t, 2>;

// One prize draw: the set's key, the cars offered, the colour index of each, the one given.
struct PrizeRoll {
    std::string key;
    std::vector<PrizeCar> cars;
    std::vector<std::int32_t> colors;
    std::int32_t chosen = -1;
};

// The rules of one event, read from its row.
struct EventRules {
    std::string key;
    std::string course;
    std::int32_t license = 0; // 1..6: licence 0..5 needed
    std::int32_t cars = 0;
    std::int32_t laps = 0;
    std::array<std::int32_t, 6> prizes{};
    std::int32_t bonus = 0;
    std::int32_t aux_a = 0;
    std::int32_t car_class = 0;   // 1 race, 2 tuned, 3 stock
    std::int32_t aspiration = 0;  // 1 natural, 2 turbo
    std::int32_t drivetrain = 0;  // 1 FF, 2 FR, 3 4WD, 4 MR, 5 RR
    bool dirt = false;
    std::int32_t trophy_kind = 0;
    std::string regulation;
    std::int32_t gold_ms = 0;
    std::int32_t silver_ms = 0;
    std::int32_t bronze_ms = 0;
    std::int32_t aux_b = 0;
    std::vector<std::string> entries;
};

// What a recorded result gives back.
struct Award {
    std::int64_t money = 0;
    std::int64_t bonus = 0;
    std::int32_t position = -1;
    std::int32_t medal = -1;
    bool license_obtained = false;
    bool all_gold = false;
    bool champion = false;
    bool championship_over = false;
    std::int32_t trophy = -1;
    bool gave_prizes = false;
    std::vector<std::int32_t> prize_cars;
    std::vector<std::string> messages;
};

// Entry check flags.
namespace entry {
inline constexpr std::uint64_t dirt = 1ull << 0;
inline constexpr std::uint64_t license = 1ull << 8;
inline constexpr std::uint64_t drivetrain = 1ull << 16;
inline constexpr std::uint64_t regulation = 1ull << 24;
inline constexpr std::uint64_t aspiration = 1ull << 32;
inline constexpr std::uint64_t car_class = 1ull << 40;
} // namespace entry

// True for a key of at least five characters ending in "_0000" (a series key).
bool ends(const std::string& key);
// The event key without its last two characters, then "00".
std::string championship_key(const std::string& key);
// "pro", "dirt", "end", "amateur" or "beginner" for the five league prize keys; "" otherwise.
std::string league_key_tier(const std::string& key);

// The console draws, in console float arithmetic, one rand01 each.
std::int32_t pick_trophy_index(float fraction, std::uint32_t& random);
std::int32_t pick_weighted(const std::vector<std::int32_t>& weights, std::uint32_t& random);
std::int32_t prize_paint_index(std::uint32_t count, std::uint32_t& random);

class VxMode {
public:
    std::shared_ptr<const VxData> data;
    GameState state;
    std::int32_t prizes_missed = 0;
    bool prizes_enabled = true;
    std::vector<PrizeRoll> last_rolls;

    // The clock of record stamps; the system clock when empty.
    std::function<std::chrono::system_clock::time_point()> clock;

    // What a recorded single race gave.
    struct ArcadeOutcome {
        bool recorded = false;
        bool improved = false;
        std::int32_t levels_raised = 0;
        std::vector<std::int32_t> opened_car_levels;
    };

    explicit VxMode(std::shared_ptr<const VxData> career_data);

    // Forwards to the text save's reading of time trial names.
    static std::int32_t time_trial_index(const std::string& name) { return game::time_trial_index(name); }

    void new_game();
    void stir_random();

    // Car facts.
    std::int32_t car_price(const std::string& label) const;
    std::int32_t car_flags(const std::string& label) const;
    std::int32_t car_category(const std::string& label) const;
    std::int64_t sell_price(const GarageCar& car) const;
    GoodsSet fitted_ownership(const data::Car& car) const;
    GoodsSet stock_ownership(const std::string& label) const;
    void own_stock_goods(GameState& game) const;
    std::string model_of(const GarageCar& car) const;
    float power_ps(const GarageCar& car) const { return power_peak(car); }
    std::string power_text(float value, const std::string& separator) const;

    // Garage.
    std::optional<GarageCar> make_car(const std::string& label) const;
    Check can_buy_car(const std::string& label) const;
    std::int32_t buy_car(const std::string& label, std::int32_t color);
    Check can_buy_guest_car(const GarageCar& car) const;
    std::int32_t buy_guest_car(const GarageCar& car);
    std::int32_t place_in_garage(GarageCar car);
    // The short edition's way in: place_in_garage (engine/third_game_career/ombrel_cars.cpp).
    std::int32_t add_garage_car(GarageCar car);
    std::int32_t add_car(const std::string& label, std::int32_t color);
    std::int32_t add_prize_car(const std::string& label, std::int32_t color_id, const std::string& prize_key);
    std::int32_t add_prize_car_paint(const std::string& label, std::int32_t color_index, const std::string& prize_key);
    Check can_sell(std::int32_t index) const;
    std::int64_t sell_car(std::int32_t index);
    bool remove_car(std::int32_t index);
    void ride(std::int32_t index);
    std::int32_t garage_index(const GarageCar& car) const;
    std::vector<std::int32_t> garage_order(std::int32_t key) const;
    std::string sort_value(const GarageCar& car, std::int32_t key) const;

    // The car in use, or null.
    const GarageCar* ride_car() const;

    // Shop parts.
    std::optional<data::PartOffer> part_offer(std::int32_t goods) const;
    bool owns(std::int32_t goods) const;
    Check can_buy_part(std::int32_t goods) const;
    bool buy_part(std::int32_t goods);
    bool fit(GarageCar& car, std::int32_t goods) const;
    bool fit_part(std::int32_t goods);
    std::int64_t all_tires_price() const;
    Check can_buy_all_tires() const;
    bool buy_all_tires();

    // Power and specification.
    float power_peak(const GarageCar& car) const;
    std::optional<sim::CarSpec> car_spec(const GarageCar& car, std::string* name) const;
    static float engine_factor(float engine, float oil);
    float ride_power_ps() const;
    float power_with(std::int32_t goods) const;
    bool tuned(const GarageCar& car) const;
    static bool tuned(const data::CarDatabase& database, const std::string& label, const data::Parts& parts);

    // Wheels.
    Check can_buy_wheel(const std::string& name) const;
    bool buy_wheel(const std::string& name);
    bool fit_wheel(std::int32_t index, const std::string& name);
    bool fit_shop_wheel(const std::string& name);

    // Services.
    Check can_wash() const;
    Check can_change_oil() const;
    bool wash();
    bool change_oil();
    static float oil_age(float oil);

    // Runs.
    static bool carries_engine_condition(const std::string& kind);
    static sim::EngineCondition run_condition(const GarageCar& car);
    static sim::EngineCondition driven(sim::EngineCondition condition, float metres);
    void end_run(std::int32_t index, const sim::EngineCondition& condition, std::uint32_t units);

    // Licences.
    static std::int32_t license_index_of(const std::string& key);
    bool license_held(std::int32_t license) const;
    bool license_all_gold(std::int32_t license) const;
    std::int32_t highest_license() const;
    Check can_open_license_page(std::int32_t license) const;
    Check can_take_test(const std::string& key) const;
    std::int32_t judge(const std::string& key, bool finished, double seconds) const;
    std::optional<EventRules> rules(const std::string& key) const;
    Award record_license(const std::string& key, bool finished, double seconds);
    Award record_license_medal(const std::string& key, std::int32_t medal, double seconds);

    // Entry.
    std::uint64_t check_entry(const std::string& key, const GarageCar& car) const;
    Check can_enter(const std::string& key) const;
    bool series_unlocked(const std::string& key) const;
    std::vector<std::string> pick_opponents(const std::string& key, GameRandom& random,
                                            std::vector<std::int32_t>* paints) const;
    std::int32_t pool_paint(const std::string& label, std::int32_t color_id) const;
    std::vector<std::int32_t> pool_paints(const std::string& key, const std::vector<std::string>& labels) const;

    // Races and championships.
    Award record_race(const std::string& key, std::int32_t position);
    void note_race_prize(const EventRules& rules, std::int32_t position, std::int64_t money);
    bool start_championship(const std::string& key);
    // order: competitor numbers best first (0 the player); empty for the player's place alone.
    Award record_round(std::int32_t position, const std::vector<std::int32_t>& order);
    std::vector<std::int32_t> points_table(const std::string& key) const;
    std::int32_t pick_trophy();
    bool league_complete(const std::string& league) const;
    // (won, count) of the series of a series key.
    std::pair<std::int32_t, std::int32_t> series_results(const std::string& key) const;
    bool all_races_won() const;

    // Prizes: each call empties last_rolls and refills it with its draws. The returned garage
    // indexes hold once every car is in.
    std::vector<std::int32_t> give_prizes(const std::function<bool(const PrizeSet&)>& accept);
    std::vector<std::int32_t> award_prizes(const std::string& prize_key);
    std::vector<std::int32_t> award_earned_prizes();
    std::vector<const PrizeSet*> earned_prizes() const;
    bool prize_earned(const PrizeSet& set) const;
    std::int32_t pick_prize(const PrizeSet& set);
    std::int32_t prize_paint(const PrizeCar& car);
    bool time_trials_cleared() const;

    // Completion, 0 to 1, and its texts.
    float completion() const;
    std::int32_t arcade_completion() const;
    std::string completion_text() const;
    float completion_percent() const;
    static std::string completion_file_text(float percent);

    // Arcade: event code decoders.
    static bool vx_mode_code(const std::string& code);
    static std::string code_league(const std::string& code);
    static std::int32_t arcade_difficulty(const std::string& code);

    // Arcade courses and cars; K is arcade_course_count().
    std::int32_t arcade_course_count() const;
    std::int32_t arcade_course_index(const std::string& name) const;
    std::int32_t arcade_course_level(const std::string& name) const;
    bool arcade_course_open(const std::string& name) const;
    bool arcade_course_dirt(const std::string& name) const;
    std::vector<std::string> arcade_courses(const std::string& mode) const;
    bool arcade_car_level_open(std::int32_t level) const;
    bool arcade_car_region_hidden(const std::string& label) const;
    std::vector<const VxData::ArcadeCar*> arcade_cars(const std::string& arcade_class) const;
    std::int32_t arcade_best(std::int32_t difficulty, std::int32_t course) const;

    // Arcade win and ending tests.
    bool arcade_won_at_least(std::int32_t course, std::int32_t difficulty) const;
    bool arcade_group_won(std::int32_t level, std::int32_t difficulty) const;
    bool arcade_all_won_at(std::int32_t difficulty) const;
    bool arcade_ending_open() const;
    bool arcade_long_ending_open() const;

    // Arcade recording.
    ArcadeOutcome arcade_single_race(const std::string& difficulty_code, const std::string& course,
                                     std::int32_t position);
    void arcade_unlock_pass(ArcadeOutcome& outcome);

    // Rankings: at most 12 entries best first. Times that are not finite and above 0 are
    // refused with -1.
    std::vector<double> time_trial_defaults(const std::string& code) const;
    static std::vector<RankEntry> time_trial_seed_ranking(const data::CarDatabase& database, const std::string& code);
    std::string record_name(const std::string& holder) const;
    std::int32_t arcade_time_trial(const std::string& code, double time, const std::string& car);
    std::vector<RankEntry> ranking_top(const std::string& key, std::size_t count) const;
    std::int32_t add_record(const std::string& key, double value, const std::string& car, bool lower_first,
                            std::size_t limit);
    std::int32_t record_machine_test(const std::string& code, double value, const std::string& car);
    std::int32_t course_time_trial_index(const std::string& course) const;
    std::int32_t record_course_time_trial(const std::string& course, double time, const std::string& car);

private:
    const data::CarDatabase& db() const { return data->db; }
    std::int32_t scaled(std::uint32_t price) const;
    GarageCar* ride_car_mut();
    bool garage_full() const { return state.garage.size() >= kGarageLimit; }
    // Puts the car in front; false when the garage is full.
    bool put_in_garage(GarageCar car);
    void drop_at(std::size_t index);
    bool won(const std::string& key) const;
    void record_position(const std::string& key, std::int32_t position);
    bool award_accepts(const PrizeSet& set, const std::string& key) const;
    const std::vector<VxData::ArcadeCourse>* single_races() const;
    RankEntry new_entry(double value, const std::string& car) const;
};

} // namespace torv::game
