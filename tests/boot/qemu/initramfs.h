// Small initramfs archives (the kernel's "newc" cpio) written by the tests, appended to a
// prepared image: the kernel unpacks them in turn, later files replacing earlier ones.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

struct Initramfs {
    void directory(const std::string& path, int mode = 0755);
    void file(const std::string& path, std::string_view content, int mode = 0644);
    void symlink(const std::string& path, const std::string& target);
    void character_device(const std::string& path, int major, int minor, int mode = 0600);
    // The archive with its trailer.
    std::string finish() const;

    std::string data;
    int next_inode = 1;

  private:
    void entry(const std::string& path, unsigned mode, std::string_view content, int major,
               int minor);
};

// The device nodes a system without devtmpfs needs on a serial console; `console_names`
// are made the serial line too (so that an inittab line for tty1 runs on it).
void add_serial_devices(Initramfs& archive, const std::string& console_names);

// What lsinitrd and lsinitramfs -l list of an image: the dracut modules named in lsinitrd's
// header, and each entry's mode and path ("path -> target" for a link).
struct ImageListing {
    std::vector<std::string> modules;
    std::vector<std::pair<std::string, std::string>> entries;
};

ImageListing read_image_listing(const std::string& path);
// The mode listed for `path` (a link with its target), or empty when it is not there.
std::string listed_mode(const ImageListing& listing, const std::string& path);
