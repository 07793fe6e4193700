#pragma once

// Facts of the opened disc read back from the file namespace's generated files, for code
// that holds only a file reader, and the course file of a disc's region. Pure apart from
// the reader; any thread.

#include "engine/base/region.h"
#include "engine/base/language.h"
#include "engine/vfs/mod_wheel.h"

#include <string>
#include <string_view>

namespace torv {

class Vfs;

// From "disc/.region"; the default America record when it is missing or not a record.
// An empty reader counts as one that has nothing.
RegionData region_data(const VfsReadFn& read);
// From "disc/.language"; else the default language of region_data.
text::Language language_of(const VfsReadFn& read);
// From "disc/.key" when it has bytes; else the key of region_data's region.
std::string disc_key_of(const VfsReadFn& read);

// The region's own course path for the name when it exists, else the first of courses/,
// courses/US/, courses/UK/, courses/EU/, courses/JP/ that holds it; empty when none does.
std::string course_file_path(const Vfs& vfs, std::string_view name);

} // namespace torv
