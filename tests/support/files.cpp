#include "support/files.h"

#include <cstdlib>
#include <dirent.h>
#include <filesystem>
#include <fstream>
#include <grp.h>
#include <iterator>
#include <pwd.h>
#include <regex>
#include <stdexcept>
#include <sys/stat.h>
#include <sys/xattr.h>

TempDir::TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "morvane-test-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("mkdtemp failed");
    }
    path_ = pattern;
}

TempDir::~TempDir() {
    std::error_code ignored;
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ignored);
    std::filesystem::remove_all(path_, ignored);
}

void write_file(const std::string& path, std::string_view content, int mode) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
    out.close();
    chmod(path.c_str(), static_cast<mode_t>(mode));
}

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string printk_level(const std::string& path) {
    std::string text = read_file(path);
    return text.substr(0, text.find_first_of("\t\n"));
}

std::string readme_line(const std::string& pattern) {
    std::ifstream in(MORVANE_SOURCE_DIR "/README.md");
    const std::regex whole("^\\s*(" + pattern + ")\\s*$");
    std::smatch match;
    for (std::string line; std::getline(in, line);) {
        if (std::regex_match(line, match, whole)) {
            return match[1];
        }
    }
    return "";
}

int open_descriptor_count() {
    int count = 0;
    DIR* directory = opendir("/proc/self/fd");
    if (directory == nullptr) {
        return -1;
    }
    while (readdir(directory) != nullptr) {
        ++count;
    }
    closedir(directory);
    return count;
}

std::string user_name(uid_t uid) {
    struct passwd* entry = getpwuid(uid);
    return entry != nullptr ? entry->pw_name : std::to_string(uid);
}

std::string group_name(gid_t gid) {
    struct group* entry = getgrgid(gid);
    return entry != nullptr ? entry->gr_name : std::to_string(gid);
}

void set_access_acl(const std::string& path, mode_t mode, const std::vector<AclEntry>& named,
                    unsigned mask) {
    // The kernel's form: version 2, then tag, permissions and id, little-endian, the
    // entries in the order of their tags.
    std::string blob;
    auto put = [&blob](unsigned value, int bytes) {
        for (int i = 0; i < bytes; ++i) {
            blob += static_cast<char>((value >> (8 * i)) & 0xff);
        }
    };
    auto entry = [&put](unsigned tag, unsigned permissions, unsigned id) {
        put(tag, 2);
        put(permissions, 2);
        put(id, 4);
    };
    const unsigned UNDEFINED_ID = 0xffffffffu;
    put(2, 4);
    entry(0x01, (mode >> 6) & 07, UNDEFINED_ID);
    for (const AclEntry& e : named) {
        if (!e.group) {
            entry(0x02, e.permissions, e.id);
        }
    }
    entry(0x04, (mode >> 3) & 07, UNDEFINED_ID);
    for (const AclEntry& e : named) {
        if (e.group) {
            entry(0x08, e.permissions, e.id);
        }
    }
    entry(0x10, mask, UNDEFINED_ID);
    entry(0x20, mode & 07, UNDEFINED_ID);
    if (setxattr(path.c_str(), "system.posix_acl_access", blob.data(), blob.size(), 0) != 0) {
        throw std::runtime_error("cannot set an ACL on " + path);
    }
}
