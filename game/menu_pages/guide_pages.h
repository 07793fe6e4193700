#pragma once

// The guide pages over the race, on the menu runtime's live pages: each walk goes depth first
// over the open pages, each widget before its children, children in order; a widget met
// twice (a shared child) is walked once, null children are skipped and no walk goes deeper
// than menu::kMaxWidgetDepth.
//
// Threads: the main thread, with its runtime.

namespace kelv::menu {
class Runtime;
}

namespace kelv {

// Gives every "ImageFace" widget named exactly "ButtonTex" the property "visible" 0.
void hide_guide_buttons(menu::Runtime& runtime);
// Queues an "MScriptEvent" (its "module" the widget, its "function" "onSceneViewFinish") for
// the first "SceneViewFace" of the walk; false when the pages hold none.
bool end_guide(menu::Runtime& runtime);

} // namespace kelv
