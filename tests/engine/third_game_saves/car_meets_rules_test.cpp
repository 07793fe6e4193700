// The rule test of online cars: which records count as mod cars, and the facts' tests behind.
#include "engine/third_game_saves/car_meets_rules.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using torv::game::CarFacts;
using torv::game::CarRules;
using torv::game::OnlineCar;
using torv::game::OnlineCarKind;

// The table below varies only whether this text is present or empty, so no case depends on its
// characters.
const std::string kHash(64, 'a');

// A record counts as a mod car by its kind, by a hash on a garage car, or by the facts' own flag,
// and one of these is enough. The kind and the flag hold even when `known` is false.
TEST(CarMeetsRules, ModCars) {
    struct Case {
        const char* name;
        OnlineCarKind kind;
        std::string mod_hash;
        bool facts_mod;
        bool known;
        bool refused;
    };
    const std::vector<Case> cases = {
        {"database car", OnlineCarKind::Database, "", false, true, false},
        {"mod car record", OnlineCarKind::ModCar, kHash, false, true, true},
        {"mod car record the database lacks", OnlineCarKind::ModCar, kHash, false, false, true},
        {"garage car with a package", OnlineCarKind::Garage, kHash, false, true, true},
        {"garage car without one", OnlineCarKind::Garage, "", false, true, false},
        {"a hash on another kind counts not", OnlineCarKind::Database, kHash, false, true, false},
        {"arcade car", OnlineCarKind::Arcade, "", false, true, false},
        {"the facts say mod", OnlineCarKind::Database, "", true, true, true},
        {"the facts say mod of an unknown car", OnlineCarKind::Database, "", true, false, true},
    };
    CarRules closed;
    // The only rule changed from the defaults, so a refusal can come from nothing else.
    closed.mod_cars = false;
    for (const Case& c : cases) {
        OnlineCar car;
        car.kind = c.kind;
        car.label = "car";
        car.mod_hash = c.mod_hash;
        CarFacts facts;
        facts.known = c.known;
        facts.mod = c.facts_mod;
        // Starts empty in each round, so the comparison with "" also shows that a pass writes
        // nothing.
        std::string reason;
        EXPECT_EQ(torv::game::car_meets_rules(car, facts, closed, &reason), !c.refused) << c.name;
        EXPECT_EQ(reason, c.refused ? "mod cars are not allowed" : "") << c.name;
        EXPECT_TRUE(torv::game::car_meets_rules(car, facts, CarRules{}, nullptr)) << c.name;
    }
}

TEST(CarMeetsRules, UnknownCarsPassAllButTheModRule) {
    CarRules strict;
    // `mod_cars` keeps its default, which allows mod cars, so no rule set here can touch a car
    // whose facts are unknown.
    strict.stock_only = strict.stock_settings_only = true;
    strict.max_power = 1;
    strict.required_class = 4;
    strict.category = 2;
    strict.drive = 5;
    strict.aspiration = 2;
    strict.tire_types = 0;
    OnlineCar car;
    car.label = "elsewhere";
    car.tires = 3;
    CarFacts facts;
    facts.setup_problem = "anything";
    facts.front_tire = 3;
    EXPECT_TRUE(torv::game::car_meets_rules(car, facts, strict, nullptr));
    // Nothing but this flag changes between the two calls. The setup problem is then reported
    // ahead of the class, category and tyre rules that the car breaks too.
    facts.known = true;
    std::string reason;
    EXPECT_FALSE(torv::game::car_meets_rules(car, facts, strict, &reason));
    EXPECT_EQ(reason, "not a legal setup: anything");
}

} // namespace
