/*
 * Gives one process per user a file lock and a Unix socket, and lets later processes pass it their
 * working folder and arguments. acquire tries the lock: the holder listens, another process goes
 * through hand_over, and a failure on either way yields Standalone. The primary then calls serve,
 * whose callback owns each accepted descriptor and can give it to receive, which reads,
 * acknowledges and closes it. The acceptor thread shares stopping_ and listen_fd_ with the
 * destructor, which joins it before closing anything.
 */
#include "shell/common/single_instance.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace cantrela {
namespace {

bool private_dir(const std::string& dir) {
  struct stat st {};
  // lstat does not follow links, so a link to a private folder is refused too. The mask 077
  // demands no rights for group or others.
  return ::lstat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::getuid() && (st.st_mode & 077) == 0;
}

bool fill_address(const std::string& path, sockaddr_un& a) {
  std::memset(&a, 0, sizeof a);
  a.sun_family = AF_UNIX;
  // Equal length is refused as well, since the copy below includes the closing NUL.
  if (path.size() >= sizeof a.sun_path) return false;
  std::memcpy(a.sun_path, path.c_str(), path.size() + 1);
  return true;
}

bool write_all(int fd, const std::string& data) {
  size_t done = 0;
  while (done < data.size()) {
    // MSG_NOSIGNAL turns a closed peer into an error return; without it SIGPIPE could end the
    // process. A partial send continues from done.
    ssize_t n = ::send(fd, data.data() + done, data.size() - done, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

void set_timeout(int fd, int option, std::chrono::microseconds t) {
  // Splits whole seconds from the rest: 1500000 microseconds become 1 s and 500000.
  timeval tv{static_cast<time_t>(t.count() / 1000000), static_cast<suseconds_t>(t.count() % 1000000)};
  ::setsockopt(fd, SOL_SOCKET, option, &tv, sizeof tv);
}

void set_timeout(int fd, int option, int seconds) { set_timeout(fd, option, std::chrono::seconds(seconds)); }

// Sends the working folder and the arguments, NUL-separated; true once the running instance
// acknowledged them.
bool hand_over(const std::string& socket_path, const std::vector<std::string>& args) {
  sockaddr_un a{};
  if (!fill_address(socket_path, a)) return false;
  std::string message;
  char cwd[4096];
  // The folder's slot is written even when getcwd fails, or receive would take the first argument
  // for the folder.
  message += ::getcwd(cwd, sizeof cwd) ? cwd : "";
  message.push_back('\0');
  for (const auto& arg : args) {
    message += arg;
    message.push_back('\0');
  }
  // receive refuses anything above the cap, so a long message is cut to exactly that size, which
  // can shorten or drop its last arguments.
  if (message.size() > kHandOverCap) message.resize(kHandOverCap);
  // The running instance may hold the lock but not listen yet while it starts.
  for (int attempt = 0; attempt < 20; ++attempt) {
    // Each attempt uses a new socket; 20 attempts with 100 ms pauses wait about two seconds.
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
      set_timeout(fd, SO_RCVTIMEO, 2);
      set_timeout(fd, SO_SNDTIMEO, 2);
      // Closing the sending side marks the end of the message. receive reads until then and
      // replies afterwards, so without it both sides would wait.
      bool ok = write_all(fd, message) && ::shutdown(fd, SHUT_WR) == 0;
      char reply[8] = {};
      ok = ok && ::recv(fd, reply, sizeof reply - 1, 0) >= 2 && std::strncmp(reply, "OK", 2) == 0;
      ::close(fd);
      // No retry once connected: the message may already have arrived, and sending it again could
      // deliver it twice.
      return ok;
    }
    ::close(fd);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return false;
}

}  // namespace

std::string SingleInstance::channel_dir(const std::string& app_id) {
  if (const char* rt = std::getenv("XDG_RUNTIME_DIR"); rt && *rt == '/' && private_dir(rt)) return rt;
  std::string dir = "/tmp/" + app_id + "-" + std::to_string(::getuid());
  ::mkdir(dir.c_str(), 0700);
  // The result of mkdir is not needed, since the folder may exist from an earlier run. This check
  // decides, and an empty string makes acquire return Standalone.
  return private_dir(dir) ? dir : std::string();
}

SingleInstance::Outcome SingleInstance::acquire(const std::string& app_id, const std::vector<std::string>& args,
                                                std::unique_ptr<SingleInstance>& primary) {
  std::string dir = channel_dir(app_id);
  if (dir.empty()) return Outcome::Standalone;
  std::unique_ptr<SingleInstance> self(new SingleInstance());
  self->socket_path_ = dir + "/" + app_id + ".sock";
  std::string lock_path = dir + "/" + app_id + ".lock";
  self->lock_fd_ = ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (self->lock_fd_ < 0) return Outcome::Standalone;
  // The lock lasts as long as the open descriptor, so the kernel frees it even after a crash. The
  // lock file itself stays on disk: removing it would let two processes lock different files under
  // one name.
  if (::flock(self->lock_fd_, LOCK_EX | LOCK_NB) != 0) {
    return hand_over(self->socket_path_, args) ? Outcome::HandedOver : Outcome::Standalone;
  }
  // We hold the lock: a socket left there belongs to an instance that is gone.
  ::unlink(self->socket_path_.c_str());
  sockaddr_un a{};
  if (!fill_address(self->socket_path_, a)) return Outcome::Standalone;
  // Non-blocking, so that the accept loop in serve ends once no connection is waiting.
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return Outcome::Standalone;
  // bind creates the socket file under the umask, here for the owner alone. The umask belongs to
  // the whole process, so files made by other threads in this moment are affected too.
  mode_t old = ::umask(077);
  int rc = ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  ::umask(old);
  if (rc != 0 || ::listen(fd, 8) != 0) {
    ::close(fd);
    return Outcome::Standalone;
  }
  // Set once listening works, because the destructor removes the socket path when this descriptor
  // is valid.
  self->listen_fd_ = fd;
  primary = std::move(self);
  return Outcome::Primary;
}

SingleInstance::~SingleInstance() {
  if (acceptor_.joinable()) {
    // Set before the shutdown, so the woken thread finds it true and leaves.
    stopping_ = true;
    ::shutdown(listen_fd_, SHUT_RDWR);  // wakes the acceptor's poll
    acceptor_.join();
  }
  if (listen_fd_ >= 0) {
    ::close(listen_fd_);
    ::unlink(socket_path_.c_str());
  }
  // The lock goes last. Released earlier, it would let a new instance bind its socket, which the
  // unlink above would then remove.
  if (lock_fd_ >= 0) ::close(lock_fd_);
}

// The callback runs on the acceptor thread, so a slow one delays the connections behind it. Its
// descriptor is not closed here.
void SingleInstance::serve(std::function<void(int fd)> on_connection) {
  acceptor_ = std::thread([this, on_connection = std::move(on_connection)] {
    while (!stopping_) {
      pollfd p{listen_fd_, POLLIN, 0};
      if (::poll(&p, 1, -1) < 0 && errno != EINTR) return;
      if (stopping_ || (p.revents & (POLLNVAL | POLLERR))) return;
      for (;;) {
        int conn = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
        // Covers the empty queue as well as real errors; both go back to poll.
        if (conn < 0) break;
        on_connection(conn);
      }
    }
  });
}

std::optional<HandOver> SingleInstance::receive(int fd) {
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  int flags = ::fcntl(fd, F_GETFL);
  // The receive timeout below bounds blocking reads, so the non-blocking flag is cleared first.
  if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  ucred cred{};
  socklen_t len = sizeof cred;
  // The kernel supplies the peer's user id, and a connection from another user is dropped unread.
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || cred.uid != ::getuid()) return std::nullopt;
  set_timeout(fd, SO_SNDTIMEO, 1);
  // One deadline for the whole message: a peer that sends a byte now and then gets no longer.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(1);
  std::string data;
  char buf[4096];
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::microseconds>(deadline - std::chrono::steady_clock::now());
    // Must come before the timeout is set: a zero SO_RCVTIMEO means no timeout at all.
    if (left.count() <= 0) return std::nullopt;
    set_timeout(fd, SO_RCVTIMEO, left);
    ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::nullopt;
    if (n == 0) break;
    data.append(buf, static_cast<size_t>(n));
    if (data.size() > kHandOverCap) return std::nullopt;
  }
  HandOver h;
  size_t start = 0;
  bool first = true;
  // "/tmp", NUL, "a", NUL, NUL gives the folder "/tmp" and the arguments "a" and "", so empty
  // arguments survive.
  while (start < data.size()) {
    size_t end = data.find('\0', start);
    if (end == std::string::npos) end = data.size();
    std::string part = data.substr(start, end - start);
    if (first) h.cwd = std::move(part);
    else h.args.push_back(std::move(part));
    first = false;
    start = end + 1;
  }
  // Sent after the message is complete. If it fails the result is dropped, because a sender
  // without the reply carries on as Standalone and the request could be handled twice.
  if (!write_all(fd, "OK\n")) return std::nullopt;
  return h;
}

}  // namespace cantrela
