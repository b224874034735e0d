/* Prints the ids it runs with and the module directory that libicvhost
 * would search, for the set-user-ID test. */
#include <icv/icvhost.h>

#include <stdio.h>
#include <unistd.h>

int main(void)
{
    printf("%d %d %d %d\n%s\n", (int)getuid(), (int)geteuid(), (int)getgid(), (int)getegid(),
           icv_host_moduledir(NULL));
    return 0;
}
