/*
 * Exports one car of a disc's database as files in a mod folder, under a new label made of the old
 * one and a suffix from the disc's identity. export_car gathers the records, checks label and
 * model before either becomes part of a file name, copies the model and picture files that `read`
 * finds, then writes the records and the car's .ini. ModWriter places each file and lists it for
 * the result. A failure returns nothing and leaves the files written so far in the folder.
 */
#include "game/db/car_export.h"

#include "engine/base/bytes.h"
#include "engine/base/file.h"
#include "engine/vfs/host_tree.h"
#include "game/db/car_records.h"

#include <array>

namespace kelv::db {

namespace {

bool ascii_alnum(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// A database text that may become part of a host file name.
bool safe_name(std::string_view name) {
    // No slash of either kind passes the loop below, and a leading dot is refused, so the text
    // stays one path step and cannot be "..".
    if (name.empty() || name.front() == '.') return false;
    for (char c : name)
        if (!ascii_alnum(c) && c != '_' && c != '.' && c != '-') return false;
    return true;
}

std::string one_line(std::string text) {
    // The results go into lines of .ini text, where a break inside a name would turn the rest of
    // it into a line of its own.
    for (char& c : text)
        if (c == '\r' || c == '\n') c = ' ';
    return text;
}

std::vector<std::uint8_t> bytes_of(const std::string& text) { return {text.begin(), text.end()}; }

// Writes files below the mod folder and lists those written.
class ModWriter {
public:
    explicit ModWriter(std::string folder) : folder_(std::move(folder)) {}

    std::optional<std::string> path(std::string_view relative) const { return torv::join_inside(folder_, relative); }

    bool write(const std::string& relative, std::span<const std::uint8_t> bytes) {
        const auto target = path(relative);
        if (!target) return false;
        torv::host_make_dir(target->substr(0, target->rfind('/')));
        // A failed write leaves the earlier file whole.
        if (!torv::write_host_file(*target, bytes)) return false;
        // Listed once the write has worked, by its path relative to the mod folder.
        files_.push_back(relative);
        return true;
    }

    std::vector<std::string>& files() { return files_; }

private:
    std::string folder_;
    std::vector<std::string> files_;
};

std::optional<CarExport> failed(std::string* error, std::string text) {
    if (error) *error = std::move(text);
    return std::nullopt;
}

struct Dealer {
    std::uint32_t price = 0;
    std::uint16_t year = 0;
    std::optional<int> maker;
    const char* category = "normal";
    bool for_sale = true;
};

// From the car's last GENERIC_CAR row of at least 24 bytes.
Dealer dealer_of(const CarRecords& records) {
    Dealer d;
    for (const CarRecords::Row& row : records.rows) {
        // Rows too short for the reads below are skipped. Each match overwrites the one before,
        // and without a match the defaults stand.
        if (row.table != "GENERIC_CAR" || row.bytes.size() < 24) continue;
        static constexpr std::array<const char*, 4> kCategories = {"normal", "racing", "tuning", "concept"};
        const torv::ByteView v(row.bytes);
        d.price = v.u32(8);
        d.year = v.u16(12);
        d.maker = row.bytes[15];
        // The last two decimal digits choose the category: 102 gives 2, "tuning", while 57 is past
        // the table and gives "normal".
        const unsigned category = row.bytes[17] % 100u;
        d.category = kCategories[category < kCategories.size() ? category : 0];
        d.for_sale = (row.bytes[18] & 1) == 0;
    }
    return d;
}

} // namespace

std::string export_suffix(std::string_view identity) {
    std::string out;
    // "AB-12.3" gives "ab123". Identities that differ just in case or punctuation share a suffix,
    // and with it the exported file names.
    for (char c : identity)
        if (ascii_alnum(c)) out += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    return out.empty() ? "disc" : out;
}

std::string export_mod_id(std::string_view identity) { return "cars_" + export_suffix(identity); }

std::optional<CarExport> export_car(SpecDb& db, const SpecDb::Read& read, const std::string& label,
                                    const std::string& mod_folder, std::string_view identity,
                                    const std::string& title, std::string* error) {
    std::string why;
    auto records = collect_car_records(db, label, &why);
    if (!records) return failed(error, why);
    if (!safe_name(label)) return failed(error, label + " is not a car of this disc");

    const std::string suffix = export_suffix(identity);
    const std::string new_label = label + "_" + suffix;
    const std::string disc = one_line(title);
    ModWriter out(mod_folder);
    if (auto cars = out.path("cars")) torv::host_make_dir(*cars);

    const auto mod_ini = out.path("mod.ini");
    // An existing mod.ini stays as it is, so more cars can go into the same folder; it is then
    // absent from the list of written files.
    if (!mod_ini || !torv::host_path_exists(*mod_ini) || torv::host_is_directory(*mod_ini)) {
        const std::string text = "[mod]\nname = Cars from " + disc + "\nversion = 1\nauthor = exported from " + disc + "\n";
        if (!out.write("mod.ini", bytes_of(text))) return failed(error, "mod.ini is not written");
    }

    std::string model;
    std::string name;
    // Runs through all cars, so of several with this label the last gives the model, and the last
    // name that is not empty is kept. With none the model stays empty and fails the test below.
    for (const CarEntry& car : db.cars()) {
        if (car.label != label) continue;
        model = car.model;
        if (!car.name.empty()) name = car.name;
    }
    if (!safe_name(model)) return failed(error, label + " has no model");
    name = one_line(name.empty() ? new_label : name);

    for (const char* folder : {"car/lod/", "car/menu/"}) {
        for (const char* ending : {"", ".pat"}) {
            auto file = read(std::string(folder) + model + ending);
            // A file that `read` does not give is left out, while a failed write ends the export.
            // With model m1 and suffix ab123, "car/lod/m1.pat" goes to
            // "files/car/lod/m1_ab123.pat".
            if (!file) continue;
            if (!out.write("files/" + std::string(folder) + model + "_" + suffix + ending, *file))
                return failed(error, "its model is not written");
        }
    }
    for (const char* picture : {"car_mini", "car_pict", "car_logo", "car_logo2"}) {
        auto file = read("piece/" + std::string(picture) + "/" + label + ".img");
        if (!file) continue;
        if (!out.write("files/piece/" + std::string(picture) + "/" + new_label + ".img", *file))
            return failed(error, "its pictures are not written");
    }
    if (!out.write("cars/" + new_label + ".records", records->serialize()))
        return failed(error, "its records are not written");

    const Dealer dealer = dealer_of(*records);
    // Both name and disc have been through one_line, which keeps this a single comment line.
    std::string text = "; " + name + " from " + disc + ", exported whole by the Car database: a disc that has " +
                       label + " builds it from that car, another takes its rows from the records file.\n";
    text += "[car]\nlabel = " + new_label + "\nname = " + name + "\n";
    // A maker number that the database does not list leaves its line out, as a year or price of 0
    // does.
    if (dealer.maker)
        if (auto maker = db.makers.find(*dealer.maker); maker != db.makers.end())
            text += "maker = " + one_line(maker->second) + "\n";
    if (dealer.year != 0) text += "year = " + std::to_string(dealer.year) + "\n";
    if (dealer.price != 0) text += "price = " + std::to_string(dealer.price) + "\n";
    text += "category = " + std::string(dealer.category) + "\n";
    text += "donor = " + label + "\n";
    text += "records = " + new_label + ".records\n";
    text += "model_name = " + model + "_" + suffix + "\n";
    text += "[dealer]\nfor_sale = " + std::string(dealer.for_sale ? "yes" : "no") + "\n";
    // Written last, when the records and the model files it names are already in place.
    if (!out.write("cars/" + new_label + ".ini", bytes_of(text))) return failed(error, "its car file is not written");

    return CarExport{new_label, std::move(out.files())};
}

} // namespace kelv::db
