// Operations of the string list and the two linked lists; the vectors are
// templates in the header.
#include "engine/code/containers.h"

#include "engine/code/body.h"

// Drops the buffer pointer without freeing it, so a list that owns data goes through
// strings_release instead.
void strings_reset(StringList *list) {
    list->count = 0;
    list->size = 0;
    list->data = nullptr;
}

// The text s must not lie in the list's own buffer, which the reallocation may move before s is
// copied.
int strings_append(StringList *list, const char *s) {
    size_t length = std::strlen(s);
    // Keeps size + length + 1 within INT32_MAX, so the 32-bit sum below cannot overflow.
    if (length > static_cast<size_t>(INT32_MAX - 1 - list->size)) return 0;
    int32_t grown = list->size + static_cast<int32_t>(length) + 1;
    char *data = static_cast<char *>(kv_realloc(list->data, static_cast<size_t>(grown)));
    if (!data) return 0;
    std::memcpy(data + list->size, s, length + 1);
    list->data = data;
    list->size = grown;
    list->count++;
    return 1;
}

// The old contents of to go first, so a failed allocation leaves it empty; to and from must be
// different lists.
int strings_copy(StringList *to, const StringList *from) {
    if (!to || !from) return 0;
    kv_free(to->data);
    strings_reset(to);
    // An empty source still gets a block, since kv_malloc raises 0 bytes to 1; null here means
    // failure alone.
    char *data = static_cast<char *>(kv_malloc(static_cast<size_t>(from->size)));
    if (!data) return 0;
    if (from->size > 0) std::memcpy(data, from->data, static_cast<size_t>(from->size));
    to->data = data;
    to->size = from->size;
    to->count = from->count;
    return 1;
}

void strings_release(StringList *list) {
    kv_free(list->data);
    strings_reset(list);
}

const char *strings_get(const StringList *list, int32_t k) {
    if (!list || k < 0 || k >= list->count) return nullptr;
    const char *s = list->data;
    // Steps over k terminators: in "ab\0c\0", k = 1 advances 3 bytes to "c". The cost grows with
    // k.
    for (int32_t i = 0; i < k; i++) s += std::strlen(s) + 1;
    return s;
}

void bodies_reset(BodyList *list) {
    list->head = nullptr;
    list->tail = nullptr;
}

// On failure the list is unchanged and the caller still owns body.
int bodies_append(BodyList *list, Body *body) {
    BodyNode *node = static_cast<BodyNode *>(kv_malloc(sizeof(BodyNode)));
    if (!node) return 0;
    node->next = nullptr;
    node->body = body;
    if (list->tail)
        list->tail->next = node;
    else
        list->head = node;
    list->tail = node;
    return 1;
}

void bodies_release(BodyList *list) {
    while (list->head) {
        BodyNode *node = list->head;
        list->head = node->next;
        body_release(&node->body);
        kv_free(node);
    }
    // bodies_append tests tail, so a stale one would make it write into a freed node.
    list->tail = nullptr;
}

void errors_reset(ErrorList *list) {
    list->head = nullptr;
    list->tail = nullptr;
}

// Stores the message pointer itself, so the text must outlive the list.
int errors_append(ErrorList *list, const char *message, int32_t line, int32_t column) {
    ErrorEntry *entry = static_cast<ErrorEntry *>(kv_malloc(sizeof(ErrorEntry)));
    if (!entry) return 0;
    entry->next = nullptr;
    entry->message = message;
    entry->line = line;
    entry->column = column;
    entry->after_line = line;
    entry->after_column = column;
    if (list->tail)
        list->tail->next = entry;
    else
        list->head = entry;
    list->tail = entry;
    return 1;
}

void errors_release(ErrorList *list) {
    while (list->head) {
        ErrorEntry *entry = list->head;
        list->head = entry->next;
        kv_free(entry);
    }
    list->tail = nullptr;
}
