/* Prints the ids it runs with and the module directory that libicvhost
 * would search, for the set-user-ID test. */
#include <icv/icvhost.h>

#include <stdio.h>
#include <unistd.h>

/* In sanitized builds: the leak checker cannot run in a set-ID process. */
const char *__asan_default_options(void);
const char *__asan_default_options(void) { return "detect_leaks=0"; }

int main(void) {
    printf("%d %d %d %d\n%s\n", (int)getuid(), (int)geteuid(), (int)getgid(), (int)getegid(),
           icv_host_moduledir(NULL));
    return 0;
}
