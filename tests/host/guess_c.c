/* icv_host_guess called from C: a UTF-8 text with a mark and an eucJP one. */
#include <icv/icvhost.h>

#include <stdio.h>
#include <string.h>

int main(void) {
    static const char utf8[] = "\xEF\xBB\xBF\xE3\x81\x82\xE3\x81\x84\r\n";
    static const char euc[] = "\xC6\xFC\xCB\xDC\xB8\xEC\xA4\xCE\xA5\xC6\xA5\xAD\xA5\xB9\xA5\xC8\n";
    icv_host_guess_t g;
    if (icv_host_guess(utf8, sizeof utf8 - 1, 0, &g) != 0) return 1;
    printf("%s %zu %s\n", g.code, g.bom, g.line_end_name);
    if (strcmp(g.code, "UTF-8") != 0 || g.bom != 3 || g.line_ends != ICV_GUESS_CRLF) return 1;
    if (icv_host_guess(euc, sizeof euc - 1, 0, &g) != 0) return 1;
    printf("%s %zu %s\n", g.code, g.bom, g.line_end_name);
    return strcmp(g.code, "eucJP") == 0 && g.also == NULL ? 0 : 1;
}
