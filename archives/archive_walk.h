// What every archive reader shares while it walks one archive's headers (internal to the
// readers).
#pragma once

#include <cstdint>
#include <string_view>

#include "archives/archive_reader.h"

namespace tolvane::archives::detail {

class Walk {
  public:
    Walk(ArchiveSource& source, const ReadOptions& options, ReadOutcome& outcome, bool checkOnly)
        : source_(source), options_(options), outcome_(outcome), checkOnly_(checkOnly) {}

    uint64_t Size() const { return source_.Size(); }
    ArchiveSource& Source() const { return source_; }
    // Forgets the members added so far (a reader that starts its listing afresh).
    void ClearTree() { outcome_.tree.Clear(); }
    bool CheckOnly() const { return checkOnly_; }
    // Up to `size` bytes at `offset`: the count read, -1 on a failure.
    int64_t Read(uint64_t offset, void* out, size_t size) const;
    // Exactly `size` bytes at `offset`.
    bool ReadExact(uint64_t offset, void* out, size_t size) const {
        return Read(offset, out, size) == static_cast<int64_t>(size);
    }
    // Adds a member: kArchiveOk to go on, kArchiveFound when it is the searched one,
    // kArchiveNoMemory when the tree is full.
    int Add(const MemberInfo& member, std::string_view separators);
    // Called before every header with the walk's position; false when the user stopped it.
    bool Step(uint64_t position);
    // The DOS date/time of seconds since 1970.
    uint32_t DosTimeOf(int64_t seconds) const;

  private:
    ArchiveSource& source_;
    const ReadOptions& options_;
    ReadOutcome& outcome_;
    bool checkOnly_;
    uint64_t headers_ = 0;
};

int ReadZip(Walk& walk);
int ReadArj(Walk& walk);
int ReadRar(Walk& walk);
int ReadLzh(Walk& walk);
int ReadHa(Walk& walk);

}  // namespace tolvane::archives::detail
