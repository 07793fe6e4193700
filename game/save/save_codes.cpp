#include "game/save/save_codes.h"

#include "engine/base/error.h"
#include "game/db/spec_db.h"

#include <map>
#include <memory>
#include <string_view>
#include <unordered_map>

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

// Both directions of one label list, each answering its first entry in list order as
// `Labels::id` and `Labels::label` do; built once and again only after mods changed a list.
struct ListIndex {
    std::uint64_t changes = 0;
    std::unordered_map<std::string_view, std::uint32_t> ids;
    std::unordered_map<std::uint32_t, const std::string*> labels;

    explicit ListIndex(const db::Labels& list, std::uint64_t at) : changes(at) {
        ids.reserve(list.entries.size());
        labels.reserve(list.entries.size());
        for (const auto& [text, id] : list.entries) {
            ids.try_emplace(text, id);
            labels.try_emplace(id, &text);
        }
    }
};

class CodeIndex {
public:
    explicit CodeIndex(db::SpecDb& db) : db_(db) {}

    const ListIndex* of(std::uint32_t kind) {
        const db::Labels* list = labels_of(db_, kind);
        if (!list) return nullptr;
        auto it = lists_.find(kind);
        if (it == lists_.end() || it->second.first != list || it->second.second.changes != db_.label_changes())
            it = lists_.insert_or_assign(kind, std::pair{list, ListIndex(*list, db_.label_changes())}).first;
        return &it->second.second;
    }

private:
    db::SpecDb& db_;
    std::map<std::uint32_t, std::pair<const db::Labels*, ListIndex>> lists_;
};

} // namespace

Codes database_codes(db::SpecDb& db) {
    const auto index = std::make_shared<CodeIndex>(db);
    Codes codes;
    codes.code_of = [index](std::uint32_t kind, const std::string& label) -> std::uint64_t {
        if (label.empty()) return kNoCode;
        const ListIndex* list = index->of(kind);
        if (!list) return kNoCode;
        const auto it = list->ids.find(label);
        return it == list->ids.end() ? kNoCode : std::uint64_t{kind} << 32 | it->second;
    };
    codes.label_of = [index](std::uint64_t code) -> std::string {
        if (code == kNoCode) return {};
        const ListIndex* list = index->of(static_cast<std::uint32_t>(code >> 32));
        if (!list) return {};
        const auto it = list->labels.find(static_cast<std::uint32_t>(code & 0xFFFFFFFFu));
        return it == list->labels.end() ? std::string() : *it->second;
    };
    return codes;
}

} // namespace kelv::save
