#include "create_path.h"

#include <fcntl.h>
#include <sys/stat.h>

#include "fs_names.h"

namespace zavex {

namespace {

// Names are relative to this folder.
struct Folder {
    int fd;
    // Any object of that name counts, whatever its kind.
    bool has(const std::string& stored) const {
        struct stat fbuf;
        return fstatat(fd, to_native_path(stored).c_str(), &fbuf, 0) == 0;
    }
    bool make(const std::string& stored) const { return mkdirat(fd, to_native_path(stored).c_str(), 0777) == 0; }
};

// The path seen up to the cut point `cut`, which is the position of a
// backslash or the path's full length.
std::string prefix(const std::string& work, size_t cut) { return work.substr(0, cut); }

// The position of the next backslash at or after `from`, or npos.
size_t find_separator(const std::string& work, size_t from) {
    return from < work.size() ? work.find('\\', from) : std::string::npos;
}

// The next cut point: the next backslash at or after `from`, else `plen`.
size_t next_cut(const std::string& work, size_t from, size_t plen) {
    const size_t at = find_separator(work, from);
    return at == std::string::npos ? plen : at;
}

// The cut point of the first missing prefix. A leading backslash is never a
// cut point on its own: the root is neither tested nor created. When no
// backslash is left after an existing prefix, the whole path is taken as the
// missing one without a further test.
size_t first_missing_cut(const Folder& folder, const std::string& work, size_t plen) {
    const size_t start = (!work.empty() && work[0] == '\\') ? 1 : 0;
    size_t cut = next_cut(work, start, plen);
    while (folder.has(prefix(work, cut))) {
        const size_t at = find_separator(work, cut + 1);
        if (at == std::string::npos) return plen;
        cut = at;
    }
    return cut;
}

}  // namespace

uint32_t check_creat_path(int dir_fd, const std::string& path) {
    const Folder folder{dir_fd};
    const size_t plen = path.size();
    std::string work = path;
    if (plen > 0 && work[plen - 1] == '\\') work.pop_back();  // plen stays
    if (folder.has(work)) return 1;

    size_t cut = first_missing_cut(folder, work, plen);
    for (;;) {
        if (!folder.make(prefix(work, cut))) return 0;
        if (cut + 1 >= plen) return 1;
        cut = next_cut(work, cut + 1, plen);
    }
}

}  // namespace zavex
