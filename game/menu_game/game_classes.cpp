#include "game/menu_game/game_classes.h"

#include "game/menu_actors/object.h"

namespace kelv::menu {

void install_system_natives(GameNatives&, script::Module&) {}
void install_locale_natives(GameNatives&, script::Module&) {}
void install_unit_natives(GameNatives&, script::Module&) {}
void install_utility_natives(GameNatives&, script::Module&) {}
void install_random_natives(GameNatives&, script::Module&) {}
void install_card_flag_natives(GameNatives&, script::Module&) {}
void install_card_action_natives(GameNatives&, script::Module&) {}
void install_color_natives(GameNatives&, script::Module&) {}

script::Value make_shell(GameNatives&, std::span<const script::Value>) {
    return std::make_shared<Object>("MShell")->as_value();
}
script::Value make_game_port(GameNatives&, std::span<const script::Value>) {
    return std::make_shared<Object>("MGamePort")->as_value();
}
script::Value make_random(GameNatives&, std::span<const script::Value>) {
    return std::make_shared<Object>("MRandom")->as_value();
}
script::Value make_color(GameNatives&, std::span<const script::Value>) {
    return std::make_shared<Object>("MColorObject")->as_value();
}
script::Value make_progress(GameNatives&, std::span<const script::Value>) {
    return std::make_shared<Object>("MProgress")->as_value();
}
script::Value make_gpb(GameNatives&, std::span<const script::Value>) {
    return std::make_shared<Object>("MGpb")->as_value();
}

} // namespace kelv::menu
