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

// These forward to the menu libraries (menu_services.h); before those are installed they do
// nothing and there are no apertures.
//
// Decodes the photo file's JPEG picture into the Runtime's photo picture.
void photo_file_picture(Runtime& runtime, Object& file);
// The aperture steps (f-numbers) of the program tables; empty without them.
std::vector<float> photo_apertures(Runtime& runtime);
// Books a photo day at the course.
void photo_day(Runtime& runtime, const std::string& course);

} // namespace kelv::menu
