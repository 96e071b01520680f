// The fixed opcodes' rows as a table, the names of code words and the
// errors each word can raise, all from the opcode table and the built-in
// list.
#include "engine/code/opcodes.h"

#include <cstring>

#define KV_MESSAGES(...) \
    { __VA_ARGS__ }

namespace {

// The rows list 0 to 32 in order; a statement has at least one operand
// word, an operator none.
constexpr int32_t opcodes_in_order() {
    int32_t expected = 0;
#define KV_OPCODE_CHECK(id, number, kind, text, layout, ...)           \
    if (number != expected++) return -1;                               \
    if (kind == OPK_STATEMENT && layout_length(layout) < 1) return -1; \
    if ((kind == OPK_BINARY || kind == OPK_UNARY) && layout_length(layout)) return -1;
    KV_OPCODES(KV_OPCODE_CHECK)
#undef KV_OPCODE_CHECK
    return expected;
}
static_assert(opcodes_in_order() == FIXED_OPCODE_COUNT,
              "the opcode table lists 0 to 32 in order, with the words of every statement");

// The errors each mathematical built-in raises at its word, by row; none
// for the primitives.
struct BuiltinRaises {
    const char *raises[MAX_RAISED];
};
const BuiltinRaises BUILTIN_RAISES[BUILTIN_COUNT] = {
#define KV_MATH_RAISES(id, name, kinds, fast, raises) {KV_MESSAGES raises},
#define KV_PRIMITIVE_RAISES(...) {{}},
    KV_BUILTINS(KV_MATH_RAISES, KV_PRIMITIVE_RAISES)
#undef KV_MATH_RAISES
#undef KV_PRIMITIVE_RAISES
};

bool listed(const char *const (&raises)[MAX_RAISED], const char *message) {
    for (const char *raised : raises)
        if (raised && !std::strcmp(raised, message)) return true;
    return false;
}

// Whether word reports message at itself.
bool raised_at(int32_t word, const char *message, const PrimitiveHandler *handlers) {
    if (word < 0) return !std::strcmp(VAR_RAISES, message);
    if (word < FIXED_OPCODE_COUNT) return listed(OPCODE_INFO[word].raises, message);
    if (word >= FIRST_CONSTANT_OPCODE) return false;
    if (word >= FIRST_PRIMITIVE_OPCODE)
        return !handlers[word - FIRST_BUILTIN_OPCODE] && !std::strcmp(MSG_NOT_IMPLEMENTED, message);
    return listed(BUILTIN_RAISES[word - FIRST_BUILTIN_OPCODE].raises, message);
}

// Whether message is reported at the word that raises it, by some row.
bool raised_at_own_word(const char *message) {
    if (!std::strcmp(VAR_RAISES, message) || !std::strcmp(MSG_NOT_IMPLEMENTED, message)) return true;
    for (const OpcodeInfo &info : OPCODE_INFO)
        if (listed(info.raises, message)) return true;
    for (const BuiltinRaises &row : BUILTIN_RAISES)
        if (listed(row.raises, message)) return true;
    return false;
}

}  // namespace

const char *opcode_text(int32_t word) {
    if (word < 0) return "var";
    if (word < FIXED_OPCODE_COUNT) return OPCODE_INFO[word].text;
    if (word < FIRST_CONSTANT_OPCODE) return BuiltinTable[word - FIRST_BUILTIN_OPCODE].name;
    return "const";
}

bool word_can_raise(int32_t word, const char *message, const PrimitiveHandler *handlers) {
    if (!message) return false;
    if (!raised_at_own_word(message)) return true;
    return raised_at(word, message, handlers);
}
