/*
 * Passes photo requests on to the installed service table, testing for it first because
 * menu_services() throws while there is none.
 */
#include "game/menu/photo_file.h"

#include "game/menu/menu_services.h"

namespace kelv::menu {

void photo_file_picture(Runtime& runtime, Object& file) {
    if (menu_services_installed()) menu_services().photo_file_picture(runtime, file);
}

std::vector<float> photo_apertures(Runtime& runtime) {
    return menu_services_installed() ? menu_services().photo_apertures(runtime) : std::vector<float>();
}

void photo_day(Runtime& runtime, const std::string& course) {
    if (menu_services_installed()) menu_services().photo_day(runtime, course);
}

} // namespace kelv::menu
