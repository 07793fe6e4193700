#include "game/save/save_folder.h"

namespace kelv::save {

std::string card_prefix(const std::string& product) {
    if (product.size() >= 3 && product[0] == 'B' && (product[1] == 'A' || product[1] == 'E' || product[1] == 'I'))
        return product;
    return "BA" + product;
}

std::string game_folder_name(const std::string& prefix) { return prefix + "GAMEDATA"; }

} // namespace kelv::save
