// The folder that a run extracts into when the user names one (the archive
// program's --target DIR, zavex extract -d DIR).
//
// An existing folder is used as it is. A missing one is not made under its
// name at once: the first missing folder of the path is made beside its
// place under a temporary name ("NAME.zavex-partial-XXXXXX"), the rest of the
// path inside it, and the run fills that; only once the whole run succeeded
// does finish() give it its name, so that the tree appears whole or not at
// all. Until then an interrupt, and the object's end, remove it; a kill
// leaves it, and the next run for the same folder names it.
#pragma once
#include <string>
#include <vector>

namespace zavex {

// What names the folders of earlier runs that did not finish.
constexpr char kPartialMark[] = ".zavex-partial-";

class TargetFolder {
public:
    TargetFolder() = default;
    ~TargetFolder();
    TargetFolder(const TargetFolder&) = delete;
    TargetFolder& operator=(const TargetFolder&) = delete;

    // Opens the folder `path`, or prepares it as above when it does not
    // exist. False with errno set when that cannot be done; nothing is then
    // left behind.
    bool open(const std::string& path);
    // The folder's descriptor, for names beneath it (the temporary folder's
    // until finish(); the same folder after it).
    int fd() const { return fd_; }
    // Whether the folder is being filled under a temporary name.
    bool staged() const { return !partial_.empty(); }
    // Folders of earlier runs that did not finish, found beside the one
    // made now (as paths to show); filled by open().
    const std::vector<std::string>& leftovers() const { return leftovers_; }
    // Gives a staged folder its name. False with errno set when the rename
    // fails (the name was taken meanwhile: EEXIST or ENOTEMPTY); the
    // temporary folder is then removed with the object.
    bool finish();

private:
    // Earlier runs' folders beside the folder path[cut, end) names.
    void find_leftovers(const std::string& path, size_t cut, size_t end);
    bool stage(const std::string& parent, const std::string& top, std::string rest);

    int fd_ = -1;
    int parent_fd_ = -1;    // where the temporary folder is, while staged
    std::string top_;       // the first missing folder's name in it
    std::string partial_;   // the temporary name; "" when not staged
    std::vector<std::string> leftovers_;
};

}  // namespace zavex
