// A real kernel booted under QEMU, its serial console on a pseudo-terminal that the test
// owns and reads through libvterm, as a person at a serial terminal would.
#pragma once

#include "support/files.h"
#include "support/terminal.h"

#include <memory>
#include <string>

struct BootOptions {
    std::string image;        // a prepared initramfs in the images directory
    std::string extra;        // an archive appended to it (Initramfs::finish())
    std::string command_line; // kernel command line after "console=ttyS0"
    int memory_mb = 256;
};

class Boot {
  public:
    explicit Boot(const BootOptions& options);
    ~Boot();

    Terminal& terminal() {
        return *terminal_;
    }
    // True once `text` stands in the serial output after the first `from` bytes; false on
    // the timeout or when QEMU has ended without it.
    bool wait_for_output(const std::string& text, int timeout_ms, std::size_t from = 0);
    bool wait_for_screen(const std::string& text, int timeout_ms);
    // Where `text` first stands in the serial output after `from`, or npos.
    std::size_t find_output(const std::string& text, std::size_t from = 0) const;
    int count_output(const std::string& text) const;
    // The screen and the whole serial log, for a failure's message.
    std::string diagnosis() const;
    // Milliseconds since QEMU was started.
    long long elapsed_ms() const;

  private:
    TempDir dir_;
    std::unique_ptr<Terminal> terminal_;
    long long started_ms_;
    std::string log_name_;
};

// The prepared images (kernel, initramfs), made by make-images.sh.
std::string images_dir();
std::string source_dir();
long long monotonic_ms();
