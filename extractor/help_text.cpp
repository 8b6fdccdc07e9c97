#include "help_text.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "decoder.h"
#include "printable.h"

namespace zavex {
namespace {

// "%s" stands for the program's name; only the usage line and the three
// example command lines have it.
const char help_text[] =
    "Zavex Extractor for Self-Extracting Archives\n"
    "Usage: %s [options] file_mask [-x exclude_mask1 exclude_mask2 ...]\n"
    "  file_mask    == file pattern to be matched by files to be extracted from the\n"
    "                  archive. If no file_mask(s) are specified, all files are\n"
    "                  extracted. Multiple file patterns may be specified. Thus,\n"
    "                  '%s *.c *.h'\n"
    "                  would extract all files with extensions of 'c' or 'h'\n"
    "                  Alternatively:\n"
    "                  '%s *.[ch]'\n"
    "                  would accomplish the same thing\n"
    "\n"
    "Options: (preceded by hyphen,'-', or slash, '/')\n"
    " -c == case sensitive file pattern matching. Normally the extractor ignores\n"
    "       case in matching file names to the file patterns specified. The\n"
    "       archiver preserves case in storing paths/filenames in the archive\n"
    "\n"
    " -f == freshen files. Only extract files which already exist in\n"
    "       the destination directories and for which the archived\n"
    "       file has a newer date/time stamp.\n"
    "\n"
    " -h == display this help.\n"
    "\n"
    " -j == junk paths. the extraction program normally extracts files\n"
    "       to their original directories. This option forces it to\n"
    "       extract all files to the current directory.\n"
    "\n"
    " -l == list files in the archive matching the specified file_mask(s). If\n"
    "       no file mask, list all files in archive. Do not extract any files.\n"
    "\n"
    " -n == never overwrite currently existing files. Normally the extractor\n"
    "       queries whether to overwrite files which currently exist in\n"
    "       the target directories. This option instructs the extractor not\n"
    "       to query and not to overwrite any files.\n"
    "\n"
    " -o == overwrite existing files without querying.\n"
    "\n"
    " -s == extract files to the standard output file, 'stdout'.\n"
    "       The output may then be redirected to a file or piped\n"
    "       to another application.\n"
    "\n"
    " -u == update mode. the extractor only extracts files which do not exist\n"
    "       in the target directories or for which the archived date/time stamp\n"
    "       is newer than the existing file.\n"
    "\n"
    " -v == verbose mode. Display information on all extracted files as they\n"
    "       are extracted.\n"
    "\n"
    " -x xfiles == do not extract files matching the pattern specified in 'xfiles'.\n"
    "              'xfiles' may contain wildcard characters. All remaining command\n"
    "              line arguments are considered to be 'xfile' filename masks. See\n"
    "              the explanation of wildcard characters below. Thus:\n"
    "              %s *.[ch] -x [df]* *ll.c\n"
    "              would extract all files with extensions of 'c' or 'h', excluding\n"
    "              from extraction all files starting with 'd' or 'f' and with\n"
    "              filenames ending in 'll.c'\n"
    "\n"
    " Wildcard characters  are:\n"
    "\n  *    matches a sequence of 0 or more characters\n"
    "\n"
    "  ?    matches exactly 1 character\n"
    "\n"
    "  [...] character range\n"
    "       matches any single character found inside the brackets. Ranges\n"
    "       are specified by a beginning character, a hyphen, and an ending\n"
    "       character. If an exclamation point or a caret ('!' or '^') is the\n"
    "       first character, '[!' or '[^', then the range of characters within\n"
    "       the brackets is negated, i.e., anything except the characters inside\n"
    "       the brackets is considered a match).\n";

// The long options, shown by --help after the letters' text.
const char long_help_text[] =
    "\n"
    "Long options (before a lone '--'):\n"
    " --target DIR == extract into DIR, made if missing. A new DIR is filled under\n"
    "       a temporary name beside it and appears only once the whole run\n"
    "       succeeded.\n"
    " --yes == do not ask 'De-archive Files?'. Existing files are still asked\n"
    "       about unless -o, -n, -f or -u is given.\n"
    " --quiet == no banner, title, count or progress line; failures are\n"
    "       still reported.\n"
    " --check == decode and check every selected member, write nothing, and\n"
    "       name each damaged one.\n"
    " --noexec == do not run the command the archive stores for after\n"
    "       extraction.\n"
    " --arg VALUE == add VALUE to that command's arguments (repeatable, in\n"
    "       order); refused (exit 2) when the archive stores no command.\n"
    " --help == display this help.   --version == show the version.\n";

// Prints `text` with the program's name, control bytes shown as "\xHH",
// for each "%s".
void print_text(const char* text, const char* pname) {
    const std::string name = printable_name(pname);
    const char* start = text;
    for (const char* p = text; *p != '\0'; ++p) {
        if (p[0] != '%' || p[1] != 's') continue;
        std::fwrite(start, 1, size_t(p - start), stdout);
        std::fputs(name.c_str(), stdout);
        start = ++p + 1;
    }
    std::fputs(start, stdout);
}

}  // namespace

void usage(const char* pname) {
    print_text(help_text, pname);
    std::fflush(stdout);
    std::exit(2);
}

void long_usage(const char* pname) {
    print_text(help_text, pname);
    print_text(long_help_text, pname);
    std::exit(std::fflush(stdout) == 0 && !std::ferror(stdout) ? 0 : kExitWriteFailed);
}

}  // namespace zavex
