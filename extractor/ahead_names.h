// What the threads working ahead of the main thread have put on the disk
// before a member's turn: the folders its name needed, and the new file
// under its name. The main thread passes the members in archive order, and
// each passed member keeps its file and folders; whatever is still ahead of
// it when the run stops short (a failure, the disk full, an interrupt) is
// removed again, so that the disk is as one thread would have left it at
// that member. Before the main thread writes a member itself, what later
// members made in its way (its name taken, a folder where its file goes, a
// file where its folder goes) is removed too, and kept out of its way until
// it is done. Only what this record made is removed, and only while it is
// still what was made (the same inode; a folder only when empty).
#pragma once
#include <sys/types.h>

#include <atomic>
#include <cstddef>
#include <memory>
#include <string>

#include "claim_policy.h"
#include "worker_thread.h"

namespace zavex {

class OutputFile;

class AheadNames {
public:
    // Beneath the folder `destination_dir` (or AT_FDCWD); at most `files`
    // files named ahead at once.
    AheadNames(int destination_dir, size_t files);
    ~AheadNames();  // undoes what is still ahead
    AheadNames(const AheadNames&) = delete;
    AheadNames& operator=(const AheadNames&) = delete;

    // A worker's: the folder `dir` (relative, "/"
    // between components, "" for the destination) opened beneath the
    // destination without following a link, each missing folder made on the
    // way. A hold on it (-1, errno set, when it cannot be had or may not be
    // made now), whose descriptor is folder_fd(hold) until release_folder().
    // `main_thread`: as for name_file().
    int hold_folder(const std::string& dir, bool main_thread = false);
    int folder_fd(int hold) const;
    void release_folder(int hold);

    // A worker's: the complete unnamed `file`, in the folder of `hold`, is
    // committed under `leaf` for member `index`, unless its name may not be
    // taken now or is taken. The file slot that records it (-1: not named;
    // the file stays open and unnamed). `main_thread`: the main thread does
    // a worker's work while it waits, shielded from its own interrupt.
    int name_file(size_t index, int hold, const std::string& leaf, OutputFile& file, bool main_thread);

    // The main thread's, in member `index`'s turn: its file named ahead in
    // `slot` stays, and so do its folders. False when it was undone
    // meanwhile (the member is then written as usual).
    bool pass(size_t index, int slot);
    // A file named ahead for member `index` in `slot` that is not wanted
    // after all: removed.
    void drop(size_t index, int slot);

    // The main thread's, before it writes member `index` itself at `native`:
    // undoes what later members made in its way and keeps them out of it
    // until way_done(); the folders it goes through stay. Whether anything
    // was undone (the member's plan is then made again).
    bool clear_way(size_t index, const std::string& native);
    void way_done();

    // Removes everything still ahead and names nothing more; whether a file
    // was named ahead.
    bool undo_all();

    struct File;  // a file named ahead, as its slot records it

private:
    struct Folder;
    int find_folder(const std::string& dir) const;
    int take_folder_slot();
    void free_folder(int slot);
    int open_child(int parent, const std::string& dir, const std::string& name);
    void drop_user(int slot);
    void keep_folders_of(int slot);
    bool undo_in_the_way(size_t index, const std::string& native, Lock& lock);
    bool beneath(int slot, int folder) const;
    void forget_file(int slot);
    size_t path_hash(const std::string& dir, const std::string& leaf) const;
    int find_file(const std::string& dir, const std::string& leaf) const;
    void add_path(int slot);
    void remove_path(int slot);
    void undo_everything();
    static void undo_for_interrupt();

    Mutex mutex_;
    std::unique_ptr<Folder[]> folders_;
    std::unique_ptr<File[]> files_;
    const size_t folder_count_;
    const size_t file_count_;
    std::unique_ptr<int[]> free_files_;  // the free file slots, the next on top
    std::unique_ptr<int[]> by_path_;     // file slots by path (-1: none)
    size_t path_mask_ = 0;               // by_path_ has one entry more than this
    size_t files_named_ = 0;             // slots not free (the others are on free_files_)
    bool made_any_ = false;    // a folder was made ahead
    bool stopped_ = false;
    std::string reserved_;     // the main thread's member's name, kept clear
};

}  // namespace zavex
