// The one clock of the tests: the steady clock in milliseconds, what every wait, deadline and
// arrival time below is counted in.
#pragma once

long long clock_ms();
// Sleeps `milliseconds`.
void pause_ms(int milliseconds);
