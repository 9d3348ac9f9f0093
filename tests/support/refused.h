// INI files that the menu, run as root, must refuse: others could have changed them, and
// so chosen what root runs. Made in a test's own tree; they need root, to give files away.
#pragma once

#include "support/files.h"

#include <ostream>
#include <string>
#include <vector>

struct RefusedIni {
    const char* name;
    // Makes the case in `dir`, with the INI file (or the link to it) at `ini_path`; returns
    // the reason the menu gives, naming the file or directory at fault.
    std::string (*make)(const TempDir& dir, const std::string& ini_path);
};

// A case by its name, in a test's name and its failures, rather than as bytes.
inline void PrintTo(const RefusedIni& refused, std::ostream* out) {
    *out << refused.name;
}

// A world-writable INI file; a group-writable etc/morvane in a staging tree, the INI linked
// there as installed; the INI a link to a file of another user's; an INI file whose ACL
// lets another user write it; the INI a link into a directory whose ACL lets a group write.
const std::vector<RefusedIni>& refused_inis();

// The commands the refused files hold; none of them may ever run.
constexpr char REFUSED_INI_TEXT[] = "Menu2=Never run!echo refused file ran\nTimeout=30\n";
