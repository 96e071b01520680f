// The operations of the lane code's emitter (jit_x86_lanes.h): each item on
// whole vectors as the scalar code computes it on one value (jit_x86_ops.cpp),
// with the lanes where the scalar code would fail given up, and the
// library functions and handlers called once per active lane.
#include "engine/jit/jit_code.h"

#if defined(KORVATEL_JIT) && defined(__x86_64__)

#include <vector>

#include "engine/code/arithmetic.h"
#include "engine/code/calling.h"
#include "engine/jit/jit_x86_lanes.h"
#include "primitives/builtins.h"

namespace jit {

namespace {
constexpr int32_t LT = 0x11, NLT = 0x15, GE = 0x1D;

const Reg64 LANE = Xbyak::util::rcx;
}  // namespace

// After a per-lane loop that left each lane's value in LANE_RESULT and
// marked in LANE_SCRATCH the lanes that failed: those are given up, and
// dst takes the values.
void LaneEmitter::lane_results(const Loc &dst) {
    give_up_where(eax);
    vmovupd(v(1), ptr[rbx + LANE_RESULT]);
    put(dst, v(1));
}

// Gives up the active lanes that the comparison just made (k2 or `mask`)
// holds.
void LaneEmitter::give_up_where_compared(const Xmm &mask) {
    Label &cold = label(), &back = label();
    if (avx512()) {
        kortestw(k2, k2);
    } else {
        vmovmskpd(eax, mask);
        test(dword[rbx + LANE_ACTIVE], eax);
    }
    jnz(cold);
    L(back);
    cold_.push_back([this, &cold, &back, mask]() {
        L(cold);
        mask_bits(eax, mask, true);
        give_up(eax);
        jmp(back);
    });
}

Xmm LaneEmitter::result(const Loc &dst, const Xmm &scratch) const {
    return !masked() && is_reg(dst) ? reg(dst) : scratch;
}

void LaneEmitter::arithmetic(int32_t op, const OpLocs &l) {
    const Xmm a = in_register(l.a, v(0));
    const Xmm r = result(l.dst, v(14));
    with(l.b, v(1), [&](const Xbyak::Operand &b) {
        if (op == FOP_ADD)
            vaddpd(r, a, b);
        else if (op == FOP_SUB)
            vsubpd(r, a, b);
        else if (op == FOP_MUL)
            vmulpd(r, a, b);
        else
            vdivpd(r, a, b);
    });
    put(l.dst, r);
}

// Lanes whose divisor counts as zero fail.
void LaneEmitter::divide(const FastOp &, const OpLocs &l) {
    const Xmm b = in_register(l.b, v(1));
    vandpd(v(0), b, lane_pool(LP_ABS));
    if (avx512())
        vcmppd(k2 | k1, v(0), lane_pool(LP_EPS), LT);
    else
        vcmppd(v(0), v(0), lane_pool(LP_EPS), LT);
    give_up_where_compared(v(0));
    arithmetic(FOP_DIV, l);
}

void LaneEmitter::relation(int32_t op, const OpLocs &l) {
    const Xmm a = in_register(l.a, v(0));
    const Xmm r = result(l.dst, v(14));
    if (op == FOP_EQ || op == FOP_NE) {  // |a - b| < EPS, |a - b| >= EPS
        with(l.b, v(1), [&](const Xbyak::Operand &b) { vsubpd(v(0), a, b); });
        vandpd(v(0), v(0), lane_pool(LP_ABS));
        compare(op == FOP_EQ ? LT : GE, v(0), lane_pool(LP_EPS), r);
    } else {
        const int32_t predicate = op == FOP_LT ? LT : op == FOP_GT ? 0x1E : op == FOP_LE ? 0x12 : GE;
        with(l.b, v(1), [&](const Xbyak::Operand &b) { compare(predicate, a, b, r); });
    }
    if (avx512())
        vmovupd(r | k2 | T_z, lane_pool(LP_ONE));
    else
        vandpd(r, r, lane_pool(LP_ONE));
    put(l.dst, r);
}

// "not": |v| < EPS; "and", "or" of |v| >= EPS: 1.0 or 0.0.
void LaneEmitter::truth(int32_t op, const OpLocs &l) {
    const Xmm r = result(l.dst, v(14));
    vandpd(v(0), in_register(l.a, v(0)), lane_pool(LP_ABS));
    if (op == OP_NOT) {
        compare(LT, v(0), lane_pool(LP_EPS), v(0));
    } else {
        compare(GE, v(0), lane_pool(LP_EPS), v(0));
        if (avx512()) kmovw(k3, k2);
        vandpd(v(1), in_register(l.b, v(1)), lane_pool(LP_ABS));
        compare(GE, v(1), lane_pool(LP_EPS), v(1));
        if (avx512() && op == OP_AND)
            kandw(k2, k2, k3);
        else if (avx512())
            korw(k2, k2, k3);
        else if (op == OP_AND)
            vandpd(v(0), v(0), v(1));
        else
            vorpd(v(0), v(0), v(1));
    }
    if (avx512())
        vmovupd(r | k2 | T_z, lane_pool(LP_ONE));
    else
        vandpd(r, v(0), lane_pool(LP_ONE));
    put(l.dst, r);
}

// The R-functions as the scalar code writes them (jit_x86_ops.cpp).
void LaneEmitter::set_operation(const FastOp &o, const OpLocs &l) {
    const bool difference = o.op == FOP_DIFFERENCE;
    const Xmm a = in_register(l.a, v(14));
    const Xmm b = in_register(l.b, v(15));
    vmulpd(v(0), a, a);
    vmulpd(v(1), b, b);
    vaddpd(v(0), v(0), v(1));
    vmulpd(v(1), a, lane_pool(LP_TWO_ALPHA));
    vmulpd(v(1), v(1), b);
    if (difference)
        vaddpd(v(0), v(0), v(1));
    else
        vsubpd(v(0), v(0), v(1));
    vandpd(v(0), v(0), lane_pool(LP_ABS));
    vsqrtpd(v(0), v(0));
    if (difference)
        vsubpd(v(1), a, b);
    else
        vaddpd(v(1), a, b);
    if (o.op == FOP_UNION)
        vaddpd(v(1), v(1), v(0));
    else
        vsubpd(v(1), v(1), v(0));
    static_assert(1 + ALPHA == 1.0, "the division by 1 + ALPHA is left out");
    put(l.dst, v(1));
}

// Negation and absolute value: the sign bit flipped or cleared.
void LaneEmitter::sign_bits(const OpLocs &l, int32_t mask, bool negate) {
    const Xmm r = result(l.dst, v(14));
    load(r, l.a);
    if (negate)
        vxorpd(r, r, lane_pool(mask));
    else
        vandpd(r, r, lane_pool(mask));
    put(l.dst, r);
}

// a * a, 0 for a base that counts as zero; the lanes that multiply spend
// the two units of work the scalar code spends.
void LaneEmitter::square(const FastOp &, const OpLocs &l) {
    const Xmm a = in_register(l.a, v(14));
    vandpd(v(0), a, lane_pool(LP_ABS));
    compare(NLT, v(0), lane_pool(LP_EPS), v(0));
    spend_work(2, [this]() { mask_bits(edx, v(0), true); });
    const Xmm r = result(l.dst, v(1));
    if (avx512()) {
        vmulpd(r | k2 | T_z, a, a);
    } else {
        vmulpd(v(1), a, a);
        vandpd(r, v(1), v(0));
    }
    put(l.dst, r);
}

void LaneEmitter::integer_power(const FastOp &o, const OpLocs &l) {
    const Xmm a = in_register(l.a, v(14));
    vandpd(v(0), a, lane_pool(LP_ABS));
    if (!o.exponent_above_eps) {  // a base that counts as zero fails
        compare(LT, v(0), lane_pool(LP_EPS), v(15));
        give_up_where_compared(v(15));
    }
    compare(NLT, v(0), lane_pool(LP_EPS), v(0));
    spend_work(o.exponent, [this]() { mask_bits(edx, v(0), true); });
    vmovupd(v(1), lane_pool(LP_ONE));
    if (o.exponent <= UNROLLED) {
        for (int32_t i = 0; i < o.exponent; i++) vmulpd(v(1), v(1), a);
    } else {
        Label next;
        mov(ecx, o.exponent);
        L(next);
        vmulpd(v(1), v(1), a);
        dec(ecx);
        jnz(next);
    }
    if (o.power_sign < 0) {
        vmovupd(v(15), lane_pool(LP_ONE));
        vdivpd(v(1), v(15), v(1));
    }
    if (avx512())
        vmovapd(v(1) | k2 | T_z, v(1));
    else
        vandpd(v(1), v(1), v(0));
    put(l.dst, v(1));
}

// Lanes below 0 fail (not NaN, whose root is NaN).
void LaneEmitter::square_root(const OpLocs &l) {
    const Xmm a = in_register(l.a, v(14));
    vxorpd(v(0), v(0), v(0));
    if (avx512())
        vcmppd(k2 | k1, a, v(0), LT);
    else
        vcmppd(v(0), a, v(0), LT);
    give_up_where_compared(v(0));
    const Xmm r = result(l.dst, v(1));
    vsqrtpd(r, a);
    put(l.dst, r);
}

// args[1] > args[0] ? args[1] : args[0], as maxsd (and minsd) choose.
void LaneEmitter::extreme(int32_t op, const OpLocs &l) {
    load(v(1), l.b);
    with(l.a, v(0), [&](const Xbyak::Operand &a) {
        if (op == OP_MAX)
            vmaxpd(v(1), v(1), a);
        else
            vminpd(v(1), v(1), a);
    });
    put(l.dst, v(1));
}

void LaneEmitter::move(const OpLocs &l) {
    if (l.dst.place == PLACE_NONE) return;
    if (!masked() && is_reg(l.dst)) return load(reg(l.dst), l.a);
    put(l.dst, in_register(l.a, v(1)));
}

void LaneEmitter::copy(const FastOp &o) {
    const Body *b = fast_->programs[program_].body;
    int64_t i = 0;
    const bool constants = within(o.a, o.count, b->constants.items, b->constants.count, &i);
    const double *from = constants ? o.a : here(o.a);
    const int32_t to = frame_slot(here(o.dst));
    for (int32_t k = 0; k < o.count; k++) {
        if (constants) {
            mov(rax, reinterpret_cast<uintptr_t>(from + k));
            broadcast(v(1), ptr[rax]);
        } else if (within(from + k, 1, plan_.frame, plan_.frame_slots, &i)) {
            load(v(1), Loc{PLACE_FRAME, static_cast<int32_t>(8 * i)});
        } else {
            load(v(1), Loc{PLACE_SLOT, static_cast<int32_t>(8 * (from + k - fast_->slots))});
        }
        put_vector(layout_.frame[to + k], v(1));
    }
}

// Each lane's flags are bits of one word per flag: set (unassigned) or
// cleared on the active lanes.
void LaneEmitter::flags(const FastOp &o, bool set) {
    const int32_t first = static_cast<int32_t>(o.flags - plan_.flags);
    if (masked()) mov(eax, dword[rbx + LANE_ACTIVE]);
    if (masked() && !set) not_(eax);
    for (int32_t k = 0; k < o.count; k++) {
        const Address at = dword[rbx + layout_.flags[first + k]];
        if (!masked())
            mov(at, set ? 0xFF : 0);
        else if (set)
            or_(at, eax);
        else
            and_(at, eax);
    }
}

// The lanes where a flag checked is set fail.
void LaneEmitter::check(const FastOp &o) {
    const int32_t first = static_cast<int32_t>(o.flags - plan_.flags);
    const int32_t count = o.op == FOP_CHECK ? 1 : o.count;
    if (count <= 0) return;
    Label &cold = label(), &back = label();
    mov(eax, dword[rbx + layout_.flags[first]]);
    for (int32_t k = 1; k < count; k++) or_(eax, dword[rbx + layout_.flags[first + k]]);
    and_(eax, dword[rbx + LANE_ACTIVE]);
    jnz(cold);
    L(back);
    cold_.push_back([this, &cold, &back]() {
        L(cold);
        give_up(eax);
        jmp(back);
    });
}

// An element by a computed index, lane by lane: the index rounded as the
// scalar code rounds it; out of range, or unassigned, the lane fails.
void LaneEmitter::element(const FastOp &o, const OpLocs &l) {
    spill(l.a, LANE_TEMP_A);
    const int32_t base = frame_slot(here(o.base));
    const int32_t vector = o.op == FOP_ELEMENT ? layout_.frame[base] : -1;
    const int32_t flag = o.op == FOP_ELEMENT && o.flags ? layout_.flags[o.flags - plan_.flags] : -1;
    each_lane(false, [&]() {
        Label rounded, bad, next;
        const Address value = lane_value(l.a, LANE, LANE_TEMP_A);
        vroundsd(xmm0, xmm0, value, 0x0A);  // toward plus infinity
        vsubsd(xmm1, xmm0, value);
        vcomisd(xmm1, lane_pool(LP_HALF));
        jbe(rounded);
        vsubsd(xmm0, xmm0, lane_pool(LP_ONE));
        L(rounded);
        vcomisd(xmm0, lane_pool(LP_ONE));
        jb(bad);  // below 1, or not a number
        vcvttsd2si(eax, xmm0);
        cmp(eax, o.count);
        ja(bad);
        if (o.op == FOP_ELEMENT) {
            if (flag >= 0) {
                bt(dword[rbx + rax * 4 + (flag - 4)], ecx);
                jc(bad);
            }
            if (vector >= 0) {
                lea(rax, ptr[rcx + rax * width_]);
                vmovsd(xmm0, ptr[rbx + rax * 8 + (vector - 8 * width_)]);
            } else {
                vmovsd(xmm0, ptr[r12 + rax * 8 + (8 * base - 8)]);
            }
        }
        vmovsd(ptr[rbx + rcx * 8 + LANE_RESULT], xmm0);
        jmp(next);
        L(bad);
        bts(dword[rbx + LANE_SCRATCH], ecx);
        L(next);
    });
    lane_results(l.dst);
}

void LaneEmitter::store_element(const FastOp &o, const OpLocs &l) {
    spill(l.a, LANE_TEMP_A);
    spill(l.b, LANE_TEMP_B);
    const int32_t vector = layout_.frame[frame_slot(here(o.base))];
    const int32_t flag = o.flags ? layout_.flags[o.flags - plan_.flags] : -1;
    each_lane(false, [&]() {
        vcvttsd2si(eax, lane_value(l.b, LANE, LANE_TEMP_B));
        if (flag >= 0) btr(dword[rbx + rax * 4 + (flag - 4)], ecx);
        vmovsd(xmm0, lane_value(l.a, LANE, LANE_TEMP_A));
        lea(rax, ptr[rcx + rax * width_]);
        vmovsd(ptr[rbx + rax * 8 + (vector - 8 * width_)], xmm0);
    });
}

// kvsphere on its resolved arrays: r * r - dx * dx - dy * dy - dz * dz.
void LaneEmitter::sphere(const FastOp &o, const OpLocs &l) {
    store_site(o.call_site);
    if (o.x_count != 3 || o.c_count < 3) {
        vmovupd(v(1), lane_pool(LP_BAD_ARGUMENT));
        put(l.dst, v(1));
        return;
    }
    load(v(1), l.a);
    with(l.a, v(0), [&](const Xbyak::Operand &a) { vmulpd(v(1), v(1), a); });
    for (int32_t k = 0; k < 3; k++) {
        const Xmm x = in_register(l.x[k], v(0));
        with(l.c[k], v(14), [&](const Xbyak::Operand &c) { vsubpd(v(0), x, c); });
        vmulpd(v(0), v(0), v(0));
        vsubpd(v(1), v(1), v(0));
    }
    put(l.dst, v(1));
}

// After a call out for lane ecx that returned 0 in rax with its value at
// [rsp + 16]: the lane's result, or where rax is not 0 the lane marked
// failed.
void LaneEmitter::call_result() {
    Label failed, next;
    test(rax, rax);
    jnz(failed);
    vmovsd(xmm0, ptr[rsp + 16]);
    vmovsd(ptr[rbx + rcx * 8 + LANE_RESULT], xmm0);
    jmp(next);
    L(failed);
    bts(dword[rbx + LANE_SCRATCH], ecx);
    L(next);
}

// A function of mathematical(), per lane on its argument list; a lane
// whose call fails is given up.
void LaneEmitter::mathematical_call(const FastOp &o, const OpLocs &l) {
    spill(l.a, LANE_TEMP_A);
    spill(l.b, LANE_TEMP_B);
    each_lane(true, [&]() {
        vmovsd(xmm0, lane_value(l.a, LANE, LANE_TEMP_A));
        vmovsd(ptr[rsp], xmm0);
        if (l.b.place != PLACE_NONE) {
            vmovsd(xmm0, lane_value(l.b, LANE, LANE_TEMP_B));
            vmovsd(ptr[rsp + 8], xmm0);
        }
        mov(edi, o.opcode);
        mov(rsi, rsp);
        lea(rdx, ptr[rsp + 16]);
        call_out(reinterpret_cast<const void *>(&mathematical));
        bsf(ecx, ebp);
        call_result();
    });
    reload_active();
    lane_results(l.dst);
}

// An operator through binary() per lane: the power, which spends work.
// Where the budget is limited, each lane's call gets what its lane may
// still spend and what it spends is counted to the lane; the budget itself
// is the driver's to settle.
void LaneEmitter::binary_call(const FastOp &o, const OpLocs &l) {
    spill(l.a, LANE_TEMP_A);
    spill(l.b, LANE_TEMP_B);
    mov(rax, qword[r15]);
    mov(qword[rbx + LANE_TEMP_C], rax);
    each_lane(true, [&]() {
        Label unlimited, counted;
        cmp(qword[rbx + LANE_TEMP_C], 0);
        jl(unlimited);
        mov(rax, qword[rbx + LANE_CAP]);
        sub(rax, qword[rbx + rcx * 8 + LANE_WORK]);
        mov(qword[r15], rax);
        L(unlimited);
        vmovsd(xmm0, lane_value(l.a, LANE, LANE_TEMP_A));
        vmovsd(xmm1, lane_value(l.b, LANE, LANE_TEMP_B));
        mov(edi, o.opcode);
        lea(rsi, ptr[rsp + 16]);
        call_out(reinterpret_cast<const void *>(&binary));
        bsf(ecx, ebp);
        cmp(qword[rbx + LANE_TEMP_C], 0);
        jl(counted);
        mov(rdx, qword[rbx + LANE_CAP]);
        sub(rdx, qword[r15]);
        mov(qword[rbx + rcx * 8 + LANE_WORK], rdx);  // the cap less what is left
        L(counted);
        call_result();
    });
    mov(rax, qword[rbx + LANE_TEMP_C]);
    mov(qword[r15], rax);
    reload_active();
    lane_results(l.dst);
}

// A primitive's handler, once per active lane, on that lane's values: its
// arguments and the slots of its arrays that have copies per lane are put
// where the handler finds them (the frame, the private slots), and the
// arrays it writes are taken back into the lane's copies.
void LaneEmitter::primitive(const FastOp &o, const OpLocs &l) {
    const PrimitiveHandler handler = *o.handler;
    if (!handler) {
        jmp(drain_);
        return;
    }
    if (transformation(o, l)) return;
    const FastProgram &program = fast_->programs[program_];
    const BuiltinEntry &entry = BuiltinTable[o.handler - BuiltinHandlers];
    const int32_t list = static_cast<int32_t>(o.a - fast_->slots);
    std::vector<std::pair<int32_t, int32_t>> in, back, arguments;  // (frame or slot offset, vector)
    for (int32_t k = 0; k < o.arg_count; k++) {
        const int32_t j = o.arg_count - 1 - k;
        if (layout_.slots[list + k] >= 0) arguments.push_back({8 * (list + k), layout_.slots[list + k]});
        if (entry.arg_kinds[j] != ARG_ARRAY) continue;
        double *elements = nullptr;
        int32_t count = 0;
        if (!array_ref_at(&program.body->code, program.frame, static_cast<int32_t>(o.a[k]), &elements, &count))
            continue;
        for (int32_t e = 0; e < count; e++) {
            const int32_t slot = frame_slot(elements + e);
            if (slot < 0 || slot >= plan_.frame_slots || layout_.frame[slot] < 0) continue;
            in.push_back({8 * slot, layout_.frame[slot]});
            if (writes_argument(entry, j)) back.push_back({8 * slot, layout_.frame[slot]});
        }
    }
    set_current(program_);
    each_lane(true, [&]() {
        for (const auto &[at, vector] : in) {
            mov(rax, qword[rbx + rcx * 8 + vector]);
            mov(qword[r12 + at], rax);
        }
        for (const auto &[at, vector] : arguments) {
            mov(rax, qword[rbx + rcx * 8 + vector]);
            mov(qword[r13 + at], rax);
        }
        mov(dword[r15 + global_site_], o.call_site);
        lea(rdi, ptr[r13 + 8 * list]);
        mov(rsi, reinterpret_cast<uintptr_t>(&program.body->strings));
        call_out(reinterpret_cast<const void *>(handler));
        bsf(ecx, ebp);
        vmovsd(ptr[rbx + rcx * 8 + LANE_RESULT], xmm0);
        for (const auto &[at, vector] : back) {
            mov(rax, qword[r12 + at]);
            mov(qword[rbx + rcx * 8 + vector], rax);
        }
    });
    reload_active();
    mov(rax, static_cast<uint64_t>(static_cast<int64_t>(o.call_site)));
    mov(qword[rbx + LANE_TEMP_C], rax);
    vpbroadcastq(v(1), qword[rbx + LANE_TEMP_C]);
    put_vector(LANE_SITES, v(1));
    vmovupd(v(1), ptr[rbx + LANE_RESULT]);
    put(l.dst, v(1));
}

}  // namespace jit

#endif
