/*
 * Spawns a program on three pipes with a filtered environment, feeds it standard input, and
 * collects its standard output, standard error and exit status into a RunResult; run_quorvel and
 * run_through_every_pass both end in run_program. The parent polls all three pipes in one loop, so
 * a child that writes a lot before reading its input does not block against the parent.
 */
#include "run_tool.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <stdexcept>

extern char** environ;

namespace quorvel::testing {

std::string quorvel_binary() {
  return QUORVEL_BINARY;
}

std::string fixture_dir(const std::string& name) {
  return std::string(QUORVEL_SOURCE_DIR) + "/tests/e2e/fixtures/" + name;
}

RunResult run_quorvel(const std::vector<std::string>& args,
                      const std::map<std::string, std::string>& env, const std::string& stdin_text,
                      const std::string& cwd, const RunLimits& limits) {
  return run_program(quorvel_binary(), args, env, stdin_text, cwd, limits);
}

RunResult run_program(const std::string& binary, const std::vector<std::string>& args,
                      const std::map<std::string, std::string>& env, const std::string& stdin_text,
                      const std::string& cwd, const RunLimits& limits) {
  int in_pipe[2], out_pipe[2], err_pipe[2];
  if (pipe(in_pipe) || pipe(out_pipe) || pipe(err_pipe)) throw std::runtime_error("pipe");

  // An inherited entry is dropped when its key starts with QVL_, is KELVANE_PROGRESS, or is one
  // the caller sets, so the caller's value takes its place.
  std::vector<std::string> env_strings;
  for (char** e = environ; *e; ++e) {
    std::string entry = *e;
    std::string key = entry.substr(0, entry.find('='));
    if (key.rfind("QVL_", 0) == 0 || key == "KELVANE_PROGRESS") continue;  // a clean slate
    if (env.count(key)) continue;
    env_strings.push_back(entry);
  }
  // A "\x01unset" value adds nothing, so together with the skip above the key is absent in the
  // child; an empty value, as in QVL_TIMING, still sets it.
  for (const auto& [k, v] : env) {
    if (v != "\x01unset") env_strings.push_back(k + "=" + v);
  }
  std::vector<char*> envp;
  for (auto& s : env_strings) envp.push_back(s.data());
  envp.push_back(nullptr);

  std::vector<std::string> argv_strings{binary};
  argv_strings.insert(argv_strings.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& s : argv_strings) argv.push_back(s.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // With stdin_path, the child's fd 0 comes from opening that file after the closes below, instead
  // of from the pipe.
  if (limits.stdin_path.empty()) {
    posix_spawn_file_actions_adddup2(&actions, in_pipe[0], 0);
  }
  posix_spawn_file_actions_adddup2(&actions, out_pipe[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err_pipe[1], 2);
  // The child keeps only fds 0 to 2; otherwise it would itself hold the write end of its input and
  // never read end of file.
  for (int fd : {in_pipe[0], in_pipe[1], out_pipe[0], out_pipe[1], err_pipe[0], err_pipe[1]}) {
    posix_spawn_file_actions_addclose(&actions, fd);
  }
  if (!limits.stdin_path.empty()) {
    posix_spawn_file_actions_addopen(&actions, 0, limits.stdin_path.c_str(), O_RDONLY, 0);
  }
  if (!cwd.empty()) posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
  pid_t pid;
  int rc = posix_spawn(&pid, binary.c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  close(in_pipe[0]);
  close(out_pipe[1]);
  close(err_pipe[1]);
  if (rc != 0) throw std::runtime_error(std::string("spawn: ") + std::strerror(rc));

  // Feed stdin and drain both outputs together so that neither pipe can fill and block.
  RunResult result;
  size_t written = 0;
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(limits.timeout_ms);
  // Empty stdin_text closes the input at once, so the child reads end of file. Otherwise the write
  // end is made non-blocking, so a full pipe cannot stall the loop.
  if (stdin_text.empty()) {
    close(in_pipe[1]);
    in_pipe[1] = -1;
  } else {
    fcntl(in_pipe[1], F_SETFL, O_NONBLOCK);
  }
  bool out_open = true, err_open = true;
  char buf[65536];
  while (out_open || err_open) {
    pollfd fds[3];
    int n = 0;
    int out_i = -1, err_i = -1, in_i = -1;
    if (out_open) {
      fds[n] = {out_pipe[0], POLLIN, 0};
      out_i = n++;
    }
    if (err_open) {
      fds[n] = {err_pipe[0], POLLIN, 0};
      err_i = n++;
    }
    if (in_pipe[1] >= 0) {
      fds[n] = {in_pipe[1], POLLOUT, 0};
      in_i = n++;
    }
    // A wait of -1 has no limit. With a timeout, poll waits only for the time left; once that is
    // gone the child is killed and the loop ends with the output gathered so far.
    int wait_ms = -1;
    if (limits.timeout_ms > 0) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) {
        kill(pid, SIGKILL);
        result.timed_out = true;
        break;
      }
      wait_ms = static_cast<int>(left.count());
    }
    if (poll(fds, n, wait_ms) < 0) continue;
    auto drain = [&](int idx, int fd, std::string& sink, bool& open) {
      // POLLHUP and POLLERR also lead to a read, and a result of 0 or -1 marks the stream closed.
      if (idx < 0 || !(fds[idx].revents & (POLLIN | POLLHUP | POLLERR))) return;
      ssize_t got = read(fd, buf, sizeof buf);
      if (got <= 0)
        open = false;
      else
        sink.append(buf, static_cast<size_t>(got));
    };
    drain(out_i, out_pipe[0], result.out, out_open);
    drain(err_i, err_pipe[0], result.err, err_open);
    // Each round writes what the pipe accepts and advances written. The end is closed when all of
    // stdin_text is out or a write fails.
    if (in_i >= 0 && (fds[in_i].revents & (POLLOUT | POLLERR | POLLHUP))) {
      ssize_t put = write(in_pipe[1], stdin_text.data() + written, stdin_text.size() - written);
      if (put > 0) written += static_cast<size_t>(put);
      if (put < 0 || written == stdin_text.size()) {
        close(in_pipe[1]);
        in_pipe[1] = -1;
      }
    }
  }
  if (in_pipe[1] >= 0) close(in_pipe[1]);
  close(out_pipe[0]);
  close(err_pipe[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  // A killed child gives 128 plus the signal number, so SIGKILL after a timeout gives 137.
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return result;
}

std::vector<RunResult> run_through_every_pass(const std::string& tree) {
  const std::vector<std::vector<std::string>> option_sets = {
      {}, {"--patternology", "--converge"}, {"--kinds", "functions,methods,lenses", "--json"}};
  std::vector<RunResult> results;
  for (const auto& options : option_sets) {
    // Each run gets the tree, the tree again as repo root, and --show-info, followed by one option
    // set. Results come in the order of the sets.
    std::vector<std::string> args{tree, "--repo-root", tree, "--show-info"};
    args.insert(args.end(), options.begin(), options.end());
    results.push_back(run_quorvel(args));
  }
  return results;
}

std::string repeat(const std::string& s, int n) {
  std::string out;
  out.reserve(s.size() * static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

}  // namespace quorvel::testing
