// The program icon: a white window page at a slant, cyan title bar, grey wedge at its lower right.
#pragma once

#include <cstdint>
#include <vector>

namespace zv {

// The icon drawn at size x size pixels, as 0xAARRGGBB with a transparent background, rows from
// the top. Drawn from its shape at every size (4 x 4 samples per pixel) rather than scaled.
std::vector<std::uint32_t> programIcon(int size);

}  // namespace zv
