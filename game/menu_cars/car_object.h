#pragma once

// The script car object and the stock car records of the catalogue. This form fills a
// record with a fresh one and installs no car classes yet.
//
// Threads: the Runtime's thread.

#include "game/menu_actors/object.h"

#include <cstdint>
#include <memory>
#include <string>

namespace kelv::menu {

class Database;
class GameNatives;
struct CarHandle;
struct CarRecord;

// A script object over a car handle.
class CarObject final : public Object {
public:
    explicit CarObject(std::shared_ptr<CarHandle> car) : Object("MCar"), handle(std::move(car)) {}

    std::shared_ptr<CarHandle> handle;
};

// Fills the record with the stock car of the label and paint; false (and a fresh record)
// when the database or the label is missing.
bool set_car(Database& database, CarRecord& record, const std::string& label, std::int32_t paint);
script::Value make_car_value(GameNatives& natives, std::shared_ptr<CarHandle> handle);
void install_car_class(GameNatives& natives, const std::shared_ptr<script::Module>& module);

} // namespace kelv::menu
