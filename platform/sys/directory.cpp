/*
 * Describes files in DOS terms, with attribute bits and packed times, and wraps the POSIX calls
 * for directories, disk space and program lookup. ListDirectory and StatEntry both fill their
 * entries through FromStat, so attributes, size and time are worked out the same way. FindProgram
 * hands $PATH to SearchPath, which tests each candidate with IsExecutableFile. Failures come back
 * as false, -1 or an empty value, with errno passed on where there is an `error` parameter.
 */
#include "platform/sys/directory.h"

#include <dirent.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>

#include "platform/sys/dos_time.h"

namespace tolvane::platform {
namespace {

DirEntry FromStat(const std::string& name, const struct stat& st, const std::string& fullPath) {
    DirEntry e;
    e.name = name;
    if (S_ISDIR(st.st_mode))
        e.attributes |= kAttrDirectory;
    else
        e.attributes |= kAttrArchive;
    if (!name.empty() && name[0] == '.') e.attributes |= kAttrHidden;
    // access() lets the system decide, so a read-only mount counts as well as the mode bits. A
    // link whose target is gone fails here too and gets the read-only bit.
    if (access(fullPath.c_str(), W_OK) != 0) e.attributes |= kAttrReadOnly;
    e.size = S_ISDIR(st.st_mode) ? 0 : static_cast<uint64_t>(st.st_size);
    e.dosTime = DosTimeFromUnix(st.st_mtime);
    return e;
}

}  // namespace

bool ListDirectory(const std::filesystem::path& dir, uint8_t attributeMask,
                   std::vector<DirEntry>& entries, int* error) {
    entries.clear();
    DIR* d = opendir(dir.empty() ? "." : dir.c_str());
    if (!d) {
        if (error) *error = errno;
        return false;
    }
    while (dirent* de = readdir(d)) {
        std::string name = de->d_name;
        if (name == "." || name == "..") continue;
        std::string full = (dir.empty() ? std::filesystem::path(".") : dir) / name;
        struct stat st {};
        // stat follows links, so a link to a directory is listed as a directory. lstat keeps a
        // dangling link in the list; only when both fail is the entry skipped.
        if (stat(full.c_str(), &st) != 0 && lstat(full.c_str(), &st) != 0) continue;
        DirEntry e = FromStat(name, st, full);
        // The mask holds back only directories and hidden names: with a mask of 0, plain files
        // still pass, read-only ones included.
        if ((e.attributes & kAttrDirectory) && !(attributeMask & kAttrDirectory)) continue;
        if ((e.attributes & kAttrHidden) && !(attributeMask & kAttrHidden)) continue;
        entries.push_back(std::move(e));
    }
    closedir(d);
    // readdir gives no useful order. This is byte order, so "Z" comes before "a".
    std::sort(entries.begin(), entries.end(),
              [](const DirEntry& a, const DirEntry& b) { return a.name < b.name; });
    if (error) *error = 0;
    return true;
}

bool StatEntry(const std::filesystem::path& path, DirEntry& entry) {
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) return false;
    entry = FromStat(path.filename().string(), st, path.string());
    return true;
}

bool MakeDirectory(const std::filesystem::path& dir, int* error) {
    if (::mkdir(dir.c_str(), 0777) == 0) return true;
    if (error) *error = errno;
    return false;
}

bool IsSymbolicLink(const std::filesystem::path& path) {
    struct stat st {};
    return !path.empty() && ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

double DiskSize(const std::filesystem::path& path) {
    struct statvfs s {};
    if (statvfs(path.empty() ? "." : path.c_str(), &s) != 0) return -1;
    return static_cast<double>(s.f_blocks) * static_cast<double>(s.f_frsize);
}

double DiskFree(const std::filesystem::path& path) {
    struct statvfs s {};
    if (statvfs(path.empty() ? "." : path.c_str(), &s) != 0) return -1;
    // f_bavail leaves out the blocks reserved for root, so the result can be 0 before the disk is
    // entirely full.
    return static_cast<double>(s.f_bavail) * static_cast<double>(s.f_frsize);
}

std::string CurrentDirectory() {
    std::error_code ec;
    auto p = std::filesystem::current_path(ec);
    return ec ? std::string() : p.string();
}

bool ChangeDirectory(const std::string& path) {
    std::string p = path;
    while (p.size() > 1 && p.back() == '/') p.pop_back();
    if (p.empty()) return false;
    return chdir(p.c_str()) == 0;
}

bool IsExecutableFile(const std::string& path) {
    struct stat st {};
    return !path.empty() && stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
           access(path.c_str(), X_OK) == 0;
}

std::string OwnExecutablePath() {
    char buf[PATH_MAX];
    // readlink adds no terminating NUL; the string is built from the returned length.
    const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
}

std::string SearchPath(const std::string& name, const std::string& pathList) {
    const auto executable = IsExecutableFile;
    if (name.empty()) return {};
    if (name.find('/') != std::string::npos) return executable(name) ? name : std::string();
    size_t start = 0;
    for (;;) {
        size_t colon = pathList.find(':', start);
        std::string dir =
            pathList.substr(start, colon == std::string::npos ? std::string::npos : colon - start);
        // For "/bin::/opt" the candidates are /bin/name, ./name and /opt/name, and an empty list
        // still tries ./name once.
        std::string candidate = (dir.empty() ? std::string(".") : dir) + "/" + name;
        if (executable(candidate)) return candidate;
        if (colon == std::string::npos) break;
        start = colon + 1;
    }
    return {};
}

std::string FindProgram(const std::string& name) {
    const char* path = std::getenv("PATH");
    return SearchPath(name, path ? path : "/usr/local/bin:/usr/bin:/bin");
}

}  // namespace tolvane::platform
