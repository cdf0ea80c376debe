#pragma once

namespace kvtio {

// Returns after ms milliseconds while the caller's event loop keeps running:
// timers, socket and serial events and user input are processed inside the
// wait, so callers must expect re-entrance. ms <= 0 returns at once.
void Delay(int ms);

}  // namespace kvtio
