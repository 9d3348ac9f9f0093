#include "boot/qemu/qemu.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace {

std::string read_all(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        throw std::runtime_error("cannot read " + path + " (made by make-images.sh)");
    }
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The serial output as readable text: escape sequences and carriage returns left out.
std::string plain(const std::string& log) {
    std::string text;
    for (std::size_t at = 0; at < log.size(); ++at) {
        char c = log[at];
        if (c == '\x1b' && at + 1 < log.size() && log[at + 1] == '[') {
            at += 2;
            while (at < log.size() && !(log[at] >= 0x40 && log[at] <= 0x7e)) {
                ++at;
            }
            continue;
        }
        if (c != '\r') {
            text += c;
        }
    }
    return text;
}

} // namespace

long long monotonic_ms() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

std::string images_dir() {
    return MORVANE_BOOT_IMAGES;
}

std::string source_dir() {
    return MORVANE_SOURCE_DIR;
}

Boot::Boot(const BootOptions& options) {
    // The initrd QEMU loads: the prepared image with the test's own archive after it.
    std::string initrd = dir_.file("initrd");
    {
        std::ofstream out(initrd, std::ios::binary);
        std::string image = read_all(images_dir() + "/" + options.image);
        out.write(image.data(), static_cast<std::streamsize>(image.size()));
        // An archive that follows a compressed one starts on a four-byte boundary.
        out.write("\0\0\0\0", static_cast<std::streamsize>((4 - image.size() % 4) % 4));
        out.write(options.extra.data(), static_cast<std::streamsize>(options.extra.size()));
    }
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    log_name_ =
        info != nullptr ? std::string(info->test_suite_name()) + "." + info->name() : "boot";

    TerminalOptions terminal;
    terminal.program = QEMU_PROGRAM;
    // TCG, never KVM: a guest under this machine's KVM starts and then hangs. The serial
    // line is QEMU's standard input and output, which is the test's pseudo-terminal.
    terminal.arguments = {QEMU_PROGRAM,
                          "-accel",
                          "tcg",
                          "-m",
                          std::to_string(options.memory_mb),
                          "-smp",
                          "1",
                          "-nodefaults",
                          "-no-user-config",
                          "-display",
                          "none",
                          "-monitor",
                          "none",
                          "-no-reboot",
                          "-chardev",
                          "stdio,id=console,signal=off",
                          "-serial",
                          "chardev:console",
                          "-kernel",
                          images_dir() + "/vmlinux",
                          "-initrd",
                          initrd,
                          "-append",
                          "console=ttyS0 panic=-1 " + options.command_line};
    started_ms_ = monotonic_ms();
    terminal_ = std::make_unique<Terminal>(terminal);
}

Boot::~Boot() {
    // Every boot's serial log is kept beside the images, for a look after the run.
    std::filesystem::create_directories(images_dir() + "/logs");
    std::ofstream(images_dir() + "/logs/" + log_name_ + ".log", std::ios::binary)
        << terminal_->transcript();
}

long long Boot::elapsed_ms() const {
    return monotonic_ms() - started_ms_;
}

bool Boot::wait_for_output(const std::string& text, int timeout_ms, std::size_t from) {
    return terminal_->wait_until(
               [&] {
                   return find_output(text, from) != std::string::npos || !terminal_->running();
               },
               timeout_ms) &&
           find_output(text, from) != std::string::npos;
}

bool Boot::wait_for_screen(const std::string& text, int timeout_ms) {
    return terminal_->wait_until(
               [&] { return terminal_->screen_contains(text) || !terminal_->running(); },
               timeout_ms) &&
           terminal_->screen_contains(text);
}

std::size_t Boot::find_output(const std::string& text, std::size_t from) const {
    const std::string& log = terminal_->transcript();
    return from >= log.size() ? std::string::npos : log.find(text, from);
}

int Boot::count_output(const std::string& text) const {
    return terminal_->count_in_transcript(text);
}

std::string Boot::diagnosis() const {
    std::string screen = terminal_->screen();
    while (screen.size() >= 2 && screen[screen.size() - 2] == '\n') {
        screen.pop_back(); // blank rows below the text
    }
    return "after " + std::to_string(elapsed_ms()) + " ms, the screen:\n" + screen +
           "\nthe serial log (escape sequences left out):\n" + plain(terminal_->transcript());
}
