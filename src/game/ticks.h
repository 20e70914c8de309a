// Running many ticks at once, for the replay driver and long-run checks.
#pragma once

#include <cstdint>

#include "game/form1.h"

namespace zv {

// Same result as calling form.OnTick() `count` times. Once a tick has begun with both speeds
// at 0, no later tick can change anything, so the rest are skipped: any count costs at most
// a few dozen real ticks.
void runTicks(Form1& form, std::uint64_t count);

}  // namespace zv
