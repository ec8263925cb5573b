#pragma once
// vorelix_sim as a child process, for the tests of the program itself: its script written to its
// standard input through a pipe, its standard output and error read together from another, its
// temporary directory (TMPDIR) one of the test's own, and SIGINT and SIGTERM at their default
// actions and unblocked, whatever the test process inherited; `environment` entries ("NAME=value")
// take the place of the inherited ones of their names. Destroying a child that still runs kills
// it (SIGKILL) and reaps it. Test thread only. PrivateTemporary: a temporary directory of the
// test's own for it.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <set>
#include <string>
#include <string_view>
#include <vector>

extern char** environ;

namespace vorelix::sim {

class SimProcess {
  public:
    SimProcess(const std::vector<std::string>& arguments, const std::filesystem::path& temporary,
               const std::vector<std::string>& environment = {}) {
        int input[2] = {-1, -1};
        int output[2] = {-1, -1};
        if (::pipe2(input, O_CLOEXEC) != 0 || ::pipe2(output, O_CLOEXEC) != 0) {
            return;
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, input[0], 0);
        posix_spawn_file_actions_adddup2(&actions, output[1], 1);
        posix_spawn_file_actions_adddup2(&actions, output[1], 2);
        posix_spawnattr_t attributes;
        posix_spawnattr_init(&attributes);
        sigset_t defaults;
        sigemptyset(&defaults);
        sigaddset(&defaults, SIGINT);
        sigaddset(&defaults, SIGTERM);
        sigset_t none;
        sigemptyset(&none);
        posix_spawnattr_setsigdefault(&attributes, &defaults);
        posix_spawnattr_setsigmask(&attributes, &none);
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

        std::vector<std::string> argv_text = {VORELIX_SIM_PATH};
        argv_text.insert(argv_text.end(), arguments.begin(), arguments.end());
        std::vector<std::string> env_text = environment;
        env_text.push_back("TMPDIR=" + temporary.string());
        std::vector<std::string> names;
        for (const std::string& entry : env_text) {
            names.push_back(entry.substr(0, entry.find('=') + 1));
        }
        for (char** entry = environ; *entry != nullptr; ++entry) {
            const std::string_view text = *entry;
            if (std::none_of(names.begin(), names.end(),
                             [text](const std::string& name) { return text.starts_with(name); })) {
                env_text.emplace_back(text);
            }
        }
        std::vector<char*> argv_list = Pointers(argv_text);
        std::vector<char*> env_list = Pointers(env_text);
        if (::posix_spawn(&pid_, VORELIX_SIM_PATH, &actions, &attributes, argv_list.data(),
                          env_list.data()) != 0) {
            pid_ = -1;
        }
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attributes);
        ::close(input[0]);
        ::close(output[1]);
        input_ = input[1];
        output_ = output[0];
    }

    ~SimProcess() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            Wait();
        }
        CloseInput();
        if (output_ >= 0) {
            ::close(output_);
        }
    }
    SimProcess(const SimProcess&) = delete;
    SimProcess& operator=(const SimProcess&) = delete;

    bool Started() const noexcept { return pid_ > 0; }
    pid_t Pid() const noexcept { return pid_; }
    const std::string& Output() const noexcept { return text_; }

    void Write(std::string_view text) {
        while (!text.empty()) {
            const ssize_t n = ::write(input_, text.data(), text.size());
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n <= 0) {
                return;
            }
            text.remove_prefix(static_cast<std::size_t>(n));
        }
    }

    void CloseInput() {
        if (input_ >= 0) {
            ::close(input_);
            input_ = -1;
        }
    }

    // Reads output until it holds `text`; false when the output ends first.
    bool ReadUntil(std::string_view text) {
        while (text_.find(text) == std::string::npos) {
            if (!ReadSome()) {
                return false;
            }
        }
        return true;
    }

    // Closes the input, reads the output to its end and reaps the child: its wait status.
    int Wait() {
        CloseInput();
        while (ReadSome()) {
        }
        int status = 0;
        while (pid_ > 0 && ::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
        pid_ = -1;
        return status;
    }

  private:
    static std::vector<char*> Pointers(std::vector<std::string>& texts) {
        std::vector<char*> pointers;
        for (std::string& text : texts) {
            pointers.push_back(text.data());
        }
        pointers.push_back(nullptr);
        return pointers;
    }

    bool ReadSome() {
        char buffer[4096];
        for (;;) {
            const ssize_t n = ::read(output_, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n <= 0) {
                return false;
            }
            text_.append(buffer, static_cast<std::size_t>(n));
            return true;
        }
    }

    pid_t pid_ = -1;
    int input_ = -1;
    int output_ = -1;
    std::string text_;
};

// A temporary directory of the test's own, handed to vorelix_sim as TMPDIR.
class PrivateTemporary {
  public:
    PrivateTemporary()
        : path_(std::filesystem::temp_directory_path() /
                ("vorelix-e2e-tmp-" + std::to_string(::getpid()) + "-" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name())) {
        std::filesystem::remove_all(path_);
        std::filesystem::create_directories(path_);
    }
    ~PrivateTemporary() { std::filesystem::remove_all(path_); }
    PrivateTemporary(const PrivateTemporary&) = delete;
    PrivateTemporary& operator=(const PrivateTemporary&) = delete;

    const std::filesystem::path& Path() const noexcept { return path_; }
    std::set<std::string> Entries() const {
        std::set<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(path_)) {
            names.insert(entry.path().filename().string());
        }
        return names;
    }

  private:
    std::filesystem::path path_;
};

}  // namespace vorelix::sim
