#pragma once

// The console program as the game code reads it. For the full edition, Program::b answers
// at the console addresses of the US release v1.01 from the store that the image's table
// check built out of the image's own tables (ours serve; the image's bytes elsewhere are
// never returned). For the Forelap edition it answers at the program's own addresses from
// the Forelap areas where they lie and from the image elsewhere.
//
// The check of an image runs and is logged once while the image lives, whatever number of
// Programs are made from it; they share its check and store.
//
// Threads: Programs may be made and read on any thread. A full-edition read that hits a
// table takes no lock and allocates nothing; misses bump one process-wide atomic counter
// (the first eight of the run are logged), Forelap reads outside its areas take the page
// set's mutex (one warning for each of the first 64 pages). The check registry has its own
// mutex, held while a new image is checked; no two of these locks are ever held together.

#include "engine/base/program_image.h"
#include "game/program/program_code.h"
#include "game/program/program_tables.h"
#include "game/program/program_tables_forelap.h"

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace kelv {
class Disc;
}

namespace kelv::sim {

struct Program {
    std::shared_ptr<const torv::CoreImage> image;
    std::uint32_t base = 0;
    bool full_game = false;
    bool built_in = false; // set together with full_game
    bool release_known = false;
    bool forelap = false; // never together with full_game
    Release release = Release::us;
    std::string note = "no program";

    // Never throws: a failure gives a Program that reads 0, with the note "the disc's
    // program cannot be read: " and the message, logged once as a warning.
    static Program load(Disc& disc);
    // The same, recognising the Forelap build by other routine records (for tests).
    static Program load(Disc& disc, std::span<const ForelapProgram::Routine> routines);
    // The same with other tables in place of the shipped ones (for tests); the spec must
    // outlive every Program made from it.
    static Program load(Disc& disc, const TableSpec& spec);
    static Program from_core(std::shared_ptr<const torv::CoreImage> image);
    // forelap: the disc is known to be the Forelap edition.
    static Program from_core(std::shared_ptr<const torv::CoreImage> image, bool forelap);
    // The same with other tables in place of the shipped ones (for tests); the spec must
    // outlive every Program made from it.
    static Program from_core(std::shared_ptr<const torv::CoreImage> image, bool forelap, const TableSpec& spec);
    static Program from_core(std::shared_ptr<const torv::CoreImage> image, bool forelap, const TableSpec& spec,
                             std::span<const ForelapProgram::Routine> routines);

    std::uint8_t b(std::uint32_t address) const {
        if (built_in && store_)
            if (const ProgramTable* t = store_->table_at(address)) return t->bytes[address - t->address];
        return b_elsewhere(address);
    }
    // The little-endian word of the four bytes from address, each read as b reads it.
    std::uint32_t u32(std::uint32_t address) const {
        std::uint32_t v = 0;
        for (std::uint32_t k = 0; k < 4; ++k) v |= std::uint32_t{b(address + k)} << (8 * k);
        return v;
    }
    // The image's check, or kNoCheck.
    const TableCheck& check() const { return check_ ? *check_ : kNoCheck; }
    // The image's own store (empty without a check).
    const Store& store() const;
    // The table of the store that holds the address, or null.
    const ProgramTable* vx4_table_at(std::uint32_t address) const {
        return store_ ? store_->table_at(address) : nullptr;
    }
    // The Forelap areas of the image, or null for other programs.
    const Store* forelap_store() const { return forelap_store_.get(); }
    // The routine records the program was recognised by (the shipped ones unless a test
    // gave others); ForelapProgram::locate(program) searches with them.
    std::span<const ForelapProgram::Routine> forelap_routines() const {
        return routines_ ? std::span<const ForelapProgram::Routine>(*routines_) : ForelapProgram::kRoutines;
    }

private:
    bool in_image(std::uint32_t address) const {
        return image && address >= base && address - base < image->memory.size();
    }
    // b outside the full edition's tables: a miss, or the Forelap edition's read.
    std::uint8_t b_elsewhere(std::uint32_t address) const;

    std::shared_ptr<const TableCheck> check_;
    const Store* store_ = nullptr; // check_'s store, kept for the read path
    std::shared_ptr<const Store> forelap_store_;
    std::shared_ptr<const std::vector<ForelapProgram::Routine>> routines_; // null: the shipped ones
};

} // namespace kelv::sim
