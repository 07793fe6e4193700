#include "engine/audio/song_skip_hold.h"

namespace torv::race {

int SongSkipHold::update(int pressed, int held, double dt) {
    if (pressed != 0) {
        direction = pressed;
        held_for = 0;
        return pressed;
    }
    if (direction == 0 || direction != held) {
        direction = 0;
        held_for = 0;
        return 0;
    }
    held_for += dt;
    // NaN waits never step.
    if (!(held_for >= kRepeat)) {
        if (held_for != held_for) held_for = 0;
        return 0;
    }
    held_for -= kRepeat;
    // No catching up after a long frame.
    if (held_for >= kRepeat) held_for = 0;
    return held;
}

} // namespace torv::race
