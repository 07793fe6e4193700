/*
 * Connects the menu runtime to the libraries that implement its services. One function fills a
 * table of function pointers and hands it over, after which the runtime reaches natives, actors,
 * widgets, races and the card storage through that table. The small adapters above it serve
 * entries that need a Runtime's natives looked up first. They cope with a Runtime that has none by
 * returning zero or nil.
 */
#include "game/menu_game/menu_libraries.h"

#include "game/menu/card.h"
#include "game/menu/menu_services.h"
#include "game/menu/runtime.h"
#include "game/menu_actors/actor_natives.h"
#include "game/menu_actors/actor_services.h"
#include "game/menu_cars/menu_database.h"
#include "game/menu_cars/mod_cars.h"
#include "game/menu_game/card_storage.h"
#include "game/menu_game/game_natives.h"
#include "game/menu_game/native_helpers.h"
#include "game/menu_game/photo_natives.h"
#include "game/menu_game/replay_natives.h"
#include "game/menu_online/lan_pages.h"
#include "game/menu_race/championships.h"
#include "game/menu_race/logger.h"
#include "game/menu_race/race_booking.h"
#include "game/menu_race/race_natives.h"
#include "game/menu_widgets/widgets.h"

namespace kelv::menu {

namespace {

// All four installers add to the same module, so the names they define share one namespace.
void install_natives(Runtime& runtime, const std::shared_ptr<script::Module>& module) {
    install_actor_natives(runtime, module);
    install_game_natives(runtime, module);
    install_race_natives(runtime, module);
    install_logger_natives(runtime, module);
}

// Gives 0 points when the Runtime has no natives. The database's get call comes first because
// championship_points reads from that database.
std::int32_t points_for_place(Runtime& runtime, std::int32_t place) {
    const auto natives = natives_of(runtime);
    if (!natives) return 0;
    natives->database->get(runtime.config());
    return championship_points(*natives->database, place);
}

// The natives are looked up at each call instead of being kept, so this entry holds nothing that
// belongs to one Runtime.
script::Value game_object(Runtime& runtime) {
    const auto natives = natives_of(runtime);
    return natives ? natives->make_game() : script::Value{};
}

} // namespace

void install_menu_libraries() {
    // A local table: each entry has to be assigned before install_menu_services receives it below.
    // The entries are stateless functions that serve whichever Runtime is passed to them.
    MenuServices services;
    services.install_natives = &install_natives;
    services.install_fallback_world = &install_fallback_world;
    services.complete_race_request = &complete_race_request;
    services.points_for_place = &points_for_place;
    services.start_quick_work = &start_quick_work;
    services.race_finished = &book_race_result;
    services.adapt_lan_pages = &adapt_lan_pages;
    services.step_actor = &step_actor;
    services.pack_page = &pack_page;
    services.step_transition = &step_transition;
    services.transition_phase = &transition_phase;
    services.transition_cover = &transition_cover;
    services.transition_page_opened = &transition_page_opened;
    services.widget_key = &widget_key;
    services.widget_focus_entered = &widget_focus_entered;
    services.step_widgets = &step_widgets;
    services.list_key_after = &list_key_after;
    services.scale_bar_key_after = &scale_bar_key_after;
    services.scroll_into_view = &scroll_into_view;
    services.list_cursor_row = &list_cursor_row;
    services.focus_candidates = &focus_candidates;
    services.first_focus = &first_focus;
    services.condition_holds = &condition_holds;
    services.select_box_layout = &select_box_layout;
    services.note_face_sizes = &note_face_sizes;
    services.widget_set_index = &widget_set_index;
    services.attach_actor = &attach_actor;
    services.widget_children_changed = &widget_children_changed;
    services.widget_class_member = &widget_class_member;
    // A lambda without captures, which fixes the call at exactly these two arguments and holds no
    // state.
    services.mod_picture_size = [](Runtime& runtime, const std::string& path) { return mod_picture_size(runtime, path); };
    services.make_car_object = &make_car_object;
    services.game_object = &game_object;
    services.step_logger_face = &step_logger_face;
    services.logger_face_key = &logger_face_key;
    services.card_answer = &storage::card_answer;
    services.reword_card_texts = &storage::reword_card_texts;
    services.load_saved_game = &storage::load_saved_game;
    services.autosave = &storage::autosave;
    services.save_game_now = &storage::save_game_now;
    services.photo_file_picture = &storage::photo_file_picture;
    services.photo_apertures = &storage::photo_apertures;
    services.photo_day = &storage::photo_day;
    services.answer_photo_destination = &storage::answer_photo_destination;
    services.slide_folders = &storage::slide_folders;
    services.slide_photo = &storage::slide_photo;
    install_menu_services(services);
    // Playback of the play lists has its own hook outside the table, so it needs this separate
    // call.
    install_play_list_playback(&storage::play_list_next);
}

} // namespace kelv::menu
