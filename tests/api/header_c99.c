/* Compiled as C99 with -pedantic -Werror: the public header is plain C. */
#include "eis.h"

int eis_header_c99_check(void);
int eis_header_c99_check(void) { return (int)sizeof(eis_setup_t); }
