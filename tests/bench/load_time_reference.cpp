// A shared object with no data and no start-up work: what the C runtime
// alone puts in the start-up sections.
extern "C" int icv_load_time_reference() { return 1; }
