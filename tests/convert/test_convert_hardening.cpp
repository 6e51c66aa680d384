// kleckso-convert facing hostile files: targets it must not widen, replace or follow, PNGs that
// declare more than they hold, inputs that would block it.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "limited_run.h"
#include "run_kleckso.h"

namespace fs = std::filesystem;
using namespace std::string_literals;

namespace {

// A black 640x480 picture: the header alone.
const std::string BlackPicture("\x09\x00\x02\x00\xFF", 5);

// The directory sits inside a fresh shared one, so a case can change its owner without touching
// the outer one. The mode is set by chmod because the umask would trim a mode given at creation.
// With 0755 others may enter and read but not write, so nobody can save here only after OwnAs has
// handed the directory over.
std::string WorkDir() {
    const std::string dir = MakeSharedTempDir() + "/work";
    fs::create_directory(dir);
    chmod(dir.c_str(), 0755);
    return dir;
}

// Names are relative and resolve against dir, which is why the tests expect messages that begin
// with the bare name, such as "out.png: cannot be written".
LimitedResult Convert(const std::string& dir, const std::string& source, const std::string& target,
                      bool asNobody = false) {
    LimitedRun run;
    run.argv = {KLECKSO_CONVERT_BINARY, source, target};
    run.cwd = dir;
    run.asNobody = asNobody;
    return RunLimited(run);
}

// lstat describes a link itself, not what it points to. The result holds type and permission bits
// together, so callers mask it or use the S_IS macros. For a missing path it stays 0, which
// matches no expected mode or type.
mode_t ModeOf(const std::string& path) {
    struct stat st {};
    lstat(path.c_str(), &st);
    return st.st_mode;
}

// The name only labels failures; the flag decides both who owns the files and who runs the
// converter.
struct User {
    const char* name;
    bool nobody;
};

// The users a case runs as: root, and nobody when this machine lets the tests be another user.
std::vector<User> Users() {
    std::vector<User> users{{"this user", false}};
    std::string why;
    // The reason is dropped on purpose: without a second user the cases still run once as this
    // user and are not skipped.
    if (CanRunAsNobody(why)) users.push_back({"nobody", true});
    return users;
}

// Makes path belong to the user a case runs as.
void OwnAs(const std::string& path, const User& user) {
    if (!user.nobody) return;
    // lchown changes the link itself; chown would follow it, and would fail on the link whose
    // target is missing. A failed ASSERT leaves this function only, not the calling test.
    ASSERT_EQ(lchown(path.c_str(), NobodyUid(), NobodyGid()), 0) << path;
}

// One row of the table: make prepares out.png, the converter runs, then check looks at what is
// left. The loop does this in a fresh directory for each user, so no row sees the remains of
// another.
struct TargetCase {
    const char* what;
    // Makes out.png in dir (which the user owns); gives what must hold afterwards.
    std::function<void(const std::string& dir, const User& user)> make;
    bool converted;
    const char* message; // on stderr when refused
    std::function<void(const std::string& dir)> check;
};

std::string Earlier() {
    return "earlier contents";
}

TEST(ConvertHardening, TargetsAreReplacedWithTheRulesOfASave) {
    const TargetCase cases[] = {
        {"a private file keeps its mode",
         [](const std::string& dir, const User& user) {
             WriteFileBytes(dir + "/out.png", Earlier());
             chmod((dir + "/out.png").c_str(), 0600);
             OwnAs(dir + "/out.png", user);
         },
         true, "",
         [](const std::string& dir) {
             // The mask drops the file type: a regular file of mode 0100600 gives 0600.
             EXPECT_EQ(ModeOf(dir + "/out.png") & 07777, 0600u);
             EXPECT_EQ(ReadShot(dir + "/out.png").height, 480);
         }},
        {"a read-only file is refused",
         [](const std::string& dir, const User& user) {
             WriteFileBytes(dir + "/out.png", Earlier());
             // The mode alone would not protect the file: root ignores it, and replacing a file by
             // renaming needs write permission on the directory only. The refusal has to come from
             // the converter looking at the mode.
             chmod((dir + "/out.png").c_str(), 0444);
             OwnAs(dir + "/out.png", user);
         },
         false, "out.png: cannot be written: it is read-only",
         [](const std::string& dir) {
             EXPECT_EQ(ReadFileBytes(dir + "/out.png"), Earlier());
             EXPECT_EQ(ModeOf(dir + "/out.png") & 07777, 0444u);
         }},
        {"a pipe is refused and stays a pipe",
         [](const std::string& dir, const User& user) {
             // Opening a pipe for writing normally waits for a reader, and none ever comes here.
             ASSERT_EQ(mkfifo((dir + "/out.png").c_str(), 0666), 0);
             OwnAs(dir + "/out.png", user);
         },
         false, "out.png: cannot be written: it is not a regular file",
         [](const std::string& dir) { EXPECT_TRUE(S_ISFIFO(ModeOf(dir + "/out.png"))); }},
        {"the user's own link is followed",
         [](const std::string& dir, const User& user) {
             WriteFileBytes(dir + "/real.png", Earlier());
             OwnAs(dir + "/real.png", user);
             // The link text is relative, so it resolves from the directory of the link, to
             // real.png beside it. Link and target both go to the user, since a link of another
             // user's is refused.
             fs::create_symlink("real.png", dir + "/out.png");
             OwnAs(dir + "/out.png", user);
         },
         true, "",
         [](const std::string& dir) {
             // A save that renamed its new file over out.png would leave a plain file here and the
             // old contents in real.png.
             EXPECT_TRUE(fs::is_symlink(dir + "/out.png"));
             EXPECT_EQ(ReadShot(dir + "/real.png").height, 480);
         }},
        {"a link to nothing is refused, not replaced",
         [](const std::string& dir, const User& user) {
             fs::create_symlink("missing.png", dir + "/out.png");
             OwnAs(dir + "/out.png", user);
         },
         false, "out.png: cannot be written: it is a link to a file that does not exist",
         [](const std::string& dir) {
             // is_symlink looks at the link, while exists follows it; the second check shows that
             // nothing was created through the link.
             EXPECT_TRUE(fs::is_symlink(dir + "/out.png"));
             EXPECT_FALSE(fs::exists(dir + "/missing.png"));
         }},
    };
    for (const User& user : Users()) {
        for (const TargetCase& c : cases) {
            SCOPED_TRACE(std::string(c.what) + ", as " + user.name);
            const std::string dir = WorkDir();
            OwnAs(dir, user);
            WriteFileBytes(dir + "/in.kl!", BlackPicture);
            c.make(dir, user);
            const LimitedResult run = Convert(dir, "in.kl!", "out.png", user.nobody);
            EXPECT_EQ(run.exitCode, c.converted ? 0 : 1) << run.err;
            EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
            c.check(dir);
            // A name that starts with a dot counts as a leftover of a save, after success and
            // refusal alike. The iterator leaves out "." and "..", so they cannot trip this.
            for (const auto& entry : fs::directory_iterator(dir)) {
                EXPECT_FALSE(entry.path().filename().string().starts_with(".")) << entry.path();
            }
        }
    }
}

// Device nodes can only be made by root; nobody meets the same node.
TEST(ConvertHardening, ADeviceIsRefusedAndStaysADevice) {
    if (geteuid() != 0) GTEST_SKIP() << "making a device node needs root";
    for (const User& user : Users()) {
        SCOPED_TRACE(user.name);
        const std::string dir = WorkDir();
        OwnAs(dir, user);
        WriteFileBytes(dir + "/in.kl!", BlackPicture);
        // This is the null device on Linux: writes to it succeed and vanish, so a converter that
        // wrote to it could report success with no picture kept.
        ASSERT_EQ(mknod((dir + "/null.png").c_str(), S_IFCHR | 0666, makedev(1, 3)), 0);
        const LimitedResult run = Convert(dir, "in.kl!", "null.png", user.nobody);
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_NE(run.err.find("null.png: cannot be written: it is not a regular file"),
                  std::string::npos)
            << run.err;
        EXPECT_TRUE(S_ISCHR(ModeOf(dir + "/null.png")));
    }
}

// Someone else's link in a directory others may write must not redirect the output.
TEST(ConvertHardening, ALinkPlantedByAnotherUserIsRefused) {
    std::string why;
    if (!CanRunAsNobody(why)) GTEST_SKIP() << why;
    // The flag says who runs the converter; the link belongs to the other of the two.
    const User users[] = {{"root, the link nobody's", false}, {"nobody, the link root's", true}};
    for (const User& user : users) {
        SCOPED_TRACE(user.name);
        const std::string shared = MakeSharedTempDir();
        // The sticky bit makes this a directory like /tmp: everyone may create entries, but a user
        // may not remove or rename those of others.
        chmod(shared.c_str(), 01777);
        WriteFileBytes(shared + "/in.kl!", BlackPicture);
        const std::string victim = MakeSharedTempDir() + "/victim.txt";
        WriteFileBytes(victim, Earlier());
        // Both users may write the victim, so permissions would not stop a link that was followed.
        // Unchanged contents therefore show that it was not.
        chmod(victim.c_str(), 0666);
        fs::create_symlink(victim, shared + "/out.png");
        if (!user.nobody) OwnAs(shared + "/out.png", {"", true});
        const LimitedResult run = Convert(shared, "in.kl!", "out.png", user.nobody);
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_NE(run.err.find("out.png: cannot be written: it is a link of another user's"),
                  std::string::npos)
            << run.err;
        EXPECT_EQ(ReadFileBytes(victim), Earlier());
    }
}

// ---- Hostile PNGs

uint32_t Crc(const std::string& bytes) {
    return static_cast<uint32_t>(
        crc32(0, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(bytes.size())));
}

// PNG stores its integers with the high byte first: 640 becomes 00 00 02 80.
std::string Word(uint32_t v) {
    return {char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
}

// A chunk whose length field may claim more than it holds.
std::string Chunk(const std::string& type, const std::string& data, uint32_t declared) {
    // The checksum covers type and data but not the length, so it is right for the bytes present
    // even when the declared length is not. With 0x7FFFFFFF, the largest length PNG allows, the
    // claimed data runs far past the end of the file.
    return Word(declared) + type + data + Word(Crc(type + data));
}
std::string Chunk(const std::string& type, const std::string& data) {
    return Chunk(type, data, static_cast<uint32_t>(data.size()));
}

std::string Deflated(const std::string& bytes) {
    // size goes in as the room available and comes back as the bytes used. compressBound gives the
    // worst case, so one call is enough.
    uLongf size = compressBound(static_cast<uLong>(bytes.size()));
    std::string out(size, '\0');
    compress2(reinterpret_cast<Bytef*>(out.data()), &size,
              reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uLong>(bytes.size()), 9);
    out.resize(size);
    out.shrink_to_fit(); // the test's own memory must not count as the converter's
    return out;
}

// A grey 640x480 PNG with the chunks given before its image data.
std::string GreyPng(const std::string& before) {
    // Thirteen bytes: width, height, 8 bits a sample, colour type 0 for grey, then default
    // compression, filter and no interlacing.
    const std::string header = Word(640) + Word(480) + std::string{8, 0, 0, 0, 0};
    std::string rows;
    for (int y = 0; y < 480; ++y) {
        // Each row starts with its filter byte, here 0 for none, so a row takes 641 bytes and the
        // picture 307680.
        rows += '\0';
        rows.append(640, '\x80');
    }
    return std::string("\x89PNG\r\n\x1A\n") + Chunk("IHDR", header) + before +
           Chunk("IDAT", Deflated(rows)) + Chunk("IEND", "");
}

TEST(ConvertHardening, AHostilePngIsReadInBoundedMemory) {
    const std::string bomb = Deflated(std::string(256 << 20, '\0')); // a few hundred kilobytes
    struct Case {
        const char* what;
        std::string png;
        bool converted;
    };
    // The s literals keep the zero bytes that end the keyword and fill the fields before the
    // compressed stream. The three large chunks are optional extras beside an intact picture, so
    // it still converts; the two false lengths swallow the real image data, so those files are
    // refused.
    const Case cases[] = {
        {"a text chunk declaring 2 GB", GreyPng(Chunk("tEXt", "", 0x7FFFFFFF)), false},
        {"a compressed text of 256 MB", GreyPng(Chunk("zTXt", "k\0\0"s + bomb)), true},
        {"an international text of 256 MB", GreyPng(Chunk("iTXt", "k\0\1\0\0\0"s + bomb)), true},
        {"a colour profile of 256 MB", GreyPng(Chunk("iCCP", "p\0\0"s + bomb)), true},
        {"image data declaring 2 GB", GreyPng(Chunk("IDAT", "", 0x7FFFFFFF)), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string dir = WorkDir();
        WriteFileBytes(dir + "/in.png", c.png);
        const LimitedResult run = Convert(dir, "in.png", "out.kl!");
        EXPECT_EQ(run.exitCode, c.converted ? 0 : 1) << run.err;
        // The limit is 64 MiB, a quarter of what each bomb inflates to, so holding one whole would
        // exceed it.
        EXPECT_LT(run.maxResidentKb, 64 * 1024) << "kilobytes resident";
    }
}

// Image data whose rows are followed by gigabytes more in the same stream, which never ends:
// the rows are decoded and the rest is never inflated, where a reader that runs the stream dry
// spends minutes and then finds it cut short.
TEST(ConvertHardening, ImageDataBeyondTheRowsIsNotInflated) {
    std::string rows;
    for (int y = 0; y < 480; ++y) rows += '\0' + std::string(640, char(y % 2 ? 0xFF : 0));
    // Each flush ends a self-contained piece, so one piece of zeros can be repeated at will.
    z_stream stream{};
    ASSERT_EQ(deflateInit(&stream, 9), Z_OK);
    // The calls share one stream, so their order matters: the first output carries the zlib header
    // and must open the data. A full flush also forgets earlier input, so the later piece refers
    // to nothing before it. The 64 spare bytes leave room for the flush marker.
    const auto deflated = [&](std::string input) {
        std::string out(compressBound(static_cast<uLong>(input.size())) + 64, '\0');
        stream.next_in = reinterpret_cast<Bytef*>(input.data());
        stream.avail_in = static_cast<uInt>(input.size());
        stream.next_out = reinterpret_cast<Bytef*>(out.data());
        stream.avail_out = static_cast<uInt>(out.size());
        EXPECT_EQ(deflate(&stream, Z_FULL_FLUSH), Z_OK);
        out.resize(out.size() - stream.avail_out);
        return out;
    };
    std::string data = deflated(rows);
    const std::string zeros = deflated(std::string(1 << 20, '\0'));
    deflateEnd(&stream);
    // 2048 pieces of 1 MiB make 2 GiB once inflated, though the file itself stays small.
    for (int mebibytes = 0; mebibytes < 2048; ++mebibytes) data += zeros;

    const std::string header = Word(640) + Word(480) + std::string{8, 0, 0, 0, 0};
    const std::string dir = WorkDir();
    // Length and checksum of this chunk are true; only the stream inside it is unusual.
    WriteFileBytes(dir + "/in.png", "\x89PNG\r\n\x1A\n"s + Chunk("IHDR", header) +
                                        Chunk("IDAT", data) + Chunk("IEND", ""));
    const LimitedResult run = Convert(dir, "in.png", "out.kl!");
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_LT(run.maxResidentKb, 64 * 1024) << "kilobytes resident";
}

TEST(ConvertHardening, APipeAsInputIsRefusedWithoutWaiting) {
    for (const char* source : {"in.png", "in.kl!"}) {
        SCOPED_TRACE(source);
        const std::string dir = WorkDir();
        // Opening a pipe for reading normally waits for a writer, and there is none. Both input
        // formats are tried, each with a target of the other format.
        ASSERT_EQ(mkfifo((dir + "/" + source).c_str(), 0666), 0);
        const std::string target = std::string(source) == "in.png" ? "out.kl!" : "out.png";
        const LimitedResult run = Convert(dir, source, target);
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_NE(run.err.find(std::string(source) + ": cannot be read: it is not a regular file"),
                  std::string::npos)
            << run.err;
    }
}

} // namespace
