#pragma once

// The synthetic full car in a garage slot of a full-edition career for the save editor's car
// pages: its parts file, part rows, wheel labels, the setting project's labels, condition
// limits in the program, and the career's part names and consistency rule as natives.

#include "engine/base/bytes.h"
#include "game/menu_cars/car_object.h"
#include "game/menu_editor/save_editor.h"
#include "game/sim/record/equipment.h"
#include "tests/game/menu_editor/editor_kit.h"
#include "tests/support/spec_fixtures.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <stdexcept>
#include <vector>

namespace kelv::test {

using CarSheet = std::array<std::uint8_t, menu::CarRecord::kSheetSize>;

inline constexpr std::uint32_t kPageCar = 2;
inline constexpr std::uint32_t kLimits = 0x620DA8;

inline std::int64_t part_code(unsigned table, std::uint32_t id) { return static_cast<std::int64_t>(table) << 32 | id; }
inline std::int64_t part_of(const CarSheet& s, std::size_t place) {
    std::int64_t id;
    std::memcpy(&id, s.data() + place, 8);
    return id;
}
inline void put_part(CarSheet& s, std::size_t place, std::int64_t id) {
    torv::put_le64_at(s, place, static_cast<std::uint64_t>(id));
}

// A car's parts file: the count, then 16-byte entries of a part code and its variant.
inline DbBytes parts_file(const std::vector<std::pair<std::int64_t, std::uint8_t>>& entries) {
    DbBytes out(8 + 16 * entries.size(), 0);
    const std::uint64_t count = entries.size();
    std::memcpy(out.data(), &count, 8);
    for (std::size_t k = 0; k < entries.size(); ++k) {
        std::memcpy(out.data() + 8 + 16 * k, &entries[k].first, 8);
        out[16 + 16 * k] = entries[k].second;
    }
    return out;
}

// The full car "full" (or, `muffled`, the same car with a stock muffler) in a garage slot of
// a full-edition career. Its parts file offers front and rear tyres 0 to 12, weight reduction
// stages 1 to 3, NA tunes 1 and 2, mufflers 1 and 2 and clutch 1; the stock car's weight
// reduction is stage `stock_stage`, its gearbox has five gears and its LSD six ranges;
// suspension row 950 is the stock suspension as option 3; the stability control takes 5
// steps and the traction control 4. Engine limit A is
// -300,000, B 500,000; old oil costs from 100,000 and fully at the oil limit 200,000. The career names parts through `names` and
// `consistent` keeps the arguments of each call of its consistency rule.
struct CarPage {
    CareerDisc disc;
    PartDb parts;
    sim::Equipment stock;
    std::unique_ptr<menu::SaveEditor> editor;
    std::int32_t slot = -1;
    std::map<std::pair<std::int32_t, std::int32_t>, script::Value> names;
    std::shared_ptr<std::vector<std::vector<script::Value>>> consistent = std::make_shared<std::vector<std::vector<script::Value>>>();

    // A `career` listing replaces the natives of the career's part names and consistency rule.
    explicit CarPage(std::uint8_t stock_stage = 0, std::uint8_t category = 0, bool muffled = false,
                     const std::string& career = {}) {
        stock = full_stock_car(parts, "full", kPageCar, category);
        // Five forward gears.
        const auto gear = static_cast<std::uint32_t>(stock.part(sim::place::gear));
        parts.set_byte(11, gear, 36, 5).set_byte(11, gear, 38, 1).set_byte(11, gear, 39, 4);
        // LSD ranges 1..10, 1..20, 2..30, 3..40, 4..50 and 5..60.
        const auto lsd = static_cast<std::uint32_t>(stock.part(sim::place::lsd));
        const std::uint8_t ends[] = {1, 10, 1, 20, 2, 30, 3, 40, 4, 50, 5, 60};
        for (std::size_t i = 0; i < 12; ++i) parts.set_byte(24, lsd, 4 + 4 * (i / 2) + i % 2, ends[i]);
        // Driving aids: stability 0 to 4 (a0 5), traction 0 to 4 (t0 4).
        parts.set_byte(4, static_cast<std::uint32_t>(stock.part(sim::place::ascc)), 4, 5);
        parts.set_byte(5, static_cast<std::uint32_t>(stock.part(sim::place::tcsc)), 6, 4);
        // Suspension 950: the stock one as option 3, whose dampers move together.
        const auto suspension = static_cast<std::uint32_t>(stock.part(sim::place::suspension));
        for (const PartDb::Entry& row : parts.rows())
            if (row.table == "SUSPENSION" && row.id == suspension) {
                DbBytes multi = row.bytes;
                multi.resize(std::max<std::size_t>(multi.size(), 111), 0);
                multi[14] = 3;
                parts.row(3, 950, multi);
                break;
            }
        if (muffled) {
            // The same car with a stock muffler, as "muffled".
            sim::Equipment with = stock;
            with.set_part(sim::place::muffler, part_code(20, 801));
            list_stock(parts, "muffled", kPageCar + 1, 77, with);
            parts.labels("DEFAULT_PARTS", {{"df_pt_muffled", 77}});
        }
        for (std::uint8_t v = 0; v <= 12; ++v) {
            DbBytes front(60, 0), rear(60, 0);
            front[58] = v;
            rear[56] = v;
            parts.row(25, 100 + v, front);
            parts.row(26, 200 + v, rear);
        }
        for (std::uint8_t v = 1; v <= 3; ++v) {
            DbBytes light(8, 0);
            light[4] = v;
            parts.row(8, 600 + v, light);
        }
        for (std::uint8_t v = 1; v <= 2; ++v) {
            DbBytes natune(12, 0);
            natune[8] = v;
            parts.row(13, 500 + v, natune);
        }
        DbBytes clutch(8, 0);
        clutch[2] = 1;
        parts.row(21, 701, clutch);
        for (std::uint8_t v = 1; v <= 2; ++v) {
            DbBytes muffler(8, 0);
            muffler[6] = v;
            parts.row(20, 800 + v, muffler);
        }
        // The stock car's own weight reduction part.
        parts.set_byte(8, static_cast<std::uint32_t>(stock.part(sim::place::lightweight)), 4, stock_stage);
        parts.labels("WHEEL", {{"w_road", 7}, {"w_race", 8}, {"w_dirt", 9}, {"w_snow", 10}}, 29);
        parts.db();

        disc.texts = {{"SettingProject::SettingRoot",
                       {{"normal", "Normal"}, {"none", "None"}, {"normal_tire", "Road"}, {"sports_tire", "Sports"},
                        {"racing_tire", "Racing"}, {"dirt_tire", "Dirt"}, {"snow_tire", "Snow"},
                        {"Front tires", "Front tyres"}, {"NATune", "NA tune"}, {"name_a", "Soft"}}},
                      {"SettingProject::BallastRoot", {{"Weight", "Ballast"}}},
                      {"SettingProject::SuspensionRoot", {{"toe", "Toe"}}}};
        disc.add_project("setting", "SettingProject");
        if (!career.empty()) disc.career_script = career;
        disc.write();
        for (const auto& [path, bytes] : parts.tree().files()) disc.files.add(path, bytes);
        std::vector<std::pair<std::int64_t, std::uint8_t>> list;
        for (std::uint8_t v = 0; v <= 12; ++v) list.push_back({part_code(25, 100 + v), v}), list.push_back({part_code(26, 200 + v), v});
        for (std::uint8_t v = 1; v <= 3; ++v) list.push_back({part_code(8, 600 + v), v});
        for (std::uint8_t v = 1; v <= 2; ++v) list.push_back({part_code(13, 500 + v), v});
        list.push_back({part_code(21, 701), 1});
        for (std::uint8_t v = 1; v <= 2; ++v) list.push_back({part_code(20, 800 + v), v});
        for (const std::uint32_t id : {kPageCar, kPageCar + 1}) {
            char name[64];
            std::snprintf(name, sizeof name, "specdb/DB/CARS/%016" PRIX64, static_cast<std::uint64_t>(id));
            disc.files.add(name, parts_file(list));
        }

        editor = std::make_unique<menu::SaveEditor>(disc.files.reader(), disc.config());
        menu::GameState game = new_game();
        game.garage.resize(menu::GameState::kGarageSize);
        editor->start(game);
        editor->natives().database->program =
            spec_program({{kLimits, 3}, {kLimits + 2, 1}, {kLimits + 3, 4}, {kLimits + 7, 2}, {kLimits + 8, 1}});
        slot = editor->add_car(muffled ? "muffled" : "full", 0);
        // The record the script garage leaves for the editor to make.
        if (slot < 0 || !editor->record(slot, true)) throw std::runtime_error("the car found no garage slot");
        if (!career.empty()) return;
        define(editor->vm(), "VXmodeProject", "getPartsName", [this](script::Vm&, const script::Value&, std::span<const script::Value> a) {
            const auto found = names.find({a[0].integer, a[1].integer});
            return found == names.end() ? script::Value{} : found->second;
        });
        define(editor->vm(), "VXmodeProject::TuningApplyRoot", "set_parts_consistent",
               [list = consistent](script::Vm&, const script::Value&, std::span<const script::Value> a) {
                   list->push_back(std::vector<script::Value>(a.begin(), a.end()));
                   return script::Value{};
               });
    }
    menu::GarageEntry& entry() { return editor->state().garage[static_cast<std::size_t>(slot)]; }
    menu::CarRecord& record() { return *editor->record(slot, true); }
    bool owned(std::int32_t bit) { return (record().parts[static_cast<std::size_t>(bit / 8)] >> (bit % 8)) & 1; }
    const menu::SaveEditor::PartKind* kind(std::int32_t k) {
        listed = editor->parts(slot);
        for (const auto& p : listed)
            if (p.kind == k) return &p;
        return nullptr;
    }
    std::vector<std::string> labels(std::int32_t k) {
        std::vector<std::string> out;
        if (const auto* p = kind(k))
            for (const auto& o : p->options) out.push_back(o.label);
        return out;
    }
    std::vector<std::int32_t> options(std::int32_t k) {
        std::vector<std::int32_t> out;
        if (const auto* p = kind(k))
            for (const auto& o : p->options) out.push_back(o.option);
        return out;
    }
    script::Value car() { return editor->car(slot); }
    std::vector<menu::SaveEditor::PartKind> listed;
};

// A career whose part name is "name_a" for every kind and option.
inline constexpr const char* kNamingCareer = R"(
MODULE_DEFINE VXmodeProject x
FUNCTION_DEFINE getPartsName(kind, option)
  STRING_CONST "name_a"
  POP
end
SET_STATE 0
)";

} // namespace kelv::test
