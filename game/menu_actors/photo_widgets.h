#pragma once

// The photo mode widgets of the menus: the course map window ("PhotoMapWindow") on which the
// player places the car and the camera, and the picture face ("PhotoRenderFace") that shows
// and exports the taken photo and answers the printer calls, which report that no printer
// exists. Their script members are made by `photo_member` (actor_services.h).
//
// Map members act on the Runtime's photo shoot, or outside photo mode on a fallback shoot
// over an empty location, so scripts may use them without touching any photo.
//
// Threads: the Runtime's thread.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace kelv::script {
class Reference;
}

namespace kelv::menu {

class LiveWidget;
class Runtime;
struct PhotoShoot;

// The photo screen's per-frame step of the map window, after it handed the pad to the Runtime:
// zoom bar, car and camera arrows, placement cursor and spot markers follow the shoot, and the
// window's scripts hear of changes through queued calls.
void step_photo_map(Runtime& runtime, PhotoShoot& shoot);
// The first "PhotoRenderFace" / "PhotoMapWindow" of the open pages, depth first.
std::shared_ptr<LiveWidget> photo_render_face(Runtime& runtime);
std::shared_ptr<LiveWidget> photo_map_window(Runtime& runtime);
// The lens settings (millimetres, f-number) into the camera's lens and field of view.
void apply_photo_lens(PhotoShoot& shoot);
// The members behind `photo_member`: map members for "PhotoMapWindow", render members for
// "PhotoRenderFace"; null for other classes and names.
std::shared_ptr<script::Reference> photo_widget_member(Runtime& runtime, const std::shared_ptr<LiveWidget>& widget,
                                                       const std::string& name);

// The export's answer: writes the picture's JPEG bytes as the first free "img%04d.jpg"
// (1 to 9999) in "photos" under the save folder; "OK" or "ERROR".
std::string export_photo(const std::string& save_folder, const std::vector<std::uint8_t>& jpeg);

} // namespace kelv::menu
