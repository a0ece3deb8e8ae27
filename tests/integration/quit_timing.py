"""A vorn-probe driven line by line, its answers read as they come, and the
time its quit takes."""
import json, os, queue, subprocess, threading, time


class Probe:
    def __init__(self, probe_bin, args, env, log_path):
        self.proc = subprocess.Popen([probe_bin, *args], env=env, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     stderr=open(log_path, "w"), text=True)
        self.lines = queue.Queue()
        self.sent = 0
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        for line in self.proc.stdout:
            self.lines.put((time.monotonic(), json.loads(line)))

    def send(self, cmd, args=None, window="main"):
        """Sends one command; answers {"id": n} with n its line number."""
        self.sent += 1
        self.proc.stdin.write(json.dumps({"window": window, "cmd": cmd, "args": args or {}}) + "\n")
        self.proc.stdin.flush()
        return self.sent

    def answer(self, line_id, limit):
        """The answer to line `line_id` and when it came."""
        until = time.monotonic() + limit
        while True:
            at, out = self.lines.get(timeout=max(0.01, until - time.monotonic()))
            if out.get("id") == line_id:
                return at, out

    def quit(self, limit=120):
        """Sends quit, closes the input and answers the seconds until the probe ended."""
        start = time.monotonic()
        self.send("quit")
        self.proc.stdin.close()
        self.proc.wait(timeout=limit)
        return time.monotonic() - start

    def kill(self):
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()


def xdg_env(tmp):
    env = dict(os.environ)
    for name in ("XDG_DATA_HOME", "XDG_STATE_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR"):
        env[name] = os.path.join(tmp, name.lower())
        os.makedirs(env[name], mode=0o700)
    return env


def eventually(check, limit=30.0):
    until = time.monotonic() + limit
    while time.monotonic() < until:
        value = check()
        if value:
            return value
        time.sleep(0.05)
    raise AssertionError("not within %s s" % limit)
