// The lane code's x86-64 emitter (jit_lanes.h), shared by its three files:
// jit_x86_lanes.cpp lays out the lane memory, finds the loops, and writes
// the functions' entries and exits, the branches, the lanes given up and
// the per-lane calls; jit_x86_lane_ops.cpp writes each item's operation on
// whole vectors, and jit_x86_lane_transforms.cpp the space transformations. Private to them, and only where the
// compiler is built.
//
// Every item computes what the scalar code computes (jit_x86.h), the same
// IEEE operations in the same order on each lane, with the packed form of
// each scalar instruction (vmaxpd keeps maxsd's choice of its second
// operand for NaN and equal zeros). Registers:
//   rbx  the lane memory         rbp  lanes left in a per-lane loop
//   r12  the frame's slot 0      r13  private slot 0
//   r15  work_budget, the base of the process-wide variables
//   v2 .. v13  the plan's registers, whole
//   v0, v1, v14, v15 scratch (and v16 .. v31 with AVX-512)
//   k1   the active lanes (AVX-512; AVX2 keeps them as a vector in the lane memory)
#pragma once

#include <deque>
#include <functional>
#include <vector>

#include "engine/jit/jit_lanes.h"
#include "engine/jit/jit_x86.h"

namespace jit {

using Xbyak::Reg64;

// The lane pool's fixed vectors, by byte offset, 64 bytes each; the plan's
// constants follow as scalars, for broadcasts.
enum LanePool : int32_t {
    LP_ABS = 0,
    LP_SIGN = 64,
    LP_ONE = 128,
    LP_EPS = 192,
    LP_HALF = 256,
    LP_TWO_ALPHA = 320,
    LP_BAD_ARGUMENT = 384,
    LP_BITS = 448,  // int64 1, 2, 4, 8, ...: lane n's bit
    LP_SCALARS = 512,
};

// A loop of the lane code: its head (the `while` branch), the items from its
// condition's first to its exit, and where its parked lanes are kept.
struct LaneLoop {
    int32_t head;
    int32_t first;
    int32_t end;  // the exit, the head's target
    int32_t parked;
};

// Where the lane memory keeps what the code writes (jit_lanes.h).
struct LaneLayout {
    std::vector<LaneLoop> loops;
    std::vector<int32_t> frame;    // per frame slot: its vector's byte offset, -1 where none
    std::vector<int32_t> slots;    // per private slot: the same
    std::vector<int32_t> flags;    // per frame flag: its lane bits' byte offset, -1 where none
    std::vector<int32_t> parked;   // per item: the parked lanes of the loop it heads, -1 for none
    std::vector<uint8_t> masked;   // per item: lanes may wait in a loop while it runs, so writes spare them
    std::vector<int32_t> entered;  // per function: stack offset of the lanes active at its entry
    int64_t bytes = 0;
    int32_t stride = 0;  // bytes of a vector: 8 per lane
};

// Lays out the lane memory and finds the loops; false where the body gets
// no lane code.
bool lay_out_lanes(const Plan &plan, const JitExport &exported, int32_t width, LaneLayout *layout);

class LaneEmitter : public Xbyak::CodeGenerator {
public:
    LaneEmitter(size_t size, PageAllocator *allocator, const Plan &plan, const LaneLayout &layout, int32_t width,
                uint8_t *memory)
        : CodeGenerator(size, Xbyak::DontSetProtectRWE, allocator), plan_(plan), fast_(plan.fast), layout_(layout),
          width_(width), memory_(memory) {
        setDefaultJmpNEAR(true);
    }

    bool generate(size_t *entry);

private:
    const Plan &plan_;
    const FastCode *fast_;
    const LaneLayout &layout_;
    const int32_t width_;
    uint8_t *memory_;
    Label pool_, drain_, exit_;
    std::vector<Label> item_labels_;
    std::vector<uint8_t> targets_;
    std::vector<Label> function_labels_;
    std::vector<std::function<void()>> cold_;  // the current function's rare paths, written after it
    std::deque<Label> labels_;                 // the rare paths' labels, kept for as long as the code is written
    Label &label() {
        labels_.emplace_back();
        return labels_.back();
    }
    int32_t function_ = 0, instance_ = 0, program_ = 0, item_ = 0;
    int32_t spill_base_ = 0, frame_bytes_ = 0;
    size_t entry_ = 0;
    int32_t global_code_ = 0, global_frame_ = 0, global_site_ = 0;

    bool avx512() const { return width_ == 8; }
    bool masked() const { return layout_.masked[item_] != 0; }
    Xmm v(int i) const { return avx512() ? Xmm(Xbyak::Zmm(i)) : Xmm(Xbyak::Ymm(i)); }
    Xmm reg(const Loc &l) const { return v(FIRST_PLAN_REGISTER + l.at); }
    void broadcast(const Xmm &x, const Address &a) {
        if (avx512())
            vbroadcastsd(Xbyak::Zmm(x.getIdx()), a);
        else
            vbroadcastsd(Xbyak::Ymm(x.getIdx()), a);
    }
    static bool is_reg(const Loc &l) { return l.place == PLACE_REGISTER; }
    Address lane_pool(int32_t offset) { return ptr[rip + pool_ + offset]; }
    Address scalar_constant(int32_t at) { return ptr[rip + pool_ + (LP_SCALARS + 8 * at)]; }
    // The vector of a value in memory, or -1 where it is the same on every lane.
    int32_t vector_of(const Loc &l) const;
    const double *here(const double *p) const {
        int32_t owner = -1;
        return resolve(&plan_, instance_, p, &owner);
    }
    int32_t frame_slot(const double *p) const { return static_cast<int32_t>(p - plan_.frame); }

    // ---- values ----
    // Calls f with the operand of l on all lanes: a register or memory; a
    // value the same on every lane is broadcast (into temp with AVX2).
    void with(const Loc &l, const Xmm &temp, const std::function<void(const Xbyak::Operand &)> &f);
    void load(const Xmm &x, const Loc &l);
    // x, or l's own register where it has one.
    Xmm in_register(const Loc &l, const Xmm &x);
    // dst = value on the active lanes (all lanes where none waits).
    void put(const Loc &dst, const Xmm &value);
    void put_vector(int32_t offset, const Xmm &value);
    void put_at(const Address &at, const Xmm &value);
    // Lane `lane`'s copy of l, after spill(l, temp) for a register.
    Address lane_value(const Loc &l, const Reg64 &lane, int32_t temp);
    void spill(const Loc &l, int32_t temp);

    // ---- lanes ----
    void set_active(const Xbyak::Reg32 &bits);  // the active lanes are bits
    void reload_active();                       // after a call out of the code
    void give_up(const Xbyak::Reg32 &bits);     // bits' lanes are given up (eax, ecx, edx clobbered)
    void give_up_where(const Xbyak::Reg32 &bits);
    void give_up_where_compared(const Xmm &mask);  // the active lanes of k2 (or mask)
    void lane_results(const Loc &dst);
    // Where to compute a value for dst: its register, or scratch.
    Xmm result(const Loc &dst, const Xmm &scratch) const;
    void mask_bits(const Xbyak::Reg32 &out, const Xmm &mask, bool k2);  // the active lanes of a comparison
    void compare(int32_t predicate, const Xmm &a, const Xbyak::Operand &b, const Xmm &out);
    void condition(const FastOp &o, const OpLocs &l);  // eax: the active lanes where o's condition holds
    void spend_work(int32_t amount, const std::function<void()> &spenders);
    void set_current(int32_t program);
    void store_site(int32_t site);
    void call_out(const void *function);
    void call_result();  // lane ecx's value from a call out, or the lane failed
    template <class Body>
    void each_lane(bool calls, Body body);

    // ---- the functions ----
    void emit_function(int32_t index);
    void emit_item(int32_t n);
    void branch(const FastOp &o, const OpLocs &l, int32_t target);
    void loop_head(const FastOp &o, const OpLocs &l, int32_t target);
    void body_return(const Instance &in, const OpLocs &l, int32_t n);
    void body_call(const FastOp &o, const OpLocs &l);
    void leave_function();

    // ---- operations (jit_x86_lane_ops.cpp) ----
    void arithmetic(int32_t op, const OpLocs &l);
    void divide(const FastOp &o, const OpLocs &l);
    void relation(int32_t op, const OpLocs &l);
    void truth(int32_t op, const OpLocs &l);
    void set_operation(const FastOp &o, const OpLocs &l);
    void sign_bits(const OpLocs &l, int32_t mask, bool negate);
    void square(const FastOp &o, const OpLocs &l);
    void integer_power(const FastOp &o, const OpLocs &l);
    void square_root(const OpLocs &l);
    void extreme(int32_t op, const OpLocs &l);
    void move(const OpLocs &l);
    void copy(const FastOp &o);
    void flags(const FastOp &o, bool set);
    void check(const FastOp &o);
    void element(const FastOp &o, const OpLocs &l);
    void store_element(const FastOp &o, const OpLocs &l);
    void sphere(const FastOp &o, const OpLocs &l);
    void mathematical_call(const FastOp &o, const OpLocs &l);
    void binary_call(const FastOp &o, const OpLocs &l);
    void primitive(const FastOp &o, const OpLocs &l);

    // ---- the space transformations inline (jit_x86_lane_transforms.cpp) ----
    bool transformation(const FastOp &o, const OpLocs &l);
    bool array_vectors(const FastOp &o, int32_t k, bool lane_copies, int32_t *out);
    void argument(const Xmm &x, int32_t list, int32_t k);
    void load_slot(const Xmm &x, int32_t at);
    void moved(int32_t at, const Xmm &value, const Xmm &scratch);
    void rotate(const int32_t *p, int32_t axis);
};

// Runs body once for each active lane, its number in ecx (rcx): with
// `calls`, the lanes left are kept in ebp across the calls and body finds
// its lane again with bsf after each; else in edx.
template <class Body>
void LaneEmitter::each_lane(bool calls, Body body) {
    const Xbyak::Reg32 left = calls ? ebp : edx;
    Label next;
    mov(left, dword[rbx + LANE_ACTIVE]);
    L(next);
    bsf(ecx, left);
    body();
    lea(eax, ptr[left.cvt64() - 1]);
    and_(left, eax);
    jnz(next);
}

}  // namespace jit
