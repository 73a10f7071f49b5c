// The clock of RequestTimer, replaceable so tests need not wait.
#pragma once

// Milliseconds of a steady clock.
using KwMillisecondClock = double (*)();
// Replaces the clock of every RequestTimer (null restores the steady clock).
void KwSetRequestTimerClock(KwMillisecondClock clock);
