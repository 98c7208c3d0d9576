#pragma once

#include <sys/types.h>

#include <optional>

namespace db {

// Open-file-description locks on one byte of a file: a lock belongs to the
// open descriptor, conflicts between descriptors of one process too, and is
// dropped by the kernel when the descriptor closes or its process dies — so
// it tells whether the holder still lives.

// Takes the byte's write lock, waiting for it when `wait`; false (errno set)
// when another descriptor holds it or the call fails.
bool lockByte(int fd, off_t byte, bool wait);

// Whether another descriptor holds a lock on the byte; none when that cannot
// be told.
std::optional<bool> byteLockedElsewhere(int fd, off_t byte);

}  // namespace db
