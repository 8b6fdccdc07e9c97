/*
 * Throws and catches inside a static's initializer, so it happens only once.
 */
#include "unwinder_ready.h"

namespace zavex {

void ready_unwinder_for_threads() {
    static const bool ready = [] {
        try {
            throw 0;
        } catch (int) {
        }
        return true;
    }();
    (void)ready;
}

}  // namespace zavex
