/* The baseline of door_run: a minimal C program doing the file work that
 * any door must do with a node, and nothing else. It reads PCBOARD.SYS,
 * PCBOARD.DAT, the configuration, USERS.SYS and the caller's USERS record
 * (the second), writes USERS.SYS and the record back in place, and replaces
 * PCBOARD.SYS through a temporary name. The node is its first argument;
 * a second, in milliseconds, is a pause between the reads and the writes,
 * where the door shows its title and waits. Exits 0, or 1 when a file is
 * missing. */
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

static char sys[4096], dat[65536], cfg[4096], users_sys[4096], record[400];

static long read_file(const char* dir, const char* name, char* buf, long size) {
    char path[4096];
    snprintf(path, sizeof path, "%s/%s", dir, name);
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return -1;
    long n = read(fd, buf, (size_t)size);
    close(fd);
    return n;
}

int main(int argc, char** argv) {
    if (argc < 2) return 1;
    const char* dir = argv[1];
    char path[4096], temp[4096];
    long sys_n = read_file(dir, "PCBOARD.SYS", sys, sizeof sys);
    long dat_n = read_file(dir, "PCBOARD.DAT", dat, sizeof dat);
    long cfg_n = read_file(dir, "KESTREL.CFG", cfg, sizeof cfg);
    long users_n = read_file(dir, "USERS.SYS", users_sys, sizeof users_sys);
    if (sys_n < 0 || dat_n < 0 || cfg_n < 0 || users_n < 0) return 1;
    /* Touch what a door looks at, so that nothing is left out. */
    unsigned sum = 0;
    for (long i = 0; i < dat_n; ++i) sum += (unsigned char)dat[i];
    for (long i = 0; i < cfg_n; ++i) sum += (unsigned char)cfg[i];
    if (users_n > 39) users_sys[39] = 1;
    if (argc > 2) {
        const long ms = atol(argv[2]);
        struct timespec pause = {ms / 1000, (ms % 1000) * 1000000L};
        while (nanosleep(&pause, &pause) != 0) {
        }
    }

    snprintf(path, sizeof path, "%s/USERS.SYS", dir);
    int fd = open(path, O_WRONLY | O_CLOEXEC);
    if (fd < 0 || pwrite(fd, users_sys, (size_t)users_n, 0) != users_n) return 1;
    close(fd);
    snprintf(path, sizeof path, "%s/MAIN/USERS", dir);
    fd = open(path, O_RDWR | O_CLOEXEC);
    if (fd < 0 || pread(fd, record, sizeof record, 400) != (long)sizeof record ||
        pwrite(fd, record, sizeof record, 400) != (long)sizeof record)
        return 1;
    close(fd);
    snprintf(temp, sizeof temp, "%s/PCBOARD.$$$", dir);
    snprintf(path, sizeof path, "%s/PCBOARD.SYS", dir);
    fd = open(temp, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0 || write(fd, sys, (size_t)sys_n) != sys_n) return 1;
    close(fd);
    if (rename(temp, path) != 0) return 1;
    return sum == 1 ? 1 : 0;
}
