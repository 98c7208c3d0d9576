#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace suite {

// The keys a full copy has written so far, as a fixed-size Bloom filter: a key
// it has never seen is certainly new, so its row needs no delete before the
// insert; a key it may have seen gets one. The size does not grow with the
// table, so neither does the copy server's memory.
class KeyFilter {
public:
    KeyFilter();
    bool mayContain(std::string_view key) const;
    void add(std::string_view key);

private:
    static constexpr std::size_t kBits = std::size_t{1} << 23;  // 1 MiB
    static constexpr int kHashes = 3;
    std::size_t bit(std::uint64_t hash, int i) const;
    static std::uint64_t hashOf(std::string_view key);
    std::vector<std::uint64_t> m_words;
};

}  // namespace suite
