#pragma once
// The process's file-creation mask for one test (the usual 022 of a desktop session), restored after.
#include <sys/stat.h>
#include <sys/types.h>

namespace velbrin::testing {

class ScopedUmask {
  public:
    explicit ScopedUmask(mode_t mask) : old_(::umask(mask)) {}
    ~ScopedUmask() { ::umask(old_); }
    ScopedUmask(const ScopedUmask&) = delete;
    ScopedUmask& operator=(const ScopedUmask&) = delete;

  private:
    mode_t old_;
};

// The permission bits of a path (not following a link); -1 when it does not exist.
inline int ModeOf(const char* path) {
    struct stat st {};
    return ::lstat(path, &st) == 0 ? static_cast<int>(st.st_mode & 07777) : -1;
}

}  // namespace velbrin::testing
