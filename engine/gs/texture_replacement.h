#pragma once

// Replacement pictures of the current texture pack for decoded textures and for textures
// (or regions of them) of a Tex1 set held as bytes: texture_pack.h declares them.

#include "engine/gs/texture_pack.h"
