/*
 * Strips the fixed tail from the path, then cuts back to the slash before the bundle's name.
 */
#include "engine/saves/app_bundle.h"

namespace torv::game {

std::string app_bundle_folder(const std::string& base) {
    static const std::string kTail = ".app/Contents/Resources/";
    if (base.size() <= kTail.size() || base.compare(base.size() - kTail.size(), kTail.size(), kTail) != 0) return {};
    std::string bundle = base.substr(0, base.size() - kTail.size()); // ends with the bundle's name
    std::size_t slash = bundle.find_last_of('/');
    // "/Apps/Game.app/Contents/Resources/" leaves "/Apps/Game", which gives "/Apps/".
    return slash == std::string::npos ? std::string() : bundle.substr(0, slash + 1);
}

} // namespace torv::game
