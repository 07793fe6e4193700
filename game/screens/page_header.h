#pragma once

// The header bar of a native page: a back button, the page's title and a subtitle on the
// right. The back button's rectangle goes to the App, where a click on it counts as
// Triangle for the next frame. Main thread only.

#include <string_view>

namespace torv {
class Ui;
}

namespace kelv {

class App;

// `title` in capitals ("CAR DATABASE"); `back_label` "< Back" or "< Back to game". The
// subtitle is shortened in the middle to its room, and left out when there is no room.
void page_header(App& app, torv::Ui& ui, std::string_view title, std::string_view subtitle,
                 std::string_view back_label);

} // namespace kelv
