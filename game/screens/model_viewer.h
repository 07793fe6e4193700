#pragma once

// A viewer of named models: a list of the names whose Cross builds the chosen model through
// the loader and shows its mesh count, or the loader's error text. Triangle leaves it.

#include "engine/scene/scene.h"
#include "game/app/screen.h"

#include <functional>
#include <string>
#include <vector>

namespace kelv {

class App;

// Builds item `index`; may throw torv::FormatError or another standard exception.
using ModelLoader = std::function<torv::scene::Model(App& app, unsigned long index)>;

ScreenPtr make_model_viewer(std::string title, std::vector<std::string> names, ModelLoader loader);

} // namespace kelv
