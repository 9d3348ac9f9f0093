#include "boot/qemu/initramfs.h"

#include "support/files.h"

#include <cstdio>
#include <regex>
#include <sstream>
#include <sys/stat.h>

void Initramfs::entry(const std::string& path, unsigned mode, std::string_view content, int major,
                      int minor) {
    // newc: the magic, thirteen 8-digit hexadecimal fields, the name, the data; the header
    // with the name and the data each padded to four bytes.
    char header[111];
    std::snprintf(header, sizeof header,
                  "070701%08X%08X%08X%08X%08X%08X%08zX%08X%08X%08X%08X%08zX%08X", next_inode++,
                  mode, 0u, 0u, 1u, 0u, content.size(), 0u, 0u, static_cast<unsigned>(major),
                  static_cast<unsigned>(minor), path.size() + 1, 0u);
    data.append(header, 110);
    data.append(path);
    data.push_back('\0');
    data.append((4 - data.size() % 4) % 4, '\0');
    data.append(content);
    data.append((4 - data.size() % 4) % 4, '\0');
}

void Initramfs::directory(const std::string& path, int mode) {
    entry(path, S_IFDIR | static_cast<unsigned>(mode), "", 0, 0);
}

void Initramfs::file(const std::string& path, std::string_view content, int mode) {
    entry(path, S_IFREG | static_cast<unsigned>(mode), content, 0, 0);
}

void Initramfs::symlink(const std::string& path, const std::string& target) {
    entry(path, S_IFLNK | 0777u, target, 0, 0);
}

void Initramfs::character_device(const std::string& path, int major, int minor, int mode) {
    entry(path, S_IFCHR | static_cast<unsigned>(mode), "", major, minor);
}

std::string Initramfs::finish() const {
    Initramfs copy = *this;
    copy.entry("TRAILER!!!", 0, "", 0, 0);
    return copy.data;
}

void add_serial_devices(Initramfs& archive, const std::string& console_names) {
    archive.directory("dev");
    archive.character_device("dev/console", 5, 1);
    archive.character_device("dev/tty", 5, 0, 0666);
    archive.character_device("dev/null", 1, 3, 0666);
    archive.character_device("dev/zero", 1, 5, 0666);
    archive.character_device("dev/ttyS0", 4, 64, 0620);
    std::istringstream names(console_names);
    std::string name;
    while (names >> name) {
        archive.character_device("dev/" + name, 4, 64, 0620);
    }
}

ImageListing read_image_listing(const std::string& path) {
    ImageListing listing;
    std::istringstream in(read_file(path));
    // An entry as cpio -tv lists it: mode, links, owner, group, size, month, day, time, path.
    static const std::regex ENTRY(
        R"(([-l][-rwxsStT]{9}) +\S+ +\S+ +\S+ +\S+ +\S+ +\S+ +\S+ +(.*))");
    std::string line;
    bool in_modules = false;
    std::smatch match;
    while (std::getline(in, line)) {
        if (line.compare(0, 8, "========") == 0) {
            in_modules = false;
        } else if (line == "dracut modules:") {
            in_modules = true;
        } else if (in_modules && !line.empty()) {
            listing.modules.push_back(line);
        } else if (std::regex_match(line, match, ENTRY)) {
            listing.entries.emplace_back(match[1], match[2]);
        }
    }
    return listing;
}

std::string listed_mode(const ImageListing& listing, const std::string& path) {
    for (const auto& [mode, entry] : listing.entries) {
        if (entry == path) {
            return mode;
        }
    }
    return "";
}
