/* sweep-floor: the least work a sweep of the ticket store must do, as a
 * yardstick for Expirex in the benchmark. It lists both ticket directories,
 * takes each entry's creation time with one status call, opens, reads and
 * closes every old auth ticket (no decryption, no parsing) and unlinks each
 * ticket Expirex would delete. Which auth tickets a schedule references it
 * cannot know without decrypting them: the benchmark names those tickets
 * with a prefix, and the floor keeps the names that start with it.
 *
 *   sweep-floor STORE KEEPING_LIMIT KEEP_PREFIX
 *
 * STORE is the host directory of pine_ticket (holding auth and master);
 * creation time and cutoff follow the sandbox and the sweep: the earlier of
 * birth and modification time, against local midnight KEEPING_LIMIT days
 * back (0 or less: every ticket is old). Prints nothing on success.
 *
 * Built as sweep-floor-libraries, it also does the library work of each old
 * auth ticket (tools/floor/library_work.cpp): decryption and one parse. It
 * fails when a ticket cannot be decrypted and parsed.
 */
#define _GNU_SOURCE
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

static long keepingLimit;
static time_t cutoff;

#ifdef FLOOR_LIBRARY_WORK
int FloorLibraryWork(const unsigned char *data, size_t size);
static long unreadable;
#endif

static int IsOld(int directory, const char *name) {
    struct statx status;
    if (statx(directory, name, AT_SYMLINK_NOFOLLOW, STATX_MTIME | STATX_BTIME, &status) != 0) return 0;
    time_t created = status.stx_mtime.tv_sec;
    if ((status.stx_mask & STATX_BTIME) && status.stx_btime.tv_sec < created) created = status.stx_btime.tv_sec;
    return keepingLimit <= 0 || created < cutoff;
}

/* One read covers a ticket; a longer file is read to its end. */
static void ReadWhole(int directory, const char *name) {
    static char buffer[65536];
    int fd = openat(directory, name, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return;
    ssize_t first = read(fd, buffer, sizeof buffer);
    ssize_t got = first;
    while (got == (ssize_t)sizeof buffer) got = read(fd, buffer, sizeof buffer);
    close(fd);
#ifdef FLOOR_LIBRARY_WORK
    if (first < 0 || first == (ssize_t)sizeof buffer || FloorLibraryWork((const unsigned char *)buffer, (size_t)first) != 0)
        ++unreadable;
#else
    (void)first;
#endif
}

static int Sweep(const char *store, const char *name, int auth, const char *keepPrefix) {
    char path[4096];
    snprintf(path, sizeof path, "%s/%s", store, name);
    DIR *listing = opendir(path);
    if (listing == NULL) {
        fprintf(stderr, "sweep-floor: cannot list %s: %s\n", path, strerror(errno));
        return 1;
    }
    int directory = dirfd(listing);
    size_t prefixLength = strlen(keepPrefix);
    struct dirent *entry;
    while ((entry = readdir(listing)) != NULL) {
        if (strcmp(entry->d_name, ".") == 0 || strcmp(entry->d_name, "..") == 0) continue;
        if (!IsOld(directory, entry->d_name)) continue;
        if (auth) {
            ReadWhole(directory, entry->d_name);
            if (prefixLength > 0 && strncmp(entry->d_name, keepPrefix, prefixLength) == 0) continue;
        }
        unlinkat(directory, entry->d_name, 0);
    }
    closedir(listing);
    return 0;
}

int main(int argc, char **argv) {
    if (argc != 4) {
        fprintf(stderr, "usage: sweep-floor STORE KEEPING_LIMIT KEEP_PREFIX\n");
        return 2;
    }
    keepingLimit = strtol(argv[2], NULL, 10);
    time_t now = time(NULL);
    struct tm local;
    localtime_r(&now, &local);
    cutoff = now - (local.tm_sec + 60 * local.tm_min + 3600 * (time_t)local.tm_hour) - keepingLimit * 86400;
    /* Master before auth, as an ordinary run of Expirex. */
    int result = Sweep(argv[1], "master", 0, argv[3]) | Sweep(argv[1], "auth", 1, argv[3]);
#ifdef FLOOR_LIBRARY_WORK
    if (unreadable > 0) {
        fprintf(stderr, "sweep-floor: %ld old auth tickets could not be decrypted and parsed\n", unreadable);
        result = 1;
    }
#endif
    return result;
}
