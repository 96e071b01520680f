// The five containers of compiled code and of a parse: two growable arrays
// (IntVector, RealVector), a packed list of strings and two singly linked
// lists with head and tail (BodyList, ErrorList). Plain records and free
// functions; every operation that allocates returns 1, or 0 when memory ran
// out, and leaves what it had not yet changed untouched.
#pragma once
#include <cstdint>
#include <cstring>

#include "engine/code/memory.h"

struct Body;

// A growable array of 32-bit integers or of reals.
template <class T>
struct Vector {
    int32_t count;     // items in use
    int32_t capacity;  // items the buffer holds
    T *items;          // none while the vector has no buffer
};
using IntVector = Vector<int32_t>;
using RealVector = Vector<double>;

template <class T>
void vector_reset(Vector<T> *v) {
    v->count = 0;
    v->capacity = 0;
    v->items = nullptr;
}

// Gives an empty vector a buffer of n items; fails for n <= 0.
template <class T>
int vector_create(Vector<T> *v, int32_t n) {
    if (n <= 0) return 0;
    T *items = static_cast<T *>(kv_malloc(sizeof(T) * static_cast<size_t>(n)));
    if (!items) return 0;
    v->items = items;
    v->count = 0;
    v->capacity = n;
    return 1;
}

// Appends one item, doubling the capacity when the buffer is full.
template <class T>
int vector_append(Vector<T> *v, T value) {
    if (v->count >= v->capacity) {
        if (v->capacity > INT32_MAX / 2) return 0;
        int32_t grown = v->capacity > 0 ? v->capacity * 2 : 1;
        T *items = static_cast<T *>(kv_realloc(v->items, sizeof(T) * static_cast<size_t>(grown)));
        if (!items) return 0;
        v->items = items;
        v->capacity = grown;
    }
    v->items[v->count++] = value;
    return 1;
}

// Makes to an independent copy of from, with from's capacity.
template <class T>
int vector_copy(Vector<T> *to, const Vector<T> *from) {
    if (!to || !from) return 0;
    kv_free(to->items);
    vector_reset(to);
    if (from->capacity <= 0) return 1;
    T *items = static_cast<T *>(kv_malloc(sizeof(T) * static_cast<size_t>(from->capacity)));
    if (!items) return 0;
    if (from->count > 0) std::memcpy(items, from->items, sizeof(T) * static_cast<size_t>(from->count));
    to->items = items;
    to->capacity = from->capacity;
    to->count = from->count;
    return 1;
}

template <class T>
void vector_release(Vector<T> *v) {
    kv_free(v->items);
    vector_reset(v);
}

// Strings packed one after another, each with its NUL terminator.
struct StringList {
    int32_t count;  // number of strings
    int32_t size;   // bytes in use, terminators included
    char *data;     // none while the list is empty
};

void strings_reset(StringList *list);
int strings_append(StringList *list, const char *s);
int strings_copy(StringList *to, const StringList *from);
void strings_release(StringList *list);
const char *strings_get(const StringList *list, int32_t k);  // string k from 0, or none

struct BodyNode {
    BodyNode *next;
    Body *body;  // owned
};

struct BodyList {
    BodyNode *head;
    BodyNode *tail;
};

void bodies_reset(BodyList *list);
int bodies_append(BodyList *list, Body *body);  // takes ownership on success
void bodies_release(BodyList *list);            // releases every body it holds

// One compile error of the front end.
struct ErrorEntry {
    ErrorEntry *next;
    const char *message;  // a fixed message text, not owned
    int32_t line;
    int32_t column;
    // Just past the token before the one at line:column, where a missing
    // token belongs; line:column unless the parser says otherwise.
    int32_t after_line;
    int32_t after_column;
};

struct ErrorList {
    ErrorEntry *head;
    ErrorEntry *tail;
};

void errors_reset(ErrorList *list);
int errors_append(ErrorList *list, const char *message, int32_t line, int32_t column);
void errors_release(ErrorList *list);
