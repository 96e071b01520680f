// The machine-code compiler's x86-64 emitter (jit_x86.h): the functions'
// entries and exits, the stubs, the pool, the two versions of the code, and
// the executable memory it is written into.
#include "engine/jit/jit_code.h"

#if defined(KORVATEL_JIT) && defined(__x86_64__)

#include "engine/jit/jit_x86.h"

#include <sys/mman.h>

#include <cstring>

#include "engine/code/arithmetic.h"
#include "engine/code/body.h"
#include "engine/code/globals.h"
#include "engine/code/messages.h"
#include "engine/code/opcodes.h"
#include "engine/jit/jit_emit.h"

namespace jit {

void Emitter::error_position(int32_t program, int32_t word) {
    const Body *b = fast_->programs[program].body;
    int32_t line = 0, column = 0;
    if (word >= 0 && 2 * static_cast<int64_t>(word) + 1 < b->positions.count) {
        line = b->positions.items[2 * word];
        column = b->positions.items[2 * word + 1];
    }
    mov(dword[rcx + offsetof(EvalError, line)], line);
    mov(dword[rcx + offsetof(EvalError, column)], column);
}

void Emitter::emit_stubs() {
    for (Stub &s : stubs_) {
        L(s.label);
        switch (s.kind) {
            case STUB_ERROR:
                mov(rax, reinterpret_cast<uintptr_t>(s.message));
                mov(rcx, reinterpret_cast<uintptr_t>(code_->errors));
                mov(ptr[rcx + offsetof(EvalError, message)], rax);
                error_position(s.program, s.word);
                jmp(fail_exits_[version_][function_]);
                break;
            case STUB_MESSAGE:
                mov(rcx, reinterpret_cast<uintptr_t>(code_->errors));
                mov(ptr[rcx + offsetof(EvalError, message)], rax);
                error_position(s.program, s.word);
                jmp(fail_exits_[version_][function_]);
                break;
            case STUB_BUDGET: {
                // spend_work on a budget that is not negative
                Label exhausted;
                mov(rax, qword[globals_]);
                cmp(rax, s.amount);
                jl(exhausted);
                sub(rax, s.amount);
                mov(qword[globals_], rax);
                jmp(s.back);
                L(exhausted);
                mov(rax, reinterpret_cast<uintptr_t>(MSG_WORK_BUDGET_EXHAUSTED));
                mov(rcx, reinterpret_cast<uintptr_t>(code_->errors));
                mov(ptr[rcx + offsetof(EvalError, message)], rax);
                error_position(s.program, s.word);
                jmp(fail_exits_[version_][function_]);
                break;
            }
            case STUB_ZERO:
                xorpd(xmm0, xmm0);
                store(s.dst, xmm0);
                jmp(s.back);
                break;
            case STUB_CALL_FAILED: jmp(fail_exits_[version_][function_]); break;
        }
    }
    stubs_.clear();
}

// Takes amount from the work budget as spend_work does; the common case,
// an unlimited budget, is one comparison.
void Emitter::spend_work(int32_t amount, int32_t word) {
    if (amount == 0 || version_ == 1) return;
    Stub &s = stub(STUB_BUDGET, word);
    s.amount = amount;
    cmp(qword[globals_], 0);
    jge(s.label);
    L(s.back);
}

// A call of a C function; afterwards the constant registers hold their
// constants again.
void Emitter::call_out(const void *function) {
    mov(rax, reinterpret_cast<uintptr_t>(function));
    call(rax);
    if (uses_masks_) movsd(xmm15, pool(POOL_EPS));
}

// The current function's return: its stack released, the bases it saved
// restored.
void Emitter::leave() {
    if (frame_bytes_) add(rsp, frame_bytes_);
    const Xbyak::Reg64 all[] = {frame_, slots_, flags_, globals_};
    for (int32_t r = 3; r >= 0; r--)
        if (saved_[r]) pop(all[r]);
    ret();
}

void Emitter::set_current(int32_t index) {
    const FastProgram &p = fast_->programs[index];
    if (pairs_at_ >= 0) {
        // Both at once, from the program's pair in the pool (xmm0 may hold
        // a called body's value).
        movups(xmm1, pool(pairs_at_ + 16 * index));
        movups(ptr[globals_ + (global_code_ < global_frame_ ? global_code_ : global_frame_)], xmm1);
        return;
    }
    mov(rax, reinterpret_cast<uintptr_t>(&p.body->code));
    mov(ptr[globals_ + global_code_], rax);
    if (p.frame == plan_.frame) {
        mov(ptr[globals_ + global_frame_], frame_);
    } else {
        lea(rax, ptr[frame_ + frame_offset(p.frame)]);
        mov(ptr[globals_ + global_frame_], rax);
    }
}

void Emitter::emit_function(int32_t index) {
    function_ = index;
    const Function &p = plan_.functions.items[index];
    program_ = p.program;
    instance_ = plan_.items.items[p.first_item].instance;
    // A function's own stack: the scratch slots of the calls it makes out
    // of the compiled code and its values' slots, with rsp a multiple of 16
    // at every call it makes.
    bool calls = false, scratch = false;
    for (int32_t n = p.first_item; n < p.end_item; n++) {
        const Item &item = plan_.items.items[n];
        if (item.kind != ITEM_OPERATION) continue;
        const FastOp &o = fast_->ops[item.op];
        const bool helper = !computed_inline(o) ||
                            (o.op == FOP_CALL && !plan_.programs[program_index(fast_, o.callee)].compiled);
        scratch = scratch || helper;
        calls = calls || helper || o.op == FOP_CALL || o.op == FOP_PRIMITIVE;
    }
    spill_base_ = scratch ? SCRATCH_BYTES : 0;
    if (index == 0 && !calls && version_ == 0) {
        // A selected body that calls nothing keeps its bases in registers
        // it need not save.
        leaf_ = true;
        frame_ = r8;
        slots_ = r9;
        flags_ = r10;
        globals_ = r11;
    }
    saved_[0] = index == 0 && !leaf_;
    saved_[1] = saved_[0] && uses_slots_;
    saved_[2] = saved_[0] && uses_flags_;
    saved_[3] = saved_[0];
    const Xbyak::Reg64 all[] = {frame_, slots_, flags_, globals_};
    const bool *used = saved_;
    int32_t pushed = 0;
    for (int32_t r = 0; r < 4; r++) pushed += used[r];
    // rsp on entry is 8 below a multiple of 16, then each push takes 8.
    int32_t frame = spill_base_ + p.spill_bytes;
    if (calls || frame > 0) frame += (8 + 8 * pushed + frame) % 16 == 0 ? 0 : 8;
    frame_bytes_ = frame;
    auto enter = [&]() {
        for (int32_t r = 0; r < 4; r++)
            if (used[r]) push(all[r]);
        if (frame_bytes_) sub(rsp, frame_bytes_);
    };
    if (index == 0 && version_ == 0) {
        // The two entries: x, y and z stored first (the export's, which
        // goes straight on), or not.
        Label start;
        align(16);
        run_offset_ = getSize();
        enter();
        mov(frame_, reinterpret_cast<uintptr_t>(plan_.frame));
        if (point_slots_) {
            jmp(start);
            align(16);
            evaluate_offset_ = getSize();
            enter();
            mov(frame_, reinterpret_cast<uintptr_t>(plan_.frame));
            const int32_t *slot = point_slots_;
            if (slot[1] == slot[0] + 1 && slot[2] == slot[0] + 2) {  // side by side, as usual
                movups(xmm0, ptr[rdi]);
                movsd(xmm1, ptr[rdi + 16]);
                movups(ptr[frame_ + 8 * slot[0]], xmm0);
                movsd(ptr[frame_ + 8 * slot[0] + 16], xmm1);
            } else {
                for (int32_t k = 0; k < 3; k++) {
                    mov(rax, qword[rdi + 8 * k]);
                    mov(qword[frame_ + 8 * slot[k]], rax);
                }
            }
        }
        L(start);
        if (uses_slots_) mov(slots_, reinterpret_cast<uintptr_t>(fast_->slots));
        if (uses_flags_) mov(flags_, reinterpret_cast<uintptr_t>(plan_.flags));
        mov(globals_, reinterpret_cast<uintptr_t>(&work_budget));
        if (uses_masks_) movsd(xmm15, pool(POOL_EPS));
        set_current(0);
        current_program_ = 0;
        // A run whose budget is unlimited spends none: the second version.
        if (two_versions_) {
            cmp(qword[globals_], 0);
            jl(unlimited_start_);
        }
    } else if (index == 0) {
        L(unlimited_start_);
        current_program_ = 0;
    } else {
        align(16);
        L(function_labels_[version_][index]);
        if (frame_bytes_) sub(rsp, frame_bytes_);
        current_program_ = -1;
    }
    for (int32_t n = p.first_item; n < p.end_item; n++) {
        if (targets_[n]) {
            L(item_labels_[version_][n]);
            current_program_ = -1;
        }
        emit_item(n);
    }
    program_ = p.program;
    instance_ = plan_.items.items[p.first_item].instance;
    // The end of the code is never reached: its last statement fails.
    L(fail_exits_[version_][index]);
    if (index == 0) {
        set_current(0);
        movsd(xmm0, pool(POOL_FAILED));  // what value_at gives
    }
    xor_(eax, eax);
    L(exits_[version_][index]);
    leave();
    emit_stubs();
}

bool Emitter::generate(size_t *run_offset, size_t *evaluate_offset) {
    if (!global_offsets(&global_code_, &global_frame_, &global_site_)) return false;

    const int32_t items = plan_.items.count;
    item_labels_[0].resize(static_cast<size_t>(items));
    jump_targets(plan_, &targets_);
    // Which of the base and constant registers the code needs.
    for (int32_t n = 0; n < items; n++) {
        const Item &item = plan_.items.items[n];
        OpLocs l = plan_.locs[n];
        for (int32_t i = 0; i < MAX_OPERANDS; i++)
            if (operand_loc(&l, i)->place == PLACE_SLOT) uses_slots_ = true;
        if (item.kind != ITEM_OPERATION) continue;
        const FastOp &o = fast_->ops[item.op];
        int64_t at = 0;
        if (o.op == FOP_PRIMITIVE || (o.op == FOP_COPY && within(o.a, o.count, fast_->slots, fast_->slot_count, &at)))
            uses_slots_ = true;
        if (o.op == FOP_MARK || o.op == FOP_UNMARK || o.op == FOP_CHECK || o.op == FOP_CHECK_RANGE ||
            ((o.op == FOP_ELEMENT || o.op == FOP_STORE_ELEMENT) && o.flags))
            uses_flags_ = true;
        if (reads_masks(o.op)) uses_masks_ = true;
    }
    const size_t functions = static_cast<size_t>(plan_.functions.count);
    for (int32_t v = 0; v < 2; v++) {
        function_labels_[v].resize(functions);
        exits_[v].resize(functions);
        fail_exits_[v].resize(functions);
    }
    // Two versions where work is spent and the code is not large.
    for (int32_t n = 0; n < items && items <= MAX_VERSIONED_ITEMS; n++) {
        const Item &item = plan_.items.items[n];
        if (item.kind == ITEM_OPERATION && spends_work(fast_->ops[item.op])) two_versions_ = true;
    }
    if (two_versions_) item_labels_[1].resize(static_cast<size_t>(items));
    // The pool first: the code's references to it are then backward, with
    // nothing to patch.
    L(pool_);
    const size_t pool_start = getSize();
    const uint64_t fixed[] = {0x7FFFFFFFFFFFFFFFull, 0x7FFFFFFFFFFFFFFFull, 0x8000000000000000ull,
                              0x8000000000000000ull};
    for (uint64_t v : fixed) dq(v);
    const double values[] = {1.0, 0.0, EPS, 0.5, 1.0, -1.0, 2 * ALPHA, BAD_ARGUMENT_VALUE, 1 + ALPHA, failed_};
    static_assert(sizeof(values) + 32 == POOL_PLAN, "the fixed constants lie at their offsets");
    for (double v : values) {
        uint64_t bits = 0;
        std::memcpy(&bits, &v, sizeof bits);
        dq(bits);
    }
    for (int32_t i = 0; i < plan_.pool.count; i++) {
        uint64_t bits = 0;
        std::memcpy(&bits, &plan_.pool.items[i], sizeof bits);
        dq(bits);
    }
    // Where current_code and current_frame lie side by side in memory, each
    // program's pair of them, in their order, so that one store sets both.
    if (global_frame_ == global_code_ + 8 || global_code_ == global_frame_ + 8) {
        align(16);
        pairs_at_ = static_cast<int32_t>(getSize() - pool_start);
        const bool code_first = global_code_ < global_frame_;
        for (int32_t i = 0; i < fast_->program_count; i++) {
            const uintptr_t code = reinterpret_cast<uintptr_t>(&fast_->programs[i].body->code);
            const uintptr_t frame = reinterpret_cast<uintptr_t>(fast_->programs[i].frame);
            dq(code_first ? code : frame);
            dq(code_first ? frame : code);
        }
    }
    for (version_ = 0; version_ < (two_versions_ ? 2 : 1); version_++)
        for (int32_t i = 0; i < plan_.functions.count; i++) emit_function(i);
    version_ = 0;
    *run_offset = run_offset_;
    *evaluate_offset = evaluate_offset_;
    return true;
}

bool emit_code(const Plan &plan, const JitExport *exported, JitCode *code) {
    for (int32_t k = 0; exported && k < 3; k++)
        if (exported->point_slots[k] < 0 || exported->point_slots[k] >= plan.frame_slots) return false;
    // Room for the code: a first guess, doubled while it is too small.
    size_t size = 16384 + 160 * static_cast<size_t>(plan.fast->op_count);
    for (int attempt = 0; attempt < 6; attempt++, size *= 2) {
        PageAllocator allocator;
        bool ok = false;
        int error = 0;
        size_t run = 0, evaluate = 0;
        // The assembler reports its errors by throwing (code too big for the
        // room given, memory it cannot have, a bad operand); they end here.
        // The generator's own bookkeeping (labels) allocates with the
        // standard library: running out of memory there declines too.
        try {
            Emitter emitter(size, &allocator, plan, exported, code);
            ok = emitter.generate(&run, &evaluate) && !emitter.hasUndefinedLabel() && emitter.setProtectModeRE(false);
            if (ok) allocator.kept = true;  // the generator leaves the memory as it is
        } catch (const Xbyak::Error &e) {
            error = e;
        } catch (...) {
            ok = false;
        }
        if (ok) {
            code->memory = allocator.memory;
            code->size = allocator.size;
            const uintptr_t top = reinterpret_cast<uintptr_t>(allocator.memory);
            code->run = reinterpret_cast<JitResult (*)()>(top + run);
            // One function, two views of what it returns (rax and xmm0).
            code->evaluate = exported ? reinterpret_cast<JitResult (*)(const double *)>(top + evaluate) : nullptr;
            code->value_at = exported ? reinterpret_cast<double (*)(const double *)>(top + evaluate) : nullptr;
            return true;
        }
        if (error != Xbyak::ERR_CODE_IS_TOO_BIG) return false;
    }
    return false;
}

void release_memory(JitCode *code) {
    if (code->memory) munmap(code->memory, code->size);
    code->memory = nullptr;
    code->size = 0;
}

}  // namespace jit

#endif
