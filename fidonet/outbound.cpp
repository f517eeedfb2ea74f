#include "fidonet/outbound.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "frame/cp866.h"

namespace tolvane::fidonet {
namespace {

std::string Hex4(int16_t value) {
    static const char kDigits[] = "0123456789abcdef";
    const auto v = static_cast<uint16_t>(value);
    std::string out(4, '0');
    for (int i = 3, shift = 0; i >= 0; --i, shift += 4)
        out[static_cast<size_t>(i)] = kDigits[(v >> shift) & 0xF];
    return out;
}

std::string NodeBase(const frame::FidoAddress& a) {
    return Hex4(a.net) + Hex4(a.node);
}

std::filesystem::path FindComponent(const std::filesystem::path& dir, std::string_view name) {
    std::error_code ec;
    if (std::filesystem::exists(dir / std::string(name), ec)) return dir / std::string(name);
    const std::string wanted = frame::UpperCase(name);
    std::filesystem::directory_iterator it(dir, ec), end;
    for (; !ec && it != end; it.increment(ec)) {
        if (frame::UpperCase(it->path().filename().string()) == wanted) return it->path();
    }
    return {};
}

bool WriteAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        bytes.remove_prefix(static_cast<size_t>(n));
    }
    return true;
}

}  // namespace

std::string OutboundBaseName(const frame::FidoAddress& a) {
    if (a.point == 0) return NodeBase(a);
    return NodeBase(a) + ".pnt/0000" + Hex4(a.point);
}

std::string RequestListName(const frame::FidoAddress& a) {
    return OutboundBaseName(a) + ".req";
}
std::string BusyFlagName(const frame::FidoAddress& a) {
    return OutboundBaseName(a) + ".bsy";
}
std::string FlowFileName(const frame::FidoAddress& a, std::string_view extension) {
    return OutboundBaseName(a) + "." + frame::LowerCase(extension);
}
std::string PointDirectoryName(const frame::FidoAddress& a) {
    return a.point == 0 ? std::string() : NodeBase(a) + ".pnt";
}

bool ParseHex4(std::string_view text, uint16_t& value) {
    if (text.size() != 4) return false;
    unsigned v = 0;
    for (char c : text) {
        unsigned d;
        if (c >= '0' && c <= '9')
            d = static_cast<unsigned>(c - '0');
        else if (c >= 'a' && c <= 'f')
            d = static_cast<unsigned>(c - 'a' + 10);
        else if (c >= 'A' && c <= 'F')
            d = static_cast<unsigned>(c - 'A' + 10);
        else
            return false;
        v = v * 16 + d;
    }
    value = static_cast<uint16_t>(v);
    return true;
}

std::filesystem::path ResolveNoCase(const std::filesystem::path& dir, std::string_view relative) {
    std::filesystem::path current = dir;
    while (!relative.empty()) {
        const size_t slash = relative.find('/');
        const std::string_view part = relative.substr(0, slash);
        const std::filesystem::path found = FindComponent(current, part);
        if (found.empty()) return current / std::string(relative);
        current = found;
        relative =
            slash == std::string_view::npos ? std::string_view() : relative.substr(slash + 1);
    }
    return current;
}

bool ExistsNoCase(const std::filesystem::path& dir, std::string_view relative) {
    std::error_code ec;
    return std::filesystem::exists(ResolveNoCase(dir, relative), ec);
}

bool CreateBusyFlag(const std::filesystem::path& path) {
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    close(fd);
    return true;
}

bool ReplaceFileAtomically(const std::filesystem::path& target, const std::filesystem::path& temp,
                           std::string_view bytes) {
    const int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    struct stat old {};
    if (stat(target.c_str(), &old) == 0) fchmod(fd, old.st_mode & 07777);  // keep the mode
    bool ok = WriteAll(fd, bytes) && fsync(fd) == 0;
    ok = close(fd) == 0 && ok;
    if (ok && std::rename(temp.c_str(), target.c_str()) == 0) return true;
    unlink(temp.c_str());
    return false;
}

}  // namespace tolvane::fidonet
