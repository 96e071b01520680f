// The lane code's emitter (jit_x86_lanes.h): the lane memory's layout and
// the loops, the functions' entries and exits, the branches and loop heads,
// the lanes given up, the work spent per lane, and the executable memory.
#include "engine/jit/jit_code.h"

#if defined(KORVATEL_JIT) && defined(__x86_64__)

#include "engine/jit/jit_x86_lanes.h"

#include <sys/mman.h>

#include <cstring>

#include "engine/code/globals.h"
#include "engine/code/memory.h"
#include "engine/jit/jit_emit.h"
#include "primitives/builtins.h"

namespace jit {

namespace {

// The size of the array an element store writes: its index's operation,
// which comes before it in the same body, knows it.
int32_t stored_array_size(const FastCode *fast, int32_t k, int32_t first) {
    // The search runs backwards so that the nearest earlier index operation wins when several in
    // the body write the same destination. That operation's count is the array's size.
    for (int32_t i = k - 1; i >= first; i--)
        if (fast->ops[i].op == FOP_INDEX && fast->ops[i].dst == fast->ops[k].b) return fast->ops[i].count;
    // With no index operation found the size is unknown, and mark_item then rejects the whole
    // plan, because the slots the store may reach cannot be listed.
    return -1;
}

// Collects what lay_out_lanes must give lane copies. The two byte vectors have one entry per frame
// slot, and the pairs are a first slot and a length. Once fine turns false it stays so, and no
// lane code is made for the plan.
struct Marks {
    const Plan &plan;
    std::vector<uint8_t> frame, flags;
    std::vector<std::pair<int64_t, int64_t>> read_arrays, flag_arrays;
    bool fine = true;

    // Marks n slots from p as written. An empty range is ignored, while one not wholly inside the
    // frame refuses the plan, since a write there would have no lane copy to go to.
    void frame_range(const double *p, int64_t n) {
        int64_t i = 0;
        if (n <= 0) return;
        if (!within(p, n, plan.frame, plan.frame_slots, &i)) {
            fine = false;
            return;
        }
        for (int64_t k = 0; k < n; k++) frame[i + k] = 1;
    }
    // Flags run parallel to the frame, so a flag's distance from plan.flags is also a frame slot
    // number and has the same upper bound. A null pointer or an empty range marks nothing.
    void flag_range(const int32_t *f, int64_t n, bool array) {
        if (!f || n <= 0) return;
        const int64_t i = f - plan.flags;
        if (i < 0 || i + n > plan.frame_slots) {
            fine = false;
            return;
        }
        for (int64_t k = 0; k < n; k++) flags[i + k] = 1;
        if (array) flag_arrays.push_back({i, n});
    }
};

// What one item writes, and the arrays it reads by a computed index.
void mark_item(Marks *m, int32_t n) {
    const Plan &plan = m->plan;
    const FastCode *fast = plan.fast;
    const Item &item = plan.items.items[n];
    if (item.kind != ITEM_OPERATION) return;
    const FastOp &o = fast->ops[item.op];
    int32_t owner = -1;
    auto here = [&](const double *p) { return resolve(&plan, item.instance, p, &owner); };
    const int32_t program = plan.instances.items[item.instance].program;
    if (o.op == FOP_COPY) {
        // The size limit refuses the whole plan rather than this one copy, since an operation that
        // cannot be emitted leaves no way to run the lanes past it.
        if (o.count > MAX_LANE_COPY) m->fine = false;
        m->frame_range(here(o.dst), o.count);
    } else if (o.op == FOP_STORE_ELEMENT) {
        // The element is chosen when the code runs, perhaps differently on each lane, so the whole
        // array needs lane copies and not just one slot.
        const int32_t size = stored_array_size(fast, item.op, plan.programs[program].first);
        if (size < 1) {
            m->fine = false;
            return;
        }
        m->frame_range(here(o.base), size);
        m->flag_range(o.flags, size, true);
    } else if (o.op == FOP_ELEMENT) {
        // A read needs no copies by itself. The array is noted so that lay_out_lanes can later
        // give copies to its whole length if another item writes part of it. When the array is
        // outside the frame, i is meaningless, but the plan is refused before the pair is used.
        int64_t i = 0;
        if (!within(here(o.base), o.count, plan.frame, plan.frame_slots, &i)) m->fine = false;
        m->read_arrays.push_back({i, o.count});
        m->flag_range(o.flags, o.count, true);
    } else if (o.op == FOP_MARK || o.op == FOP_UNMARK || o.op == FOP_CHECK_RANGE) {
        m->flag_range(o.flags, o.count, false);
    } else if (o.op == FOP_CHECK) {
        m->flag_range(o.flags, 1, false);
    } else if (o.op == FOP_PRIMITIVE) {
        const int32_t index = static_cast<int32_t>(o.handler - BuiltinHandlers);
        const BuiltinEntry &entry = BuiltinTable[index];
        const Body *body = fast->programs[program].body;
        for (int32_t k = 0; k < o.arg_count; k++) {
            // The operands lie in the reverse of the argument order: with four arguments, a[0] is
            // argument 3 and a[3] is argument 0. writes_argument takes the argument number j,
            // while the array is looked up through a[k].
            const int32_t j = o.arg_count - 1 - k;
            if (!writes_argument(entry, j)) continue;
            double *elements = nullptr;
            int32_t count = 0;
            if (array_ref_at(&body->code, fast->programs[program].frame, static_cast<int32_t>(o.a[k]), &elements,
                             &count))
                m->frame_range(elements, count);
        }
    }
}

// The loops of function f: a `while` head whose target follows it, with the
// jump back to its condition just before that target. Lanes wait only in
// the items of a loop, so only those spare them; where the jumps do not
// keep to that shape, and in every called function (whose caller's lanes
// may wait), every item does.
void find_loops(const Plan &plan, int32_t f, LaneLayout *out, int64_t *bytes) {
    const FastCode *fast = plan.fast;
    const Function &function = plan.functions.items[f];
    // Function 0 is the one entered from outside, so no caller's lanes can be waiting while it
    // runs. Any other function starts out fully masked.
    bool everywhere = f != 0;
    auto target_item = [&](int32_t n) {
        const Item &item = plan.items.items[n];
        return item_of(&plan, item.instance, op_index(fast, fast->ops[item.op].target));
    };
    auto jumps = [&](int32_t n) {
        const Item &item = plan.items.items[n];
        return item.kind == ITEM_OPERATION && fast_jumps(fast->ops[item.op].op);
    };
    for (int32_t n = function.first_item; n < function.end_item; n++) {
        if (!jumps(n)) continue;
        const FastOp &o = fast->ops[plan.items.items[n].op];
        if (o.op == FOP_JUMP || !o.loop) continue;
        const int32_t exit = target_item(n);
        if (exit <= n) continue;  // a loop test that jumps back: an ordinary branch
        // The loop first covers its head alone, and its start is moved back below if the closing
        // jump is found. Its four bytes of lane memory hold the waiting lanes, one bit per lane.
        LaneLoop loop{n, n, exit, static_cast<int32_t>(*bytes)};
        *bytes += 4;
        // For example, with the condition in items 10 to 12, the head at 12 and the exit at 21,
        // item 20 must be a jump to an item no later than 12. If it goes to 10, the loop spans
        // items 10 to 20.
        if (jumps(exit - 1) && fast->ops[plan.items.items[exit - 1].op].op == FOP_JUMP && target_item(exit - 1) <= n &&
            target_item(exit - 1) >= function.first_item)
            loop.first = target_item(exit - 1);
        else
            everywhere = true;
        // A jump from inside the loop to a place outside it carries the active lanes away while
        // others still wait. Items beyond the loop could then overwrite the waiting lanes' values,
        // so the whole function is masked.
        for (int32_t m = loop.first; m < exit; m++)
            if (jumps(m) && m != n) {
                const int32_t t = target_item(m);
                if (t < loop.first || t >= exit) everywhere = true;
            }
        for (int32_t m = loop.first; m < exit; m++) out->masked[m] = 1;
        // This entry is what makes emit_item choose loop_head for the item. Branches left at -1
        // are emitted by branch, which gives lanes up instead of letting them wait.
        out->parked[n] = loop.parked;
        out->loops.push_back(loop);
    }
    if (everywhere)
        for (int32_t n = function.first_item; n < function.end_item; n++) out->masked[n] = 1;
}

}  // namespace

// Works in two passes: first it marks the slots and flags that need a copy per lane, then it hands
// out offsets in the lane memory. An offset of -1 means that the lanes share the one value in the
// ordinary frame or slots. False means that no lane code can be made, and the layout is then not
// usable.
bool lay_out_lanes(const Plan &plan, const JitExport &exported, int32_t width, LaneLayout *out) {
    const FastCode *fast = plan.fast;
    const int32_t items = plan.items.count;
    Marks m{plan,
            std::vector<uint8_t>(static_cast<size_t>(plan.frame_slots), 0),
            std::vector<uint8_t>(static_cast<size_t>(plan.frame_slots), 0),
            {},
            {}};
    std::vector<uint8_t> slots(static_cast<size_t>(fast->slot_count), 0);
    // Each lane has its own point, so the coordinates need copies even if the code never writes
    // them.
    for (int32_t k = 0; k < 3; k++) m.frame[exported.point_slots[k]] = 1;
    for (int32_t n = 0; n < items && m.fine; n++) {
        const OpLocs &l = plan.locs[n];
        OpLocs all = l;
        for (int32_t i = 0; i < MAX_OPERANDS; i++) {
            const Loc &loc = *operand_loc(&all, i);
            // Locations hold byte offsets and the tables count doubles, so an offset of 24 is slot
            // 3.
            if (loc.place == PLACE_SLOT) slots[loc.at / 8] = 1;
        }
        if (l.dst.place == PLACE_FRAME) m.frame[l.dst.at / 8] = 1;
        mark_item(&m, n);
    }
    if (!m.fine) return false;
    // An array read by a computed index has a copy per lane on all its
    // slots or on none, so that its elements' vectors follow each other.
    for (bool changed = true; changed;) {
        // Filling one array can partly mark another that overlaps it, so the passes repeat until
        // nothing changes. With arrays on slots 2 to 3 and 0 to 2, in that order, and slot 0
        // marked, the first pass fills 0 to 2 and the second adds slot 3. Marks are never removed,
        // so this ends.
        changed = false;
        for (const auto &[first, n] : m.read_arrays) {
            bool some = false, all = true;
            for (int64_t k = 0; k < n; k++) {
                some = some || m.frame[first + k];
                all = all && m.frame[first + k];
            }
            if (some && !all) {
                for (int64_t k = 0; k < n; k++) m.frame[first + k] = 1;
                changed = true;
            }
        }
    }
    out->stride = 8 * width;
    out->masked.assign(static_cast<size_t>(items), 0);
    out->parked.assign(static_cast<size_t>(items), -1);
    out->entered.assign(static_cast<size_t>(plan.functions.count), 0);
    out->loops.clear();
    // The memory is the fixed header, the loops' waiting words, the flag words, and then the
    // vectors of the frame and the slots. find_loops advances bytes as it adds loops, so it must
    // run before the flags get their offsets.
    int64_t bytes = LANE_HEADER;
    for (int32_t f = 0; f < plan.functions.count; f++) find_loops(plan, f, out, &bytes);
    out->flags.assign(static_cast<size_t>(plan.frame_slots), -1);
    for (size_t i = 0; i < m.flags.size(); i++)
        if (m.flags[i]) {
            // A flag takes four bytes whatever the width, not a vector like a frame slot.
            out->flags[i] = static_cast<int32_t>(bytes);
            bytes += 4;
        }
    // Rounds up to 64 bytes, the alignment make_memory gives the block, so the first vector starts
    // on such a boundary: 130 becomes 192.
    bytes = (bytes + 63) / 64 * 64;
    out->frame.assign(static_cast<size_t>(plan.frame_slots), -1);
    // Stopping once the limit is passed leaves later slots at -1, which would wrongly read as
    // shared. That does no harm because bytes is then over the limit and the function returns
    // false.
    for (size_t i = 0; i < m.frame.size() && bytes <= MAX_LANE_MEMORY; i++)
        if (m.frame[i]) {
            out->frame[i] = static_cast<int32_t>(bytes);
            bytes += out->stride;
        }
    out->slots.assign(static_cast<size_t>(fast->slot_count), -1);
    for (size_t i = 0; i < slots.size() && bytes <= MAX_LANE_MEMORY; i++)
        if (slots[i]) {
            out->slots[i] = static_cast<int32_t>(bytes);
            bytes += out->stride;
        }
    out->bytes = bytes;
    return bytes <= MAX_LANE_MEMORY;
}

// The result is an offset from rbx, or -1 both for a value the lanes share and for a place that is
// neither frame nor slot. Callers therefore look at the place before they read -1 as shared.
int32_t LaneEmitter::vector_of(const Loc &l) const {
    if (l.place == PLACE_FRAME) return layout_.frame[l.at / 8];
    if (l.place == PLACE_SLOT) return layout_.slots[l.at / 8];
    return -1;
}

// ---- values ----

void LaneEmitter::with(const Loc &l, const Xmm &temp, const std::function<void(const Xbyak::Operand &)> &f) {
    // Calls f once with an operand for the value, in memory where possible. temp may be
    // overwritten by a broadcast, so it must not hold the instruction's other operand.
    const int32_t vector = vector_of(l);
    switch (static_cast<Place>(l.place)) {
        case PLACE_REGISTER: f(reg(l)); return;
        case PLACE_RESULT: f(v(0)); return;
        // Stack places are counted in bytes for a single lane, hence the factor: place 8 at width
        // 4 lies 32 bytes above the spill base.
        case PLACE_STACK: f(ptr[rsp + spill_base_ + l.at * width_]); return;
        case PLACE_FRAME:
        case PLACE_SLOT:
            if (vector >= 0) {
                f(ptr[rbx + vector]);
                return;
            }
            {
                const Reg64 &base = l.place == PLACE_FRAME ? r12 : r13;
                // AVX-512 instructions can repeat one double from memory across the lanes
                // themselves, so temp stays untouched. AVX2 arithmetic cannot, and needs the
                // broadcast into temp.
                if (avx512()) return f(ptr_b[base + l.at]);
                broadcast(temp, ptr[base + l.at]);
            }
            f(temp);
            return;
        case PLACE_CONSTANT:
            if (avx512()) return f(ptr_b[rip + pool_ + (LP_SCALARS + 8 * l.at)]);
            broadcast(temp, scalar_constant(l.at));
            f(temp);
            return;
        case PLACE_NONE: break;
    }
    f(temp);  // never: an operand always has a place
}

void LaneEmitter::load(const Xmm &x, const Loc &l) {
    const int32_t vector = vector_of(l);
    switch (static_cast<Place>(l.place)) {
        case PLACE_REGISTER:
            if (reg(l).getIdx() != x.getIdx()) vmovapd(x, reg(l));
            return;
        case PLACE_RESULT:
            if (x.getIdx() != 0) vmovapd(x, v(0));
            return;
        case PLACE_STACK: vmovupd(x, ptr[rsp + spill_base_ + l.at * width_]); return;
        case PLACE_FRAME:
        case PLACE_SLOT:
            if (vector >= 0)
                vmovupd(x, ptr[rbx + vector]);
            else
                broadcast(x, ptr[(l.place == PLACE_FRAME ? r12 : r13) + l.at]);
            return;
        case PLACE_CONSTANT: broadcast(x, scalar_constant(l.at)); return;
        case PLACE_NONE: return;
    }
}

// The register returned may be the value's own home and not x, so a caller must treat it as
// read-only. A caller that wants a copy to change uses load.
Xmm LaneEmitter::in_register(const Loc &l, const Xmm &x) {
    if (is_reg(l)) return reg(l);
    if (l.place == PLACE_RESULT) return v(0);
    load(x, l);
    return x;
}

// Stores a value for the active lanes. Where the item is masked, waiting lanes keep what they had,
// since they will read it again after the loop.
void LaneEmitter::put(const Loc &dst, const Xmm &value) {
    switch (static_cast<Place>(dst.place)) {
        case PLACE_NONE: return;
        case PLACE_RESULT:
            if (value.getIdx() != 0) vmovapd(v(0), value);
            return;
        case PLACE_REGISTER: {
            const Xmm r = reg(dst);
            if (!masked()) {
                if (r.getIdx() != value.getIdx()) vmovapd(r, value);
            } else if (avx512()) {
                vmovapd(r | k1, value);
            } else {
                // Without mask registers the mask needs a vector, taken from v(15) or, if the
                // value is there, v(14). Callers must not expect the one that does not hold the
                // value to survive a masked put.
                const Xmm mask = value.getIdx() == 15 ? v(14) : v(15);
                vmovupd(mask, ptr[rbx + LANE_MASK]);
                vblendvpd(r, r, value, mask);
            }
            return;
        }
        case PLACE_STACK: put_at(ptr[rsp + spill_base_ + dst.at * width_], value); return;
        case PLACE_FRAME:
        case PLACE_SLOT: put_vector(vector_of(dst), value); return;
        case PLACE_CONSTANT: return;  // never: nothing writes a constant
    }
}

void LaneEmitter::put_vector(int32_t offset, const Xmm &value) { put_at(ptr[rbx + offset], value); }

void LaneEmitter::put_at(const Address &at, const Xmm &value) {
    if (!masked()) {
        vmovupd(at, value);
    } else if (avx512()) {
        vmovupd(at | k1, value);
    } else {
        const Xmm mask = value.getIdx() == 15 ? v(14) : v(15);
        vmovupd(mask, ptr[rbx + LANE_MASK]);
        // Writes just the lanes whose mask has its sign bit set and leaves the others' memory
        // alone, so no load and blend is needed.
        vmaskmovpd(at, mask, value);
    }
}

// Makes a value held in a register reachable lane by lane for scalar calls. lane_value must then
// be given the same temp. Values in other places are in memory already, so nothing is emitted for
// them.
void LaneEmitter::spill(const Loc &l, int32_t temp) {
    if (is_reg(l)) vmovupd(ptr[rbx + temp], reg(l));
    if (l.place == PLACE_RESULT) vmovupd(ptr[rbx + temp], v(0));
}

// The address of one lane's double. For a register value it is right only after spill with the
// same temp; for a shared value or a constant it does not depend on the lane. Stack places are
// relative to rsp, so rsp must be where the function's entry left it.
Address LaneEmitter::lane_value(const Loc &l, const Reg64 &lane, int32_t temp) {
    const int32_t vector = vector_of(l);
    switch (static_cast<Place>(l.place)) {
        case PLACE_REGISTER:
        case PLACE_RESULT: return ptr[rbx + lane * 8 + temp];
        case PLACE_STACK: return ptr[rsp + lane * 8 + (spill_base_ + l.at * width_)];
        case PLACE_FRAME:
        case PLACE_SLOT:
            if (vector >= 0) return ptr[rbx + lane * 8 + vector];
            return ptr[(l.place == PLACE_FRAME ? r12 : r13) + l.at];
        case PLACE_CONSTANT: return scalar_constant(l.at);
        case PLACE_NONE: break;
    }
    return ptr[rbx + lane * 8 + temp];
}

// ---- lanes ----

void LaneEmitter::set_active(const Xbyak::Reg32 &bits) {
    mov(dword[rbx + LANE_ACTIVE], bits);
    if (avx512()) {
        kmovw(k1, bits);
        return;
    }
    for (int32_t lane = 0; lane < width_; lane++) {
        // bt moves the lane's bit into the carry and sbb turns the carry into all ones or zero:
        // bits 0101 at width 4 give -1, 0, -1, 0 from lane 0 up. rdx is overwritten, so bits must
        // not be passed in edx.
        bt(bits, lane);
        sbb(rdx, rdx);
        mov(qword[rbx + LANE_MASK + 8 * lane], rdx);
    }
}

void LaneEmitter::reload_active() {
    // A called C function may change k1, so it is loaded again from memory. The AVX2 masks live in
    // the lane memory and outlast the call without help.
    if (avx512()) kmovw(k1, word[rbx + LANE_ACTIVE]);
}

// Removes the lanes in bits from both the active and the live sets: 1111 without 0010 leaves 1101.
// If no active lane is left, control goes to drain_ and the run returns 0. Overwrites eax and ecx,
// and on AVX2 rdx as well.
void LaneEmitter::give_up(const Xbyak::Reg32 &bits) {
    if (bits.getIdx() != ecx.getIdx()) mov(ecx, bits);
    not_(ecx);
    and_(dword[rbx + LANE_ACTIVE], ecx);
    and_(dword[rbx + LANE_LIVE], ecx);
    mov(eax, dword[rbx + LANE_ACTIVE]);
    test(eax, eax);
    jz(drain_);
    set_active(eax);
}

// Gives up the lanes a per-lane loop marked in LANE_SCRATCH.
void LaneEmitter::give_up_where(const Xbyak::Reg32 &) {
    // The cold block is emitted after this method has returned, so its labels come from label()
    // and are captured by reference; a local Label would be gone by then.
    Label &back = label(), &cold = label();
    cmp(dword[rbx + LANE_SCRATCH], 0);
    jne(cold);
    L(back);
    cold_.push_back([this, &back, &cold]() {
        L(cold);
        mov(eax, dword[rbx + LANE_SCRATCH]);
        // Cleared so that the next per-lane loop starts with no lane marked. eax already holds the
        // marks for give_up.
        mov(dword[rbx + LANE_SCRATCH], 0);
        give_up(eax);
        jmp(back);
    });
}

void LaneEmitter::mask_bits(const Xbyak::Reg32 &out, const Xmm &mask, bool k2_mask) {
    if (avx512() && k2_mask)
        kmovw(out, k2);
    else
        vmovmskpd(out, mask);
    // Lanes that wait or were given up still take part in the vector comparison, and their stale
    // results are dropped here.
    and_(out, dword[rbx + LANE_ACTIVE]);
}

// The result lands in k2 on AVX-512, where out is left unchanged, and in out on AVX2. Whatever
// uses it must make the same distinction, as mask_bits does.
void LaneEmitter::compare(int32_t predicate, const Xmm &a, const Xbyak::Operand &b, const Xmm &out) {
    if (avx512())
        vcmppd(k2, a, b, predicate);
    else
        vcmppd(out, a, b, predicate);
}

namespace {
// These predicates are ordered and quiet: when an operand is not a number the comparison is false
// and raises no invalid-operation exception for a quiet NaN.
constexpr int32_t LT = 0x11, LE = 0x12, GE = 0x1D, GT = 0x1E;
}

// eax = the active lanes where the branch's condition holds (where the
// scalar code goes on through it).
void LaneEmitter::condition(const FastOp &o, const OpLocs &l) {
    const Xmm a = in_register(l.a, v(0));
    if (o.op == FOP_BRANCH) {  // |a| >= EPS
        vandpd(v(1), a, lane_pool(LP_ABS));
        compare(GE, v(1), lane_pool(LP_EPS), v(1));
    } else if (o.op == FOP_BRANCH_EQ || o.op == FOP_BRANCH_NE) {  // |a - b| < EPS, and not
        with(l.b, v(1), [&](const Xbyak::Operand &b) { vsubpd(v(14), a, b); });
        vandpd(v(14), v(14), lane_pool(LP_ABS));
        // Both forms use ordered predicates, so a difference that is not a number fails the equal
        // test and the unequal test alike, and the lane jumps.
        compare(o.op == FOP_BRANCH_EQ ? LT : GE, v(14), lane_pool(LP_EPS), v(1));
    } else {
        const int32_t predicate = o.op == FOP_BRANCH_LT   ? LT
                                  : o.op == FOP_BRANCH_GT ? GT
                                  : o.op == FOP_BRANCH_LE ? LE
                                                          : GE;
        with(l.b, v(1), [&](const Xbyak::Operand &b) { compare(predicate, a, b, v(1)); });
    }
    mask_bits(eax, v(1), true);
}

// Takes amount of work from each lane in edx (set by `spenders`) where the
// budget is limited; a lane that would pass the cap is given up.
void LaneEmitter::spend_work(int32_t amount, const std::function<void()> &spenders) {
    if (amount <= 0) return;
    Label &cold = label(), &back = label();
    // r15 holds the address of work_budget. A negative budget means no limit, and the hot path
    // then costs just this compare and a branch not taken.
    cmp(qword[r15], 0);
    jge(cold);
    L(back);
    cold_.push_back([this, &cold, &back, amount, spenders]() {
        L(cold);
        spenders();
        Label next, done;
        L(next);
        test(edx, edx);
        jz(done);
        // Takes the lowest lane left and clears its bit, so edx 0110 handles lane 1 and then lane
        // 2.
        bsf(ecx, edx);
        btr(edx, ecx);
        mov(rax, qword[rbx + rcx * 8 + LANE_WORK]);
        add(rax, amount);
        mov(qword[rbx + rcx * 8 + LANE_WORK], rax);
        // Reaching the cap exactly is allowed: with a cap of 100, a lane at 99 may spend 1 more,
        // and the next unit marks it to be given up.
        cmp(rax, qword[rbx + LANE_CAP]);
        jle(next);
        bts(dword[rbx + LANE_SCRATCH], ecx);
        jmp(next);
        L(done);
        mov(eax, dword[rbx + LANE_SCRATCH]);
        test(eax, eax);
        jz(back);
        mov(dword[rbx + LANE_SCRATCH], 0);
        give_up(eax);
        jmp(back);
    });
}

// Points the current-code and current-frame globals at this program, through their offsets from
// work_budget in r15. The addresses are built into the instructions, so the body and its frame
// must stay where they are while the code exists.
void LaneEmitter::set_current(int32_t index) {
    const FastProgram &p = fast_->programs[index];
    mov(rax, reinterpret_cast<uintptr_t>(&p.body->code));
    mov(ptr[r15 + global_code_], rax);
    mov(rax, reinterpret_cast<uintptr_t>(p.frame));
    mov(ptr[r15 + global_frame_], rax);
}

// The call-site number the lanes leave, unless the same block stores
// another before anything can see it.
void LaneEmitter::store_site(int32_t site) {
    if (site_stored_again(plan_, targets_, item_, plan_.functions.items[function_].end_item)) return;
    mov(rax, static_cast<uint64_t>(static_cast<int64_t>(site)));
    // The number goes through memory because AVX2 can broadcast from memory or a vector register
    // but not from a general one. This overwrites rax and v(1).
    mov(qword[rbx + LANE_TEMP_C], rax);
    vpbroadcastq(v(1), qword[rbx + LANE_TEMP_C]);
    put_vector(LANE_SITES, v(1));
}

void LaneEmitter::call_out(const void *function) {
    // Clears the upper halves of the vector registers, which avoids slow transitions in callees
    // that use SSE code. No vector register survives a call in this calling convention, so values
    // needed afterwards must be in memory first.
    vzeroupper();
    mov(rax, reinterpret_cast<uintptr_t>(function));
    call(rax);
}

// ---- the functions ----

void LaneEmitter::emit_function(int32_t index) {
    function_ = index;
    const Function &p = plan_.functions.items[index];
    program_ = p.program;
    instance_ = plan_.items.items[p.first_item].instance;
    // Stack: the scratch slots of the per-lane calls, the values' vectors,
    // the lanes active at entry; rsp a multiple of 16 at every call (entered
    // 8 below one, and the entry's six pushes keep that).
    spill_base_ = SCRATCH_BYTES + 8;
    const int32_t entered = spill_base_ + p.spill_bytes * width_;
    // Rounds up to a multiple of 16 and adds 8: if entered is 104, the frame is 120 bytes. On
    // entry rsp is 8 off a multiple of 16, so subtracting 120 aligns it.
    frame_bytes_ = (entered + 8 + 15) / 16 * 16 + 8;
    align(16);
    if (index == 0) {
        entry_ = getSize();
        for (const Reg64 &r : {rbx, rbp, r12, r13, r14, r15}) push(r);
        sub(rsp, frame_bytes_);
        mov(rbx, reinterpret_cast<uintptr_t>(memory_));
        mov(r12, reinterpret_cast<uintptr_t>(plan_.frame));
        mov(r13, reinterpret_cast<uintptr_t>(fast_->slots));
        mov(r15, reinterpret_cast<uintptr_t>(&work_budget));
        mov(dword[rbx + LANE_LIVE], edi);
        mov(dword[rbx + LANE_SCRATCH], 0);
        // Remembered so that drain_ can drop the frames of any called functions in one step,
        // however deep the lanes were when they ran out.
        mov(qword[rbx + LANE_STACK], rsp);
        set_active(edi);
    } else {
        L(function_labels_[index]);
        sub(rsp, frame_bytes_);
        // Saves the lanes that came in, so that leave_function can tell which of them are still
        // waiting in this function's loops.
        mov(eax, dword[rbx + LANE_ACTIVE]);
        mov(dword[rsp + entered], eax);
    }
    // Waiting words are cleared on every entry, since a run that ended through drain_ can leave
    // bits behind, and those lanes would otherwise be woken at a loop's exit.
    for (const LaneLoop &loop : layout_.loops)
        if (loop.head >= p.first_item && loop.head < p.end_item) mov(dword[rbx + loop.parked], 0);
    for (int32_t n = p.first_item; n < p.end_item; n++) {
        if (targets_[n]) L(item_labels_[n]);
        emit_item(n);
    }
    // The end of the code is never reached: its last statement fails.
    jmp(drain_);
    // The rare paths go behind the function's main code. They run inside a loop over cold_, so a
    // cold block must not itself add to cold_.
    for (auto &cold : cold_) cold();
    cold_.clear();
    if (index == 0) {
        L(drain_);
        // Lanes that ran out return 0 for no finished lane. exit_ is reached from the root's
        // return with rsp already in place and the finished lanes in eax.
        mov(rsp, qword[rbx + LANE_STACK]);
        xor_(eax, eax);
        L(exit_);
        add(rsp, frame_bytes_);
        for (const Reg64 &r : {r15, r14, r13, r12, rbp, rbx}) pop(r);
        vzeroupper();
        ret();
    }
}

// A called function's return: the lanes still waiting in its loops cannot
// go on without it, and are given up.
void LaneEmitter::leave_function() {
    const Function &p = plan_.functions.items[function_];
    Label kept;
    // Finds the lanes that entered and are live but not active. With 1111 entered, 1011 live and
    // 0011 active, lane 3 is left and is given up. Just eax and ecx are used, so the result in
    // v(0) is kept.
    mov(eax, dword[rsp + spill_base_ + p.spill_bytes * width_]);
    and_(eax, dword[rbx + LANE_LIVE]);
    mov(ecx, dword[rbx + LANE_ACTIVE]);
    not_(ecx);
    and_(eax, ecx);
    jz(kept);
    not_(eax);
    and_(dword[rbx + LANE_LIVE], eax);
    L(kept);
    add(rsp, frame_bytes_);
    ret();
}

void LaneEmitter::branch(const FastOp &o, const OpLocs &l, int32_t target) {
    Label &pass = label(), &cold = label();
    condition(o, l);
    mov(ecx, dword[rbx + LANE_ACTIVE]);
    // When the lanes agree, the branch costs a compare or two: all pass and fall through, or none
    // pass and all jump. Mixed results go to the cold block.
    cmp(eax, ecx);
    je(pass);
    test(eax, eax);
    jz(item_labels_[target]);
    jmp(cold);
    // The lanes disagree: the fewer are given up (those going on through,
    // at a tie), the others go their way.
    cold_.push_back([this, &pass, &cold, target]() {
        Label through;
        L(cold);
        mov(edx, ecx);
        xor_(edx, eax);  // the lanes that jump
        popcnt(esi, eax);
        popcnt(edi, edx);
        // With active lanes 0111 and just lane 0 passing, one goes through and two jump, so lane 0
        // is given up and the others take the target.
        cmp(esi, edi);
        jg(through);
        give_up(eax);
        jmp(item_labels_[target]);
        L(through);
        give_up(edx);
        jmp(pass);
    });
    L(pass);
    if (o.loop) spend_work(1, [this]() { mov(edx, dword[rbx + LANE_ACTIVE]); });
}

// A `while` test: the lanes whose condition fails wait at the loop's exit
// until the last one leaves, and all go on from there together.
void LaneEmitter::loop_head(const FastOp &o, const OpLocs &l, int32_t target) {
    const int32_t parked = layout_.parked[item_];
    Label &pass = label(), &some = label(), &all = label();
    condition(o, l);
    mov(ecx, dword[rbx + LANE_ACTIVE]);
    cmp(eax, ecx);
    je(pass);
    test(eax, eax);
    jz(all);
    jmp(some);
    cold_.push_back([this, &pass, &some, &all, parked, target]() {
        L(some);
        mov(edx, ecx);
        xor_(edx, eax);
        // The leaving lanes are recorded before set_active, which overwrites edx on AVX2. If 0101
        // of 1111 pass, 1010 wait and 0101 go round again.
        or_(dword[rbx + parked], edx);
        set_active(eax);
        jmp(pass);
        L(all);
        mov(eax, ecx);
        // The last lanes out join the waiting ones: 0101 and 1010 make 1111 again. The word is
        // then zeroed so that the loop can be entered anew, for instance from inside an outer
        // loop.
        or_(eax, dword[rbx + parked]);
        mov(dword[rbx + parked], 0);
        set_active(eax);
        jmp(item_labels_[target]);
    });
    L(pass);
    // Charged for each pass into the loop's body, to the lanes still going round. Waiting lanes
    // spend nothing.
    spend_work(1, [this]() { mov(edx, dword[rbx + LANE_ACTIVE]); });
}

void LaneEmitter::body_return(const Instance &in, const OpLocs &l, int32_t n) {
    if (in.parent >= 0) {
        // The value of the call the body replaces; lanes waiting in the
        // body's own loops around this return are given up.
        const Xmm value = in_register(l.a, v(1));
        put(l.dst, value);
        for (const LaneLoop &loop : layout_.loops) {
            // Just the loops of this same body instance that enclose the return matter. Lanes
            // waiting in a loop around the replaced call belong to the caller and go on waiting.
            if (n <= loop.first || n >= loop.end || plan_.items.items[loop.head].instance != instance_) continue;
            Label none;
            mov(eax, dword[rbx + loop.parked]);
            test(eax, eax);
            jz(none);
            mov(dword[rbx + loop.parked], 0);
            not_(eax);
            and_(dword[rbx + LANE_LIVE], eax);
            L(none);
        }
        if (n + 1 != in.call_end) jmp(item_labels_[in.call_end]);
        return;
    }
    if (function_ == 0) {
        // The whole vector is stored without a mask; the returned lane bits tell which of its
        // values count.
        vmovupd(ptr[rbx + LANE_VALUES], in_register(l.a, v(1)));
        mov(eax, dword[rbx + LANE_ACTIVE]);
        jmp(exit_);
        return;
    }
    // The result travels in v(0), where body_call picks it up after the call.
    load(v(0), l.a);
    leave_function();
}

void LaneEmitter::body_call(const FastOp &o, const OpLocs &l) {
    const ProgramPlan &called = plan_.programs[program_index(fast_, o.callee)];
    if (!called.compiled) {
        // This abandons every lane at once, also those waiting in a loop, and the run returns 0.
        jmp(drain_);  // the fast executor runs it: no lane goes on here
        return;
    }
    call(function_labels_[called.function]);
    put(l.dst, v(0));
}

void LaneEmitter::emit_item(int32_t n) {
    // item_, instance_ and program_ are the context that the emitting helpers read, so they must
    // be set before any helper is called.
    item_ = n;
    const Item &item = plan_.items.items[n];
    const Instance &in = plan_.instances.items[item.instance];
    instance_ = item.instance;
    program_ = in.program;
    // Nothing is emitted, but emit_function has already bound the label, so a jump to such an item
    // lands on the code that follows.
    if (item.kind == ITEM_LEFT_OUT || item.kind == ITEM_CALL_END) return;
    const OpLocs &l = plan_.locs[n];
    if (item.kind == ITEM_COPY_SLOT) return move(l);
    const FastOp &o = fast_->ops[item.op];
    switch (static_cast<FastOpcode>(o.op)) {
        case FOP_JUMP: jmp(item_labels_[item_of(&plan_, instance_, op_index(fast_, o.target))]); break;
        case FOP_BRANCH:
        case FOP_BRANCH_LT:
        case FOP_BRANCH_GT:
        case FOP_BRANCH_LE:
        case FOP_BRANCH_GE:
        case FOP_BRANCH_EQ:
        case FOP_BRANCH_NE: {
            const int32_t target = item_of(&plan_, instance_, op_index(fast_, o.target));
            if (layout_.parked[n] >= 0)
                loop_head(o, l, target);
            else
                branch(o, l, target);
            break;
        }
        case FOP_RETURN: body_return(in, l, n); break;
        case FOP_FAIL: jmp(drain_); break;  // every active lane fails here
        case FOP_MOVE: move(l); break;
        case FOP_COPY: copy(o); break;
        case FOP_MARK: flags(o, false); break;
        case FOP_UNMARK: flags(o, true); break;
        case FOP_CHECK:
        case FOP_CHECK_RANGE: check(o); break;
        case FOP_ELEMENT:
        case FOP_INDEX: element(o, l); break;
        case FOP_STORE_ELEMENT: store_element(o, l); break;
        case FOP_ADD:
        case FOP_SUB:
        case FOP_MUL: arithmetic(o.op, l); break;
        case FOP_DIV: divide(o, l); break;
        case FOP_NEGATE: sign_bits(l, LP_SIGN, true); break;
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
        case FOP_SQRT: square_root(l); break;
        case FOP_ABS: sign_bits(l, LP_ABS, false); break;
        case FOP_BINARY:
            if (o.opcode == OP_AND || o.opcode == OP_OR)
                truth(o.opcode, l);
            else
                binary_call(o, l);
            break;
        case FOP_MATH:
            if (o.opcode == OP_ABS)
                sign_bits(l, LP_ABS, false);
            else if (o.opcode == OP_SQRT)
                square_root(l);
            else if (o.opcode == OP_MAX || o.opcode == OP_MIN)
                extreme(o.opcode, l);
            else
                mathematical_call(o, l);
            break;
        case FOP_PRIMITIVE: primitive(o, l); break;
        case FOP_SPHERE: sphere(o, l); break;
        case FOP_CALL: body_call(o, l); break;
        case FOP_NONE:
        case FAST_OPCODE_COUNT: break;
    }
}

// Emits the constant pool and then the functions, with function 0 holding the entry. The pool
// comes first in the buffer, so the entry is an offset into the code and not its start. False
// means that the global offsets could not be had.
bool LaneEmitter::generate(size_t *entry) {
    if (!global_offsets(&global_code_, &global_frame_, &global_site_)) return false;
    const int32_t items = plan_.items.count;
    item_labels_.resize(static_cast<size_t>(items));
    jump_targets(plan_, &targets_);
    function_labels_.resize(static_cast<size_t>(plan_.functions.count));
    // The pool: each fixed constant on every lane, then the plan's.
    L(pool_);
    auto eight = [&](uint64_t bits) {
        // Repeated MAX_LANES times even at a smaller width, so the offsets of the pool do not
        // depend on the width. The order of the entries below must match the LP_ offsets.
        for (int32_t lane = 0; lane < MAX_LANES; lane++) dq(bits);
    };
    auto bits_of = [](double v) {
        uint64_t b = 0;
        std::memcpy(&b, &v, sizeof b);
        return b;
    };
    eight(0x7FFFFFFFFFFFFFFFull);
    eight(0x8000000000000000ull);
    for (double v : {1.0, EPS, 0.5, 2 * ALPHA, BAD_ARGUMENT_VALUE}) eight(bits_of(v));
    for (int32_t lane = 0; lane < MAX_LANES; lane++) dq(uint64_t(1) << lane);
    // The plan's own constants are stored once each and broadcast when used, at LP_SCALARS plus 8
    // times their number.
    for (int32_t i = 0; i < plan_.pool.count; i++) dq(bits_of(plan_.pool.items[i]));
    for (int32_t i = 0; i < plan_.functions.count; i++) emit_function(i);
    *entry = entry_;
    return true;
}

namespace {

// The lane memory, 64-byte aligned: the flags unassigned, the rest zero.
bool make_memory(const LaneLayout &layout, JitLanes *lanes) {
    // The 64 spare bytes leave room to round the address up. block keeps the address to free, and
    // memory the aligned one that the code uses.
    lanes->block = kv_malloc(static_cast<size_t>(layout.bytes) + 64);
    if (!lanes->block) return false;
    const uintptr_t at = (reinterpret_cast<uintptr_t>(lanes->block) + 63) & ~uintptr_t(63);
    lanes->memory = reinterpret_cast<uint8_t *>(at);
    std::memset(lanes->memory, 0, static_cast<size_t>(layout.bytes));
    for (int32_t offset : layout.flags)
        if (offset >= 0) std::memset(lanes->memory + offset, 0xFF, 4);
    return true;
}

}  // namespace

// Builds the lane code and attaches it to code->lanes. On any failure it returns without setting
// code->lanes and frees what it had made.
void emit_lanes(const Plan &plan, const JitExport &exported, int32_t width, JitCode *code) {
    LaneLayout layout;
    try {
        if (!lay_out_lanes(plan, exported, width, &layout)) return;
    } catch (...) {
        return;
    }
    JitLanes *lanes = static_cast<JitLanes *>(kv_malloc(sizeof(JitLanes)));
    if (!lanes) return;
    // The zeros matter for cleanup: run stays null until the code is ready, and release_lanes can
    // take a half-built object whose code is null.
    std::memset(lanes, 0, sizeof(JitLanes));
    vector_reset(&lanes->parameters);
    lanes->width = width;
    lanes->frame = const_cast<double *>(plan.frame);
    lanes->root_code = &plan.fast->programs[0].body->code;
    lanes->errors = code->errors;
    bool ok = make_memory(layout, lanes);
    for (int32_t k = 0; k < 3 && ok; k++) lanes->coordinates[k] = layout.frame[exported.point_slots[k]];
    const Body *root = plan.fast->programs[0].body;
    // Records pairs of a frame slot and its offset in the lane memory for the leading parameter
    // slots that have lane copies. Slots without a copy are read from the shared frame.
    for (int32_t s = 0; ok && s < root->x_size + root->a_size; s++)
        if (layout.frame[s] >= 0)
            ok = vector_append(&lanes->parameters, s) && vector_append(&lanes->parameters, layout.frame[s]);
    // A first guess at the room: 100 items give 105536 bytes. It doubles after each overflow, for
    // six attempts at most, so the last would have 32 times the first.
    size_t size = 65536 + 400 * static_cast<size_t>(plan.items.count);
    for (int attempt = 0; ok && attempt < 6; attempt++, size *= 2) {
        PageAllocator allocator;
        bool made = false;
        int error = 0;
        size_t entry = 0;
        // The assembler reports its errors by throwing, as for the scalar
        // code: code too big for the room given asks for more room.
        try {
            LaneEmitter emitter(size, &allocator, plan, layout, width, lanes->memory);
            // An undefined label would leave a jump without a target, so such code is refused. The
            // pages are then made readable and executable; the false argument asks for a failed
            // protection change to be returned and not thrown.
            made = emitter.getCode() && emitter.generate(&entry) && !emitter.hasUndefinedLabel() &&
                   emitter.setProtectModeRE(false);
            if (made) allocator.kept = true;
        } catch (const Xbyak::Error &e) {
            error = e;
        } catch (...) {
            made = false;
        }
        if (made) {
            lanes->code = allocator.memory;
            lanes->code_size = allocator.size;
            lanes->run = reinterpret_cast<uint32_t (*)(uint32_t)>(static_cast<uint8_t *>(allocator.memory) + entry);
            break;
        }
        // A larger buffer cures just this one error, so any other failure ends the attempts.
        if (error != Xbyak::ERR_CODE_IS_TOO_BIG) break;
    }
    if (!lanes->run) {
        release_lanes(&lanes);
        return;
    }
    code->lanes = lanes;
}

// Frees the code pages, the lane memory, the parameter list and the object, and then clears the
// caller's pointer so that a second call does nothing. The code holds the address of the lane
// memory, so run must not be called after this.
void release_lanes(JitLanes **place) {
    JitLanes *lanes = *place;
    if (!lanes) return;
    if (lanes->code) munmap(lanes->code, lanes->code_size);
    kv_free(lanes->block);
    vector_release(&lanes->parameters);
    kv_free(lanes);
    *place = nullptr;
}

}  // namespace jit

#endif
