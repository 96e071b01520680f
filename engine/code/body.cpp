// Creation, deep copy and release of compiled bodies.
#include "engine/code/body.h"

namespace {
// Overwrites the pointers without freeing anything, so it is only for storage that owns nothing
// yet, such as a fresh allocation.
void body_clear(Body *body) {
    body->name = nullptr;
    body->x_size = 0;
    body->a_size = 0;
    body->frame_size = 0;
    vector_reset(&body->code);
    vector_reset(&body->positions);
    vector_reset(&body->constants);
    strings_reset(&body->strings);
    bodies_reset(&body->callees);
    body->call_reserve = 0;
    body->depth = 0;
}

// Null means either that there was no name or that memory ran out; body_copy tells them apart by
// testing the source's name first.
char *copy_name(const char *name) {
    if (!name) return nullptr;
    size_t length = std::strlen(name);
    char *copy = static_cast<char *>(kv_malloc(length + 1));
    if (copy) std::memcpy(copy, name, length + 1);
    return copy;
}
}  // namespace

Body *body_create() {
    Body *body = static_cast<Body *>(kv_malloc(sizeof(Body)));
    if (!body) return nullptr;
    // Must come before the vectors are created: if one fails, body_release reads every owned
    // field, including those not yet set up.
    body_clear(body);
    if (!vector_create(&body->code, 20) || !vector_create(&body->positions, 40) ||
        !vector_create(&body->constants, 20)) {
        body_release(&body);
        return nullptr;
    }
    return body;
}

Body *body_copy(const Body *source) {
    Body *copy = body_create();
    if (!copy) return nullptr;
    bool ok = true;
    if (source->name) {
        copy->name = copy_name(source->name);
        ok = copy->name != nullptr;
    }
    copy->x_size = source->x_size;
    copy->a_size = source->a_size;
    copy->frame_size = source->frame_size;
    copy->call_reserve = source->call_reserve;
    copy->depth = source->depth;
    // Once ok is false the chain and the loop below allocate nothing more.
    ok = ok && vector_copy(&copy->code, &source->code) && vector_copy(&copy->positions, &source->positions) &&
         vector_copy(&copy->constants, &source->constants) && strings_copy(&copy->strings, &source->strings);
    // Calls in the copied code name a callee by its place in the list, so the copies follow the
    // source's order.
    for (const BodyNode *node = source->callees.head; ok && node; node = node->next) {
        Body *callee = body_copy(node->body);
        ok = callee && bodies_append(&copy->callees, callee);
        // A callee that was not appended still belongs to this loop; a null one is ignored.
        if (!ok) body_release(&callee);
    }
    // Also sets copy to null, so the return below then gives none.
    if (!ok) body_release(&copy);
    return copy;
}

void body_release(Body **place) {
    Body *body = *place;
    if (!body) return;
    kv_free(body->name);
    vector_release(&body->code);
    vector_release(&body->positions);
    vector_release(&body->constants);
    strings_release(&body->strings);
    bodies_release(&body->callees);
    kv_free(body);
    *place = nullptr;
}

// Walks n links from the head: with two callees, n = 1 gives the second and n = 2 runs off the end
// and gives null.
Body *find_callee(const BodyList *list, int32_t n) {
    if (!list || n < 0) return nullptr;
    const BodyNode *node = list->head;
    for (int32_t i = 0; node && i < n; i++) node = node->next;
    return node ? node->body : nullptr;
}
