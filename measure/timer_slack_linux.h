// The thread's timer slack: how late the kernel may wake a sleeper, the Linux
// stand-in for the Windows timer resolution.
#pragma once

// The calling thread's timer slack in ns; false when it cannot be read.
bool ReadTimerSlack(unsigned long& slack);
