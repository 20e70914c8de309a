// The close signals, blocked and read through a signalfd, so that no handler runs in the middle
// of a game handler and no global flag is needed.
#include "desktop/close_signals.h"

#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>

namespace zv::desktop {
namespace {

sigset_t closingSignals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGHUP);
  return set;
}

}  // namespace

CloseSignals::CloseSignals() {
  const sigset_t set = closingSignals();
  sigset_t before;
  pthread_sigmask(SIG_BLOCK, &set, &before);
  fd_ = signalfd(-1, &set, SFD_CLOEXEC | SFD_NONBLOCK);
  if (fd_ < 0) {
    const int error = errno;
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    errno = error;
  }
}

CloseSignals::~CloseSignals() {
  if (fd_ >= 0) ::close(fd_);
}

}  // namespace zv::desktop
