// A shared object that allocates when it is loaded (a global initialized by
// a call): the load-time check must report it.
#include <cstdlib>

namespace {
void *const table = std::malloc(64);
}

extern "C" int icv_load_time_fixture() { return table != nullptr; }
