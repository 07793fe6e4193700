// The node program interpreter of VXM1 containers.

#include "engine/gs/vxm1.h"

#include "engine/base/error.h"

#include <bit>
#include <cmath>
#include <optional>

namespace torv::vxm1 {

namespace {

// One message serves every limit on a run: steps of a node, the shared budget, nested expansions
// and copies of the matrix stack.
constexpr const char* kNoEnd = "VXM1 program does not terminate";
// Nesting of expanded switches inside expanded switches of one node run. Each level holds a
// copy of the matrix stack; a program whose branches re-enter their own switch would
// otherwise nest until the step limit and exhaust the thread's stack.
constexpr int kMaxExpansionDepth = 64;

// The 0..1 result is what lets opcode 0x35 turn weight times count into an unsigned index.
float clamp01(float x) {
    if (!(x > 0.0f)) return 0.0f; // NaN too
    return x > 1.0f ? 1.0f : x;
}

// Matrices are stored by columns, with the translation in elements 12 to 14. The product applies b
// first, so multiply(top(), m) places m inside the current transform.
Matrix multiply(const Matrix& a, const Matrix& b) {
    Matrix r{};
    for (int j = 0; j < 4; ++j)
        for (int row = 0; row < 4; ++row)
            r[4 * j + row] = a[row] * b[4 * j] + a[4 + row] * b[4 * j + 1] + a[8 + row] * b[4 * j + 2] +
                             a[12 + row] * b[4 * j + 3];
    return r;
}

// Takes the angle in radians and an axis of any length; a zero axis gives the identity instead of
// dividing by zero. A quarter turn about z has the first column 0, 1, 0, taking x to y.
Matrix rotation(float x, float y, float z, float angle) {
    const float length = std::sqrt(x * x + y * y + z * z);
    if (length == 0.0f) return kIdentity;
    x /= length;
    y /= length;
    z /= length;
    const float c = std::cos(angle), s = std::sin(angle), t = 1.0f - c;
    return {c + x * x * t, x * y * t + z * s, x * z * t - y * s, 0,
            x * y * t - z * s, c + y * y * t, y * z * t + x * s, 0,
            x * z * t + y * s, y * z * t - x * s, c + z * z * t, 0,
            0, 0, 0, 1};
}

float radians(float degrees) { return degrees * 3.1415927f / 180.0f; }

// The drawing-state fields a caller's state carries in and out (not the vector).
void copy_carried_state(Draw& to, const Draw& from) {
    // Used both for taking the caller's state in and for handing it back, so a field listed here
    // travels both ways. The texture set and the matrix are not part of it.
    to.alpha_blend = from.alpha_blend;
    to.write_mask = from.write_mask;
    to.colour_scale = from.colour_scale;
    to.colour_offset = from.colour_offset;
    to.colour24 = from.colour24;
    to.colour24_set = from.colour24_set;
    to.alpha_test = from.alpha_test;
    to.alpha_test_method = from.alpha_test_method;
    to.alpha_ref = from.alpha_ref;
    to.flag_ab = from.flag_ab;
    to.alpha_fail = from.alpha_fail;
    to.flag_ad = from.flag_ad;
    to.flag_ae = from.flag_ae;
    to.flag_af = from.flag_af;
}

// Interprets one node's byte program. loop fetches and counts opcodes, step carries each out and
// returns the offset of the next, and emit copies the current state into a new Draw. The matrix
// stack, draw list and budget are references shared with the runs of called nodes; drawing state,
// texture set, weight and step count belong to this run alone.
class NodeRun {
public:
    NodeRun(const Vxm1& model, const RunParams& params, std::vector<Matrix>& stack, std::vector<Draw>& draws, int depth,
            Draw* state, const Branches& branches, std::uint32_t& budget)
        : m_(model), v_(model.bytes), p_(params), stack_(stack), draws_(draws), depth_(depth), state_(state),
          branches_(branches), budget_(budget) {
        if (state) copy_carried_state(st_, *state);
        const auto list_count = static_cast<std::int32_t>(m_.texture_lists.size());
        // An index outside the lists is clamped: with 3 lists, 5 picks list 2 and -1 picks list 0.
        // With no lists the result is -1, list_ stays null and the texture set is 0.
        const std::int32_t chosen = std::min(std::max(p_.texture_list, 0), list_count - 1);
        if (chosen >= 0) list_ = &m_.texture_lists[static_cast<std::size_t>(chosen)];
        texture_set_ = list_ && !list_->empty() ? (*list_)[0] : 0;
        // Seeds the save slot, so a restore (0x23) with no earlier save (0x22) returns to the
        // colour the run began with.
        saved_colour_ = st_.colour24;
        saved_colour_set_ = st_.colour24_set;
    }

    void run(std::int64_t start) { loop(start, std::nullopt, 0); }

private:
    // Runs from `pc` until an end opcode or until the program reaches `end`.
    void loop(std::int64_t pc, std::optional<std::int64_t> end, int expansion_depth) {
        const auto size = static_cast<std::int64_t>(v_.size());
        for (;;) {
            // Tested before the fetch, so a switch branch stops short of the join instruction,
            // which then runs once after all branches.
            if (end && pc == *end) return;
            // Offsets are signed because a backward jump can land below zero.
            if (pc < 0 || pc >= size) throw FormatError("VXM1 program ran off the end");
            const std::uint64_t at = static_cast<std::uint64_t>(pc);
            const std::uint8_t op = v_.u8(at);
            // An end opcode inside an expanded branch ends that branch only; expand goes on with
            // the next one. The caller's state is written here and not when a branch reaches its
            // join.
            if (op == 0x00 || op >= 0x38) {
                if (state_) copy_carried_state(*state_, st_);
                return;
            }
            // Counted before it runs, so an expansion that re-enters itself is counted too.
            if (++steps_ >= kNodeStepLimit || budget_ == 0) throw FormatError(kNoEnd);
            // steps_ bounds one node's run, while the budget is shared by all nested runs, so
            // short nodes that call each other many times are bounded too. The zero test above
            // keeps this from wrapping.
            --budget_;
            pc = step(op, at, expansion_depth);
        }
    }

    Matrix& top() { return stack_.back(); }
    // Every opcode that alters the matrix goes through here, so transformed_ is set with it.
    // Popping the stack does not clear the flag.
    void set_top(const Matrix& matrix) {
        top() = matrix;
        transformed_ = 1;
    }
    float operand_float(std::uint64_t at) const {
        // Overrides are keyed by the operand's byte offset in the container and hold the float's
        // bit pattern.
        if (p_.overrides)
            if (auto it = p_.overrides->find(static_cast<std::uint32_t>(at)); it != p_.overrides->end())
                return std::bit_cast<float>(it->second);
        return v_.f32(at);
    }
    std::array<float, 4> floats4(std::uint64_t at) const { return {v_.f32(at), v_.f32(at + 4), v_.f32(at + 8), v_.f32(at + 12)}; }

    void emit(std::uint32_t chunk, std::uint64_t pc) {
        // An unknown chunk adds no draw, which opcode 0x35 has to allow for.
        if (chunk >= m_.chunks.size()) return;
        Draw& d = draws_.emplace_back(st_);
        d.chunk = chunk;
        d.texture_set = texture_set_;
        d.matrix = top();
        d.transformed = transformed_;
        // The offset of the drawing opcode itself, not of its operand.
        d.program_offset = static_cast<std::uint32_t>(pc);
        d.morph_base = d.morph_count = 0;
        d.morph_fraction = 0;
        d.morph_selector = 0;
        d.branches = branches_;
    }
    void call(std::uint32_t node) {
        // A bad index is skipped here, whereas run_at throws on one.
        if (node >= m_.nodes.size()) return;
        // The null state makes the called node start from default drawing state and keeps its
        // changes from coming back. The matrix stack is shared and not restored, so matrix changes
        // it leaves behind do reach the caller.
        m_.run_at(node, p_, stack_, draws_, depth_ + 1, nullptr, branches_, &budget_);
    }
    void set_texture(std::uint32_t i) {
        // An index past the list, or no list, keeps the current texture set.
        if (list_ && i < list_->size()) texture_set_ = (*list_)[i];
    }
    // Charges copies of the matrix stack to the run's budget, so repeated copies of a deep
    // stack cannot run without bound.
    void charge_stack_copy() {
        // Each matrix costs one unit, like an opcode. Checking first keeps the subtraction from
        // wrapping.
        if (stack_.size() > budget_) throw FormatError(kNoEnd);
        budget_ -= static_cast<std::uint32_t>(stack_.size());
    }

    // Table entries are relative to their own position: an entry at 100 holding 20 leads to 120.
    std::int64_t target(std::uint64_t entry) const { return static_cast<std::int64_t>(entry) + v_.i16(entry); }

    std::int64_t step(std::uint8_t op, std::uint64_t pc, int expansion_depth) {
        // Lengths count the opcode byte plus its operands; a wrong one would make the loop read
        // operand bytes as opcodes.
        const auto next = [&](std::uint64_t n) { return static_cast<std::int64_t>(pc + n); };
        switch (op) {
        case 0x01: case 0x0B: case 0x30:
            return next(1);
        case 0x02:
            call(v_.u8(pc + 1));
            return next(2);
        case 0x03:
            call(v_.u16(pc + 1));
            return next(3);
        case 0x04:
            emit(v_.u8(pc + 1), pc);
            return next(2);
        case 0x05: {
            std::uint32_t chunk = v_.u16(pc + 1);
            if (p_.overrides)
                if (auto it = p_.overrides->find(static_cast<std::uint32_t>(pc + 1)); it != p_.overrides->end())
                    chunk = it->second & 0xFFFF;
            emit(chunk, pc);
            return next(3);
        }
        case 0x06:
            return do_switch(pc, expansion_depth);
        case 0x07: {
            const std::uint32_t n = v_.u8(pc + 17);
            if (n == 0) return next(18);
            // A level outside the table is clamped to its ends: with 3 entries, level 5 takes
            // entry 2 and a negative level takes entry 0.
            const std::uint32_t e = p_.lod < 0 ? 0 : static_cast<std::uint32_t>(p_.lod) >= n ? n - 1 : static_cast<std::uint32_t>(p_.lod);
            return target(pc + 18 + 2 * e);
        }
        case 0x08:
            // Short and long jumps count from the byte after the opcode: at 50, an offset of -11
            // leads to 51 - 11 = 40.
            return next(1) + v_.i8(pc + 1);
        case 0x09:
            return next(1) + v_.i16(pc + 1);
        case 0x0A:
            return next(4 + 12 * std::uint64_t{v_.u8(pc + 1)});
        case 0x0C:
            // Pushes a copy of the top, so later transforms leave the saved matrix below
            // untouched.
            stack_.push_back(top());
            return next(1);
        case 0x0D:
            // The last matrix is never popped, because top() needs one to exist.
            if (stack_.size() > 1) stack_.pop_back();
            return next(1);
        case 0x0E: case 0x19: case 0x1F: case 0x29: case 0x2A:
            return next(2);
        case 0x0F:
        case 0x10: {
            Matrix matrix;
            for (std::uint64_t k = 0; k < 16; ++k) matrix[k] = v_.f32(pc + 1 + 4 * k);
            // 0x0F replaces the top matrix outright, while 0x10 combines with it.
            set_top(op == 0x0F ? matrix : multiply(top(), matrix));
            return next(65);
        }
        case 0x11: {
            const float x = v_.f32(pc + 1), y = v_.f32(pc + 5), z = v_.f32(pc + 9);
            Matrix t = top();
            // Multiplies by a translation on the right: x, y and z run along the current axes, and
            // only the fourth column changes.
            for (int r = 0; r < 4; ++r) t[12 + r] += x * t[r] + y * t[4 + r] + z * t[8 + r];
            set_top(t);
            return next(13);
        }
        case 0x12: {
            const float s[3] = {v_.f32(pc + 1), v_.f32(pc + 5), v_.f32(pc + 9)};
            Matrix t = top();
            // Scales the three axis columns and leaves the translation column alone, as a scale
            // multiplied on the right does.
            for (int c = 0; c < 3; ++c)
                for (int r = 0; r < 4; ++r) t[4 * c + r] *= s[c];
            set_top(t);
            return next(13);
        }
        case 0x13:
            set_top(multiply(top(), rotation(v_.f32(pc + 1), v_.f32(pc + 5), v_.f32(pc + 9), v_.f32(pc + 13))));
            return next(17);
        case 0x14: case 0x15: case 0x16: {
            const float a = radians(operand_float(pc + 1));
            // The comparisons yield 1 or 0 and so pick the x, y or z axis. This angle is in
            // degrees and can be overridden; that of 0x13 goes to rotation unconverted.
            set_top(multiply(top(), rotation(op == 0x14, op == 0x15, op == 0x16, a)));
            return next(5);
        }
        case 0x17: st_.flag_ae = 1; return next(1);
        case 0x18: st_.flag_ae = 0; return next(1);
        case 0x1A: st_.alpha_test = 1; return next(1);
        case 0x1B: st_.alpha_test = 0; return next(1);
        case 0x1C:
            st_.alpha_test_method = v_.u8(pc + 1) & 7;
            st_.alpha_ref = v_.u8(pc + 2);
            return next(3);
        case 0x1D: st_.flag_ab = 1; return next(1);
        case 0x1E: st_.flag_ab = 0; return next(1);
        case 0x20:
            st_.alpha_blend = v_.u8(pc + 1);
            return next(3);
        case 0x21:
            // The top byte is dropped. The separate flag tells a colour set to zero from one never
            // set.
            st_.colour24 = v_.u32(pc + 1) & 0xFFFFFF;
            st_.colour24_set = 1;
            return next(5);
        case 0x22:
            // A single slot, not a stack: a second save overwrites the first.
            saved_colour_ = st_.colour24;
            saved_colour_set_ = st_.colour24_set;
            return next(1);
        case 0x23:
            st_.colour24 = saved_colour_;
            st_.colour24_set = saved_colour_set_;
            return next(1);
        case 0x24:
            st_.write_mask = v_.u32(pc + 1);
            return next(5);
        case 0x25: st_.flag_ad = 0; return next(1);
        case 0x26: st_.flag_ad = 1; return next(1);
        case 0x27: return next(5);
        case 0x28: return next(17);
        case 0x2B:
            set_texture(v_.u8(pc + 1));
            return next(2);
        case 0x2C:
            set_texture(v_.u16(pc + 1));
            return next(3);
        case 0x2D: st_.flag_af = 1; return next(1);
        case 0x2E: st_.flag_af = 0; return next(1);
        case 0x2F:
            st_.alpha_fail = v_.u8(pc + 1) & 3;
            return next(2);
        case 0x31:
            st_.has_vector = 1;
            st_.vector = {v_.f32(pc + 1), v_.f32(pc + 5), v_.f32(pc + 9)};
            return next(13);
        case 0x32: {
            const float x = v_.f32(pc + 1);
            st_.colour_offset = {x, x, x, 0};
            return next(5);
        }
        case 0x33:
            st_.colour_offset = floats4(pc + 1);
            return next(17);
        case 0x34:
            weight_ = clamp01(operand_float(pc + 1));
            // Selector 0 marks a weight given by the program; otherwise it holds the number of the
            // switch that supplied the weight.
            selector_ = 0;
            return next(5);
        case 0x35: {
            const std::uint32_t base = v_.u16(pc + 1), n = v_.u16(pc + 3);
            if (n == 0) return next(5);
            // Picks a frame and the fraction towards the next. With 4 frames, weight 0.6 gives
            // 2.4: frame 2, fraction 0.4. Weight 1 gives 4, which is held at frame 3 with fraction
            // 1.
            const float f = weight_ * static_cast<float>(n);
            std::uint32_t i = static_cast<std::uint32_t>(f); // weight is in [0, 1]
            if (i >= n) i = n - 1;
            const std::size_t before = draws_.size();
            emit(base + i, pc);
            // If emit skipped the chunk, the last draw is an earlier one or there is none, so it
            // must not be marked.
            if (draws_.size() > before) {
                Draw& d = draws_.back();
                d.morph_base = base;
                d.morph_count = n;
                d.morph_fraction = f - static_cast<float>(i);
                d.morph_selector = selector_;
            }
            return next(5);
        }
        case 0x36: {
            const float x = v_.f32(pc + 1);
            // The fourth component is 1 here and 0 in the offset of 0x32, so the single-value
            // forms leave it unchanged.
            st_.colour_scale = {x, x, x, 1};
            return next(5);
        }
        case 0x37:
            st_.colour_scale = floats4(pc + 1);
            return next(17);
        default:
            return next(1); // every opcode below 0x38 is handled above
        }
    }

    // Switch 0 follows branch0; numbers above 10, or any other number without car data, follow
    // default_branch. Numbers 1 to 10 use the car's own choice, unless 7 to 10 are being expanded.
    std::int64_t do_switch(std::uint64_t pc, int expansion_depth) {
        const std::uint32_t s = v_.u16(pc + 1);
        const std::uint32_t n = v_.u8(pc + 3);
        const std::uint64_t after = pc + 4 + 2 * std::uint64_t{n};
        const auto entry = [&](std::uint32_t i) { return target(pc + 4 + 2 * std::uint64_t{i}); };
        const auto chosen = [&](std::int64_t c) {
            // A choice outside the entries falls through to the instruction after the table.
            return c >= 0 && c < static_cast<std::int64_t>(n) ? entry(static_cast<std::uint32_t>(c)) : static_cast<std::int64_t>(after);
        };
        if (s == 0) return chosen(p_.branch0);
        if (s > 10 || !p_.car) return chosen(p_.default_branch);
        const CarCallback& car = *p_.car;
        // Without a recognisable join the switch is not expanded and takes the car's single choice
        // below.
        if (p_.expand_branches == 1 && s >= 7)
            if (auto join = join_of(after)) return expand(s, n, pc, *join, expansion_depth);
        if (s <= 8) {
            // Switches 1 to 8 also set the weight that a following 0x35 turns into a frame.
            weight_ = clamp01(car.weights[s]);
            selector_ = static_cast<std::uint8_t>(s);
        }
        return chosen(car.branch[s]);
    }

    // The join of an expandable switch: the target of the jump right after its entries.
    std::optional<std::int64_t> join_of(std::uint64_t after) const {
        // Needing the byte after the jump opcode to exist covers the opcode as well.
        if (!v_.has(after + 1, 1)) return std::nullopt;
        std::int64_t join = 0;
        const std::uint8_t jump = v_.u8(after);
        if (jump == 0x08) join = static_cast<std::int64_t>(after + 1) + v_.i8(after + 1);
        else if (jump == 0x09 && v_.has(after + 1, 2)) join = static_cast<std::int64_t>(after + 1) + v_.i16(after + 1);
        else return std::nullopt;
        if (join == -1) return std::nullopt;
        return join;
    }

    // Runs all n branches one after another from the same saved state, each up to the join, so the
    // draw list receives the draws of each, tagged with their branch number. Only the tag is put
    // back at the end: code after the join sees the stack, texture set and drawing state the last
    // branch left.
    std::int64_t expand(std::uint32_t s, std::uint32_t n, std::uint64_t pc, std::int64_t join, int expansion_depth) {
        if (expansion_depth >= kMaxExpansionDepth) throw FormatError(kNoEnd);
        const Draw saved_state = st_;
        const std::int32_t saved_texture = texture_set_;
        const std::uint8_t saved_transformed = transformed_;
        charge_stack_copy();
        const std::vector<Matrix> saved_stack = stack_;
        const std::int8_t saved_branch = branches_[s];
        for (std::uint32_t i = 0; i < n; ++i) {
            // The 24-bit colour is exempt from the reset: a colour set in branch 0 is still in
            // force when branch 1 starts.
            const std::uint32_t colour = st_.colour24;
            const std::uint8_t colour_set = st_.colour24_set;
            st_ = saved_state;
            st_.colour24 = colour;
            st_.colour24_set = colour_set;
            texture_set_ = saved_texture;
            transformed_ = saved_transformed;
            charge_stack_copy();
            // A branch may push, pop or alter matrices freely, since the next one gets the whole
            // stack back.
            stack_ = saved_stack;
            branches_[s] = static_cast<std::int8_t>(i);
            if (s <= 8) {
                weight_ = clamp01(p_.car->weights[s]);
                selector_ = static_cast<std::uint8_t>(s);
            }
            loop(target(pc + 4 + 2 * std::uint64_t{i}), join, expansion_depth + 1);
        }
        branches_[s] = saved_branch;
        return join;
    }

    const Vxm1& m_;
    const ByteView& v_;
    const RunParams& p_;
    std::vector<Matrix>& stack_;
    std::vector<Draw>& draws_;
    const int depth_;
    // Null when the run was started by another node's call; nothing is written back then.
    Draw* state_;
    Branches branches_;
    std::uint32_t& budget_;
    const std::vector<std::int32_t>* list_ = nullptr;
    Draw st_;
    std::int32_t texture_set_ = 0;
    std::uint8_t transformed_ = 0;
    float weight_ = 0;
    std::uint8_t selector_ = 0;
    std::uint32_t saved_colour_ = 0;
    std::uint8_t saved_colour_set_ = 0;
    // Counts across expanded branches too, since their nested loops belong to the same run.
    std::uint32_t steps_ = 0;
};

} // namespace

void Vxm1::run_at(std::uint32_t node, const RunParams& params, std::vector<Matrix>& matrices, std::vector<Draw>& draws,
                  int depth, Draw* state, const Branches& branches, std::uint32_t* budget) const {
    // Index and depth are checked before nodes is read or a NodeRun is built; the depth limit also
    // stops nodes that call themselves.
    if (node >= nodes.size()) throw FormatError("VXM1 node index out of range");
    if (depth > kMaxCallDepth) throw FormatError("VXM1 node call depth exceeded");
    std::uint32_t own_budget = kRunStepLimit;
    // NodeRun reads the top matrix without checking, so the stack must hold at least one.
    if (matrices.empty()) matrices.push_back(kIdentity);
    // A nested call passes its caller's budget on; an outermost run gets a fresh one that lives
    // until this function returns.
    NodeRun run(*this, params, matrices, draws, depth, state, branches, budget ? *budget : own_budget);
    run.run(nodes[node]);
}

// Starts from a lone identity matrix and returns the draws in the order they were emitted. A
// non-null state supplies the starting drawing state and receives the final one.
std::vector<Draw> Vxm1::run(std::uint32_t node, const RunParams& params, Draw* state) const {
    std::vector<Matrix> matrices{kIdentity};
    std::vector<Draw> draws;
    run_at(node, params, matrices, draws, 0, state, kNoBranches);
    return draws;
}

} // namespace torv::vxm1
