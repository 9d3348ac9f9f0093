// What the consoles' files share among themselves.
#pragma once

#include <cstddef>

// The device node the kernel names for a device number, from sysfs under `root`:
// /dev/DEVNAME. False when there is none, or it does not fit `size`.
bool path_of_number(const char* root, unsigned major_number, unsigned minor_number, char* path,
                    std::size_t size);
// Tells "NAME is no terminal device we can use: WHY", the name escaped.
void report_unusable(const char* name, const char* why);
