#pragma once

// The photo face's picture from a photo file of the card manager, the aperture steps and the
// photo day of a finished shoot.
//
// Threads: the Runtime's thread.

#include <string>
#include <vector>

namespace kelv::menu {

class Object;
class Runtime;

// Decodes the photo file's JPEG picture into the Runtime's photo picture; this form leaves
// the picture as it is.
void photo_file_picture(Runtime& runtime, Object& file);

// The aperture steps (f-numbers) of the program tables; this form has none.
std::vector<float> photo_apertures(Runtime& runtime);
// Books a photo day at the course; this form books nothing.
void photo_day(Runtime& runtime, const std::string& course);

} // namespace kelv::menu
