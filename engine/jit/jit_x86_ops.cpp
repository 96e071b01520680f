// The operations of the machine-code compiler's x86-64 emitter (jit_x86.h):
// each item written as the fast executor's runner computes it.
#include "engine/jit/jit_code.h"

#if defined(KORVATEL_JIT) && defined(__x86_64__)

#include "engine/jit/jit_x86.h"

#include <cstring>
#include <utility>

#include "engine/code/arithmetic.h"
#include "engine/code/body.h"
#include "engine/code/calling.h"
#include "engine/code/globals.h"
#include "engine/code/messages.h"
#include "engine/code/opcodes.h"
#include "engine/jit/jit_emit.h"

namespace jit {

void Emitter::arithmetic(int32_t op, const OpLocs &given) {
    OpLocs l = given;
    // a + b and a * b are b + a and b * a, bit for bit, where a is a
    // constant that is a number (only two NaNs could tell the order): the
    // constant is then read from the pool where it is used.
    if ((op == FOP_ADD || op == FOP_MUL) && l.a.place == PLACE_CONSTANT && l.b.place != PLACE_CONSTANT &&
        plan_.pool.items[l.a.at] == plan_.pool.items[l.a.at])
        std::swap(l.a, l.b), l.a_ends = false;
    const Xmm t = target(l);
    load(t, l.a);
    with(l.b, [&](const auto &b) {
        if (op == FOP_ADD)
            addsd(t, b);
        else if (op == FOP_SUB)
            subsd(t, b);
        else if (op == FOP_MUL)
            mulsd(t, b);
        else
            divsd(t, b);
    });
    store(l.dst, t);
}

// Jumps to `to` where the fast executor's branch jumps: when its condition
// does not hold.
void Emitter::branch(const FastOp &o, const OpLocs &l, Label &to) {
    const int32_t op = o.op;
    if (op == FOP_BRANCH) {  // not |a| >= EPS: near zero, or not a number
        load(xmm0, l.a);
        andpd(xmm0, pool(POOL_ABS_MASK));
        comisd(xmm0, xmm15);
        jb(to);
    } else if (op == FOP_BRANCH_LT || op == FOP_BRANCH_LE) {  // not b > a, not b >= a
        load(xmm0, l.b);
        with(l.a, [&](const auto &a) { comisd(xmm0, a); });
        if (op == FOP_BRANCH_LT)
            jbe(to);
        else
            jb(to);
    } else if (op == FOP_BRANCH_GT || op == FOP_BRANCH_GE) {  // not a > b, not a >= b
        load(xmm0, l.a);
        with(l.b, [&](const auto &b) { comisd(xmm0, b); });
        if (op == FOP_BRANCH_GT)
            jbe(to);
        else
            jb(to);
    } else {  // FOP_BRANCH_EQ: not |a - b| < EPS; FOP_BRANCH_NE: not |a - b| >= EPS
        // In a's own register where nothing reads a after the branch.
        const Xmm t = l.a_ends && !same_reg(l.a, l.b) ? reg(l.a) : xmm0;
        load(t, l.a);
        with(l.b, [&](const auto &b) { subsd(t, b); });
        andpd(t, pool(POOL_ABS_MASK));
        if (op == FOP_BRANCH_EQ) {
            comisd(xmm15, t);
            jbe(to);
        } else {
            comisd(t, xmm15);
            jb(to);
        }
    }
}

// A relation's value, 1.0 or 0.0, from the mask of a scalar comparison.
void Emitter::relation(int32_t op, const OpLocs &l) {
    Xmm t = xmm0;
    if (op == FOP_LT || op == FOP_LE) {  // a < b, a <= b
        t = target(l.dst, l.b);
        load(t, l.a);
        with(l.b, [&](const auto &b) {
            if (op == FOP_LT)
                cmpltsd(t, b);
            else
                cmplesd(t, b);
        });
    } else if (op == FOP_GT || op == FOP_GE) {  // b < a, b <= a
        t = target(l.dst, l.a);
        load(t, l.b);
        with(l.a, [&](const auto &a) {
            if (op == FOP_GT)
                cmpltsd(t, a);
            else
                cmplesd(t, a);
        });
    } else if (op == FOP_EQ) {  // |a - b| < EPS
        t = target(l.dst, l.b);
        load(t, l.a);
        with(l.b, [&](const auto &b) { subsd(t, b); });
        andpd(t, pool(POOL_ABS_MASK));
        cmpltsd(t, xmm15);
    } else {  // FOP_NE: EPS <= |a - b|
        load(xmm1, l.a);
        with(l.b, [&](const auto &b) { subsd(xmm1, b); });
        andpd(xmm1, pool(POOL_ABS_MASK));
        t = target(l.dst, Loc{PLACE_NONE, 0});
        movapd(t, xmm15);
        cmplesd(t, xmm1);
    }
    andpd(t, pool(POOL_ONE_MASK));
    store(l.dst, t);
}

// "not": whether its operand counts as zero, |v| < EPS; "and", "or": from
// the truth of their operands, |v| >= EPS. A value that is not a number is
// neither.
void Emitter::truth(int32_t op, const OpLocs &l) {
    load(xmm0, l.a);
    andpd(xmm0, pool(POOL_ABS_MASK));
    if (op == OP_NOT) {
        comisd(xmm15, xmm0);
        seta(al);
    } else {
        comisd(xmm0, xmm15);
        setae(al);
        load(xmm0, l.b);
        andpd(xmm0, pool(POOL_ABS_MASK));
        comisd(xmm0, xmm15);
        setae(cl);
        if (op == OP_AND)
            and_(al, cl);
        else
            or_(al, cl);
    }
    movzx(eax, al);
    const Xmm t = target(l.dst, Loc{PLACE_NONE, 0});
    cvtsi2sd(t, eax);
    store(l.dst, t);
}

void Emitter::copy(const FastOp &o) {
    const int32_t n = o.count;
    if (n <= 0) return;
    const int32_t to = frame_offset(here(o.dst));
    const Body *b = body();
    int64_t i = 0;
    const bool constants = within(o.a, n, b->constants.items, b->constants.count, &i);
    const double *from = constants ? o.a : here(o.a);
    if (n <= UNROLLED) {
        for (int32_t k = 0; k < n; k++) {
            if (constants) {
                uint64_t bits = 0;
                std::memcpy(&bits, &o.a[k], sizeof bits);
                mov(rax, bits);
            } else if (within(from, n, plan_.frame, plan_.frame_slots, &i)) {
                mov(rax, qword[frame_ + frame_offset(from) + 8 * k]);
            } else {
                mov(rax, qword[slots_ + slot_offset(from) + 8 * k]);
            }
            mov(qword[frame_ + to + 8 * k], rax);
        }
        return;
    }
    if (constants)
        mov(rsi, reinterpret_cast<uintptr_t>(from));
    else if (within(from, n, plan_.frame, plan_.frame_slots, &i))
        lea(rsi, ptr[frame_ + frame_offset(from)]);
    else
        lea(rsi, ptr[slots_ + slot_offset(from)]);
    lea(rdi, ptr[frame_ + to]);
    mov(ecx, n);
    rep();
    movsq();
}

void Emitter::set_flags(const FastOp &o, int32_t value) {
    const int32_t at = flag_offset(o.flags);
    if (o.count <= UNROLLED) {
        for (int32_t k = 0; k < o.count; k++) mov(dword[flags_ + at + 4 * k], value);
        return;
    }
    lea(rdi, ptr[flags_ + at]);
    mov(eax, value);
    mov(ecx, o.count);
    rep();
    stosd();
}

void Emitter::check_range(const FastOp &o) {
    if (o.count <= 0) return;
    Label &failed = fail(o.message, o.word);
    const int32_t at = flag_offset(o.flags);
    if (o.count <= UNROLLED) {
        for (int32_t k = 0; k < o.count; k++) {
            cmp(dword[flags_ + at + 4 * k], 0);
            jne(failed);
        }
        return;
    }
    Label next;
    lea(rax, ptr[flags_ + at]);
    mov(ecx, o.count);
    L(next);
    cmp(dword[rax], 0);
    jne(failed);
    add(rax, 4);
    dec(ecx);
    jnz(next);
}

// xmm0 = round_half_up(v), eax the same as an integer, going to
// out_of_range unless it lies in 1 .. count. The rounding is the
// evaluator's: the ceiling, less one when it is more than a half above v.
void Emitter::rounded_index(const Loc &v, int32_t count, Label &out_of_range) {
    Label rounded;
    with(v, [&](const auto &a) { roundsd(xmm0, a, 0x0A); });  // toward plus infinity
    movapd(xmm1, xmm0);
    with(v, [&](const auto &a) { subsd(xmm1, a); });
    comisd(xmm1, pool(POOL_HALF));
    jbe(rounded);
    subsd(xmm0, pool(POOL_ONE));
    L(rounded);
    comisd(xmm0, pool(POOL_ONE));
    jb(out_of_range);  // below 1, or not a number
    cvttsd2si(eax, xmm0);
    cmp(eax, count);
    ja(out_of_range);  // above count, or beyond the 32-bit range
}

void Emitter::element(const FastOp &o, const OpLocs &l) {
    rounded_index(l.a, o.count, fail(MSG_INDEX_OUT_OF_RANGE, o.word));
    if (o.op == FOP_INDEX) {
        store(l.dst, xmm0);
        return;
    }
    if (o.flags) {
        cmp(dword[flags_ + rax * 4 + (flag_offset(o.flags) - 4)], 0);
        jne(fail(MSG_UNASSIGNED_IDENTIFIER, o.word2));
    }
    const Xmm t = is_reg(l.dst) ? reg(l.dst) : xmm0;
    movsd(t, ptr[frame_ + rax * 8 + (frame_offset(here(o.base)) - 8)]);
    store(l.dst, t);
}

void Emitter::store_element(const FastOp &o, const OpLocs &l) {
    with(l.b, [&](const auto &b) { cvttsd2si(eax, b); });
    load(xmm0, l.a);
    movsd(ptr[frame_ + rax * 8 + (frame_offset(here(o.base)) - 8)], xmm0);
    if (o.flags) mov(dword[flags_ + rax * 4 + (flag_offset(o.flags) - 4)], 0);
}

// The integer branch of the power with the exponent counted at
// translation (FOP_POW_INT).
void Emitter::integer_power(const FastOp &o, const OpLocs &l) {
    Stub &zero = o.exponent_above_eps ? stub(STUB_ZERO, o.word) : stub(STUB_ERROR, o.word, MSG_ZERO_POWER_BASE);
    zero.dst = l.dst;
    load(xmm1, l.a);
    movapd(xmm0, xmm1);
    andpd(xmm0, pool(POOL_ABS_MASK));
    comisd(xmm15, xmm0);
    ja(zero.label);
    spend_work(o.exponent, o.word);
    movsd(xmm0, pool(POOL_ONE));
    if (o.exponent <= UNROLLED) {
        for (int32_t i = 0; i < o.exponent; i++) mulsd(xmm0, xmm1);
    } else {
        Label next;
        mov(ecx, o.exponent);
        L(next);
        mulsd(xmm0, xmm1);
        dec(ecx);
        jnz(next);
    }
    if (o.power_sign < 0) {
        movsd(xmm1, pool(POOL_ONE));
        divsd(xmm1, xmm0);
        store(l.dst, xmm1);
    } else {
        store(l.dst, xmm0);
    }
    L(zero.back);
}

void Emitter::square(const FastOp &o, const OpLocs &l) {
    Stub &zero = stub(STUB_ZERO, o.word);
    zero.dst = l.dst;
    load(xmm0, l.a);
    andpd(xmm0, pool(POOL_ABS_MASK));
    comisd(xmm15, xmm0);
    ja(zero.label);
    spend_work(2, o.word);
    const Xmm t = is_reg(l.dst) ? reg(l.dst) : xmm0;
    load(t, l.a);
    with(l.a, [&](const auto &a) { mulsd(t, a); });
    store(l.dst, t);
    L(zero.back);
}

// (L + R -/+ sqrt(|L * L + R * R -/+ 2 * ALPHA * L * R|)) / (1 + ALPHA),
// as arithmetic.h writes them: 2 * ALPHA is a constant and the term is
// kept (it is not a number for an infinite L or R); the division by
// 1 + ALPHA is left out when that is 1, for it changes no value then (the
// sum divided is never a signalling NaN).
void Emitter::set_operation(const FastOp &o, const OpLocs &l) {
    const bool difference = o.op == FOP_DIFFERENCE;
    load(xmm0, l.a);
    with(l.a, [&](const auto &a) { mulsd(xmm0, a); });  // L * L
    load(xmm1, l.b);
    with(l.b, [&](const auto &b) { mulsd(xmm1, b); });  // R * R
    addsd(xmm0, xmm1);
    movsd(xmm1, pool(POOL_TWO_ALPHA));
    with(l.a, [&](const auto &a) { mulsd(xmm1, a); });
    with(l.b, [&](const auto &b) { mulsd(xmm1, b); });
    if (difference)
        addsd(xmm0, xmm1);
    else
        subsd(xmm0, xmm1);
    andpd(xmm0, pool(POOL_ABS_MASK));
    sqrtsd(xmm0, xmm0);
    const Xmm t = is_reg(l.dst) && !same_reg(l.dst, l.b) ? reg(l.dst) : xmm1;
    load(t, l.a);
    with(l.b, [&](const auto &b) {
        if (difference)
            subsd(t, b);
        else
            addsd(t, b);
    });
    if (o.op == FOP_UNION)
        addsd(t, xmm0);
    else
        subsd(t, xmm0);
    if (1 + ALPHA != 1.0) divsd(t, pool(POOL_ONE_PLUS_ALPHA));
    store(l.dst, t);
}

void Emitter::square_root(const FastOp &o, const OpLocs &l) {
    xorpd(xmm1, xmm1);
    with(l.a, [&](const auto &a) { comisd(xmm1, a); });  // a < 0
    ja(fail(MSG_NEGATIVE_SQRT, o.word));
    const Xmm t = target(l.dst, Loc{PLACE_NONE, 0});
    with(l.a, [&](const auto &a) { sqrtsd(t, a); });
    store(l.dst, t);
}

void Emitter::mathematical_call(const FastOp &o, const OpLocs &l) {
    const int32_t op = o.opcode;
    if (op == OP_ABS) {
        const Xmm t = target(l.dst, Loc{PLACE_NONE, 0});
        load(t, l.a);
        andpd(t, pool(POOL_ABS_MASK));
        store(l.dst, t);
        return;
    }
    if (op == OP_SQRT) return square_root(o, l);
    if (op == OP_MAX || op == OP_MIN) {
        // args[1] > args[0] ? args[1] : args[0], as maxsd and minsd choose
        const Xmm t = target(l.dst, l.a);
        load(t, l.b);
        with(l.a, [&](const auto &a) {
            if (op == OP_MAX)
                maxsd(t, a);
            else
                minsd(t, a);
        });
        store(l.dst, t);
        return;
    }
    // The evaluator's own function on the argument list, laid out in the
    // scratch slots.
    load(xmm0, l.a);
    movsd(ptr[rsp], xmm0);
    if (l.b.place != PLACE_NONE) {
        load(xmm0, l.b);
        movsd(ptr[rsp + 8], xmm0);
    }
    mov(edi, op);
    mov(rsi, rsp);
    lea(rdx, ptr[rsp + 16]);
    call_out(reinterpret_cast<const void *>(&mathematical));
    test(rax, rax);
    jnz(stub(STUB_MESSAGE, o.word).label);
    movsd(xmm0, ptr[rsp + 16]);
    store(l.dst, xmm0);
}

void Emitter::binary_call(const FastOp &o, const OpLocs &l) {
    if (o.opcode == OP_AND || o.opcode == OP_OR) return truth(o.opcode, l);
    load(xmm0, l.a);
    load(xmm1, l.b);
    mov(edi, o.opcode);
    lea(rsi, ptr[rsp + 16]);
    call_out(reinterpret_cast<const void *>(&binary));
    test(rax, rax);
    jnz(stub(STUB_MESSAGE, o.word).label);
    movsd(xmm0, ptr[rsp + 16]);
    store(l.dst, xmm0);
}

void Emitter::primitive(const FastOp &o, const OpLocs &l) {
    if (current_program_ != program_) set_current(program_);
    current_program_ = program_;
    mov(dword[globals_ + global_site_], o.call_site);
    if (!*o.handler) {
        jmp(fail(MSG_NOT_IMPLEMENTED, o.word));
        return;
    }
    if (transformation(o, l)) return;
    lea(rdi, ptr[slots_ + slot_offset(o.a)]);
    mov(rsi, reinterpret_cast<uintptr_t>(&body()->strings));
    call_out(reinterpret_cast<const void *>(*o.handler));
    store(l.dst, xmm0);
}

// kvsphere on its resolved arrays: r * r - dx * dx - dy * dy - dz * dz.
void Emitter::sphere(const FastOp &o, const OpLocs &l) {
    if (!site_stored_again(plan_, targets_, item_, plan_.functions.items[function_].end_item))
        mov(dword[globals_ + global_site_], o.call_site);
    if (o.x_count != 3 || o.c_count < 3) {
        movsd(xmm0, pool(POOL_BAD_ARGUMENT));
        store(l.dst, xmm0);
        return;
    }
    const Xmm t = is_reg(l.dst) ? reg(l.dst) : xmm0;
    load(t, l.a);
    with(l.a, [&](const auto &a) { mulsd(t, a); });
    for (int32_t k = 0; k < 3; k++) {
        load(xmm1, l.x[k]);
        with(l.c[k], [&](const auto &c) { subsd(xmm1, c); });
        mulsd(xmm1, xmm1);
        subsd(t, xmm1);
    }
    store(l.dst, t);
}

bool site_stored_again(const Plan &plan, const std::vector<uint8_t> &targets, int32_t n, int32_t end) {
    for (int32_t k = n + 1; k < end && k <= n + 64; k++) {
        if (targets[k]) return false;
        const Item &item = plan.items.items[k];
        if (item.kind == ITEM_COPY_SLOT || item.kind == ITEM_LEFT_OUT) continue;
        if (item.kind != ITEM_OPERATION) return false;
        const FastOp &o = plan.fast->ops[item.op];
        if (o.op == FOP_SPHERE || o.op == FOP_PRIMITIVE) return true;
        const bool quiet = o.op == FOP_MOVE || o.op == FOP_ADD || o.op == FOP_SUB || o.op == FOP_MUL ||
                           o.op == FOP_NEGATE || o.op == FOP_ABS || o.op == FOP_INTERSECT || o.op == FOP_UNION ||
                           o.op == FOP_DIFFERENCE || o.op == FOP_LT || o.op == FOP_GT || o.op == FOP_LE ||
                           o.op == FOP_GE || o.op == FOP_EQ || o.op == FOP_NE || o.op == FOP_NOT || o.op == FOP_MARK ||
                           o.op == FOP_UNMARK || o.op == FOP_COPY;
        if (!quiet) return false;
    }
    return false;
}

// The run of a called body, compiled or on the fast executor; afterwards
// the selected body's current code and frame are its own again.
void Emitter::body_call(const FastOp &o, const OpLocs &l) {
    const int32_t callee = program_index(fast_, o.callee);
    const ProgramPlan &called = plan_.programs[callee];
    if (called.compiled) {
        call(function_labels_[version_][called.function]);
        test(eax, eax);
        jz(stub(STUB_CALL_FAILED, o.word).label);
        if (plan_.functions.items[called.function].writes_current) after_writing_call();
        store(l.dst, xmm0);
        return;
    }
    mov(rdi, reinterpret_cast<uintptr_t>(o.callee));
    lea(rsi, ptr[rsp + 16]);
    mov(rdx, reinterpret_cast<uintptr_t>(code_->errors));
    call_out(reinterpret_cast<const void *>(&run_on_fast_executor));
    test(eax, eax);
    jz(stub(STUB_CALL_FAILED, o.word).label);
    movsd(xmm0, ptr[rsp + 16]);
    store(l.dst, xmm0);
}

// After a call that may have changed current_code and current_frame: the
// selected body's function puts its own back, others do not know them.
void Emitter::after_writing_call() {
    if (function_ == 0) {
        set_current(0);
        current_program_ = 0;
    } else {
        current_program_ = -1;
    }
}

void Emitter::emit_item(int32_t n) {
    item_ = n;
    const Item &item = plan_.items.items[n];
    const Instance &in = plan_.instances.items[item.instance];
    instance_ = item.instance;
    program_ = in.program;
    if (item.kind == ITEM_LEFT_OUT) return;
    if (item.kind == ITEM_COPY_SLOT) {  // a move of the bits
        const OpLocs &l = plan_.locs[n];
        if (is_reg(l.dst)) {
            load(reg(l.dst), l.a);
        } else if (l.dst.place != PLACE_NONE) {
            load(xmm0, l.a);
            store(l.dst, xmm0);
        }
        return;
    }
    if (item.kind == ITEM_CALL_END) {
        if (in.writes_current) after_writing_call();
        return;
    }
    const FastOp &o = fast_->ops[item.op];
    const OpLocs &l = plan_.locs[n];
    switch (static_cast<FastOpcode>(o.op)) {
        case FOP_JUMP: jmp(item_labels_[version_][item_of(&plan_, instance_, op_index(fast_, o.target))]); break;
        case FOP_BRANCH:
        case FOP_BRANCH_LT:
        case FOP_BRANCH_GT:
        case FOP_BRANCH_LE:
        case FOP_BRANCH_GE:
        case FOP_BRANCH_EQ:
        case FOP_BRANCH_NE:
            branch(o, l, item_labels_[version_][item_of(&plan_, instance_, op_index(fast_, o.target))]);
            if (o.loop) spend_work(1, o.word);
            break;
        case FOP_RETURN:
            if (in.parent < 0) {
                load(xmm0, l.a);
                mov(eax, 1);
                leave();
            } else {
                // The value of the call this body replaces, then on after it.
                if (is_reg(l.dst)) {
                    load(reg(l.dst), l.a);
                } else if (l.dst.place != PLACE_NONE) {
                    load(xmm0, l.a);
                    store(l.dst, xmm0);
                }
                if (n + 1 != in.call_end) jmp(item_labels_[version_][in.call_end]);
            }
            break;
        case FOP_FAIL: jmp(fail(o.message, o.word)); break;
        case FOP_MOVE:
            if (l.dst.place == PLACE_NONE) break;
            if (is_reg(l.dst)) {
                load(reg(l.dst), l.a);
            } else {
                load(xmm0, l.a);
                store(l.dst, xmm0);
            }
            break;
        case FOP_COPY: copy(o); break;
        case FOP_MARK: set_flags(o, 0); break;
        case FOP_UNMARK: set_flags(o, 1); break;
        case FOP_CHECK:
            cmp(dword[flags_ + flag_offset(o.flags)], 0);
            jne(fail(o.message, o.word));
            break;
        case FOP_CHECK_RANGE: check_range(o); break;
        case FOP_ELEMENT:
        case FOP_INDEX: element(o, l); break;
        case FOP_STORE_ELEMENT: store_element(o, l); break;
        case FOP_ADD:
        case FOP_SUB:
        case FOP_MUL: arithmetic(o.op, l); break;
        case FOP_DIV:
            load(xmm1, l.b);
            andpd(xmm1, pool(POOL_ABS_MASK));
            comisd(xmm15, xmm1);  // |b| < EPS
            ja(fail(MSG_DIVISION_BY_ZERO, o.word));
            arithmetic(o.op, l);
            break;
        case FOP_NEGATE: {
            const Xmm t = target(l.dst, Loc{PLACE_NONE, 0});
            load(t, l.a);
            xorpd(t, pool(POOL_SIGN_MASK));
            store(l.dst, t);
            break;
        }
        case FOP_POW_INT: integer_power(o, l); break;
        case FOP_SQUARE: square(o, l); break;
        case FOP_INTERSECT:
        case FOP_UNION:
        case FOP_DIFFERENCE: set_operation(o, l); break;
        case FOP_LT:
        case FOP_GT:
        case FOP_LE:
        case FOP_GE:
        case FOP_EQ:
        case FOP_NE: relation(o.op, l); break;
        case FOP_NOT: truth(OP_NOT, l); break;
        case FOP_SQRT: square_root(o, l); break;
        case FOP_ABS: {
            const Xmm t = target(l.dst, Loc{PLACE_NONE, 0});
            load(t, l.a);
            andpd(t, pool(POOL_ABS_MASK));
            store(l.dst, t);
            break;
        }
        case FOP_BINARY: binary_call(o, l); break;
        case FOP_MATH: mathematical_call(o, l); break;
        case FOP_PRIMITIVE: primitive(o, l); break;
        case FOP_SPHERE: sphere(o, l); break;
        case FOP_CALL: body_call(o, l); break;
        case FOP_NONE:
        case FAST_OPCODE_COUNT: break;
    }
}

}  // namespace jit

#endif
