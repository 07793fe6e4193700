#include "engine/third_game_data/mod_content.h"

namespace torv::data {

void load_mod_maker_file(CarDatabase&, const std::string&, const std::string&, const text::JisTable*) {}

void load_mod_car_files(CarDatabase&, const std::vector<std::string>&, const std::string&, const text::JisTable*) {}

void load_mod_event_files(CarDatabase&, const std::vector<std::string>&, const std::string&) {}

} // namespace torv::data
