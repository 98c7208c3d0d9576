/*
 * Builds the text upper bound of a key of a given width and tells whether any key column of a
 * member is rounded, matching names ignoring case.
 */
#include "copy_server/engine/CopyMember.h"

#include <string>

namespace copyengine {

std::string maxKey(int width) {
    // A negative width gives an empty string rather than an invalid length.
    return std::string(static_cast<std::size_t>(width < 0 ? 0 : width), '\x7f');
}

bool roundsKey(const CopyMember& member) {
    for (const Column& column : member.columns)
        if (column.conv == Conv::Round2)
            for (const std::string& key : member.keys)
                if (automation::equalsIgnoreCase(key, column.name))
                    return true;
    return false;
}

}  // namespace copyengine
