/* Guard pages around the Syzygy tables a program maps (Linux, preloaded:
 * LD_PRELOAD=syzygy_guard.so kestrel ...).  The probing library maps each
 * table file whole, read-only and shared; a read past the end of such a
 * mapping is only caught when it leaves the last page, and the pages beyond
 * often belong to another mapping.  Here each such mapping of a .rtbw or
 * .rtbz file becomes a copy of the file that ends 48 bytes before a page
 * nobody may read, with another such page before its first byte, so that a
 * read outside the file (beyond the rest of its last 64-byte line, which a
 * real mapping always has) ends the program at once with SIGSEGV.  The copy
 * starts on a 64-byte boundary, as the library's alignment of the blocks
 * needs.  Other mappings are left as they are.
 *
 * Built by benchmarks/syzygy_mutations.py:  cc -shared -fPIC -O2 -o syzygy_guard.so syzygy_guard.c -ldl */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <pthread.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/types.h>
#include <unistd.h>

struct copy {
  char *data;
  char *region;
  size_t regionSize;
};

enum { most = 8192 };
static struct copy copies[most];
static pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;

typedef void *(*mmap_fn)(void *, size_t, int, int, int, off_t);
typedef int (*munmap_fn)(void *, size_t);

static mmap_fn real_mmap(void) {
  static mmap_fn fn;
  if (!fn) fn = (mmap_fn)dlsym(RTLD_NEXT, "mmap");
  return fn;
}

static munmap_fn real_munmap(void) {
  static munmap_fn fn;
  if (!fn) fn = (munmap_fn)dlsym(RTLD_NEXT, "munmap");
  return fn;
}

static int is_table(int fd) {
  char link[64], path[4096];
  snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  ssize_t n = readlink(link, path, sizeof path - 1);
  if (n < 5) return 0;
  path[n] = 0;
  return strcmp(path + n - 5, ".rtbw") == 0 || strcmp(path + n - 5, ".rtbz") == 0;
}

void *mmap(void *addr, size_t length, int prot, int flags, int fd, off_t offset) {
  if (addr != NULL || prot != PROT_READ || !(flags & MAP_SHARED) || fd < 0 || offset != 0 || length == 0 ||
      !is_table(fd))
    return real_mmap()(addr, length, prot, flags, fd, offset);
  const size_t page = (size_t)sysconf(_SC_PAGESIZE);
  const size_t slack = (64 - length % 64) % 64;
  const size_t pages = (length + slack + page - 1) / page * page;
  const size_t regionSize = pages + 2 * page;
  char *region = real_mmap()(NULL, regionSize, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (region == MAP_FAILED) return MAP_FAILED;
  char *data = region + page + pages - slack - length;
  if (mprotect(region + page, pages, PROT_READ | PROT_WRITE) != 0) {
    real_munmap()(region, regionSize);
    return MAP_FAILED;
  }
  for (size_t done = 0; done < length;) {
    ssize_t n = pread(fd, data + done, length - done, (off_t)done);
    if (n <= 0) {
      real_munmap()(region, regionSize);
      return MAP_FAILED;
    }
    done += (size_t)n;
  }
  mprotect(region + page, pages, PROT_READ);
  pthread_mutex_lock(&lock);
  for (int i = 0; i < most; ++i)
    if (copies[i].data == NULL) {
      copies[i].data = data;
      copies[i].region = region;
      copies[i].regionSize = regionSize;
      break;
    }
  pthread_mutex_unlock(&lock);
  return data;
}

int munmap(void *addr, size_t length) {
  pthread_mutex_lock(&lock);
  for (int i = 0; i < most; ++i)
    if (copies[i].data != NULL && copies[i].data == addr) {
      char *region = copies[i].region;
      size_t size = copies[i].regionSize;
      copies[i].data = NULL;
      pthread_mutex_unlock(&lock);
      return real_munmap()(region, size);
    }
  pthread_mutex_unlock(&lock);
  return real_munmap()(addr, length);
}
