// The signals that close the game window on a Linux desktop, read from a descriptor the event
// loop polls: SIGINT (Ctrl+C in the terminal), SIGTERM (kill, a session manager) and SIGHUP (the
// terminal closed, the session ending). Each ends the loop as a close by the user does, with
// exit code 0, after the loop's own clean-up.
#pragma once

namespace zv::desktop {

class CloseSignals {
 public:
  // Blocks the three signals in this thread and opens the descriptor. valid() is false when the
  // descriptor cannot be had (errno says why); the signals are then left as they were.
  CloseSignals();
  ~CloseSignals();
  CloseSignals(const CloseSignals&) = delete;
  CloseSignals& operator=(const CloseSignals&) = delete;

  bool valid() const { return fd_ >= 0; }
  // Readable (POLLIN) once one of the signals has arrived.
  int fd() const { return fd_; }

 private:
  int fd_ = -1;
};

}  // namespace zv::desktop
