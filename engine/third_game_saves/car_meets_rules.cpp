/*
 * Adds what the online record itself shows about being a mod car to a copy of the facts, then
 * leaves the verdict and reason text to car_facts_meet_rules.
 */
#include "engine/third_game_saves/car_meets_rules.h"

namespace torv::game {

bool is_online_mod_car(const OnlineCar& car) {
    return car.kind == OnlineCarKind::ModCar || (car.kind == OnlineCarKind::Garage && !car.mod_hash.empty());
}

bool car_meets_rules(const OnlineCar& car, const CarFacts& facts, const CarRules& rules, std::string* reason) {
    CarFacts tested = facts;
    tested.mod = facts.mod || is_online_mod_car(car);
    return car_facts_meet_rules(tested, rules, reason);
}

} // namespace torv::game
