// The space transformations inline in the lane code (jit_x86_lanes.h): the
// point's lane copies moved on whole vectors with the handlers' operations
// in their order (primitives/transformations.cpp), the sine and cosine of a
// turn called per lane. A lane whose moved coordinate is not a number is
// given up: which NaN comes out of a sum or product of two of them is the
// order of the operands, which the handler's compiler chooses, and the
// scalar code then calls the handler. A call whose point has fewer than
// three elements or no lane copies goes to the handler per lane.
#include "engine/jit/jit_code.h"

#if defined(KORVATEL_JIT) && defined(__x86_64__)

#include <cmath>

#include "engine/code/calling.h"
#include "engine/jit/jit_x86_lanes.h"
#include "primitives/builtins.h"

namespace jit {

namespace {

constexpr int32_t LT = 0x11, GT = 0x1E, NGE = 0x19, UNORDERED = 0x03;

// The lane memory's scratch vectors of a turn: its angle, sine and cosine.
constexpr int32_t ANGLE = LANE_TEMP_A, SINE = LANE_TEMP_B, COSINE = LANE_RESULT;

}  // namespace

// The frame slots of the first three elements of the array the handler
// finds at args[k]; with lane_copies, only where each has a lane copy.
bool LaneEmitter::array_vectors(const FastOp &o, int32_t k, bool lane_copies, int32_t *out) {
    const FastProgram &program = fast_->programs[program_];
    double *elements = nullptr;
    int32_t count = 0;
    if (!array_ref_at(&program.body->code, program.frame, static_cast<int32_t>(o.a[k]), &elements, &count) || count < 3)
        return false;
    for (int32_t e = 0; e < 3; e++) {
        out[e] = frame_slot(elements + e);
        if (out[e] < 0 || out[e] >= plan_.frame_slots || (lane_copies && layout_.frame[out[e]] < 0)) return false;
    }
    return true;
}

// args[k] of the handler's list on every lane.
void LaneEmitter::argument(const Xmm &x, int32_t list, int32_t k) {
    if (layout_.slots[list + k] >= 0)
        vmovupd(x, ptr[rbx + layout_.slots[list + k]]);
    else
        broadcast(x, ptr[r13 + 8 * (list + k)]);
}

// Frame slot `at` on every lane.
void LaneEmitter::load_slot(const Xmm &x, int32_t at) {
    if (layout_.frame[at] >= 0)
        vmovupd(x, ptr[rbx + layout_.frame[at]]);
    else
        broadcast(x, ptr[r12 + 8 * at]);
}

// Stores a moved coordinate into its lane copies, giving up the lanes where
// it is not a number.
void LaneEmitter::moved(int32_t at, const Xmm &value, const Xmm &scratch) {
    compare(UNORDERED, value, value, scratch);
    give_up_where_compared(scratch);
    put_vector(layout_.frame[at], value);
}

// The point p (frame slots) turned about `axis` by the angle in ANGLE: u
// and v, the coordinates across the axis, become u c + v s and v c - u s
// (about y: u c - v s and u s + v c), c and s the angle's cosine and sine.
void LaneEmitter::rotate(const int32_t *p, int32_t axis) {
    each_lane(true, [&]() {
        vmovsd(xmm0, ptr[rbx + rcx * 8 + ANGLE]);
        lea(rdi, ptr[rbx + rcx * 8 + SINE]);
        lea(rsi, ptr[rbx + rcx * 8 + COSINE]);
        call_out(reinterpret_cast<const void *>(&::sincos));
    });
    reload_active();
    const int32_t u = p[axis == 0 ? 1 : 0], w = p[axis == 2 ? 1 : 2];
    load_slot(v(0), u);
    load_slot(v(1), w);
    vmulpd(v(14), v(0), ptr[rbx + COSINE]);
    vmulpd(v(15), v(1), ptr[rbx + SINE]);
    if (axis == 1)
        vsubpd(v(14), v(14), v(15));
    else
        vaddpd(v(14), v(14), v(15));
    if (axis == 1) {
        vmulpd(v(15), v(0), ptr[rbx + SINE]);
        vmulpd(v(1), v(1), ptr[rbx + COSINE]);
        vaddpd(v(15), v(15), v(1));
    } else {
        vmulpd(v(15), v(1), ptr[rbx + COSINE]);
        vmulpd(v(0), v(0), ptr[rbx + SINE]);
        vsubpd(v(15), v(15), v(0));
    }
    moved(u, v(14), v(0));
    moved(w, v(15), v(0));
}

// A transformation's handler computed on whole vectors; false where it is
// none or its arrays cannot be moved in place.
bool LaneEmitter::transformation(const FastOp &o, const OpLocs &l) {
    const Transformation t = transformation_of(static_cast<int32_t>(o.handler - BuiltinHandlers));
    int32_t p[3], c[3];
    if (t.kind == NOT_A_TRANSFORMATION || o.arg_count != t.arguments || !array_vectors(o, t.arguments - 1, true, p) ||
        (t.kind == STRETCH && !array_vectors(o, 3, false, c)))
        return false;
    const int32_t list = static_cast<int32_t>(o.a - fast_->slots);
    store_site(o.call_site);
    switch (t.kind) {
        case SHIFT:  // p[i] - args[2 - i]
        case SCALE:  // p[i] / args[2 - i]
            for (int32_t i = 0; i < 3; i++) {
                load_slot(v(0), p[i]);
                argument(v(1), list, 2 - i);
                if (t.kind == SHIFT)
                    vsubpd(v(0), v(0), v(1));
                else
                    vdivpd(v(0), v(0), v(1));
                moved(p[i], v(0), v(1));
            }
            break;
        case STRETCH:  // c[i] + (p[i] - c[i]) / args[2 - i]
            for (int32_t i = 0; i < 3; i++) {
                load_slot(v(0), p[i]);
                load_slot(v(1), c[i]);
                vsubpd(v(0), v(0), v(1));
                argument(v(14), list, 2 - i);
                vdivpd(v(0), v(0), v(14));
                vaddpd(v(0), v(1), v(0));
                moved(p[i], v(0), v(1));
            }
            break;
        case ROTATE:  // by args[0]
            argument(v(0), list, 0);
            vmovupd(ptr[rbx + ANGLE], v(0));
            rotate(p, t.axis);
            break;
        case TWIST:  // t = (p[axis] - w1) / (w2 - w1), by (1 - t) angle1 + t angle2
            load_slot(v(0), p[t.axis]);
            argument(v(1), list, 3);
            vsubpd(v(0), v(0), v(1));
            argument(v(14), list, 2);
            vsubpd(v(14), v(14), v(1));
            vdivpd(v(0), v(0), v(14));
            vmovupd(v(1), lane_pool(LP_ONE));
            vsubpd(v(1), v(1), v(0));
            argument(v(14), list, 1);
            vmulpd(v(1), v(1), v(14));
            argument(v(14), list, 0);
            vmulpd(v(0), v(0), v(14));
            vaddpd(v(1), v(1), v(0));
            vmovupd(ptr[rbx + ANGLE], v(1));
            rotate(p, t.axis);
            break;
        case TAPER: {
            // The scale: s1 below w1, s2 above w2, (1 - t) s1 + t s2 between;
            // 1 where it is near zero or not a number.
            load_slot(v(0), p[t.axis]);
            argument(v(1), list, 3);
            vsubpd(v(14), v(0), v(1));
            argument(v(15), list, 2);
            vsubpd(v(15), v(15), v(1));
            vdivpd(v(14), v(14), v(15));
            vmovupd(v(15), lane_pool(LP_ONE));
            vsubpd(v(15), v(15), v(14));
            argument(v(1), list, 1);
            vmulpd(v(15), v(15), v(1));
            argument(v(1), list, 0);
            vmulpd(v(14), v(14), v(1));
            vaddpd(v(15), v(15), v(14));
            const auto choose = [&](int32_t predicate, int32_t bound, int32_t scale) {
                argument(v(1), list, bound);
                compare(predicate, v(0), v(1), v(14));
                argument(v(1), list, scale);
                if (avx512())
                    vmovapd(v(15) | k2, v(1));
                else
                    vblendvpd(v(15), v(15), v(1), v(14));
            };
            choose(GT, 2, 0);
            choose(LT, 3, 1);
            vandpd(v(14), v(15), lane_pool(LP_ABS));
            compare(NGE, v(14), lane_pool(LP_EPS), v(14));
            vmovupd(v(1), lane_pool(LP_ONE));
            if (avx512())
                vmovapd(v(15) | k2, v(1));
            else
                vblendvpd(v(15), v(15), v(1), v(14));
            for (int32_t i = 1; i <= 2; i++) {
                const int32_t at = p[(t.axis + i) % 3];
                load_slot(v(0), at);
                vdivpd(v(0), v(0), v(15));
                moved(at, v(0), v(1));
            }
            break;
        }
        case NOT_A_TRANSFORMATION: break;
    }
    vmovupd(v(1), lane_pool(LP_ONE));
    put(l.dst, v(1));
    return true;
}

}  // namespace jit

#endif
