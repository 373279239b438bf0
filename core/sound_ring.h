#pragma once
// The ring of stereo frames from the sound unit to the host's audio queue.
#include <cstring>
#include "core/machine.h"

// Stores the item unless the ring is full; then the item is dropped, so the
// oldest frames are the ones kept.
template <typename T>
inline void push(CircularBuffer<T>* ring, T item) {
    // A ring restored from a damaged state may hold any indexes: start it
    // empty rather than store outside the array.
    if ((u64)ring->writeIndex >= (u64)ring->len || (u64)ring->numItemsQueued > (u64)ring->len) {
        ring->writeIndex = ring->readIndex = ring->numItemsQueued = 0;
    }
    if (ring->numItemsQueued >= ring->len) return;
    ring->data[ring->writeIndex] = item;
    ring->writeIndex = ring->writeIndex + 1 == ring->len ? 0 : ring->writeIndex + 1;
    ring->numItemsQueued++;
}

// Moves up to n of the oldest items into out, in at most two pieces; returns
// how many were moved.
template <typename T>
inline i64 popn(i64 n, CircularBuffer<T>* ring, T* out) {
    if ((u64)ring->readIndex >= (u64)ring->len || (u64)ring->numItemsQueued > (u64)ring->len) {
        ring->writeIndex = ring->readIndex = ring->numItemsQueued = 0;
        return 0;
    }
    if (ring->numItemsQueued < 1) return 0;
    i64 k = n < ring->numItemsQueued ? n : ring->numItemsQueued;
    if (k < 1) return 0;
    if (ring->readIndex + k < ring->len) {
        memcpy(out, ring->data + ring->readIndex, (size_t)k * sizeof(T));
    } else {
        i64 first = ring->len - ring->readIndex;
        memcpy(out, ring->data + ring->readIndex, (size_t)first * sizeof(T));
        memcpy(out + first, ring->data, (size_t)(k - first) * sizeof(T));
    }
    ring->readIndex = (ring->readIndex + k) % ring->len;
    ring->numItemsQueued -= k;
    return k;
}
