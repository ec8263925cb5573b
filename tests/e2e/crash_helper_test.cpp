// vorelix_crash_helper watching vorelix_sim with the plug-in loaded, both run as the programs
// they are: a crash leaves a dump in which vorelix_dump finds the status words the server
// printed, a clean exit its exit code, and a process that is not the expected server a "failed"
// status without the helper ever attaching. A hostile output folder is refused before anything
// is written; a link planted at the dump's name is replaced, and a big log gives only its tail.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "e2e/sim_process.h"

namespace vorelix::sim::testing {
namespace {

// The sanitizers' handlers step aside, so that the faults end the server as they would the game.
const std::vector<std::string> kServerFaultHandling = {
    "ASAN_OPTIONS=handle_segv=0:handle_abort=0:handle_sigtrap=0:detect_leaks=0"};

constexpr auto kHelperDeadline = std::chrono::seconds(120);

// A program run with its standard output kept; killed and reaped if the test leaves it running.
class ChildProgram {
  public:
    explicit ChildProgram(std::vector<std::string> argv) {
        int output[2] = {-1, -1};
        if (::pipe2(output, O_CLOEXEC) != 0) {
            return;
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, output[1], 1);
        std::vector<char*> pointers;
        for (std::string& text : argv) {
            pointers.push_back(text.data());
        }
        pointers.push_back(nullptr);
        if (::posix_spawn(&pid_, pointers[0], &actions, nullptr, pointers.data(), environ) != 0) {
            pid_ = -1;
        }
        posix_spawn_file_actions_destroy(&actions);
        ::close(output[1]);
        output_ = output[0];
        ::fcntl(output_, F_SETFL, O_NONBLOCK);
    }
    ~ChildProgram() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        if (output_ >= 0) {
            ::close(output_);
        }
    }
    ChildProgram(const ChildProgram&) = delete;
    ChildProgram& operator=(const ChildProgram&) = delete;

    bool Started() const noexcept { return pid_ > 0; }

    // The exit code once the program has ended by itself; nullopt while it runs. A program
    // killed by a signal gives 128 + the signal.
    std::optional<int> Poll() {
        Drain();
        if (pid_ > 0) {
            int status = 0;
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                exit_code_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
                Drain();
            }
        }
        return exit_code_;
    }

    // Waits for the end, at most kHelperDeadline; nullopt when the program was still running.
    std::optional<int> Wait() {
        const auto deadline = std::chrono::steady_clock::now() + kHelperDeadline;
        while (!Poll() && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return exit_code_;
    }

    const std::string& Output() const noexcept { return output_text_; }

  private:
    void Drain() {
        char buffer[4096];
        ssize_t n = 0;
        while ((n = ::read(output_, buffer, sizeof buffer)) > 0) {
            output_text_.append(buffer, static_cast<std::size_t>(n));
        }
    }

    pid_t pid_ = -1;
    int output_ = -1;
    std::optional<int> exit_code_;
    std::string output_text_;
};

std::string ReadWholeFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

bool Contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// The sixteen "status word N = 0x..." lines of `text`, each without what precedes "status".
std::vector<std::string> StatusWordLines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        if (const std::size_t at = line.find("status word "); at != std::string::npos) {
            lines.push_back(line.substr(at));
        }
    }
    return lines;
}

unsigned PermissionBits(const std::filesystem::path& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 ? (info.st_mode & 07777) : 0xFFFF;
}

ChildProgram StartHelper(pid_t server, const std::filesystem::path& output_dir,
                         const std::string& expected_image,
                         const std::optional<std::filesystem::path>& server_log = std::nullopt) {
    std::vector<std::string> argv = {VORELIX_CRASH_HELPER_PATH,
                                     "--pid",
                                     std::to_string(server),
                                     "--output-dir",
                                     output_dir.string(),
                                     "--expected-image",
                                     expected_image};
    if (server_log) {
        argv.insert(argv.end(), {"--server-log", server_log->string()});
    }
    return ChildProgram(std::move(argv));
}

// Waits until the helper reports "ready". False when it ended first; `refusal` then says why
// when the system refused the debugger (the test skips), else the test has failed.
bool WaitUntilReady(ChildProgram& helper, const std::filesystem::path& output_dir,
                    std::string& refusal) {
    const auto deadline = std::chrono::steady_clock::now() + kHelperDeadline;
    while (std::chrono::steady_clock::now() < deadline) {
        if (Contains(ReadWholeFile(output_dir / "capture-status.json"), "\"state\": \"ready\"")) {
            return true;
        }
        if (const std::optional<int> code = helper.Poll()) {
            const std::string status = ReadWholeFile(output_dir / "capture-status.json");
            if (*code == 14 && Contains(status, "\"windowsError\": 5,")) {
                refusal = "the system refuses to let vorelix_crash_helper debug vorelix_sim";
            } else {
                ADD_FAILURE() << "helper ended with " << *code << " before ready:\n" << status;
            }
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ADD_FAILURE() << "the helper did not report ready";
    return false;
}

// Boots the server with the plug-in and a map, prints the status block and waits for its words.
void BootAndPrintStatus(SimProcess& sim) {
    sim.Write("load\nallplugins\nmap de_dust2\nstatus\n");
    ASSERT_TRUE(sim.ReadUntil("status word 15 = ")) << sim.Output();
    while (sim.Output().find('\n', sim.Output().find("status word 15 = ")) == std::string::npos) {
        ASSERT_TRUE(sim.ReadUntil("\n[")) << sim.Output();
    }
}

bool HasRoomForTheDump(const std::filesystem::path& folder) {
    struct statvfs volume {};
    return ::statvfs(folder.c_str(), &volume) == 0 &&
           static_cast<unsigned long long>(volume.f_bavail) * volume.f_frsize >= 536870912ULL;
}

TEST(CrashHelper, CrashLeavesADumpWithTheStatusWordsTheServerPrinted) {
    const PrivateTemporary temporary;
    if (!HasRoomForTheDump(temporary.Path())) {
        GTEST_SKIP() << "the temporary folder's volume has less than 512 MiB free for the dump";
    }
    const std::filesystem::path output_dir = temporary.Path() / "capture" / "run";
    const std::filesystem::path server_log = temporary.Path() / "server.log";
    std::ofstream(server_log) << "L 01/01/2026 - 00:00:00: the server's own log\n";

    SimProcess sim({}, temporary.Path(), kServerFaultHandling);
    ASSERT_TRUE(sim.Started());
    BootAndPrintStatus(sim);
    const std::vector<std::string> printed = StatusWordLines(sim.Output());
    ASSERT_EQ(printed.size(), 16u) << sim.Output();

    const std::string server_pid = std::to_string(sim.Pid());
    ChildProgram helper = StartHelper(sim.Pid(), output_dir, "vorelix_sim", server_log);
    ASSERT_TRUE(helper.Started());
    std::string refusal;
    if (!WaitUntilReady(helper, output_dir, refusal)) {
        if (!refusal.empty()) {
            GTEST_SKIP() << refusal;
        }
        return;
    }
    sim.Write("crash\n");
    const int server_status = sim.Wait();
    // The fault passed back ends the server as it would have ended without the helper.
    EXPECT_TRUE(WIFSIGNALED(server_status) && WTERMSIG(server_status) == SIGSEGV)
        << server_status << "\n"
        << sim.Output();
    EXPECT_EQ(helper.Wait(), std::optional<int>(2));

    const std::string status = ReadWholeFile(output_dir / "capture-status.json");
    EXPECT_TRUE(Contains(status, "\"state\": \"captured\",")) << status;
    EXPECT_TRUE(Contains(status, "\"serverPid\": " + server_pid + ",")) << status;
    // Killed by the access violation: its exception code is the exit code.
    EXPECT_TRUE(Contains(status, "\"serverExitCode\": 3221225477,")) << status;
    EXPECT_TRUE(Contains(status, "\"dumpWritten\": true,")) << status;
    const std::string context = ReadWholeFile(output_dir / "crash-context.json");
    EXPECT_TRUE(Contains(context, "\"exceptionCode\": \"0xC0000005\",")) << context;
    EXPECT_TRUE(Contains(context, "\"firstChance\": false,")) << context;
    EXPECT_TRUE(Contains(context, "\"dumpWritten\": true,")) << context;
    EXPECT_TRUE(Contains(context, "\"dumpError\": 0,")) << context;
    EXPECT_TRUE(Contains(context, "\"crashThreadId\": " + server_pid + ",")) << context;
    EXPECT_EQ(ReadWholeFile(output_dir / "recent-native-plugin.log"), ReadWholeFile(server_log));

    // The dump holds the server's memory, the link's session token with it: owner-only.
    for (const char* name :
         {"crash.dmp", "crash-context.json", "capture-status.json", "recent-native-plugin.log"}) {
        EXPECT_EQ(PermissionBits(output_dir / name), 0600u) << name;
    }
    EXPECT_EQ(PermissionBits(output_dir), 0700u);
    EXPECT_EQ(PermissionBits(output_dir.parent_path()), 0700u);
    EXPECT_FALSE(std::filesystem::exists(output_dir / "capture-status.json.tmp"));

    ChildProgram dump({VORELIX_DUMP_PATH, (output_dir / "crash.dmp").string()});
    ASSERT_TRUE(dump.Started());
    ASSERT_EQ(dump.Wait(), std::optional<int>(0)) << dump.Output();
    EXPECT_TRUE(Contains(dump.Output(), "dump type=6501 ")) << dump.Output();
    EXPECT_TRUE(Contains(dump.Output(), "exception thread=" + server_pid + " code=0xc0000005 "))
        << dump.Output();
    EXPECT_EQ(StatusWordLines(dump.Output()), printed) << dump.Output() << "\n" << sim.Output();
}

TEST(CrashHelper, APlantedDumpLinkIsReplacedAndABigLogGivesOnlyItsLast8MiB) {
    constexpr std::uintmax_t kTail = 8u << 20;
    constexpr std::uintmax_t kLogSize = 200u << 20;
    constexpr std::string_view kLastLine = "the last line.\n";
    const PrivateTemporary temporary;
    if (!HasRoomForTheDump(temporary.Path())) {
        GTEST_SKIP() << "the temporary folder's volume has less than 512 MiB free for the dump";
    }
    // The folder exists already, private, with a link at the dump's name to a file elsewhere.
    const std::filesystem::path output_dir = temporary.Path() / "capture";
    std::filesystem::create_directory(output_dir);
    std::filesystem::permissions(output_dir, std::filesystem::perms::owner_all);
    const std::filesystem::path victim = temporary.Path() / "victim.cfg";
    std::ofstream(victim) << "precious";
    std::filesystem::create_symlink(victim, output_dir / "crash.dmp");
    // A 200 MiB log, sparse: only its first line, the start of its tail and its end are written.
    const std::filesystem::path server_log = temporary.Path() / "server.log";
    {
        std::ofstream log(server_log, std::ios::binary);
        log << "L 01/01/2026 - 00:00:00: the first line\n";
    }
    std::filesystem::resize_file(server_log, kLogSize);
    {
        std::fstream log(server_log, std::ios::binary | std::ios::in | std::ios::out);
        log.seekp(static_cast<std::streamoff>(kLogSize - kTail));
        log << "[the last 8 MiB start here]";
        log.seekp(static_cast<std::streamoff>(kLogSize - kLastLine.size()));
        log << kLastLine;
    }

    SimProcess sim({}, temporary.Path(), kServerFaultHandling);
    ASSERT_TRUE(sim.Started());
    ChildProgram helper = StartHelper(sim.Pid(), output_dir, "vorelix_sim", server_log);
    ASSERT_TRUE(helper.Started());
    std::string refusal;
    if (!WaitUntilReady(helper, output_dir, refusal)) {
        if (!refusal.empty()) {
            GTEST_SKIP() << refusal;
        }
        return;
    }
    sim.Write("crash\n");
    sim.Wait();
    EXPECT_EQ(helper.Wait(), std::optional<int>(2));

    const std::string status = ReadWholeFile(output_dir / "capture-status.json");
    EXPECT_TRUE(Contains(status, "\"state\": \"captured\",")) << status;
    EXPECT_TRUE(std::filesystem::is_regular_file(
        std::filesystem::symlink_status(output_dir / "crash.dmp")));
    EXPECT_EQ(ReadWholeFile(victim), "precious");
    EXPECT_FALSE(std::filesystem::exists(output_dir / "crash.dmp.tmp"));
    ChildProgram dump({VORELIX_DUMP_PATH, (output_dir / "crash.dmp").string()});
    ASSERT_TRUE(dump.Started());
    EXPECT_EQ(dump.Wait(), std::optional<int>(0)) << dump.Output();

    const std::string copy = ReadWholeFile(output_dir / "recent-native-plugin.log");
    std::ifstream log(server_log, std::ios::binary);
    log.seekg(static_cast<std::streamoff>(kLogSize - kTail));
    std::string tail(kTail, '\0');
    log.read(tail.data(), static_cast<std::streamsize>(tail.size()));
    EXPECT_EQ(copy.size(), kTail);
    EXPECT_TRUE(copy == tail) << "the copy is not the log's last 8 MiB";
    EXPECT_EQ(copy.rfind("[the last 8 MiB start here]", 0), 0u);
    EXPECT_TRUE(copy.ends_with(kLastLine));
}

// A folder that is a link, or that others may change, is refused with 10 before the helper
// writes anything or attaches: the server goes on untouched.
TEST(CrashHelper, AnOutputFolderOthersCouldChangeIsRefused) {
    const PrivateTemporary temporary;
    SimProcess sim({}, temporary.Path(), kServerFaultHandling);
    ASSERT_TRUE(sim.Started());
    sim.Write("load\n");

    namespace fs = std::filesystem;
    const fs::path elsewhere = temporary.Path() / "elsewhere";
    fs::create_directory(elsewhere);
    fs::permissions(elsewhere, fs::perms::owner_all);
    const struct {
        const char* name;
        fs::perms mode;      // fs::perms::unknown: a link to the private folder elsewhere
        const char* ending;  // what follows the name on the command line
    } cases[] = {
        {"linked", fs::perms::unknown, ""},
        {"linked_named_with_a_separator", fs::perms::unknown, "/"},
        {"open_to_its_group", fs::perms::owner_all | fs::perms::group_all, ""},
        {"open_to_all", fs::perms::all, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path output_dir = temporary.Path() / c.name;
        if (c.mode == fs::perms::unknown) {
            fs::create_directory_symlink(elsewhere, output_dir);
        } else {
            fs::create_directory(output_dir);
            fs::permissions(output_dir, c.mode);
        }
        ChildProgram helper = StartHelper(sim.Pid(), output_dir.string() + c.ending, "vorelix_sim");
        ASSERT_TRUE(helper.Started());
        EXPECT_EQ(helper.Wait(), std::optional<int>(10));
        EXPECT_TRUE(helper.Output().empty()) << helper.Output();
        EXPECT_TRUE(fs::is_empty(output_dir));
        EXPECT_TRUE(fs::is_empty(elsewhere));
    }

    sim.Write("quit 3\n");
    const int server_status = sim.Wait();
    EXPECT_TRUE(WIFEXITED(server_status) && WEXITSTATUS(server_status) == 3)
        << server_status << "\n"
        << sim.Output();
}

TEST(CrashHelper, CleanExitGivesTheServersExitCodeAndNoDump) {
    const PrivateTemporary temporary;
    const std::filesystem::path output_dir = temporary.Path() / "capture";
    SimProcess sim({}, temporary.Path(), kServerFaultHandling);
    ASSERT_TRUE(sim.Started());
    BootAndPrintStatus(sim);

    ChildProgram helper = StartHelper(sim.Pid(), output_dir, "VORELIX_SIM");
    ASSERT_TRUE(helper.Started());
    std::string refusal;
    if (!WaitUntilReady(helper, output_dir, refusal)) {
        if (!refusal.empty()) {
            GTEST_SKIP() << refusal;
        }
        return;
    }
    // A fault the server handles itself is passed back and is no crash.
    sim.Write("crash handled\nquit 7\n");
    const int server_status = sim.Wait();
    EXPECT_TRUE(WIFEXITED(server_status) && WEXITSTATUS(server_status) == 7)
        << server_status << "\n"
        << sim.Output();
    EXPECT_TRUE(Contains(sim.Output(), "[sim] crash handled: going on\n")) << sim.Output();
    EXPECT_EQ(helper.Wait(), std::optional<int>(0));

    const std::string status = ReadWholeFile(output_dir / "capture-status.json");
    EXPECT_TRUE(Contains(status, "\"state\": \"clean-exit\",")) << status;
    EXPECT_TRUE(Contains(status, "\"serverExitCode\": 7,")) << status;
    EXPECT_TRUE(Contains(status, "\"dumpWritten\": false,")) << status;
    EXPECT_FALSE(std::filesystem::exists(output_dir / "crash.dmp"));
    EXPECT_FALSE(std::filesystem::exists(output_dir / "crash-context.json"));
    EXPECT_FALSE(std::filesystem::exists(output_dir / "recent-native-plugin.log"));
}

// Refused before attaching: the server goes on untouched.
TEST(CrashHelper, WrongImageOrCommandLineIsRefused) {
    const PrivateTemporary temporary;
    SimProcess sim({}, temporary.Path(), kServerFaultHandling);
    ASSERT_TRUE(sim.Started());
    sim.Write("load\n");

    const std::filesystem::path output_dir = temporary.Path() / "capture";
    ChildProgram wrong_image = StartHelper(sim.Pid(), output_dir, "cs2.exe");
    ASSERT_TRUE(wrong_image.Started());
    EXPECT_EQ(wrong_image.Wait(), std::optional<int>(13));
    const std::string status = ReadWholeFile(output_dir / "capture-status.json");
    EXPECT_TRUE(Contains(status, "\"state\": \"failed\",")) << status;
    EXPECT_TRUE(Contains(status, "\"code\": \"NCR-001\",")) << status;
    EXPECT_TRUE(
        Contains(status, "\"message\": \"managed PID image name does not match expected image\","))
        << status;
    EXPECT_TRUE(Contains(status, "\"windowsError\": 123,")) << status;

    // A bad command line writes nothing at all.
    const std::filesystem::path untouched = temporary.Path() / "untouched";
    for (const std::vector<std::string>& arguments : std::vector<std::vector<std::string>>{
             {"--pid", "-1", "--output-dir", untouched.string()},
             {"--pid", std::to_string(sim.Pid()), "--output-dir", untouched.string(), "--verbose",
              "1"},
             {"--output-dir", untouched.string()},
         }) {
        std::vector<std::string> argv = {VORELIX_CRASH_HELPER_PATH};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        ChildProgram helper(argv);
        ASSERT_TRUE(helper.Started());
        EXPECT_EQ(helper.Wait(), std::optional<int>(64)) << arguments[1];
        EXPECT_TRUE(helper.Output().empty()) << helper.Output();
    }
    EXPECT_FALSE(std::filesystem::exists(untouched));

    sim.Write("quit 3\n");
    const int server_status = sim.Wait();
    EXPECT_TRUE(WIFEXITED(server_status) && WEXITSTATUS(server_status) == 3)
        << server_status << "\n"
        << sim.Output();
}

}  // namespace
}  // namespace vorelix::sim::testing
