/*
 * Splits and rebuilds paths as plain text; FullPath alone also needs the current directory.
 * ExtensionDot decides where an extension starts for ChangeExtension, NamePart and ExtensionPart,
 * so the three agree on names such as ".profile".
 */
#include "frame/paths.h"

#include <filesystem>
#include <system_error>

#include "frame/cp866.h"

namespace tolvane::frame {
namespace {

// Offset of the extension's dot in the last component, or npos.
size_t ExtensionDot(std::string_view path) {
    size_t slash = path.find_last_of('/');
    size_t nameStart = slash == std::string_view::npos ? 0 : slash + 1;
    size_t dot = path.find_last_of('.');
    // In "a.d/list" the last dot belongs to the directory, and in "/x/.rc" it starts the name;
    // neither begins an extension.
    if (dot == std::string_view::npos || dot < nameStart || dot == nameStart)
        return std::string_view::npos;
    return dot;
}

}  // namespace

std::string ChangeExtension(std::string_view path, std::string_view extension) {
    size_t dot = ExtensionDot(path);
    // With npos as the count, substr takes the whole path, so a name without an extension gets the
    // new one appended.
    std::string out(path.substr(0, dot));
    if (extension.empty() || extension[0] != '.') out += '.';
    out += extension;
    return out;
}

std::string DirectoryPart(std::string_view path) {
    size_t slash = path.find_last_of('/');
    return slash == std::string_view::npos ? std::string() : std::string(path.substr(0, slash + 1));
}

std::string FileNamePart(std::string_view path) {
    size_t slash = path.find_last_of('/');
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

std::string NamePart(std::string_view path) {
    std::string name = FileNamePart(path);
    size_t dot = ExtensionDot(name);
    return dot == std::string::npos ? name : name.substr(0, dot);
}

std::string ExtensionPart(std::string_view path) {
    size_t dot = ExtensionDot(path);
    return dot == std::string_view::npos ? std::string() : LowerCase(path.substr(dot + 1));
}

std::string FullPath(std::string_view path) {
    std::error_code ec;
    std::filesystem::path p =
        std::filesystem::absolute(std::filesystem::path(std::string(path)), ec);
    // On failure the caller gets the path as given, neither absolute nor normalised.
    if (ec) return std::string(path);
    // This works on the text without following links: "/a/b/../c" becomes "/a/c" even when b is a
    // symbolic link.
    return p.lexically_normal().string();
}

std::string JoinPath(std::string_view dir, std::string_view name) {
    std::string out(dir);
    while (!name.empty() && name[0] == '/') name.remove_prefix(1);
    // An empty directory adds no slash, so the result stays relative: "" and "/a" give "a".
    if (!out.empty() && out.back() != '/') out += '/';
    out += name;
    return out;
}

bool HasLowerCase(std::string_view text) {
    for (char c : text) {
        unsigned char u = static_cast<unsigned char>(c);
        if (UpCase(u) != u) return true;
    }
    return false;
}

std::string ExtensionInCaseOf(std::string_view name, std::string_view extension) {
    // The directory's case does not count, and a name without letters, such as "123", gives upper
    // case.
    return HasLowerCase(FileNamePart(name)) ? LowerCase(extension) : UpperCase(extension);
}

}  // namespace tolvane::frame
