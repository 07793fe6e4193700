#include "game/db/spec_db.h"

#include "engine/base/error.h"

namespace kelv::db {

SpecDb::SpecDb(Read read, const List& list, std::string language) : read_(std::move(read)), language_(std::move(language)) {
    for (const std::string& entry : list("specdb")) {
        if (!entry.empty() && entry.back() == '/') {
            folder_ = "specdb/" + entry;
            break;
        }
    }
    if (folder_.empty()) throw torv::FormatError("This disc has no car database (specdb/).");
    for (const std::string& entry : list(folder_))
        if (entry.size() >= 5 && entry.compare(entry.size() - 4, 4, ".dbt") == 0)
            table_names_.push_back(entry.substr(0, entry.size() - 4));
}

} // namespace kelv::db
