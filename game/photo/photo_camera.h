#pragma once

// The photo camera's free helpers.

namespace kelv::photo {

// A console stick byte as -1..1 with a dead zone of 8 either side of the centre 128:
// 120 to 136 give 0, 0 gives -1 and 255 gives 119/120.
float stick(int byte);

} // namespace kelv::photo
