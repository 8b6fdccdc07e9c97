// The compact C library declares its functions as C does, without saying
// that they throw no C++ exception, so every call of one from C++ would
// need a landing pad for the cleanups around it. Said here, once, for the
// functions the extractor program calls (forced in by header_shims.h). None
// of them calls back into C++ code that throws: the stream written through
// fopencookie turns a failure into a failed write, thread bodies and signal
// handlers throw nothing out.
#pragma once
#include <errno.h>
#include <fcntl.h>
#include <math.h>
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

// The compiler merges this attribute into the earlier declaration from the header. noexcept would
// not do, since a redeclaration must repeat the exception specification of the first one. The
// attribute is a promise that the compiler does not check: it may leave out the cleanup code
// around a call, so an exception that did come out could skip destructors. A function missing from
// the list still works and merely keeps its landing pads.
#define ZAVEX_NO_THROW __attribute__((nothrow))
extern "C" {
// errno is a macro that calls this function, so even reading errno is a call that the promise has
// to cover.
int *__errno_location(void) ZAVEX_NO_THROW;
// What the CPU_COUNT macro calls; the macro itself cannot be declared again, so the function
// behind it is.
int __sched_cpucount(size_t, const cpu_set_t *) ZAVEX_NO_THROW;
int access(const char *, int) ZAVEX_NO_THROW;
void clearerr(FILE *) ZAVEX_NO_THROW;
int clock_gettime(clockid_t, struct timespec *) ZAVEX_NO_THROW;
int close(int) ZAVEX_NO_THROW;
size_t confstr(int, char *, size_t) ZAVEX_NO_THROW;
int dup(int) ZAVEX_NO_THROW;
int execv(const char *, char *const []) ZAVEX_NO_THROW;
int faccessat(int, const char *, int, int) ZAVEX_NO_THROW;
int fchdir(int) ZAVEX_NO_THROW;
int fchmod(int, mode_t) ZAVEX_NO_THROW;
int fchown(int, uid_t, gid_t) ZAVEX_NO_THROW;
int fclose(FILE *) ZAVEX_NO_THROW;
// The "..." has to stay here and in the other variadic functions. A fixed third parameter would
// make a different function type, and two C functions of one name with different parameters are an
// error in C++.
int fcntl(int, int, ...) ZAVEX_NO_THROW;
FILE *fdopen(int, const char *) ZAVEX_NO_THROW;
int feof(FILE *) ZAVEX_NO_THROW;
int ferror(FILE *) ZAVEX_NO_THROW;
int fflush(FILE *) ZAVEX_NO_THROW;
int fgetc(FILE *) ZAVEX_NO_THROW;
int fileno(FILE *) ZAVEX_NO_THROW;
long double floorl(long double) ZAVEX_NO_THROW;
FILE *fopen(const char *__restrict, const char *__restrict) ZAVEX_NO_THROW;
// The callbacks handed over here run later, inside calls such as fwrite, fflush and fclose on the
// stream. The promise made for those calls therefore holds only while no callback lets an
// exception out.
FILE *fopencookie(void *, const char *, cookie_io_functions_t) ZAVEX_NO_THROW;
// Handlers registered with pthread_atfork run inside this call, so they would come under the
// promise too.
pid_t fork(void) ZAVEX_NO_THROW;
int fprintf(FILE *__restrict, const char *__restrict, ...) ZAVEX_NO_THROW;
int fputc(int, FILE *) ZAVEX_NO_THROW;
int fputs(const char *__restrict, FILE *__restrict) ZAVEX_NO_THROW;
size_t fread(void *__restrict, size_t, size_t, FILE *__restrict) ZAVEX_NO_THROW;
int fseek(FILE *, long, int) ZAVEX_NO_THROW;
int fseeko(FILE *, off_t, int) ZAVEX_NO_THROW;
int fstat(int, struct stat *) ZAVEX_NO_THROW;
int fstatat(int, const char *__restrict, struct stat *__restrict, int) ZAVEX_NO_THROW;
int fstatvfs(int, struct statvfs *) ZAVEX_NO_THROW;
int fsync(int) ZAVEX_NO_THROW;
long ftell(FILE *) ZAVEX_NO_THROW;
off_t ftello(FILE *) ZAVEX_NO_THROW;
// As a parameter, `[2]` is only a pointer, so the compiler does not insist on two entries. The
// caller must supply both, access time first and modification time second, as set_file_time()
// does.
int futimens(int, const struct timespec [2]) ZAVEX_NO_THROW;
size_t fwrite(const void *__restrict, size_t, size_t, FILE *__restrict) ZAVEX_NO_THROW;
int getc(FILE *) ZAVEX_NO_THROW;
char *getenv(const char *) ZAVEX_NO_THROW;
uid_t geteuid(void) ZAVEX_NO_THROW;
pid_t getpid(void) ZAVEX_NO_THROW;
int getrlimit(int, struct rlimit *) ZAVEX_NO_THROW;
// The request is an int here, as in musl; glibc declares it unsigned long. The type must match the
// header in use, or the two declarations conflict.
int ioctl(int, int, ...) ZAVEX_NO_THROW;
int isatty(int) ZAVEX_NO_THROW;
int linkat(int, const char *, int, const char *, int) ZAVEX_NO_THROW;
off_t lseek(int, off_t, int) ZAVEX_NO_THROW;
int madvise(void *, size_t, int) ZAVEX_NO_THROW;
int mkdirat(int, const char *, mode_t) ZAVEX_NO_THROW;
time_t mktime(struct tm *) ZAVEX_NO_THROW;
void *mmap(void *, size_t, int, int, int, off_t) ZAVEX_NO_THROW;
int munmap(void *, size_t) ZAVEX_NO_THROW;
int nanosleep(const struct timespec *, struct timespec *) ZAVEX_NO_THROW;
int open(const char *, int, ...) ZAVEX_NO_THROW;
int openat(int, const char *, int, ...) ZAVEX_NO_THROW;
int pipe2(int [2], int) ZAVEX_NO_THROW;
int poll(struct pollfd *, nfds_t, int) ZAVEX_NO_THROW;
ssize_t pread(int, void *, size_t, off_t) ZAVEX_NO_THROW;
int printf(const char *__restrict, ...) ZAVEX_NO_THROW;
int pthread_cond_broadcast(pthread_cond_t *) ZAVEX_NO_THROW;
int pthread_cond_destroy(pthread_cond_t *) ZAVEX_NO_THROW;
int pthread_cond_init(pthread_cond_t *__restrict, const pthread_condattr_t *__restrict) ZAVEX_NO_THROW;
// In glibc, cancelling a thread unwinds its stack from waiting calls such as this one, so there
// the promise would not hold. musl runs the cancelled thread's cleanup handlers without unwinding.
int pthread_cond_timedwait(pthread_cond_t *__restrict, pthread_mutex_t *__restrict, const struct timespec *__restrict) ZAVEX_NO_THROW;
int pthread_cond_wait(pthread_cond_t *__restrict, pthread_mutex_t *__restrict) ZAVEX_NO_THROW;
// The promise covers the call in the creating thread only. An exception that left the start
// routine would not come back here; it would end the process in the new thread.
int pthread_create(pthread_t *__restrict, const pthread_attr_t *__restrict, void *(*)(void *), void *__restrict) ZAVEX_NO_THROW;
int pthread_join(pthread_t, void **) ZAVEX_NO_THROW;
int pthread_mutex_destroy(pthread_mutex_t *) ZAVEX_NO_THROW;
int pthread_mutex_init(pthread_mutex_t *__restrict, const pthread_mutexattr_t *__restrict) ZAVEX_NO_THROW;
int pthread_mutex_lock(pthread_mutex_t *) ZAVEX_NO_THROW;
int pthread_mutex_unlock(pthread_mutex_t *) ZAVEX_NO_THROW;
int pthread_setaffinity_np(pthread_t, size_t, const cpu_set_t *) ZAVEX_NO_THROW;
int pthread_sigmask(int, const sigset_t *__restrict, sigset_t *__restrict) ZAVEX_NO_THROW;
int putc(int, FILE *) ZAVEX_NO_THROW;
int putchar(int) ZAVEX_NO_THROW;
int puts(const char *) ZAVEX_NO_THROW;
// A handler for the signal can run before raise returns, unless the signal is blocked, so the
// promise takes in whatever that handler does.
int raise(int) ZAVEX_NO_THROW;
ssize_t read(int, void *, size_t) ZAVEX_NO_THROW;
int renameat(int, const char *, int, const char *) ZAVEX_NO_THROW;
int sched_getaffinity(pid_t, size_t, cpu_set_t *) ZAVEX_NO_THROW;
int sched_getcpu(void) ZAVEX_NO_THROW;
int sched_setaffinity(pid_t, size_t, const cpu_set_t *) ZAVEX_NO_THROW;
int setvbuf(FILE *__restrict, char *__restrict, int, size_t) ZAVEX_NO_THROW;
int sigaction(int, const struct sigaction *__restrict, struct sigaction *__restrict) ZAVEX_NO_THROW;
int sigaddset(sigset_t *, int) ZAVEX_NO_THROW;
int sigemptyset(sigset_t *) ZAVEX_NO_THROW;
int sigismember(const sigset_t *, int) ZAVEX_NO_THROW;
// Takes a signal number and a handler, and returns the handler set before, itself a pointer to a
// function taking an int. The attribute at the end belongs to `signal`, not to the pointer it
// returns.
void (*signal(int, void (*)(int)))(int) ZAVEX_NO_THROW;
int sigprocmask(int, const sigset_t *__restrict, sigset_t *__restrict) ZAVEX_NO_THROW;
int snprintf(char *__restrict, size_t, const char *__restrict, ...) ZAVEX_NO_THROW;
int stat(const char *__restrict, struct stat *__restrict) ZAVEX_NO_THROW;
int statvfs(const char *__restrict, struct statvfs *__restrict) ZAVEX_NO_THROW;
char *strerror(int) ZAVEX_NO_THROW;
size_t strlen(const char *) ZAVEX_NO_THROW;
int symlinkat(const char *, int, const char *) ZAVEX_NO_THROW;
long syscall(long, ...) ZAVEX_NO_THROW;
int tcflush(int, int) ZAVEX_NO_THROW;
int tcgetattr(int, struct termios *) ZAVEX_NO_THROW;
int tcsetattr(int, int, const struct termios *) ZAVEX_NO_THROW;
long double truncl(long double) ZAVEX_NO_THROW;
mode_t umask(mode_t) ZAVEX_NO_THROW;
int unlinkat(int, const char *, int) ZAVEX_NO_THROW;
int utimensat(int, const char *, const struct timespec [2], int) ZAVEX_NO_THROW;
// `__isoc_va_list` is the name musl's own headers use for the type of this parameter. Spelling it
// the same way here and in vsnprintf keeps the declarations alike without including <stdarg.h>.
int vfprintf(FILE *__restrict, const char *__restrict, __isoc_va_list) ZAVEX_NO_THROW;
int vsnprintf(char *__restrict, size_t, const char *__restrict, __isoc_va_list) ZAVEX_NO_THROW;
pid_t waitpid(pid_t, int *, int) ZAVEX_NO_THROW;
ssize_t write(int, const void *, size_t) ZAVEX_NO_THROW;
}  // extern "C"
#undef ZAVEX_NO_THROW
