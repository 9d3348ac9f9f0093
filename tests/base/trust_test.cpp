// Trust in a file: trees made in a temporary directory, each judged as the menu running as
// root judges its INI file. As root, owners are changed to make other users' files; as
// anyone else the test's own uid is the one allowed besides root, and the cases that need
// another owner are skipped.
#include "base/trust.h"

#include "support/files.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// Builds small file trees, spoils one thing in most of them, and checks the verdict of the trust
// functions, the reason they give, the errno they leave and the descriptor they open. A row of
// CASES holds a builder, a path and a reason with placeholders. The shared test builds the tree,
// fills in the reason with expand() and works out errno with expected_error(). The tests after the
// table cover relative paths, the owner argument, short reason buffers and directories.
constexpr uid_t NOBODY = 65534;
constexpr uid_t UNNAMED = 54321; // most likely in neither passwd nor group

bool running_as_root() {
    return geteuid() == 0;
}

// The owner the menu would ask for: root; anyone else stands in for root here.
uid_t required_owner() {
    // Files the test creates belong to this uid, so a tree left as built passes the owner checks.
    return geteuid();
}

// A tree in a directory of its own, named by paths below it; removed at the end.
class Tree {
  public:
    Tree() {
        // As the walk names it: links above the temporary directory resolved.
        char resolved[PATH_MAX];
        // Reasons are compared letter by letter with {T} filled in. With a link left in the
        // temporary path, the expected text would name another path than the walk does.
        if (realpath(dir_.path().c_str(), resolved) == nullptr) {
            throw std::runtime_error("realpath failed");
        }
        root_ = resolved;
        // Sets the mode whatever the directory was created with, because the top of the tree is
        // judged like any directory below it.
        chmod(root_.c_str(), 0755);
    }
    Tree(const Tree&) = delete;
    Tree& operator=(const Tree&) = delete;

    const std::string& root() const {
        return root_;
    }
    // An empty name gives the top of the tree with a slash after it; the relative path test uses
    // that to change the mode of the top itself.
    std::string at(const std::string& name) const {
        return root_ + "/" + name;
    }
    // The mode is set again after mkdir because the umask cuts what mkdir is given: with umask 022
    // a directory asked for as 0777 would come out 0755, and a case that expects a refusal would
    // find nothing wrong. A directory that already exists is no failure and gets the mode too.
    void dir(const std::string& name, mode_t mode = 0755) const {
        if (mkdir(at(name).c_str(), mode) != 0 && errno != EEXIST) {
            ADD_FAILURE() << "mkdir " << name << ": " << std::strerror(errno);
        }
        set_mode(name, mode);
    }
    // Writes the ten bytes that the shared test reads back through the opened descriptor. The
    // final mode is set last, past the umask, so even a file meant to be read-only can be filled
    // first.
    void file(const std::string& name, mode_t mode = 0644) const {
        int fd = open(at(name).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (fd < 0 || write(fd, "Timeout=5\n", 10) != 10) {
            ADD_FAILURE() << "write " << name << ": " << std::strerror(errno);
        }
        close(fd);
        set_mode(name, mode);
    }
    // The umask can only take bits away from 0644, so no write bit for others appears and the
    // refusal rests on the kind of file alone.
    void fifo(const std::string& name) const {
        if (mkfifo(at(name).c_str(), 0644) != 0) {
            ADD_FAILURE() << "mkfifo " << name << ": " << std::strerror(errno);
        }
    }
    // A link at `name` to `target`, as written (relative targets stay relative).
    void link(const std::string& name, const std::string& target) const {
        if (symlink(target.c_str(), at(name).c_str()) != 0) {
            ADD_FAILURE() << "symlink " << name << ": " << std::strerror(errno);
        }
    }
    // chmod follows links: given the name of a link, this changes the file it leads to.
    void set_mode(const std::string& name, mode_t mode) const {
        if (chmod(at(name).c_str(), mode) != 0) {
            ADD_FAILURE() << "chmod " << name << ": " << std::strerror(errno);
        }
    }
    // Each named entry holds whether it is a group, the id and the permission bits. The mask
    // limits the named entries and the owning group, but neither the owner nor the others.
    void acl(const std::string& name, mode_t mode, const std::vector<AclEntry>& named,
             unsigned mask) const {
        set_access_acl(at(name), mode, named, mask);
    }
    // The link itself when `name` is one.
    void set_owner(const std::string& name, uid_t uid, gid_t gid) const {
        if (lchown(at(name).c_str(), uid, gid) != 0) {
            ADD_FAILURE() << "lchown " << name << ": " << std::strerror(errno);
        }
    }
    // /etc/morvane/Morvane.INI and /usr/lib/morvane, as installed.
    void install_layout() const {
        // Parents come before children, since mkdir makes one level at a time.
        dir("etc");
        dir("etc/morvane");
        file("etc/morvane/Morvane.INI");
        dir("usr");
        dir("usr/lib");
        dir("usr/lib/morvane");
    }
    // `count` links from "l1" on, each to the next, the last to the installed file.
    void link_chain(int count) const {
        install_layout();
        // For a count of 3 this makes l1 to l2 and l2 to l3, and the line after the loop points l3
        // at the file. For a count of 1 the loop does not run and l1 is the only link.
        for (int n = 1; n < count; ++n) {
            link(std::string("l") + std::to_string(n), std::string("l") + std::to_string(n + 1));
        }
        link("l" + std::to_string(count), "etc/morvane/Morvane.INI");
    }

  private:
    TempDir dir_;
    std::string root_;
};

// The reason expected, its words filled in: {T} the tree, {nobody} and {unnamed} the names
// of those users, {unnamed-group} that group's, {own-group} the group of the test's files,
// {ENOENT}, {ENOTDIR}, {ELOOP} the system's words for those errors.
std::string expand(std::string text, const Tree& tree) {
    // The closing brace is part of each word, so {unnamed} does not match the start of
    // {unnamed-group}.
    const std::pair<std::string, std::string> words[] = {
        {"{T}", tree.root()},
        {"{nobody}", user_name(NOBODY)},
        {"{unnamed}", user_name(UNNAMED)},
        {"{unnamed-group}", group_name(UNNAMED)},
        {"{own-group}", group_name(getegid())},
        {"{ENOENT}", std::strerror(ENOENT)},
        {"{ENOTDIR}", std::strerror(ENOTDIR)},
        {"{ELOOP}", std::strerror(ELOOP)},
    };
    for (const auto& [word, value] : words) {
        // The search goes on after the inserted value, not at its start, so a value that itself
        // contained the word could not make the loop endless.
        for (std::size_t at = text.find(word); at != std::string::npos; at = text.find(word, at)) {
            text.replace(at, word.size(), value);
            at += value.size();
        }
    }
    return text;
}

// What errno says with a refusal: the walk's own error, EISDIR as open_regular_file says
// it for what is no regular file, EPERM for an owner or a write bit.
int expected_error(const std::string& reason) {
    // Looks for the placeholders, so it must be given the reason as the table has it, before
    // expand() puts the system's words in.
    const std::pair<const char*, int> errors[] = {
        {"{ENOENT}", ENOENT}, {"{ENOTDIR}", ENOTDIR}, {"{ELOOP}", ELOOP}};
    for (const auto& [word, error] : errors) {
        if (reason.find(word) != std::string::npos) {
            return error;
        }
    }
    // Every other refusal counts as EPERM, the ones through an ACL included.
    return reason.find("is not a regular file") != std::string::npos ? EISDIR : EPERM;
}

// One row of the table. The builder is a plain function pointer, so its lambda can capture nothing
// and works only on the tree it is given. The name becomes part of the test's name, so it must be
// unique and made of letters, digits or underscores.
struct TrustCase {
    const char* name;
    bool other_owners; // needs root, to give files to another user
    void (*build)(const Tree& tree);
    const char* path;   // below the tree
    const char* reason; // "" when trusted
};

const TrustCase CASES[] = {
    {"SoundTree", false, [](const Tree& t) { t.install_layout(); }, "etc/morvane/Morvane.INI", ""},
    {"ReadableByNoOneElse", false,
     [](const Tree& t) {
         t.install_layout();
         // Tighter modes than the installed ones are fine: the owner keeps the read and search
         // rights needed, and nobody else can write.
         t.set_mode("etc/morvane", 0700);
         t.set_mode("etc/morvane/Morvane.INI", 0400);
     },
     "etc/morvane/Morvane.INI", ""},
    {"InstalledLink", false,
     [](const Tree& t) {
         t.install_layout();
         // The target is absolute, so the walk starts again from the root when it meets this link.
         t.link("usr/lib/morvane/Morvane.INI", t.at("etc/morvane/Morvane.INI"));
     },
     "usr/lib/morvane/Morvane.INI", ""},
    {"WorldWritableFile", false,
     [](const Tree& t) {
         t.install_layout();
         // Only the others get the write bit here; the group has just read.
         t.set_mode("etc/morvane/Morvane.INI", 0646);
     },
     "etc/morvane/Morvane.INI", "{T}/etc/morvane/Morvane.INI is writable by everyone"},
    // The sticky bit guards a directory's entries, not a file's content.
    {"StickyWorldWritableFile", false,
     [](const Tree& t) {
         t.install_layout();
         // Group and others may both write, and the reason speaks of everyone, not of the group.
         t.set_mode("etc/morvane/Morvane.INI", 01666);
     },
     "etc/morvane/Morvane.INI", "{T}/etc/morvane/Morvane.INI is writable by everyone"},
    // Root's own group too: group 0 is not root.
    {"GroupWritableFile", false,
     [](const Tree& t) {
         t.install_layout();
         t.set_mode("etc/morvane/Morvane.INI", 0664);
     },
     "etc/morvane/Morvane.INI", "{T}/etc/morvane/Morvane.INI is writable by group {own-group}"},
    {"GroupWritableDirectoryAbove", false,
     [](const Tree& t) {
         t.install_layout();
         t.set_mode("etc", 0775);
     },
     "etc/morvane/Morvane.INI", "{T}/etc is writable by group {own-group}"},
    {"WritableGroupWithoutName", true,
     [](const Tree& t) {
         t.install_layout();
         // The owner stays root, so the group's write bit is the only thing wrong with the
         // directory.
         t.set_owner("etc", 0, UNNAMED);
         t.set_mode("etc", 0775);
     },
     "etc/morvane/Morvane.INI", "{T}/etc is writable by group {unnamed-group}"},
    {"FileOfAnotherUser", true,
     [](const Tree& t) {
         t.install_layout();
         t.set_owner("etc/morvane/Morvane.INI", NOBODY, 0);
     },
     "etc/morvane/Morvane.INI", "{T}/etc/morvane/Morvane.INI belongs to user {nobody}"},
    {"DirectoryOfUserWithoutName", true,
     [](const Tree& t) {
         t.install_layout();
         t.set_owner("etc/morvane", UNNAMED, 0);
     },
     "etc/morvane/Morvane.INI", "{T}/etc/morvane belongs to user {unnamed}"},
    {"LinkToFileInUsersDirectory", true,
     [](const Tree& t) {
         t.install_layout();
         t.dir("home");
         t.dir("home/alice");
         t.file("home/alice/Morvane.INI");
         // Only the directory changes hands. The file in it is still root's, but the directory's
         // owner could replace it with another.
         t.set_owner("home/alice", NOBODY, NOBODY);
         t.link("usr/lib/morvane/Morvane.INI", t.at("home/alice/Morvane.INI"));
     },
     "usr/lib/morvane/Morvane.INI", "{T}/home/alice belongs to user {nobody}"},
    {"LinkToFileInWorldWritableDirectory", false,
     [](const Tree& t) {
         t.install_layout();
         t.dir("shared", 0777);
         t.file("shared/Morvane.INI");
         t.link("usr/lib/morvane/Morvane.INI", t.at("shared/Morvane.INI"));
     },
     "usr/lib/morvane/Morvane.INI", "{T}/shared is writable by everyone"},
    // Whoever may write the link's directory may put another link there.
    {"LinkInWorldWritableDirectory", false,
     [](const Tree& t) {
         t.install_layout();
         t.dir("shared", 0777);
         t.link("shared/Morvane.INI", t.at("etc/morvane/Morvane.INI"));
     },
     "shared/Morvane.INI", "{T}/shared is writable by everyone"},
    {"LinkOfAnotherUser", true,
     [](const Tree& t) {
         t.install_layout();
         t.link("usr/lib/morvane/Morvane.INI", t.at("etc/morvane/Morvane.INI"));
         // The link itself is given away and its target stays sound, so the refusal has to name
         // the link.
         t.set_owner("usr/lib/morvane/Morvane.INI", NOBODY, NOBODY);
     },
     "usr/lib/morvane/Morvane.INI", "{T}/usr/lib/morvane/Morvane.INI belongs to user {nobody}"},
    {"LinkChain", false,
     [](const Tree& t) {
         t.install_layout();
         t.dir("etc/alternatives");
         t.link("etc/alternatives/Morvane.INI", t.at("etc/morvane/Morvane.INI"));
         t.link("usr/lib/morvane/Morvane.INI", t.at("etc/alternatives/Morvane.INI"));
     },
     "usr/lib/morvane/Morvane.INI", ""},
    // The file at the end is judged, not the links' own modes.
    {"LinkChainToWritableFile", false,
     [](const Tree& t) {
         t.install_layout();
         t.set_mode("etc/morvane/Morvane.INI", 0666);
         t.dir("etc/alternatives");
         t.link("etc/alternatives/Morvane.INI", t.at("etc/morvane/Morvane.INI"));
         t.link("usr/lib/morvane/Morvane.INI", t.at("etc/alternatives/Morvane.INI"));
     },
     "usr/lib/morvane/Morvane.INI", "{T}/etc/morvane/Morvane.INI is writable by everyone"},
    {"RelativeLink", false,
     [](const Tree& t) {
         t.install_layout();
         // Counted from the directory that holds the link: three steps up from usr/lib/morvane
         // lead to the top of the tree.
         t.link("usr/lib/morvane/Morvane.INI", "../../../etc/morvane/Morvane.INI");
     },
     "usr/lib/morvane/Morvane.INI", ""},
    {"RelativeLinkIntoWorldWritableDirectory", false,
     [](const Tree& t) {
         t.install_layout();
         t.dir("shared", 0777);
         t.file("shared/Morvane.INI");
         t.link("usr/lib/morvane/Morvane.INI", "../../../shared/Morvane.INI");
     },
     "usr/lib/morvane/Morvane.INI", "{T}/shared is writable by everyone"},
    {"RelativeLinkToDirectory", false,
     [](const Tree& t) {
         t.install_layout();
         t.dir("opt");
         // Here the link stands in the middle of the path: the walk has to go through it and then
         // still look up Morvane.INI in the directory it leads to.
         t.link("opt/morvane", "../etc/morvane");
     },
     "opt/morvane/Morvane.INI", ""},
    {"LinkLoop", false,
     [](const Tree& t) {
         // The walk meets a, b, a, b and so on. Forty links may be followed, as the two cases
         // after this one show, and the forty-first met is an odd one, so the reason names a.
         t.link("a", "b");
         t.link("b", "a");
     },
     "a", "{T}/a cannot be examined: {ELOOP}"},
    {"FortyLinks", false, [](const Tree& t) { t.link_chain(40); }, "l1", ""},
    {"FortyOneLinks", false, [](const Tree& t) { t.link_chain(41); }, "l1",
     "{T}/l41 cannot be examined: {ELOOP}"},
    {"StickyDirectoryAbove", false,
     [](const Tree& t) {
         // A sticky directory above is accepted though everyone may write to it: other users
         // cannot remove or rename a file there that is not theirs.
         t.dir("tmp", 01777);
         t.file("tmp/Morvane.INI");
     },
     "tmp/Morvane.INI", ""},
    {"StickyDirectoryAboveFileOfAnother", true,
     [](const Tree& t) {
         t.dir("tmp", 01777);
         t.file("tmp/Morvane.INI");
         // The sticky bit excuses the directory only; the file in it still has to have the right
         // owner.
         t.set_owner("tmp/Morvane.INI", NOBODY, NOBODY);
     },
     "tmp/Morvane.INI", "{T}/tmp/Morvane.INI belongs to user {nobody}"},
    {"StickyDirectoryOfAnother", true,
     [](const Tree& t) {
         t.dir("tmp", 01777);
         t.file("tmp/Morvane.INI");
         // The owner of a sticky directory may still remove and rename what others have in it, so
         // the bit does not help when the directory is another user's.
         t.set_owner("tmp", NOBODY, NOBODY);
     },
     "tmp/Morvane.INI", "{T}/tmp belongs to user {nobody}"},
    {"MissingDirectory", false, [](const Tree& t) { t.install_layout(); },
     "etc/missing/Morvane.INI", "{T}/etc/missing cannot be examined: {ENOENT}"},
    {"DanglingLink", false,
     [](const Tree& t) {
         t.install_layout();
         // The reason names the first part of the target that is missing, neither the link nor the
         // whole target.
         t.link("usr/lib/morvane/Morvane.INI", t.at("etc/gone/Morvane.INI"));
     },
     "usr/lib/morvane/Morvane.INI", "{T}/etc/gone cannot be examined: {ENOENT}"},
    {"DotAndDotDot", false, [](const Tree& t) { t.install_layout(); },
     "usr/./lib/../../etc/morvane/Morvane.INI", ""},
    {"DotDotNamedAsTheParent", false, [](const Tree& t) { t.install_layout(); },
     "etc/morvane/../gone/Morvane.INI", "{T}/etc/gone cannot be examined: {ENOENT}"},
    {"Directory", false, [](const Tree& t) { t.install_layout(); }, "etc/morvane",
     "{T}/etc/morvane is not a regular file"},
    {"Fifo", false,
     [](const Tree& t) {
         t.dir("etc");
         t.fifo("etc/Morvane.INI");
     },
     "etc/Morvane.INI", "{T}/etc/Morvane.INI is not a regular file"},
    // With an ACL the group bits are its mask: the ACL says who may write.
    {"AclLetsAUserWrite", false,
     [](const Tree& t) {
         t.install_layout();
         // Entry and mask both have the write bit, 06 & 06 = 06, so the user may write although
         // the owning group's own entry only reads.
         t.acl("etc/morvane/Morvane.INI", 0644, {{false, NOBODY, 06}}, 06);
     },
     "etc/morvane/Morvane.INI",
     "{T}/etc/morvane/Morvane.INI is writable through its ACL by user {nobody}"},
    {"AclLetsAGroupWriteTheDirectoryAbove", false,
     [](const Tree& t) {
         t.install_layout();
         // The user's entry, 05, has no write bit and must be passed over; the group's, 07 under a
         // mask of 07, is the one to name.
         t.acl("etc", 0755, {{false, NOBODY, 05}, {true, UNNAMED, 07}}, 07);
     },
     "etc/morvane/Morvane.INI", "{T}/etc is writable through its ACL by group {unnamed-group}"},
    {"AclLetsTheOwningGroupWrite", false,
     [](const Tree& t) {
         t.install_layout();
         // The named user only reads, but the owning group has 06 from the mode and the mask
         // leaves it whole. The reason is therefore the ordinary one for a group, without mention
         // of an ACL.
         t.acl("etc/morvane/Morvane.INI", 0664, {{false, NOBODY, 04}}, 06);
     },
     "etc/morvane/Morvane.INI", "{T}/etc/morvane/Morvane.INI is writable by group {own-group}"},
    // The mask lets write, but no entry that it limits does.
    {"AclWhoseMaskLetsNobodyElseWrite", false,
     [](const Tree& t) {
         t.install_layout();
         // The mode shows the mask, 06, in its group bits, so stat alone would suggest a group
         // that may write; each entry under the mask comes to 04.
         t.acl("etc/morvane/Morvane.INI", 0644, {{false, NOBODY, 04}, {true, UNNAMED, 04}}, 06);
     },
     "etc/morvane/Morvane.INI", ""},
    {"AclWriteMaskedOff", false,
     [](const Tree& t) {
         t.install_layout();
         // The entry asks for write but the mask takes it away: 06 & 04 = 04.
         t.acl("etc/morvane/Morvane.INI", 0644, {{false, NOBODY, 06}}, 04);
     },
     "etc/morvane/Morvane.INI", ""},
    // A device is no file, whoever may write it.
    {"LinkToADevice", false,
     [](const Tree& t) {
         t.dir("etc");
         // The link leads out of the tree, so the expected reason has no {T} in it.
         t.link("etc/Morvane.INI", "/dev/zero");
     },
     "etc/Morvane.INI", "/dev/zero is not a regular file"},
    {"FileAsDirectory", false, [](const Tree& t) { t.install_layout(); },
     "etc/morvane/Morvane.INI/more", "{T}/etc/morvane/Morvane.INI cannot be examined: {ENOTDIR}"},
    // "FILE/" names a directory, as the kernel reads it: the file is not opened.
    {"FileWithTrailingSlash", false, [](const Tree& t) { t.install_layout(); },
     "etc/morvane/Morvane.INI/", "{T}/etc/morvane/Morvane.INI cannot be examined: {ENOTDIR}"},
    {"FileWithTrailingSlashes", false, [](const Tree& t) { t.install_layout(); },
     "etc/morvane/Morvane.INI//", "{T}/etc/morvane/Morvane.INI cannot be examined: {ENOTDIR}"},
    {"LinkToFileWithTrailingSlash", false,
     [](const Tree& t) {
         t.install_layout();
         // The slash applies to what the link leads to, so the reason names the target and not the
         // link.
         t.link("usr/lib/morvane/Morvane.INI", t.at("etc/morvane/Morvane.INI"));
     },
     "usr/lib/morvane/Morvane.INI/", "{T}/etc/morvane/Morvane.INI cannot be examined: {ENOTDIR}"},
};

// GoogleTest finds this by the type of its argument and prints the row's name in place of its raw
// bytes.
void PrintTo(const TrustCase& c, std::ostream* out) {
    *out << c.name;
}

class TrustCases : public testing::TestWithParam<TrustCase> {};

TEST_P(TrustCases, JudgedAndOpenedAsExpected) {
    const TrustCase& c = GetParam();
    // Skips before a tree is built, since the builder's chown calls would fail.
    if (c.other_owners && !running_as_root()) {
        GTEST_SKIP() << "giving files to another user needs root";
    }
    Tree tree;
    c.build(tree);
    std::string path = tree.at(c.path);
    std::string expected = expand(c.reason, tree);
    // Counted once the tree stands and before the first call, so that the comparison at the end
    // covers what the two trust functions open and the test closes.
    int descriptors = open_descriptor_count();

    // The filler makes sure the reason is written in either case: for a trusted file it has to
    // come back empty, not as it was.
    char reason[TRUST_REASON_SIZE] = "untouched";
    errno = 0;
    EXPECT_EQ(file_is_trusted(path.c_str(), required_owner(), reason, sizeof reason),
              expected.empty());
    // Saved at once, because the checks that follow may change errno themselves.
    int judged_error = errno;
    EXPECT_EQ(reason, expected);

    std::strcpy(reason, "untouched");
    errno = 0;
    int fd = open_trusted_file(path.c_str(), required_owner(), reason, sizeof reason);
    int opened_error = errno;
    EXPECT_EQ(reason, expected);
    if (!expected.empty()) {
        // Takes the reason from the row, not the expanded text, as expected_error() looks for the
        // placeholders.
        EXPECT_EQ(judged_error, expected_error(c.reason)) << std::strerror(judged_error);
        EXPECT_EQ(opened_error, expected_error(c.reason)) << std::strerror(opened_error);
    }
    if (expected.empty()) {
        ASSERT_GE(fd, 0);
        // The file the path leads to, open for reading and not for writing.
        struct stat opened {};
        struct stat named {};
        ASSERT_EQ(fstat(fd, &opened), 0);
        ASSERT_EQ(stat(path.c_str(), &named), 0);
        // Device and inode together identify a file. stat follows links, so this compares with the
        // file at the end of them.
        EXPECT_EQ(opened.st_dev, named.st_dev);
        EXPECT_EQ(opened.st_ino, named.st_ino);
        char content[32] = {};
        // The buffer is larger than the file and filled with zeros, so a longer content would show
        // and the text is terminated for the comparison below.
        EXPECT_EQ(read(fd, content, sizeof content), 10);
        EXPECT_STREQ(content, "Timeout=5\n");
        EXPECT_LT(write(fd, "x", 1), 0);
        int flags = fcntl(fd, F_GETFL);
        // Whoever reads the file gets an ordinary blocking descriptor, and the next check makes
        // sure that it does not pass to a program started by exec.
        EXPECT_EQ(flags & O_NONBLOCK, 0);
        EXPECT_NE(fcntl(fd, F_GETFD) & FD_CLOEXEC, 0);
        close(fd);
    } else {
        EXPECT_EQ(fd, -1);
    }
    EXPECT_EQ(open_descriptor_count(), descriptors) << "a descriptor was left open";
}

INSTANTIATE_TEST_SUITE_P(Trust, TrustCases, testing::ValuesIn(CASES),
                         [](const testing::TestParamInfo<TrustCase>& param) {
                             return std::string(param.param.name);
                         });

// A relative path: the directories above the current one are on the way too.
TEST(Trust, RelativePathIsWalkedFromTheRoot) {
    Tree tree;
    tree.install_layout();
    char saved[PATH_MAX];
    // The current directory belongs to the whole process. Both verdicts are stored and checked
    // only after the way back, so a wrong verdict cannot leave later tests in a tree that is gone.
    ASSERT_NE(getcwd(saved, sizeof saved), nullptr);
    ASSERT_EQ(chdir(tree.at("etc").c_str()), 0);
    char reason[TRUST_REASON_SIZE] = "";
    bool sound = file_is_trusted("morvane/Morvane.INI", required_owner(), reason, sizeof reason);
    // Opens the top of the tree, which lies above the current directory and is not part of the
    // relative path.
    tree.set_mode("", 0777);
    char refusal[TRUST_REASON_SIZE] = "";
    bool open_tree =
        file_is_trusted("morvane/Morvane.INI", required_owner(), refusal, sizeof refusal);
    ASSERT_EQ(chdir(saved), 0);
    EXPECT_TRUE(sound) << reason;
    EXPECT_FALSE(open_tree);
    EXPECT_EQ(std::string(refusal), tree.root() + " is writable by everyone");
}

// Root's files are trusted whoever else is allowed; another user's only when asked for.
TEST(Trust, OwnerGivenIsTheOneAllowedBesidesRoot) {
    Tree tree;
    tree.install_layout();
    std::string path = tree.at("etc/morvane/Morvane.INI");
    char reason[TRUST_REASON_SIZE] = "";
    if (running_as_root()) {
        tree.set_owner("etc/morvane/Morvane.INI", NOBODY, NOBODY);
        // Only the file is NOBODY's. The directories on the way are still root's and pass although
        // another owner is asked for.
        EXPECT_TRUE(file_is_trusted(path.c_str(), NOBODY, reason, sizeof reason)) << reason;
        EXPECT_FALSE(file_is_trusted(path.c_str(), 0, reason, sizeof reason));
        EXPECT_EQ(std::string(reason), path + " belongs to user " + user_name(NOBODY));
    } else {
        // Any uid other than the test's own will do. The tree then belongs neither to root nor to
        // the owner asked for, and its top is the first directory to be refused.
        uid_t someone_else = geteuid() + 1;
        EXPECT_FALSE(file_is_trusted(path.c_str(), someone_else, reason, sizeof reason));
        EXPECT_EQ(std::string(reason), tree.root() + " belongs to user " + user_name(geteuid()));
    }
}

TEST(Trust, ReasonIsCutToItsBuffer) {
    Tree tree;
    std::string path = tree.at("missing");
    char reason[8];
    std::memset(reason, 'x', sizeof reason);
    // Claims only 5 of the 8 bytes: four characters of the reason and a nul fit. Under /tmp that
    // leaves "/tmp", and the byte after the nul must still be the filler.
    EXPECT_EQ(open_trusted_file(path.c_str(), required_owner(), reason, 5), -1);
    EXPECT_EQ(std::string(reason, 5), path.substr(0, 4) + '\0');
    EXPECT_EQ(reason[5], 'x');
    // With a size of 0 no buffer is needed, and the verdict is still given.
    EXPECT_FALSE(file_is_trusted(path.c_str(), required_owner(), nullptr, 0));
    EXPECT_EQ(open_trusted_file("", required_owner(), reason, sizeof reason), -1);
}

// A directory whose files root opens below it: a sticky bit lets another user add names, so
// it counts only above it; the directory itself is never reached through a link.
TEST(TrustedDirectory, OpenedOnlyWhenNobodyElseCanAddANameThere) {
    Tree tree;
    // The sticky directory appears in both roles: as the parent of sticky/run it is accepted,
    // while shared, with the same mode, is refused as the directory to open.
    tree.dir("sticky", 01777);
    tree.dir("sticky/run", 0755);
    tree.dir("run", 0755);
    tree.file("plain");
    // The link's target is sound and is opened by its own name in the first case, so only the link
    // can be the cause of the refusal.
    tree.link("link", tree.at("run"));
    tree.dir("shared", 01777);
    struct Case {
        const char* path;
        std::string reason; // "" when opened
        int error;
    };
    const Case cases[] = {
        {"run", "", 0},
        {"sticky/run", "", 0},
        {"shared", tree.at("shared") + " is writable by everyone", EPERM},
        {"link", tree.at("link") + " is a symbolic link", ELOOP},
        {"plain", tree.at("plain") + " is not a directory", ENOTDIR},
        {"missing", tree.at("missing") + " cannot be examined: " + std::strerror(ENOENT), ENOENT},
    };
    for (const Case& c : cases) {
        // Adds the path to each failure message, since all the cases share the checks below.
        SCOPED_TRACE(c.path);
        char reason[TRUST_REASON_SIZE] = "";
        errno = 0;
        int fd = open_trusted_directory(tree.at(c.path).c_str(), required_owner(), reason,
                                        sizeof reason);
        // Kept before the checks and string work that could change errno.
        int error = errno;
        if (c.reason.empty()) {
            ASSERT_GE(fd, 0) << reason;
            struct stat opened {};
            struct stat named {};
            ASSERT_EQ(fstat(fd, &opened), 0);
            // lstat and not stat: the name itself has to be the directory, without a link in
            // between.
            ASSERT_EQ(lstat(tree.at(c.path).c_str(), &named), 0);
            EXPECT_TRUE(S_ISDIR(opened.st_mode));
            EXPECT_EQ(opened.st_ino, named.st_ino);
            EXPECT_NE(fcntl(fd, F_GETFD) & FD_CLOEXEC, 0);
            // Files are made below it.
            int file = openat(fd, "made", O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
            EXPECT_GE(file, 0);
            close(file);
            // Looks for the file by its path, which shows that the descriptor stands for the
            // directory named.
            EXPECT_EQ(access((tree.at(c.path) + "/made").c_str(), F_OK), 0);
            close(fd);
        } else {
            EXPECT_EQ(fd, -1);
            // Each kind of refusal has its own errno here, so a caller can tell a missing
            // directory from one that others may write to.
            EXPECT_EQ(error, c.error);
            EXPECT_EQ(std::string(reason), c.reason);
        }
    }
}

} // namespace
