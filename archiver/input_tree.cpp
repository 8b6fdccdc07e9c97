#include "input_tree.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <set>

#include "archive_format.h"
#include "extraction.h"

namespace zavex {
namespace {

constexpr size_t kMaxStoredName = 255;
constexpr size_t kMaxDestination = 256;

// Whether a link stored at `directory` ("a\b\" form) with this target points
// outside the packed tree, whose top lies `top_depth` folders down: an
// absolute target, or ".." beyond that top.
const char* target_outside_tree(const std::string& directory, long top_depth, const std::string& target) {
    if (!target.empty() && target[0] == '/') return "an absolute path";
    // The depth starts as the number of folders between the tree's top and the link. For "a\b\"
    // with top_depth 1 it is 1: "../c" drops to 0 and stays inside, while "../../c" reaches -1.
    long depth = long(std::count(directory.begin(), directory.end(), '\\')) - top_depth;
    size_t start = 0;
    while (start <= target.size()) {
        size_t end = target.find('/', start);
        if (end == std::string::npos) end = target.size();
        const std::string part = target.substr(start, end - start);
        if (part == "..") {
            // Tested at each step, so a target that leaves the tree and comes back in still counts
            // as outside.
            if (--depth < 0) return "a place outside the packed tree";
        } else if (!part.empty() && part != ".") {
            ++depth;
        }
        start = end + 1;
    }
    return nullptr;
}

struct Walker {
    const CollectOptions& options;
    CollectResult& result;
    // Holds stored files by directory and name, and empty folders by directory. A folder's key
    // ends in "\", so it cannot equal a file's.
    std::set<std::string> seen;
    std::vector<struct stat> open_folders;  // the folders being walked, outermost first
    long top_depth = 0;  // stored folders above the argument being walked

    std::string source_of(const std::string& relative) const {
        // An absolute path ignores base_dir. The base affects where a file is read, not the name
        // it is stored under.
        if (options.base_dir.empty() || (!relative.empty() && relative[0] == '/')) return relative;
        return options.base_dir + "/" + relative;
    }

    void warn(const std::string& text) { result.warnings.push_back(text); }
    void error(const std::string& text) {
        result.warnings.push_back(text);
        result.had_errors = true;
    }
    // Left out: the archive is still written, but the run does not end as a
    // success.
    void leave_out(const std::string& text) {
        result.warnings.push_back(text + ", left out");
        ++result.left_out;
    }
    // Reads errno, so it has to follow the failing call directly.
    void unreadable(const std::string& source) { leave_out(source + ": " + std::strerror(errno)); }

    // `source`: path to read; `stored`: its stored name with "/" separators;
    // `named`: given on the command line, where a missing path is an error.
    void visit(const std::string& source, const std::string& stored, bool named) {
        struct stat st;
        if (lstat(source.c_str(), &st) != 0) {
            if (named) return error(source + ": " + std::strerror(errno));
            return unreadable(source);
        }
        // For a folder "a/b" this is 2, as its contents are stored in "a\b\"; for a file "a/b" it
        // is 1. The whole walk below the argument keeps the value.
        if (named)
            top_depth = stored.empty() ? 0 : long(std::count(stored.begin(), stored.end(), '/')) + S_ISDIR(st.st_mode);
        if (S_ISLNK(st.st_mode)) {
            // When links are followed, stat replaces st with the target's data, so the type tests
            // below judge the target.
            if (!options.follow_symlinks) return add_link(source, stored, st);
            if (stat(source.c_str(), &st) != 0)
                return warn(source + ": symbolic link cannot be followed: " + std::strerror(errno) + ", left out");
        }
        if (S_ISDIR(st.st_mode)) return visit_directory(source, stored, st);
        if (!S_ISREG(st.st_mode)) return warn(source + ": special file left out");
        if (stored.empty()) return error(source + ": nothing left of the name to store");
        InputFile f;
        if (!stored_as(source, stored, &f)) return;
        // Checked during the walk so that an unreadable file is left out here; once packing has
        // begun, a failed open ends the whole run.
        if (access(source.c_str(), R_OK) != 0) return unreadable(source);
        add(f, st, attrib_for_mode(st.st_mode));
    }

    void visit_directory(const std::string& source, const std::string& stored, const struct stat& st) {
        // A followed link may lead back into a folder being walked.
        for (const struct stat& a : open_folders)
            if (a.st_dev == st.st_dev && a.st_ino == st.st_ino)
                return warn(source + ": leads back into a folder it lies in, left out");
        DIR* dir = opendir(source.c_str());
        if (!dir) return unreadable(source);
        std::vector<std::string> names;
        while (dirent* entry = readdir(dir)) {
            const std::string name = entry->d_name;
            if (name != "." && name != "..") names.push_back(name);
        }
        closedir(dir);
        add_folder_stamp(stored, st);
        if (names.empty()) return add_empty_folder(source, stored);
        std::sort(names.begin(), names.end());
        open_folders.push_back(st);
        for (const std::string& name : names)
            visit(source + "/" + name, stored.empty() ? name : stored + "/" + name, false);
        open_folders.pop_back();
    }

    // Splits `stored` into the stored directory path and name; false after
    // leaving it out when the format cannot hold it or extraction would
    // change it.
    bool stored_as(const std::string& source, const std::string& stored, InputFile* f) {
        // "a/b/c.txt" gives directory "a\b\" and name "c.txt". A trailing "/", as add_empty_folder
        // passes, leaves the name empty.
        const size_t slash = stored.rfind('/');
        f->source = source;
        f->name = slash == std::string::npos ? stored : stored.substr(slash + 1);
        f->directory = slash == std::string::npos ? "" : stored.substr(0, slash + 1);
        std::replace(f->directory.begin(), f->directory.end(), '/', '\\');
        if (f->name.size() > kMaxStoredName) return leave_out(source + ": name longer than 255 bytes"), false;
        if (f->directory.size() + f->name.size() > kMaxDestination)
            return leave_out(source + ": stored name longer than 256 characters"), false;
        // Looks at stored, not at directory, where the separators have already become "\". A "\"
        // inside a name would be taken for a separator.
        if (stored.find('\\') != std::string::npos) return leave_out(source + ": name with \"\\\" cannot be stored"), false;
        bool changed = false;
        // Just the changed flag matters here; the stripped name is not used.
        strip_root_prefix(f->directory + f->name, &changed);
        if (changed) return leave_out(source + ": name starts with a drive, which extraction would drop"), false;
        return true;
    }

    void add(InputFile& f, const struct stat& st, uint8_t attrib) {
        if (!seen.insert(f.directory + f.name).second) return warn(f.source + ": named twice, stored once");
        f.size = f.is_link ? f.link_target.size() : uint64_t(st.st_size);
        f.mtime = int64_t(st.st_mtime);
        f.attrib = attrib;
        f.stamp = stamp_of(st);
        result.files.push_back(f);
    }

    void add_link(const std::string& source, const std::string& stored, const struct stat& st) {
        if (stored.empty()) return error(source + ": nothing left of the name to store");
        InputFile f;
        if (!stored_as(source, stored, &f)) return;
        // readlink cuts a long target without an error. The extra byte shows it: a result above
        // kMaxLinkTarget means the target was too long.
        char target[format::kMaxLinkTarget + 1];
        const ssize_t n = readlink(source.c_str(), target, sizeof target);
        if (n < 0) return unreadable(source);
        if (size_t(n) > format::kMaxLinkTarget) return leave_out(source + ": link target too long");
        f.is_link = true;
        // readlink adds no terminating NUL, so the length is passed along.
        f.link_target.assign(target, size_t(n));
        if (const char* where = target_outside_tree(f.directory, top_depth, f.link_target))
            warn(source + ": link to " + where + " (" + f.link_target + "), stored as it is");
        add(f, st, format::kAttribLink | format::kAttribArchive);
    }

    // A folder's mode and time, under its stored path; one that cannot be a
    // stored path (its members say why) has none.
    void add_folder_stamp(const std::string& stored, const struct stat& st) {
        if (stored.empty() || stored.find('\\') != std::string::npos || stored.size() + 1 > kMaxDestination) return;
        std::string directory = stored + "\\";
        std::replace(directory.begin(), directory.end(), '/', '\\');
        bool changed = false;
        strip_root_prefix(directory, &changed);
        if (!changed) result.folders.push_back({directory, stamp_of(st)});
    }

    void add_empty_folder(const std::string& source, const std::string& stored) {
        if (stored.empty()) return warn(source + ": empty folder, nothing to store");
        InputFile f;
        if (!stored_as(source, stored + "/", &f)) return;
        if (seen.insert(f.directory).second) result.empty_folders.push_back(f.directory);
    }
};

// The stored form of a command-line argument: relative, without "." or ".."
// components, "/" separated. `changed` tells whether anything was dropped.
std::string stored_form(const std::string& argument, bool* changed) {
    std::vector<std::string> parts;
    size_t start = 0;
    *changed = !argument.empty() && argument[0] == '/';
    while (start <= argument.size()) {
        size_t end = argument.find('/', start);
        if (end == std::string::npos) end = argument.size();
        const std::string part = argument.substr(start, end - start);
        if (part == "..") {
            *changed = true;
            // ".." removes the component before it, or nothing at the top: "/usr/../lib/./x"
            // becomes "lib/x" and "../a" becomes "a". This works on the text alone; the file is
            // still read through the original argument.
            if (!parts.empty()) parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        start = end + 1;
    }
    std::string out;
    for (const std::string& p : parts) out += (out.empty() ? "" : "/") + p;
    return out;
}

}  // namespace

format::FileStamp stamp_of(const struct stat& st) {
    format::FileStamp stamp;
    stamp.mode = uint16_t(st.st_mode & format::kMetadataModeBits);
    stamp.seconds = int64_t(st.st_mtim.tv_sec);
    stamp.nanoseconds = uint32_t(st.st_mtim.tv_nsec);
    return stamp;
}

// Read-only means that nobody may write, private that others have no access at all. Mode 0700
// gives archive, executable and private; 0555 gives read-only and executable.
uint8_t attrib_for_mode(mode_t mode) {
    using namespace format;
    uint8_t attrib = (mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0 ? kAttribReadOnly : kAttribArchive;
    if (mode & (S_IXUSR | S_IXGRP | S_IXOTH)) attrib |= kAttribExecutable;
    if ((mode & S_IRWXO) == 0) attrib |= kAttribPrivate;
    return attrib;
}

CollectResult collect_inputs(const std::vector<std::string>& arguments, const CollectOptions& options) {
    CollectResult result;
    Walker walker{options, result, {}, {}};
    for (const std::string& argument : arguments) {
        bool changed = false;
        const std::string stored = stored_form(argument, &changed);
        if (changed) walker.warn(argument + ": stored as \"" + stored + "\" (leading \"/\" and \"..\" removed)");
        // Reads from the argument as given but stores under the cleaned name; true makes a path
        // that does not exist an error.
        walker.visit(walker.source_of(argument), stored, true);
    }
    return result;
}

}  // namespace zavex
