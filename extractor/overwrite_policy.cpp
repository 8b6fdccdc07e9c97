/*
 * Reduces the option flags to one policy in two steps: first what an existing file meets, then the
 * rule, which falls back on that first answer.
 */
#include "overwrite_policy.h"

namespace zavex {

OverwritePolicy overwrite_policy(const OverwriteOptions& o) {
    OverwritePolicy policy;
    policy.existing = o.never_over_write_existing ? OverwriteRule::Never
                      : o.query_first             ? OverwriteRule::Ask
                                                  : OverwriteRule::Overwrite;
    // With -n and -u together the update test fails, giving Never.
    policy.rule = o.freshen_file                                    ? OverwriteRule::Freshen
                  : o.update_files && !o.never_over_write_existing ? OverwriteRule::Update
                                                                    : policy.existing;
    policy.can_ask = o.question_possible;
    return policy;
}

}  // namespace zavex
