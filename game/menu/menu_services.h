#pragma once

// What the menu runtime and the live widget tree ask of the menu libraries above them (the
// natives, the actors and transitions, the widgets' behaviour). Those libraries fill the table
// once, through kelv::menu::install_menu_libraries(), before a Runtime or a widget tree is
// made; the runtime names none of their headers.
//
// Threads: installed before the first Runtime or tree; read-only afterwards.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace kelv::script {
class Heap;
class Module;
class Reference;
class Value;
} // namespace kelv::script

namespace kelv::menu {

class LiveWidget;
class Object;
class Project;
class Runtime;
struct FocusCandidate;
struct RaceRequest;
struct RaceResult;
enum class Key : std::int32_t;

// The size of a picture the mod cars hold.
struct ModPictureSize {
    float width = 0;
    float height = 0;
    bool found = false;
};

struct MenuServices {
    // Natives: defines the native classes of the upper libraries in the application module.
    void (*install_natives)(Runtime&, const std::shared_ptr<script::Module>&) = nullptr;
    void (*install_fallback_world)(Runtime&) = nullptr;
    void (*complete_race_request)(Runtime&, RaceRequest&) = nullptr;
    // The championship points of a finishing place (0 to 5) from the program's table, or 0.
    std::int32_t (*points_for_place)(Runtime&, std::int32_t) = nullptr;
    void (*start_quick_work)(Runtime&, RaceRequest&) = nullptr;
    // Books a finished race into the player's game; the prize money added.
    std::int64_t (*race_finished)(Runtime&, const RaceResult&) = nullptr;
    void (*adapt_lan_pages)(Runtime&) = nullptr;

    // Actors and page transitions.
    void (*step_actor)(script::Heap&) = nullptr;
    void (*pack_page)(LiveWidget&) = nullptr;
    void (*step_transition)(const script::Value&) = nullptr;
    std::int32_t (*transition_phase)(const script::Value&) = nullptr;
    float (*transition_cover)(const script::Value&) = nullptr;
    void (*transition_page_opened)(const script::Value&) = nullptr;

    // Widget behaviour.
    bool (*widget_key)(Runtime&, LiveWidget&, Key) = nullptr;
    void (*widget_focus_entered)(Runtime&, LiveWidget&) = nullptr;
    void (*step_widgets)(Runtime&, LiveWidget&) = nullptr;
    bool (*list_key_after)(Runtime&, LiveWidget&, Key) = nullptr;
    bool (*scale_bar_key_after)(Runtime&, LiveWidget&, Key) = nullptr;
    void (*scroll_into_view)(LiveWidget&) = nullptr;
    LiveWidget* (*list_cursor_row)(LiveWidget&) = nullptr;
    std::vector<FocusCandidate> (*focus_candidates)(LiveWidget&, bool) = nullptr;
    std::shared_ptr<LiveWidget> (*first_focus)(LiveWidget&) = nullptr;
    bool (*condition_holds)(const LiveWidget&) = nullptr;

    // What the live widget tree asks of the widgets and actors while it is built and changed.
    void (*select_box_layout)(LiveWidget&, bool) = nullptr;
    void (*note_face_sizes)(LiveWidget&) = nullptr;
    void (*widget_set_index)(Runtime&, LiveWidget&, std::int32_t, bool) = nullptr;
    void (*attach_actor)(LiveWidget&, const script::Value&) = nullptr;
    void (*widget_children_changed)(Runtime&, LiveWidget&) = nullptr;
    std::shared_ptr<script::Reference> (*widget_class_member)(Runtime&, const std::shared_ptr<LiveWidget>&,
                                                              const std::string&) = nullptr;

    // What the widgets ask of the mod cars: the size of a mod car's picture at a path.
    ModPictureSize (*mod_picture_size)(Runtime&, const std::string&) = nullptr;

    // What the actors ask of the natives: a new script car object for a stock car and paint,
    // nil when the Runtime has no natives.
    script::Value (*make_car_object)(Runtime&, const std::string&, std::int32_t) = nullptr;
    // What the network pages ask of the natives: the game object ("MGame"), nil when the
    // Runtime has no natives.
    script::Value (*game_object)(Runtime&) = nullptr;

    // What the widget pass and key dispatch ask of the data logger: a "LoggerFace"'s frame and
    // its keys (true when taken).
    void (*step_logger_face)(Runtime&, LiveWidget&) = nullptr;
    bool (*logger_face_key)(Runtime&, LiveWidget&, Key) = nullptr;

    // What the card flow asks of the card natives (card.h).
    std::optional<std::pair<std::int32_t, std::string>> (*card_answer)(Runtime&, const std::string&) = nullptr;
    void (*reword_card_texts)(Project&, const std::string&) = nullptr;
    bool (*load_saved_game)(Runtime&) = nullptr;
    std::string (*autosave)(Runtime&) = nullptr;
    std::string (*save_game_now)(Runtime&) = nullptr;

    // What the photo pages, the photo screen and the viewer's slide show ask of the photo
    // natives (photo_file.h, card.h).
    void (*photo_file_picture)(Runtime&, Object&) = nullptr;
    std::vector<float> (*photo_apertures)(Runtime&) = nullptr;
    void (*photo_day)(Runtime&, const std::string&) = nullptr;
    void (*answer_photo_destination)(LiveWidget&) = nullptr;
    std::vector<std::string> (*slide_folders)(Runtime&) = nullptr;
    std::optional<std::vector<std::uint8_t>> (*slide_photo)(Runtime&, const std::string&) = nullptr;
};

// Sets the table; every entry must be filled (throws std::invalid_argument otherwise).
void install_menu_services(const MenuServices& services);
// Whether a table is installed.
bool menu_services_installed();
// The installed table; throws std::logic_error while none is.
const MenuServices& menu_services();

} // namespace kelv::menu
