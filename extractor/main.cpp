// zavex-sfx: the extractor that a self-extracting archive carries.
#include <cstdio>
#include <cstdlib>
#include <new>

#include "driver.h"
#include "program_exit.h"

int main(int argc, char** argv) {
    try {
        return zavex::run_extractor(argc, argv);
    } catch (const zavex::ProgramExit& e) {
        std::exit(e.code);
    } catch (const std::bad_alloc&) {
        std::fputs("Not enough memory\n", stderr);
        std::exit(1);
    }
}
