/*
 * Builds the directory tree from stored member names, one Add per header. Components splits a name
 * and decides whether it ends in a file; Add follows or creates the directories and appends the
 * file. The counters cover the whole tree and enforce its bounds, so Clear resets them together
 * with the nodes.
 */
#include "archives/archive_tree.h"

#include <algorithm>

namespace tolvane::archives {

ArchiveTree::ArchiveTree() {
    root_.directory = true;
}

void ArchiveTree::Clear() {
    root_ = ArchiveNode{};
    root_.directory = true;
    nodes_ = nameBytes_ = files_ = 0;
}

// For "a//b/" the parts are a and b, and the empty last part leaves endsAsDirectory true. When it
// is false there is at least one part, which callers rely on. The parts are views into storedPath
// and must not outlive it.
std::vector<std::string_view> ArchiveTree::Components(std::string_view storedPath,
                                                      std::string_view separators,
                                                      bool& endsAsDirectory) {
    std::vector<std::string_view> parts;
    endsAsDirectory = true;
    size_t start = 0;
    while (start <= storedPath.size()) {
        size_t end = storedPath.find_first_of(separators, start);
        if (end == std::string_view::npos) end = storedPath.size();
        std::string_view part = storedPath.substr(start, end - start);
        const bool last = end == storedPath.size();
        if (!part.empty() && part != ".") {
            parts.push_back(part);
            if (last) endsAsDirectory = false;
        }
        start = end + 1;
    }
    if (!endsAsDirectory && parts.back() == "..") endsAsDirectory = true, parts.pop_back();
    return parts;
}

bool ArchiveTree::Add(const MemberInfo& member, std::string_view separators) {
    bool endsAsDirectory = false;
    std::vector<std::string_view> parts =
        Components(member.storedPath, separators, endsAsDirectory);
    const size_t dirs = endsAsDirectory ? parts.size() : parts.size() - 1;
    // An upper estimate, since directories that already exist are counted again. Testing it before
    // any change leaves the tree untouched on refusal.
    size_t cost = member.storedPath.size();
    for (auto p : parts) cost += p.size();
    if (nodes_ + parts.size() > kMaxNodes || nameBytes_ + cost > kMaxNameBytes) return false;
    ArchiveNode* list = &root_;
    for (size_t i = 0; i < dirs; ++i) {
        std::string name(parts[i]);
        if (!list->directoryIndex)
            list->directoryIndex = std::make_unique<std::unordered_map<std::string, size_t>>();
        auto found = list->directoryIndex->find(name);
        if (found != list->directoryIndex->end()) {
            list = &list->children[found->second];
            continue;
        }
        ArchiveNode dir;
        dir.directory = true;
        dir.name = name;
        nameBytes_ += name.size();
        ++nodes_;
        // The index stores positions, not pointers, because push_back may move the children. The
        // size is taken before the push, so it is the new directory's position.
        list->directoryIndex->emplace(std::move(name), list->children.size());
        list->children.push_back(std::move(dir));
        list = &list->children.back();
    }
    if (endsAsDirectory) return true;
    ArchiveNode file;
    file.name = std::string(parts.back());
    file.storedPath = std::string(member.storedPath);
    file.dosTime = member.dosTime;
    file.unpackedSize = member.unpackedSize;
    // A member of 100 bytes that takes 112 packed is kept as 100, so its saving shows as 0.
    file.packedSize = std::min(member.packedSize, member.unpackedSize);
    nameBytes_ += file.name.size() + file.storedPath.size();
    ++nodes_;
    ++files_;
    list->children.push_back(std::move(file));
    return true;
}

}  // namespace tolvane::archives
