#include "common/config/PasswordScrambler.h"

#include <cstdint>

namespace config {

namespace {

struct Decoded {
    char32_t codePoint = 0;
    std::size_t length = 0;  // 0: the byte at the position is not valid UTF-8
};

bool isContinuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// One UTF-8 sequence at `pos`, rejecting overlong forms, surrogates and code
// points above U+10FFFF, so that only valid characters are ever scrambled.
Decoded decodeAt(std::string_view text, std::size_t pos) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[pos + i]); };
    const unsigned char lead = byte(0);
    if (lead < 0x80)
        return {lead, 1};
    std::size_t length = 0;
    char32_t codePoint = 0;
    unsigned char low = 0x80, high = 0xBF;  // allowed range of the second byte
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        codePoint = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        codePoint = lead & 0x0F;
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        codePoint = lead & 0x07;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    } else {
        return {};
    }
    if (pos + length > text.size() || byte(1) < low || byte(1) > high)
        return {};
    for (std::size_t i = 1; i < length; ++i) {
        if (!isContinuation(byte(i)))
            return {};
        codePoint = (codePoint << 6) | (byte(i) & 0x3F);
    }
    return {codePoint, length};
}

void appendUtf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

std::string scramble(std::string_view input) {
    std::string out;
    out.reserve(input.size() * 2);
    for (std::size_t pos = 0; pos < input.size();) {
        const Decoded decoded = decodeAt(input, pos);
        if (decoded.length == 0) {
            // A stray byte stays as it is; scrambled characters never start with a
            // continuation byte, so the reverse run sees the same stray bytes.
            out += input[pos];
            ++pos;
            continue;
        }
        appendUtf8(out, decoded.codePoint ^ kPasswordScrambleKey);
        pos += decoded.length;
    }
    return out;
}

}  // namespace

std::string EncodePWD(std::string_view sInputString) { return scramble(sInputString); }

std::string DecodePWD(std::string_view sInputString) { return scramble(sInputString); }

}  // namespace config
