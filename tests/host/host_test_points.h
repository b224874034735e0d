// Included first into the host's test build (C++ only): its test points call
// into the test program, which may stop the calling thread there.
#pragma once

extern "C" void icv_host_test_point(const char *name);

#define ICV_HOST_TEST_POINT(name) icv_host_test_point(name)
