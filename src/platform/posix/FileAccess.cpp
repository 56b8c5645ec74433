// SPDX-License-Identifier: MIT
// Whole-file reads and atomic replacement on POSIX: open/read, then write a temporary file in the
// target's folder, flush its data to disk, then rename it over the target. After a crash, even a
// power loss, the target holds either the old or the new contents, never a part of them. The
// rename itself is not flushed (the folder is not synced): like the Windows profile functions,
// a write just before a power loss may be lost, but never half done.
#include "platform/FileAccess.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform::detail {
namespace {

std::atomic<bool> gFailBeforeRename{false};
std::atomic<unsigned> gTempCounter{0};

bool WriteAll(int fd, const char* data, size_t size) {
    while (size > 0) {
        const ssize_t written = ::write(fd, data, size);
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        data += written;
        size -= static_cast<size_t>(written);
    }
    return true;
}

std::string FolderOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? "/" : path.substr(0, slash);
}

// The path that is really replaced: a symbolic link's target, else the name itself.
std::string ResolveTarget(const std::string& fileName) {
    struct stat info {};
    if (::lstat(fileName.c_str(), &info) == 0 && S_ISLNK(info.st_mode)) {
        if (char* resolved = ::realpath(fileName.c_str(), nullptr)) {
            std::string target(resolved);
            std::free(resolved);
            return target;
        }
    }
    return fileName;
}

} // namespace

ReadResult ReadWholeFile(const std::string& fileName, std::string& contents) {
    contents.clear();
    // O_NONBLOCK: a FIFO in place of the file must not block the open.
    const int fd = ::open(fileName.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        return (errno == ENOENT || errno == ENOTDIR) ? ReadResult::kMissing : ReadResult::kFailed;
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return ReadResult::kFailed;
    }
    contents.reserve(static_cast<size_t>(info.st_size));
    char buffer[65536];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof(buffer));
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            contents.clear();
            ::close(fd);
            return ReadResult::kFailed;
        }
        if (got == 0) {
            break;
        }
        contents.append(buffer, static_cast<size_t>(got));
    }
    ::close(fd);
    return ReadResult::kRead;
}

bool ReplaceFileAtomically(const std::string& fileName, const std::string& contents) {
    if (fileName.empty()) {
        return false;
    }
    const std::string target = ResolveTarget(fileName);
    struct stat existing {};
    const bool exists = ::stat(target.c_str(), &existing) == 0;
    if (exists && !S_ISREG(existing.st_mode)) {
        return false; // a directory (or device) in place of the file: leave it alone
    }
    if (exists && ::access(target.c_str(), W_OK) != 0) {
        return false; // a read-only file stays as it is (Windows refuses to write it too)
    }

    // The temporary file: same folder (rename stays on one file system), unique name.
    std::string tempName;
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        tempName = FolderOf(target) + "/.camdrv-tmp-" + std::to_string(::getpid()) + "-" +
                   std::to_string(gTempCounter++);
        fd = ::open(tempName.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666); // umask applies
        if (fd < 0 && errno != EEXIST) {
            return false; // folder missing or not writable
        }
    }
    if (fd < 0) {
        return false;
    }
    bool ok = true;
    if (exists) {
        // Keep the old file's permissions (and owner, where allowed).
        ok = ::fchmod(fd, existing.st_mode & 07777) == 0;
        if (ok && ::fchown(fd, existing.st_uid, existing.st_gid) != 0) {
            // Not permitted for other users' files: the new file keeps our owner.
        }
    }
    ok = ok && WriteAll(fd, contents.data(), contents.size());
    ok = ok && ::fdatasync(fd) == 0;
    ok = (::close(fd) == 0) && ok;
    ok = ok && !gFailBeforeRename.load();
    ok = ok && ::rename(tempName.c_str(), target.c_str()) == 0;
    if (!ok) {
        ::unlink(tempName.c_str());
        return false;
    }
    return true;
}

FileLock::FileLock(const std::string& fileName, unsigned timeoutMs) {
    if (fileName.empty()) {
        return;
    }
    const std::string lockName = ResolveTarget(fileName) + ".lock";
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    unsigned pauseUs = 50;
    for (;;) {
        // O_NONBLOCK: a FIFO put in the lock file's place must not block the open.
        int fd = ::open(lockName.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NONBLOCK, 0666);
        if (fd < 0 && errno == EACCES) {
            fd = ::open(lockName.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK); // locking needs no write access
        }
        if (fd < 0) {
            return; // no lock file can be made here: no write can succeed either
        }
        struct stat held {};
        if (::fstat(fd, &held) != 0 || !S_ISREG(held.st_mode)) {
            ::close(fd);
            return;
        }
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
            // The holder before us removes the lock file before it lets go: a lock on a file that
            // is no longer the one under the name locks nothing, so try again.
            struct stat named {};
            if (::stat(lockName.c_str(), &named) == 0 && named.st_dev == held.st_dev &&
                named.st_ino == held.st_ino) {
                mFd = fd;
                mLocked = true;
                mLockName = lockName;
                return;
            }
            ::close(fd);
            continue;
        }
        const int error = errno;
        ::close(fd);
        if (error != EWOULDBLOCK && error != EINTR) {
            return; // no locks on this file system: go on without
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            mTimedOut = true;
            return;
        }
        ::usleep(pauseUs);
        pauseUs = std::min(pauseUs * 2, 5000u);
    }
}

FileLock::~FileLock() {
    if (mFd >= 0) {
        // Removed while still held, so that no folder keeps a lock file beside the INI file.
        ::unlink(mLockName.c_str());
        ::flock(mFd, LOCK_UN);
        ::close(mFd);
    }
}

void SetReplaceFailsBeforeRenameForTest(bool fail) {
    gFailBeforeRename.store(fail);
}

} // namespace platform::detail
