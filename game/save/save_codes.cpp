#include "game/save/save_codes.h"

#include "engine/base/error.h"
#include "game/db/spec_db.h"

namespace kelv::save {

namespace {

// The label list of a table kind; null for kinds without a table and for a list that is
// missing or does not read.
const db::Labels* labels_of(db::SpecDb& db, std::uint32_t kind) {
    const char* name = nullptr;
    switch (kind) {
    case 0: name = "GENERIC_CAR"; break;
    case 29: name = "WHEEL"; break;
    case 30: name = "WING"; break;
    case 34: name = "COURSE"; break;
    case 35: name = "RACE"; break;
    default: return nullptr;
    }
    try {
        return db.labels(name);
    } catch (const torv::FormatError&) {
        return nullptr;
    }
}

} // namespace

Codes database_codes(db::SpecDb& db) {
    Codes codes;
    codes.code_of = [&db](std::uint32_t kind, const std::string& label) -> std::uint64_t {
        if (label.empty()) return kNoCode;
        const db::Labels* labels = labels_of(db, kind);
        const auto id = labels ? labels->id(label) : std::nullopt;
        return id ? std::uint64_t{kind} << 32 | *id : kNoCode;
    };
    codes.label_of = [&db](std::uint64_t code) -> std::string {
        if (code == kNoCode) return {};
        const db::Labels* labels = labels_of(db, static_cast<std::uint32_t>(code >> 32));
        const std::string* label = labels ? labels->label(static_cast<std::uint32_t>(code & 0xFFFFFFFFu)) : nullptr;
        return label ? *label : std::string();
    };
    return codes;
}

} // namespace kelv::save
