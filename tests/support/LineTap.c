/* The line tap: preloaded (LD_PRELOAD) into a program under test that opens
 * a pseudo terminal as its serial port, it makes the terminal behave as a
 * serial port that takes a parity. A Linux pseudo terminal keeps the speed a
 * program sets but drops the parity bit: the program would find its parity
 * refused, and a simulated module at the far end could not see a parity
 * mismatch. With the tap, the parity a program sets on a pseudo terminal is
 * kept (for that program: tcgetattr gives it back), and each time the program
 * sets the attributes the tap writes what it asked for, "BAUD PARITY" (parity
 * none, even or odd), to the note "ptsN" in the folder that KVTIO_LINE_NOTES
 * names; kvtio-sim --line and the test bus read it there. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <unistd.h>

static const int kSpeeds[][2] = {{B1200, 1200},     {B2400, 2400},     {B4800, 4800},     {B9600, 9600},
                                 {B19200, 19200},   {B38400, 38400},   {B57600, 57600},   {B115200, 115200},
                                 {B230400, 230400}, {B460800, 460800}, {B921600, 921600}};

enum { kMaxPts = 2048 };
/* The parity bits set on each pseudo terminal, + 1 (0: none set yet). */
static tcflag_t kept[kMaxPts];

/* The number of the pseudo terminal whose device side fd is, or -1. */
static int ptsNumber(int fd) {
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISCHR(st.st_mode)) return -1;
    const unsigned maj = major(st.st_rdev);
    if (maj < 136 || maj > 143) return -1;
    const unsigned n = (maj - 136) * 256 + minor(st.st_rdev);
    return n < kMaxPts ? (int)n : -1;
}

static void note(int n, const struct termios* t) {
    const char* dir = getenv("KVTIO_LINE_NOTES");
    if (!dir || !*dir) return;
    int baud = 0;
    for (size_t i = 0; i < sizeof kSpeeds / sizeof kSpeeds[0]; ++i)
        if ((int)cfgetospeed(t) == kSpeeds[i][0]) baud = kSpeeds[i][1];
    const char* parity = !(t->c_cflag & PARENB) ? "none" : (t->c_cflag & PARODD) ? "odd" : "even";
    char path[4096], tmp[4200];
    snprintf(path, sizeof path, "%s/pts%u", dir, n);
    snprintf(tmp, sizeof tmp, "%s.%ld", path, (long)getpid());
    FILE* f = fopen(tmp, "w");
    if (!f) return;
    fprintf(f, "%d %s\n", baud, parity);
    if (fclose(f) == 0) rename(tmp, path);
}

int tcsetattr(int fd, int action, const struct termios* t) {
    static int (*real)(int, int, const struct termios*);
    if (!real) real = (int (*)(int, int, const struct termios*))dlsym(RTLD_NEXT, "tcsetattr");
    const int n = t ? ptsNumber(fd) : -1;
    if (n < 0) return real(fd, action, t);
    /* The terminal is set without the parity (which it would drop, and the C
     * library would then report as invalid); the tap keeps the parity. */
    struct termios without = *t;
    without.c_cflag &= ~(tcflag_t)(PARENB | PARODD);
    const int rc = real(fd, action, &without);
    if (rc == 0) {
        kept[n] = (t->c_cflag & (PARENB | PARODD)) + 1;
        note(n, t);
    }
    return rc;
}

int tcgetattr(int fd, struct termios* t) {
    static int (*real)(int, struct termios*);
    if (!real) real = (int (*)(int, struct termios*))dlsym(RTLD_NEXT, "tcgetattr");
    const int rc = real(fd, t);
    const int n = rc == 0 ? ptsNumber(fd) : -1;
    if (n >= 0 && kept[n]) t->c_cflag = (t->c_cflag & ~(tcflag_t)(PARENB | PARODD)) | (kept[n] - 1);
    return rc;
}
