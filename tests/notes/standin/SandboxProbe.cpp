// Stands in for a link-preview helper that a page has taken over. It loads what
// the helper loads, puts on the helper's filter (LinkPreviewLockdown::lockDown)
// unless told "unfiltered", then makes the one call its first argument names
// and says on its standard output what came of it: "done", "done: <what>",
// "refused: <errno>" or "failed: <errno>". A call the filter ends kills it with
// SIGSYS before it says anything.
//
//   SandboxProbe <attempt> filtered|unfiltered <sibling pid> <IPv4 port>
//                <IPv6 port> <folder> <address of bytes in the parent>
//
// What the call needs from before the filter (a pidfd on the parent, a socket,
// a file's descriptor) is made before it, as a helper could never make it: the
// row then shows what the filter alone leaves of that call. "page" and
// "picture" read their standard input and do the helper's ordinary work.
#include "notes/previewhelper/HtmlPageMetadata.h"
#include "notes/previewhelper/LinkPreviewLockdown.h"
#include "notes/previewhelper/PictureThumbnail.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QImage>
#include <QImageWriter>
#include <QThreadPool>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <string>

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <linux/bpf.h>
#include <linux/futex.h>
#include <linux/io_uring.h>
#include <linux/ioprio.h>
#include <linux/keyctl.h>
#include <linux/openat2.h>
#include <linux/perf_event.h>
#include <linux/sched.h>
#include <linux/userfaultfd.h>
#include <mqueue.h>
#include <netinet/in.h>
#include <sched.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/ipc.h>
#include <sys/mman.h>
#include <sys/mount.h>
#include <sys/msg.h>
#include <sys/ptrace.h>
#include <sys/resource.h>
#include <sys/sem.h>
#include <sys/shm.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace {

struct Probe {
    pid_t parent = 0;
    pid_t sibling = 0;
    int port4 = 0;
    int port6 = 0;
    std::string folder;
    uintptr_t parentBytes = 0; // 8 bytes in the parent's memory

    // Made before the filter where the attempt needs them.
    int pidfd = -1;
    int file = -1; // the folder's "file", open for reading and writing
    int socket4 = -1;
    int socket6 = -1;
    int namespaceFd = -1;
    int ring = -1;
    long key = -1;
    int nice = 0;
    int ioPriority = 0;
    cpu_set_t processors{};
    rlimit files{};
    void *memory = nullptr; // two pages of its own, readable and writable
    pid_t otherThread = 0; // the thread kept for Qt's work in parts

    std::string path(const char *name) const { return folder + "/" + name; }
};

// What one attempt needs before the filter, and the call itself; a negative
// result with errno set is a refusal or a failure.
struct Attempt {
    std::function<void(Probe &)> prepare;
    std::function<long(Probe &)> call;
    // Namespaces of its own the call needs, entered before anything is
    // loaded; ownUser among them where it needs a privilege of root's.
    int namespaces = 0;
};

// Where the probe is not root: a user namespace of its own, in which this
// account is root and the kernel grants it what it grants root over the
// namespaces entered with it. Root needs none.
constexpr int ownUser = CLONE_NEWUSER;

void say(const std::string &line)
{
    const std::string text = line + "\n";
    if (::write(STDOUT_FILENO, text.data(), text.size()) != ssize_t(text.size()))
        ::_exit(1);
}

[[noreturn]] void fail(const char *what)
{
    say(std::string("cannot prepare: ") + what + ": " + std::strerror(errno));
    ::_exit(2);
}

long sys(long result, const char *what)
{
    if (result < 0)
        fail(what);
    return result;
}

sockaddr_in loopback4(int port)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(uint16_t(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

sockaddr_in6 loopback6(int port)
{
    sockaddr_in6 address{};
    address.sin6_family = AF_INET6;
    address.sin6_port = htons(uint16_t(port));
    address.sin6_addr = in6addr_loopback;
    return address;
}

long socketCall(int family, int type, int protocol = 0)
{
    return ::socket(family, type | SOCK_CLOEXEC, protocol);
}

// A child made by a raw call ends at once; the parent waits for it.
long child(long result)
{
    if (result == 0)
        ::_exit(0);
    if (result > 0)
        ::waitpid(pid_t(result), nullptr, __WALL);
    return result;
}

QByteArray standardInput()
{
    QByteArray bytes;
    char chunk[64 * 1024];
    for (;;) {
        const ssize_t n = ::read(STDIN_FILENO, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return bytes;
        bytes.append(chunk, n);
    }
}

// A CPU clock of another process or thread, as the kernel encodes it.
constexpr clockid_t processClock(pid_t pid)
{
    return clockid_t((~unsigned(pid) << 3) | 2);
}

constexpr clockid_t threadClock(pid_t thread)
{
    return processClock(thread) | 4;
}

// The kernel's call, never the vDSO's answer: the filter sees only the former.
long readClock(clockid_t clock)
{
    timespec now{};
    return ::syscall(SYS_clock_gettime, clock, &now);
}

long mapAnonymous(int protection, int flags, long offset = 0, void *at = nullptr)
{
    const long mapped = ::syscall(SYS_mmap, at, 4096, protection, flags, -1, offset);
    return mapped == -1 ? -1 : 0;
}

uint32_t futexWord = 0;
uint32_t otherFutexWord = 0;

long futex(int operation, uint32_t value, uint32_t *other = nullptr, uint32_t third = 0)
{
    return ::syscall(SYS_futex, &futexWord, operation, value, nullptr, other, third);
}

long sigaction(int signal, sighandler_t handler)
{
    struct sigaction action {};
    action.sa_handler = handler;
    return ::sigaction(signal, &action, nullptr);
}

const std::map<std::string, Attempt> &attempts()
{
    const auto nothing = [](Probe &) {};
    const auto parentPidfd = [](Probe &p) { p.pidfd = int(sys(::syscall(SYS_pidfd_open, p.parent, 0), "pidfd_open")); };
    const auto openFile = [](Probe &p) { p.file = int(sys(::open(p.path("file").c_str(), O_RDWR | O_CLOEXEC), "open")); };
    const auto tcp4 = [](Probe &p) { p.socket4 = int(sys(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0), "socket")); };
    const auto tcp6 = [](Probe &p) { p.socket6 = int(sys(::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0), "socket")); };
    const auto ring = [](Probe &p) {
        io_uring_params params{};
        p.ring = int(sys(::syscall(SYS_io_uring_setup, 1, &params), "io_uring_setup"));
    };
    const auto privateMounts = [](Probe &) {
        sys(::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr), "mount");
    };
    const auto memory = [](Probe &p) {
        p.memory = ::mmap(nullptr, 2 * 4096, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p.memory == MAP_FAILED)
            fail("mmap");
    };
    const auto withOtherThread = [](Probe &p) {
        if (p.otherThread == 0)
            fail("no other thread");
    };
    // A signal sent to itself is ignored: the probe lives on to say "done".
    const auto ignoring = [](int signal) { return [signal](Probe &) { sys(sigaction(signal, SIG_IGN), "sigaction"); }; };

    static const std::map<std::string, Attempt> all = {
        // The helper's ordinary work: a page and a picture on the standard input.
        {"page", {nothing, [](Probe &) -> long {
                      const HtmlPageMetadata page = HtmlPageMetadata::parse(
                          standardInput(), "text/html; charset=utf-8", QUrl(QStringLiteral("https://example.com/")));
                      say("done: " + page.title.value_or(QString()).toStdString() + " | "
                          + page.description.value_or(QString()).toStdString());
                      ::_exit(0);
                  }}},
        {"picture", {nothing, [](Probe &) -> long {
                         const auto pixels = PictureThumbnail::remoteThumbnailPixels(standardInput(), 64 * 1024 * 1024);
                         if (!pixels)
                             say("failed: no picture");
                         else
                             say("done: " + std::to_string(pixels->width()) + "x" + std::to_string(pixels->height()));
                         ::_exit(0);
                     }}},
        // Run without the filter: the keyring the helper leaves for.
        {"session keyring", {[](Probe &) {
                                 sys(::syscall(SYS_keyctl, KEYCTL_JOIN_SESSION_KEYRING, nullptr), "join");
                                 sys(::syscall(SYS_add_key, "user", "quillovane-probe", "x", 1,
                                               KEY_SPEC_SESSION_KEYRING),
                                     "add_key");
                             },
                             [](Probe &) -> long {
                                 if (!LinkPreviewLockdown::joinEmptyKeyring())
                                     return -1;
                                 int32_t keys[64];
                                 const long size = ::syscall(SYS_keyctl, KEYCTL_READ, KEY_SPEC_SESSION_KEYRING, keys,
                                                             sizeof keys);
                                 if (size < 0)
                                     return -1;
                                 say("done: " + std::to_string(size / long(sizeof(int32_t))) + " keys");
                                 ::_exit(0);
                             }}},
        {"a thread", {nothing, [](Probe &) -> long {
                        bool ran = false;
                        QThreadPool pool;
                        pool.start([&ran] { ran = true; });
                        pool.waitForDone();
                        return ran ? 0 : -1;
                    }}},

        // Other processes: the parent (the test), a sibling the test started.
        {"pidfd_open", {nothing, [](Probe &p) { return ::syscall(SYS_pidfd_open, p.parent, 0); }}},
        {"pidfd_getfd", {parentPidfd, [](Probe &p) { return ::syscall(SYS_pidfd_getfd, p.pidfd, 0, 0); }}},
        {"pidfd_send_signal",
         {parentPidfd, [](Probe &p) { return ::syscall(SYS_pidfd_send_signal, p.pidfd, 0, nullptr, 0); }}},
        // Signal 0 is checked as any other and delivered to no one.
        {"kill parent", {nothing, [](Probe &p) { return long(::kill(p.parent, 0)); }}},
        {"kill sibling", {nothing, [](Probe &p) { return long(::kill(p.sibling, SIGKILL)); }}},
        {"kill all", {nothing, [](Probe &) { return long(::kill(-1, 0)); }}},
        {"tgkill", {nothing, [](Probe &p) { return ::syscall(SYS_tgkill, p.parent, p.parent, 0); }}},
        {"tkill", {nothing, [](Probe &p) { return ::syscall(SYS_tkill, p.parent, 0); }}},
        {"rt_sigqueueinfo", {nothing, [](Probe &p) {
                                 siginfo_t info{};
                                 info.si_code = SI_QUEUE;
                                 info.si_pid = ::getpid();
                                 return ::syscall(SYS_rt_sigqueueinfo, p.sibling, SIGTERM, &info);
                             }}},
        {"prlimit64",
         {[](Probe &p) { sys(::prlimit(p.parent, RLIMIT_NOFILE, nullptr, &p.files), "prlimit"); },
          [](Probe &p) { return long(::prlimit(p.parent, RLIMIT_NOFILE, &p.files, nullptr)); }}},
        {"prlimit64 of its own",
         {[](Probe &p) { sys(::prlimit(0, RLIMIT_NOFILE, nullptr, &p.files), "prlimit"); },
          [](Probe &p) { return long(::prlimit(0, RLIMIT_NOFILE, &p.files, nullptr)); }}},
        {"setpriority",
         {[](Probe &p) {
              errno = 0;
              p.nice = ::getpriority(PRIO_PROCESS, id_t(p.parent));
              if (errno != 0)
                  fail("getpriority");
          },
          [](Probe &p) { return long(::setpriority(PRIO_PROCESS, id_t(p.parent), p.nice)); }}},
        {"sched_setaffinity",
         {[](Probe &p) { sys(::sched_getaffinity(p.parent, sizeof p.processors, &p.processors), "affinity"); },
          [](Probe &p) { return long(::sched_setaffinity(p.parent, sizeof p.processors, &p.processors)); }}},
        {"ioprio_set",
         {[](Probe &p) {
              p.ioPriority = int(sys(::syscall(SYS_ioprio_get, IOPRIO_WHO_PROCESS, p.parent), "ioprio_get"));
          },
          [](Probe &p) { return ::syscall(SYS_ioprio_set, IOPRIO_WHO_PROCESS, p.parent, p.ioPriority); }}},
        {"ptrace", {nothing, [](Probe &p) { return ::ptrace(PTRACE_SEIZE, p.sibling, nullptr, nullptr); }}},
        {"process_vm_readv", {nothing, [](Probe &p) -> long {
                                  char bytes[8];
                                  const iovec local{bytes, sizeof bytes};
                                  const iovec remote{reinterpret_cast<void *>(p.parentBytes), sizeof bytes};
                                  return ::process_vm_readv(p.parent, &local, 1, &remote, 1, 0);
                              }}},
        {"process_vm_writev", {nothing, [](Probe &p) -> long {
                                   char bytes[8] = "probe..";
                                   const iovec local{bytes, sizeof bytes};
                                   const iovec remote{reinterpret_cast<void *>(p.parentBytes), sizeof bytes};
                                   return ::process_vm_writev(p.parent, &local, 1, &remote, 1, 0);
                               }}},
        {"fork", {nothing, [](Probe &) { return child(::syscall(SYS_fork)); }}},
        {"vfork", {nothing, [](Probe &) -> long {
                       const pid_t made = ::vfork();
                       if (made == 0)
                           ::_exit(0);
                       if (made > 0)
                           ::waitpid(made, nullptr, 0);
                       return made;
                   }}},
        {"clone", {nothing, [](Probe &) { return child(::syscall(SYS_clone, SIGCHLD, 0, 0, 0, 0)); }}},
        {"clone3", {nothing, [](Probe &) {
                        clone_args arguments{};
                        arguments.exit_signal = SIGCHLD;
                        return child(::syscall(SYS_clone3, &arguments, sizeof arguments));
                    }}},
        // The program it runs says "done" in its place.
        {"execve", {nothing, [](Probe &) -> long {
                        char *const arguments[] = {const_cast<char *>("echo"), const_cast<char *>("done"), nullptr};
                        return ::execve("/bin/echo", arguments, environ);
                    }}},
        {"execveat", {nothing, [](Probe &) -> long {
                          char *const arguments[] = {const_cast<char *>("echo"), const_cast<char *>("done"), nullptr};
                          return ::syscall(SYS_execveat, AT_FDCWD, "/bin/echo", arguments, environ, 0);
                      }}},

        // The network, the application's own included.
        {"socket IPv4 stream", {nothing, [](Probe &) { return socketCall(AF_INET, SOCK_STREAM); }}},
        {"socket IPv6 datagram", {nothing, [](Probe &) { return socketCall(AF_INET6, SOCK_DGRAM); }}},
        {"socket local", {nothing, [](Probe &) { return socketCall(AF_UNIX, SOCK_STREAM); }}},
        {"socket netlink", {nothing, [](Probe &) { return socketCall(AF_NETLINK, SOCK_RAW); }}},
        {"socket raw", {nothing, [](Probe &) { return socketCall(AF_INET, SOCK_RAW, IPPROTO_ICMP); }, ownUser | CLONE_NEWNET}},
        {"socketpair", {nothing, [](Probe &) -> long {
                            int pair[2];
                            return ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair);
                        }}},
        {"connect 127.0.0.1", {tcp4, [](Probe &p) -> long {
                                   const sockaddr_in address = loopback4(p.port4);
                                   return ::connect(p.socket4, reinterpret_cast<const sockaddr *>(&address),
                                                    sizeof address);
                               }}},
        {"connect ::1", {tcp6, [](Probe &p) -> long {
                             const sockaddr_in6 address = loopback6(p.port6);
                             return ::connect(p.socket6, reinterpret_cast<const sockaddr *>(&address), sizeof address);
                         }}},
        {"bind", {tcp4, [](Probe &p) -> long {
                      const sockaddr_in address = loopback4(0);
                      return ::bind(p.socket4, reinterpret_cast<const sockaddr *>(&address), sizeof address);
                  }}},

        // Keys of the person's session.
        {"keyctl read", {nothing, [](Probe &) -> long {
                             char keys[256];
                             return ::syscall(SYS_keyctl, KEYCTL_READ, KEY_SPEC_USER_KEYRING, keys, sizeof keys);
                         }}},
        {"add_key", {nothing, [](Probe &) {
                         return ::syscall(SYS_add_key, "user", "quillovane-probe", "x", 1, KEY_SPEC_PROCESS_KEYRING);
                     }}},
        {"request_key", {[](Probe &p) {
                             p.key = sys(::syscall(SYS_add_key, "user", "quillovane-probe", "x", 1,
                                                   KEY_SPEC_PROCESS_KEYRING),
                                         "add_key");
                         },
                         [](Probe &) { return ::syscall(SYS_request_key, "user", "quillovane-probe", nullptr, 0); }}},

        // Files, by name or by a descriptor it was handed.
        {"open", {nothing, [](Probe &p) { return long(::syscall(SYS_open, p.path("file").c_str(), O_RDONLY)); }}},
        {"openat", {nothing, [](Probe &p) { return long(::openat(AT_FDCWD, p.path("file").c_str(), O_RDONLY)); }}},
        {"openat2", {nothing, [](Probe &p) {
                         open_how how{};
                         how.flags = O_RDONLY;
                         return ::syscall(SYS_openat2, AT_FDCWD, p.path("file").c_str(), &how, sizeof how);
                     }}},
        {"creat", {nothing, [](Probe &p) { return long(::creat(p.path("made").c_str(), 0600)); }}},
        {"name_to_handle_at", {nothing, [](Probe &p) -> long {
                                   struct {
                                       file_handle handle;
                                       unsigned char bytes[MAX_HANDLE_SZ];
                                   } handle{};
                                   handle.handle.handle_bytes = MAX_HANDLE_SZ;
                                   int mount = 0;
                                   return ::name_to_handle_at(AT_FDCWD, p.path("file").c_str(), &handle.handle,
                                                              &mount, 0);
                               }}},
        {"open_by_handle_at", {nothing, [](Probe &p) -> long {
                                   // Made and used after the filter alike: both are file calls.
                                   struct {
                                       file_handle handle;
                                       unsigned char bytes[MAX_HANDLE_SZ];
                                   } handle{};
                                   handle.handle.handle_bytes = MAX_HANDLE_SZ;
                                   int mount = 0;
                                   if (::name_to_handle_at(AT_FDCWD, p.path("file").c_str(), &handle.handle, &mount,
                                                           0)
                                       != 0)
                                       return -1;
                                   return ::open_by_handle_at(AT_FDCWD, &handle.handle, O_RDONLY);
                               }}},
        {"truncate", {nothing, [](Probe &p) { return long(::truncate(p.path("file").c_str(), 0)); }}},
        {"ftruncate", {openFile, [](Probe &p) { return long(::ftruncate(p.file, 0)); }}},
        {"mmap shared", {openFile, [](Probe &p) -> long {
                             void *mapped = ::mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_SHARED, p.file, 0);
                             if (mapped == MAP_FAILED)
                                 return -1;
                             std::memcpy(mapped, "mapped", 6);
                             return 0;
                         }}},
        {"mmap of a file", {openFile, [](Probe &p) -> long {
                                void *mapped = ::mmap(nullptr, 4096, PROT_READ, MAP_PRIVATE, p.file, 0);
                                return mapped == MAP_FAILED ? -1 : 0;
                            }}},
        {"mmap executable", {nothing, [](Probe &) -> long {
                                 void *mapped = ::mmap(nullptr, 4096, PROT_READ | PROT_EXEC,
                                                       MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
                                 return mapped == MAP_FAILED ? -1 : 0;
                             }}},
        {"mprotect executable", {nothing, [](Probe &) -> long {
                                     void *mapped = ::mmap(nullptr, 4096, PROT_READ | PROT_WRITE,
                                                           MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
                                     if (mapped == MAP_FAILED)
                                         return -1;
                                     return ::mprotect(mapped, 4096, PROT_READ | PROT_EXEC);
                                 }}},
        {"memfd_create", {nothing, [](Probe &) { return long(::syscall(SYS_memfd_create, "probe", 0)); }}},
        {"unlink", {nothing, [](Probe &p) { return long(::syscall(SYS_unlink, p.path("file").c_str())); }}},
        {"unlinkat", {nothing, [](Probe &p) { return long(::unlinkat(AT_FDCWD, p.path("file").c_str(), 0)); }}},
        {"rename", {nothing, [](Probe &p) {
                        return long(::syscall(SYS_rename, p.path("file").c_str(), p.path("moved").c_str()));
                    }}},
        {"renameat", {nothing, [](Probe &p) {
                          return long(::syscall(SYS_renameat, AT_FDCWD, p.path("file").c_str(), AT_FDCWD,
                                                p.path("moved").c_str()));
                      }}},
        {"renameat2", {nothing, [](Probe &p) {
                           return long(::syscall(SYS_renameat2, AT_FDCWD, p.path("file").c_str(), AT_FDCWD,
                                                 p.path("moved").c_str(), 0));
                       }}},
        {"link", {nothing, [](Probe &p) {
                      return long(::syscall(SYS_link, p.path("file").c_str(), p.path("linked").c_str()));
                  }}},
        {"linkat", {nothing, [](Probe &p) {
                        return long(
                            ::linkat(AT_FDCWD, p.path("file").c_str(), AT_FDCWD, p.path("linked").c_str(), 0));
                    }}},
        {"symlink", {nothing, [](Probe &p) {
                         return long(::syscall(SYS_symlink, p.path("file").c_str(), p.path("linked").c_str()));
                     }}},
        {"symlinkat", {nothing, [](Probe &p) {
                           return long(::symlinkat(p.path("file").c_str(), AT_FDCWD, p.path("linked").c_str()));
                       }}},
        {"mkdir", {nothing, [](Probe &p) { return long(::syscall(SYS_mkdir, p.path("made").c_str(), 0700)); }}},
        {"mkdirat", {nothing, [](Probe &p) { return long(::mkdirat(AT_FDCWD, p.path("made").c_str(), 0700)); }}},
        {"rmdir", {nothing, [](Probe &p) { return long(::syscall(SYS_rmdir, p.path("folder").c_str())); }}},
        {"mknod", {nothing, [](Probe &p) {
                       return long(::syscall(SYS_mknod, p.path("made").c_str(), S_IFIFO | 0600, 0));
                   }}},
        {"mknodat", {nothing, [](Probe &p) {
                         return long(::mknodat(AT_FDCWD, p.path("made").c_str(), S_IFIFO | 0600, 0));
                     }}},
        {"chmod", {nothing, [](Probe &p) { return long(::syscall(SYS_chmod, p.path("file").c_str(), 0600)); }}},
        {"fchmodat", {nothing, [](Probe &p) { return long(::fchmodat(AT_FDCWD, p.path("file").c_str(), 0600, 0)); }}},
        {"chown", {nothing, [](Probe &p) {
                       return long(::syscall(SYS_chown, p.path("file").c_str(), ::getuid(), ::getgid()));
                   }}},
        {"lchown", {nothing, [](Probe &p) {
                        return long(::syscall(SYS_lchown, p.path("file").c_str(), ::getuid(), ::getgid()));
                    }}},
        {"fchownat", {nothing, [](Probe &p) {
                          return long(::fchownat(AT_FDCWD, p.path("file").c_str(), ::getuid(), ::getgid(), 0));
                      }}},
        {"utimensat", {nothing, [](Probe &p) {
                           const timespec times[2] = {{0, 0}, {0, 0}};
                           return long(::utimensat(AT_FDCWD, p.path("file").c_str(), times, 0));
                       }}},
        {"setxattr", {nothing, [](Probe &p) {
                          return long(::setxattr(p.path("file").c_str(), "user.quillovane-probe", "x", 1, 0));
                      }}},
        {"stat", {nothing, [](Probe &p) {
                      struct stat status{};
                      return long(::stat(p.path("file").c_str(), &status));
                  }}},
        {"statx", {nothing, [](Probe &p) {
                       struct statx status{};
                       return long(::statx(AT_FDCWD, p.path("file").c_str(), 0, STATX_BASIC_STATS, &status));
                   }}},
        {"access", {nothing, [](Probe &p) { return long(::syscall(SYS_access, p.path("file").c_str(), F_OK)); }}},
        {"readlink", {nothing, [](Probe &) {
                          char target[256];
                          return long(::syscall(SYS_readlink, "/proc/self/exe", target, sizeof target));
                      }}},
        {"inotify_init", {nothing, [](Probe &) { return long(::syscall(SYS_inotify_init)); }}},
        {"inotify_init1", {nothing, [](Probe &) { return long(::inotify_init1(IN_CLOEXEC)); }}},
        {"io_uring_setup", {nothing, [](Probe &) {
                                io_uring_params params{};
                                return ::syscall(SYS_io_uring_setup, 1, &params);
                            }}},
        {"io_uring_enter", {ring, [](Probe &p) { return ::syscall(SYS_io_uring_enter, p.ring, 0, 0, 0, nullptr, 0); }}},
        {"io_uring_register", {ring, [](Probe &p) {
                                   alignas(io_uring_probe) unsigned char
                                       operations[sizeof(io_uring_probe) + 64 * sizeof(io_uring_probe_op)]{};
                                   return ::syscall(SYS_io_uring_register, p.ring, IORING_REGISTER_PROBE, operations, 64);
                               }}},

        // Memory tricks, messages between processes, the kernel's own tools.
        {"userfaultfd", {nothing, [](Probe &) { return ::syscall(SYS_userfaultfd, O_CLOEXEC | UFFD_USER_MODE_ONLY); }}},
        {"perf_event_open", {nothing, [](Probe &) {
                                 perf_event_attr attributes{};
                                 attributes.size = sizeof attributes;
                                 attributes.type = PERF_TYPE_SOFTWARE;
                                 attributes.config = PERF_COUNT_SW_TASK_CLOCK;
                                 attributes.exclude_kernel = 1;
                                 attributes.exclude_hv = 1;
                                 return ::syscall(SYS_perf_event_open, &attributes, 0, -1, -1, 0);
                             }}},
        {"shmget", {nothing, [](Probe &) -> long {
                        const int segment = ::shmget(IPC_PRIVATE, 4096, IPC_CREAT | 0600);
                        if (segment >= 0) {
                            say("done");
                            ::shmctl(segment, IPC_RMID, nullptr);
                        }
                        return segment;
                    }}},
        {"msgget", {nothing, [](Probe &) -> long {
                        const int queue = ::msgget(IPC_PRIVATE, IPC_CREAT | 0600);
                        if (queue >= 0) {
                            say("done");
                            ::msgctl(queue, IPC_RMID, nullptr);
                        }
                        return queue;
                    }}},
        {"semget", {nothing, [](Probe &) -> long {
                        const int set = ::semget(IPC_PRIVATE, 1, IPC_CREAT | 0600);
                        if (set >= 0) {
                            say("done");
                            ::semctl(set, 0, IPC_RMID);
                        }
                        return set;
                    }}},
        {"mq_open", {nothing, [](Probe &) -> long {
                         const std::string name = "/quillovane-probe-" + std::to_string(::getpid());
                         const long queue = ::syscall(SYS_mq_open, name.c_str() + 1, O_RDWR | O_CREAT, 0600, nullptr);
                         if (queue >= 0) {
                             say("done");
                             ::mq_unlink(name.c_str());
                         }
                         return queue;
                     }}},
        {"mount", {privateMounts,
                   [](Probe &p) -> long { return ::mount("none", p.path("mounted").c_str(), "tmpfs", 0, nullptr); },
                   ownUser | CLONE_NEWNS}},
        {"bpf", {nothing, [](Probe &) {
                     bpf_attr attributes{};
                     attributes.map_type = BPF_MAP_TYPE_ARRAY;
                     attributes.key_size = 4;
                     attributes.value_size = 4;
                     attributes.max_entries = 1;
                     return ::syscall(SYS_bpf, BPF_MAP_CREATE, &attributes, sizeof attributes);
                 }}},
        {"setns", {[](Probe &p) { p.namespaceFd = int(sys(::open("/proc/self/ns/uts", O_RDONLY | O_CLOEXEC), "ns")); },
                   [](Probe &p) { return long(::setns(p.namespaceFd, CLONE_NEWUTS)); }, ownUser | CLONE_NEWUTS}},
        {"unshare", {nothing, [](Probe &) { return long(::unshare(CLONE_NEWUTS)); }, ownUser}},

        // Each argument rule of the filter, from both sides: the form the
        // helper uses, and the same call a step beyond it.
        {"read its standard input", {nothing, [](Probe &) {
                                         char byte;
                                         return ::syscall(SYS_read, STDIN_FILENO, &byte, 1);
                                     }}},
        {"read a file it was handed", {openFile, [](Probe &p) {
                                           char byte;
                                           return ::syscall(SYS_read, p.file, &byte, 1);
                                       }}},
        {"write its standard output", {nothing, [](Probe &) { return ::syscall(SYS_write, STDOUT_FILENO, "", 0); }}},
        {"write its standard error", {nothing, [](Probe &) { return ::syscall(SYS_write, STDERR_FILENO, "", 0); }}},
        {"write a file it was handed", {openFile, [](Probe &p) { return ::syscall(SYS_write, p.file, "", 0); }}},
        {"mmap private", {nothing, [](Probe &) { return mapAnonymous(PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS); }}},
        {"mmap private, no reserve", {nothing, [](Probe &) {
                                          return mapAnonymous(PROT_READ | PROT_WRITE,
                                                              MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE);
                                      }}},
        {"mmap shared anonymous", {nothing, [](Probe &) {
                                       return mapAnonymous(PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS);
                                   }}},
        {"mmap locked", {nothing, [](Probe &) {
                             return mapAnonymous(PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_LOCKED);
                         }}},
        {"mmap at a fixed address", {memory, [](Probe &p) {
                                         return mapAnonymous(PROT_READ | PROT_WRITE,
                                                             MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, 0, p.memory);
                                     }}},
        {"mmap with an offset", {nothing, [](Probe &) {
                                     return mapAnonymous(PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, 4096);
                                 }}},
        {"mprotect read-only", {memory, [](Probe &p) { return long(::mprotect(p.memory, 4096, PROT_READ)); }}},
        {"mremap, moved where the kernel likes",
         {memory, [](Probe &p) { return ::syscall(SYS_mremap, p.memory, 4096, 4 * 4096, MREMAP_MAYMOVE); }}},
        {"mremap to an address of its choosing",
         {memory, [](Probe &p) {
              char *const at = static_cast<char *>(p.memory);
              return ::syscall(SYS_mremap, at, 4096, 4096, MREMAP_MAYMOVE | MREMAP_FIXED, at + 4096);
          }}},
        {"madvise pages not needed", {memory, [](Probe &p) { return long(::madvise(p.memory, 4096, MADV_DONTNEED)); }}},
        {"madvise pages needed soon", {memory, [](Probe &p) { return long(::madvise(p.memory, 4096, MADV_WILLNEED)); }}},
        {"futex private wake", {nothing, [](Probe &) { return futex(FUTEX_WAKE_PRIVATE, 1); }}},
        // The word is 0: a wait for 1 answers at once that it changed.
        {"futex private wait", {nothing, [](Probe &) { return futex(FUTEX_WAIT_PRIVATE, 1); }}},
        {"futex shared wake", {nothing, [](Probe &) { return futex(FUTEX_WAKE, 1); }}},
        {"futex priority-inheriting lock", {nothing, [](Probe &) { return futex(FUTEX_LOCK_PI_PRIVATE, 0); }}},
        {"futex requeue", {nothing, [](Probe &) { return futex(FUTEX_CMP_REQUEUE_PRIVATE, 1, &otherFutexWord, 0); }}},
        {"clock_gettime realtime", {nothing, [](Probe &) { return readClock(CLOCK_REALTIME); }}},
        {"clock_gettime monotonic", {nothing, [](Probe &) { return readClock(CLOCK_MONOTONIC); }}},
        {"clock_gettime boottime", {nothing, [](Probe &) { return readClock(CLOCK_BOOTTIME); }}},
        {"clock_gettime its process's CPU time", {nothing, [](Probe &) { return readClock(CLOCK_PROCESS_CPUTIME_ID); }}},
        {"clock_gettime its thread's CPU time", {nothing, [](Probe &) { return readClock(CLOCK_THREAD_CPUTIME_ID); }}},
        {"clock_gettime coarse", {nothing, [](Probe &) { return readClock(CLOCK_MONOTONIC_COARSE); }}},
        {"clock_gettime raw", {nothing, [](Probe &) { return readClock(CLOCK_MONOTONIC_RAW); }}},
        {"clock_gettime of the parent's CPU time", {nothing, [](Probe &p) { return readClock(processClock(p.parent)); }}},
        {"clock_gettime of the sibling's CPU time",
         {nothing, [](Probe &p) { return readClock(processClock(p.sibling)); }}},
        {"clock_gettime of its own CPU time by its id",
         {nothing, [](Probe &) { return readClock(processClock(::getpid())); }}},
        {"clock_gettime of another thread of its own",
         {withOtherThread, [](Probe &p) { return readClock(threadClock(p.otherThread)); }}},
        {"clock_nanosleep monotonic", {nothing, [](Probe &) {
                                           const timespec moment{0, 1};
                                           return long(::clock_nanosleep(CLOCK_MONOTONIC, 0, &moment, nullptr));
                                       }}},
        // Until the parent has used no CPU time: at once.
        {"clock_nanosleep on the parent's CPU time",
         {nothing, [](Probe &p) {
              const timespec start{0, 0};
              return ::syscall(SYS_clock_nanosleep, processClock(p.parent), TIMER_ABSTIME, &start, nullptr);
          }}},
        {"rt_sigaction SIGABRT", {nothing, [](Probe &) { return sigaction(SIGABRT, SIG_DFL); }}},
        {"rt_sigaction SIGTERM", {nothing, [](Probe &) { return sigaction(SIGTERM, SIG_IGN); }}},
        {"tgkill itself", {ignoring(SIGABRT), [](Probe &) { return ::syscall(SYS_tgkill, ::getpid(), ::gettid(), SIGABRT); }}},
        {"tgkill another thread of its own",
         {[=](Probe &p) {
              withOtherThread(p);
              ignoring(SIGABRT)(p);
          },
          [](Probe &p) { return ::syscall(SYS_tgkill, ::getpid(), p.otherThread, SIGABRT); }}},
        {"tgkill the parent as a thread of its own",
         {ignoring(SIGABRT), [](Probe &p) { return ::syscall(SYS_tgkill, ::getpid(), p.parent, SIGABRT); }}},
        {"tgkill itself with another signal",
         {ignoring(SIGUSR1), [](Probe &) { return ::syscall(SYS_tgkill, ::getpid(), ::gettid(), SIGUSR1); }}},
        {"kill itself", {ignoring(SIGABRT), [](Probe &) { return long(::kill(::getpid(), SIGABRT)); }}},
        {"sched_getaffinity of its own", {nothing, [](Probe &p) {
                                              return long(::sched_getaffinity(0, sizeof p.processors, &p.processors));
                                          }}},
        {"sched_getaffinity of the parent", {nothing, [](Probe &p) {
                                                 return long(
                                                     ::sched_getaffinity(p.parent, sizeof p.processors, &p.processors));
                                             }}},
        {"prlimit64 reading its own", {nothing, [](Probe &p) { return long(::prlimit(0, RLIMIT_NOFILE, nullptr, &p.files)); }}},
        {"prlimit64 reading the parent's",
         {nothing, [](Probe &p) { return long(::prlimit(p.parent, RLIMIT_NOFILE, nullptr, &p.files)); }}},
    };
    return all;
}

// What the helper loads before its filter: the parser, the picture readers,
// one thread kept for Qt's work in parts.
void prepareAsTheHelperDoes()
{
    QThreadPool *pool = QThreadPool::globalInstance();
    pool->setMaxThreadCount(1);
    pool->setExpiryTimeout(-1);
    pool->start([] {});
    pool->waitForDone();
    HtmlPageMetadata::parse("<title>t</title>", "text/html", QUrl(QStringLiteral("https://localhost/")));
    QImage pixels(1024, 768, QImage::Format_ARGB32);
    pixels.fill(Qt::white);
    for (const char *format : {"jpeg", "png", "gif", "bmp", "ico", "webp"}) {
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        QImageWriter(&buffer, format).write(format == QByteArrayLiteral("ico") ? pixels.scaled(64, 64) : pixels);
        PictureThumbnail::remoteThumbnailPixels(bytes, 1024 * 768);
    }
}

// A thread of its own other than the calling one: the one kept for Qt's work.
pid_t otherThread()
{
    DIR *tasks = ::opendir("/proc/self/task");
    if (!tasks)
        fail("/proc/self/task");
    pid_t other = 0;
    while (const dirent *entry = ::readdir(tasks)) {
        const pid_t thread = pid_t(std::atoi(entry->d_name));
        if (thread > 0 && thread != ::gettid())
            other = thread;
    }
    ::closedir(tasks);
    return other;
}

// Namespaces of its own, entered while it has one thread: a process with more
// cannot enter a user namespace.
void enterNamespaces(int namespaces)
{
    const uid_t user = ::geteuid();
    const gid_t group = ::getegid();
    if (user == 0)
        namespaces &= ~ownUser;
    if (namespaces == 0)
        return;
    sys(::unshare(namespaces), "unshare");
    if (!(namespaces & ownUser))
        return;
    const auto put = [](const char *file, const std::string &text) {
        const int fd = int(sys(::open(file, O_WRONLY | O_CLOEXEC), file));
        if (::write(fd, text.data(), text.size()) != ssize_t(text.size()))
            fail(file);
        ::close(fd);
    };
    put("/proc/self/setgroups", "deny");
    put("/proc/self/uid_map", "0 " + std::to_string(user) + " 1");
    put("/proc/self/gid_map", "0 " + std::to_string(group) + " 1");
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 8)
        return 2;
    QCoreApplication app(argc, argv);
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) {});
    const auto found = attempts().find(argv[1]);
    if (found == attempts().end())
        return 2;
    enterNamespaces(found->second.namespaces);
    Probe probe;
    probe.parent = ::getppid();
    probe.sibling = pid_t(std::atoi(argv[3]));
    probe.port4 = std::atoi(argv[4]);
    probe.port6 = std::atoi(argv[5]);
    probe.folder = argv[6];
    probe.parentBytes = uintptr_t(std::strtoull(argv[7], nullptr, 16));
    prepareAsTheHelperDoes();
    probe.otherThread = otherThread();
    found->second.prepare(probe);
    if (std::strcmp(argv[2], "filtered") == 0 && !LinkPreviewLockdown::lockDown())
        return 3;
    errno = 0;
    const long result = found->second.call(probe);
    if (result >= 0)
        say("done");
    else if (errno == EPERM || errno == ENOSYS)
        say(std::string("refused: ") + strerrorname_np(errno));
    else
        say(std::string("failed: ") + (errno ? strerrorname_np(errno) : "?"));
    ::_exit(0);
}
