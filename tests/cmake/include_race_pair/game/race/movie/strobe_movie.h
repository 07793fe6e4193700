// A movie, below the HUD.
#pragma once
int movie();
