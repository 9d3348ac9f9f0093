// Small initramfs archives (the kernel's "newc" cpio) written by the tests, appended to a
// prepared image: the kernel unpacks them in turn, later files replacing earlier ones.
#pragma once

#include <string>
#include <string_view>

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
