/*
 * Sets and tests one-byte open-file-description write locks through fcntl; oneByte builds the
 * range that both calls use.
 */
#include "common/db/ByteLock.h"

#include <fcntl.h>

#include <cerrno>

namespace db {

namespace {

struct flock oneByte(short type, off_t byte) {
    struct flock range {};
    range.l_type = type;
    range.l_whence = SEEK_SET;
    range.l_start = byte;
    range.l_len = 1;
    return range;
}

}  // namespace

bool lockByte(int fd, off_t byte, bool wait) {
    struct flock range = oneByte(F_WRLCK, byte);
    // A wait cut short by a signal (EINTR) is retried; any other failure, including a lock held
    // elsewhere when not waiting, returns false with fcntl's errno.
    while (::fcntl(fd, wait ? F_OFD_SETLKW : F_OFD_SETLK, &range) != 0)
        if (errno != EINTR)
            return false;
    return true;
}

std::optional<bool> byteLockedElsewhere(int fd, off_t byte) {
    struct flock range = oneByte(F_WRLCK, byte);
    if (::fcntl(fd, F_OFD_GETLK, &range) != 0)
        return std::nullopt;
    return range.l_type != F_UNLCK;
}

}  // namespace db
