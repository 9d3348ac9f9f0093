// The kernel's console messages held back while the menu is up.
//
// The consoles room: uses the mechanisms room below it.
#pragma once

// The kernel's console messages held back while the menu is up (only emergencies reach
// the console; everything stays in the kernel's log). The level found is put back by
// kernel_messages_restore, which exit, the ending signals and the consoles' coordinator
// call; async-signal-safe. Menus that hold at once (through /run/morvane) put back the level
// the first found, when the last ends. False when the level cannot be changed (no /proc,
// not root).
bool kernel_messages_hold();
void kernel_messages_restore();
