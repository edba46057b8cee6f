#include "files/FileIO.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <fstream>

namespace vrx {

namespace fs = std::filesystem;

namespace {

std::string Errno_Text(int err) { return std::strerror(err); }

// The longest file name the folder takes, in bytes.
std::size_t Name_Max(const fs::path& folder) {
    errno = 0;
    const long n = ::pathconf(folder.c_str(), _PC_NAME_MAX);
    return n > 0 ? static_cast<std::size_t>(n) : 255;
}

// The first bytes of `name`, at most `width`, not cut inside a UTF-8 character.
std::string Name_Head(const std::string& name, std::size_t width) {
    if (name.size() <= width) return name;
    std::size_t end = width;
    while (end > 0 && (static_cast<unsigned char>(name[end]) & 0xC0) == 0x80) --end;
    return name.substr(0, end);
}

// An unused name beside the target, opened exclusively for writing: "." + the
// target's name + ".tmp-<process>-<n>", the target's name shortened so that the
// whole stays within the folder's name length (a target as long as the limit
// still gets a temporary file). The mode 0666 lets the process umask decide the
// permissions of a new file.
int Create_Temporary(const fs::path& target, fs::path& tmp, int& err) {
    static std::atomic<unsigned> counter{0};
    const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
    const std::size_t nameMax = Name_Max(folder);
    const std::string tag = ".tmp-" + std::to_string(::getpid()) + "-";
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string suffix = tag + std::to_string(counter.fetch_add(1));
        const std::size_t room = nameMax > suffix.size() + 1 ? nameMax - suffix.size() - 1 : 0;
        tmp = folder / ("." + Name_Head(target.filename().string(), room) + suffix);
        const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) return fd;
        if (errno != EEXIST) break;
    }
    err = errno;
    return -1;
}

}  // namespace

bool Write_File_Atomic(const fs::path& target, std::string_view bytes, std::string& error) {
    fs::path tmp;
    int err = 0;
    const int fd = Create_Temporary(target, tmp, err);
    if (fd < 0) {
        error = "Cannot create a file in the folder of " + target.string() + ": " + Errno_Text(err);
        return false;
    }
    bool ok = true;
    std::string what;
    // Keep the permissions of the file being replaced.
    struct stat st {};
    if (::stat(target.c_str(), &st) == 0 && S_ISREG(st.st_mode)) ::fchmod(fd, st.st_mode & 07777);

    const char* p = bytes.data();
    std::size_t left = bytes.size();
    while (ok && left > 0) {
        const ssize_t n = ::write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            ok = false;
            what = "write failed: " + Errno_Text(errno);
        } else {
            p += n;
            left -= static_cast<std::size_t>(n);
        }
    }
    if (ok && ::fsync(fd) != 0) {
        ok = false;
        what = "write failed: " + Errno_Text(errno);
    }
    if (::close(fd) != 0 && ok) {
        ok = false;
        what = "write failed: " + Errno_Text(errno);
    }
    if (ok && ::rename(tmp.c_str(), target.c_str()) != 0) {
        ok = false;
        what = "cannot replace the file: " + Errno_Text(errno);
    }
    if (!ok) {
        ::unlink(tmp.c_str());
        error = target.string() + ": " + what;
        return false;
    }
    // Best effort: make the rename itself durable.
    const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
    const int dfd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
        ::fsync(dfd);
        ::close(dfd);
    }
    return true;
}

bool Read_File_Bytes(const fs::path& path, std::string& bytes, std::size_t maxSize, bool& tooLarge,
                     std::string& error) {
    tooLarge = false;
    bytes.clear();
    std::error_code ec;
    if (fs::is_directory(path, ec)) {
        error = path.string() + " is a folder";
        return false;
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "cannot open " + path.string() + ": " + Errno_Text(errno);
        return false;
    }
    // Read in pieces, stopping one byte past the limit.
    char buf[65536];
    while (bytes.size() <= maxSize) {
        const std::size_t want = std::min(sizeof buf, maxSize + 1 - bytes.size());
        in.read(buf, static_cast<std::streamsize>(want));
        bytes.append(buf, static_cast<std::size_t>(in.gcount()));
        if (in.bad()) {
            error = "cannot read " + path.string();
            bytes.clear();
            return false;
        }
        if (!in) break;  // end of the file
    }
    tooLarge = bytes.size() > maxSize;
    return true;
}

}  // namespace vrx
