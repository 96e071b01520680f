// Names and kinds of the fixed opcodes, from the one opcode table.
#include "engine/opcodes.h"

#include "primitives/builtins.h"

const OpcodeInfo OPCODE_INFO[FIXED_OPCODE_COUNT] = {
#define KV_OPCODE_INFO(id, number, kind, text) {text, kind},
    KV_OPCODES(KV_OPCODE_INFO)
#undef KV_OPCODE_INFO
};

namespace {
constexpr int32_t opcodes_in_order() {
    int32_t expected = 0;
#define KV_OPCODE_CHECK(id, number, kind, text) \
    if (number != expected++) return -1;
    KV_OPCODES(KV_OPCODE_CHECK)
#undef KV_OPCODE_CHECK
    return expected;
}
static_assert(opcodes_in_order() == FIXED_OPCODE_COUNT, "the opcode table lists 0 to 32 in order");
}  // namespace

const char *opcode_text(int32_t word) {
    if (word < 0) return "var";
    if (word < FIXED_OPCODE_COUNT) return OPCODE_INFO[word].text;
    if (word < FIRST_CONSTANT_OPCODE) return BuiltinTable[word - FIRST_BUILTIN_OPCODE].name;
    return "const";
}
