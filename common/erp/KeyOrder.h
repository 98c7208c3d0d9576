#pragma once

#include <algorithm>
#include <string_view>

namespace erp {

// The ERP's order of text keys, by which its listing and audit bounds select:
// byte order (code point order in UTF-8), except that the character of code
// 127 ranks above every other. Negative, zero or positive as strcmp.
inline int keyOrder(std::string_view key, std::string_view bound) {
    const auto rank = [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return byte == 0x7f ? 0x100 : static_cast<int>(byte);
    };
    const std::size_t common = std::min(key.size(), bound.size());
    for (std::size_t i = 0; i < common; ++i)
        if (rank(key[i]) != rank(bound[i]))
            return rank(key[i]) < rank(bound[i]) ? -1 : 1;
    return key.size() < bound.size() ? -1 : (bound.size() < key.size() ? 1 : 0);
}

}  // namespace erp
