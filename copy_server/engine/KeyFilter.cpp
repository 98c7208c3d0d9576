/*
 * Implements KeyFilter's growing Bloom filter. Each key is hashed once, and its six probe
 * positions in a layer are derived from that one hash by double hashing. add sets bits only in the
 * newest layer, and opens a layer of twice the capacity when the newest one is full. mayContain
 * checks every layer, because an added key may sit in any of them.
 */
#include "copy_server/engine/KeyFilter.h"

namespace copyengine {

namespace {

// The i-th probe of a key (double hashing).
std::uint64_t probe(std::uint64_t hash, int i, std::uint64_t bits) {
    // The whole hash is the start position; the upper half, made odd and therefore never zero, is
    // the step between probes.
    const std::uint64_t h2 = (hash >> 32) | 1;
    return (hash + static_cast<std::uint64_t>(i) * h2) % bits;
}

}  // namespace

KeyFilter::KeyFilter() { addLayer(kFirstCapacity); }

void KeyFilter::addLayer(std::size_t capacity) {
    Layer layer;
    // The first layer holds 65536 keys, so it has 65536 × 12 = 786432 bits in 12288 words; a later
    // layer's bit count is likewise a multiple of 64.
    layer.bits = capacity * kBitsPerKey;
    layer.words.assign(layer.bits / 64, 0);
    layer.capacity = capacity;
    m_layers.push_back(std::move(layer));
}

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

bool KeyFilter::layerMayContain(const Layer& layer, std::uint64_t hash) {
    for (int i = 0; i < kHashes; ++i) {
        const std::uint64_t b = probe(hash, i, layer.bits);
        // One clear bit among the six probes proves the key was never added to this layer.
        if (!(layer.words[b / 64] & (std::uint64_t{1} << (b % 64))))
            return false;
    }
    return true;
}

bool KeyFilter::mayContain(std::string_view key) const {
    const std::uint64_t hash = hashOf(key);
    for (const Layer& layer : m_layers)
        if (layerMayContain(layer, hash))
            return true;
    return false;
}

void KeyFilter::add(std::string_view key) {
    // A full layer takes no more keys: after the first 65536 keys, a layer for 131072 keys is
    // opened.
    if (m_layers.back().count == m_layers.back().capacity)
        addLayer(m_layers.back().capacity * 2);
    Layer& layer = m_layers.back();
    const std::uint64_t hash = hashOf(key);
    for (int i = 0; i < kHashes; ++i) {
        const std::uint64_t b = probe(hash, i, layer.bits);
        layer.words[b / 64] |= std::uint64_t{1} << (b % 64);
    }
    ++layer.count;
}

}  // namespace copyengine
