/*
 * Holds the one shared measurer slot as a function-local static, so no start-up order matters.
 */
#include "game/menu_widgets/text_measure.h"

namespace kelv::menu {

TextMeasure& text_measure() {
    static TextMeasure instance;
    return instance;
}

} // namespace kelv::menu
