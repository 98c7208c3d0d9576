#pragma once

#include <QString>
#include <string>
#include <vector>

namespace widgets {

// A value's bytes as the operator sees them: UTF-8 decoded, and each byte
// that is no part of valid UTF-8 shown as the Latin-1 character of that byte
// (the code page such files were mostly written in), so it shows as itself.
struct DecodedBytes {
    QString text;
    // Where in the bytes each UTF-16 unit of `text` begins, -1 for the second
    // unit of a pair; one more entry, the end of the bytes.
    std::vector<int> byteAt;
};

DecodedBytes decodeBytes(const std::string& bytes);

// The bytes of `now`, an edit of what decodeBytes(bytes) showed: the start and
// the end the operator left as they were keep the bytes they came from, also
// those that are not UTF-8; only the text edited between them is UTF-8.
std::string editedBytes(const std::string& bytes, const QString& now);

}  // namespace widgets
