/* Loaded into the program with LD_PRELOAD: counts the calls that change the
 * disk under DORVEX_CRASH_DIR (and every flush) and kills the process
 * outright (SIGKILL, no clean-up of any kind) at call DORVEX_CRASH_AT, as a
 * power cut would stop it. DORVEX_CRASH_COUNT names a file that receives
 * the number of calls seen, for a run that was not killed. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

static long counted;

static int Watched(const char* path) {
  const char* dir = getenv("DORVEX_CRASH_DIR");
  return dir && path && strncmp(path, dir, strlen(dir)) == 0;
}

static void Count(void) {
  const char* at = getenv("DORVEX_CRASH_AT");
  ++counted;
  const char* out = getenv("DORVEX_CRASH_COUNT");
  if (out) {
    FILE* f = fopen(out, "w");
    if (f) {
      fprintf(f, "%ld\n", counted);
      fclose(f);
    }
  }
  if (at && atol(at) == counted)
    kill(getpid(), SIGKILL);
}

#define NEXT(name) ((__typeof__(&name))dlsym(RTLD_NEXT, #name))

int rename(const char* a, const char* b) {
  if (Watched(a) || Watched(b))
    Count();
  return NEXT(rename)(a, b);
}
int renameat(int fa, const char* a, int fb, const char* b) {
  if (Watched(a) || Watched(b))
    Count();
  return NEXT(renameat)(fa, a, fb, b);
}
int renameat2(int fa, const char* a, int fb, const char* b, unsigned int flags) {
  if (Watched(a) || Watched(b))
    Count();
  return NEXT(renameat2)(fa, a, fb, b, flags);
}
int link(const char* a, const char* b) {
  if (Watched(a) || Watched(b))
    Count();
  return NEXT(link)(a, b);
}
int unlink(const char* p) {
  if (Watched(p))
    Count();
  return NEXT(unlink)(p);
}
int rmdir(const char* p) {
  if (Watched(p))
    Count();
  return NEXT(rmdir)(p);
}
int mkdir(const char* p, mode_t m) {
  if (Watched(p))
    Count();
  return NEXT(mkdir)(p, m);
}
int fsync(int fd) {
  Count();
  return NEXT(fsync)(fd);
}
int syncfs(int fd) {
  Count();
  return NEXT(syncfs)(fd);
}
int open(const char* p, int flags, ...) {
  mode_t mode = 0;
  if (flags & O_CREAT) {
    va_list ap;
    va_start(ap, flags);
    mode = va_arg(ap, mode_t);
    va_end(ap);
    if (Watched(p))
      Count();
  }
  return NEXT(open)(p, flags, mode);
}
int open64(const char* p, int flags, ...) {
  mode_t mode = 0;
  if (flags & O_CREAT) {
    va_list ap;
    va_start(ap, flags);
    mode = va_arg(ap, mode_t);
    va_end(ap);
    if (Watched(p))
      Count();
  }
  return NEXT(open64)(p, flags, mode);
}
