/*
 * Makes a Program from a disc or an image and answers the reads that its inline b cannot. The load
 * and from_core overloads fill in defaults and end in the four-argument from_core, which looks for
 * the Forelap routines first and otherwise attaches the image's table check. Checks are shared
 * through a registry keyed by image and spec, so Programs made again from one image point at one
 * store. b_elsewhere takes the reads outside that store: 0 for the full edition, the Forelap areas
 * or the image's bytes otherwise.
 */
#include "game/program/program.h"

#include "engine/base/log.h"
#include "game/disc/disc.h"
#include "game/program/program_tables_forelap.h"

#include <atomic>
#include <map>
#include <mutex>
#include <set>
#include <utility>

namespace kelv::sim {
namespace {

constexpr std::uint32_t kLoggedMisses = 8;
constexpr std::size_t kLoggedPages = 64;

std::atomic<std::uint32_t> g_misses{0};

// The weak pointer lets an image die while its entry stays; the entry, and with it the registry's
// hold on the check, goes at the next shared_check call.
struct Registry {
    struct Entry {
        std::weak_ptr<const torv::CoreImage> image;
        std::shared_ptr<const TableCheck> check;
    };
    std::mutex mutex;
    std::map<std::pair<const torv::CoreImage*, const TableSpec*>, Entry> entries;
};

Registry& registry() {
    static Registry r;
    return r;
}

struct PageSet {
    std::mutex mutex;
    std::set<std::uint32_t> pages;
};

PageSet& page_set() {
    static PageSet p;
    return p;
}

std::shared_ptr<const TableCheck> shared_check(const std::shared_ptr<const torv::CoreImage>& image,
                                               const TableSpec& spec) {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    // Keys are raw addresses, which a new image may reuse once an old one is gone, so dead entries
    // go before the lookup. This also drops the empty entry left behind when check_tables throws,
    // since an unset weak pointer counts as expired.
    std::erase_if(r.entries, [](const auto& e) { return e.second.image.expired(); });
    Registry::Entry& entry = r.entries[{image.get(), &spec}];
    if (!entry.image.expired() && entry.check) return entry.check;
    // Runs under the lock: a second thread asking for the same image waits here and takes this
    // result instead of checking again.
    auto check = std::make_shared<const TableCheck>(check_tables(image->memory, image->load, false, spec));
    entry.image = image;
    entry.check = check;
    const auto level = check->differ() != 0 || check->not_found() != 0 ? torv::LogLevel::Warn : torv::LogLevel::Info;
    for (const std::string& line : check->lines(false)) torv::log_message(level, "Program tables: %s", line.c_str());
    return check;
}

const Store& empty_store() {
    static const Store s;
    return s;
}

} // namespace

Program Program::load(Disc& disc) { return load(disc, ForelapProgram::kRoutines); }

namespace {

Program load_with(Disc& disc, const TableSpec& spec, std::span<const ForelapProgram::Routine> routines) {
    try {
        return Program::from_core(disc.program_image(), disc.disc_info.game == Game::forelap, spec, routines);
    } catch (const std::exception& e) {
        Program p;
        p.note = std::string("the disc's program cannot be read: ") + e.what();
        torv::log_message(torv::LogLevel::Warn, "Program tables: %s", p.note.c_str());
        return p;
    }
}

} // namespace

Program Program::load(Disc& disc, std::span<const ForelapProgram::Routine> routines) {
    return load_with(disc, shipped_tables(), routines);
}

Program Program::load(Disc& disc, const TableSpec& spec) { return load_with(disc, spec, ForelapProgram::kRoutines); }

Program Program::from_core(std::shared_ptr<const torv::CoreImage> image) { return from_core(std::move(image), false); }

Program Program::from_core(std::shared_ptr<const torv::CoreImage> image, bool forelap) {
    return from_core(std::move(image), forelap, shipped_tables());
}

Program Program::from_core(std::shared_ptr<const torv::CoreImage> image, bool forelap, const TableSpec& spec) {
    return from_core(std::move(image), forelap, spec, ForelapProgram::kRoutines);
}

Program Program::from_core(std::shared_ptr<const torv::CoreImage> image, bool forelap, const TableSpec& spec,
                           std::span<const ForelapProgram::Routine> routines) {
    Program p;
    if (!image) return p;
    p.image = std::move(image);
    p.base = p.image->load;
    // Other records are copied, so the caller's span need not outlive the call. The shipped ones
    // are told by their data pointer and leave routines_ null.
    if (routines.data() != ForelapProgram::kRoutines.data())
        p.routines_ = std::make_shared<const std::vector<ForelapProgram::Routine>>(routines.begin(), routines.end());
    const bool recognized = ForelapProgram::locate(p.image->memory, p.base, routines).recognized;
    // Located routines decide even when the caller did not say Forelap; the flag alone gives the
    // second note. Returning here leaves store_ null and built_in false, which sends each read
    // through b to b_elsewhere.
    if (recognized || forelap) {
        p.note = recognized ? "Pistaro 4 Forelap's program, whose own tables serve its races"
                            : "a Pistaro 4 Forelap build whose tables are not placed";
        p.forelap = true;
        p.forelap_store_ = forelap_checked(p.image, recognized);
        return p;
    }
    p.full_game = p.built_in = true;
    p.note.clear();
    p.check_ = shared_check(p.image, spec);
    // A plain pointer into check_; copies of the Program share ownership of the check, so it stays
    // valid in them too.
    p.store_ = p.check_->store.get();
    p.release_known = p.check_->release.has_value();
    p.release = p.check_->release.value_or(Release::us);
    return p;
}

const Store& Program::store() const { return store_ ? *store_ : empty_store(); }

std::uint8_t Program::b_elsewhere(std::uint32_t address) const {
    if (built_in) {
        // in_image is tested first, so an address outside the image does not use up one of the
        // logged misses.
        if (in_image(address) && g_misses.fetch_add(1) < kLoggedMisses)
            torv::log_message(torv::LogLevel::Warn, "Program tables: a read at 0x%06X, outside Pistaro 4's tables (0)",
                              address);
        return 0;
    }
    if (forelap) {
        if (const ProgramTable* t = forelap_table_at(*this, address)) return t->bytes[address - t->address];
        PageSet& s = page_set();
        std::lock_guard lock(s.mutex);
        // Addresses 0x2A0010 and 0x2A00FF are both page 0x2A00 and give one warning. Testing the
        // size before inserting keeps the set from growing past the limit.
        if (s.pages.size() < kLoggedPages && s.pages.insert(address / 256).second)
            torv::log_message(torv::LogLevel::Warn, "Forelap's tables: a read at 0x%06X, outside them (the image's)",
                              address);
    }
    return in_image(address) ? image->memory[address - base] : 0;
}

} // namespace kelv::sim
