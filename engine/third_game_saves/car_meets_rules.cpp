#include "engine/third_game_saves/car_meets_rules.h"

namespace torv::game {

bool car_meets_rules(const OnlineCar& car, const CarFacts& facts, const CarRules& rules, std::string* reason) {
    CarFacts tested = facts;
    tested.mod = facts.mod || car.kind == OnlineCarKind::ModCar ||
                 (car.kind == OnlineCarKind::Garage && !car.mod_hash.empty());
    return car_facts_meet_rules(tested, rules, reason);
}

} // namespace torv::game
