/*
 * Waits with poll for input on a set of descriptors and runs the handler registered for each one
 * that is ready. Handlers run inside event_loop_wait and may change the set, so a pass works on a
 * snapshot and looks each descriptor up again before calling. The terminal's wake-up descriptor is
 * polled along with them.
 */
#include "host/event_loop.h"

#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <vector>

#include "host/terminal.h"
#include "host/testing.h"
#include "host/video.h"

namespace host {
namespace {

struct Watch {
  int fd;
  FdHandler handler;
};

std::vector<Watch>& watches() {
  static std::vector<Watch> w;
  return w;
}

std::vector<Watch>::iterator find_watch(int fd) {
  auto& w = watches();
  return std::find_if(w.begin(), w.end(), [fd](const Watch& x) { return x.fd == fd; });
}

Readiness readiness_of(short revents) {
  return Readiness{(revents & POLLIN) != 0, (revents & (POLLHUP | POLLERR | POLLNVAL)) != 0};
}

// In poll's terms: no time-out becomes -1, which waits without limit, a negative one becomes 0,
// and one beyond INT_MAX is cut to it rather than wrapped.
int poll_timeout(std::optional<std::chrono::milliseconds> timeout) {
  if (!timeout) return -1;
  auto ms = timeout->count();
  if (ms < 0) return 0;
  return ms > INT_MAX ? INT_MAX : static_cast<int>(ms);
}

}  // namespace

// A descriptor has at most one entry: adding it again replaces its handler.
void event_loop_add_fd(int fd, FdHandler handler) {
  if (fd < 0) return;
  auto it = find_watch(fd);
  if (it != watches().end()) {
    it->handler = std::move(handler);
  } else {
    watches().push_back(Watch{fd, std::move(handler)});
  }
}

void event_loop_remove_fd(int fd) {
  auto it = find_watch(fd);
  if (it != watches().end()) watches().erase(it);
}

bool event_loop_watches(int fd) { return find_watch(fd) != watches().end(); }

std::size_t event_loop_fd_count() { return watches().size(); }

// Returns how many handlers ran, without counting the wake-up, or -1 when there is neither a
// descriptor nor a time-out to end the wait.
int event_loop_wait(std::optional<std::chrono::milliseconds> timeout) {
  if (watches().empty() && !timeout) return -1;

  std::vector<pollfd> fds;
  fds.reserve(watches().size() + 1);
  for (const Watch& w : watches()) fds.push_back(pollfd{w.fd, POLLIN, 0});
  int wake = terminal_wakeup_fd();
  if (wake >= 0) fds.push_back(pollfd{wake, POLLIN, 0});

  int ready = ::poll(fds.data(), static_cast<nfds_t>(fds.size()), poll_timeout(timeout));
  if (ready <= 0) return 0;  // time-out, or a signal (EINTR)

  int ran = 0;
  for (const pollfd& p : fds) {
    if (p.revents == 0) continue;
    if (p.fd == wake) {
      // A resize or a continuation: draw the screen again, and drain the
      // wake-up descriptor when no display did it.
      video_present();
      terminal_take_events();
      continue;
    }
    // The handler of an earlier descriptor may have removed this one.
    auto it = find_watch(p.fd);
    if (it == watches().end()) continue;
    FdHandler handler = it->handler;  // a copy: the handler may replace itself
    handler(readiness_of(p.revents));
    ++ran;
  }
  return ran;
}

void event_loop_reset() { watches().clear(); }

}  // namespace host
