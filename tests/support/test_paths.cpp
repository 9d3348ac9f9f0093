// Linked into morvane_under_test alone, never into the program that is installed: the
// menu with the system log's socket, the kernel log and the mark of an initramfs taken from
// the environment, so that a test can listen to its records without writing to the machine's
// logs, and play an initramfs.
#include "base/clock.h"
#include "base/files.h"
#include "command/command.h"
#include "consoles/consoles.h"
#include "consoles/kernel_log.h"
#include "root/record.h"
#include "terminal/terminal.h"

#include <cstdlib>

namespace {

struct TestPaths {
    TestPaths() {
        if (const char* log = std::getenv("MORVANE_TEST_LOG_SOCKET")) {
            record_socket_path = log;
            // The machine's kernel log is never written in a test.
            record_kmsg_path = "";
        }
        if (const char* kmsg = std::getenv("MORVANE_TEST_KMSG")) {
            record_kmsg_path = kmsg;
        }
        if (const char* release = std::getenv("MORVANE_TEST_INITRD_RELEASE")) {
            initrd_release_path = release;
        }
    }
};

// Before main: the paths are plain variables, set before anything reads them.
const TestPaths test_paths;

} // namespace
