// The modules a directory offers, as icv_host_list reports them.
#ifndef ICV_HOST_LISTING_H
#define ICV_HOST_LISTING_H

#include <icv/icvhost.h>

namespace icvhost {

// Calls fn (when not null) for each module that open would accept, in the
// order of their file names; the number of calls, or -1 after fail().
int list_modules(const char *moduledir, icv_host_list_fn fn, void *ctx);

} // namespace icvhost

#endif // ICV_HOST_LISTING_H
