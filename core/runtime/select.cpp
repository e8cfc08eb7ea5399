// The random start of select (see select.hpp): a small per-thread xorshift
// generator, seeded once per thread from the system's entropy. It only has to
// spread the starting branch evenly; nothing depends on it being secret.
#include "core/runtime/select.hpp"

#include <cstdint>
#include <random>

namespace vorn::detail {

std::size_t random_below(std::size_t bound) {
    thread_local std::uint64_t state = [] {
        std::random_device device;
        const std::uint64_t seed = (std::uint64_t{device()} << 32) | device();
        return seed == 0 ? 0x9e3779b97f4a7c15ULL : seed;
    }();
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return static_cast<std::size_t>(state % bound);
}

}  // namespace vorn::detail
