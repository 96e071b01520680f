// The symbol table of a body block. Lookups are linear scans: a body has
// few locals, and each is looked up once per use while compiling.
#include "frontend/symbols.h"

#include <cstring>

#include "engine/code/memory.h"

void symbols_clear(SymbolTable *table) {
    table->count = 0;
    table->names_size = 0;
    table->names = nullptr;
    table->entries = nullptr;
}

void symbols_free(SymbolTable *table) {
    kv_free(table->names);
    kv_free(table->entries);
    symbols_clear(table);
}

int symbols_add(SymbolTable *table, const char *name, int32_t offset, int32_t size, int32_t kind) {
    const size_t length = std::strlen(name) + 1;
    const size_t names_size = static_cast<size_t>(table->names_size) + length;
    const size_t count = static_cast<size_t>(table->count) + 1;
    if (names_size > INT32_MAX || count > INT32_MAX) return 0;
    // New buffers of exactly the new size, so that a failure leaves the
    // table as it was.
    char *names = static_cast<char *>(kv_malloc(names_size));
    SymbolEntry *entries = names ? static_cast<SymbolEntry *>(kv_malloc(sizeof(SymbolEntry) * count)) : nullptr;
    if (!entries) {
        kv_free(names);
        return 0;
    }
    if (table->names_size > 0) std::memcpy(names, table->names, static_cast<size_t>(table->names_size));
    std::memcpy(names + table->names_size, name, length);
    if (table->count > 0) std::memcpy(entries, table->entries, sizeof(SymbolEntry) * static_cast<size_t>(table->count));
    entries[table->count] = SymbolEntry{offset, size, kind};
    kv_free(table->names);
    kv_free(table->entries);
    table->names = names;
    table->entries = entries;
    table->names_size = static_cast<int32_t>(names_size);
    table->count = static_cast<int32_t>(count);
    return 1;
}

int symbols_find(const SymbolTable *table, const char *name, int32_t *offset, int32_t *size, int32_t *kind) {
    const char *entry_name = table->names;
    for (int32_t i = 0; i < table->count; i++) {
        if (std::strcmp(entry_name, name) == 0) {
            *offset = table->entries[i].offset;
            *size = table->entries[i].size;
            *kind = table->entries[i].kind;
            return 1;
        }
        entry_name += std::strlen(entry_name) + 1;
    }
    return 0;
}

int32_t symbols_next_offset(const SymbolTable *table) {
    if (table->count == 0) return 0;
    const SymbolEntry &last = table->entries[table->count - 1];
    return last.offset + last.size;
}
