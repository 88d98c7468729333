#pragma once
// A forked child that does some work, says "done" over a pipe and then waits to be killed:
// the way to test what survives a process dying at an exact moment.
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>

class ChildProcess {
 public:
  // Runs body in the child. When it returns true the child writes one byte and waits forever;
  // when it returns false the child exits with status 3. The constructor returns once the byte
  // arrived, the child ended, or 30 seconds passed.
  explicit ChildProcess(const std::function<bool()>& body) {
    int fds[2];
    if (pipe(fds) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      close(fds[0]);
      if (!body()) _exit(3);
      const char done = 'k';
      if (write(fds[1], &done, 1) != 1) _exit(4);
      for (;;) pause();
    }
    close(fds[1]);
    if (pid_ > 0) {
      pollfd p{fds[0], POLLIN, 0};
      char byte = 0;
      ready_ = poll(&p, 1, 30000) == 1 && read(fds[0], &byte, 1) == 1;
    }
    close(fds[0]);
  }
  ~ChildProcess() {
    if (pid_ > 0 && !reaped_) Kill();
  }
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // The child finished its work and is waiting.
  bool Ready() const { return ready_; }

  // Sends SIGKILL and reaps the child; true when SIGKILL is what ended it (so it never got to
  // close anything itself).
  bool Kill() {
    if (pid_ <= 0 || reaped_) return false;
    kill(pid_, SIGKILL);
    int status = 0;
    reaped_ = waitpid(pid_, &status, 0) == pid_;
    return reaped_ && WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
  }

 private:
  pid_t pid_ = -1;
  bool ready_ = false;
  bool reaped_ = false;
};
