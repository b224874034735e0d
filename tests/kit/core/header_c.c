/* The public header used from C, as a host written in C would. */
#include <icv/tov_iconv.h>

#include <stddef.h>

size_t icv_c_layout(size_t offsets[10]);
long icv_c_convert(uint32_t unit, uint32_t *value);

/* Field offsets and size as a C compiler lays the descriptor out. */
size_t icv_c_layout(size_t offsets[10]) {
    offsets[0] = offsetof(icv_state_t, shift_state);
    offsets[1] = offsetof(icv_state_t, aux_state);
    offsets[2] = offsetof(icv_state_t, bom_done);
    offsets[3] = offsetof(icv_state_t, little_endian);
    offsets[4] = offsetof(icv_state_t, nonident_count);
    offsets[5] = offsetof(icv_state_t, flags);
    offsets[6] = offsetof(icv_state_t, replacement);
    offsets[7] = offsetof(icv_state_t, trivial);
    offsets[8] = offsetof(icv_state_t, str_mode);
    offsets[9] = offsetof(icv_state_t, esc_hist);
    return sizeof(icv_state_t);
}

/* Converts one UTF-32 unit; returns the conversion result, or -2 when the
 * descriptor cannot be opened. */
long icv_c_convert(uint32_t unit, uint32_t *value) {
    unsigned char in[4], out[4];
    char *ip = (char *)in, *op = (char *)out;
    size_t il = sizeof in, ol = sizeof out;
    size_t r;
    int i;
    icv_state_t *cd = _icv_open();
    if (cd == ICV_OPEN_FAILED) return -2;
    for (i = 0; i < 4; ++i)
        in[i] = (unsigned char)(unit >> (8 * i));
    r = _icv_iconv(cd, &ip, &il, &op, &ol);
    _icv_close(cd);
    *value =
        (uint32_t)out[0] | (uint32_t)out[1] << 8 | (uint32_t)out[2] << 16 | (uint32_t)out[3] << 24;
    return r == (size_t)-1 ? -1 : (long)r;
}
