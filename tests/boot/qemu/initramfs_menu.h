// Steps in the menu of an initramfs image made by make-images.sh (initramfs-tools' or
// dracut's), taken on the serial line before the root is mounted, and the journal of the
// root booted afterwards. The images' INI file is the shipped one with entry 3 a check of the
// root disk and entry 8 `id`, Pause=ON.
#pragma once

#include "boot/qemu/qemu.h"

#include <cstddef>
#include <string>
#include <vector>

// Kernel command-line words: once the root's systemd is up, it prints the journal's records of
// the menu in this boot (journalctl -b -t morvane), each line after "journal:".
extern const char JOURNAL_WORDS[];
extern const char ROOT_CHECK_TITLE[];

// Waits for `text` in the serial output after `from`; where it stands (a failure, and the end
// of the output, when it does not come). The bound fits a command or a prompt under TCG.
std::size_t after(Boot& boot, std::size_t from, const std::string& text, int timeout_ms = 60000);
std::size_t output_end(Boot& boot);

// 1, with the shell behind a root password that the initramfs cannot check: the refusal on the
// serial line, and no prompt, neither sulogin's nor a shell's, while the countdown goes on.
void expect_shell_refused(Boot& boot);
// 3: fsck reads the root disk, not yet mounted, and finds it clean; a key brings the menu back.
void check_root_disk(Boot& boot);
// The journal's `records` (as the menu wrote them, without "journal:"), each once, in this
// order, after `from`.
void expect_journal_records(Boot& boot, std::size_t from, const std::vector<std::string>& records);
