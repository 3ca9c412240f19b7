/* Example application: the calling order of libeis. */
#include <stdio.h>

#include "eis.h"

int main(void) {
    eis_version_t v;
    if (eis_version(&v) == 0) printf("%s %u.%u.%u\n", v.description, v.major, v.minor, v.patch);
    return 0;
}
