#pragma once

// The parsed VXRW road of a course. Its reader fills this record in; a converted runway keeps
// it by shared pointer, so the record only needs to exist here.
namespace torv::course {

struct Road {};

} // namespace torv::course
