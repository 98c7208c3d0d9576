/*
 * Implements a Bloom filter over key strings: add() and mayContain() hash a key once and derive
 * three bit positions in a fixed bit array, so they mark and test the same bits.
 */
#include "copy_server/suite/KeyFilter.h"

namespace suite {

// 2^23 bits in 131072 zeroed words, so an empty filter answers false for every key.
KeyFilter::KeyFilter() : m_words(kBits / 64, 0) {}

std::uint64_t KeyFilter::hashOf(std::string_view key) {
    // FNV-1a, then a final mix so that the derived probes spread well.
    std::uint64_t hash = 14695981039346656037ull;
    for (unsigned char c : key) {
        hash ^= c;
        hash *= 1099511628211ull;
    }
    hash ^= hash >> 33;
    hash *= 0xff51afd7ed558ccdull;
    hash ^= hash >> 33;
    return hash;
}

std::size_t KeyFilter::bit(std::uint64_t hash, int i) const {
    // The step is forced odd, and the bit count is a power of two, so the three probes always land
    // on distinct bits.
    const std::uint64_t h1 = hash, h2 = (hash >> 32) | 1;
    return static_cast<std::size_t>((h1 + static_cast<std::uint64_t>(i) * h2) % kBits);
}

bool KeyFilter::mayContain(std::string_view key) const {
    const std::uint64_t hash = hashOf(key);
    for (int i = 0; i < kHashes; ++i) {
        const std::size_t b = bit(hash, i);
        // One clear bit proves the key was never added; all three set may still be a false
        // positive.
        if (!(m_words[b / 64] & (std::uint64_t{1} << (b % 64))))
            return false;
    }
    return true;
}

void KeyFilter::add(std::string_view key) {
    const std::uint64_t hash = hashOf(key);
    for (int i = 0; i < kHashes; ++i) {
        const std::size_t b = bit(hash, i);
        m_words[b / 64] |= std::uint64_t{1} << (b % 64);
    }
}

}  // namespace suite
