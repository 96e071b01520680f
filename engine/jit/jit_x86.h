// The machine-code compiler's x86-64 emitter (jit_code.h), shared by its
// three files: jit_x86.cpp writes the planned functions (jit_plan.h) with the
// xbyak assembler into memory mapped writable, then makes it
// read-and-execute (the constant pool first, then each function, each
// followed by the stubs its errors and rare paths leave through),
// jit_x86_ops.cpp writes each item's operation and jit_x86_transforms.cpp
// the space transformations'. Private to them, and only where the compiler
// is built (xbyak is included here).
//
// Every item is written as the fast executor's runner computes its
// operation (fast_run.cpp): the same IEEE operations on the same operands
// in the same order, the same library functions and handlers, the same
// checks in the same order. Registers of the compiled code:
//   r12  the frame's slot 0      r13  private slot 0
//   r14  the frame's flags       r15  work_budget, the base of the process-wide variables
//   xmm15 EPS
//   xmm0, xmm1 scratch           xmm2 .. xmm13 the plan's registers
// (r13, r14 and xmm15 only where the code uses them; r8 to r11 instead of
// r12 to r15 where the selected body's function calls nothing).
// A body's function is entered by a call with rsp 8 below a multiple of
// 16; it returns eax 1 with its value in xmm0, or eax 0 with its error in
// the code's record. Only the selected body's function saves registers,
// and only those it uses.
#pragma once

#include <sys/mman.h>
#include <unistd.h>
#include <xbyak/xbyak.h>

#include <cstddef>
#include <cstring>
#include <deque>
#include <new>
#include <utility>
#include <vector>

#include "engine/code/arithmetic.h"
#include "engine/code/body.h"
#include "engine/code/builtin_list.h"
#include "engine/code/calling.h"
#include "engine/code/globals.h"
#include "engine/code/messages.h"
#include "engine/code/opcodes.h"
#include "engine/jit/jit_emit.h"
#include "engine/jit/jit_plan.h"
#include "engine/reference/evaluator.h"

namespace jit {

using Xbyak::Address;
using Xbyak::Label;
using Xbyak::Xmm;

// The first SSE register of the plan's registers.
constexpr int FIRST_PLAN_REGISTER = 2;
// Bytes at the bottom of every function's stack: arguments and results of
// the calls it makes out of the compiled code; its values' slots follow.
constexpr int32_t SCRATCH_BYTES = 24;
// Operations up to this many slots or flags are unrolled; beyond it a
// string instruction or a loop does them.
constexpr int32_t UNROLLED = 16;

// The pool's fixed constants, by byte offset; the plan's constants follow.
enum PoolOffset : int32_t {
    POOL_ABS_MASK = 0,    // 16 bytes, for andpd
    POOL_SIGN_MASK = 16,  // 16 bytes, for xorpd
    POOL_ONE_MASK = 32,   // 1.0 then 0: turns a comparison mask into 1.0 or 0.0
    POOL_EPS = 48,
    POOL_HALF = 56,
    POOL_ONE = 64,
    POOL_MINUS_ONE = 72,
    POOL_TWO_ALPHA = 80,
    POOL_BAD_ARGUMENT = 88,
    POOL_ONE_PLUS_ALPHA = 96,
    POOL_FAILED = 104,
    POOL_PLAN = 112,
};

// Executable memory of its own pages, mapped writable; the generator
// makes it read-and-execute when the code is written. Once the code is
// kept, neither the protection nor the mapping is the generator's
// business any more.
struct PageAllocator : Xbyak::Allocator {
    void *memory = nullptr;
    size_t size = 0;
    bool kept = false;

    uint8_t *alloc(size_t bytes) override {
        const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
        bytes = (bytes + page - 1) / page * page;
        void *p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p == MAP_FAILED) return nullptr;
        memory = p;
        size = bytes;
        return static_cast<uint8_t *>(p);
    }
    void free(uint8_t *p) override {
        if (p && !kept) munmap(p, size);
    }
    bool useProtect() const override { return !kept; }
};

enum StubKind : uint8_t {
    STUB_ERROR,       // message at word
    STUB_MESSAGE,     // the message a call returned in rax, at word
    STUB_BUDGET,      // a limited work budget: spend amount, or fail at word
    STUB_ZERO,        // dst = 0.0
    STUB_CALL_FAILED  // a called body failed: its error stands
};

struct Stub {
    Label label;
    Label back;
    StubKind kind;
    const char *message;
    int32_t word;
    int32_t program;  // whose code word it is
    int32_t amount;
    Loc dst;
};

// Code of at most this many items is written twice, once spending work
// and once not.
constexpr int32_t MAX_VERSIONED_ITEMS = 16384;

// The operations that spend work in the compiled code.
inline bool spends_work(const FastOp &o) {
    return (fast_jumps(o.op) && o.op != FOP_JUMP && o.loop) || (o.op == FOP_POW_INT && o.exponent > 0) ||
           o.op == FOP_SQUARE;
}

// The operations whose code reads the constant register xmm15.
inline bool reads_masks(int32_t op) {
    return op == FOP_BRANCH || op == FOP_BRANCH_EQ || op == FOP_BRANCH_NE || op == FOP_DIV || op == FOP_POW_INT ||
           op == FOP_SQUARE || op == FOP_INTERSECT || op == FOP_UNION || op == FOP_DIFFERENCE || op == FOP_EQ ||
           op == FOP_NE || op == FOP_NOT || op == FOP_ABS || op == FOP_BINARY || op == FOP_MATH;
}

// Where current_code, current_frame and current_call_site lie from
// work_budget, the base register of the process-wide variables; false where
// a displacement cannot reach one.
inline bool global_offsets(int32_t *code, int32_t *frame, int32_t *site) {
    const int64_t globals[] =
        {reinterpret_cast<const char *>(&current_code) - reinterpret_cast<const char *>(&work_budget),
         reinterpret_cast<const char *>(&current_frame) - reinterpret_cast<const char *>(&work_budget),
         reinterpret_cast<const char *>(&current_call_site) - reinterpret_cast<const char *>(&work_budget)};
    for (int64_t d : globals)
        if (d < INT32_MIN || d > INT32_MAX) return false;
    *code = static_cast<int32_t>(globals[0]);
    *frame = static_cast<int32_t>(globals[1]);
    *site = static_cast<int32_t>(globals[2]);
    return true;
}

// Per item of the plan, whether code jumps to it: a jump's or branch's
// target, or where an inlined body's call ends.
inline void jump_targets(const Plan &plan, std::vector<uint8_t> *targets) {
    const int32_t items = plan.items.count;
    targets->assign(static_cast<size_t>(items), 0);
    for (int32_t n = 0; n < items; n++) {
        const Item &item = plan.items.items[n];
        if (item.kind != ITEM_OPERATION) continue;
        const FastOp &o = plan.fast->ops[item.op];
        if (fast_jumps(o.op)) (*targets)[item_of(&plan, item.instance, op_index(plan.fast, o.target))] = 1;
        const Instance &in = plan.instances.items[item.instance];
        if (o.op == FOP_RETURN && in.parent >= 0) (*targets)[in.call_end] = 1;
    }
}

// The space transformations both emitters write out inline: which a
// built-in is, the axis it works about and its argument count.
enum TransformationKind : int32_t { SHIFT, SCALE, STRETCH, ROTATE, TWIST, TAPER, NOT_A_TRANSFORMATION };

struct Transformation {
    TransformationKind kind;
    int32_t axis;
    int32_t arguments;
};

inline Transformation transformation_of(int32_t builtin) {
    switch (builtin) {
        case BI_KVSHIFT3D: return {SHIFT, 0, 4};
        case BI_KVSCALE3D: return {SCALE, 0, 4};
        case BI_KVSTRETCH3D: return {STRETCH, 0, 5};
        case BI_KVROTATE3DX: return {ROTATE, 0, 2};
        case BI_KVROTATE3DY: return {ROTATE, 1, 2};
        case BI_KVROTATE3DZ: return {ROTATE, 2, 2};
        case BI_KVTWISTX: return {TWIST, 0, 5};
        case BI_KVTWISTY: return {TWIST, 1, 5};
        case BI_KVTWISTZ: return {TWIST, 2, 5};
        case BI_KVTAPERX: return {TAPER, 0, 5};
        case BI_KVTAPERY: return {TAPER, 1, 5};
        case BI_KVTAPERZ: return {TAPER, 2, 5};
    }
    return {NOT_A_TRANSFORMATION, 0, 0};
}

class Emitter : public Xbyak::CodeGenerator {
public:
    Emitter(size_t size, PageAllocator *allocator, const Plan &plan, const JitExport *exported, JitCode *code)
        : CodeGenerator(size, Xbyak::DontSetProtectRWE, allocator), plan_(plan), fast_(plan.fast),
          point_slots_(exported ? exported->point_slots : nullptr), failed_(exported ? exported->failed : 0.0),
          code_(code) {
        setDefaultJmpNEAR(true);
    }

    bool generate(size_t *run_offset, size_t *evaluate_offset);

private:
    const Plan &plan_;
    const FastCode *fast_;
    const int32_t *point_slots_;
    double failed_;
    JitCode *code_;
    bool uses_slots_ = false;  // whether any code reads slots_, flags_ and xmm15
    bool uses_flags_ = false;
    bool uses_masks_ = false;
    int32_t spill_base_ = 0;  // of the current function: where its values' stack slots start
    bool leaf_ = false;       // the selected body's function calls nothing
    bool saved_[4] = {};      // of the current function: which bases it saves
    // The bases: the frame, the private slots, the flags, the process-wide
    // variables (r12 to r15, or r8 to r11 in a leaf).
    Xbyak::Reg64 frame_ = r12, slots_ = r13, flags_ = r14, globals_ = r15;
    // Labels of the two versions of the code: the first spends work, the
    // second (where there is one) runs where the budget is unlimited and
    // spends none.
    std::vector<Label> item_labels_[2];  // per item that the code jumps to
    std::vector<uint8_t> targets_;
    std::vector<Label> function_labels_[2];
    std::deque<Stub> stubs_;
    Label pool_;
    std::vector<Label> exits_[2];       // per function: its return
    std::vector<Label> fail_exits_[2];  // per function: its failure
    Label unlimited_start_;             // the second version of the selected body's function
    int32_t version_ = 0;               // the version being written
    bool two_versions_ = false;
    int32_t function_ = 0;  // the function being written,
    int32_t instance_ = 0;  // the instance of the item being written,
    int32_t program_ = 0;   // and its body
    int32_t item_ = 0;      // the item being written
    int32_t frame_bytes_ = 0;
    int32_t current_program_ = -1;  // whose code and frame current_code and current_frame hold, -1 unknown
    int32_t global_code_ = 0, global_frame_ = 0, global_site_ = 0;
    int32_t pairs_at_ = -1;  // pool offset of the programs' (code, frame) pairs, -1 for none
    size_t run_offset_ = 0, evaluate_offset_ = 0;

    const Body *body() const { return fast_->programs[program_].body; }
    // An address of the current instance's frame where the code finds it.
    const double *here(const double *p) const {
        int32_t owner = -1;
        return resolve(&plan_, instance_, p, &owner);
    }

    // ---- places ----
    Address pool(int32_t offset) { return ptr[rip + pool_ + offset]; }
    Address mem(const Loc &l) {
        switch (static_cast<Place>(l.place)) {
            case PLACE_CONSTANT: return pool(POOL_PLAN + 8 * l.at);
            case PLACE_FRAME: return ptr[frame_ + l.at];
            case PLACE_SLOT: return ptr[slots_ + l.at];
            case PLACE_STACK: return ptr[rsp + spill_base_ + l.at];
            case PLACE_NONE:
            case PLACE_REGISTER:
            case PLACE_RESULT: break;
        }
        return ptr[rsp];  // never: registers and no place have no address
    }
    static Xmm reg(const Loc &l) { return Xmm(FIRST_PLAN_REGISTER + l.at); }
    static bool is_reg(const Loc &l) { return l.place == PLACE_REGISTER; }
    static bool same_reg(const Loc &l, const Loc &m) { return is_reg(l) && is_reg(m) && l.at == m.at; }

    // Calls f with the operand of l: its register or its memory.
    template <class F>
    void with(const Loc &l, F f) {
        if (is_reg(l))
            f(reg(l));
        else
            f(mem(l));
    }
    void load(const Xmm &x, const Loc &l) {
        if (l.place == PLACE_RESULT) {
            if (x.getIdx() != xmm0.getIdx()) movapd(x, xmm0);
        } else if (is_reg(l)) {
            if (reg(l).getIdx() != x.getIdx()) movapd(x, reg(l));
        } else {
            movsd(x, mem(l));
        }
    }
    void store(const Loc &l, const Xmm &x) {
        if (l.place == PLACE_NONE) return;
        if (l.place == PLACE_RESULT) {
            if (x.getIdx() != xmm0.getIdx()) movapd(xmm0, x);
        } else if (is_reg(l)) {
            if (reg(l).getIdx() != x.getIdx()) movapd(reg(l), x);
        } else {
            movsd(mem(l), x);
        }
    }
    // The register to compute a value for dst in: dst's own register, unless
    // an operand still to be read lives there.
    Xmm target(const Loc &dst, const Loc &keep) { return is_reg(dst) && !same_reg(dst, keep) ? reg(dst) : xmm0; }
    // The same for a value computed from a, then b: a's own register where
    // dst has none and a's value is not read again.
    Xmm target(const OpLocs &l) {
        if (!is_reg(l.dst) && l.a_ends && !same_reg(l.a, l.b)) return reg(l.a);
        return target(l.dst, l.b);
    }
    int32_t frame_offset(const double *p) const { return static_cast<int32_t>((p - plan_.frame) * 8); }
    int32_t slot_offset(const double *p) const { return static_cast<int32_t>((p - fast_->slots) * 8); }
    int32_t flag_offset(const int32_t *p) const { return static_cast<int32_t>((p - plan_.flags) * 4); }

    // ---- stubs, errors, work ----
    Stub &stub(StubKind kind, int32_t word, const char *message = nullptr) {
        stubs_.emplace_back();
        Stub &s = stubs_.back();
        s.kind = kind;
        s.word = word;
        s.program = program_;
        s.message = message;
        s.amount = 0;
        s.dst = Loc{PLACE_NONE, 0};
        return s;
    }
    Label &fail(const char *message, int32_t word) { return stub(STUB_ERROR, word, message).label; }
    void error_position(int32_t program, int32_t word);
    void emit_stubs();
    void spend_work(int32_t amount, int32_t word);
    void call_out(const void *function);
    void leave();
    void set_current(int32_t program);

    // ---- operations ----
    void emit_function(int32_t index);
    void emit_item(int32_t n);
    void arithmetic(int32_t op, const OpLocs &l);
    void branch(const FastOp &o, const OpLocs &l, Label &to);
    void relation(int32_t op, const OpLocs &l);
    void copy(const FastOp &o);
    void set_flags(const FastOp &o, int32_t value);
    void check_range(const FastOp &o);
    void rounded_index(const Loc &v, int32_t count, Label &out_of_range);
    void element(const FastOp &o, const OpLocs &l);
    void store_element(const FastOp &o, const OpLocs &l);
    void integer_power(const FastOp &o, const OpLocs &l);
    void square(const FastOp &o, const OpLocs &l);
    void set_operation(const FastOp &o, const OpLocs &l);
    void truth(int32_t op, const OpLocs &l);
    void square_root(const FastOp &o, const OpLocs &l);
    void mathematical_call(const FastOp &o, const OpLocs &l);
    void binary_call(const FastOp &o, const OpLocs &l);
    void primitive(const FastOp &o, const OpLocs &l);
    bool transformation(const FastOp &o, const OpLocs &l);  // jit_x86_transforms.cpp
    bool transformed_array(const FastOp &o, int32_t k, int32_t *out);
    void sphere(const FastOp &o, const OpLocs &l);
    void body_call(const FastOp &o, const OpLocs &l);
    void after_writing_call();
};

}  // namespace jit
