/*
 * Hands out and takes back the table slots through which weak references find objects.
 * Constructing an object claims a slot and copies its index and generation into the object;
 * destruction clears the slot and links it into a free list threaded through the table. Freed
 * slots are reused before the table grows.
 */
#include "Object.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "Engine.h"

namespace vq {

namespace detail {

namespace {
std::uint32_t AcquireSlot(Object* obj) {
    HandleTable& t = gHandles;
    std::uint32_t i = t.freeHead;
    if (i != 0) {
        t.freeHead = t.slots[i].nextFree;
    } else {
        // Capacity starts at 1 with slot 0 taken, so the first object grows the table to 1024 and
        // gets index 1; later growth doubles.
        if (t.size == t.capacity) {
            std::uint32_t cap = t.capacity < 1024 ? 1024 : t.capacity * 2;
            auto* grown = static_cast<HandleSlot*>(std::malloc(sizeof(HandleSlot) * cap));
            if (!grown) {
                std::fputs("vq::Object: out of memory for the handle table\n", stderr);
                std::abort();
            }
            std::memcpy(grown, t.slots, sizeof(HandleSlot) * t.size);
            // The first table is the static gEmptySlot, which did not come from malloc.
            if (t.slots != &gEmptySlot) std::free(t.slots);
            t.slots = grown;
            t.capacity = cap;
        }
        i = t.size++;
        t.slots[i] = HandleSlot{nullptr, 1, 0};
    }
    t.slots[i].obj = obj;
    return i;
}

void ReleaseSlot(std::uint32_t i) {
    HandleTable& t = gHandles;
    HandleSlot& s = t.slots[i];
    s.obj = nullptr;
    // Every handle to the old object now mismatches. Generation 0 belongs to the empty handle only;
    // after 2^32 reuses of one slot the count wraps past it.
    if (++s.generation == 0) s.generation = 1;
    s.nextFree = t.freeHead;
    t.freeHead = i;
}
}  // namespace

void EmptyRefAccess(const char* what) {
    std::fprintf(stderr,
                 "vq: dereferenced an empty Ref (never set, or its object was destroyed) in %s\n", what);
    std::fflush(stderr);
    std::abort();
}

}  // namespace detail

Object::Object() {
    handleIndex_ = detail::AcquireSlot(this);
    handleGeneration_ = detail::gHandles.slots[handleIndex_].generation;
    instanceId_ = Engine::Get().NextInstanceId();
}

Object::~Object() { detail::ReleaseSlot(handleIndex_); }

}  // namespace vq
