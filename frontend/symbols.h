// The local names of one body while its block is compiled: declared arrays
// and assigned scalars with their local offsets and sizes. Nothing of the
// table outlives the block; the code refers to locals by slot only.
#pragma once
#include <cstdint>

enum SymbolKind : int32_t { SYMBOL_SCALAR = 0, SYMBOL_ARRAY = 1 };

struct SymbolEntry {
    int32_t offset;  // local offset: slot - (x_size + a_size)
    int32_t size;    // slots: the array's size, 1 for a scalar
    int32_t kind;    // a SymbolKind
};

// Both buffers hold exactly what is in use; an empty table has none.
struct SymbolTable {
    int32_t count;         // entries
    int32_t names_size;    // bytes used in names
    char *names;           // the names, each NUL-terminated, in entry order
    SymbolEntry *entries;  // count entries
};

void symbols_clear(SymbolTable *table);  // empty, without freeing
void symbols_free(SymbolTable *table);   // frees the buffers, then empty

// Appends an entry; 1, or 0 when memory ran out (the table is then unchanged).
int symbols_add(SymbolTable *table, const char *name, int32_t offset, int32_t size, int32_t kind);

// 1 with the first entry of that name, or 0 when there is none.
int symbols_find(const SymbolTable *table, const char *name, int32_t *offset, int32_t *size, int32_t *kind);

// The local offset of the next local: just after the last entry.
int32_t symbols_next_offset(const SymbolTable *table);
