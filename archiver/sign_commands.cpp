/*
 * Runs key generation and signature verification for zavex, builds the signer used when creating
 * archives, and reports an archive's signature state. Both readers of a signature go the same way:
 * open_signed_archive finds where the first member starts, signature_block_of looks for the block
 * ending there, and only verify_archive goes on to hash the file and check it against a public
 * key. Files that are produced, both keys and detached signatures, all pass through
 * write_key_file, so they appear under their final name only when complete. Lower layers throw;
 * keygen and verify_archive turn the failures they catch into a message and exit code 1, while the
 * signer functions let them reach the caller.
 */
#include "sign_commands.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "extraction.h"
#include "create_error.h"
#include "password_prompt.h"
#include "printable.h"
#include "read_commands.h"
#include "signature_block.h"
#include "unique_file.h"

namespace zavex {
namespace {

// In bytes, not characters. The error text in make_archive_signer spells the number out, so change
// both together.
constexpr size_t kLongestComment = 1000;

// An archive opened for reading its signature: the first member's position
// is where the signature block ends.
struct OpenArchive {
    UniqueFile file;
    // Borrowed from `file`, which closes it; valid only while this struct lives.
    int fd = -1;
    uint64_t size = 0;
    uint64_t first_member = 0;  // 0 when the archive has no members
};

// False, after reporting unless `quiet`, when the file cannot be read as an
// archive.
bool open_signed_archive(const std::string& path, OpenArchive& out, bool quiet = false) {
    out.file.reset(open_archive_file(path));
    struct stat st;
    // Either failing call leaves its reason in errno, which the message below prints.
    if (!out.file || fstat(fileno(out.file.get()), &st) != 0) {
        if (!quiet) std::fprintf(stderr, "zavex: %s: %s\n", printable_name(path).c_str(), std::strerror(errno));
        return false;
    }
    out.fd = fileno(out.file.get());
    out.size = uint64_t(st.st_size);
    try {
        const Archive archive = read_archive(out.file.get(), false);
        // The member's offset is counted back from the end of the file, as an unsigned 32-bit
        // distance: with a size of 5000 and an offset of 1200 the first member starts at byte
        // 3800. Data put in front of the archive therefore does not disturb it.
        if (!archive.files.empty()) out.first_member = out.size - uint32_t(archive.files[0].file_offset);
    } catch (const Failure& failure) {
        if (!quiet) std::fprintf(stderr, "zavex: %s: %s\n", printable_name(path).c_str(), zavex_reason(failure).c_str());
        return false;
    }
    return true;
}

// The signature block with its text parsed; a text that does not parse
// makes the block a damaged one.
FoundBlock signature_block_of(const OpenArchive& a, SignatureText* signature) {
    // `signature` may be used only when the returned state is Present; otherwise it can be unset
    // or half parsed.
    FoundBlock block = find_signature_block(a.fd, a.first_member);
    std::string why;
    if (block.state == BlockState::Present && !parse_signature(block.text, signature, &why)) {
        block.state = BlockState::Damaged;
        block.problem = "its signature text is not sound (" + why + ")";
    }
    return block;
}

void report_damaged_block(const std::string& archive, const FoundBlock& block) {
    std::fprintf(stderr, "zavex: %s: signature block damaged: %s\n", printable_name(archive).c_str(), block.problem.c_str());
}

// Writes `size` bytes as a new file at `path` (mode less the umask): under a
// temporary name, synced, then linked into place; an existing file is
// replaced only when `replace`.
void write_key_file(const std::string& path, const void* data, size_t size, mode_t mode, bool replace) {
    // The temporary file lies in the target's own directory, because neither rename nor link works
    // across file systems.
    std::string temp = path + ".zavex-XXXXXX";
    // mkstemp creates the file with mode 0600, so a secret key is not readable by others while it
    // is being written.
    const int fd = mkstemp(temp.data());
    if (fd < 0) throw CreateError(path + ": cannot create: " + std::strerror(errno));
    // The umask can be read only by setting it, hence the second call that puts it back.
    const mode_t mask = umask(0);
    umask(mask);
    const char* p = static_cast<const char*>(data);
    int error = 0;
    // write may take fewer bytes than asked, so the loop advances by what was taken; an
    // interrupted call is simply repeated.
    for (size_t left = size; left > 0 && !error;) {
        const ssize_t n = write(fd, p, left);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) error = errno;
        else p += n, left -= size_t(n);
    }
    // mkstemp ignores the wanted mode, so it is set here: 0644 under a umask of 077 becomes 0600.
    // The sync comes before the file gets its final name, so that name does not point to data
    // still unwritten.
    if (!error && (fchmod(fd, mode & ~mask) != 0 || fsync(fd) != 0)) error = errno;
    if (close(fd) != 0 && !error) error = errno;
    if (!error) {
        // link fails with EEXIST when the path is taken, which makes the test and the placing one
        // step; rename replaces whatever file is there.
        const int placed = replace ? std::rename(temp.c_str(), path.c_str()) : link(temp.c_str(), path.c_str());
        if (placed != 0) error = errno;
    }
    unlink(temp.c_str());  // gone already once renamed
    if (error) throw CreateError(path + ": cannot write: " + std::strerror(error));
}

// With output "out/a.sfx" and latest_time 1700000000 the text is "timestamp:1700000000",
// "file:a.sfx" and "hashed", separated by tabs. Without latest_time the current clock is used.
std::string default_comment(const SignOptions& o) {
    const int64_t now = o.latest_time ? *o.latest_time : int64_t(std::time(nullptr));
    const size_t slash = o.output.find_last_of('/');
    const std::string name = slash == std::string::npos ? o.output : o.output.substr(slash + 1);
    return "timestamp:" + std::to_string(now) + "\tfile:" + name + "\thashed";
}

}  // namespace

int keygen(const KeygenOptions& o) {
    for (const std::string& path : {o.secret_key, o.public_key}) {
        struct stat st;
        // Both paths are tested before a password is asked for or anything is written. lstat makes
        // a dangling symbolic link count as existing too.
        if (!o.force && lstat(path.c_str(), &st) == 0) {
            std::fprintf(stderr, "zavex: %s: already exists (use -f to replace it)\n", printable_name(path).c_str());
            return 1;
        }
    }
    // Tells the handler below whether the secret key file is this run's own. Without `force` it
    // must be, since write_key_file would have failed on an existing one.
    bool secret_written = false;
    try {
        const SecretKey key = generate_secret_key();
        SecureBytes password;
        if (!o.without_password) {
            password = read_password("Password for the new secret key: ", true);
            if (password.size() == 0) throw CreateError("empty password (-W makes a key without one)");
        }
        // A null password pointer asks for the key to be stored plain.
        const SecureBytes secret = secret_key_file_text(key, o.without_password ? nullptr : &password);
        write_key_file(o.secret_key, secret.data(), secret.size(), 0600, o.force);
        secret_written = true;
        const std::string pub = public_key_file_text(key.public_key());
        write_key_file(o.public_key, pub.data(), pub.size(), 0644, o.force);
        if (o.verbosity >= 1)
            std::fprintf(stderr, "zavex: key ID %s: secret key in %s, public key in %s\n",
                         key_id_text(key.id).c_str(), printable_name(o.secret_key).c_str(), printable_name(o.public_key).c_str());
        return 0;
    } catch (const std::exception& e) {
        // A secret key without its public key is of no use.
        if (secret_written && !o.force) unlink(o.secret_key.c_str());
        std::fprintf(stderr, "zavex: %s\n", printable_name(e.what()).c_str());
        return 1;
    }
}

std::unique_ptr<ArchiveSigner> make_archive_signer(const SignOptions& o) {
    const std::string comment = o.comment ? *o.comment : default_comment(o);
    // Checked before the key is read, so a bad comment fails without a password prompt.
    if (!valid_comment(comment) || comment.size() > kLongestComment)
        throw CreateError("the comment must be one line of at most 1000 bytes without control characters");
    // Runs only if the key reader calls it. Standard input already in use is accepted when it is a
    // terminal.
    const PasswordSource password = [&o] {
        if (o.stdin_taken && !isatty(STDIN_FILENO))
            throw CreateError("the secret key's password and --files-from - cannot both come from standard input");
        return read_password("Password for the secret key: ", false);
    };
    return std::make_unique<ArchiveSigner>(read_secret_key_file(o.secret_key, password),
                                           "signature from zavex secret key", comment);
}

std::string detached_signature_path(const std::string& archive) { return archive + ".minisig"; }

void write_detached_signature(const std::string& archive, ArchiveSigner& signer, bool replace) {
    const UniqueFile file(std::fopen(archive.c_str(), "rb"));
    FileHash hash;
    // The empty range 0, 0 leaves nothing out of the hash, unlike in verify_archive, so an
    // embedded signature block is covered as well.
    if (!file || !hash_file_without(fileno(file.get()), 0, 0, &hash))
        throw CreateError(archive + ": cannot read it back to sign: " + std::strerror(errno));
    const std::string text = signer.signature_for(hash);
    write_key_file(detached_signature_path(archive), text.data(), text.size(), 0644, replace);
}

int verify_archive(const std::string& archive, const std::string& public_key_path, int verbosity) {
    PublicKey key;
    try {
        key = read_public_key_file(public_key_path);
    } catch (const KeyError& e) {
        std::fprintf(stderr, "zavex: %s\n", printable_name(e.what()).c_str());
        return 1;
    }
    OpenArchive a;
    if (!open_signed_archive(archive, a)) return 1;
    SignatureText signature;
    const FoundBlock block = signature_block_of(a, &signature);
    if (block.state == BlockState::Damaged) return report_damaged_block(archive, block), 1;
    if (block.state == BlockState::Absent) {
        // Searches the whole file, and only once the expected place is empty, to tell a moved
        // block from an archive without one.
        if (const std::optional<uint64_t> stray = find_stray_signature_block(a.fd, a.size))
            std::fprintf(stderr,
                         "zavex: %s: signature block damaged: it lies at byte %llu, away from the first member "
                         "at byte %llu (the archive was changed after signing)\n",
                         printable_name(archive).c_str(), (unsigned long long)*stray, (unsigned long long)a.first_member);
        else
            std::fprintf(stderr, "zavex: %s: not signed (no signature block in front of the first member)\n",
                         printable_name(archive).c_str());
        return 1;
    }
    FileHash hash;
    // The block is left out because a signature cannot cover its own bytes.
    if (!hash_file_without(a.fd, block.offset, block.size, &hash)) {
        std::fprintf(stderr, "zavex: %s: %s\n", printable_name(archive).c_str(), std::strerror(errno));
        return 1;
    }
    const std::string id = key_id_text(signature.key_id);
    // Only Good returns 0; every other verdict breaks out to the final return of 1.
    switch (check_signature(signature, key, hash)) {
        case Verdict::Good:
            // The trusted comment is printed for this verdict alone, since in the others it has
            // not been confirmed.
            if (verbosity >= 1)
                std::printf("signature good, key ID %s, trusted comment: %s\n", id.c_str(),
                            printable_line(signature.trusted_comment).c_str());
            return 0;
        case Verdict::OtherKey:
            std::fprintf(stderr, "zavex: %s: signed by another key: key ID %s, not %s\n", printable_name(archive).c_str(), id.c_str(),
                         key_id_text(key.id).c_str());
            break;
        case Verdict::Legacy:
            std::fprintf(stderr, "zavex: %s: the signature is over the raw file, a kind zavex does not check\n",
                         printable_name(archive).c_str());
            break;
        case Verdict::BadSignature:
            std::fprintf(stderr, "zavex: %s: BAD signature: the file is not what key ID %s signed\n", printable_name(archive).c_str(),
                         id.c_str());
            break;
        case Verdict::BadComment:
            std::fprintf(stderr, "zavex: %s: BAD signature: the trusted comment is not what key ID %s signed\n",
                         printable_name(archive).c_str(), id.c_str());
            break;
    }
    return 1;
}

bool print_signature_status(const std::string& archive) {
    OpenArchive a;
    if (!open_signed_archive(archive, a, true)) return true;  // list and test have said why
    SignatureText signature;
    const FoundBlock block = signature_block_of(a, &signature);
    switch (block.state) {
        // Only the place in front of the first member was looked at; the search for a stray block
        // is left to verify_archive.
        case BlockState::Absent: std::puts("not signed"); break;
        case BlockState::Damaged: report_damaged_block(archive, block); return false;
        case BlockState::Present:
            std::printf("signed by key ID %s (not verified: zavex verify -p PUBLIC_KEY checks it)\n",
                        key_id_text(signature.key_id).c_str());
            break;
    }
    return true;
}

}  // namespace zavex
