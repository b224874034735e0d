/* <icv/icvhost.h> compiles as strict C11 and links from C. */
#include <icv/icvhost.h>

int header_c_name_ok(const char *name);

int header_c_name_ok(const char *name) { return icv_host_name_ok(name); }
