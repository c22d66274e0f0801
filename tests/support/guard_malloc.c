/* An allocator preloaded into test programs (LD_PRELOAD) that puts every block
 * of at least KORVEX_GUARD_MIN_BYTES bytes (512 unless set) right before a
 * page the process may not touch, and makes freed blocks untouchable too. A
 * library we did not compile that reads or writes past the end of such a
 * block (a picture, a surface, a packet) faults at that instruction instead
 * of corrupting the heap unseen. Smaller blocks stay with glibc.
 *
 * Guarded blocks are carved from one reserved address range and never handed
 * out twice, so a pointer is ours exactly when it lies inside the range. No
 * locks: a child forked while another thread allocates can go on allocating.
 */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <stdatomic.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <unistd.h>

#define EXPORT __attribute__((visibility("default")))

extern void *__libc_malloc(size_t size);
extern void *__libc_calloc(size_t count, size_t size);
extern void *__libc_realloc(void *block, size_t size);
extern void *__libc_memalign(size_t alignment, size_t size);
extern void __libc_free(void *block);

enum { kMinAlign = 16, kRangeShift = 38 /* 256 GiB of addresses */ };

/* Just before every guarded block. */
struct Header {
  uintptr_t mapping;
  size_t length; /* of the mapping, guard page not included */
  size_t size;
  size_t magic;
};
static const size_t kMagic = 0x6b67756172646564u;

static _Atomic uintptr_t g_base; /* 0: not reserved yet; 1: reserving failed */
static _Atomic uintptr_t g_next;
static size_t g_page, g_minBytes = 512;

static uintptr_t Base(void) {
  uintptr_t base = atomic_load(&g_base);
  if (base != 0) return base;
  g_page = (size_t)sysconf(_SC_PAGESIZE);
  const char *min = getenv("KORVEX_GUARD_MIN_BYTES");
  if (min != NULL && *min != '\0') g_minBytes = (size_t)strtoull(min, NULL, 10);
  void *range = mmap(NULL, (size_t)1 << kRangeShift, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  uintptr_t made = range == MAP_FAILED ? 1 : (uintptr_t)range;
  uintptr_t expected = 0;
  if (!atomic_compare_exchange_strong(&g_base, &expected, made)) {
    if (made != 1) munmap(range, (size_t)1 << kRangeShift);
    return expected;
  }
  atomic_store(&g_next, made);
  return made;
}

static int Ours(const void *block) {
  uintptr_t base = atomic_load(&g_base), at = (uintptr_t)block;
  return base > 1 && at >= base && at < base + ((uintptr_t)1 << kRangeShift);
}

/* A block of `size` bytes aligned to `alignment` whose end touches a guard
 * page, zeroed; null when the range is used up. */
static void *Guarded(size_t size, size_t alignment) {
  uintptr_t base = Base();
  if (base == 1) return NULL;
  if (alignment < kMinAlign) alignment = kMinAlign;
  if (size > ((size_t)1 << (kRangeShift - 2))) return NULL;
  const size_t length = (size + alignment + sizeof(struct Header) + g_page - 1) / g_page * g_page;
  uintptr_t mapping = atomic_fetch_add(&g_next, length + g_page);
  if (mapping + length + g_page > base + ((uintptr_t)1 << kRangeShift)) return NULL;
  if (mprotect((void *)mapping, length, PROT_READ | PROT_WRITE) != 0) return NULL;
  uintptr_t block = (mapping + length - size) & ~(uintptr_t)(alignment - 1);
  struct Header *header = (struct Header *)(block - sizeof(struct Header));
  *header = (struct Header){mapping, length, size, kMagic};
  return (void *)block;
}

static struct Header *HeaderOf(void *block) { return (struct Header *)((uintptr_t)block - sizeof(struct Header)); }

static void Release(void *block) {
  struct Header *header = HeaderOf(block);
  if (header->magic != kMagic) abort(); /* not a block of ours, or freed twice */
  /* Back to untouchable, pages returned; the addresses are not used again. */
  mmap((void *)header->mapping, header->length, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_FIXED,
       -1, 0);
}

static int Large(size_t size) {
  Base();
  return size >= g_minBytes;
}

EXPORT size_t korvex_guard_malloc_min_bytes(void) {
  Base();
  return g_minBytes;
}

EXPORT void *malloc(size_t size) {
  void *block = Large(size) ? Guarded(size, kMinAlign) : NULL;
  return block != NULL ? block : __libc_malloc(size);
}

EXPORT void free(void *block) {
  if (block == NULL) return;
  if (Ours(block))
    Release(block);
  else
    __libc_free(block);
}

EXPORT void *calloc(size_t count, size_t size) {
  size_t bytes;
  if (__builtin_mul_overflow(count, size, &bytes)) {
    errno = ENOMEM;
    return NULL;
  }
  void *block = Large(bytes) ? Guarded(bytes, kMinAlign) : NULL;
  return block != NULL ? block : __libc_calloc(count, size);
}

/* glibc's own size of one of its blocks. */
static size_t GlibcSize(void *block) {
  static size_t (*glibc)(void *);
  if (glibc == NULL) glibc = (size_t(*)(void *))dlsym(RTLD_NEXT, "malloc_usable_size");
  return glibc != NULL ? glibc(block) : 0;
}

/* A block that grows past the threshold moves against a guard page too. */
EXPORT void *realloc(void *block, size_t size) {
  if (block == NULL) return malloc(size);
  const int ours = Ours(block);
  if (!ours && !Large(size)) return __libc_realloc(block, size);
  if (size == 0) {
    free(block);
    return NULL;
  }
  void *moved = malloc(size);
  if (moved == NULL) return NULL;
  size_t kept = ours ? HeaderOf(block)->size : GlibcSize(block);
  memcpy(moved, block, kept < size ? kept : size);
  free(block);
  return moved;
}

EXPORT void *reallocarray(void *block, size_t count, size_t size) {
  size_t bytes;
  if (__builtin_mul_overflow(count, size, &bytes)) {
    errno = ENOMEM;
    return NULL;
  }
  return realloc(block, bytes);
}

EXPORT void *memalign(size_t alignment, size_t size) {
  if (alignment == 0 || (alignment & (alignment - 1)) != 0) {
    errno = EINVAL;
    return NULL;
  }
  void *block = Large(size) && alignment <= g_page ? Guarded(size, alignment) : NULL;
  return block != NULL ? block : __libc_memalign(alignment, size);
}

EXPORT void *aligned_alloc(size_t alignment, size_t size) { return memalign(alignment, size); }

EXPORT int posix_memalign(void **out, size_t alignment, size_t size) {
  if (alignment < sizeof(void *) || (alignment & (alignment - 1)) != 0) return EINVAL;
  void *block = memalign(alignment, size);
  if (block == NULL) return ENOMEM;
  *out = block;
  return 0;
}

EXPORT void *valloc(size_t size) {
  Base();
  return memalign(g_page, size);
}

EXPORT void *pvalloc(size_t size) {
  Base();
  return memalign(g_page, (size + g_page - 1) / g_page * g_page);
}

EXPORT size_t malloc_usable_size(void *block) {
  if (block == NULL) return 0;
  return Ours(block) ? HeaderOf(block)->size : GlibcSize(block);
}
