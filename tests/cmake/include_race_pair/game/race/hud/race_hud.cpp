/*
 * Passes on movie()'s value, declared through the HUD's own header.
 */
#include "game/race/hud/race_hud.h"
int hud() { return movie(); }
