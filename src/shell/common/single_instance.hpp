#pragma once
// One running instance per user and identifier: a lock file and a Unix socket in the user's
// runtime folder. A later launch hands its arguments and working folder over and ends.
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace cantrela {

inline constexpr size_t kHandOverCap = 64 * 1024;

struct HandOver {
  std::string cwd;
  std::vector<std::string> args;
};

class SingleInstance {
 public:
  enum class Outcome { Primary, HandedOver, Standalone };

  // Becomes the running instance (Primary, listening), hands over to the one running
  // (HandedOver: the caller exits), or, when the channel cannot be used, Standalone.
  static Outcome acquire(const std::string& app_id, const std::vector<std::string>& args,
                         std::unique_ptr<SingleInstance>& primary);

  ~SingleInstance();
  SingleInstance(const SingleInstance&) = delete;
  SingleInstance& operator=(const SingleInstance&) = delete;

  // Non-blocking listening socket, close-on-exec.
  int listen_fd() const { return listen_fd_; }
  const std::string& socket_path() const { return socket_path_; }

  // Accepts later launches on a thread of its own, so a busy main loop never makes one wait
  // past its time-out and start as a second instance. `on_connection` gets each accepted
  // socket (to be served with receive()) and must not block.
  void serve(std::function<void(int fd)> on_connection);

  // Serves one accepted connection (blocking, up to 1 s): checks that the peer runs as this
  // user, reads at most kHandOverCap bytes and acknowledges. Nothing when refused. Closes `fd`.
  static std::optional<HandOver> receive(int fd);

  // The folder of the lock and the socket: $XDG_RUNTIME_DIR when it is a private folder of
  // this user, else /tmp/<app_id>-<uid>, made private. Empty when neither is usable.
  static std::string channel_dir(const std::string& app_id);

 private:
  SingleInstance() = default;
  int lock_fd_ = -1;
  int listen_fd_ = -1;
  std::string socket_path_;
  std::atomic<bool> stopping_{false};
  std::thread acceptor_;
};

}  // namespace cantrela
