// Files for the tests: a temporary directory, writing and reading a file, a README line.
#pragma once

#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

// A directory of its own, removed with everything in it at the end of the test.
class TempDir {
  public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const {
        return path_;
    }
    std::string file(const std::string& name) const {
        return path_ + "/" + name;
    }

  private:
    std::string path_;
};

void write_file(const std::string& path, std::string_view content, int mode = 0644);
// The whole file; empty when it cannot be read.
std::string read_file(const std::string& path);
// The console log level a printk file holds (/proc/sys/kernel/printk, or a test's file in
// its place): its first field.
std::string printk_level(const std::string& path);
// The first line of the README that matches the regular expression `pattern` whole,
// without its surrounding blanks; empty when none does. Tests take the README's boot lines
// from there, so that the README and the tests agree.
std::string readme_line(const std::string& pattern);

// How many descriptors this process has open now, the directory's own among them; -1 when
// /proc cannot tell. Compared before and after, it shows a descriptor left open.
int open_descriptor_count();
// A user's or group's name as the system gives it, else its number.
std::string user_name(uid_t uid);
std::string group_name(gid_t gid);

// One named entry of a POSIX ACL: a user's or a group's, with its rwx bits.
struct AclEntry {
    bool group;
    unsigned id;
    unsigned permissions;
};
// Gives `path` an access ACL, as setfacl does: the owner's, the owning group's and others'
// bits from `mode`, the named entries, and `mask`. The mode's group bits become the mask.
// Throws when the file system takes none.
void set_access_acl(const std::string& path, mode_t mode, const std::vector<AclEntry>& named,
                    unsigned mask);
