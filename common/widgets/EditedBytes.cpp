/*
 * Shows a byte string as UTF-8 text and maps an edit of that text back to bytes. Each byte outside
 * a valid sequence is shown as the Latin-1 character of that byte. decodeBytes records, for each
 * UTF-16 unit, the byte offset it came from. editedBytes decodes the original again and finds the
 * prefix and suffix the edit left alone, moved onto unit starts. It then splices the original
 * bytes of those around the UTF-8 of the changed middle, so untouched non-UTF-8 bytes survive.
 */
#include "common/widgets/EditedBytes.h"

namespace widgets {

namespace {

bool inRange(unsigned char byte, unsigned char low, unsigned char high) { return byte >= low && byte <= high; }

// The length of the valid UTF-8 sequence at `at`, or 0 where there is none
// (a stray, overlong, surrogate or out-of-range sequence).
int sequenceLength(const std::string& bytes, std::size_t at) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
    const unsigned char lead = byte(at);
    if (lead < 0x80)
        return 1;
    int length = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    // Lead bytes 0xC0 and 0xC1 could only begin overlong two-byte forms, and 0xF5 and up would
    // pass U+10FFFF, so these fall to the 0 return.
    if (inRange(lead, 0xC2, 0xDF)) {
        length = 2;
    } else if (inRange(lead, 0xE0, 0xEF)) {
        length = 3;
        // After 0xE0 the second byte must be at least 0xA0, which rules out overlong forms; after
        // 0xED it stops at 0x9F, which rules out surrogates.
        low = lead == 0xE0 ? 0xA0 : 0x80;
        high = lead == 0xED ? 0x9F : 0xBF;
    } else if (inRange(lead, 0xF0, 0xF4)) {
        length = 4;
        // After 0xF0 the floor 0x90 rules out overlong forms; after 0xF4 the cap 0x8F keeps the
        // code point at most U+10FFFF.
        low = lead == 0xF0 ? 0x90 : 0x80;
        high = lead == 0xF4 ? 0x8F : 0xBF;
    } else {
        return 0;
    }
    // A sequence cut off by the end of the bytes returns 0 before any byte past the end is read,
    // so each of its bytes shows alone.
    if (at + length > bytes.size() || !inRange(byte(at + 1), low, high))
        return 0;
    for (int i = 2; i < length; ++i) {
        if (!inRange(byte(at + i), 0x80, 0xBF))
            return 0;
    }
    return length;
}

}  // namespace

DecodedBytes decodeBytes(const std::string& bytes) {
    DecodedBytes decoded;
    for (std::size_t at = 0; at < bytes.size();) {
        const int length = sequenceLength(bytes, at);
        const QString piece = length > 0 ? QString::fromUtf8(bytes.data() + at, length)
                                         : QString(QChar(static_cast<unsigned char>(bytes[at])));
        // A four-byte sequence decodes to a surrogate pair; for "A" followed by one such sequence,
        // byteAt becomes {0, 1, -1, 5}.
        for (qsizetype unit = 0; unit < piece.size(); ++unit)
            decoded.byteAt.push_back(unit == 0 ? static_cast<int>(at) : -1);
        decoded.text += piece;
        at += length > 0 ? static_cast<std::size_t>(length) : 1;
    }
    // With this entry, editedBytes can read byteAt[shownSize - end] even when end is 0.
    decoded.byteAt.push_back(static_cast<int>(bytes.size()));
    return decoded;
}

std::string editedBytes(const std::string& bytes, const QString& now) {
    const DecodedBytes shown = decodeBytes(bytes);
    const qsizetype shownSize = shown.text.size();
    qsizetype start = 0;
    while (start < shownSize && start < now.size() && shown.text[start] == now[start])
        ++start;
    // A prefix ending inside a surrogate pair steps back to the pair's first unit, so the pair's
    // bytes are replaced whole.
    while (start > 0 && shown.byteAt[start] < 0)
        --start;
    qsizetype end = 0;  // units kept at the end
    // Bounding by what is left after `start` keeps the prefix and suffix from overlapping: shown
    // "aa" edited to "aaa" gives start 2 and end 0.
    while (end < shownSize - start && end < now.size() - start &&
           shown.text[shownSize - 1 - end] == now[now.size() - 1 - end])
        ++end;
    // A suffix that begins on a pair's second unit shrinks by one, so the whole pair falls into
    // the replaced middle.
    while (end > 0 && shown.byteAt[shownSize - end] < 0)
        --end;
    const auto keptStart = static_cast<std::size_t>(shown.byteAt[start]);
    const auto keptEnd = static_cast<std::size_t>(shown.byteAt[shownSize - end]);
    // For bytes "a\xFFb" shown as "aÿb" and edited to "aÿc": start is 2 and end is 0, so the
    // result is "a\xFF" plus "c", and the 0xFF byte stays a single byte.
    return bytes.substr(0, keptStart) + now.mid(start, now.size() - start - end).toStdString() +
           bytes.substr(keptEnd);
}

}  // namespace widgets
