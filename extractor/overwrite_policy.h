// The overwrite policy: what becomes of a member whose name exists at the
// destination, and whether a member whose name is free is made at all. Each
// program reads its option letters into OverwriteOptions and turns them into
// one OverwritePolicy, once; plans, empty folders and links read the policy.
#pragma once

namespace zavex {

// The option settings behind the policy, as the options are read.
struct OverwriteOptions {
    bool never_over_write_existing = false;  // -n
    bool freshen_file = false;               // -f
    bool update_files = false;               // -u
    bool query_first = true;                 // -o clears it
    // Whether a question can be asked at all (not by zavex extract).
    bool question_possible = true;
};

enum class OverwriteRule : unsigned char {
    Ask,        // an existing file: the user decides
    Overwrite,  // an existing file gives way without a question (-o)
    Never,      // an existing file stays (-n)
    Freshen,    // only existing files, and only by a newer member (-f)
    Update,     // an existing file only by a newer member; new names are made (-u)
};

struct OverwritePolicy {
    OverwriteRule rule = OverwriteRule::Ask;
    // What an existing file meets once the rule lets a member at it (under
    // Freshen and Update only a member newer than the file gets there):
    // Never, Overwrite or Ask. The same as `rule` for those three.
    OverwriteRule existing = OverwriteRule::Ask;
    // Without a question to ask, a file that would be asked about is kept
    // and reported.
    bool can_ask = true;
};

// The one derivation: -f decides the rule first (it adds nothing new, even
// with -n), then -n, then -u, then -o; what an existing file meets, -n
// before -o.
OverwritePolicy overwrite_policy(const OverwriteOptions& options);

// Whether a member whose name is free is made: not under Freshen, which
// only replaces files that are there (no new file, link or empty folder).
inline bool makes_new_names(const OverwritePolicy& policy) { return policy.rule != OverwriteRule::Freshen; }

// Whether the rule itself keeps existing files or passes over free names
// (Never, Freshen, Update), so that what a run writes depends on what is at
// the destination beyond a question.
inline bool rule_depends_on_destination(const OverwritePolicy& policy) {
    return policy.rule == OverwriteRule::Never || policy.rule == OverwriteRule::Freshen ||
           policy.rule == OverwriteRule::Update;
}

}  // namespace zavex
