#include "support/refused.h"

#include <filesystem>
#include <grp.h>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

constexpr uid_t NOBODY = 65534;

// The path as the menu names it: every link resolved.
std::string shown(const std::string& path) {
    return fs::canonical(path).string();
}

void must(bool done, const char* what) {
    if (!done) {
        throw std::runtime_error(what);
    }
}

std::string world_writable_file(const TempDir&, const std::string& ini_path) {
    write_file(ini_path, REFUSED_INI_TEXT, 0666);
    return shown(ini_path) + " is writable by everyone";
}

// As installed: the INI beside the program a link to etc/morvane/Morvane.INI, whose
// directory a group may write. The group is staff where there is one (Debian's).
std::string group_writable_directory(const TempDir& dir, const std::string& ini_path) {
    std::string etc = dir.file("stage/etc/morvane");
    fs::create_directories(etc);
    write_file(etc + "/Morvane.INI", REFUSED_INI_TEXT);
    struct group* staff = getgrnam("staff");
    gid_t group = staff != nullptr ? staff->gr_gid : NOBODY;
    must(chown(etc.c_str(), 0, group) == 0 && chmod(etc.c_str(), 0775) == 0, "chown etc/morvane");
    fs::create_symlink(etc + "/Morvane.INI", ini_path);
    return shown(etc) + " is writable by group " + group_name(group);
}

// A file a user keeps in a directory of root's, and the INI a link to it.
std::string linked_to_users_file(const TempDir& dir, const std::string& ini_path) {
    std::string shared = dir.file("srv");
    fs::create_directories(shared);
    std::string file = shared + "/menu.ini";
    write_file(file, REFUSED_INI_TEXT);
    must(chown(file.c_str(), NOBODY, NOBODY) == 0, "chown menu.ini");
    fs::create_symlink(file, ini_path);
    return shown(file) + " belongs to user " + user_name(NOBODY);
}

// An INI file of mode 0644 whose ACL lets another user write it: its group bits, the ACL's
// mask, say only "group", not who.
std::string acl_writable_file(const TempDir&, const std::string& ini_path) {
    write_file(ini_path, REFUSED_INI_TEXT);
    set_access_acl(ini_path, 0644, {{false, NOBODY, 06}}, 06);
    return shown(ini_path) + " is writable through its ACL by user " + user_name(NOBODY);
}

// The INI a link into a directory whose ACL lets a group write it.
std::string acl_writable_directory(const TempDir& dir, const std::string& ini_path) {
    std::string srv = dir.file("srv");
    fs::create_directories(srv);
    write_file(srv + "/Morvane.INI", REFUSED_INI_TEXT);
    set_access_acl(srv, 0755, {{true, NOBODY, 07}}, 07);
    fs::create_symlink(srv + "/Morvane.INI", ini_path);
    return shown(srv) + " is writable through its ACL by group " + group_name(NOBODY);
}

} // namespace

const std::vector<RefusedIni>& refused_inis() {
    static const std::vector<RefusedIni> cases = {
        {"world_writable_file", world_writable_file},
        {"group_writable_directory_above", group_writable_directory},
        {"link_to_a_users_file", linked_to_users_file},
        {"acl_lets_a_user_write_the_file", acl_writable_file},
        {"acl_lets_a_group_write_the_directory", acl_writable_directory},
    };
    return cases;
}
