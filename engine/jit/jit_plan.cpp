// The machine-code compiler's plan (jit_plan.h): the bodies it compiles,
// the place of every scalar operand, the constant pool. The allocation of
// registers and stack slots is in jit_registers.cpp.
#if defined(KORVATEL_JIT)

#include "engine/jit/jit_plan.h"

#include <cstring>

#include "engine/code/memory.h"
#include "engine/code/opcodes.h"
#include "engine/jit/jit_registers.h"

namespace jit {

namespace {

// The pool's constants, found again by their bits.
struct PoolIndex {
    uint64_t *keys;
    int32_t *values;   // pool index + 1; 0 for an empty entry
    int64_t capacity;  // a power of two
    int64_t used;
};

uint64_t bits_of(double v) {
    uint64_t b = 0;
    std::memcpy(&b, &v, sizeof b);
    return b;
}

bool pool_grow(PoolIndex *index) {
    const int64_t capacity = index->capacity ? index->capacity * 2 : 256;
    uint64_t *keys = static_cast<uint64_t *>(kv_malloc(sizeof(uint64_t) * static_cast<size_t>(capacity)));
    int32_t *values = static_cast<int32_t *>(kv_malloc(sizeof(int32_t) * static_cast<size_t>(capacity)));
    if (!keys || !values) {
        kv_free(keys);
        kv_free(values);
        return false;
    }
    std::memset(values, 0, sizeof(int32_t) * static_cast<size_t>(capacity));
    for (int64_t i = 0; i < index->capacity; i++) {
        if (!index->values[i]) continue;
        int64_t h = static_cast<int64_t>((index->keys[i] * 0x9E3779B97F4A7C15ull) >> 20) & (capacity - 1);
        while (values[h]) h = (h + 1) & (capacity - 1);
        keys[h] = index->keys[i];
        values[h] = index->values[i];
    }
    kv_free(index->keys);
    kv_free(index->values);
    index->keys = keys;
    index->values = values;
    index->capacity = capacity;
    return true;
}

// The pool index of constant v, added when new; -1 when memory ran out.
int32_t pool_constant(Plan *plan, PoolIndex *index, double v) {
    if (2 * (index->used + 1) > index->capacity && !pool_grow(index)) return -1;
    const uint64_t key = bits_of(v);
    int64_t h = static_cast<int64_t>((key * 0x9E3779B97F4A7C15ull) >> 20) & (index->capacity - 1);
    while (index->values[h]) {
        if (index->keys[h] == key) return index->values[h] - 1;
        h = (h + 1) & (index->capacity - 1);
    }
    if (!vector_append(&plan->pool, v)) return -1;
    index->keys[h] = key;
    index->values[h] = plan->pool.count;
    index->used++;
    return plan->pool.count - 1;
}

// The operations' ranges: programs are translated one after another, each
// before the bodies it calls, so each one's operations run up to the next
// one's first.
bool find_ranges(Plan *plan) {
    const FastCode *fast = plan->fast;
    for (int32_t i = 0; i < fast->program_count; i++) {
        ProgramPlan &p = plan->programs[i];
        p.first = fast->programs[i].first_index;
        p.end = i + 1 < fast->program_count ? fast->programs[i + 1].first_index : fast->op_count;
        p.compiled = false;
        p.function = -1;
        if (p.first < 0 || p.end < p.first || p.end > fast->op_count) return false;
    }
    return true;
}

// Whether the compiler handles the operation: its row says it compiles it,
// the tests have not declined it, and what its operand names (a handler,
// a built-in, an operator) is there.
bool handled(const FastOp &o, uint64_t declined) {
    if (o.op < 0 || o.op >= FAST_OPCODE_COUNT || o.op >= 64 || ((declined >> o.op) & 1)) return false;
    if (!FAST_OP_INFO[o.op].compiled) return false;
    if (o.op == FOP_PRIMITIVE) return o.handler != nullptr;
    if (o.op == FOP_MATH) return o.opcode >= FIRST_BUILTIN_OPCODE && o.opcode < FIRST_PRIMITIVE_OPCODE;
    if (o.op == FOP_BINARY) return is_binary_operator(o.opcode);
    return true;
}

// Whether the code can reach every operand and every array, flag and
// argument list of the operation, and its offsets fit a displacement.
bool reachable(const Plan *plan, int32_t program, const FastOp &o) {
    const FastCode *fast = plan->fast;
    const Body *body = fast->programs[program].body;
    const double *frame = plan->frame;
    const int64_t slots = plan->frame_slots;
    int64_t i = 0;
    auto scalar = [&](const double *p) {
        return within(p, 1, frame, slots, &i) || within(p, 1, fast->slots, fast->slot_count, &i) ||
               within(p, 1, body->constants.items, body->constants.count, &i);
    };
    auto in_frame = [&](const double *p, int64_t n) { return n <= 0 || within(p, n, frame, slots, &i); };
    auto flags = [&](const int32_t *f, int64_t n) {
        return !f || n <= 0 || (f >= plan->flags && f - plan->flags + n <= slots);
    };
    const Operands used = scalar_operands(o);
    if ((used.dst && !within(o.dst, 1, frame, slots, &i) && !within(o.dst, 1, fast->slots, fast->slot_count, &i)) ||
        (used.a && !scalar(used.a_at)) || (used.b && !scalar(used.b_at)))
        return false;
    if (slots > INT32_MAX / 8 || fast->slot_count > INT32_MAX / 8) return false;
    switch (FAST_OP_INFO[o.op].reaches) {
        case REACH_NOTHING: return true;
        case REACH_FLAGS: return flags(o.flags, o.count);
        case REACH_FLAG: return flags(o.flags, 1);
        case REACH_COPY:
            return in_frame(o.dst, o.count) &&
                   (o.count <= 0 || in_frame(o.a, o.count) || within(o.a, o.count, fast->slots, fast->slot_count, &i) ||
                    within(o.a, o.count, body->constants.items, body->constants.count, &i));
        case REACH_ELEMENT: return in_frame(o.base, o.count) && flags(o.flags, o.count);
        case REACH_STORE: return in_frame(o.base, 1) && flags(o.flags, 1);
        case REACH_SPHERE: return (o.x_count != 3 || o.c_count < 3) || (in_frame(o.x, 3) && in_frame(o.c, 3));
        case REACH_ARGUMENTS: return within(o.a, o.arg_count, fast->slots, fast->slot_count, &i);
        case REACH_CALLEE: {
            const int32_t callee = program_index(fast, o.callee);
            return callee > program && callee < fast->program_count;
        }
        case REACH_TARGET: {
            const int32_t target = op_index(fast, o.target);
            return target >= plan->programs[program].first && target < plan->programs[program].end;
        }
    }
    return false;
}

// Which programs are compiled: the selected body when every one of its
// operations is handled and reachable, and each body such a compiled body
// calls, on the same terms. Callers come before their callees.
void choose_programs(Plan *plan, uint64_t declined) {
    const FastCode *fast = plan->fast;
    for (int32_t i = 0; i < fast->program_count; i++) {
        ProgramPlan &p = plan->programs[i];
        if (i > 0 && !p.compiled) continue;  // no compiled code calls it
        bool ok = true;
        for (int32_t k = p.first; k < p.end && ok; k++)
            ok = handled(fast->ops[k], declined) && reachable(plan, i, fast->ops[k]);
        p.compiled = ok;
        for (int32_t k = p.first; k < p.end && ok; k++)
            if (fast->ops[k].op == FOP_CALL) plan->programs[program_index(fast, fast->ops[k].callee)].compiled = true;
    }
}

// ---- the functions and what they inline ----

// An inlined body holds at most this many items, and inlining stops once a
// function holds this many (or four times its own body's operations).
constexpr int32_t MAX_INLINED_ITEMS = 600;
constexpr int32_t MAX_FUNCTION_ITEMS = 20000;

struct Layout {
    Plan *plan;
    int32_t *size;  // per program: its items with every call it may inline inlined
    int32_t limit;  // of the function being laid out
};

bool append_item(Plan *plan, int32_t op, int32_t instance, uint8_t kind, int32_t *item, int32_t part = 0) {
    if (!vector_append(&plan->items, Item{op, instance, kind, part})) return false;
    *item = plan->items.count - 1;
    return true;
}

// The copies that pass the arrays of the call at operation k of instance
// `instance`: they are the operations just before it, into the callee's
// parameters. Gives the caller's arrays and the copies' items, or false.
bool passed_arrays(const Plan *plan, int32_t instance, int32_t k, const double **x_from, const double **a_from,
                   int32_t copies[2]) {
    const FastCode *fast = plan->fast;
    const FastOp &call = fast->ops[k];
    const FastProgram &callee = *call.callee;
    const int32_t first = plan->programs[plan->instances.items[instance].program].first;
    const int32_t sizes[2] = {callee.body->x_size, callee.body->a_size};
    const double *to[2] = {callee.frame, callee.frame + sizes[0]};
    const double *from[2] = {nullptr, nullptr};
    copies[0] = copies[1] = -1;
    int32_t at = k - 1;
    for (int32_t which = 1; which >= 0; which--) {
        if (sizes[which] == 0) continue;
        if (at < first) return false;
        const FastOp &o = fast->ops[at];
        if (o.op != FOP_COPY || o.dst != to[which] || o.count != sizes[which]) return false;
        int64_t i = 0;
        if (!within(o.a, o.count, plan->frame, plan->frame_slots, &i)) return false;
        from[which] = o.a;
        copies[which] = item_of(plan, instance, at);
        at--;
    }
    *x_from = from[0];
    *a_from = from[1];
    return true;
}

bool lay_out(Layout *layout, int32_t program, int32_t parent, int32_t *instance_out);

// The items of a call at operation k of instance `instance`: the callee
// inlined, or the call.
bool call_items(Layout *layout, int32_t instance, int32_t k, int32_t *item) {
    Plan *plan = layout->plan;
    const FastCode *fast = plan->fast;
    const int32_t callee = program_index(fast, fast->ops[k].callee);
    const int32_t size = layout->size[callee];
    if (!plan->programs[callee].compiled || size > MAX_INLINED_ITEMS || plan->items.count + size > layout->limit) {
        if (plan->programs[callee].compiled && plan->programs[callee].function < 0) {
            // A function of its own, laid out after this one.
            Function f{callee, 0, 0, 0, false};
            if (!vector_append(&plan->functions, f)) return false;
            plan->programs[callee].function = plan->functions.count - 1;
        }
        return append_item(plan, k, instance, ITEM_OPERATION, item);
    }
    // The call's first item, where a jump to the call goes, is the first of
    // the inlined body's.
    const int32_t first = plan->items.count;
    int32_t child = -1, end = -1;
    if (!lay_out(layout, callee, instance, &child) || !append_item(plan, k, instance, ITEM_CALL_END, &end))
        return false;
    *item = first;
    Instance &in = plan->instances.items[child];
    in.call_end = end;
    // In place where the arrays are passed by the copies just before the
    // call and no primitive of the callee resolves its parameters.
    int32_t copies[2];
    if (in.in_place && passed_arrays(plan, instance, k, &in.x_from, &in.a_from, copies)) {
        for (int32_t c : copies) {
            if (c < 0) continue;
            const int32_t parts = plan->items.items[c].kind == ITEM_COPY_SLOT ? fast->ops[plan->items.items[c].op].count
                                                                              : 1;
            for (int32_t j = 0; j < parts; j++) plan->items.items[c + j].kind = ITEM_LEFT_OUT;
        }
    } else {
        in.in_place = false;
    }
    if (in.writes_current) plan->instances.items[instance].writes_current = true;
    return true;
}

// Lays out an instance of program's body, inlined in instance `parent`
// (-1: the function's own body).
bool lay_out(Layout *layout, int32_t program, int32_t parent, int32_t *instance_out) {
    Plan *plan = layout->plan;
    const FastCode *fast = plan->fast;
    const ProgramPlan &p = plan->programs[program];
    Instance in{program, parent, -1, parent >= 0, nullptr, nullptr, plan->op_items.count, false};
    if (!vector_append(&plan->instances, in)) return false;
    const int32_t instance = plan->instances.count - 1;
    *instance_out = instance;
    for (int32_t k = p.first; k < p.end; k++)
        if (!vector_append(&plan->op_items, -1)) return false;
    for (int32_t k = p.first; k < p.end; k++) {
        const FastOp &o = fast->ops[k];
        int32_t item = -1;
        if (o.op == FOP_CALL) {
            if (!call_items(layout, instance, k, &item)) return false;
            const int32_t callee = program_index(fast, o.callee);
            if (plan->items.items[item].op == k && plan->items.items[item].kind == ITEM_OPERATION &&
                plan->programs[callee].compiled)
                plan->instances.items[instance].writes_current = true;  // its function may, for all we know yet
        } else if (o.op == FOP_COPY && o.count > 0 && o.count <= SHORT_COPY) {
            for (int32_t j = o.count - 1; j >= 0; j--) {
                int32_t part = -1;
                if (!append_item(plan, k, instance, ITEM_COPY_SLOT, &part, o.count - 1 - j)) return false;
                if (item < 0) item = part;
            }
        } else {
            if (!append_item(plan, k, instance, ITEM_OPERATION, &item)) return false;
            if (o.op == FOP_PRIMITIVE) {
                plan->instances.items[instance].writes_current = true;
                plan->instances.items[instance].in_place = false;  // a handler resolves its arrays in its frame
            }
        }
        plan->op_items.items[plan->instances.items[instance].first_op_item + k - p.first] = item;
    }
    return true;
}

// Every function's items, the selected body's first; each one's items are
// contiguous.
bool lay_out_functions(Plan *plan) {
    const FastCode *fast = plan->fast;
    Layout layout{plan, nullptr, 0};
    layout.size = static_cast<int32_t *>(kv_malloc(sizeof(int32_t) * static_cast<size_t>(fast->program_count)));
    if (!layout.size) return false;
    // Sizes from the last program, whose callees come after it.
    for (int32_t i = fast->program_count - 1; i >= 0; i--) {
        const ProgramPlan &p = plan->programs[i];
        int64_t size = p.end - p.first;
        for (int32_t k = p.first; k < p.end; k++) {
            if (fast->ops[k].op != FOP_CALL) continue;
            const int32_t callee = program_index(fast, fast->ops[k].callee);
            if (plan->programs[callee].compiled && layout.size[callee] <= MAX_INLINED_ITEMS)
                size += layout.size[callee];
        }
        layout.size[i] = size > INT32_MAX / 2 ? INT32_MAX / 2 : static_cast<int32_t>(size);
    }
    bool ok = vector_append(&plan->functions, Function{0, 0, 0, 0, false}) != 0;
    if (ok) plan->programs[0].function = 0;
    for (int32_t f = 0; ok && f < plan->functions.count; f++) {
        const int32_t program = plan->functions.items[f].program;
        const int32_t own = plan->programs[program].end - plan->programs[program].first;
        const int64_t limit = static_cast<int64_t>(plan->items.count) +
                              (4 * static_cast<int64_t>(own) > MAX_FUNCTION_ITEMS ? 4 * static_cast<int64_t>(own)
                                                                                  : MAX_FUNCTION_ITEMS);
        layout.limit = limit > INT32_MAX / 2 ? INT32_MAX / 2 : static_cast<int32_t>(limit);
        plan->functions.items[f].first_item = plan->items.count;
        int32_t instance = -1;
        ok = lay_out(&layout, program, -1, &instance);
        if (ok) {
            plan->functions.items[f].end_item = plan->items.count;
            plan->functions.items[f].writes_current = plan->instances.items[instance].writes_current;
        }
    }
    kv_free(layout.size);
    return ok;
}

// Where the value at p is, for an item of instance `instance`: 0 when
// memory ran out.
bool locate(Plan *plan, PoolIndex *pool, const uint8_t *written, int32_t instance, const double *p, Loc *loc) {
    const FastCode *fast = plan->fast;
    int32_t owner = -1;
    const Body *body = fast->programs[plan->instances.items[instance].program].body;
    p = resolve(plan, instance, p, &owner);
    int64_t i = 0;
    if (within(p, 1, plan->frame, plan->frame_slots, &i)) {
        *loc = Loc{PLACE_FRAME, static_cast<int32_t>(i * 8)};
        return true;
    }
    if (within(p, 1, fast->slots, fast->slot_count, &i)) {
        if (written[i]) {
            *loc = Loc{PLACE_SLOT, static_cast<int32_t>(i * 8)};
            return true;
        }
        p = fast->slots + i;  // never written: its value is a constant
    } else if (!within(p, 1, body->constants.items, body->constants.count, &i)) {
        return false;
    }
    const int32_t k = pool_constant(plan, pool, *p);
    if (k < 0) return false;
    *loc = Loc{PLACE_CONSTANT, k};
    return true;
}

// Every item's operands at their memory places.
bool locate_items(Plan *plan, PoolIndex *pool, const uint8_t *written) {
    for (int32_t n = 0; n < plan->items.count; n++) {
        OpLocs &l = plan->locs[n];
        for (int32_t i = 0; i < MAX_OPERANDS; i++) *operand_loc(&l, i) = Loc{PLACE_NONE, 0};
        l.a_ends = false;
        ItemOperands operands;
        item_operands(plan, n, &operands);
        for (uint32_t bits = operands.present; bits; bits &= bits - 1) {
            const int32_t i = __builtin_ctz(bits);
            if (!locate(plan, pool, written, operands.instance[i], operands.at[i], operand_loc(&l, i))) return false;
        }
    }
    return true;
}

}  // namespace

const double *resolve(const Plan *plan, int32_t instance, const double *p, int32_t *owner) {
    for (;;) {
        const Instance &in = plan->instances.items[instance];
        const FastProgram &program = plan->fast->programs[in.program];
        const int64_t i = p - program.frame;
        const int32_t x = program.body->x_size, a = program.body->a_size;
        if (in.in_place && p >= program.frame && i < x) {
            p = in.x_from + i;
        } else if (in.in_place && p >= program.frame && i >= x && i < x + a) {
            p = in.a_from + (i - x);
        } else {
            *owner = instance;
            return p;
        }
        instance = in.parent;
    }
}

void item_operands(const Plan *plan, int32_t n, ItemOperands *out) {
    const Item &item = plan->items.items[n];
    const FastOp &o = plan->fast->ops[item.op];
    out->present = 0;
    auto add = [&](int32_t i, const double *at, int32_t instance) {
        out->at[i] = at;
        out->instance[i] = instance;
        out->present |= uint32_t(1) << i;
    };
    if (item.kind == ITEM_COPY_SLOT) {
        add(0, o.dst + item.part, item.instance);
        add(1, o.a + item.part, item.instance);
        return;
    }
    if (item.kind != ITEM_OPERATION) return;
    const Operands used = scalar_operands(o);
    if (used.dst) add(0, o.dst, item.instance);
    if (used.a) add(1, used.a_at, item.instance);
    if (used.b) add(2, used.b_at, item.instance);
    const Instance &in = plan->instances.items[item.instance];
    if (o.op == FOP_RETURN && in.parent >= 0) {
        // An inlined body's value is the value of the call it replaces.
        const Item &end = plan->items.items[in.call_end];
        add(0, plan->fast->ops[end.op].dst, end.instance);
    }
    if (o.op == FOP_SPHERE && o.x_count == 3 && o.c_count >= 3)
        for (int32_t k = 0; k < 3; k++) {
            add(3 + k, o.x + k, item.instance);
            add(6 + k, o.c + k, item.instance);
        }
}

Operands scalar_operands(const FastOp &o) {
    Operands u{false, false, false, o.a, o.b};
    if (o.op < 0 || o.op >= FAST_OPCODE_COUNT) return u;
    const FastOpInfo &info = FAST_OP_INFO[o.op];
    u.dst = info.dst;
    u.a = info.a;
    u.b = info.b;
    if (o.op == FOP_MATH && BuiltinTable[o.opcode - FIRST_BUILTIN_OPCODE].arg_count == 2) {
        u.b = true;
        u.b_at = o.a + 1;
    }
    return u;
}

int plan_create(Plan *plan, const FastCode *fast, int32_t *flags, uint64_t declined) {
    std::memset(plan, 0, sizeof(*plan));
    vector_reset(&plan->functions);
    vector_reset(&plan->instances);
    vector_reset(&plan->items);
    vector_reset(&plan->op_items);
    vector_reset(&plan->pool);
    if (!fast || fast->program_count < 1 || fast->op_count < 1) return 0;
    plan->fast = fast;
    plan->frame = fast->programs[0].frame;
    const Body *root = fast->programs[0].body;
    plan->frame_slots = static_cast<int64_t>(root->frame_size) + root->call_reserve;
    plan->flags = flags;
    plan->programs = static_cast<ProgramPlan *>(
        kv_malloc(sizeof(ProgramPlan) * static_cast<size_t>(fast->program_count)));
    uint8_t *written = static_cast<uint8_t *>(kv_malloc(static_cast<size_t>(fast->slot_count) + 1));
    PoolIndex pool{nullptr, nullptr, 0, 0};
    bool fine = plan->programs && written && find_ranges(plan);
    if (fine) {
        choose_programs(plan, declined);
        fine = plan->programs[0].compiled && lay_out_functions(plan);
    }
    if (fine) {
        // Private slots that no operation writes hold constants.
        std::memset(written, 0, static_cast<size_t>(fast->slot_count) + 1);
        for (int32_t k = 0; k < fast->op_count; k++) {
            const FastOp &o = fast->ops[k];
            int64_t i = 0;
            if (scalar_operands(o).dst && within(o.dst, 1, fast->slots, fast->slot_count, &i)) written[i] = 1;
        }
        plan->locs = static_cast<OpLocs *>(kv_malloc(sizeof(OpLocs) * (static_cast<size_t>(plan->items.count) + 1)));
        fine = plan->locs && locate_items(plan, &pool, written) && allocate_registers(plan);
    }
    kv_free(written);
    kv_free(pool.keys);
    kv_free(pool.values);
    if (!fine) {
        plan_release(plan);
        return 0;
    }
    return 1;
}

void plan_release(Plan *plan) {
    kv_free(plan->locs);
    kv_free(plan->programs);
    vector_release(&plan->functions);
    vector_release(&plan->instances);
    vector_release(&plan->items);
    vector_release(&plan->op_items);
    vector_release(&plan->pool);
    plan->locs = nullptr;
    plan->programs = nullptr;
}

}  // namespace jit

#endif
