// Every constant table a module's code reads, in one header that the build
// precompiles once for all the modules: parsing the tables is half of what
// compiling a module's source costs otherwise.  Nothing here depends on a
// macro a module is compiled with.
#ifndef ICV_TABLES_ALL_TABLES_H
#define ICV_TABLES_ALL_TABLES_H

#include "jis_tables.h"
#include "translit.h"
#include "ucs2_to_euc16.h"

#endif // ICV_TABLES_ALL_TABLES_H
