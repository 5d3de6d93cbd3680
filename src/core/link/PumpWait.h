#pragma once

namespace q48 {

// A nested event loop for that long, user input held back. No window wait uses it any more
// (their waits are timers, so nothing is held back and replayed): it is for tests that need
// other events to run meanwhile.
void pumpingWait(int milliseconds);

// Lets pending events run once, without user input.
void processPendingOnce();

} // namespace q48
