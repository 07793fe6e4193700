#pragma once

// The photo face's picture from a photo file of the card manager.
//
// Threads: the Runtime's thread.

namespace kelv::menu {

class Object;
class Runtime;

// Decodes the photo file's JPEG picture into the Runtime's photo picture; this form leaves
// the picture as it is.
void photo_file_picture(Runtime& runtime, Object& file);

} // namespace kelv::menu
