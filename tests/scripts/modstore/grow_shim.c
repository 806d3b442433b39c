/* Loaded into the store tool with LD_PRELOAD: a file whose name ends in
 * ".grow" gets longer every time it is opened for reading, as a file that
 * is still being written does, between the size the tool took and the
 * bytes it reads. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

static void Grow(const char* path, const char* mode) {
  const size_t n = path ? strlen(path) : 0;
  if (!mode || mode[0] != 'r' || n < 5 || strcmp(path + n - 5, ".grow") != 0)
    return;
  int fd = open(path, O_WRONLY | O_APPEND);
  if (fd < 0)
    return;
  /* More than the tool's read buffer, so one read sees the growth. */
  static char block[1 << 16];
  memset(block, 'g', sizeof block);
  for (int i = 0; i < 40; ++i) {
    if (write(fd, block, sizeof block) != (ssize_t)sizeof block)
      break;
  }
  close(fd);
}

FILE* fopen(const char* path, const char* mode) {
  static FILE* (*real)(const char*, const char*);
  if (!real)
    real = (FILE * (*)(const char*, const char*)) dlsym(RTLD_NEXT, "fopen");
  Grow(path, mode);
  return real(path, mode);
}

FILE* fopen64(const char* path, const char* mode) {
  static FILE* (*real)(const char*, const char*);
  if (!real)
    real = (FILE * (*)(const char*, const char*)) dlsym(RTLD_NEXT, "fopen64");
  Grow(path, mode);
  return real(path, mode);
}
