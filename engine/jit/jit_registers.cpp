// The allocation of registers and stack slots (jit_registers.h), one
// function at a time over its items (jit_plan.h).
//
// Its values: the local scalars and private slots of its body instances
// that the items read and write only as scalars, each instance's its own
// (an inlined body's parameters read in place are its caller's). Whatever
// an array access, a copy, a primitive's argument list or a called
// function reaches stays in memory, and so do the parameters of the
// function's own body, which the host and the primitives see. A private
// slot is an intermediate value of one statement: written first, read later
// in the same statement, so its live range is the span of its items. A
// local's live range comes from a liveness analysis of the function's
// blocks, for up to MAX_TRACKED locals (the most read ones); the others stay
// in their frame slots. Ranges are then given registers by a linear scan; a
// range that holds a call out of the compiled code, which may change every
// register, or that finds no free register, gets a stack slot instead. A
// value that nothing reads needs no place at all.
#if defined(KORVATEL_JIT)

#include "engine/jit/jit_registers.h"

#include <algorithm>
#include <cstring>

#include "engine/code/body.h"
#include "engine/code/memory.h"
#include "engine/code/opcodes.h"

namespace jit {

namespace {

// The locals whose live ranges are worked out: one 64-bit set per block.
constexpr int32_t MAX_TRACKED = 64;

constexpr int32_t NO_VALUE = -1;
constexpr int32_t MEMORY_ONLY = -2;  // as a result: memory ran out
constexpr int32_t IN_MEMORY = -3;    // in the map: a key whose slot stays in memory

// One value of the function and its live range over its items.
struct Value {
    int32_t start;  // first and last item of its live range
    int32_t end;
    int32_t uses;   // reads
    int32_t defs;   // writes
    int32_t owner;  // the instance whose value it is
    bool local;     // a frame slot (else a private slot)
    bool fits;      // its range is known (a private slot written before it is read, or a tracked local)
    Loc place;      // what the allocation gives it
};

struct Block {
    int32_t first;
    int32_t end;
    int32_t successors[2];
    uint64_t use, def, in, out;
};

// The function's values by key (the owning instance and the slot).
struct ValueMap {
    uint64_t *keys;
    int32_t *values;  // value index, or NO_VALUE for an empty entry
    int64_t capacity;
    int64_t used;
};

// Slots first .. end - 1 of an owner (the key without its slot) that stay
// in memory.
struct Range {
    uint64_t owner;
    int64_t first;
    int64_t end;
};

struct Work {
    Plan *plan;
    const FastCode *fast;
    int32_t first, end;  // the function's items
    Vector<Value> values;
    ValueMap map;
    Vector<Range> memory;  // sorted by owner and first slot once all are known
    int32_t *value_of;     // per operand of every item (MAX_OPERANDS per item): its value or NO_VALUE
    uint8_t *jump_target;  // per item of the function
    uint8_t *calls_out;    // per item: it calls out of the compiled code
};

uint64_t key_of(int32_t owner, bool local, int64_t slot) {
    return (static_cast<uint64_t>(owner) << 33) | (static_cast<uint64_t>(local) << 32) | static_cast<uint32_t>(slot);
}

int64_t map_home(const ValueMap *map, uint64_t key) {
    int64_t h = static_cast<int64_t>((key * 0x9E3779B97F4A7C15ull) >> 17) & (map->capacity - 1);
    while (map->values[h] != NO_VALUE && map->keys[h] != key) h = (h + 1) & (map->capacity - 1);
    return h;
}

// The entry of key, made (NO_VALUE) when new; none when memory ran out.
int32_t *map_entry(ValueMap *map, uint64_t key) {
    if (2 * (map->used + 1) > map->capacity) {
        ValueMap grown{nullptr, nullptr, map->capacity ? 2 * map->capacity : 1024, 0};
        grown.keys = static_cast<uint64_t *>(kv_malloc(sizeof(uint64_t) * static_cast<size_t>(grown.capacity)));
        grown.values = static_cast<int32_t *>(kv_malloc(sizeof(int32_t) * static_cast<size_t>(grown.capacity)));
        if (!grown.keys || !grown.values) {
            kv_free(grown.keys);
            kv_free(grown.values);
            return nullptr;
        }
        for (int64_t i = 0; i < grown.capacity; i++) grown.values[i] = NO_VALUE;
        for (int64_t i = 0; i < map->capacity; i++)
            if (map->values[i] != NO_VALUE) {
                const int64_t h = map_home(&grown, map->keys[i]);
                grown.keys[h] = map->keys[i];
                grown.values[h] = map->values[i];
            }
        grown.used = map->used;
        kv_free(map->keys);
        kv_free(map->values);
        *map = grown;
    }
    const int64_t h = map_home(map, key);
    if (map->values[h] == NO_VALUE) {
        map->keys[h] = key;
        map->used++;
    }
    return &map->values[h];
}

// The operations that call out of the compiled code: the registers do not
// survive them.
bool calls_out(const FastOp &o) {
    if (o.op == FOP_PRIMITIVE) return *o.handler != nullptr;
    if (o.op == FOP_CALL) return true;
    return !computed_inline(o);
}

// The key of address p as an item of `instance` reaches it, and the
// instance whose value it is; false for a constant, which has no value.
bool key_at(const Work *w, int32_t instance, const double *p, uint64_t *key, bool *local,
            int32_t *owner_out = nullptr) {
    int32_t owner = -1;
    p = resolve(w->plan, instance, p, &owner);
    if (owner_out) *owner_out = owner;
    int64_t i = 0;
    if (within(p, 1, w->plan->frame, w->plan->frame_slots, &i)) {
        *key = key_of(owner, true, i);
        *local = true;
        return true;
    }
    if (within(p, 1, w->fast->slots, w->fast->slot_count, &i)) {
        *key = key_of(owner, false, i);
        *local = false;
        return true;
    }
    return false;
}

// Slots [p, p + n) of `instance`, all of one array, stay in memory.
bool keep(Work *w, int32_t instance, const double *p, int64_t n) {
    if (!p || n <= 0) return true;
    uint64_t key = 0;
    bool local = false;
    if (!key_at(w, instance, p, &key, &local)) return true;
    const int64_t first = static_cast<uint32_t>(key);
    return vector_append(&w->memory, Range{key >> 32, first, first + n}) != 0;
}

// Whether the slot of key stays in memory (the ranges are merged and
// sorted): the last range that starts at or before it reaches it.
bool kept(const Work *w, uint64_t key) {
    const uint64_t owner = key >> 32;
    const int64_t slot = static_cast<uint32_t>(key);
    int32_t low = 0, high = w->memory.count;  // the first range beyond (owner, slot)
    while (low < high) {
        const int32_t mid = (low + high) / 2;
        const Range &r = w->memory.items[mid];
        if (r.owner < owner || (r.owner == owner && r.first <= slot))
            low = mid + 1;
        else
            high = mid;
    }
    return low > 0 && w->memory.items[low - 1].owner == owner && w->memory.items[low - 1].end > slot;
}

// Sorts the ranges and merges those that touch.
void merge_ranges(Work *w) {
    Range *r = w->memory.items;
    std::sort(r, r + w->memory.count, [](const Range &p, const Range &q) {
        return p.owner != q.owner ? p.owner < q.owner : p.first < q.first;
    });
    int32_t n = 0;
    for (int32_t i = 0; i < w->memory.count; i++) {
        if (n > 0 && r[n - 1].owner == r[i].owner && r[i].first <= r[n - 1].end) {
            if (r[i].end > r[n - 1].end) r[n - 1].end = r[i].end;
        } else {
            r[n++] = r[i];
        }
    }
    w->memory.count = n;
}

// What stays in memory: the parameters of every instance that does not
// read them in place, every array the code can reach as an array, the
// argument lists of primitives, and what copies read and write.
bool keep_in_memory(Work *w) {
    bool ok = true;
    const Plan *plan = w->plan;
    int32_t last_instance = -1, last_index = 0;
    for (int32_t n = w->first; n < w->end; n++) {
        const Item &item = plan->items.items[n];
        const Instance &in = plan->instances.items[item.instance];
        const FastProgram &p = w->fast->programs[in.program];
        if (item.instance != last_instance) {
            last_instance = item.instance;
            if (!in.in_place)
                ok = ok && keep(w, item.instance, p.frame, p.body->x_size) &&
                     keep(w, item.instance, p.frame + p.body->x_size, p.body->a_size);
        }
        if (item.kind == ITEM_COPY_SLOT) {
            // Into the parameters of a called body, which reads them there.
            const double *to = w->fast->ops[item.op].dst + item.part;
            if (to < p.frame || to >= p.frame + p.body->frame_size) ok = ok && keep(w, item.instance, to, 1);
        }
        if (item.kind != ITEM_OPERATION) continue;
        const FastOp &o = w->fast->ops[item.op];
        if (o.op == FOP_COPY) {  // a long one; the short ones are moves of scalars
            ok = ok && keep(w, item.instance, o.dst, o.count) && keep(w, item.instance, o.a, o.count);
        } else if (o.op == FOP_ELEMENT) {
            ok = ok && keep(w, item.instance, o.base, o.count);
        } else if (o.op == FOP_INDEX) {
            last_index = o.count;  // the size of the array the next element store writes
        } else if (o.op == FOP_STORE_ELEMENT) {
            ok = ok && keep(w, item.instance, o.base, last_index);
        } else if (o.op == FOP_PRIMITIVE) {
            ok = ok && keep(w, item.instance, o.a, o.arg_count);
            // Every array reference of the body, as the handler may resolve it.
            for (int32_t m = 0; m < p.body->code.count; m++) {
                ArrayRefWords ref;
                if (array_ref_in(&p.body->code, m, &ref) && ref.base >= 0 && ref.size > 0 &&
                    static_cast<int64_t>(ref.base) + ref.size <= p.body->frame_size)
                    ok = ok && keep(w, item.instance, p.frame + ref.base, ref.size);
            }
        }
    }
    if (ok) merge_ranges(w);
    return ok;
}

// The value at operand address p of an item of `instance`, made when first
// met; NO_VALUE for a constant or a place that stays in memory.
int32_t value_at(Work *w, int32_t instance, const double *p, const Loc &home) {
    if (home.place != PLACE_FRAME && home.place != PLACE_SLOT) return NO_VALUE;
    uint64_t key = 0;
    bool local = false;
    int32_t owner = -1;
    if (!key_at(w, instance, p, &key, &local, &owner)) return NO_VALUE;
    int32_t *entry = map_entry(&w->map, key);
    if (!entry) return MEMORY_ONLY;
    if (*entry == NO_VALUE) {
        if (kept(w, key)) {
            *entry = IN_MEMORY;
            return NO_VALUE;
        }
        Value v{-1, -1, 0, 0, owner, local, !local, home};
        if (!vector_append(&w->values, v)) return MEMORY_ONLY;
        *entry = w->values.count - 1;
    }
    return *entry == IN_MEMORY ? NO_VALUE : *entry;
}

int32_t jump_of(const Work *w, int32_t n, bool *falls);

// Whether an item between two of a private slot's items, exclusive of the
// first, lets the code arrive from elsewhere in the slot's own instance:
// a jump target of that instance (the end of an inlined call is reached
// only from its body's returns, and an inlined body's own targets only
// from within it).
bool arrives_between(const Work *w, int32_t owner, int32_t from, int32_t to) {
    for (int32_t n = from + 1; n <= to; n++) {
        const Item &item = w->plan->items.items[n];
        if (w->jump_target[n - w->first] && item.instance == owner && item.kind == ITEM_OPERATION) return true;
    }
    return false;
}

// Finds the values and their operands; a private slot read before it is
// written, or read where the code may have arrived from elsewhere, keeps its
// memory place.
//
// Within a block, a value last given a constant is read as that constant
// (a local array filled from constants and read by constant indices needs
// no place then).
bool find_values(Work *w) {
    const Plan *plan = w->plan;
    Vector<int32_t> known;  // per value: the pool constant it holds, valid in block known_in
    Vector<int32_t> known_in;
    vector_reset(&known);
    vector_reset(&known_in);
    int32_t block = 0;
    bool ok = true;
    for (int32_t n = w->first; ok && n < w->end; n++) {
        bool falls = true;
        if (n > w->first && (w->jump_target[n - w->first] || jump_of(w, n - 1, &falls) >= 0 || !falls)) block++;
        int32_t *v = &w->value_of[MAX_OPERANDS * static_cast<int64_t>(n)];
        for (int32_t i = 0; i < MAX_OPERANDS; i++) v[i] = NO_VALUE;
        ItemOperands operands;
        item_operands(plan, n, &operands);
        if (!operands.present) continue;
        OpLocs &l = plan->locs[n];
        for (uint32_t bits = operands.present; ok && bits; bits &= bits - 1) {
            const int32_t i = __builtin_ctz(bits);
            v[i] = value_at(w, operands.instance[i], operands.at[i], *operand_loc(&l, i));
            if (v[i] == MEMORY_ONLY) ok = false;
            while (ok && v[i] >= known.count) ok = vector_append(&known, -1) && vector_append(&known_in, -1);
        }
        if (!ok) break;
        const uint32_t reads = operands.present & ~uint32_t(1);
        for (uint32_t bits = reads; bits; bits &= bits - 1) {
            const int32_t i = __builtin_ctz(bits);
            if (v[i] >= 0 && known_in.items[v[i]] == block) {
                *operand_loc(&l, i) = Loc{PLACE_CONSTANT, known.items[v[i]]};
                v[i] = NO_VALUE;
            }
        }
        if (v[0] >= 0) {
            const Item &item = plan->items.items[n];
            const bool moves = item.kind == ITEM_COPY_SLOT ||
                               (item.kind == ITEM_OPERATION && w->fast->ops[item.op].op == FOP_MOVE);
            const bool constant = moves && l.a.place == PLACE_CONSTANT;
            known.items[v[0]] = constant ? l.a.at : -1;
            known_in.items[v[0]] = constant ? block : -1;
        }
        for (uint32_t bits = reads; bits; bits &= bits - 1) {
            const int32_t i = __builtin_ctz(bits);
            if (v[i] < 0) continue;
            Value &value = w->values.items[v[i]];
            value.uses++;
            if (!value.local) {
                if (value.start < 0 || arrives_between(w, value.owner, value.end, n)) value.fits = false;
                value.end = n;
            }
        }
        if (v[0] >= 0) {
            Value &value = w->values.items[v[0]];
            value.defs++;
            if (!value.local) {
                if (value.start >= 0 && arrives_between(w, value.owner, value.end, n)) value.fits = false;
                if (value.start < 0) value.start = n;
                value.end = n;
            }
        }
    }
    vector_release(&known);
    vector_release(&known_in);
    return ok;
}

// The item an item goes to besides the next one, or -1; and whether it
// goes on to the next one.
int32_t jump_of(const Work *w, int32_t n, bool *falls) {
    const Plan *plan = w->plan;
    const Item &item = plan->items.items[n];
    *falls = true;
    if (item.kind != ITEM_OPERATION) return -1;
    const FastOp &o = w->fast->ops[item.op];
    if (o.op == FOP_FAIL) *falls = false;
    if (o.op == FOP_RETURN) {
        *falls = false;
        const Instance &in = plan->instances.items[item.instance];
        return in.parent >= 0 ? in.call_end : -1;
    }
    if (o.op == FOP_JUMP) *falls = false;
    if (fast_jumps(o.op)) return item_of(plan, item.instance, op_index(w->fast, o.target));
    return -1;
}

// The function's blocks and, for the most used locals, which are live where.
bool local_ranges(Work *w) {
    // The locals to track: the most read ones that some item writes (a local
    // that no operation writes holds what the translation stored in its frame
    // slot, an array given constants once: it stays there).
    int32_t tracked[MAX_TRACKED];
    int32_t n = 0;
    for (int32_t i = 0; i < w->values.count; i++) {
        const Value &v = w->values.items[i];
        if (!v.local || v.defs == 0) continue;
        if (n == MAX_TRACKED && w->values.items[tracked[n - 1]].uses >= v.uses) continue;
        int32_t at = n < MAX_TRACKED ? n++ : n - 1;
        tracked[at] = i;
        for (; at > 0 && w->values.items[tracked[at - 1]].uses < v.uses; at--) std::swap(tracked[at - 1], tracked[at]);
    }
    if (n == 0) return true;
    const int32_t items = w->end - w->first;
    int32_t *bit_of = static_cast<int32_t *>(kv_malloc(sizeof(int32_t) * static_cast<size_t>(w->values.count)));
    int32_t *block_of = static_cast<int32_t *>(kv_malloc(sizeof(int32_t) * static_cast<size_t>(items)));
    Vector<Block> blocks;
    vector_reset(&blocks);
    bool ok = bit_of && block_of;
    if (ok) {
        for (int32_t i = 0; i < w->values.count; i++) bit_of[i] = -1;
        for (int32_t b = 0; b < n; b++) {
            bit_of[tracked[b]] = b;
            w->values.items[tracked[b]].fits = true;
        }
    }
    // Blocks: a new one at every jump target and after every item that
    // does not simply go on.
    bool previous_falls = true;
    int32_t previous_jump = -1;
    for (int32_t k = w->first; ok && k < w->end; k++) {
        if (k == w->first || w->jump_target[k - w->first] || !previous_falls || previous_jump >= 0)
            ok = vector_append(&blocks, Block{k, k, {-1, -1}, 0, 0, 0, 0}) != 0;
        if (!ok) break;
        Block &b = blocks.items[blocks.count - 1];
        b.end = k + 1;
        block_of[k - w->first] = blocks.count - 1;
        const int32_t *v = &w->value_of[MAX_OPERANDS * static_cast<int64_t>(k)];
        for (int32_t i = 1; i < MAX_OPERANDS; i++)
            if (v[i] >= 0 && bit_of[v[i]] >= 0 && !((b.def >> bit_of[v[i]]) & 1)) b.use |= uint64_t(1) << bit_of[v[i]];
        if (v[0] >= 0 && bit_of[v[0]] >= 0) b.def |= uint64_t(1) << bit_of[v[0]];
        previous_jump = jump_of(w, k, &previous_falls);
    }
    for (int32_t i = 0; ok && i < blocks.count; i++) {
        Block &b = blocks.items[i];
        bool falls = true;
        const int32_t jump = jump_of(w, b.end - 1, &falls);
        int32_t s = 0;
        if (falls && b.end < w->end) b.successors[s++] = block_of[b.end - w->first];
        if (jump >= w->first && jump < w->end) b.successors[s++] = block_of[jump - w->first];
    }
    for (bool changed = ok; changed;) {
        changed = false;
        for (int32_t i = blocks.count - 1; i >= 0; i--) {
            Block &b = blocks.items[i];
            uint64_t out = 0;
            for (int32_t s : b.successors)
                if (s >= 0) out |= blocks.items[s].in;
            const uint64_t in = b.use | (out & ~b.def);
            if (in != b.in || out != b.out) changed = true;
            b.in = in;
            b.out = out;
        }
    }
    // Each tracked local's range: the hull of the blocks it is live in, from
    // its first item in a block it does not enter live, to its last in a
    // block it does not leave live.
    int32_t first_in_block[MAX_TRACKED], last_in_block[MAX_TRACKED];
    for (int32_t i = 0; ok && i < blocks.count; i++) {
        const Block &b = blocks.items[i];
        for (int32_t t = 0; t < n; t++) first_in_block[t] = last_in_block[t] = -1;
        for (int32_t k = b.first; k < b.end; k++) {
            const int32_t *v = &w->value_of[MAX_OPERANDS * static_cast<int64_t>(k)];
            for (int32_t j = 0; j < MAX_OPERANDS; j++) {
                const int32_t t = v[j] >= 0 ? bit_of[v[j]] : -1;
                if (t < 0) continue;
                if (first_in_block[t] < 0) first_in_block[t] = k;
                last_in_block[t] = k;
            }
        }
        for (int32_t t = 0; t < n; t++) {
            const uint64_t bit = uint64_t(1) << t;
            const int32_t from = (b.in & bit) ? b.first : first_in_block[t];
            int32_t to = (b.out & bit) ? b.end - 1 : last_in_block[t];
            if (from < 0) continue;
            if (to < from) to = from;
            Value &v = w->values.items[tracked[t]];
            if (v.start < 0 || from < v.start) v.start = from;
            if (to > v.end) v.end = to;
        }
    }
    kv_free(bit_of);
    kv_free(block_of);
    vector_release(&blocks);
    return ok;
}

// Whether the value lives across an item that calls out.
bool crosses_call(const Work *w, const Value &v, int32_t value_index) {
    for (int32_t k = v.start; k < v.end; k++) {
        if (!w->calls_out[k - w->first]) continue;
        if (k > v.start) return true;
        if (w->value_of[MAX_OPERANDS * static_cast<int64_t>(k)] != value_index)
            return true;  // live into it, not made by it
    }
    return false;
}

// The linear scan: registers for ranges in order of their starts, stack
// slots for those that cross a call or find none free.
bool assign_places(Work *w, int32_t *spill_bytes) {
    const int32_t count = w->values.count;
    int32_t *order = static_cast<int32_t *>(kv_malloc(sizeof(int32_t) * static_cast<size_t>(count) + 1));
    int32_t *stack_end = static_cast<int32_t *>(kv_malloc(sizeof(int32_t) * static_cast<size_t>(count) + 1));
    if (!order || !stack_end) {
        kv_free(order);
        kv_free(stack_end);
        return false;
    }
    int32_t n = 0;
    for (int32_t i = 0; i < count; i++) {
        const Value &v = w->values.items[i];
        if (v.fits && v.start >= 0) order[n++] = i;
    }
    std::sort(order, order + n, [&](int32_t p, int32_t q) {
        const Value &a = w->values.items[p], &b = w->values.items[q];
        return a.start != b.start ? a.start < b.start : p < q;
    });
    int32_t reg_end[REGISTER_COUNT];
    int32_t reg_value[REGISTER_COUNT];
    for (int32_t r = 0; r < REGISTER_COUNT; r++) reg_end[r] = -1, reg_value[r] = -1;
    int32_t stack_slots = 0;
    auto stack_slot = [&](Value &v) {
        int32_t s = 0;
        while (s < stack_slots && stack_end[s] >= v.start) s++;
        if (s == stack_slots) stack_slots++;
        stack_end[s] = v.end;
        v.place = Loc{PLACE_STACK, 8 * s};
    };
    for (int32_t i = 0; i < n; i++) {
        Value &v = w->values.items[order[i]];
        if (v.uses == 0) {
            v.place = Loc{PLACE_NONE, 0};
            continue;
        }
        if (crosses_call(w, v, order[i])) {
            stack_slot(v);
            continue;
        }
        // A private slot starts where it is written, and every item reads
        // its operands before it writes its value: it may take the register
        // of its left operand, a private slot read last by that item (the
        // value is then computed where that one is). A local that starts
        // where it is written may too.
        int32_t free = -1, furthest = -1;
        const int32_t *at_start = &w->value_of[MAX_OPERANDS * static_cast<int64_t>(v.start)];
        int32_t left = at_start[1];
        // A sum or product with a constant on the left is computed from the
        // right (the emitter turns it round).
        const Item &starts = w->plan->items.items[v.start];
        const int32_t op = starts.kind == ITEM_OPERATION ? w->fast->ops[starts.op].op : FOP_NONE;
        if (left < 0 && (op == FOP_ADD || op == FOP_MUL) && w->plan->locs[v.start].a.place == PLACE_CONSTANT)
            left = at_start[2];
        int32_t occurrences = 0;
        for (int32_t i = 1; i < MAX_OPERANDS; i++) occurrences += at_start[i] == left;
        const bool left_once = left >= 0 && occurrences == 1;
        const bool written_first = !v.local || at_start[0] == order[i];
        for (int32_t r = 0; written_first && left >= 0 && r < REGISTER_COUNT; r++)
            if (reg_value[r] == left && reg_end[r] == v.start && !w->values.items[left].local && left_once) {
                free = r;
                break;
            }
        for (int32_t r = 0; free < 0 && r < REGISTER_COUNT; r++) {
            if (reg_end[r] < v.start) {
                free = r;
                break;
            }
            if (furthest < 0 || reg_end[r] > reg_end[furthest]) furthest = r;
        }
        if (free < 0 && reg_end[furthest] > v.end) {
            // The range that lasts longest gives its register up.
            Value &spilled = w->values.items[reg_value[furthest]];
            stack_slot(spilled);
            free = furthest;
        }
        if (free < 0) {
            stack_slot(v);
            continue;
        }
        reg_end[free] = v.end;
        reg_value[free] = order[i];
        v.place = Loc{PLACE_REGISTER, free};
    }
    *spill_bytes = 8 * stack_slots;
    kv_free(order);
    kv_free(stack_end);
    return true;
}

// Whether item k computes the function's value just before the function
// returns it: an arithmetic operation whose value, an intermediate one,
// only the next item reads, the return of the function's own body, which
// nothing jumps to.
bool returned_at_once(const Work *w, int32_t k) {
    const Plan *plan = w->plan;
    if (k + 1 >= w->end || w->jump_target[k + 1 - w->first]) return false;
    const Item &item = plan->items.items[k], &next = plan->items.items[k + 1];
    if (item.kind != ITEM_OPERATION || next.kind != ITEM_OPERATION) return false;
    const int32_t op = w->fast->ops[item.op].op;
    if ((op != FOP_ADD && op != FOP_SUB && op != FOP_MUL && op != FOP_DIV) || w->fast->ops[next.op].op != FOP_RETURN ||
        plan->instances.items[next.instance].parent >= 0)
        return false;
    const int32_t value = w->value_of[MAX_OPERANDS * static_cast<int64_t>(k)];
    return value >= 0 && !w->values.items[value].local && w->values.items[value].uses == 1 &&
           w->value_of[MAX_OPERANDS * static_cast<int64_t>(k + 1) + 1] == value;
}

bool allocate_function(Plan *plan, int32_t function, Work *w) {
    Function &f = plan->functions.items[function];
    w->first = f.first_item;
    w->end = f.end_item;
    w->values.count = 0;
    const int32_t items = w->end - w->first;
    w->map = ValueMap{nullptr, nullptr, 0, 0};
    w->memory.count = 0;
    w->jump_target = static_cast<uint8_t *>(kv_malloc(static_cast<size_t>(items) + 1));
    w->calls_out = static_cast<uint8_t *>(kv_malloc(static_cast<size_t>(items) + 1));
    bool ok = w->jump_target && w->calls_out;
    if (ok) {
        std::memset(w->jump_target, 0, static_cast<size_t>(items) + 1);
        for (int32_t k = w->first; k < w->end; k++) {
            const Item &item = plan->items.items[k];
            w->calls_out[k - w->first] = item.kind == ITEM_OPERATION && calls_out(plan->fast->ops[item.op]);
            bool falls = true;
            const int32_t jump = jump_of(w, k, &falls);
            if (jump >= w->first && jump < w->end) w->jump_target[jump - w->first] = 1;
        }
        ok = keep_in_memory(w) && find_values(w) && local_ranges(w) && assign_places(w, &f.spill_bytes);
    }
    // Every operand of a value at the value's place.
    for (int32_t k = w->first; ok && k < w->end; k++) {
        const int32_t *v = &w->value_of[MAX_OPERANDS * static_cast<int64_t>(k)];
        OpLocs &l = plan->locs[k];
        for (int32_t i = 0; i < MAX_OPERANDS; i++)
            if (v[i] >= 0) *operand_loc(&l, i) = w->values.items[v[i]].place;
        // A private slot read last here, and only once, leaves its register
        // free for the item's own use.
        bool once = v[1] >= 0;
        for (int32_t i = 2; i < MAX_OPERANDS; i++) once = once && v[i] != v[1];
        l.a_ends = once && !w->values.items[v[1]].local && w->values.items[v[1]].end == k &&
                   l.a.place == PLACE_REGISTER;
        if (returned_at_once(w, k)) l.dst = Loc{PLACE_RESULT, 0};
        if (k > w->first && returned_at_once(w, k - 1)) l.a = Loc{PLACE_RESULT, 0};
    }
    kv_free(w->map.keys);
    kv_free(w->map.values);
    kv_free(w->jump_target);
    kv_free(w->calls_out);
    w->map.keys = nullptr;
    w->map.values = nullptr;
    w->jump_target = nullptr;
    w->calls_out = nullptr;
    return ok;
}

}  // namespace

bool allocate_registers(Plan *plan) {
    Work w;
    std::memset(&w, 0, sizeof(w));
    w.plan = plan;
    w.fast = plan->fast;
    vector_reset(&w.values);
    vector_reset(&w.memory);
    w.value_of = static_cast<int32_t *>(
        kv_malloc(sizeof(int32_t) * MAX_OPERANDS * (static_cast<size_t>(plan->items.count) + 1)));
    bool ok = w.value_of != nullptr;
    for (int32_t i = 0; ok && i < plan->functions.count; i++) ok = allocate_function(plan, i, &w);
    kv_free(w.value_of);
    vector_release(&w.values);
    vector_release(&w.memory);
    return ok;
}

}  // namespace jit

#endif
