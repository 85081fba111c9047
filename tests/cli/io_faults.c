/* Loaded into the orvel command by LD_PRELOAD in the fault tests: makes one
 * chosen input/output call fail, so that every such call can be failed in turn.
 *
 *   ORVEL_FAULT_AT=N          the Nth counted call fails (1 is the first; 0: none)
 *   ORVEL_FAULT_COUNT=PATH    at exit, the number of counted calls is written here
 *   ORVEL_FAULT_NO_TMPFILE=1  every open of an unnamed file fails as on a file
 *                             system without them (not counted)
 *
 * Built twice: as orvel_io_faults, and with FAIL_ALLOCATIONS as
 * orvel_memory_faults, which counts large allocations instead (64 KiB and
 * up: the pictures, bands and buffers), failed as when memory is short. That
 * one replaces the allocator, so it cannot go with a sanitizer's.
 *
 * Counted: the calls on descriptors and streams other than the three standard
 * ones that read, write, flush, close, sync or name files, and the opens for
 * writing. A failed call fails as the kernel or the C library would: EIO, the
 * stream's error flag set, a closed stream closed all the same. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <sys/uio.h>
#include <unistd.h>

static long gCalls;
static long gFailAt = -1;
static int gNoTmpfile;
static const char* gCountPath;
#ifdef FAIL_ALLOCATIONS
static const int gMemory = 1;
#else
static const int gMemory = 0;
#endif

__attribute__((constructor)) static void StartFaults(void) {
  const char* at = getenv("ORVEL_FAULT_AT");
  gFailAt = at ? atol(at) : 0;
  gNoTmpfile = getenv("ORVEL_FAULT_NO_TMPFILE") != NULL;
  gCountPath = getenv("ORVEL_FAULT_COUNT");
}

__attribute__((destructor)) static void WriteCount(void) {
  if (!gCountPath) return;
  char text[32];
  const int n = snprintf(text, sizeof text, "%ld\n", gCalls);
  const int fd = (int)syscall(SYS_openat, AT_FDCWD, gCountPath, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return;
  if (syscall(SYS_write, fd, text, (size_t)n) < 0) { /* nothing to do */
  }
  syscall(SYS_close, fd);
}

/* Whether this call on descriptor fd is the one to fail. */
static int Fails(int fd) {
  if (gMemory || (fd >= 0 && fd <= 2)) return 0;
  ++gCalls;
  return gCalls == gFailAt;
}

static int StreamFails(FILE* stream) { return Fails(stream ? fileno(stream) : -1); }

#define REAL(name) ((__typeof__(&name))dlsym(RTLD_NEXT, #name))

ssize_t read(int fd, void* buffer, size_t size) {
  if (Fails(fd)) return errno = EIO, -1;
  return REAL(read)(fd, buffer, size);
}

ssize_t pread64(int fd, void* buffer, size_t size, off_t at) {
  if (Fails(fd)) return errno = EIO, -1;
  return REAL(pread64)(fd, buffer, size, at);
}

ssize_t write(int fd, const void* buffer, size_t size) {
  if (Fails(fd)) return errno = EIO, -1;
  return REAL(write)(fd, buffer, size);
}

ssize_t pwrite64(int fd, const void* buffer, size_t size, off_t at) {
  if (Fails(fd)) return errno = EIO, -1;
  return REAL(pwrite64)(fd, buffer, size, at);
}

ssize_t writev(int fd, const struct iovec* parts, int count) {
  if (Fails(fd)) return errno = EIO, -1;
  return REAL(writev)(fd, parts, count);
}

size_t fread(void* buffer, size_t size, size_t count, FILE* stream) {
  if (StreamFails(stream)) {
    errno = EIO;
    stream->_flags |= _IO_ERR_SEEN;
    return 0;
  }
  return REAL(fread)(buffer, size, count, stream);
}

size_t fwrite(const void* buffer, size_t size, size_t count, FILE* stream) {
  if (StreamFails(stream)) {
    errno = EIO;
    stream->_flags |= _IO_ERR_SEEN;
    return 0;
  }
  return REAL(fwrite)(buffer, size, count, stream);
}

int fflush(FILE* stream) {
  if (stream && StreamFails(stream)) {
    errno = EIO;
    stream->_flags |= _IO_ERR_SEEN;
    return EOF;
  }
  return REAL(fflush)(stream);
}

int fclose(FILE* stream) {
  const int failed = StreamFails(stream);
  const int result = REAL(fclose)(stream);
  if (failed) return errno = EIO, EOF;
  return result;
}

int close(int fd) {
  const int failed = Fails(fd);
  const int result = REAL(close)(fd);
  if (failed) return errno = EIO, -1;
  return result;
}

int fsync(int fd) {
  if (Fails(fd)) return errno = EIO, -1;
  return REAL(fsync)(fd);
}

int fdatasync(int fd) {
  if (Fails(fd)) return errno = EIO, -1;
  return REAL(fdatasync)(fd);
}

int ftruncate64(int fd, off_t size) {
  if (Fails(fd)) return errno = EIO, -1;
  return REAL(ftruncate64)(fd, size);
}

int rename(const char* from, const char* to) {
  if (Fails(-1)) return errno = EIO, -1;
  return REAL(rename)(from, to);
}

int renameat2(int fromFolder, const char* from, int toFolder, const char* to, unsigned flags) {
  if (Fails(-1)) return errno = EIO, -1;
  return REAL(renameat2)(fromFolder, from, toFolder, to, flags);
}

int linkat(int fromFolder, const char* from, int toFolder, const char* to, int flags) {
  if (Fails(-1)) return errno = EIO, -1;
  return REAL(linkat)(fromFolder, from, toFolder, to, flags);
}

static int OpenFails(int flags) {
  if ((flags & O_TMPFILE) == O_TMPFILE && gNoTmpfile) return errno = EOPNOTSUPP, 1;
  if ((flags & (O_WRONLY | O_RDWR | O_CREAT)) == 0) return 0;
  if (Fails(-1)) return errno = EIO, 1;
  return 0;
}

int open64(const char* path, int flags, ...) {
  va_list rest;
  va_start(rest, flags);
  const mode_t mode = (flags & (O_CREAT | O_TMPFILE)) ? va_arg(rest, mode_t) : 0;
  va_end(rest);
  if (OpenFails(flags)) return -1;
  return REAL(open64)(path, flags, mode);
}

int openat64(int folder, const char* path, int flags, ...) {
  va_list rest;
  va_start(rest, flags);
  const mode_t mode = (flags & (O_CREAT | O_TMPFILE)) ? va_arg(rest, mode_t) : 0;
  va_end(rest);
  if (OpenFails(flags)) return -1;
  return REAL(openat64)(folder, path, flags, mode);
}

int mkostemp64(char* pattern, int flags) {
  if (Fails(-1)) return errno = EIO, -1;
  return REAL(mkostemp64)(pattern, flags);
}

#ifdef FAIL_ALLOCATIONS
/* Large allocations, through the C library's own allocator. */
enum { kLarge = 64 * 1024 };
void* __libc_malloc(size_t);
void* __libc_calloc(size_t, size_t);
void* __libc_realloc(void*, size_t);
void* __libc_memalign(size_t, size_t);

static int AllocationFails(size_t size) {
  if (!gMemory || size < kLarge) return 0;
  ++gCalls;
  return gCalls == gFailAt;
}

void* malloc(size_t size) {
  if (AllocationFails(size)) return errno = ENOMEM, NULL;
  return __libc_malloc(size);
}

void* calloc(size_t count, size_t size) {
  if (size != 0 && count <= (size_t)-1 / size && AllocationFails(count * size)) return errno = ENOMEM, NULL;
  return __libc_calloc(count, size);
}

void* realloc(void* block, size_t size) {
  if (AllocationFails(size)) return errno = ENOMEM, NULL;
  return __libc_realloc(block, size);
}

int posix_memalign(void** block, size_t alignment, size_t size) {
  if (AllocationFails(size)) return ENOMEM;
  void* p = __libc_memalign(alignment, size);
  if (!p) return ENOMEM;
  *block = p;
  return 0;
}

void* aligned_alloc(size_t alignment, size_t size) {
  if (AllocationFails(size)) return errno = ENOMEM, NULL;
  return __libc_memalign(alignment, size);
}

void* mmap(void* at, size_t size, int protection, int flags, int fd, off_t offset) {
  if ((flags & MAP_ANONYMOUS) && AllocationFails(size)) return errno = ENOMEM, MAP_FAILED;
  return (void*)syscall(SYS_mmap, at, size, protection, flags, fd, offset);
}

void* mmap64(void*, size_t, int, int, int, off_t) __attribute__((alias("mmap")));
#endif

/* The same calls under their other names (the same functions on 64-bit systems). */
ssize_t pread(int, void*, size_t, off_t) __attribute__((alias("pread64")));
ssize_t pwrite(int, const void*, size_t, off_t) __attribute__((alias("pwrite64")));
int ftruncate(int, off_t) __attribute__((alias("ftruncate64")));
int open(const char*, int, ...) __attribute__((alias("open64")));
int openat(int, const char*, int, ...) __attribute__((alias("openat64")));
int mkostemp(char*, int) __attribute__((alias("mkostemp64")));
