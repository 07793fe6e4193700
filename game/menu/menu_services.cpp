/*
 * Keeps one process-wide table of function pointers through which the menu runtime calls the
 * libraries above it. Installing checks the entries, copies the caller's table into a static and
 * raises the flag that the other two functions read. There is no lock, so installing has to finish
 * before another thread reads the table.
 */
#include "game/menu/menu_services.h"

#include <stdexcept>

namespace kelv::menu {

namespace {

MenuServices installed;
bool is_installed = false;

template <typename... Entries> bool all_filled(Entries... entries) { return ((entries != nullptr) && ...); }

} // namespace

void install_menu_services(const MenuServices& services) {
    const MenuServices& s = services;
    // An entry added to MenuServices has to be named here too; left out, it could stay null until
    // its first call.
    if (!all_filled(s.install_natives, s.install_fallback_world, s.complete_race_request, s.points_for_place,
                    s.start_quick_work, s.adapt_lan_pages, s.step_actor, s.pack_page, s.step_transition,
                    s.transition_phase, s.transition_cover, s.transition_page_opened, s.widget_key,
                    s.widget_focus_entered, s.step_widgets, s.list_key_after, s.scale_bar_key_after,
                    s.scroll_into_view, s.list_cursor_row, s.focus_candidates, s.first_focus, s.condition_holds,
                    s.select_box_layout, s.note_face_sizes, s.widget_set_index, s.attach_actor,
                    s.widget_children_changed, s.widget_class_member, s.mod_picture_size,
                    s.make_car_object, s.game_object, s.step_logger_face, s.logger_face_key) ||
        !all_filled(s.card_answer, s.reword_card_texts, s.load_saved_game, s.autosave, s.save_game_now, s.race_finished) ||
        !all_filled(s.photo_file_picture, s.photo_apertures, s.photo_day, s.answer_photo_destination, s.slide_folders,
                    s.slide_photo))
        throw std::invalid_argument("menu services: an entry is missing");
    // Reached only after the check, so a refused table leaves an earlier one and the flag as they
    // were.
    installed = services;
    is_installed = true;
}

bool menu_services_installed() { return is_installed; }

const MenuServices& menu_services() {
    if (!is_installed) throw std::logic_error("menu services: install_menu_libraries() was not called");
    return installed;
}

} // namespace kelv::menu
