// The real wall clock behind WallClock.
#include "core/profile/wall_clock.hpp"

namespace vorn {

WallClock system_wall_clock() {
    return [] { return std::chrono::system_clock::now(); };
}

}  // namespace vorn
