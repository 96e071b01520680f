// The space transformations inline in the machine code (jit_x86.h): the
// handlers' operations in their order (primitives/transformations.cpp) on
// the point's frame slots, the sine and cosine of a turn by one sincos.
// Where a moved coordinate comes out not a number, the handler is called
// instead, on the point as it was: which NaN a sum or product of two of
// them gives is the order of the operands, which the handler's compiler
// chooses. A call whose point has fewer than three elements, or whose
// elements the code does not find where the handler does, is the handler's.
#include "engine/jit/jit_code.h"

#if defined(KORVATEL_JIT) && defined(__x86_64__)

#include <cmath>

#include "engine/jit/jit_x86.h"
#include "primitives/builtins.h"

namespace jit {

// The frame offsets of the first three elements of the array at args[k],
// where the code finds them as the handler does.
bool Emitter::transformed_array(const FastOp &o, int32_t k, int32_t *out) {
    double *elements = nullptr;
    int32_t count = 0;
    int64_t at = 0;
    if (!array_ref_at(&body()->code, fast_->programs[program_].frame, static_cast<int32_t>(o.a[k]), &elements,
                      &count) ||
        count < 3 || here(elements) != elements || !within(elements, 3, plan_.frame, plan_.frame_slots, &at))
        return false;
    for (int32_t e = 0; e < 3; e++) out[e] = frame_offset(elements + e);
    return true;
}

// A transformation's handler written out, the handler itself called where
// a moved coordinate is not a number; false where it is none or its arrays
// are not found in place. No value lives in a register across a primitive,
// so every register but xmm15 is free here.
bool Emitter::transformation(const FastOp &o, const OpLocs &l) {
    const Transformation t = transformation_of(static_cast<int32_t>(o.handler - BuiltinHandlers));
    int32_t p[3], c[3];
    if (t.kind == NOT_A_TRANSFORMATION || o.arg_count != t.arguments || !transformed_array(o, t.arguments - 1, p) ||
        (t.kind == STRETCH && !transformed_array(o, 3, c)))
        return false;
    const int32_t list = slot_offset(o.a);
    const auto arg = [&](int32_t k) { return ptr[slots_ + list + 8 * k]; };
    const auto at = [&](int32_t offset) { return ptr[frame_ + offset]; };
    Label handler, done;
    // The moved coordinates, each into its register, then checked.
    int32_t moved[3];
    int32_t count = 0;
    switch (t.kind) {
        case SHIFT:  // p[i] - args[2 - i]
        case SCALE:  // p[i] / args[2 - i]
            for (int32_t i = 0; i < 3; i++) {
                const Xmm x(2 + i);
                movsd(x, at(p[i]));
                if (t.kind == SHIFT)
                    subsd(x, arg(2 - i));
                else
                    divsd(x, arg(2 - i));
                moved[count++] = i;
            }
            break;
        case STRETCH:  // c[i] + (p[i] - c[i]) / args[2 - i]
            for (int32_t i = 0; i < 3; i++) {
                const Xmm x(2 + i);
                movsd(xmm0, at(p[i]));
                movsd(x, at(c[i]));
                subsd(xmm0, x);
                divsd(xmm0, arg(2 - i));
                addsd(x, xmm0);
                moved[count++] = i;
            }
            break;
        case ROTATE:
        case TWIST: {
            if (t.kind == ROTATE) {
                movsd(xmm0, arg(0));
            } else {  // t = (p[axis] - w1) / (w2 - w1), by (1 - t) angle1 + t angle2
                movsd(xmm0, at(p[t.axis]));
                subsd(xmm0, arg(3));
                movsd(xmm1, arg(2));
                subsd(xmm1, arg(3));
                divsd(xmm0, xmm1);
                movsd(xmm1, pool(POOL_ONE));
                subsd(xmm1, xmm0);
                mulsd(xmm1, arg(1));
                mulsd(xmm0, arg(0));
                addsd(xmm1, xmm0);
                movapd(xmm0, xmm1);
            }
            // The sine and the cosine into 16 bytes of stack of their own
            // (rsp stays a multiple of 16), then xmm6 and xmm7.
            sub(rsp, 16);
            mov(rdi, rsp);
            lea(rsi, ptr[rsp + 8]);
            call_out(reinterpret_cast<const void *>(&::sincos));
            movsd(xmm6, ptr[rsp]);
            movsd(xmm7, ptr[rsp + 8]);
            add(rsp, 16);
            // u and v across the axis become u c + v s and v c - u s (about
            // y: u c - v s and u s + v c).
            const int32_t u = t.axis == 0 ? 1 : 0, v = t.axis == 2 ? 1 : 2;
            movsd(xmm0, at(p[u]));
            movsd(xmm1, at(p[v]));
            movapd(xmm2, xmm0);
            mulsd(xmm2, xmm7);
            movapd(xmm4, xmm1);
            mulsd(xmm4, xmm6);
            if (t.axis == 1)
                subsd(xmm2, xmm4);
            else
                addsd(xmm2, xmm4);
            if (t.axis == 1) {
                movapd(xmm3, xmm0);
                mulsd(xmm3, xmm6);
                mulsd(xmm1, xmm7);
                addsd(xmm3, xmm1);
            } else {
                movapd(xmm3, xmm1);
                mulsd(xmm3, xmm7);
                mulsd(xmm0, xmm6);
                subsd(xmm3, xmm0);
            }
            moved[count++] = u;
            moved[count++] = v;
            break;
        }
        case TAPER: {
            // The scale: s1 below w1, s2 above w2, (1 - t) s1 + t s2
            // between; 1 where it is near zero or not a number.
            Label between, scaled, one;
            movsd(xmm0, at(p[t.axis]));
            movsd(xmm1, arg(3));
            ucomisd(xmm1, xmm0);  // w < w1
            jbe(between);
            movsd(xmm14, arg(1));
            jmp(scaled);
            L(between);
            ucomisd(xmm0, arg(2));  // w > w2
            movsd(xmm14, arg(0));
            ja(scaled);
            subsd(xmm0, xmm1);
            movsd(xmm14, arg(2));
            subsd(xmm14, xmm1);
            divsd(xmm0, xmm14);
            movsd(xmm14, pool(POOL_ONE));
            subsd(xmm14, xmm0);
            mulsd(xmm14, arg(1));
            mulsd(xmm0, arg(0));
            addsd(xmm14, xmm0);
            L(scaled);
            movapd(xmm0, xmm14);
            andpd(xmm0, pool(POOL_ABS_MASK));
            ucomisd(xmm0, pool(POOL_EPS));  // below EPS, or not a number
            jae(one, T_NEAR);
            movsd(xmm14, pool(POOL_ONE));
            L(one);
            for (int32_t i = 1; i <= 2; i++) {
                const int32_t k = (t.axis + i) % 3;
                const Xmm x(2 + k);
                movsd(x, at(p[k]));
                divsd(x, xmm14);
                moved[count++] = k;
            }
            break;
        }
        case NOT_A_TRANSFORMATION: break;
    }
    const auto moved_register = [&](int32_t n) {
        // The rotations keep their two coordinates in xmm2 and xmm3.
        return t.kind == ROTATE || t.kind == TWIST ? Xmm(2 + n) : Xmm(2 + moved[n]);
    };
    for (int32_t n = 0; n < count; n++) {
        ucomisd(moved_register(n), moved_register(n));
        jp(handler);
    }
    for (int32_t n = 0; n < count; n++) movsd(at(p[moved[n]]), moved_register(n));
    movsd(xmm0, pool(POOL_ONE));
    jmp(done);
    L(handler);
    lea(rdi, ptr[slots_ + list]);
    mov(rsi, reinterpret_cast<uintptr_t>(&body()->strings));
    call_out(reinterpret_cast<const void *>(*o.handler));
    L(done);
    store(l.dst, xmm0);
    return true;
}

}  // namespace jit

#endif
