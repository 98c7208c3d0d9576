#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace copyengine {

// The keys a full copy has written so far, as a Bloom filter that grows with
// the table: a key it has never seen is certainly new, so its row needs no
// delete before the insert; a key it may have seen gets one. Each layer holds
// twice the keys of the one before at 12 bits a key, so about one key in a
// few hundred is a false "may have seen" at any table size, and the memory
// stays near 1.5 bytes a key.
class KeyFilter {
public:
    KeyFilter();
    bool mayContain(std::string_view key) const;
    void add(std::string_view key);

private:
    struct Layer {
        std::vector<std::uint64_t> words;
        std::uint64_t bits = 0;
        std::size_t capacity = 0;
        std::size_t count = 0;
    };
    static constexpr std::size_t kFirstCapacity = std::size_t{1} << 16;
    static constexpr std::size_t kBitsPerKey = 12;
    static constexpr int kHashes = 6;
    static std::uint64_t hashOf(std::string_view key);
    static bool layerMayContain(const Layer& layer, std::uint64_t hash);
    void addLayer(std::size_t capacity);
    std::vector<Layer> m_layers;
};

}  // namespace copyengine
