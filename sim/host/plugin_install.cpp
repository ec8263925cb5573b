#include "sim/host/plugin_install.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <system_error>

#include "sim/host/scratch_folders.h"

namespace vorelix::sim::host {
namespace {

bool FailInstall(std::string& error, std::string text) {
    error = std::move(text);
    return false;
}

bool CopyInto(const std::filesystem::path& from, const std::filesystem::path& folder,
              std::string& error) {
    std::error_code ec;
    std::filesystem::copy_file(from, folder / from.filename(), ec);
    if (ec) {
        return FailInstall(error, "Cannot install " + from.string() + ": " + ec.message());
    }
    return true;
}

bool CopyFolder(const std::filesystem::path& from, const std::filesystem::path& to,
                std::string& error) {
    std::error_code ec;
    if (!std::filesystem::is_directory(from, ec)) {
        return FailInstall(error, "Cannot install " + from.string() + ": it is no folder.");
    }
    std::filesystem::copy(from, to, std::filesystem::copy_options::recursive, ec);
    if (ec) {
        return FailInstall(error, "Cannot install " + from.string() + ": " + ec.message());
    }
    return true;
}

}  // namespace

PluginInstall::PluginInstall(ConstructionKey, std::filesystem::path root,
                             std::filesystem::path plugin)
    : root_(std::move(root)),
      plugin_(std::move(plugin)),
      config_(root_ / "addons" / "vorelix" / "config" / std::string(kConfigFileName)) {}

std::unique_ptr<PluginInstall> PluginInstall::Create(const std::filesystem::path& plugin,
                                                     const std::filesystem::path& root,
                                                     std::string& error) {
    std::error_code ec;
    if (std::filesystem::exists(root, ec)) {
        FailInstall(error, "The install folder already exists: " + root.string());
        return nullptr;
    }
    const std::filesystem::path bin = root / "addons" / "vorelix" / "bin" / "linux64";
    std::filesystem::create_directories(bin, ec);
    if (ec) {
        FailInstall(error, "Cannot create " + bin.string() + ": " + ec.message());
        return nullptr;
    }
    // From here on the folder is ours: the install removes it even when a copy fails.
    auto install =
        std::make_unique<PluginInstall>(ConstructionKey{}, root, bin / plugin.filename());
    std::filesystem::create_directories(install->config_.parent_path(), ec);
    if (ec || !CopyInto(plugin, bin, error) ||
        !CopyInto(plugin.parent_path() / kRuntimeFileName, bin, error) ||
        !CopyFolder(plugin.parent_path() / kPanoramaFolderName, install->PanoramaPath(), error)) {
        if (ec) {
            FailInstall(error, "Cannot create the config folder: " + ec.message());
        }
        return nullptr;
    }
    return install;
}

std::unique_ptr<PluginInstall> PluginInstall::CreateTemporary(const std::filesystem::path& plugin,
                                                              std::string& error) {
    static std::atomic<unsigned> counter{0};
    const std::filesystem::path root =
        std::filesystem::temp_directory_path() /
        (std::string(kInstallFolderPrefix) + std::to_string(::getpid()) + "-" +
         std::to_string(++counter));
    return Create(plugin, root, error);
}

PluginInstall::~PluginInstall() {
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
}

bool PluginInstall::WriteConfig(std::string_view text, std::string& error) const {
    // The file carries the session token: owner-only from the moment it exists.
    const std::filesystem::path temporary = config_.string() + ".tmp";
    ::unlink(temporary.c_str());
    const int fd =
        ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        return FailInstall(error,
                           "Cannot write " + temporary.string() + ": " + std::strerror(errno));
    }
    std::size_t written = 0;
    while (written < text.size()) {
        const ssize_t n = ::write(fd, text.data() + written, text.size() - written);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            const int saved = errno;
            ::close(fd);
            return FailInstall(error,
                               "Cannot write " + temporary.string() + ": " + std::strerror(saved));
        }
        written += static_cast<std::size_t>(n);
    }
    const bool synced = ::fsync(fd) == 0;
    const bool closed = ::close(fd) == 0;
    if (!synced || !closed || ::rename(temporary.c_str(), config_.c_str()) != 0) {
        return FailInstall(error, "Cannot write " + config_.string() + ": " + std::strerror(errno));
    }
    return true;
}

bool PluginInstall::RemoveConfig() const {
    std::error_code ec;
    std::filesystem::remove(config_, ec);
    return !ec && !std::filesystem::exists(config_, ec);
}

}  // namespace vorelix::sim::host
