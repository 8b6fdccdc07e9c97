// zavex-sfx: the extractor that a self-extracting archive carries.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <new>

#include "driver.h"
#include "failure.h"

int main(int argc, char** argv) {
    // Past a file-size limit a write then fails with EFBIG and is reported
    // like any failed write, instead of the signal ending the run.
    std::signal(SIGXFSZ, SIG_IGN);
    try {
        return zavex::run_extractor(argc, argv);
    } catch (const zavex::Failure& failure) {
        std::fputs(zavex::failure_report(failure).c_str(), stderr);
        std::fflush(stderr);
        std::exit(zavex::exit_code_of(failure));
    } catch (const std::bad_alloc&) {
        std::fputs("Not enough memory\n", stderr);
        std::exit(1);
    }
}
