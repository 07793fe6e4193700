#pragma once

#include <string>

namespace torv::game {

// The folder that holds the application bundle containing `base` (a path ending in
// ".app/Contents/Resources/"), with its trailing '/'; empty when base lies in no bundle.
std::string app_bundle_folder(const std::string& base);

} // namespace torv::game
